#pragma once

#include <QDBusConnection>
#include <QDBusContext>
#include <QObject>
#include <QString>
#include <QVariant>

#include <optional>

class QDBusVariant;

namespace varnel {

// The desktop's wish for less motion, read from its settings portal on `bus` and followed while this lives: the
// appearance's reduced-motion preference where the desktop has one, else whether the desktop's animations are
// off. While the desktop asks for it, MacTheme::reduceMotion() is on. Nothing answering (no bus, no portal, an
// error, a timeout) leaves motion on; the reads are asynchronous, so the window never waits for them.
class DesktopMotion : public QObject, protected QDBusContext
{
    Q_OBJECT

public:
    static constexpr char portalService[] = "org.freedesktop.portal.Desktop";

    // `service` is the bus name of the portal (another one only for a substitute portal).
    explicit DesktopMotion(QDBusConnection bus, const QString &service = QString::fromLatin1(portalService),
                           QObject *parent = nullptr);
    ~DesktopMotion() override;

    // Whether the first reads are still on their way.
    bool isReading() const noexcept { return m_reading; }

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
    bool m_reading = false;
    bool m_following = false;
    bool m_reduces = false;
};

} // namespace varnel
