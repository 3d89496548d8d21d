/*
 * Turns identifiers and paging values into park route strings, and turns a caller's session,
 * permission and assignment facts into lists of blocker texts. The path builders share one prefix,
 * one clamp for paging and one encoder for identifiers. Both guard functions start with
 * addContextBlockers and test permissions through holdsAll, so the same fault gives the same text
 * in each. Results depend on the arguments alone; the only state kept between calls is the two
 * constant permission lists.
 */
#include "LocalCounsel/LocalCounselProfessionalContract.h"

#include "Transport/NeverDestroyed.h"
#include "Transport/UnicodeText.h"
#include "Transport/ValueForms.h"

#include <algorithm>

namespace varnel::LocalCounselProfessionalContract {

namespace {

// Ends in a slash, so the builders append their first segment without one.
constexpr std::string_view parkPrefix = "/park/global-legal/professional/local-counsel/";

// Canonical equality only: a precomposed "é" equals "e" plus a combining accent, but case and
// surrounding spaces still count.
bool same(std::string_view a, std::string_view b)
{
    return unicode::nfcEquals(a, b);
}

// The path must not have a query yet, since "?" is appended unconditionally.
std::string parkListPath(std::string path, int limit, int offset)
{
    // A limit of 0 becomes 1 and 500 becomes 100, so out-of-range paging is corrected silently,
    // not reported.
    limit = std::clamp(limit, 1, parkMaximumListLimit);
    // Offsets above 10000 all collapse to 10000 and therefore give the same page again.
    offset = std::clamp(offset, 0, parkMaximumOffset);
    return path + "?limit=" + std::to_string(limit) + "&offset=" + std::to_string(offset);
}

// One path segment whatever the identifier holds: "/", "?", "#" and "%" are escaped too.
std::string encodedPathComponent(std::string_view identifier)
{
    // Trimming comes first, so outer spaces are dropped instead of encoded. "a/b" becomes "a%2Fb",
    // and a blank identifier leaves an empty segment.
    return percentEncodePath(unicode::trimmed(identifier), "/?#%");
}

// Every required entry needs a match; extra or duplicate held entries change nothing, and their
// order is irrelevant.
bool holdsAll(const std::vector<std::string> &permissions, const std::vector<std::string> &required)
{
    return std::all_of(required.begin(), required.end(), [&](const std::string &entry) {
        return std::any_of(permissions.begin(), permissions.end(),
                           [&](const std::string &held) { return same(held, entry); });
    });
}

// Runs all four checks without stopping, so an empty session yields four texts in this order. The
// two identifiers only have to be non-blank, while source and workspace type must match untrimmed.
void addContextBlockers(std::vector<std::string> &blockers, std::string_view source, std::string_view tenantID,
                        std::string_view lawFirmWorkspaceID, std::string_view workspaceType)
{
    if (!same(source, "server_session"))
        blockers.emplace_back("缺少服务端签发的可信园区律所会话");
    if (unicode::trimmed(tenantID).empty())
        blockers.emplace_back("缺少可信园区租户上下文");
    if (unicode::trimmed(lawFirmWorkspaceID).empty())
        blockers.emplace_back("缺少可信律所工作区上下文");
    if (!same(workspaceType, "law_firm"))
        blockers.emplace_back("当前工作区不是律所工作区");
}

} // namespace

// Built on the first call; later calls return the same list. Both entries are needed for reading.
const std::vector<std::string> &parkReadPermissions()
{
    static const auto &permissions =
        neverDestroyed(std::vector<std::string> { "workspace:view", "local_counsel:view" });
    return permissions;
}

// Does not include "local_counsel:view", so passing the write check does not imply passing the
// read check.
const std::vector<std::string> &parkWritePermissions()
{
    static const auto &permissions =
        neverDestroyed(std::vector<std::string> { "workspace:view", "local_counsel:execute" });
    return permissions;
}

std::string parkReviewerEngagementsPath(int limit, int offset)
{
    return parkListPath(std::string(parkPrefix) + "engagements", limit, offset);
}

std::string parkConflictChecksPath(int limit, int offset)
{
    return parkListPath(std::string(parkPrefix) + "conflict-checks", limit, offset);
}

std::string parkConflictPath(std::string_view engagementID)
{
    return std::string(parkPrefix) + "engagements/" + encodedPathComponent(engagementID) + "/conflict-check";
}

std::string parkOpinionPath(std::string_view engagementID)
{
    return std::string(parkPrefix) + "engagements/" + encodedPathComponent(engagementID) + "/opinions";
}

std::string parkOpinionWithdrawPath(std::string_view opinionID)
{
    return std::string(parkPrefix) + "opinions/" + encodedPathComponent(opinionID) + "/withdraw";
}

// The identifier is encoded before the query is added, so a "?" inside it cannot start the query
// early.
std::string parkEventsPath(std::string_view engagementID, int limit, int offset)
{
    return parkListPath(std::string(parkPrefix) + "engagements/" + encodedPathComponent(engagementID) + "/events",
                        limit, offset);
}

// Permissions are tested even when the context is incomplete, so up to five blockers can come back
// together.
std::vector<std::string> parkContextBlockers(std::string_view source, std::string_view tenantID,
                                             std::string_view lawFirmWorkspaceID, std::string_view workspaceType,
                                             const std::vector<std::string> &permissions, bool write)
{
    std::vector<std::string> blockers;
    addContextBlockers(blockers, source, tenantID, lawFirmWorkspaceID, workspaceType);
    if (!holdsAll(permissions, write ? parkWritePermissions() : parkReadPermissions()))
        blockers.emplace_back(write ? "缺少园区当地律师执行权限" : "缺少园区当地律师读取权限");
    return blockers;
}

// Works in stages: context, write permission, then the rules of the one action named. Each later
// stage is reached only if the earlier ones found nothing.
std::vector<std::string> parkActionBlockers(std::string_view source, std::string_view tenantID,
                                            std::string_view lawFirmWorkspaceID, std::string_view workspaceType,
                                            const std::vector<std::string> &permissions, std::string_view action,
                                            std::string_view currentUserID, std::string_view assignedReviewerID,
                                            std::string_view assignmentRole, bool assignmentActive,
                                            bool assignmentUniqueLead, bool canAssignService)
{
    std::vector<std::string> blockers;
    addContextBlockers(blockers, source, tenantID, lawFirmWorkspaceID, workspaceType);
    // Returns with the context blockers already gathered, so a missing session and a missing
    // permission are reported together, without any action text.
    if (!holdsAll(permissions, parkWritePermissions())) {
        blockers.emplace_back("缺少园区当地律师执行权限");
        return blockers;
    }
    // The action checks run only in a complete context.
    if (!blockers.empty())
        return blockers;
    // Trimmed once here, so "u1 " and "u1" count as the same person in the comparisons below.
    const std::string currentUser = unicode::trimmed(currentUserID);
    const std::string reviewer = unicode::trimmed(assignedReviewerID);
    if (same(action, "conflict_check")) {
        // The conflict checker must be a second person with the live right to assign.
        if (!canAssignService)
            blockers.emplace_back("冲突检查人缺少实时 can_assign_service 授权");
        if (currentUser.empty() || same(currentUser, reviewer))
            blockers.emplace_back("冲突检查人与主办 reviewer 必须异人");
        return blockers;
    }
    // The reverse of the conflict check: here the current user must be the assigned reviewer.
    if (same(action, "opinion") || same(action, "withdraw")) {
        // All conditions fold into one text. The non-empty test keeps two blank identifiers from
        // matching each other.
        const bool lead = assignmentActive && assignmentUniqueLead && same(assignmentRole, "lead_lawyer")
            && !currentUser.empty() && same(currentUser, reviewer);
        if (!lead)
            blockers.emplace_back("当前成员不是服务端唯一 active lead_lawyer 分派的 reviewer");
        return blockers;
    }
    // An unknown action is blocked, including a known one in another case, such as "Opinion".
    blockers.emplace_back("园区当地律师专业动作无效");
    return blockers;
}

} // namespace varnel::LocalCounselProfessionalContract
