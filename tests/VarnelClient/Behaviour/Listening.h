#pragma once

// What a screen reader would speak of a window: each alert, by the name the reader kept for its object, and each
// control told to have the keyboard, by its name then.

#include "Theme/AccessibleUnit.h"

#include <QAccessible>
#include <QHash>
#include <QString>
#include <QStringList>

#include <utility>

namespace varnel::test {

// `handler` hears what the window tells assistive technology while this lives, as a screen reader would, behind the
// application's own announcer.
class ListenerInstalled
{
public:
    explicit ListenerInstalled(QAccessible::UpdateHandler handler)
    {
        QAccessible::setActive(true);
        QAccessible::installUpdateHandler(handler);
        announceFocusWhereItStays();
    }
    ~ListenerInstalled()
    {
        QAccessible::installUpdateHandler(nullptr);
        announceFocusWhereItStays();
        QAccessible::setActive(false);
    }
    ListenerInstalled(const ListenerInstalled &) = delete;
    ListenerInstalled &operator=(const ListenerInstalled &) = delete;
};

class Listening
{
public:
    Listening()
    {
        spoken().clear();
        kept().clear();
    }

    // Heard from now on only.
    void forget() { spoken().clear(); }

    // Every alert and focus heard, in order, as "alert: …" or "focus: …".
    static QStringList said() { return spoken(); }
    // How many times `text` was spoken, as an alert or as the name of what took the keyboard.
    static int timesSaid(const QString &text)
    {
        int times = 0;
        for (const QString &line : spoken())
            times += line.section(QStringLiteral(": "), 1) == text;
        return times;
    }
    static std::string transcript() { return spoken().join(QStringLiteral(" | ")).toStdString(); }
    // The last control heard to take the keyboard, by the name a reader kept of its object: the one it first read.
    static QString focusKeptName() { return keptFocus(); }

private:
    ListenerInstalled m_installed { &listen };

    static QStringList &spoken()
    {
        static QStringList lines;
        return lines;
    }
    // A reader speaks an alert by the name it first read of its object, as long as the object lives.
    static QHash<QAccessible::Id, QString> &kept()
    {
        static QHash<QAccessible::Id, QString> names;
        return names;
    }

    static QString &keptFocus()
    {
        static QString name;
        return name;
    }

    static void listen(QAccessibleEvent *event)
    {
        QAccessibleInterface *accessible = event->accessibleInterface();
        if (!accessible)
            return;
        const QString name = accessible->text(QAccessible::Name);
        const QAccessible::Id id = QAccessible::uniqueId(accessible);
        if (event->type() == QAccessible::ObjectDestroyed) {
            kept().remove(id);
            return;
        }
        if (!kept().contains(id))
            kept().insert(id, name);
        if (event->type() == QAccessible::Alert)
            spoken() << QStringLiteral("alert: ") + kept().value(id);
        else if (event->type() == QAccessible::Focus) {
            spoken() << QStringLiteral("focus: ") + name;
            keptFocus() = kept().value(id);
        }
    }
};

} // namespace varnel::test
