/*
 * Asks the portal over D-Bus for the desktop's motion and colour preferences and hands the result
 * to MacTheme. Each answer goes through readAnswered() into take(), which only stores it; the last
 * answer outstanding calls publish(), so the theme never sees a half-read state. Later changes
 * come in as signals at settingChanged() and take the same way through take() and publish().
 */
#include "Behaviour/DesktopSettings.h"

#include "Theme/MacTheme.h"

#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusVariant>

namespace varnel {

namespace {

const QString portalPath = QStringLiteral("/org/freedesktop/portal/desktop");
const QString settingsInterface = QStringLiteral("org.freedesktop.portal.Settings");
const QString appearanceGroup = QStringLiteral("org.freedesktop.appearance");
const QString reducedMotionKey = QStringLiteral("reduced-motion");
const QString colorSchemeKey = QStringLiteral("color-scheme");
const QString gnomeInterfaceGroup = QStringLiteral("org.gnome.desktop.interface");
const QString enableAnimationsKey = QStringLiteral("enable-animations");

// Older portals answer a read with the value wrapped twice.
QVariant unwrapped(QVariant value)
{
    // A loop, since callers have taken off one layer at most: a doubly wrapped uint arrives here
    // still inside a QDBusVariant, and take() would reject it by its type.
    while (value.metaType() == QMetaType::fromType<QDBusVariant>())
        value = qvariant_cast<QDBusVariant>(value).variant();
    return value;
}

} // namespace

DesktopSettings::DesktopSettings(QDBusConnection bus, const QString &service, QObject *parent)
    : QObject(parent), m_bus(std::move(bus)), m_service(service)
{
    if (!m_bus.isConnected())
        return;
    read(appearanceGroup, reducedMotionKey);
    read(appearanceGroup, colorSchemeKey);
}

DesktopSettings::~DesktopSettings()
{
    // The arguments must match those of the connect in read(), or the subscription is not found.
    if (m_following && m_bus.isConnected())
        m_bus.disconnect(QString(), portalPath, settingsInterface, QStringLiteral("SettingChanged"), this,
                         SLOT(settingChanged(QString, QString, QDBusVariant)));
    // Undoes only what publish() switched on, so the theme does not keep a wish nobody follows any
    // more.
    if (m_reduces)
        MacTheme::setDesktopReducesMotion(false);
    if (m_dark)
        MacTheme::setAppearance(MacTheme::Appearance::light);
}

void DesktopSettings::read(const QString &group, const QString &key)
{
    QDBusMessage call = QDBusMessage::createMethodCall(m_service, portalPath, settingsInterface, QStringLiteral("Read"));
    call << group << key;
    // Counted before the answer can come; isReading() and the final publish rest on this count.
    ++m_pendingReads;
    auto *watcher = new QDBusPendingCallWatcher(m_bus.asyncCall(call), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this, group, key](QDBusPendingCallWatcher *answer) {
        answer->deleteLater();
        // An answer that is not a single variant counts as an error here too, so value() is read
        // only from a matching one.
        const QDBusPendingReply<QDBusVariant> reply = *answer;
        if (!reply.isError())
            m_owner = reply.reply().service();
        // Changes are followed once the bus has answered: a subscription made on a connection still being set up
        // can miss them. The sender is checked against the answerer, not by the bus's own name lookup.
        if (!m_following) {
            m_following = true;
            m_bus.connect(QString(), portalPath, settingsInterface, QStringLiteral("SettingChanged"), this,
                          SLOT(settingChanged(QString, QString, QDBusVariant)));
        }
        readAnswered(group, key, reply.isError() ? std::nullopt : std::optional(reply.value().variant()));
    });
}

// The fallback read must start before the count goes down. With the colour scheme answered and no
// motion preference, the count goes 1, 2, 1 and publishing waits for the animations' answer; the
// other way round it would reach 0 and publish too early.
void DesktopSettings::readAnswered(const QString &group, const QString &key, const std::optional<QVariant> &value)
{
    if (value)
        take(group, key, *value);
    // A desktop without the appearance preference may still have its animations switched off.
    if (key == reducedMotionKey && !m_reducedMotionPreferred)
        read(gnomeInterfaceGroup, enableAnimationsKey);
    if (--m_pendingReads == 0)
        publish();
}

void DesktopSettings::settingChanged(const QString &group, const QString &key, const QDBusVariant &value)
{
    // message() is valid only during a call from D-Bus, so that is tested first. Until a read has
    // succeeded there is no owner, and every change is dropped.
    if (!calledFromDBus() || m_owner.isEmpty() || message().service() != m_owner)
        return;
    take(group, key, value.variant());
    // While reading, the last answer publishes.
    if (!isReading())
        publish();
}

// A value of another type or key changes nothing: what was known before stays.
void DesktopSettings::take(const QString &group, const QString &key, QVariant value)
{
    value = unwrapped(std::move(value));
    if (group == appearanceGroup && key == reducedMotionKey && value.metaType() == QMetaType::fromType<uint>())
        m_reducedMotionPreferred = value.toUInt() == 1;
    else if (group == appearanceGroup && key == colorSchemeKey && value.metaType() == QMetaType::fromType<uint>())
        // 1 prefers dark; 0 (no preference) and 2 (prefers light) both draw light.
        m_darkPreferred = value.toUInt() == 1;
    else if (group == gnomeInterfaceGroup && key == enableAnimationsKey && value.metaType() == QMetaType::fromType<bool>())
        m_animationsEnabled = value.toBool();
}

void DesktopSettings::publish()
{
    // A stated preference wins even when it is "no": reduced-motion 0 with animations off keeps
    // motion on. Animations count only without one, and unknown animations count as on.
    const bool reduces = m_reducedMotionPreferred.value_or(m_animationsEnabled.has_value() && !*m_animationsEnabled);
    if (reduces != m_reduces) {
        m_reduces = reduces;
        MacTheme::setDesktopReducesMotion(reduces);
    }
    const bool dark = m_darkPreferred.value_or(false);
    if (dark != m_dark) {
        m_dark = dark;
        MacTheme::setAppearance(dark ? MacTheme::Appearance::dark : MacTheme::Appearance::light);
    }
}

} // namespace varnel
