#pragma once

#include <QDBusConnection>
#include <QDBusContext>
#include <QObject>
#include <QString>
#include <QVariant>

#include <optional>

class QDBusVariant;

namespace varnel {

// What the desktop asks of the window, read from its settings portal on `bus` and followed while this lives:
// - less motion: the appearance's reduced-motion preference where the desktop has one, else whether the
//   desktop's animations are off. While the desktop asks for it, MacTheme::reduceMotion() is on.
// - the dark appearance: the appearance's colour-scheme preference. While it prefers dark, MacTheme draws dark.
// Nothing answering (no bus, no portal, an error, a timeout) leaves motion on and the appearance light; the reads
// are asynchronous, so the window never waits for them.
class DesktopSettings : public QObject, protected QDBusContext
{
    Q_OBJECT

public:
    static constexpr char portalService[] = "org.freedesktop.portal.Desktop";

    // `service` is the bus name of the portal (another one only for a substitute portal).
    explicit DesktopSettings(QDBusConnection bus, const QString &service = QString::fromLatin1(portalService),
                             QObject *parent = nullptr);
    ~DesktopSettings() override;

    // Whether the first reads are still on their way.
    bool isReading() const noexcept { return m_pendingReads > 0; }

private Q_SLOTS:
    void settingChanged(const QString &group, const QString &key, const QDBusVariant &value);

private:
    void read(const QString &group, const QString &key);
    void readAnswered(const QString &group, const QString &key, const std::optional<QVariant> &value);
    void take(const QString &group, const QString &key, QVariant value);
    void publish();

    QDBusConnection m_bus;
    QString m_service;
    // The unique bus name that answered the reads: only its changes are followed.
    QString m_owner;
    // Absent until the desktop has given a value of the expected type.
    std::optional<bool> m_reducedMotionPreferred;
    std::optional<bool> m_animationsEnabled;
    std::optional<bool> m_darkPreferred;
    int m_pendingReads = 0;
    bool m_following = false;
    bool m_reduces = false;
    bool m_dark = false;
};

} // namespace varnel
