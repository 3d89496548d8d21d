/*
 * Plays the firm's DLP exception endpoints from an in-memory book shared by two routes. The list
 * route shows the records still pending, and the decision route moves one record to approved,
 * rejected or revoked, so a decided record drops out of the next list. Both routes check the
 * sign-in before taking the book's mutex, and decide relies on its caller holding that lock.
 * Decisions are recorded under the one account given at installation.
 */
#include "SandboxDlp.h"
#include "SandboxListWindow.h"

#include "Dlp/DlpExceptionLifecycle.h"
#include "Transport/ValueForms.h"

#include <nlohmann/json.hpp>

#include <chrono>
#include <memory>
#include <mutex>
#include <vector>

namespace varnel::sandbox {

namespace {

using json = nlohmann::json;
using test::RecordedRequest;
using test::ScriptedAnswer;

// The list route keeps the vector's order. Once installed, the routes change records in place and
// neither add nor remove any.
struct DlpBook
{
    std::mutex mutex;
    std::vector<DlpExceptionRequest> requests;
};

ScriptedAnswer detail(int status, const std::string &text)
{
    return ScriptedAnswer::json(status, json { { "detail", text } }.dump());
}

// Starts a record at revision 1, so its first decision has to send expected_revision 1. The
// requester fills both scopeUserID and requestedByActorID.
DlpExceptionRequest pending(const std::string &id, const std::string &requester, DlpExceptionExitKey exit,
                            const std::string &preflight, const std::string &requestedAt, const std::string &expiresAt)
{
    DlpExceptionRequest r;
    r.id = id;
    r.scopeUserID = requester;
    r.exitKey = exit;
    r.preflightEventID = preflight;
    r.policyReleaseID = "dlp-release-2026-12";
    r.policyReleaseVersion = "2026.12.1";
    r.policyScope = "global";
    r.requestedByActorID = requester;
    r.status = DlpExceptionStatus::pending;
    r.revision = 1;
    r.requestedAt = requestedAt;
    r.expiresAt = expiresAt;
    r.updatedAt = requestedAt;
    return r;
}

// Cuts the clock to microseconds, since the system clock's own tick differs between platforms.
std::string now()
{
    return formatRFC3339(std::chrono::time_point_cast<std::chrono::microseconds>(std::chrono::system_clock::now()));
}

// Nothing is written until the checks of the chosen action have passed, so a refusal leaves the
// record as it was. For example, approving a record at revision 1 with expected_revision 1 leaves
// it at 2; sending 1 again gets the revision 409, and sending 2 gets the not-pending 409.
ScriptedAnswer decide(DlpBook &book, const RecordedRequest &request, const std::string &actor)
{
    // "/dlp-exceptions/<id>/<action>"
    const std::string rest = request.path.substr(std::string("/dlp-exceptions/").size());
    const auto slash = rest.find('/');
    if (slash == std::string::npos)
        return detail(404, "not found");
    const std::string id = rest.substr(0, slash);
    const std::string action = rest.substr(slash + 1);
    // Points into the vector, which holds still while the caller has the lock.
    DlpExceptionRequest *found = nullptr;
    for (auto &candidate : book.requests) {
        if (candidate.id == id)
            found = &candidate;
    }
    if (!found)
        return detail(404, "DLP 例外不存在。");

    json body;
    try {
        body = json::parse(request.body);
    } catch (const std::exception &) {
        return detail(422, "请求参数无效。");
    }
    // JSON that parses but is no object, such as [], also ends in 422, because find then yields
    // end(). A revision of 1.0 is refused too, being a float.
    const auto revision = body.find("expected_revision");
    if (revision == body.end() || !revision->is_number_integer())
        return detail(422, "请求参数无效。");
    if (revision->get<std::int64_t>() != found->revision)
        return detail(409, "DLP 例外修订已变化，请刷新后重试。");
    const bool requester = found->requestedByActorID == actor;
    const std::string at = now();
    if (action == "approve" || action == "reject") {
        // Comes before the status check, so a requester gets 403 even on a record already decided.
        // Revoking has no such rule: requesters may withdraw their own.
        if (requester)
            return detail(403, "申请人不能复核自己的例外申请。");
        if (found->status != DlpExceptionStatus::pending)
            return detail(409, "DLP 例外已不是待复核状态。");
        if (action == "reject" && (!body.contains("reason") || !body["reason"].is_string()))
            return detail(422, "请填写驳回理由。");
        if (action == "approve") {
            found->status = DlpExceptionStatus::approved;
            found->approvedByActorID = actor;
            found->approvedAt = at;
        } else {
            found->status = DlpExceptionStatus::rejected;
            found->rejectedByActorID = actor;
            found->rejectedAt = at;
        }
    } else if (action == "revoke") {
        // An approved exception can still be revoked, while a rejected or revoked one accepts no
        // further action.
        if (found->status != DlpExceptionStatus::pending && found->status != DlpExceptionStatus::approved)
            return detail(409, "DLP 例外已不可撤销。");
        if (!body.contains("reason") || !body["reason"].is_string())
            return detail(422, "请填写撤销理由。");
        found->status = DlpExceptionStatus::revoked;
        found->revokedByActorID = actor;
        found->revokedAt = at;
    } else {
        return detail(404, "not found");
    }
    // Each refusal has returned by now. Raising the revision makes a second decision sent from the
    // same old view fail.
    found->revision += 1;
    found->updatedAt = at;
    return ScriptedAnswer::json(200, found->toJSON().dump());
}

} // namespace

void installDlpExceptions(test::FakeFirmService &service, const std::string &accountID, SignedInCheck signedIn,
    const HostileTexts *hostile)
{
    auto book = std::make_shared<DlpBook>();
    book->requests = {
        pending("dlp-2026-0417", "acct-member-0002", DlpExceptionExitKey::evidenceTextAccess, "preflight-ev-88213",
                "2026-12-11T09:30:00Z", "2026-12-18T09:30:00Z"),
        pending("dlp-2026-0418", "acct-member-0004", DlpExceptionExitKey::documentDownload, "preflight-doc-55102",
                "2026-12-11T14:05:00Z", "2026-12-18T14:05:00Z"),
        pending("dlp-2026-0419", accountID, DlpExceptionExitKey::caseFileDownload, "preflight-case-30977",
                "2026-12-12T08:10:00Z", "2026-12-19T08:10:00Z"),
    };

    if (hostile) {
        // Identifiers may not hold "/", so the markup here closes no tag.
        const std::string markup = "<b>付款<script>alert(1)<img src=x onerror=alert(1)>&amp;";
        const std::string people[] = { markup + "王助理", hostile->rightToLeft + "王助理", hostile->zeroWidth,
                                       hostile->combining, accountID };
        static const DlpExceptionExitKey exits[] = { DlpExceptionExitKey::evidenceTextAccess,
                                                     DlpExceptionExitKey::documentDownload,
                                                     DlpExceptionExitKey::caseFileDownload };
        // The cycles of 5, 3 and 2 share no factor, so requester, exit and preflight text meet in
        // all 30 combinations once there are 30 rows. Rows 4, 9, 14 and so on belong to accountID,
        // which therefore can't approve or reject them.
        for (int n = 0; n < hostile->rows; ++n) {
            DlpExceptionRequest r = pending("dlp-h-" + std::to_string(1000 + n), people[n % 5], exits[n % 3],
                                            n % 2 ? markup + std::to_string(n) : hostile->rightToLeft + std::to_string(n),
                                            "2026-12-11T09:30:00Z", "2027-12-18T09:30:00Z");
            r.policyReleaseVersion = n % 2 ? hostile->combining : hostile->longest(80);
            if (n == 0) {
                // The longest requester an identifier may be: 128 characters.
                r.requestedByActorID.clear();
                for (int four = 0; four < 32; ++four)
                    r.requestedByActorID += "长申请人";
            }
            // Row n goes in at position n, so these rows lead in order and the three ordinary
            // records follow.
            book->requests.insert(book->requests.begin() + n, std::move(r));
        }
    }

    service.answerWith("GET", "/dlp-exceptions", [book, signedIn](const RecordedRequest &request) {
        if (!signedIn(request))
            return detail(401, "登录已过期");
        std::lock_guard lock(book->mutex);
        json items = json::array();
        for (const auto &record : book->requests) {
            // Filtered before listWindow runs, so it is handed pending records only.
            if (record.status == DlpExceptionStatus::pending)
                items.push_back(record.toJSON());
        }
        return ScriptedAnswer::json(200, listWindow(items, request.query, 200).dump());
    });
    service.answerPrefix("POST", "/dlp-exceptions/", hostileWrite(hostile, HostileWrite::emptyForbidden, [book, signedIn, accountID](const RecordedRequest &request) {
        if (!signedIn(request))
            return detail(401, "登录已过期");
        std::lock_guard lock(book->mutex);
        return decide(*book, request, accountID);
    }));
}

} // namespace varnel::sandbox
