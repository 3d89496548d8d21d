#pragma once

// What a screen reader hears of where the keyboard goes: each place told to have the keyboard, by its role and the
// name it has then, and each alert, from the moment a HeardPlaces is made until it goes.

#include "VarnelClient/Behaviour/Listening.h"

#include <QAccessible>
#include <QPointer>
#include <QStringList>
#include <QWidget>

#include <string>
#include <vector>

namespace varnel::test {

struct HeardPlace
{
    QPointer<QObject> object;
    QAccessible::Role role;
    QString name;

    // "role 'name'", as a reader speaks it.
    std::string spoken() const
    {
        const char *kind = role == QAccessible::ListItem ? "list item"
            : role == QAccessible::Client || role == QAccessible::Pane ? "filler"
            : role == QAccessible::PushButton                        ? "button"
            : role == QAccessible::AlertMessage                      ? "alert"
                                                                     : "other";
        return std::string(kind) + " '" + name.toStdString() + "'";
    }
};

class HeardPlaces
{
public:
    HeardPlaces()
    {
        places().clear();
        alerts().clear();
    }

    static std::vector<HeardPlace> &places()
    {
        static std::vector<HeardPlace> heard;
        return heard;
    }
    // The names alerts were spoken by.
    static QStringList &alerts()
    {
        static QStringList heard;
        return heard;
    }

    void clear()
    {
        places().clear();
        alerts().clear();
    }

    // The places heard, one after the other.
    static std::string spokenPlaces()
    {
        std::string spoken;
        for (const HeardPlace &place : places())
            spoken += (spoken.empty() ? "" : " | ") + place.spoken();
        return spoken;
    }

    // The last place heard is `object`, and no place before it since the last clear() was a part of the page rather
    // than a control or a row (a filler) or had no name.
    static bool endsOnWithNoPassingStop(const QObject *object)
    {
        const auto &heard = places();
        if (heard.empty() || heard.back().object != object)
            return false;
        for (const HeardPlace &place : heard) {
            if (place.name.trimmed().isEmpty() || place.role == QAccessible::Client)
                return false;
        }
        return true;
    }

private:
    ListenerInstalled m_installed { &listen };

    static void listen(QAccessibleEvent *event)
    {
        QAccessibleInterface *accessible = event->accessibleInterface();
        if (!accessible)
            return;
        if (event->type() == QAccessible::Focus)
            places().push_back({ event->object(), accessible->role(), accessible->text(QAccessible::Name) });
        else if (event->type() == QAccessible::Alert)
            alerts().append(accessible->text(QAccessible::Name));
    }
};

} // namespace varnel::test
