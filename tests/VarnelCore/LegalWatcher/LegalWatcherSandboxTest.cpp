/*
 * Signs in to a fake service filled with the sandbox data and takes one candidate through claim,
 * heartbeat, release, confirm and recalculate. Each command needs the version returned by the one
 * before, so the steps cannot be reordered.
 */
#include "LegalWatcher/FirmLegalWatcherAPI.h"

#include "SandboxData.h"
#include "support/ErrorOf.h"
#include "support/FakeFirmService.h"

#include <gtest/gtest.h>

#include <algorithm>

using namespace varnel;
using namespace varnel::test;

namespace {

const std::string evidence = "0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef";

// A missing identifier records a failure and yields an empty candidate, so the end iterator is
// never dereferenced.
FirmLegalWatcherCandidate byID(const std::vector<FirmLegalWatcherCandidate> &candidates, const std::string &id)
{
    const auto it = std::find_if(candidates.begin(), candidates.end(), [&](const auto &c) { return c.id == id; });
    EXPECT_NE(it, candidates.end()) << id;
    return it == candidates.end() ? FirmLegalWatcherCandidate {} : *it;
}

} // namespace

// The demonstration queue passes the strict contract and walks claim, renew, release and confirm end to end.
TEST(LegalWatcherSandbox, DemoQueueRunsTheLeaseAndDecisionEndToEnd)
{
    FakeFirmService service;
    sandbox::Credentials credentials;
    sandbox::install(service, credentials);
    const FirmAPIClient client { APIConfiguration { service.baseURL() } };
    const auto login = client.perform(
        client.builder().makeFirmLoginRequest(credentials.username, credentials.password, std::nullopt));
    const std::string token = nlohmann::json::parse(login.body).at("access_token").get<std::string>();

    auto lists = fetchLegalWatcherLists(client, token);
    ASSERT_EQ(lists.candidates.size(), 5u);
    ASSERT_EQ(lists.intents.size(), 3u);
    EXPECT_TRUE(std::any_of(lists.candidates.begin(), lists.candidates.end(),
                            [](const auto &c) { return c.leaseFenceToken >= 1 && c.status == "pending_confirmation"; }));

    // Overwritten by each successful answer up to the confirm, so c.version is the current one
    // when the next body is built.
    FirmLegalWatcherCandidate c = byID(lists.candidates, "lw-1001");
    c = claimLegalWatcherCandidate(client, c.id, FirmLegalWatcherLeaseRequest(c.version, 300), token);
    // The heartbeat and release below pass this fence as a literal 1.
    EXPECT_EQ(c.leaseFenceToken, 1);
    c = heartbeatLegalWatcherCandidate(client, c.id, FirmLegalWatcherHeartbeatRequest(c.version, 1, 600), token);
    c = releaseLegalWatcherCandidate(client, c.id, FirmLegalWatcherReleaseRequest(c.version, 1), token);
    EXPECT_EQ(c.leaseOwnerUserID, std::nullopt);

    // The version is one behind, so the service answers 409. It must still be at least 1, or the
    // body's constructor would refuse it before sending. The confirm that follows succeeds with
    // c.version, so the refusal changed nothing.
    const auto stale = apiErrorOf(
        [&] { confirmLegalWatcherCandidate(client, c.id, FirmLegalWatcherConfirmRequest(c.version - 1, evidence), token); });
    EXPECT_TRUE(stale.isHTTPStatus(409));
    EXPECT_FALSE(stale.serverMessage().empty());

    c = confirmLegalWatcherCandidate(client, c.id, FirmLegalWatcherConfirmRequest(c.version, evidence), token);
    EXPECT_EQ(c.status, "confirmed");
    EXPECT_EQ(recalculateLegalWatcherCandidate(client, c.id, token).candidate.version, c.version + 1);
    EXPECT_EQ(acknowledgeLegalWatcherIntent(client, "lwi-1", token).deliveryState, "acknowledged");

    // Reads the queue again to show that the decision was stored, not merely echoed in the confirm
    // answer.
    lists = fetchLegalWatcherLists(client, token);
    EXPECT_EQ(byID(lists.candidates, "lw-1001").status, "confirmed");
}
