#include "Theme/PressOutcome.h"

#include "Theme/MacTheme.h"
#include "Theme/RowBehaviour.h"
#include "Theme/ThemeWidgets.h"

#include <QAbstractButton>
#include <QBoxLayout>
#include <QVBoxLayout>

#include <vector>

namespace varnel {

namespace {

constexpr char lineName[] = "pressOutcome";

// The layouts from `layout` down to the item that holds `widget`, each with that item's index.
bool pathTo(QLayout *layout, const QWidget *widget, std::vector<std::pair<QLayout *, int>> &path)
{
    for (int index = 0; index < layout->count(); ++index) {
        QLayoutItem *item = layout->itemAt(index);
        path.emplace_back(layout, index);
        if (item->widget() == widget || (item->layout() && pathTo(item->layout(), widget, path)))
            return true;
        path.pop_back();
    }
    return false;
}

bool isColumn(const QLayout *layout)
{
    const auto *box = qobject_cast<const QBoxLayout *>(layout);
    return box && (box->direction() == QBoxLayout::TopToBottom || box->direction() == QBoxLayout::BottomToTop);
}

// Takes `widget` out of whichever layout of its parent holds it, however deep.
void takeOut(QWidget *widget)
{
    QLayout *layout = widget->parentWidget() ? widget->parentWidget()->layout() : nullptr;
    std::vector<std::pair<QLayout *, int>> path;
    if (layout && pathTo(layout, widget, path))
        delete path.back().first->takeAt(path.back().second);
}

// Puts `line` in the nearest column around `control`, right after the item that holds it (a row of buttons, the
// control itself). False when no column holds it.
bool insertUnder(QWidget *control, QWidget *line)
{
    for (QWidget *anchor = control; anchor->parentWidget() && !anchor->isWindow(); anchor = anchor->parentWidget()) {
        QLayout *layout = anchor->parentWidget()->layout();
        std::vector<std::pair<QLayout *, int>> path;
        if (!layout || !pathTo(layout, anchor, path))
            continue;
        for (auto step = path.rbegin(); step != path.rend(); ++step) {
            if (isColumn(step->first)) {
                static_cast<QBoxLayout *>(step->first)->insertWidget(step->second + 1, line);
                return true;
            }
        }
    }
    return false;
}

} // namespace

PressOutcome::PressOutcome(QWidget *panel, std::function<State()> state)
    : QObject(panel), m_panel(panel), m_state(std::move(state))
{
}

void PressOutcome::follow(QAbstractButton *button)
{
    connect(button, &QAbstractButton::clicked, this, [this, button] { expect(button); });
}

void PressOutcome::followRead(QAbstractButton *button)
{
    connect(button, &QAbstractButton::clicked, this, [this, button] { expect(button, false); });
}

void PressOutcome::expect(QWidget *control, bool successToo)
{
    for (QWidget *other : control->window()->findChildren<QWidget *>(QString::fromLatin1(lineName)))
        other->hide();
    place(control);
    m_awaited = true;
    m_successToo = successToo;
    update();
}

QPointer<QWidget> PressOutcome::pressedIn(QObject *sender)
{
    auto *row = qobject_cast<QWidget *>(sender);
    if (!row)
        return nullptr;
    QWidget *focus = row->window()->focusWidget();
    return focus && row->isAncestorOf(focus) && qobject_cast<QAbstractButton *>(focus) ? focus : row;
}

void PressOutcome::place(QWidget *control)
{
    if (!m_line) {
        m_line = new QWidget(m_panel);
        m_line->setObjectName(QString::fromLatin1(lineName));
        auto *column = new QVBoxLayout(m_line);
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(4);
        m_error = new MessageLine(QStringLiteral("exclamationmark.triangle.fill"), MacTheme::danger(), m_line);
        m_error->setObjectName(QStringLiteral("pressOutcomeError"));
        column->addWidget(m_error);
        m_success = new MessageLine(QStringLiteral("checkmark.shield.fill"), MacTheme::success(), m_line);
        m_success->setObjectName(QStringLiteral("pressOutcomeSuccess"));
        column->addWidget(m_success);
        m_line->hide();
    }
    m_line->hide();
    // Out of its old place first: where the control sits is counted without it.
    takeOut(m_line);
    m_placed = insertUnder(control, m_line);
}

void PressOutcome::update()
{
    if (!m_line)
        return;
    State state = m_state();
    if (!m_successToo)
        state.success.reset();
    if (!m_awaited) {
        // A shown outcome stays while the panel says the same.
        if (m_line->isVisibleTo(m_line->parentWidget())
            && (state.error != m_shown.error || state.success != m_shown.success))
            m_line->hide();
        return;
    }
    if (state.running)
        return;
    m_awaited = false;
    m_shown = state;
    m_error->setText(state.error.value_or(QString()));
    m_error->setVisible(state.error.has_value());
    m_success->setText(state.success.value_or(QString()));
    m_success->setVisible(state.success.has_value());
    // An outcome that is the page itself (a list read again in place) needs no line.
    m_line->setVisible(m_placed && (state.error || state.success));
    if (m_line->isVisible())
        bringIntoView(m_line);
}

} // namespace varnel
