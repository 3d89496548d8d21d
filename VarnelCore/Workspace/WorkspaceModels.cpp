/*
 * Decodes the workspace's cases, statistics and records from JSON, and lists the server paths each
 * record list is read from. The decoders prefer defaults to failure: several alternative keys are
 * tried in order, and a missing text becomes a placeholder. A present text of the wrong type still
 * throws. The path table drives loadWorkspace, which stores each list through the row's member
 * pointer and later fills in the statistics that were not reported, guided by the flags set here.
 */
#include "Workspace/WorkspaceModels.h"

#include "Transport/NeverDestroyed.h"
#include "Transport/StrictJSON.h"
#include "Transport/UnicodeText.h"
#include "Transport/ValueForms.h"
#include "Workspace/TolerantJSON.h"

#include <QString>

#include <algorithm>
#include <cmath>
#include <cstddef>

namespace varnel {

namespace {

using tolerant::firstText;

struct StatusInfo
{
    std::string_view rawValue;
    std::string_view title;
};

// Indexed by the cast CaseStatusFilter value, so the rows must follow the order of its
// enumerators.
constexpr std::array<StatusInfo, 4> statusTable { {
    { "all", "全部" },
    { "draft", "立案中" },
    { "active", "审理中" },
    { "completed", "已结案" },
} };

const StatusInfo &info(CaseStatusFilter filter)
{
    return statusTable[static_cast<std::size_t>(filter)];
}

bool isOneOf(const std::string &text, std::initializer_list<std::string_view> words)
{
    return std::find(words.begin(), words.end(), text) != words.end();
}

// Only an absent text takes the fallback. A text that was sent empty stays empty.
std::string textOr(std::optional<std::string> text, std::string_view fallback)
{
    return text ? std::move(*text) : std::string(fallback);
}

} // namespace

std::string_view rawValue(CaseStatusFilter filter)
{
    return info(filter).rawValue;
}

std::string_view id(CaseStatusFilter filter)
{
    return info(filter).rawValue;
}

std::string_view title(CaseStatusFilter filter)
{
    return info(filter).title;
}

// The comparison is exact, so "Draft" gives nullopt here although normalizedCaseStatus would
// accept it.
std::optional<CaseStatusFilter> caseStatusFilterFromRawValue(std::string_view text)
{
    for (CaseStatusFilter filter : allCaseStatusFilters) {
        if (rawValue(filter) == text)
            return filter;
    }
    return std::nullopt;
}

// Folds the status words a server may send into three filters, ignoring outer white space and
// letter case: " Draft " becomes `draft`. It never returns `all`, which is a choice for filtering
// and not a state of a case.
CaseStatusFilter normalizedCaseStatus(std::string_view statusText)
{
    const std::string word = QString::fromStdString(unicode::trimmed(statusText)).toLower().toStdString();
    if (isOneOf(word, { "draft", "立案中", "收案中", "待立案" }))
        return CaseStatusFilter::draft;
    if (isOneOf(word, { "completed", "已结案", "已判决", "归档" }))
        return CaseStatusFilter::completed;
    // Unknown and empty words land here too, so a case with an unfamiliar status is shown as
    // active and not dropped.
    return CaseStatusFilter::active;
}

FirmCase FirmCase::fromJSON(const nlohmann::json &object)
{
    // The table and its chains are built on the first call and reused for each later case. The
    // table must come first, because the chains are slots looked up in it.
    static const auto &keys = neverDestroyed(tolerant::KeyTable { "id", "user_id", "version", "name", "title",
                                                                  "case_type", "client_role", "status", "owner",
                                                                  "court", "next_action", "updated_at", "summary",
                                                                  "description", "risk_level", "progress" });
    // Order is priority: `title` is used only when `name` is absent or null, not when it is empty.
    static const auto &nameChain = neverDestroyed(keys.chain({ "name", "title" }));
    static const auto &caseTypeKey = neverDestroyed(keys.chain({ "case_type" }));
    static const auto &clientRoleKey = neverDestroyed(keys.chain({ "client_role" }));
    static const auto &statusKey = neverDestroyed(keys.chain({ "status" }));
    static const auto &ownerKey = neverDestroyed(keys.chain({ "owner" }));
    static const auto &courtKey = neverDestroyed(keys.chain({ "court" }));
    static const auto &nextActionKey = neverDestroyed(keys.chain({ "next_action" }));
    static const auto &updatedAtKey = neverDestroyed(keys.chain({ "updated_at" }));
    static const auto &summaryChain = neverDestroyed(keys.chain({ "summary", "description" }));
    static const auto &riskLevelKey = neverDestroyed(keys.chain({ "risk_level" }));
    static const std::size_t progressKey = keys.chain({ "progress" }).front();

    const tolerant::KeyTable::Members members = keys.members(object);
    FirmCase decoded;
    // The id has no placeholder, unlike the texts below. It is read by the strict readers straight
    // from the object, as are the user id and the version.
    decoded.id = strict::requireString(object, "id");
    decoded.userID = strict::optionalString(object, "user_id");
    decoded.caseVersion = strict::optionalWholeNumber(object, "version");
    decoded.name = textOr(firstText(members, nameChain), "未命名案件");
    decoded.caseType = textOr(firstText(members, caseTypeKey), "未分类");
    decoded.clientRole = textOr(firstText(members, clientRoleKey), "委托人");
    // An absent status is replaced before it is normalized, so it takes the same way as a sent
    // "active".
    decoded.status = normalizedCaseStatus(textOr(firstText(members, statusKey), "active"));
    decoded.owner = textOr(firstText(members, ownerKey), "未分配");
    decoded.court = textOr(firstText(members, courtKey), "待确定法院");
    decoded.nextAction = textOr(firstText(members, nextActionKey), "同步案件进展");
    decoded.updatedAt = textOr(firstText(members, updatedAtKey), "");
    decoded.summary = textOr(firstText(members, summaryChain), "");
    decoded.riskLevel = textOr(firstText(members, riskLevelKey), "中");
    // Number and numeric text are both accepted; a missing or unreadable value counts as 0.36. The
    // result is then held between 0 and 1: "0.5" gives 0.5, -0.2 gives 0, and 36 gives 1, since
    // percentages are not converted.
    const double progress = tolerant::flexibleDouble(members[progressKey]).value_or(0.36);
    // NaN fails the first test and becomes 0 too.
    decoded.progress = !(progress >= 0) ? 0.0 : std::min(progress, 1.0);
    return decoded;
}

// Requires that the account id, the case's user id and a version above 0 are all present and that
// the two ids are equal. The presence tests come first because they guard the dereferences, and
// they keep two absent ids from counting as a match.
bool FirmCase::canManageAccess(const std::optional<std::string> &accountUserID) const
{
    return accountUserID && userID && caseVersion && *caseVersion > 0 && *userID == *accountUserID;
}

// Marks the three optional metrics as reported, so loadWorkspace leaves the given numbers alone,
// even when they are 0.
DashboardStats::DashboardStats(std::int64_t open, std::int64_t tasks, std::int64_t evidence, std::int64_t documents,
                               std::int64_t contracts, std::int64_t invoices)
    : openCases(open), pendingTasks(tasks), evidenceItems(evidence), generatedDocuments(documents),
      activeContracts(contracts), pendingInvoices(invoices), hasPendingTasksMetric(true),
      hasActiveContractsMetric(true), hasPendingInvoicesMetric(true)
{
}

DashboardStats DashboardStats::fromJSON(const nlohmann::json &object)
{
    strict::requireObject(object);
    // The first present key of a chain, read as a whole number.
    auto firstInteger = [&](std::initializer_list<std::string_view> keys) -> std::optional<std::int64_t> {
        // The walk goes on only while a key yields no value, so in { "open_cases": 0, "cases": 7 }
        // the 0 stands.
        for (std::string_view key : keys) {
            if (auto value = strict::optionalWholeNumber(object, key))
                return value;
        }
        return std::nullopt;
    };
    DashboardStats stats;
    stats.openCases = firstInteger({ "open_cases", "cases" }).value_or(0);
    // The flag keeps a reported 0 apart from a missing metric, as both leave the count at 0. With
    // "pending_tasks": 0 the flag is true and the 0 stays; without the key it is false, and
    // loadWorkspace puts in the number of fetched tasks. The contracts and invoices below work the
    // same way.
    const auto pendingTasks = firstInteger({ "pending_tasks" });
    stats.pendingTasks = pendingTasks.value_or(0);
    stats.hasPendingTasksMetric = pendingTasks.has_value();
    // This metric has no flag, so a missing value simply stays 0, as it does for open cases and
    // generated documents.
    stats.evidenceItems = firstInteger({ "evidence_items", "evidences" }).value_or(0);
    stats.generatedDocuments = firstInteger({ "generated_documents", "documents" }).value_or(0);
    const auto activeContracts = firstInteger({ "active_contracts", "contracts" });
    stats.activeContracts = activeContracts.value_or(0);
    stats.hasActiveContractsMetric = activeContracts.has_value();
    const auto pendingInvoices = firstInteger({ "pending_invoices" });
    stats.pendingInvoices = pendingInvoices.value_or(0);
    stats.hasPendingInvoicesMetric = pendingInvoices.has_value();
    return stats;
}

// One decoder serves all the record lists, so its chains mix the key names of clients, tasks,
// invoices, archives and others. Which keys an object carries decides what ends up in title,
// status or category; the kind of list is not known here.
FirmRecord FirmRecord::fromJSON(const nlohmann::json &object)
{
    // These are 65 keys, and KeyTable takes at most 72. An eighth additional key would make the
    // constructor throw when the first record is decoded. Each key named in a chain below must
    // also appear here, or building that chain throws.
    static const auto &keys = neverDestroyed(tolerant::KeyTable {
        "id", "title", "name", "code", "subtitle", "client_name", "contact_name", "organization", "phone", "email",
        "client_type", "case_type", "conflict_status", "risk_level", "task_type", "record_type", "approval_status",
        "invoice_status", "payment_status", "archive_status", "resource_type", "domain_label", "evidence_type",
        "doc_type", "document_name", "contract_type", "invoice_type", "status", "category", "owner", "owner_name",
        "assigned_to", "actor_name", "applicant_name", "approver_name", "role", "module", "action",
        "created_by_user_id", "date", "due_date", "due_at", "updated_at", "created_at", "submitted_at", "approved_at",
        "archived_at", "amount", "value", "detail", "details", "summary", "description", "notes", "remark", "content",
        "meta", "file_name", "linked_module", "archive_number", "storage_location", "release_notes", "version",
        "build", "download_url",
    });
    static const auto &idChain = neverDestroyed(keys.chain({ "id" }));
    // `client_name` stands before `name`, so { "client_name": "A", "name": "B" } is titled "A".
    // Without a `subtitle` key, "A" becomes the subtitle as well, because that chain also tries
    // `client_name`.
    static const auto &titleChain =
        neverDestroyed(keys.chain({ "title", "client_name", "document_name", "file_name", "name", "code" }));
    static const auto &subtitleChain = neverDestroyed(keys.chain({ "subtitle", "client_name", "contact_name",
                                                                   "organization", "phone", "email", "domain_label",
                                                                   "linked_module" }));
    static const auto &statusChain = neverDestroyed(
        keys.chain({ "status", "approval_status", "invoice_status", "payment_status", "archive_status" }));
    // The explicit category comes first, then the type keys of the various record kinds.
    // `conflict_status` and `risk_level` feed the category and not the status.
    static const auto &categoryChain = neverDestroyed(keys.chain(
        { "category", "domain_label", "resource_type", "task_type", "record_type", "evidence_type", "doc_type",
          "contract_type", "invoice_type", "client_type", "case_type", "conflict_status", "risk_level", "module",
          "action", "role" }));
    static const auto &ownerChain = neverDestroyed(keys.chain({ "owner", "owner_name", "assigned_to", "actor_name",
                                                                "applicant_name", "approver_name",
                                                                "created_by_user_id" }));
    // A due date outranks the timestamps: a task with both `due_at` and `created_at` shows when it
    // is due.
    static const auto &dateChain = neverDestroyed(keys.chain(
        { "date", "due_at", "due_date", "archived_at", "submitted_at", "approved_at", "updated_at", "created_at" }));
    // Unlike the chains above, these slots are not passed to firstText: the loop below visits them
    // all and skips blank texts.
    static const auto &detailCandidates = neverDestroyed(keys.chain(
        { "detail", "details", "description", "summary", "notes", "remark", "content", "meta", "archive_number",
          "storage_location", "release_notes", "download_url", "version", "build" }));
    static const std::size_t amountKey = keys.chain({ "amount" }).front();
    static const std::size_t valueKey = keys.chain({ "value" }).front();

    const tolerant::KeyTable::Members members = keys.members(object);
    FirmRecord record;
    if (auto sentID = firstText(members, idChain)) {
        record.id = std::move(*sentID);
    } else {
        // A record sent without an id gets a generated one, which differs each time the record is
        // decoded. The flag tells such an id from one the server knows; an id sent as empty text
        // is kept and not flagged.
        record.id = makeUpperUUID();
        record.identifierIsLocal = true;
    }
    record.title = textOr(firstText(members, titleChain), "未命名记录");
    record.subtitle = textOr(firstText(members, subtitleChain), "");
    record.status = textOr(firstText(members, statusChain), "active");
    record.category = textOr(firstText(members, categoryChain), "general");
    record.owner = textOr(firstText(members, ownerChain), "系统");
    record.date = textOr(firstText(members, dateChain), "");
    // Stays empty when the amount is missing or cannot be read whole, such as "1,200", so it is
    // not confused with an amount of 0.
    record.amount = tolerant::flexibleDouble(members[amountKey]);

    // Every candidate is read, so a wrong type anywhere among them fails the record.
    std::string base;
    for (std::size_t slot : detailCandidates) {
        const auto candidate = tolerant::text(members[slot]);
        // The first candidate that is not blank after trimming wins: { "detail": " ", "notes": "x"
        // } gives "x". Once base is filled, later texts are only checked for their type, so a
        // numeric `version` still throws.
        if (candidate && base.empty())
            base = tolerant::trimmed(*candidate);
    }
    // The value is put before the detail text on a line of its own: a value of 12.0 with base "x"
    // gives "数值：12", a line break and "x". A blank value counts as none.
    const auto value = tolerant::flexibleString(members[valueKey]);
    if (!value)
        record.detail = std::move(base);
    else if (base.empty())
        record.detail = "数值：" + *value;
    else
        record.detail = "数值：" + *value + "\n" + base;
    return record;
}

// Rows become reads 2 to 18 of loadWorkspace, after the statistics and the cases, so their order
// decides the wave each list runs in and which stopping error is reported first. The size is tied
// to the loader's read count by a static_assert. The loader keeps pointers to the rows while its
// threads run, which is why the array is static.
const std::array<WorkspaceRecordList, 17> &workspaceRecordLists()
{
    using S = FirmWorkspaceSnapshot;
    // Paths are tried from left to right until one answers. There are 47 here; with the
    // statistics, three case paths and the manifest they make the 52 requests stated in
    // WorkspaceLoader.h, so an added path raises that number.
    static const auto &lists = neverDestroyed(std::array<WorkspaceRecordList, 17> { {
        { &S::clients, { "/firm/clients", "/firm/practice/clients", "/clients" } },
        { &S::contacts, { "/firm/contacts", "/firm/practice/contacts", "/contacts" } },
        { &S::intakes, { "/firm/intakes", "/firm/practice/intakes", "/intakes" } },
        { &S::conflicts, { "/firm/conflicts", "/firm/practice/conflicts", "/conflicts" } },
        { &S::tasks, { "/firm/schedule/tasks", "/firm/practice/schedule", "/tasks" } },
        { &S::invoices, { "/firm/finance/invoices", "/firm/practice/finance", "/invoices" } },
        { &S::approvals, { "/firm/approvals", "/firm/practice/approvals", "/approvals" } },
        { &S::evidence, { "/evidences", "/evidences/", "/evidence", "/firm/evidence" } },
        { &S::documents, { "/documents", "/documents/" } },
        { &S::knowledge, { "/lawyer-knowledge-graph/cards", "/firm/knowledge" } },
        { &S::contracts, { "/contracts", "/contracts/", "/firm/contracts" } },
        { &S::members, { "/members", "/firm/members", "/firm/subaccounts" } },
        { &S::resources, { "/firm/resources", "/firm/practice/resources", "/resources" } },
        { &S::archive, { "/firm/archive", "/firm/practice/archive", "/archive" } },
        { &S::audit, { "/firm/audit", "/firm/practice/audit", "/audit" } },
        { &S::reports, { "/firm/reports", "/firm/practice/reports", "/reports" } },
        { &S::downloads, {} },
    } });
    return lists;
}

// Hands out one shared, constant snapshot, built on first use, so callers can hold the reference
// without making their own.
const FirmWorkspaceSnapshot &FirmWorkspaceSnapshot::empty()
{
    static const FirmWorkspaceSnapshot snapshot;
    return snapshot;
}

} // namespace varnel
