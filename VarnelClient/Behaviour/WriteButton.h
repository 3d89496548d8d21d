#pragma once

class QAbstractButton;

namespace varnel {

// One press, one write. A double-click on a button that sends a write is one press the user means: its second
// press (the double-click event, or a press within the platform's double-click interval of the press before on
// any write button, at its place on the screen or at the same place on the same button) is taken by nothing, even when the
// first write has already been answered and the button is enabled again, moved, or another write button has moved
// under the pointer. While its write runs,
// the screen keeps the button disabled, so it takes no press at all.
void guardWriteButton(QAbstractButton *button);

} // namespace varnel
