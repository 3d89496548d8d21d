/*
 * Supplies the JSON records and the signed-in environment that the case tests run on. The builders
 * return records shaped like the service's answers, which a test can alter before use. The fixture
 * starts a fake service, points a client at it and signs a session in through that client; tests
 * then script further answers, drive the code and read back the requests the service recorded.
 */
#pragma once

#include "Session/FirmAPIAuthService.h"
#include "Session/SessionStore.h"
#include "Workspace/WorkspaceLoader.h"
#include "Workspace/WorkspaceStore.h"

#include "../App/AppTestSupport.h"
#include "support/SignInScript.h"

#include <QAbstractButton>
#include <QLabel>
#include <QTest>

#include <nlohmann/json.hpp>

#include <memory>
#include <optional>
#include <string>

namespace varnel::test {

using json = nlohmann::json;

// A case as the workspace's case list sends it.
inline json caseJSON(const std::string &id, std::optional<std::string> userID, std::optional<int> version,
                     const std::string &name, const std::string &court = "北京市朝阳区人民法院")
{
    json item = { { "id", id },
                  { "name", name },
                  { "case_type", "民事诉讼" },
                  { "client_role", "原告" },
                  { "status", "active" },
                  { "owner", "张律师" },
                  { "court", court },
                  { "next_action", "提交补充证据目录" },
                  { "updated_at", "2026-12-10T09:30:00Z" },
                  { "summary", "货款逾期支付，主张本金及违约金。" },
                  { "risk_level", "中" },
                  { "progress", 0.55 } };
    // Without a value the key is left out rather than sent as null or zero, so a test can tell a
    // missing version from version 0.
    if (userID)
        item["user_id"] = *userID;
    if (version)
        item["version"] = *version;
    return item;
}

inline json principalJSON(const std::string &id, const std::string &name, const std::string &department)
{
    // The record id is derived from the user id, "u1" giving "rec-u1". assignmentJSON uses the
    // same rule, so a principal and an assignment built from one id agree.
    return { { "principal_user_id", id },   { "principal_kind", "law_firm_member" },
             { "principal_record_id", "rec-" + id }, { "display_name", name },
             { "department", department }, { "active", true } };
}

inline std::string digestOf(char c)
{
    // A SHA-256 digest written in hex has 64 characters, so a repeated hex digit has the right
    // form.
    return std::string(64, c);
}

inline json assignmentJSON(const std::string &id, const std::string &caseID, const std::string &principal,
                           int version, bool revoked = false)
{
    json item = { { "id", id },
                  { "case_id", caseID },
                  { "principal_user_id", principal },
                  { "principal_kind", "law_firm_member" },
                  { "principal_record_id", "rec-" + principal },
                  { "department_snapshot", "诉讼部" },
                  { "permission", "reader" },
                  { "conflict_status", "cleared" },
                  { "conflict_evidence_sha256", digestOf('a') },
                  { "status", revoked ? "revoked" : "active" },
                  { "version", version },
                  { "created_at", "2026-12-01T09:00:00Z" },
                  { "updated_at", "2026-12-01T09:00:00Z" } };
    // Only a revoked assignment carries a revocation time. The version stays as the caller gave
    // it, so a test that revokes one has to pass the raised number itself.
    if (revoked)
        item["revoked_at"] = "2026-12-05T10:20:00Z";
    return item;
}

// The owner gate's cases, shared by the access button and the sheet: only the first row passes.
struct OwnerGateRow
{
    const char *label;
    json item;
    // Not owned; the caller keeps the session alive while the rows are in use.
    SessionStore *session;
    bool owner;
};

inline std::vector<OwnerGateRow> ownerGateRows(const std::string &caseID, const std::string &accountID,
                                               SessionStore *signedIn, SessionStore *signedOut)
{
    // Each row after the first changes one thing from the passing row, so a failure points to a
    // single condition. The fixed "acct-2" and "ACCT-1" assume that accountID is "acct-1", as in
    // the fixture; with another id the letter-case row would no longer test letter case.
    return {
        { "owner, version 1", caseJSON(caseID, accountID, 1, "案件"), signedIn, true },
        { "another account", caseJSON(caseID, "acct-2", 1, "案件"), signedIn, false },
        { "no owner", caseJSON(caseID, std::nullopt, 1, "案件"), signedIn, false },
        { "no version", caseJSON(caseID, accountID, std::nullopt, "案件"), signedIn, false },
        { "version 0", caseJSON(caseID, accountID, 0, "案件"), signedIn, false },
        { "owner differs only in case", caseJSON(caseID, "ACCT-1", 1, "案件"), signedIn, false },
        { "no token", caseJSON(caseID, accountID, 1, "案件"), signedOut, false },
    };
}

inline QStringList labelTexts(const QWidget *widget)
{
    // The search covers all descendants and also returns hidden labels and subclasses of QLabel.
    // The widget must not be null.
    QStringList texts;
    for (const QLabel *label : widget->findChildren<QLabel *>())
        texts << label->text();
    return texts;
}

// The case-access reads and writes that reached the service, in order.
inline std::vector<RecordedRequest> caseAccessRequests(const FakeFirmService &service)
{
    std::vector<RecordedRequest> found;
    for (const RecordedRequest &request : service.requests()) {
        // Matches anywhere in the path, so "/cases" and "/service-quotes" are left out. The result
        // holds copies, which stay usable after the service's records are reset.
        if (request.path.find("/access-") != std::string::npos)
            found.push_back(request);
    }
    return found;
}

// A scripted firm over loopback, an account ("acct-1") signed in through both steps, and a workspace store.
class ScriptedFirm : public ::testing::Test
{
protected:
    static constexpr const char *accountID = "acct-1";

    void SetUp() override
    {
        // The answers must be in place before signIn sends its first request.
        SignInScript::install(service);
        auth = std::make_shared<FirmAPIAuthService>(client);
        session = std::make_unique<SessionStore>(auth, auth, nullptr);
        session->signIn("zhang.san", "secret", std::nullopt);
        // The second step can start only once the session asks for it, hence a wait after each
        // step. A fatal failure in SetUp keeps the test body from running with a session that is
        // not signed in.
        ASSERT_TRUE(waitUntil([&] { return session->requiresProfessionalMFA(); }));
        session->completeProfessionalMFA("123456");
        ASSERT_TRUE(waitUntil([&] { return session->isAuthenticated(); }));
        workspace = std::make_unique<WorkspaceStore>(FirmWorkspaceSnapshot::empty());
    }

    // What the case list answers from now on.
    void answerCases(const json &items)
    {
        service.answer("GET", "/cases", ScriptedAnswer::json(200, json { { "items", items } }.dump()));
    }

    // Refreshes the workspace as the shell does and waits for the outcome.
    WorkspaceStore::RefreshOutcome loadCases(const json &items)
    {
        answerCases(items);
        // Stays empty until the callback runs, which is what the wait below looks for. After a
        // timeout the failure is already recorded and the caller receives cancelled.
        std::optional<WorkspaceStore::RefreshOutcome> outcome;
        workspace->refresh(std::make_shared<FirmAPIWorkspaceService>(client), SignInScript::accessToken,
                           [&](WorkspaceStore::RefreshOutcome result) { outcome = result; });
        EXPECT_TRUE(waitUntil([&] { return outcome.has_value(); }));
        return outcome.value_or(WorkspaceStore::RefreshOutcome::cancelled);
    }

    std::unique_ptr<SessionStore> signedOutSession() const
    {
        // Shares the auth service with the signed-in session but never calls signIn, so it holds
        // no token.
        return std::make_unique<SessionStore>(auth, auth, nullptr);
    }

    // Declaration order matters: the client reads the service's address while it is being
    // constructed. Destruction runs in reverse, so the workspace and session go before the client
    // and the service.
    FakeFirmService service;
    FirmAPIClient client { APIConfiguration { service.baseURL() } };
    std::shared_ptr<FirmAPIAuthService> auth;
    std::unique_ptr<SessionStore> session;
    std::unique_ptr<WorkspaceStore> workspace;
};

} // namespace varnel::test
