#pragma once

#include <QObject>

namespace varnel {

// The Legal IDE state the root view owns for the life of the window; signing out clears it.
class LegalIDECapabilityStore : public QObject
{
    Q_OBJECT

public:
    explicit LegalIDECapabilityStore(QObject *parent = nullptr) : QObject(parent) { }

    // Drops any running load and empties what the store holds.
    void cancelAndClear() { emit changed(); }

Q_SIGNALS:
    void changed();
};

} // namespace varnel
