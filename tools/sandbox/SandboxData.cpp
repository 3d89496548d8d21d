/*
 * Answers a fake firm service with canned and in-memory data so the desktop client can run without
 * a real backend. installFirm creates one shared State, captured by the handlers registered here,
 * and its mutex guards their reads and writes. Sign-in has two separate channels: a form login
 * that yields a bearer token, and a JSON login plus code check that yields a session id. List
 * routes return fixed rows to token holders, while case access is a small versioned store that
 * clients can change. Feature modules are installed with callbacks into that state, and some need
 * the step-up gate returned by the professional module, so installation order matters.
 */
#include "SandboxData.h"
#include "SandboxFirm.h"
#include "SandboxDlp.h"
#include "SandboxLocalCounsel.h"
#include "SandboxDossier.h"
#include "SandboxEnterpriseProvisioning.h"
#include "SandboxLawKnowledge.h"
#include "SandboxLegalIDE.h"
#include "SandboxEntityDiligence.h"
#include "SandboxLegalWatcher.h"

#include "SandboxJurisdictionPack.h"
#include "SandboxPrivilegeCustody.h"
#include "SandboxProfessional.h"
#include "SandboxServiceOrders.h"
#include "SandboxServiceQuotes.h"

#include "CaseAccess/CaseAccessManagement.h"
#include "Transport/ValueForms.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string_view>
#include <vector>

namespace varnel::sandbox {

namespace {

using json = nlohmann::json;
using test::RecordedRequest;
using test::ScriptedAnswer;

// Decodes one form-encoded key or value: a plus sign becomes a space and %XX becomes one raw byte.
// A UTF-8 character therefore comes back from several escapes in a row, as "%E5%BC%A0" gives the
// three bytes of one Chinese character.
std::string formDecode(std::string_view text)
{
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '+') {
            // An escape needs two more characters after the percent sign; with fewer left, as in a
            // trailing "%4", the percent sign is copied as it stands.
            out += ' ';
        } else if (text[i] == '%' && i + 2 < text.size()) {
            out += static_cast<char>(std::stoi(std::string(text.substr(i + 1, 2)), nullptr, 16));
            i += 2;
        } else {
            out += text[i];
        }
    }
    return out;
}

// Splits on "&" and on the first "=" before decoding, so encoded separators stay inside their
// value: "username=a%26b&password=x%3D1" gives "a&b" and "x=1". A pair without "=" is dropped, and
// a repeated key keeps its last value.
std::map<std::string, std::string> formFields(const std::string &body)
{
    std::map<std::string, std::string> fields;
    std::size_t start = 0;
    while (start <= body.size()) {
        // When no further "&" exists, find returns npos and min clips it to the body's end. start
        // then becomes size + 1, which ends the loop. An empty body takes one pass and adds
        // nothing.
        const std::size_t end = std::min(body.find('&', start), body.size());
        const std::string pair = body.substr(start, end - start);
        const std::size_t equals = pair.find('=');
        if (equals != std::string::npos)
            fields[formDecode(pair.substr(0, equals))] = formDecode(pair.substr(equals + 1));
        start = end + 1;
    }
    return fields;
}

// Error shape of the token channel: "detail" is a plain string. The nested braces make nlohmann
// build an object from a key and value pair.
ScriptedAnswer detail(int status, const std::string &text)
{
    return ScriptedAnswer::json(status, json { { "detail", text } }.dump());
}

// Error shape of the professional channel: "detail" is an object with a machine-readable code
// beside the message. The two shapes differ, so a handler must use the helper that belongs to its
// channel.
ScriptedAnswer professionalDetail(int status, const std::string &code, const std::string &message)
{
    return ScriptedAnswer::json(status, json { { "detail", { { "code", code }, { "message", message } } } }.dump());
}

// Malformed JSON becomes an empty object instead of an exception. Login handlers then read their
// defaults and refuse the credentials, and the case access decoders see a body without fields.
json parsedBody(const RecordedRequest &request)
{
    try {
        return json::parse(request.body);
    } catch (const std::exception &) {
        return json::object();
    }
}

// The access of one of the demo account's own cases.
struct CaseAccessBook
{
    // Copied from the case list at seeding and compared with the version each write names. Access
    // writes raise the assignment's own version and leave this one alone.
    std::int64_t caseVersion = 1;
    std::vector<CaseAccessAssignment> assignments;
};

// What the sandbox remembers of signed-in sessions and case access, for the life of the process.
struct State
{
    // Guards all the fields below. It is not recursive, so a function that runs with it held must
    // not call one of the callbacks that lock it again.
    std::mutex mutex;
    // Bearer tokens from the form login. They are kept apart from sessions, so signing in on one
    // channel gives no entry on the other.
    std::set<std::string> tokens;
    // Issued by the first step of the professional login and looked up by the code check that
    // follows.
    std::set<std::string> challenges;
    std::set<std::string> sessions;
    // Access books of the demo account's own cases, keyed by case id. A case absent here but
    // present in otherCases answers 403; one in neither answers 404.
    std::map<std::string, CaseAccessBook> caseAccess;
    std::set<std::string> otherCases;
    // Running count over all cases, used to build ids for new assignments so that two cases never
    // receive the same generated id.
    int assignmentsMade = 0;
};

// Call with the state's mutex held.
bool signedIn(const State &state, const RecordedRequest &request)
{
    // The prefix test must come first: substr(7) skips the seven characters of "Bearer " and would
    // throw on a shorter header. A missing header becomes an empty string and fails that test.
    const std::string authorization = request.header("Authorization").value_or("");
    return authorization.starts_with("Bearer ") && state.tokens.contains(authorization.substr(7));
}

// The user name and firm name come from the configured credentials, so the profile agrees with the
// login that was accepted. The id has to match demoAccountID and the user_id of the owned cases,
// because ownership is decided by comparing them.
json account(const Credentials &credentials)
{
    return { { "id", "acct-demo-0001" },
             { "username", credentials.username },
             { "email", "demo.lawyer@beichen.example" },
             { "phone", nullptr },
             { "role", "lawyer" },
             { "account_type", "firm_member" },
             { "law_firm_id", "8f1c2b8e-3d4a-4c5b-9e7f-0a1b2c3d4e5f" },
             { "member_id", "member-0001" },
             { "member_role", "partner" },
             { "firm_name", credentials.firmName },
             { "firm_short_name", "北辰" },
             { "license_number", "11101200910000000" },
             { "verified", true },
             { "can_manage_enterprise_clients", true } };
}

// Rows vary in shape, so a reader meets each form: progress is a fraction, a string and an
// integer, and the last row carries "title" where the others have "name". seedCaseAccess depends
// on the ids, user_id and version here, so change the two together.
json cases()
{
    return json::array({
        { { "id", "case-2024-001" }, { "user_id", "acct-demo-0001" }, { "version", 3 }, { "name", "华远科技与星河贸易买卖合同纠纷" },
          { "case_type", "民事诉讼" }, { "client_role", "原告" }, { "status", "active" }, { "owner", "张律师" },
          { "court", "北京市朝阳区人民法院" }, { "next_action", "提交补充证据目录" }, { "updated_at", "2026-12-10T09:30:00Z" },
          { "summary", "货款逾期支付，主张本金及违约金。" }, { "risk_level", "中" }, { "progress", 0.55 } },
        { { "id", "case-2024-002" }, { "user_id", "acct-other" }, { "version", 1 }, { "name", "某集团劳动争议仲裁" },
          { "case_type", "劳动仲裁" }, { "client_role", "被申请人" }, { "status", "draft" }, { "owner", "李律师" },
          { "court", "海淀区劳动人事争议仲裁委员会" }, { "next_action", "准备答辩意见" }, { "updated_at", "2026-12-08T15:00:00Z" },
          { "summary", "员工主张加班费及经济补偿金。" }, { "risk_level", "高" }, { "progress", "0.2" } },
        { { "id", "case-2023-118" }, { "user_id", "acct-demo-0001" }, { "version", 7 }, { "title", "跨境股权转让尽职调查" },
          { "case_type", "非诉项目" }, { "client_role", "收购方" }, { "status", "completed" }, { "owner", "张律师" },
          { "court", "不适用" }, { "next_action", "归档结案材料" }, { "updated_at", "2026-11-30T11:00:00Z" },
          { "summary", "目标公司股权结构与合规审查。" }, { "risk_level", "低" }, { "progress", 1 } },
    });
}

// Builds generic list rows from title and status pairs, varying the other fields by the 1-based
// row number. Odd rows get a subtitle and one owner, even rows a blank subtitle and another. Every
// third row has an amount, so row 3 shows 12800.5 * 3 = 38401.5 and rows 1 and 2 show null.
json records(const std::string &prefix, const std::vector<std::pair<std::string, std::string>> &titles)
{
    json list = json::array();
    int n = 0;
    for (const auto &[title, status] : titles) {
        ++n;
        list.push_back({ { "id", prefix + "-" + std::to_string(n) },
                         { "title", title },
                         { "subtitle", n % 2 ? "华远科技与星河贸易买卖合同纠纷" : "" },
                         { "status", status },
                         { "category", prefix },
                         { "owner", n % 2 ? "张律师" : "王助理" },
                         { "date", "2026-12-1" + std::to_string(n % 10) },
                         { "amount", n % 3 == 0 ? json(12800.5 * n) : json(nullptr) },
                         { "description", "由演示数据生成的记录，用于本地查看界面。" } });
    }
    return list;
}

// The same literal appears in account() and in the user_id of the owned cases; if they drift
// apart, seeding files those cases under otherCases.
constexpr const char *demoAccountID = "acct-demo-0001";

// Members who can be granted access. The order matters, since seedCaseAccess picks the first three
// by index, and writeCaseAccess accepts only a principal found in this list.
std::vector<CaseAccessPrincipal> principals()
{
    const auto member = [](std::string id, std::string record, std::string name, std::string department) {
        return CaseAccessPrincipal { std::move(id), CaseAccessPrincipalKind::lawFirmMember, std::move(record),
                                     std::move(name), std::move(department), true };
    };
    return { member("acct-member-0002", "member-0002", "王助理", "诉讼部"),
             member("acct-member-0003", "member-0003", "李律师", "公司与并购部"),
             member("acct-member-0004", "member-0004", "陈律师", "合规部"),
             member("acct-member-0005", "member-0005", "赵财务", "财务部") };
}

// Fills an assignment with seed defaults: conflict check pending and fixed timestamps. Callers
// overwrite what differs, so a grant made at run time replaces both timestamps and the conflict
// status. The department is copied, as a snapshot of the principal at the time of the grant.
CaseAccessAssignment assignment(const std::string &caseID, std::string id, const CaseAccessPrincipal &principal,
                                CaseAccessPermission permission, std::int64_t version)
{
    CaseAccessAssignment made;
    made.id = std::move(id);
    made.caseID = caseID;
    made.principalUserID = principal.principalUserID;
    made.principalKind = principal.principalKind;
    made.principalRecordID = principal.principalRecordID;
    made.departmentSnapshot = principal.department;
    made.permission = permission;
    made.conflictStatus = CaseAccessConflictStatus::pending;
    made.version = version;
    made.createdAt = "2026-12-01T09:00:00Z";
    made.updatedAt = "2026-12-01T09:00:00Z";
    return made;
}

// The demo account's own cases start with a few grants; the other cases are known but not theirs to manage.
void seedCaseAccess(State &state)
{
    const auto members = principals();
    // Ownership decides where each case goes: a book that can be managed, or just an id in
    // otherCases that is enough to answer 403 instead of 404.
    for (const json &item : cases()) {
        const std::string caseID = item["id"];
        if (item.value("user_id", "") != demoAccountID) {
            state.otherCases.insert(caseID);
            continue;
        }
        CaseAccessBook book;
        book.caseVersion = item.value("version", 1);
        state.caseAccess[caseID] = std::move(book);
    }
    // at() throws if the case is missing, so both ids named in this function must stay in cases()
    // with the demo account as owner. The seeds cover a cleared grant, a revoked one and one
    // blocked by its conflict check.
    auto &trial = state.caseAccess.at("case-2024-001").assignments;
    trial.push_back(assignment("case-2024-001", "asg-2024-001-1", members[0], CaseAccessPermission::contributor, 2));
    trial.back().conflictStatus = CaseAccessConflictStatus::cleared;
    trial.back().conflictEvidenceSHA256 = "9f2c4e1a7b3d5c8e0f6a2b4d6c8e0a1b3c5d7e9f1a2b3c4d5e6f708192a3b4c5";
    trial.back().expiresAt = "2027-06-30T00:00:00Z";
    trial.push_back(assignment("case-2024-001", "asg-2024-001-2", members[1], CaseAccessPermission::reader, 3));
    trial.back().status = CaseAccessAssignmentStatus::revoked;
    trial.back().revokedAt = "2026-12-05T10:20:00Z";
    trial.back().updatedAt = "2026-12-05T10:20:00Z";
    auto &project = state.caseAccess.at("case-2023-118").assignments;
    project.push_back(assignment("case-2023-118", "asg-2023-118-1", members[2], CaseAccessPermission::manager, 1));
    project.back().conflictStatus = CaseAccessConflictStatus::blocked;
}

// Unlike formDecode, this keeps a plus sign, which has no special meaning in a path, and copies an
// escape that isn't two hex digits unchanged.
std::string pathDecode(std::string_view text)
{
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        // The cast to unsigned char is needed because isxdigit is undefined for negative values,
        // which UTF-8 bytes would be where char is signed.
        if (text[i] == '%' && i + 2 < text.size() && std::isxdigit(static_cast<unsigned char>(text[i + 1]))
            && std::isxdigit(static_cast<unsigned char>(text[i + 2]))) {
            out += static_cast<char>(std::stoi(std::string(text.substr(i + 1, 2)), nullptr, 16));
            i += 2;
        } else {
            out += text[i];
        }
    }
    return out;
}

// "/cases/<id>/<rest…>" split into decoded segments after "cases".
std::vector<std::string> caseRoute(const std::string &path)
{
    // Splitting comes before decoding, so an encoded slash stays within its segment.
    // "/cases/case-2024-001/access-assignments/asg-1001/revoke" gives four segments, with the case
    // id at 0 and the assignment id at 2. The path must begin with "/cases/", which the prefix
    // routes ensure. A trailing slash adds an empty last segment.
    std::vector<std::string> segments;
    std::size_t start = std::string_view("/cases/").size();
    while (start <= path.size()) {
        const std::size_t end = std::min(path.find('/', start), path.size());
        segments.push_back(pathDecode(std::string_view(path).substr(start, end - start)));
        start = end + 1;
    }
    return segments;
}

// Uses ordered_json because it keeps keys in insertion order, where plain json would sort them.
// Revoked entries are listed too.
nlohmann::ordered_json assignmentList(const CaseAccessBook &book)
{
    auto list = nlohmann::ordered_json::array();
    for (const CaseAccessAssignment &item : book.assignments)
        list.push_back(item.toJSON());
    return list;
}

// Returns a pointer into the book's vector, or null when the id is unknown. It is valid only until
// the vector grows, so don't hold it across a push_back. Revoked assignments are found as well;
// staleChange turns them away.
CaseAccessAssignment *findAssignment(CaseAccessBook &book, const std::string &id)
{
    for (CaseAccessAssignment &item : book.assignments) {
        if (item.id == id)
            return &item;
    }
    return nullptr;
}

ScriptedAnswer staleCase()
{
    return detail(409, "案件版本已变化，请刷新后重试。");
}

// A change or revocation must name the versions the sandbox holds, of an assignment still active.
template <typename Command>
std::optional<ScriptedAnswer> staleChange(const CaseAccessBook &book, const CaseAccessAssignment &existing,
                                          const Command &command)
{
    // The case version is checked first, so when both versions are out of date the caller hears
    // about the case. An empty result means the write may go ahead. For example, asg-2024-001-1
    // starts at version 2 under case version 3: an update naming 3 and 2 passes and raises it to
    // 3, and sending the same update again gets 409.
    if (command.expectedCaseVersion() != book.caseVersion)
        return staleCase();
    if (command.expectedAssignmentVersion() != existing.version || existing.status != CaseAccessAssignmentStatus::active)
        return detail(409, "授权已被他人修改，请刷新后重试。");
    return std::nullopt;
}

// One write on one case's access, under the state's lock. Commands are read with the client's own strict
// decoders, so a body the client could not have built is refused as it would be by the firm service.
ScriptedAnswer writeCaseAccess(State &state, const RecordedRequest &request)
{
    // The size test guards route[1]. The checks then run from the outside in: route shape, case
    // ownership, body, versions. Callers have already checked sign-in.
    const std::vector<std::string> route = caseRoute(request.path);
    if (route.size() < 2 || route[1] != "access-assignments")
        return detail(404, "not found");
    const auto found = state.caseAccess.find(route[0]);
    if (found == state.caseAccess.end())
        return state.otherCases.contains(route[0]) ? detail(403, "仅案件所有者可管理授权。") : detail(404, "案件不存在。");
    CaseAccessBook &book = found->second;
    const json body = parsedBody(request);
    // Taken once so that the timestamps written by one command are equal, such as createdAt and
    // updatedAt on a new grant.
    const std::string now = formatRFC3339(std::chrono::time_point_cast<std::chrono::microseconds>(std::chrono::system_clock::now()));
    try {
        // Creating a grant: the case version must match, the principal must be a known member, and
        // that member must have no active grant on this case. Each refusal returns before the book
        // changes.
        if (request.method == "POST" && route.size() == 2) {
            const auto command = CaseAccessAssignmentCreateCommand::fromJSON(body);
            if (command.expectedCaseVersion() != book.caseVersion)
                return staleCase();
            const auto members = principals();
            const auto member = std::find_if(members.begin(), members.end(), [&](const CaseAccessPrincipal &p) {
                return p.principalUserID == command.principalUserID();
            });
            if (member == members.end())
                return detail(422, "授权对象不是本所在职成员。");
            // Only active grants count as duplicates. The member whose seeded grant on
            // case-2024-001 was revoked can be granted access again, which adds a second record
            // beside the old one.
            for (const CaseAccessAssignment &item : book.assignments) {
                if (item.principalUserID == command.principalUserID() && item.status == CaseAccessAssignmentStatus::active)
                    return detail(422, "该成员已有有效授权，请直接修改。");
            }
            // The counter is raised before use, so the first id is asg-1001. A new assignment
            // starts at version 1, the number its first update or revocation must name.
            CaseAccessAssignment made = assignment(route[0], "asg-" + std::to_string(1000 + ++state.assignmentsMade),
                                                   *member, command.permission(), 1);
            made.conflictStatus = CaseAccessConflictStatus::cleared;
            made.conflictEvidenceSHA256 = command.conflictEvidenceSHA256();
            made.expiresAt = command.expiresAt();
            made.createdAt = now;
            made.updatedAt = now;
            book.assignments.push_back(made);
            return ScriptedAnswer::json(201, made.toJSON().dump());
        }
        // Everything below addresses an existing assignment, so this also guards route[2].
        if (route.size() < 3)
            return detail(404, "not found");
        CaseAccessAssignment *existing = findAssignment(book, route[2]);
        if (!existing)
            return detail(404, "授权记录不存在。");
        if (request.method == "PUT" && route.size() == 3) {
            const auto command = CaseAccessAssignmentUpdateCommand::fromJSON(body);
            if (auto refused = staleChange(book, *existing, command))
                return *refused;
            // Edits the stored entry in place. The evidence hash sent with the command replaces
            // the old one and marks the conflict check cleared, whatever its status was. Raising
            // the version makes other clients' copies stale.
            existing->permission = command.permission();
            existing->conflictStatus = CaseAccessConflictStatus::cleared;
            existing->conflictEvidenceSHA256 = command.conflictEvidenceSHA256();
            existing->expiresAt = command.expiresAt();
            existing->version += 1;
            existing->updatedAt = now;
            return ScriptedAnswer::json(200, existing->toJSON().dump());
        }
        if (request.method == "POST" && route.size() == 4 && route[3] == "revoke") {
            const auto command = CaseAccessAssignmentRevokeCommand::fromJSON(body);
            if (auto refused = staleChange(book, *existing, command))
                return *refused;
            // Revoking keeps the entry in the book with its time of revocation, so the list still
            // shows it. Because it is no longer active, staleChange refuses later updates or a
            // second revocation even if the versions match.
            existing->status = CaseAccessAssignmentStatus::revoked;
            existing->revokedAt = now;
            existing->version += 1;
            existing->updatedAt = now;
            return ScriptedAnswer::json(200, existing->toJSON().dump());
        }
    } catch (const std::exception &) {
        // The decoders throw on a body they reject. They run before the book is touched, so such a
        // request leaves it as it was.
        return detail(422, "请求参数无效。");
    }
    // Reached when the assignment exists but the method and path don't form a supported command,
    // such as PUT on a path ending in "/revoke".
    return detail(404, "not found");
}

void installCaseAccess(test::FakeFirmService &service, const std::shared_ptr<State> &state, const HostileTexts *hostile)
{
    {
        // Scoped so the lock is released before the routes are registered.
        std::lock_guard lock(state->mutex);
        seedCaseAccess(*state);
    }
    service.answerPrefix("GET", "/cases/", [state](const RecordedRequest &request) {
        std::lock_guard lock(state->mutex);
        // Sign-in is checked before the route, so a caller without a token gets 401 even for a
        // path that doesn't exist.
        if (!signedIn(*state, request))
            return detail(401, "登录已过期");
        const std::vector<std::string> route = caseRoute(request.path);
        if (route.size() != 2 || (route[1] != "access-principals" && route[1] != "access-assignments"))
            return detail(404, "not found");
        const auto found = state->caseAccess.find(route[0]);
        if (found == state->caseAccess.end())
            return state->otherCases.contains(route[0]) ? detail(403, "仅案件所有者可管理授权。") : detail(404, "案件不存在。");
        if (route[1] == "access-assignments")
            return ScriptedAnswer::json(200, assignmentList(found->second).dump());
        // The candidate list is the same for every owned case and still includes members who
        // already hold a grant.
        return ScriptedAnswer::json(200, CaseAccessPrincipalList { principals() }.toJSON().dump());
    });
    for (const char *method : { "POST", "PUT" }) {
        service.answerPrefix(method, "/cases/", hostileWrite(hostile, HostileWrite::htmlPage, [state](const RecordedRequest &request) {
            // Held through the whole write, so the version check and the change it permits happen
            // as one step. With two updates naming the same version, the second sees the raised
            // number and gets 409.
            std::lock_guard lock(state->mutex);
            if (!signedIn(*state, request))
                return detail(401, "登录已过期");
            return writeCaseAccess(*state, request);
        }));
    }
}

// Wraps a fixed list as {"items": [...]} behind the bearer check. The handler owns its copy of the
// rows, so the caller's list need not outlive the call.
test::FakeFirmService::Handler listAnswer(const std::shared_ptr<State> &state, json body)
{
    return [state, body = std::move(body)](const RecordedRequest &request) {
        const std::string authorization = request.header("Authorization").value_or("");
        std::lock_guard lock(state->mutex);
        if (!authorization.starts_with("Bearer ") || !state->tokens.contains(authorization.substr(7)))
            return detail(401, "登录已过期");
        return ScriptedAnswer::json(200, json { { "items", body } }.dump());
    };
}

void answerList(test::FakeFirmService &service, const std::shared_ptr<State> &state, const std::string &path, json body)
{
    service.answerWith("GET", path, listAnswer(state, std::move(body)));
}

} // namespace

// Registers the whole service. A null hostile pointer selects the ordinary demo data; otherwise
// the case and evidence lists come from the hostile texts, and the pointer is passed on to the
// feature modules.
SignInCheck installFirm(test::FakeFirmService &service, const Credentials &credentials, SignInOverride signInOverride,
                        const HostileTexts *hostile)
{
    // The handlers and the returned check share ownership of the state, which keeps it alive after
    // this function returns.
    auto state = std::make_shared<State>();

    service.answerWith("POST", "/auth/firm/login", [state, credentials, signInOverride](const RecordedRequest &request) {
        // The override gets the first say and runs without the state lock. If it gives an answer,
        // that is sent and no token is issued; an empty result falls through to the normal
        // credential check.
        if (signInOverride) {
            if (auto answer = signInOverride(request))
                return *answer;
        }
        auto fields = formFields(request.body);
        // Indexing inserts an empty value for a missing field, so an incomplete form is compared
        // like any other and needs no separate check.
        if (fields["username"] != credentials.username || fields["password"] != credentials.password)
            return detail(401, "账号或密码错误。");
        const std::string token = "sandbox-token-" + makeLowerUUID();
        std::lock_guard lock(state->mutex);
        state->tokens.insert(token);
        return ScriptedAnswer::json(200, json { { "access_token", token }, { "token_type", "bearer" } }.dump());
    });
    service.answerWith("GET", "/auth/firm/me", [state, credentials](const RecordedRequest &request) {
        const std::string authorization = request.header("Authorization").value_or("");
        std::lock_guard lock(state->mutex);
        if (!authorization.starts_with("Bearer ") || !state->tokens.contains(authorization.substr(7)))
            return detail(401, "登录已过期");
        return ScriptedAnswer::json(200, account(credentials).dump());
    });
    // First of two steps. Correct credentials earn a 202 and a challenge, not a session; the
    // client has to send the challenge back with the code to the verify route.
    service.answerWith("POST", "/auth/firm/professional/login", [state, credentials](const RecordedRequest &request) {
        const json body = parsedBody(request);
        if (body.value("username", "") != credentials.username || body.value("password", "") != credentials.password)
            return professionalDetail(401, "invalid_credentials", "账号或密码错误。");
        const std::string challenge = "sandbox-challenge-" + makeLowerUUID();
        std::lock_guard lock(state->mutex);
        state->challenges.insert(challenge);
        return ScriptedAnswer::json(
            202, json { { "status", "mfa_required" }, { "challenge", challenge }, { "transport_kind", "native" } }.dump());
    });
    service.answerWith("POST", "/auth/firm/professional/mfa/verify", [state, credentials](const RecordedRequest &request) {
        const json body = parsedBody(request);
        std::lock_guard lock(state->mutex);
        // The challenge is tested before the code, so an unknown one reports challenge_expired
        // whatever code came with it. A wrong code leaves the challenge in place, and the client
        // can retry without logging in again.
        if (!state->challenges.contains(body.value("challenge", "")))
            return professionalDetail(401, "challenge_expired", "验证已过期，请重新登录。");
        if (body.value("code", "") != credentials.code)
            return professionalDetail(401, "invalid_code", "动态验证码错误，请重试。");
        const std::string session = "sandbox-session-" + makeLowerUUID();
        state->sessions.insert(session);
        return ScriptedAnswer::json(
            200, json { { "status", "authenticated" }, { "transport_kind", "native" }, { "session_jti", session } }.dump());
    });
    // Identified by the session header instead of a bearer token, so it answers only after the
    // code check above has issued a session id.
    service.answerWith("GET", "/auth/firm/professional/me", [state](const RecordedRequest &request) {
        std::lock_guard lock(state->mutex);
        if (!state->sessions.contains(request.header("X-Tavelin-Session-JTI").value_or("")))
            return professionalDetail(401, "session_invalid", "原生专业会话无效。");
        return ScriptedAnswer::json(200, json { { "principal_id", "6f1c2b8e-3d4a-4c5b-9e7f-0a1b2c3d4e5f" },
                                                { "actor_user_id", "7f1c2b8e-3d4a-4c5b-9e7f-0a1b2c3d4e5f" },
                                                { "law_firm_id", "8f1c2b8e-3d4a-4c5b-9e7f-0a1b2c3d4e5f" },
                                                { "member_role", "partner" },
                                                { "transport_kind", "native" },
                                                { "client_id", "com.morvale.tavelin.varnel" },
                                                { "assurance_level", "mfa" } }
                                              .dump());
    });

    service.answerWith("GET", "/dashboard/stats", [state](const RecordedRequest &request) {
        const std::string authorization = request.header("Authorization").value_or("");
        std::lock_guard lock(state->mutex);
        if (!authorization.starts_with("Bearer ") || !state->tokens.contains(authorization.substr(7)))
            return detail(401, "登录已过期");
        return ScriptedAnswer::json(200, json { { "open_cases", 2 }, { "pending_tasks", 5 }, { "evidence_items", 18 },
                                                { "generated_documents", 7 } }
                                              .dump());
    });
    // Kept in a variable because the dossier setup further down takes its case ids from the same
    // rows, so both describe the same cases. Access books are still seeded from cases().
    const json caseList = hostile ? hostileCases(*hostile) : cases();
    answerList(service, state, "/cases", caseList);
    installCaseAccess(service, state, hostile);
    // This callback and isNativeSession take the state lock themselves, so modules can call them
    // from their own handlers, but never from code that already holds that lock.
    const auto tokenSignedIn = [state](const RecordedRequest &request) {
        std::lock_guard lock(state->mutex);
        return signedIn(*state, request);
    };
    installLegalWatcher(service, tokenSignedIn, hostile);
    installEnterpriseProvisioning(service, tokenSignedIn, hostile);
    installEntityDiligence(service, tokenSignedIn, hostile);
    const auto isNativeSession = [state](const std::string &jti) {
        std::lock_guard lock(state->mutex);
        return state->sessions.contains(jti);
    };
    // Must run before the custody, jurisdiction and dossier modules, which take the gate it
    // returns.
    const SandboxStepUpGate stepUpGate = installProfessional(service, credentials.code, isNativeSession, hostile);
    installServiceOrders(service, credentials.code, isNativeSession, hostile);
    // This module checks whole requests instead of session ids, so the wrapper reads the id from
    // the header first.
    installPrivilegeCustody(
        service, stepUpGate,
        [isNativeSession](const RecordedRequest &request) {
            return isNativeSession(request.header("X-Tavelin-Session-JTI").value_or(""));
        },
        hostile);
    installServiceQuotes(service, isNativeSession, hostile);
    installLegalIDE(service, isNativeSession, hostile);
    installJurisdictionPack(service, stepUpGate, isNativeSession, hostile);
    answerList(service, state, "/firm/clients", records("client", { { "华远科技有限公司", "合作中" }, { "星河贸易集团", "待复核" }, { "林女士", "完成" } }));
    answerList(service, state, "/firm/contacts", records("contact", { { "朝阳法院立案庭", "在线" }, { "对方代理律师 陈律师", "active" } }));
    answerList(service, state, "/firm/intakes", records("intake", { { "跨境电商平台合规咨询", "待冲突检索" }, { "商铺租赁纠纷", "完成" } }));
    answerList(service, state, "/firm/conflicts", records("conflict", { { "星河贸易集团 关联主体检索", "待复核" } }));
    answerList(service, state, "/firm/schedule/tasks", records("task", { { "提交补充证据目录", "待办" }, { "与客户电话回访", "完成" }, { "准备庭审提纲", "高优先级" }, { "核对合同签署版本", "待办" }, { "整理仲裁答辩材料", "待办" } }));
    answerList(service, state, "/firm/finance/invoices", records("invoice", { { "华远科技 阶段服务费", "待开票" }, { "星河贸易 顾问费", "待开票" } }));
    installDlpExceptions(service, demoAccountID, tokenSignedIn, hostile);
    installLocalCounsel(service, demoAccountID, tokenSignedIn, hostile);
    answerList(service, state, "/firm/approvals", records("approval", { { "起诉状用印申请", "待复核" }, { "结案归档审批", "完成" } }));
    std::vector<std::string> caseIDs;
    // A row without an id contributes an empty string instead of throwing, which keeps one entry
    // per row.
    for (const json &item : caseList)
        caseIDs.push_back(item.value("id", std::string()));
    // The token channel's evidence list shares its path with the dossier's, so the dossier answers both.
    installDossier(service, caseIDs, isNativeSession, stepUpGate,
                   listAnswer(state, hostile ? hostileRecords("evidence", *hostile)
                                             : records("evidence", { { "EV-2024:001 买卖合同原件扫描件", "核验完成" }, { "EV-2024:002 付款记录", "补强中" } })),
                   hostile);
    answerList(service, state, "/documents", records("document", { { "民事起诉状（第二稿）", "待复核" }, { "证据清单", "完成" } }));
    answerList(service, state, "/lawyer-knowledge-graph/cards", records("knowledge", { { "买卖合同违约金调整裁判要旨", "启用" }, { "劳动仲裁时效要点", "启用" } }));
    answerList(service, state, "/contracts", records("contract", { { "常年法律顾问合同", "已签署" }, { "保密协议", "待签署" } }));
    answerList(service, state, "/members", records("member", { { "张律师", "在线" }, { "王助理", "在线" }, { "赵财务", "active" } }));
    answerList(service, state, "/firm/resources", records("resource", { { "民事起诉状模板", "启用" } }));
    answerList(service, state, "/firm/archive", records("archive", { { "2023-118 卷宗归档", "完成" } }));
    answerList(service, state, "/firm/audit", records("audit", { { "导出证据清单", "低风险" } }));
    answerList(service, state, "/firm/reports", records("report", { { "十二月团队负载报表", "完成" } }));

    installLawKnowledge(service, tokenSignedIn, hostile);

    // A fixed answer with no sign-in check, so the update information can be fetched before any
    // login.
    service.answer("GET", "/desktop/varnel/update-intel.json",
                   ScriptedAnswer::json(200, json { { "version", "0.2.0" },
                                                    { "build", "120" },
                                                    { "download_url", "https://downloads.beichen.example/varnel-0.2.0.dmg" },
                                                    { "release_notes", "新增案件授权管理与卷宗工作台改进。" },
                                                    { "min_system_version", "14.0" },
                                                    { "mandatory", false },
                                                    { "checksum_sha256", std::string(64, 'a') } }
                                                  .dump()));
    // Gives the caller the same bearer check the routes use. It recognises form-login tokens only,
    // not professional sessions.
    return [state](const RecordedRequest &request) {
        std::lock_guard lock(state->mutex);
        return signedIn(*state, request);
    };
}

SignInCheck install(test::FakeFirmService &service, const Credentials &credentials, SignInOverride signInOverride)
{
    // The null pointer selects the ordinary demo data throughout.
    return installFirm(service, credentials, std::move(signInOverride), nullptr);
}

} // namespace varnel::sandbox
