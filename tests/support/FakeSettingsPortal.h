#pragma once

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusContext>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QObject>

#include <map>
#include <optional>
#include <utility>
#include <vector>

namespace varnel::test {

// A settings portal of the test's own, on a connection of its own and under a bus name no other process uses:
// tests that run side by side share one session bus, where only one of them could own the real portal's name.
class FakeSettingsPortal : public QObject, protected QDBusContext
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.portal.Settings")

public:
    FakeSettingsPortal()
        : m_connectionName(QStringLiteral("fake-portal-%1").arg(++s_count)),
          m_service(QStringLiteral("org.varnel.SettingsTest.p%1.n%2").arg(QCoreApplication::applicationPid()).arg(s_count)),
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
        emit SettingChanged(group, key, QDBusVariant(value));
    }

    // Reads wait for answerHeld() meanwhile.
    void holdAnswers() { m_holding = true; }
    void answerHeld()
    {
        m_holding = false;
        for (const QDBusMessage &held : std::exchange(m_held, {}))
            m_bus.send(answerTo(held.arguments().value(0).toString(), held.arguments().value(1).toString(), held));
    }

public Q_SLOTS:
    QDBusVariant Read(const QString &group, const QString &key)
    {
        ++m_reads;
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
    std::vector<QDBusMessage> m_held;
    bool m_holding = false;
    int m_reads = 0;
};

} // namespace varnel::test
