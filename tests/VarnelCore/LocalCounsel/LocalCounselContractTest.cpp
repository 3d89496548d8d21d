/*
 * Pins how the park side of the local-counsel contract builds request paths and how it decides
 * what blocks a reviewer's action. The path functions clamp and escape their input and return
 * text; the blocker functions return a list of Chinese messages, where an empty list means nothing
 * stands in the way. The action guard runs the context checks first, with write permission
 * required, and looks at the action, the persons and the role once those pass. Expected lists are
 * compared element by element, so the order of the messages is fixed here along with their
 * wording.
 */
#include "LocalCounsel/LocalCounselProfessionalContract.h"

#include <gtest/gtest.h>

using namespace varnel;
namespace contract = varnel::LocalCounselProfessionalContract;
using Texts = std::vector<std::string>;

namespace {

// Holds the read permission and both entries of parkWritePermissions(), so a context using it
// raises no permission blocker.
const Texts readAndExecute { "local_counsel:view", "workspace:view", "local_counsel:execute" };

// Fixes a context that passes, so whatever comes back is due to the action, the persons, the role
// or canAssign.
Texts actionBlockers(std::string_view action, std::string_view user, std::string_view reviewer,
                     std::string_view role = "lead_lawyer", bool canAssign = true, Texts permissions = readAndExecute)
{
    return contract::parkActionBlockers("server_session", "t-1", "lw-1", "law_firm", permissions, action, user, reviewer,
                                        role, true, true, canAssign);
}

} // namespace

TEST(LocalCounselContractTest, ParkListsClampLimitAndOffset)
{
    const std::string engagements = "/park/global-legal/professional/local-counsel/engagements";
    // 0 is raised to 1 and -5 to 0; the next line lowers 500 to 100 and 20000 to 10000.
    // Out-of-range input is corrected, not refused.
    EXPECT_EQ(contract::parkReviewerEngagementsPath(0, -5), engagements + "?limit=1&offset=0");
    EXPECT_EQ(contract::parkReviewerEngagementsPath(500, 20000), engagements + "?limit=100&offset=10000");
    // Both upper bounds are inclusive: 100 and 10000 pass through unchanged.
    EXPECT_EQ(contract::parkConflictChecksPath(100, 10000),
              "/park/global-legal/professional/local-counsel/conflict-checks?limit=100&offset=10000");
}

TEST(LocalCounselContractTest, ParkPathsTrimAndKeepTheIdentifierOneSegment)
{
    // The outer blanks go first, then the inner space becomes %20 and the slash %2F. Left raw, the
    // slash would split the id into two segments and address another route.
    EXPECT_EQ(contract::parkEventsPath("  a b/c ", 20, 5),
              "/park/global-legal/professional/local-counsel/engagements/a%20b%2Fc/events?limit=20&offset=5");
    // The percent sign is itself escaped, so %1 becomes %251 and cannot be read as an escape by
    // the receiver.
    EXPECT_EQ(contract::parkOpinionWithdrawPath("x?y#z%1;"),
              "/park/global-legal/professional/local-counsel/opinions/x%3Fy%23z%251%3B/withdraw");
    // Tabs and newlines are trimmed like spaces.
    EXPECT_EQ(contract::parkConflictPath("\tid\n"),
              "/park/global-legal/professional/local-counsel/engagements/id/conflict-check");
    // Escaping works on UTF-8 bytes: this one character is E5 BE 8B and gives three escapes.
    EXPECT_EQ(contract::parkOpinionPath("律"), "/park/global-legal/professional/local-counsel/engagements/%E5%BE%8B/opinions");
}

TEST(LocalCounselContractTest, ContextGuardRunsEveryCheckInOrder)
{
    // The last argument asks for write permission. Without it the two view permissions are enough
    // and an unknown one is ignored; with it the same set lacks local_counsel:execute.
    EXPECT_TRUE(contract::parkContextBlockers("server_session", "t", "w", "law_firm",
                                              { "local_counsel:view", "workspace:view", "extra" }, false)
                    .empty());
    EXPECT_EQ(contract::parkContextBlockers("server_session", "t", "w", "law_firm",
                                            { "local_counsel:view", "workspace:view", "extra" }, true),
              Texts { "缺少园区当地律师执行权限" });
    // Five failures are reported together instead of stopping at the first. Session and workspace
    // kind are compared exactly, so a trailing space or upper case fails, while a workspace of
    // blanks counts as missing.
    EXPECT_EQ(contract::parkContextBlockers("server_session ", "", "   ", "LAW_FIRM", {}, false),
              (Texts { "缺少服务端签发的可信园区律所会话", "缺少可信园区租户上下文", "缺少可信律所工作区上下文",
                       "当前工作区不是律所工作区", "缺少园区当地律师读取权限" }));
    // Canonically equivalent texts are equal: "é" composed and decomposed.
    EXPECT_EQ(contract::parkActionBlockers("server_session", "t", "w", "law_firm", readAndExecute, "opinion",
                                           "ren\u00e9", "rene\u0301", "lead_lawyer", true, true, false),
              Texts {});
}

TEST(LocalCounselContractTest, ActionGuardReturnsEarlyWithoutWritePermission)
{
    // The unknown action, the identical persons and the empty role add no message, because the
    // guard returns after the context checks.
    EXPECT_EQ(contract::parkActionBlockers("server_session", "", "lw", "law_firm", { "workspace:view" }, "bogus", "u",
                                           "u", "", false, false, false),
              (Texts { "缺少可信园区租户上下文", "缺少园区当地律师执行权限" }));
    // An incomplete context with the permissions returns before any action check.
    EXPECT_EQ(contract::parkActionBlockers("x", "t", "lw", "law_firm", readAndExecute, "bogus", "", "", "", false, false,
                                           false),
              Texts { "缺少服务端签发的可信园区律所会话" });
}

TEST(LocalCounselContractTest, ActionGuardDecidesEachAction)
{
    const std::string conflictRight = "冲突检查人缺少实时 can_assign_service 授权";
    const std::string secondPerson = "冲突检查人与主办 reviewer 必须异人";
    const std::string lead = "当前成员不是服务端唯一 active lead_lawyer 分派的 reviewer";
    const std::string invalid = "园区当地律师专业动作无效";
    struct Case
    {
        const char *action;
        const char *user;
        const char *reviewer;
        const char *role;
        bool canAssign;
        Texts expected;
    };
    // Persons are trimmed before they are compared, so " u1" equals "u1 ", but action and role are
    // taken literally: "Opinion" is invalid and " lead_lawyer" fails. A conflict check needs
    // canAssign and a different, non-blank person, and ignores the role. An opinion needs the
    // assigned reviewer in the lead role, and ignores canAssign.
    const Case cases[] = {
        { "conflict_check", " u1", "u1 ", "lead_lawyer", false, { conflictRight, secondPerson } },
        { "conflict_check", "u2", "u1", "anything", true, {} },
        { "conflict_check", "  ", "u1", "lead_lawyer", true, { secondPerson } },
        { "opinion", " u1 ", "u1", "lead_lawyer", false, {} },
        { "withdraw", "u1", "u1", " lead_lawyer", true, { lead } },
        { "opinion", "u2", "u1", "lead_lawyer", true, { lead } },
        { "Opinion", "u1", "u1", "lead_lawyer", true, { invalid } },
        { "record_opinion", "u1", "u1", "lead_lawyer", true, { invalid } },
    };
    for (const auto &c : cases)
        EXPECT_EQ(actionBlockers(c.action, c.user, c.reviewer, c.role, c.canAssign), c.expected) << c.action << c.user;
    // Matching persons and role do not suffice: the false flag before canAssign brings the
    // lead-lawyer blocker by itself.
    EXPECT_EQ(contract::parkActionBlockers("server_session", "t", "w", "law_firm", readAndExecute, "opinion", "u1", "u1",
                                           "lead_lawyer", true, false, true),
              Texts { lead });
}

TEST(LocalCounselContractTest, SwitchesRecordThatParkRoutesAreNotCallable)
{
    // Checked at compile time, so flipping a switch or changing a limit stops this test from
    // building until the expectation is updated too.
    static_assert(contract::basicProfessionalAvailable && contract::parkBackendContractAvailable);
    static_assert(!contract::parkProfessionalAvailable && !contract::parkTrustedSessionAvailable
                  && !contract::parkRoutesCallable);
    static_assert(contract::maximumListLimit == 200 && contract::parkMaximumListLimit == 100
                  && contract::parkMaximumOffset == 10000);
    EXPECT_EQ(contract::parkWritePermissions(), (Texts { "workspace:view", "local_counsel:execute" }));
}
