/*
 * Pins how service JSON turns into cases, dashboard statistics and records, by parsing small
 * literals and comparing the decoded values. Most fields are read through a chain of alternative
 * keys in which null counts as absent, and a default applies when the chain runs out. A wrong type
 * under a key that is read generally throws, while progress and amount fall back instead. The
 * loader depends on both halves: a throw makes it give up a body and try the next path, and the
 * metric flags tell it which numbers to count from the lists.
 */
#include "Workspace/WorkspaceModels.h"

#include "Transport/ValueForms.h"

#include <QString>

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>

using namespace varnel;
using json = nlohmann::json;

namespace {

// Parsing and decoding can both throw. The bodies in the tests that expect a throw must therefore
// be valid JSON, or the parser would satisfy them before the decoder ran.
FirmCase decodeCase(const char *text)
{
    return FirmCase::fromJSON(json::parse(text));
}

FirmRecord decodeRecord(const char *text)
{
    return FirmRecord::fromJSON(json::parse(text));
}

} // namespace

// Words are trimmed, including the ideographic space U+3000, and Latin letters match in either
// case. The whole word has to match, so "draft-ish" is not a draft. Anything unknown or empty
// counts as active, even "closed".
TEST(CaseStatusFilterTest, NormalizesTheServiceWords)
{
    struct Row
    {
        const char *text;
        CaseStatusFilter expected;
    };
    const Row rows[] = {
        { " DRAFT\n", CaseStatusFilter::draft },   { "\tdraft", CaseStatusFilter::draft },
        { "立案中", CaseStatusFilter::draft },
        { "收案中", CaseStatusFilter::draft },      { "待立案", CaseStatusFilter::draft },
        { "Active", CaseStatusFilter::active },    { "办理中", CaseStatusFilter::active },
        { "进行中", CaseStatusFilter::active },     { "Completed", CaseStatusFilter::completed },
        { "已判决", CaseStatusFilter::completed },  { "\r\n归档\u3000", CaseStatusFilter::completed },
        { "closed", CaseStatusFilter::active },    { "", CaseStatusFilter::active },
        { "all", CaseStatusFilter::active },       { "draft-ish", CaseStatusFilter::active },
    };
    for (const Row &row : rows)
        EXPECT_EQ(normalizedCaseStatus(row.text), row.expected) << '"' << row.text << '"';

    EXPECT_EQ(title(CaseStatusFilter::completed), "已结案");
    // Unlike the service words, raw values are matched exactly and give no value when they are
    // unknown, with no fallback to active.
    EXPECT_EQ(caseStatusFilterFromRawValue("draft"), CaseStatusFilter::draft);
    EXPECT_FALSE(caseStatusFilterFromRawValue("Draft").has_value());
}

// Covers the key order name before title and summary before description, and the default of each
// field. A key that holds null is treated as missing, so the next key or the default takes over.
TEST(FirmCaseTest, AlternativeKeysAndDefaults)
{
    const FirmCase full = decodeCase(R"({"id":"c1","user_id":"u1","version":4,"title":"备用名","name":"张三诉李四",
        "case_type":"民事","client_role":"原告","status":"已结案","owner":"王律师","court":"浦东法院",
        "next_action":"提交证据","updated_at":"2025-01-02T03:04:05Z","description":"备用","summary":"摘要",
        "risk_level":"高","progress":0.25})");
    // The body holds both keys of each pair, so this also proves that name beats title and summary
    // beats description.
    const FirmCase expected { .id = "c1", .userID = "u1", .caseVersion = 4, .name = "张三诉李四", .caseType = "民事",
                              .clientRole = "原告", .status = CaseStatusFilter::completed, .owner = "王律师",
                              .court = "浦东法院", .nextAction = "提交证据", .updatedAt = "2025-01-02T03:04:05Z",
                              .summary = "摘要", .riskLevel = "高", .progress = 0.25 };
    EXPECT_EQ(full, expected);

    const FirmCase bare = decodeCase(R"({"id":"c2","name":null,"status":null,"user_id":null,"version":null})");
    // The owner's user identifier, the version and the update time have no default text and stay
    // unset or empty. In particular, a missing version is not turned into 0.
    const FirmCase defaults { .id = "c2", .name = "未命名案件", .caseType = "未分类", .clientRole = "委托人",
                              .status = CaseStatusFilter::active, .owner = "未分配", .court = "待确定法院",
                              .nextAction = "同步案件进展", .riskLevel = "中", .progress = 0.36 };
    EXPECT_EQ(bare, defaults);

    EXPECT_EQ(decodeCase(R"({"id":"c","title":"只有标题"})").name, "只有标题");
    EXPECT_EQ(decodeCase(R"({"id":"c","name":null,"title":"标题"})").name, "标题");
    // An empty text is present and ends the chain.
    EXPECT_EQ(decodeCase(R"({"id":"c","name":"","title":"标题"})").name, "");
    EXPECT_EQ(decodeCase(R"({"id":"c","description":"说明"})").summary, "说明");
    // A key the chain never reaches may hold anything.
    EXPECT_EQ(decodeCase(R"({"id":"c","name":"名","title":7})").name, "名");
    // Zero is kept as a real version and not treated as missing, although canManageAccess refuses
    // it.
    EXPECT_EQ(decodeCase(R"({"id":"c","version":0})").caseVersion, 0);
    EXPECT_EQ(decodeCase(R"({"id":"c","version":3.0})").caseVersion, 3) << "a whole number reads as that integer";
}

// Progress accepts a number or text and never fails the case. Text is trimmed and must be a number
// as a whole, so "50%" and "1,5" give the default 0.36. The result is limited to the range 0 to 1:
// 75 becomes 1.0, not 0.75, infinity becomes 1.0, and NaN becomes 0.0 because it would otherwise
// slip through ordinary comparisons.
TEST(FirmCaseTest, ProgressIsFlexibleAndBounded)
{
    struct Row
    {
        const char *progress;
        double expected;
    };
    const Row rows[] = {
        { R"(" 0.5 ")", 0.5 }, { "75", 1.0 },      { "-0.2", 0.0 },      { R"("abc")", 0.36 },
        { "true", 0.36 },      { "null", 0.36 },   { R"("nan")", 0.0 },  { R"("50%")", 0.36 },
        { R"("5e-1")", 0.5 },  { R"("")", 0.36 },  { "[0.5]", 0.36 },    { R"("\t0.5")", 0.5 },
        { R"("inf")", 1.0 },   { "0", 0.0 },       { R"("1,5")", 0.36 }, { "{}", 0.36 },
    };
    for (const Row &row : rows) {
        // The rows hold raw JSON, so a quoted row is sent as text and a bare one as a number, a
        // literal or a container. NaN and infinity can only come as text, since JSON has no such
        // numbers.
        const std::string body = std::string(R"({"id":"c","progress":)") + row.progress + "}";
        EXPECT_DOUBLE_EQ(decodeCase(body.c_str()).progress, row.expected) << row.progress;
    }
    EXPECT_DOUBLE_EQ(decodeCase(R"({"id":"c"})").progress, 0.36);
}

// Outside progress nothing is converted: the version must be a whole number and not "3", 2.5 or
// true. A null name moves on to title, and a wrong type there fails the case as well. A body that
// is not an object fails too.
TEST(FirmCaseTest, WrongTypesFailTheCase)
{
    const char *bodies[] = {
        R"({})",
        R"({"id":null})",
        R"({"id":7})",
        R"({"id":"c","name":5})",
        R"({"id":"c","name":null,"title":["x"]})",
        R"({"id":"c","version":"3"})",
        R"({"id":"c","version":2.5})",
        R"({"id":"c","version":true})",
        R"({"id":"c","user_id":12})",
        R"({"id":"c","status":1})",
        R"({"id":"c","court":{}})",
        R"(["id"])",
        R"("c")",
    };
    for (const char *body : bodies)
        EXPECT_ANY_THROW(decodeCase(body)) << body;
}

// Access needs a known user who equals the case's user and a version that is present and not 0.
// Each variant below copies the passing case and breaks just one of these conditions.
TEST(FirmCaseTest, OnlyTheOwnerOfAVersionedCaseManagesAccess)
{
    const FirmCase owned { .id = "c", .userID = "u1", .caseVersion = 3 };
    EXPECT_TRUE(owned.canManageAccess("u1"));
    EXPECT_FALSE(owned.canManageAccess("u2"));
    EXPECT_FALSE(owned.canManageAccess(std::nullopt));

    FirmCase versionZero = owned;
    versionZero.caseVersion = 0;
    EXPECT_FALSE(versionZero.canManageAccess("u1"));
    FirmCase unversioned = owned;
    unversioned.caseVersion.reset();
    EXPECT_FALSE(unversioned.canManageAccess("u1"));
    FirmCase ownerless = owned;
    ownerless.userID.reset();
    EXPECT_FALSE(ownerless.canManageAccess("u1"));
}

// Three numbers carry a flag saying whether the service sent them, because a real 0 must be told
// apart from a missing number. So {"pending_tasks":0} sets its flag and {} does not, although both
// decode to 0. Open cases, evidence and documents have no flag.
TEST(DashboardStatsTest, AlternativeKeysAndMetricFlags)
{
    struct Row
    {
        const char *body;
        DashboardStats expected;
    };
    // The six-argument constructor sets all three flags, so each one is overwritten here to
    // describe a body that sends only some of the metrics.
    auto stats = [](std::int64_t open, std::int64_t tasks, std::int64_t evidence, std::int64_t documents,
                    std::int64_t contracts, std::int64_t invoices, bool hasTasks, bool hasContracts,
                    bool hasInvoices) {
        DashboardStats s(open, tasks, evidence, documents, contracts, invoices);
        s.hasPendingTasksMetric = hasTasks;
        s.hasActiveContractsMetric = hasContracts;
        s.hasPendingInvoicesMetric = hasInvoices;
        return s;
    };
    // The first key that is present and not null wins, and later ones are not read: open_cases 2
    // beats the text under cases, and evidence_items 3 beats evidences 99.
    const Row rows[] = {
        { "{}", DashboardStats() },
        { R"({"cases":4})", stats(4, 0, 0, 0, 0, 0, false, false, false) },
        { R"({"open_cases":null,"cases":4})", stats(4, 0, 0, 0, 0, 0, false, false, false) },
        { R"({"open_cases":2,"cases":"x"})", stats(2, 0, 0, 0, 0, 0, false, false, false) },
        { R"({"pending_tasks":0})", stats(0, 0, 0, 0, 0, 0, true, false, false) },
        { R"({"pending_tasks":3.0})", stats(0, 3, 0, 0, 0, 0, true, false, false) },
        { R"({"contracts":2})", stats(0, 0, 0, 0, 2, 0, false, true, false) },
        { R"({"evidences":7,"documents":8,"pending_invoices":1})", stats(0, 0, 7, 8, 0, 1, false, false, true) },
        { R"({"open_cases":1,"pending_tasks":2,"evidence_items":3,"generated_documents":4,"active_contracts":5,
             "pending_invoices":6,"evidences":99})",
          DashboardStats(1, 2, 3, 4, 5, 6) },
    };
    for (const Row &row : rows)
        EXPECT_EQ(DashboardStats::fromJSON(json::parse(row.body)), row.expected) << row.body;

    // A null active_contracts moves on to contracts, whose text "2" then fails. Nothing here is
    // read out of text, unlike a record's amount.
    for (const char *body : { R"({"open_cases":"3"})", R"({"pending_tasks":2.5})", R"({"cases":true})",
                              R"({"active_contracts":null,"contracts":"2"})", R"([])" })
        EXPECT_ANY_THROW(DashboardStats::fromJSON(json::parse(body))) << body;
}

// One key can feed several fields: client_name fills both title and subtitle, and domain_label
// both subtitle and category. That is why each row brings its own check. An empty title still ends
// its chain, and a key behind the first usable one may hold any type. Status text is kept as sent,
// spaces included, unlike the status of a case.
TEST(FirmRecordTest, AlternativeKeyChains)
{
    struct Row
    {
        const char *body;
        std::function<void(const FirmRecord &)> check;
    };
    const Row rows[] = {
        { R"({"id":"r","client_name":"华东制造"})",
          [](const FirmRecord &r) {
              EXPECT_EQ(r.title, "华东制造");
              EXPECT_EQ(r.subtitle, "华东制造");
          } },
        { R"({"id":"r","title":null,"document_name":"起诉状","name":"别名"})",
          [](const FirmRecord &r) { EXPECT_EQ(r.title, "起诉状"); } },
        { R"({"id":"r","title":"","name":"别名"})", [](const FirmRecord &r) { EXPECT_EQ(r.title, ""); } },
        { R"({"id":"r","domain_label":"合规"})",
          [](const FirmRecord &r) {
              EXPECT_EQ(r.subtitle, "合规");
              EXPECT_EQ(r.category, "合规");
          } },
        { R"({"id":"r","invoice_status":"待开票","payment_status":"已付"})",
          [](const FirmRecord &r) { EXPECT_EQ(r.status, "待开票"); } },
        { R"({"id":"r","status":" Pending "})", [](const FirmRecord &r) { EXPECT_EQ(r.status, " Pending "); } },
        { R"({"id":"r","role":"合伙人","module":"审计"})", [](const FirmRecord &r) { EXPECT_EQ(r.category, "审计"); } },
        { R"({"id":"r","created_by_user_id":"u-9"})", [](const FirmRecord &r) { EXPECT_EQ(r.owner, "u-9"); } },
        { R"({"id":"r","created_at":"c","due_at":"d","due_date":"e"})",
          [](const FirmRecord &r) { EXPECT_EQ(r.date, "d"); } },
        { R"({"id":"r","title":"t","name":5,"owner":"o","assigned_to":{}})",
          [](const FirmRecord &r) {
              EXPECT_EQ(r.title, "t");
              EXPECT_EQ(r.owner, "o");
          } },
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.body);
        row.check(decodeRecord(row.body));
    }
}

// A record without an identifier gets a random UUID in upper case and is marked as local, so that
// it can be told from one the service knows.
TEST(FirmRecordTest, EmptyObjectGetsDefaultsAndALocalIdentifier)
{
    const FirmRecord first = decodeRecord("{}");
    EXPECT_TRUE(isUUIDText(first.id));
    EXPECT_EQ(first.id, QString::fromStdString(first.id).toUpper().toStdString());
    EXPECT_TRUE(first.identifierIsLocal);
    EXPECT_EQ(first.title, "未命名记录");
    EXPECT_EQ(first.subtitle, "");
    EXPECT_EQ(first.status, "active");
    EXPECT_EQ(first.category, "general");
    EXPECT_EQ(first.owner, "系统");
    EXPECT_EQ(first.date, "");
    EXPECT_FALSE(first.amount.has_value());
    EXPECT_EQ(first.detail, "");

    // A fresh identifier at every decoding, so the same list never decodes equal twice.
    EXPECT_NE(decodeRecord(R"({"id":null})").id, first.id);
    // All other fields are equal defaults, so it is the generated identifier that makes these two
    // records differ.
    EXPECT_NE(decodeRecord("{}"), first);

    // An empty identifier was still sent by the service, so it is kept and not replaced by a local
    // one.
    const FirmRecord emptyID = decodeRecord(R"({"id":""})");
    EXPECT_EQ(emptyID.id, "");
    EXPECT_FALSE(emptyID.identifierIsLocal);
    EXPECT_FALSE(decodeRecord(R"({"id":"srv-1"})").identifierIsLocal);
}

// An amount that cannot be read, such as "12,800.50" or true, is left unset and does not fail the
// record. Detail is the first candidate with visible text, trimmed; blank candidates are passed
// over here, whereas an empty title ends its chain. A usable value goes on a line of its own in
// front: value 3 with the notes "备注" gives "数值：3", a line break and "备注". Whole numbers lose their
// fraction, so 250.0 reads 250.
TEST(FirmRecordTest, AmountAndDetail)
{
    struct Row
    {
        const char *body;
        std::optional<double> amount;
        const char *detail;
    };
    const Row rows[] = {
        { R"({"amount":"12.50"})", 12.5, "" },
        { R"({"amount":"12,800.50"})", std::nullopt, "" },
        { R"({"amount":3})", 3.0, "" },
        { R"({"amount":true})", std::nullopt, "" },
        { R"({"amount":"1e3"})", 1000.0, "" },
        { R"({"value":3})", std::nullopt, "数值：3" },
        { R"({"value":3,"notes":"备注"})", std::nullopt, "数值：3\n备注" },
        { R"({"value":"  ","notes":"备注"})", std::nullopt, "备注" },
        { R"({"value":" 八成 "})", std::nullopt, "数值：八成" },
        { R"({"value":12.5})", std::nullopt, "数值：12.5" },
        { R"({"value":250.0})", std::nullopt, "数值：250" },
        { R"({"value":-4})", std::nullopt, "数值：-4" },
        { R"({"value":false})", std::nullopt, "" },
        { R"({"value":{"a":1}})", std::nullopt, "" },
        { R"({"detail":"  ","details":"\n","summary":" 摘要 ","notes":"备注"})", std::nullopt, "摘要" },
        { R"({"meta":"元数据","detail":"详情"})", std::nullopt, "详情" },
        { R"({"download_url":"https://x","version":"1.0","build":"7"})", std::nullopt, "https://x" },
    };
    for (const Row &row : rows) {
        const FirmRecord record = decodeRecord(row.body);
        EXPECT_EQ(record.amount, row.amount) << row.body;
        EXPECT_EQ(record.detail, row.detail) << row.body;
    }
    // Outside the signed 64-bit range: any text is fine as long as nothing fails.
    EXPECT_NO_THROW(decodeRecord(R"({"value":18446744073709551615})"));
    // This is a whole number far too large for a 64-bit integer, so formatting whole numbers
    // without a fraction must not rest on an unchecked conversion.
    EXPECT_NO_THROW(decodeRecord(R"({"value":1e300})"));
}

// Text fields accept only text or null, so a boolean status, a numeric date or a nested meta
// object fails the whole record. The scripted manifest also has a numeric build and still loads,
// so the loader cannot be passing it to fromJSON unchanged.
TEST(FirmRecordTest, WrongTypesFailTheRecord)
{
    // Every detail candidate is always read, so a number under "version" fails even after a present "detail".
    const char *bodies[] = {
        R"({"id":5})",
        R"({"title":5})",
        R"({"title":null,"client_name":[]})",
        R"({"status":true})",
        R"({"detail":"详情","version":1})",
        R"({"build":57})",
        R"({"meta":{"k":"v"}})",
        R"({"download_url":null,"notes":3})",
        R"({"date":20250101})",
        R"([])",
        R"(null)",
        R"("record")",
    };
    for (const char *body : bodies)
        EXPECT_ANY_THROW(decodeRecord(body)) << body;
}

// The empty snapshot claims no metric as known. Six explicit zeros do claim them, which is why the
// two snapshots compare as different although every number is 0.
TEST(FirmWorkspaceSnapshotTest, EmptyHasNoMetricFlags)
{
    const FirmWorkspaceSnapshot &empty = FirmWorkspaceSnapshot::empty();
    EXPECT_EQ(empty, FirmWorkspaceSnapshot {});
    EXPECT_FALSE(empty.dashboardStats.hasPendingTasksMetric);
    EXPECT_TRUE(empty.clients.empty() && empty.cases.empty() && empty.reports.empty());

    FirmWorkspaceSnapshot constructed;
    constructed.dashboardStats = DashboardStats(0, 0, 0, 0, 0, 0);
    EXPECT_NE(empty, constructed);
}
