/*
 * Checks that DesktopMotion turns two desktop settings, read over D-Bus, into the value
 * MacTheme::reduceMotion() reports. A fake settings portal stores the values, answers reads from
 * them and signals changes. The fixture starts a fresh portal for a test, and follow() builds a
 * DesktopMotion against it and waits for its reading to end. MacTheme's state is static and
 * outlives a test, so the fixture resets its switch afterwards. Values must be set, or answers
 * held, before the DesktopMotion that should meet them is built.
 */
#include "Behaviour/DesktopMotion.h"
#include "Theme/MacTheme.h"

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

// The two settings run in opposite senses: reduced-motion is a number where 1 asks for less
// motion, while enable-animations is a boolean where false does.
const QString appearance = QStringLiteral("org.freedesktop.appearance");
const QString reducedMotion = QStringLiteral("reduced-motion");
const QString gnomeInterface = QStringLiteral("org.gnome.desktop.interface");
const QString enableAnimations = QStringLiteral("enable-animations");

// A value as an older portal reads it back: wrapped in one more variant.
QVariant wrappedTwice(const QVariant &value)
{
    // answerTo() adds its own QDBusVariant around this one, so the reader has two layers to unwrap
    // before it reaches the value.
    return QVariant::fromValue(QDBusVariant(value));
}

// A settings portal of the test's own, on a connection of its own and under a bus name no other process uses:
// tests that run side by side share one session bus, where only one of them could own the real portal's name.
class FakeSettingsPortal : public QObject, protected QDBusContext
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.portal.Settings")

public:
    // Members are initialised in declaration order, so the increment in m_connectionName runs
    // before m_service reads s_count. The first portal gets "fake-portal-1" and a service ending
    // in "n1"; the process id keeps parallel test processes apart.
    FakeSettingsPortal()
        : m_connectionName(QStringLiteral("fake-portal-%1").arg(++s_count)),
          m_service(QStringLiteral("org.varnel.MotionTest.p%1.n%2").arg(QCoreApplication::applicationPid()).arg(s_count)),
          m_bus(QDBusConnection::connectToBus(QDBusConnection::SessionBus, m_connectionName))
    {
    }

    ~FakeSettingsPortal() override
    {
        m_bus.unregisterService(m_service);
        m_bus.unregisterObject(QStringLiteral("/org/freedesktop/portal/desktop"));
        QDBusConnection::disconnectFromBus(m_connectionName);
    }

    bool start()
    {
        // The object goes up before the name, so a caller that finds the name also finds the
        // object. Only slots and signals are exported, which keeps set(), change() and the hold
        // controls off the bus.
        return m_bus.registerObject(QStringLiteral("/org/freedesktop/portal/desktop"), this,
                                    QDBusConnection::ExportAllSlots | QDBusConnection::ExportAllSignals)
            && m_bus.registerService(m_service);
    }

    QString service() const { return m_service; }
    int reads() const { return m_reads; }

    // What a read answers, as it goes on the wire (a nested variant stays nested); no value: the key is unknown.
    void set(const QString &group, const QString &key, const std::optional<QVariant> &value)
    {
        if (value)
            m_values[{ group, key }] = *value;
        else
            m_values.erase({ group, key });
    }

    void change(const QString &group, const QString &key, const QVariant &value)
    {
        set(group, key, value);
        // The new value is stored first, so a read prompted by the signal gets the same value the
        // signal carries.
        emit SettingChanged(group, key, QDBusVariant(value));
    }

    // Reads wait for answerHeld() meanwhile.
    void holdAnswers() { m_holding = true; }
    void answerHeld()
    {
        m_holding = false;
        // The exchange empties the queue while its messages are answered. Values are looked up
        // now, not when the read came in, so a set() made during the hold shows in the answer.
        for (const QDBusMessage &held : std::exchange(m_held, {}))
            m_bus.send(answerTo(held.arguments().value(0).toString(), held.arguments().value(1).toString(), held));
    }

public Q_SLOTS:
    QDBusVariant Read(const QString &group, const QString &key)
    {
        // Counted before the answer, so a held read shows in reads() too.
        ++m_reads;
        // Stops QtDBus from replying with the return value; the reply is sent by hand, which lets
        // it wait or be an error.
        setDelayedReply(true);
        if (m_holding)
            m_held.push_back(message());
        else
            m_bus.send(answerTo(group, key, message()));
        return {};
    }

Q_SIGNALS:
    void SettingChanged(const QString &group, const QString &key, const QDBusVariant &value);

private:
    QDBusMessage answerTo(const QString &group, const QString &key, const QDBusMessage &call) const
    {
        const auto found = m_values.find({ group, key });
        if (found == m_values.end())
            return call.createErrorReply(QStringLiteral("org.freedesktop.portal.Error.NotFound"),
                                         QStringLiteral("Requested setting not found"));
        return call.createReply(QVariant::fromValue(QDBusVariant(found->second)));
    }

    static inline int s_count = 0;
    QString m_connectionName;
    QString m_service;
    QDBusConnection m_bus;
    std::map<std::pair<QString, QString>, QVariant> m_values;
    // Copies of the calls, because message() is valid only while the slot runs.
    std::vector<QDBusMessage> m_held;
    bool m_holding = false;
    int m_reads = 0;
};

class DesktopMotionTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // A skip here leaves portal null, and the test body does not run.
        if (qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS"))
            GTEST_SKIP() << "no session bus here (the suite runs under dbus-run-session)";
        portal = std::make_unique<FakeSettingsPortal>();
        ASSERT_TRUE(portal->start());
    }

    void TearDown() override { MacTheme::setReduceMotion(false); }

    // The portal answers from this same thread, so a read completes only while events are
    // processed. The caller must keep the returned object for as long as it checks the theme.
    std::unique_ptr<DesktopMotion> follow(const QString &service)
    {
        auto motion = std::make_unique<DesktopMotion>(QDBusConnection::sessionBus(), service);
        EXPECT_TRUE(waitUntil([&] { return !motion->isReading(); }));
        return motion;
    }

    std::unique_ptr<FakeSettingsPortal> portal;
};

TEST_F(DesktopMotionTest, TheAppearancePreferenceDecidesElseTheDesktopsAnimations)
{
    struct Case
    {
        const char *name;
        // Without a value the key is erased, and the portal answers with a NotFound error.
        std::optional<QVariant> preference;
        std::optional<QVariant> animations;
        bool reduces;
    };
    // In the second row the preference is 0 and animations are false: the preference is present,
    // so it decides and motion stays on. In the last row the text "1" does not count as the number
    // 1.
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
    // The portal is shared by all rows, so both keys are set or erased each time and nothing
    // carries over.
    for (const Case &each : cases) {
        SCOPED_TRACE(each.name);
        portal->set(appearance, reducedMotion, each.preference);
        portal->set(gnomeInterface, enableAnimations, each.animations);
        const auto motion = follow(portal->service());
        EXPECT_EQ(MacTheme::reduceMotion(), each.reduces);
    }
    // Once the desktop is no longer followed, motion is on again.
    EXPECT_FALSE(MacTheme::reduceMotion());
}

TEST_F(DesktopMotionTest, ChangesAreFollowedAndThePreferenceOutranksTheAnimations)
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
    // Animations go off while the preference is still 1, then the preference drops to 0. Motion
    // coming back shows that 0 is a choice of its own and does not fall back to the animations.
    portal->change(gnomeInterface, enableAnimations, QVariant(false));
    portal->change(appearance, reducedMotion, QVariant(0u));
    EXPECT_TRUE(waitUntil([] { return !MacTheme::reduceMotion(); }));
}

TEST_F(DesktopMotionTest, MotionIsOnWhileThePortalIsSilentOrAbsent)
{
    {
        // The window keeps running while a read waits: here the portal answers only when the test lets it.
        portal->set(appearance, reducedMotion, QVariant(1u));
        portal->holdAnswers();
        DesktopMotion waiting(QDBusConnection::sessionBus(), portal->service());
        // Waits for the read to reach the portal, so the checks below see one that is pending
        // there.
        ASSERT_TRUE(waitUntil([&] { return portal->reads() == 1; }));
        EXPECT_TRUE(waiting.isReading());
        EXPECT_FALSE(MacTheme::reduceMotion());
        portal->answerHeld();
        EXPECT_TRUE(waitUntil([] { return MacTheme::reduceMotion(); }));
    }
    // A bus name nobody owns.
    const auto nobody = follow(portal->service() + QStringLiteral(".absent"));
    EXPECT_FALSE(MacTheme::reduceMotion());
}

// Needs no fixture: the named connection was never opened, so reading is over at once and no bus
// is required.
TEST(DesktopMotionWithoutBus, LeavesMotionOn)
{
    DesktopMotion motion(QDBusConnection(QStringLiteral("never-connected")));
    EXPECT_FALSE(motion.isReading());
    EXPECT_FALSE(MacTheme::reduceMotion());
}

} // namespace

#include "DesktopMotionTest.moc"
