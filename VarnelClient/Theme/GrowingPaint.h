#pragma once

class QWidget;

namespace varnel {

// `widget`, which grows as the lists it holds build their rows, paints only what a change of its height uncovers and
// the band `edge` high above its bottom edge (where its rounded corners and shadow were and are now), not all of
// itself again each time a row is built below the view; a change of its width paints it whole.
void paintsWhatItsGrowthUncovers(QWidget *widget, int edge);

// The widgets around `list` up to `page` that paint nothing of their own (plain containers) paint only what their
// growth uncovers too: what they hold paints itself again where it moves.
void containersPaintOnlyTheirGrowth(QWidget *list, const QWidget *page);

} // namespace varnel
