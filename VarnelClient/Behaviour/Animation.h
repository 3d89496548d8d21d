#pragma once

#include <QAbstractAnimation>

namespace varnel::MacTheme {

// Every animation of the client starts here. With instant motion on (tests turn it on, so that what they measure
// is the settled screen) a finite animation ends at once: its last value and `finished` arrive before this
// returns, and an endless one (a spinner) is not started. Reduce motion is the user's setting; this is not.
void startAnimation(QAbstractAnimation *animation,
                    QAbstractAnimation::DeletionPolicy policy = QAbstractAnimation::KeepWhenStopped);
bool instantMotion();
void setInstantMotion(bool instant);
// Whether a finite animation started above is still running.
bool isAnimating();
// The same for those in `root`'s object tree, `besides` aside.
bool isAnimatingWithin(const QObject *root, const QAbstractAnimation *besides = nullptr);

} // namespace varnel::MacTheme
