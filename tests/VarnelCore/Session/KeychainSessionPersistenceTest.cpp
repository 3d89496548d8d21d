/*
 * Runs the keychain-backed session persistence against the real Secret Service and checks what a
 * caller sees for absent, replaced, foreign and damaged items. The fixture gives each test one
 * item of its own and tries to delete it afterwards, whatever the outcome. The last test checks
 * the error text alone and touches no keychain.
 */
#include "Session/SessionPersistence.h"
#include "Transport/ValueForms.h"

#include <gtest/gtest.h>

using namespace varnel;

namespace {

AuthenticatedFirmSession sessionFor(const std::string &token)
{
    return { { token, "bearer" },
             { "acct-1", "zhang.san", std::nullopt, "+86 10 0000", std::nullopt, "lawyer", "firm-1", std::nullopt,
               "partner", "北辰律师事务所", std::nullopt, std::nullopt, true, false } };
}

// Each test uses a service name of its own in the real Secret Service.
class KeychainSessionPersistenceTest : public ::testing::Test
{
protected:
    std::string service = "varnel-test-" + makeLowerUUID();
    // Declared after service because members are initialised in order and this one reads it.
    KeychainSessionPersistence persistence { service, "firm-session" };

    void TearDown() override
    {
        // A throw is swallowed here so that cleanup can't fail a test whose checks passed.
        try {
            persistence.clear();
        } catch (...) {
        }
    }
};

} // namespace

TEST_F(KeychainSessionPersistenceTest, EmptyItemSaveReplaceAndClear)
{
    EXPECT_EQ(persistence.load(), std::nullopt);
    EXPECT_NO_THROW(persistence.clear());

    persistence.save(sessionFor("first-token"));
    persistence.save(sessionFor("second-token"));
    const auto loaded = persistence.load();
    ASSERT_TRUE(loaded.has_value());
    EXPECT_TRUE(*loaded == sessionFor("second-token")) << "the second save replaces the first";

    // Another service with the same account sees nothing.
    KeychainSessionPersistence other("varnel-test-" + makeLowerUUID(), "firm-session");
    EXPECT_EQ(other.load(), std::nullopt);

    persistence.clear();
    EXPECT_EQ(persistence.load(), std::nullopt);
}

TEST_F(KeychainSessionPersistenceTest, DamagedItemThrowsAndStays)
{
    // Valid JSON without the session fields: load has to throw rather than report an absent item.
    writeKeychainItem(service, "firm-session", "{}");
    EXPECT_THROW(persistence.load(), std::exception);
    EXPECT_THROW(persistence.load(), std::exception) << "the damaged item stays until cleared";
    // Saving over a damaged item works without a clear first.
    persistence.save(sessionFor("fresh-token"));
    EXPECT_TRUE(persistence.load() == sessionFor("fresh-token"));
}

TEST(KeychainSessionError, Text)
{
    EXPECT_EQ(KeychainSessionError::unhandledStatus(-1).message(), "Keychain 操作失败：-1");
    EXPECT_EQ(KeychainSessionError::unhandledStatus(0).message(), "Keychain 操作失败：0");
    EXPECT_EQ(KeychainSessionError::unhandledStatus(-25308).message(), "Keychain 操作失败：-25308");
}
