/*
 * These tests run a DesktopSettings against a fake settings portal on the session bus and read the
 * outcome from MacTheme, whose state is static and shared by the whole process. A test puts values
 * in the portal, starts following it and waits for the first read to end; later changes are sent
 * by the portal and waited for. The follower must stay alive while the theme is checked, because
 * the theme goes back to light and full motion once it is destroyed.
 */
#include "Behaviour/DesktopSettings.h"
#include "Theme/MacTheme.h"

#include "support/FakeSettingsPortal.h"
#include "support/TestSignals.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusContext>
#include <QDBusMessage>
#include <QDBusVariant>

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

using namespace varnel;
using namespace varnel::test;

namespace {

// The two motion keys run in opposite senses: reduced-motion asks for less motion with 1,
// enable-animations with false.
const QString appearance = QStringLiteral("org.freedesktop.appearance");
const QString reducedMotion = QStringLiteral("reduced-motion");
const QString gnomeInterface = QStringLiteral("org.gnome.desktop.interface");
const QString enableAnimations = QStringLiteral("enable-animations");
const QString colorScheme = QStringLiteral("color-scheme");

// A value as an older portal reads it back: wrapped in one more variant.
QVariant wrappedTwice(const QVariant &value)
{
    return QVariant::fromValue(QDBusVariant(value));
}

class DesktopSettingsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // A skip leaves SetUp before the portal is made and the test body does not run, but
        // TearDown still does, so TearDown must not touch the portal.
        if (qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS"))
            GTEST_SKIP() << "no session bus here (the suite runs under dbus-run-session)";
        portal = std::make_unique<FakeSettingsPortal>();
        ASSERT_TRUE(portal->start());
    }

    void TearDown() override
    {
        // This clears only the application's own switch. The desktop's wish has gone by now, as
        // the followers are locals of the test body and are destroyed before TearDown.
        MacTheme::setReduceMotion(false);
        MacTheme::setAppearance(MacTheme::Appearance::light);
    }

    // Returns once the first read has ended, so a caller can check the theme without waiting
    // again. The wait uses EXPECT because ASSERT cannot be used in a function that returns a
    // value.
    std::unique_ptr<DesktopSettings> follow(const QString &service)
    {
        auto motion = std::make_unique<DesktopSettings>(QDBusConnection::sessionBus(), service);
        EXPECT_TRUE(waitUntil([&] { return !motion->isReading(); }));
        return motion;
    }

    std::unique_ptr<FakeSettingsPortal> portal;
};

TEST_F(DesktopSettingsTest, TheAppearancePreferenceDecidesElseTheDesktopsAnimations)
{
    struct Case
    {
        const char *name;
        // Without a value the key is missing from the portal, which also removes what the case
        // before had set.
        std::optional<QVariant> preference;
        std::optional<QVariant> animations;
        bool reduces;
    };
    // A preference of 0 is still an answer: with animations off it gives full motion, while the
    // same animations with no preference key reduce it. The string "1" does not count as the
    // number 1.
    const Case cases[] = {
        { "preference to reduce", QVariant(1u), std::nullopt, true },
        { "no preference over animations off", QVariant(0u), QVariant(false), false },
        { "animations off, no preference key", std::nullopt, QVariant(false), true },
        { "animations on", std::nullopt, QVariant(true), false },
        { "neither key", std::nullopt, std::nullopt, false },
        { "preference wrapped twice", wrappedTwice(QVariant(1u)), QVariant(true), true },
        { "animations off wrapped twice", std::nullopt, wrappedTwice(QVariant(false)), true },
        { "preference of another type", QVariant(QStringLiteral("1")), QVariant(true), false },
    };
    for (const Case &each : cases) {
        SCOPED_TRACE(each.name);
        portal->set(appearance, reducedMotion, each.preference);
        portal->set(gnomeInterface, enableAnimations, each.animations);
        // Held by name so that it lives through the check; it ends with each pass, and the next
        // case starts from a fresh read.
        const auto motion = follow(portal->service());
        EXPECT_EQ(MacTheme::reduceMotion(), each.reduces);
    }
    // Once the desktop is no longer followed, motion is on again.
    EXPECT_FALSE(MacTheme::reduceMotion());
}

TEST_F(DesktopSettingsTest, ChangesAreFollowedAndThePreferenceOutranksTheAnimations)
{
    portal->set(gnomeInterface, enableAnimations, QVariant(true));
    const auto motion = follow(portal->service());
    ASSERT_FALSE(MacTheme::reduceMotion());

    portal->change(gnomeInterface, enableAnimations, QVariant(false));
    EXPECT_TRUE(waitUntil([] { return MacTheme::reduceMotion(); }));
    // The desktop's wish holds whatever the application's own switch says.
    MacTheme::setReduceMotion(false);
    EXPECT_TRUE(MacTheme::reduceMotion());
    portal->change(gnomeInterface, enableAnimations, QVariant(true));
    EXPECT_TRUE(waitUntil([] { return !MacTheme::reduceMotion(); }));

    // A preference that appears later outranks the animations from then on.
    portal->change(appearance, reducedMotion, QVariant(1u));
    EXPECT_TRUE(waitUntil([] { return MacTheme::reduceMotion(); }));
    // Nothing visible changes here, since the preference of 1 already reduces motion. When the
    // preference then drops to 0, motion comes back although animations are off, which shows that
    // 0 outranks them too.
    portal->change(gnomeInterface, enableAnimations, QVariant(false));
    portal->change(appearance, reducedMotion, QVariant(0u));
    EXPECT_TRUE(waitUntil([] { return !MacTheme::reduceMotion(); }));
}

TEST_F(DesktopSettingsTest, MotionIsOnWhileThePortalIsSilentOrAbsent)
{
    {
        // The window keeps running while a read waits: here the portal answers only when the test lets it.
        portal->set(appearance, reducedMotion, QVariant(1u));
        portal->holdAnswers();
        // Built directly, since follow() would wait for a read that cannot end while answers are
        // held. The enclosing block destroys it before the absent name is tried, so its reduced
        // motion does not carry over.
        DesktopSettings waiting(QDBusConnection::sessionBus(), portal->service());
        ASSERT_TRUE(waitUntil([&] { return portal->reads() == 2; }));
        EXPECT_TRUE(waiting.isReading());
        EXPECT_FALSE(MacTheme::reduceMotion());
        portal->answerHeld();
        EXPECT_TRUE(waitUntil([] { return MacTheme::reduceMotion(); }));
    }
    // A bus name nobody owns.
    const auto nobody = follow(portal->service() + QStringLiteral(".absent"));
    EXPECT_FALSE(MacTheme::reduceMotion());
}

TEST_F(DesktopSettingsTest, OnlyAPreferenceForDarkDrawsDark)
{
    struct Case
    {
        const char *name;
        std::optional<QVariant> scheme;
        MacTheme::Appearance appearance;
    };
    // Only an unsigned 1 gives dark: 0 and 2 are light, and so is a signed 1, because the type has
    // to match as well.
    const Case cases[] = {
        { "prefers dark", QVariant(1u), MacTheme::Appearance::dark },
        { "no preference", QVariant(0u), MacTheme::Appearance::light },
        { "prefers light", QVariant(2u), MacTheme::Appearance::light },
        { "no key", std::nullopt, MacTheme::Appearance::light },
        { "dark wrapped twice", wrappedTwice(QVariant(1u)), MacTheme::Appearance::dark },
        { "dark of another type", QVariant(1), MacTheme::Appearance::light },
    };
    for (const Case &each : cases) {
        SCOPED_TRACE(each.name);
        portal->set(appearance, colorScheme, each.scheme);
        const auto settings = follow(portal->service());
        EXPECT_EQ(MacTheme::appearance(), each.appearance);
    }
    // Once the desktop is no longer followed, the window is light again.
    EXPECT_EQ(MacTheme::appearance(), MacTheme::Appearance::light);

    // Changes are followed both ways, and the motion preference beside them is read on its own.
    portal->set(appearance, colorScheme, QVariant(0u));
    const auto settings = follow(portal->service());
    portal->change(appearance, colorScheme, QVariant(1u));
    EXPECT_TRUE(waitUntil([] { return MacTheme::appearance() == MacTheme::Appearance::dark; }));
    EXPECT_FALSE(MacTheme::reduceMotion());
    portal->change(appearance, reducedMotion, QVariant(1u));
    EXPECT_TRUE(waitUntil([] { return MacTheme::reduceMotion(); }));
    EXPECT_EQ(MacTheme::appearance(), MacTheme::Appearance::dark);
    portal->change(appearance, colorScheme, QVariant(2u));
    EXPECT_TRUE(waitUntil([] { return MacTheme::appearance() == MacTheme::Appearance::light; }));
}

// Uses no fixture, so it also runs where there is no session bus. A connection name that was never
// opened gives a disconnected connection, and reading is over as soon as the constructor returns.
TEST(DesktopSettingsWithoutBus, LeavesMotionOnAndTheWindowLight)
{
    DesktopSettings settings(QDBusConnection(QStringLiteral("never-connected")));
    EXPECT_FALSE(settings.isReading());
    EXPECT_FALSE(MacTheme::reduceMotion());
    EXPECT_EQ(MacTheme::appearance(), MacTheme::Appearance::light);
}

} // namespace
