#pragma once

#include <QWidget>

namespace varnel {

// A widget assistive technology reads as one element, by its accessible name (a figure's title and value, say): the
// labels drawn inside it are not read apart.
class AccessibleUnit : public QWidget
{
    Q_OBJECT

public:
    explicit AccessibleUnit(QWidget *parent = nullptr);
};

// From now on, a label of service text (a NaturalWidthLabel, or one clippedToWidth()) without an accessible name of
// its own is read as its text spoken: without the direction controls and zero-width characters the screen shows
// nothing for. Installed once; the widgets concerned install it.
void readServiceTextAsSpoken();

} // namespace varnel
