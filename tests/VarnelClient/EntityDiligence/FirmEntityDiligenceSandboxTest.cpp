/*
 * Runs a real store against a fake service loaded with the sandbox's entity diligence data, so
 * that the store's own response checks judge that data. A refresh must end without a message, and
 * then the same revoke is sent twice. The first changes the ledger and triggers a reload, and the
 * second meets a version that has moved on.
 */
#include "EntityDiligence/FirmEntityDiligenceStore.h"

#include "SandboxEntityDiligence.h"
#include "support/FakeFirmService.h"
#include "support/TestSignals.h"

#include <gtest/gtest.h>

using namespace varnel;
using namespace varnel::test;

namespace {

using Result = FirmEntityDiligenceStore::WriteResult;

// The demonstration service speaks the contract the client checks: its lists and chains pass, its writes
// extend the chain, and a stale version or a repeated key behave as the service promises.
TEST(EntityDiligenceSandbox, TheDemonstrationLedgerPassesTheClientsChecks)
{
    FakeFirmService service;
    sandbox::installEntityDiligence(service, [](const RecordedRequest &) { return true; });
    FirmEntityDiligenceStore store(FirmAPIClient(APIConfiguration { service.baseURL() }), "T");
    store.refresh();
    ASSERT_TRUE(waitUntil([&] { return !store.isLoading(); }));
    ASSERT_EQ(store.message(), std::nullopt);
    ASSERT_EQ(store.selectedSubjectID(), "subj-huadong");
    EXPECT_EQ(store.authorizations().size(), 2u);
    EXPECT_EQ(store.relationships().size(), 2u);
    EXPECT_EQ(store.events().size(), 4u);

    const auto run = [&](auto start) {
        std::optional<Result> result;
        start([&](const Result &r) { result = r; });
        EXPECT_TRUE(waitUntil([&] { return result.has_value(); }));
        return result.value_or(Result {});
    };
    // This is a copy because the reload after the first write replaces the store's list, while the
    // second revoke still needs the old version.
    const EntityDiligenceAuthorization current = store.authorizations().front();
    const auto revoke = EntityAuthorizationRevoke::make(current.version, "委托终止", std::string(64, 'a'), true);
    EXPECT_EQ(run([&](auto done) { store.revokeAuthorization(current, revoke, done); }).status, Result::Status::done);
    EXPECT_EQ(store.message(), std::nullopt) << "the reload passed the chain check";
    // The revoke adds one event to the four loaded before, and the store already shows it when the
    // write reports.
    EXPECT_EQ(store.events().size(), 5u);
    EXPECT_FALSE(store.authorizations().front().isCurrentlyValid);

    // The command is unchanged, so its version is now one the service has left behind.
    const Result stale = run([&](auto done) { store.revokeAuthorization(current, revoke, done); });
    ASSERT_EQ(stale.status, Result::Status::failed);
    try {
        std::rethrow_exception(stale.error);
    } catch (const FirmAPIError &error) {
        EXPECT_TRUE(error.isHTTPStatus(409));
    }
}

} // namespace
