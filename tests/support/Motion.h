#pragma once

#include "Behaviour/Animation.h"
#include "support/TestSignals.h"

namespace varnel::test {

// The widget tests run with instant motion; a test of the motion itself runs it at its real speed meanwhile.
class RealMotion
{
public:
    RealMotion() : m_wasInstant(MacTheme::instantMotion()) { MacTheme::setInstantMotion(false); }
    ~RealMotion() { MacTheme::setInstantMotion(m_wasInstant); }
    RealMotion(const RealMotion &) = delete;
    RealMotion &operator=(const RealMotion &) = delete;

private:
    bool m_wasInstant;
};

// Runs the event loop until every animation has ended, then lets the layouts they and the last events asked for
// settle (a relayout can ask for another).
inline bool waitForAnimations(std::chrono::milliseconds timeout = std::chrono::seconds(60))
{
    const bool ended = waitUntil([] { return !MacTheme::isAnimating(); }, timeout);
    for (int pass = 0; pass < 5; ++pass) {
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
    }
    return ended;
}

} // namespace varnel::test
