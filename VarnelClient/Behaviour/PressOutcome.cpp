#include "Behaviour/PressOutcome.h"

#include "Behaviour/ApplicationBehaviour.h"
#include "Behaviour/KeyboardFocus.h"
#include "Behaviour/RowBehaviour.h"
#include "Theme/AccessibleUnit.h"
#include "Theme/MacTheme.h"
#include "Theme/ServiceText.h"
#include "Theme/ThemeWidgets.h"

#include <QAbstractButton>
#include <QApplication>
#include <QBoxLayout>
#include <QCoreApplication>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

#include <algorithm>
#include <cstdlib>
#include <utility>
#include <vector>

namespace varnel {

namespace {

constexpr char lineName[] = "pressOutcome";
constexpr char ruleName[] = "pressOutcomeRule";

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

// The nearest column (or row) of items around `control`, and the index of the item in it that holds the control.
std::optional<std::pair<QBoxLayout *, int>> nearestBox(QWidget *control, bool column)
{
    for (QWidget *anchor = control; anchor->parentWidget() && !anchor->isWindow(); anchor = anchor->parentWidget()) {
        QLayout *layout = anchor->parentWidget()->layout();
        std::vector<std::pair<QLayout *, int>> path;
        if (!layout || !pathTo(layout, anchor, path))
            continue;
        for (auto step = path.rbegin(); step != path.rend(); ++step) {
            auto *box = qobject_cast<QBoxLayout *>(step->first);
            if (box && isColumn(box) == column)
                return std::pair(box, step->second);
        }
    }
    return std::nullopt;
}

// Puts `line` in the nearest column around `control`, right after the item that holds it (a row of buttons, the
// control itself), or right before it. False when no column holds it.
bool insertBeside(QWidget *control, QWidget *line, bool above = false)
{
    const auto column = nearestBox(control, true);
    if (!column)
        return false;
    column->first->insertWidget(column->second + (above ? 0 : 1), line);
    return true;
}

// Where in the nearest row of items around `control` a line goes on the control's own line: after the row's flexible
// part (the record's text, a stretch) where one precedes the control, else before the first flexible part after it,
// else right before it.
std::optional<std::pair<QBoxLayout *, int>> spotAlongside(QWidget *control)
{
    const auto found = nearestBox(control, false);
    if (!found)
        return std::nullopt;
    QBoxLayout *row = found->first;
    const int at = found->second;
    const auto flexible = [row](int index) { return row->itemAt(index)->spacerItem() != nullptr || row->stretch(index) > 0; };
    for (int before = at - 1; before >= 0; --before)
        if (flexible(before))
            return std::pair(row, before + 1);
    for (int after = at + 1; after < row->count(); ++after)
        if (flexible(after))
            return std::pair(row, after);
    return found;
}

// The heights `widget` and each of its ancestors within `page`'s content ask of their layouts at their widths now.
std::vector<int> askedHeights(QWidget *widget, const QScrollArea *page)
{
    std::vector<int> heights;
    for (QWidget *part = widget; part && part != page->widget() && !part->isWindow(); part = part->parentWidget()) {
        if (QLayout *layout = part->layout()) {
            layout->invalidate();
            heights.push_back(layout->hasHeightForWidth() ? layout->totalHeightForWidth(part->width())
                                                          : layout->totalSizeHint().height());
        }
    }
    return heights;
}

// Whether any of `now` is more than `was` asked.
bool asksMore(const std::vector<int> &was, const std::vector<int> &now)
{
    for (std::size_t index = 0; index < std::min(was.size(), now.size()); ++index)
        if (now[index] > was[index])
            return true;
    return was.size() != now.size();
}

// Whether `line` stands in a column of its parent's layout (not in a row beside its control).
bool inColumn(QWidget *line)
{
    QLayout *layout = line->parentWidget() ? line->parentWidget()->layout() : nullptr;
    std::vector<std::pair<QLayout *, int>> path;
    return !layout || !pathTo(layout, line, path) || isColumn(path.back().first);
}

// What the user may press next and sees: each enabled button of `window` whose middle shows, and where.
std::vector<std::pair<QPointer<QWidget>, QPoint>> pressablesInView(QWidget *window)
{
    std::vector<std::pair<QPointer<QWidget>, QPoint>> places;
    for (QAbstractButton *button : window->findChildren<QAbstractButton *>()) {
        if (button->window() != window || !button->isVisible() || !button->isEnabled()
            || !button->visibleRegion().contains(button->rect().center()))
            continue;
        places.emplace_back(button, button->mapTo(window, QPoint()));
    }
    return places;
}

// Whether any of `places` moved or went since.
bool anyMoved(const std::vector<std::pair<QPointer<QWidget>, QPoint>> &places)
{
    return std::any_of(places.begin(), places.end(), [](const auto &place) {
        return !place.first || !place.first->isVisible()
            || place.first->mapTo(place.first->window(), QPoint()) != place.second;
    });
}

// Every outcome rule of `window`'s panels (found by name: the rule is no QObject type of its own).
QList<PressOutcome *> rulesIn(const QWidget *window)
{
    QList<PressOutcome *> rules;
    for (QObject *object : window->findChildren<QObject *>(QString::fromLatin1(ruleName)))
        rules.append(static_cast<PressOutcome *>(object));
    return rules;
}

QScrollArea *pageOf(const QWidget *widget)
{
    for (QWidget *ancestor = widget->parentWidget(); ancestor; ancestor = ancestor->parentWidget())
        if (auto *area = qobject_cast<QScrollArea *>(ancestor))
            return area;
    return nullptr;
}

// How many of `widget`'s pixel rows show in the view of its page, once the page has settled.
int shownPart(QWidget *widget)
{
    if (!widget || !widget->isVisible())
        return 0;
    QScrollArea *area = pageOf(widget);
    if (!area || !area->widget() || !area->widget()->isAncestorOf(widget))
        return widget->height();
    settlePage(area);
    if (!widget->isVisible())
        return 0;
    const int top = widget->mapTo(area->viewport(), QPoint(0, 0)).y();
    return std::max(0, std::min(top + widget->height(), area->viewport()->height()) - std::max(top, 0));
}

// `area`'s page laid out as it stands, the page's scroll anchor not following.
void layOut(QScrollArea *area)
{
    if (QLayout *layout = area->widget()->layout())
        layout->activate();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
}

// Where `control` shows in the view of its page once the page has settled, if it shows on a page.
std::optional<int> shownTop(QWidget *control)
{
    QScrollArea *area = control && control->isVisible() ? pageOf(control) : nullptr;
    if (!area || !area->widget() || !area->widget()->isAncestorOf(control))
        return std::nullopt;
    settlePage(area);
    return control->mapTo(area->viewport(), QPoint(0, 0)).y();
}

} // namespace

PressOutcome::Pressed::Pressed(QWidget *control)
{
    for (QWidget *widget = control; widget; widget = widget->isWindow() ? nullptr : widget->parentWidget())
        m_trail.emplace_back(widget);
}

QWidget *PressOutcome::Pressed::placeIn(const QWidget *panel) const
{
    for (const QPointer<QWidget> &widget : m_trail)
        if (widget && panel->isAncestorOf(widget) && widget->isVisibleTo(panel))
            return widget;
    return nullptr;
}

PressOutcome::PressOutcome(QWidget *panel, std::function<State()> state)
    : QObject(panel), m_panel(panel), m_state(std::move(state))
{
    setObjectName(QString::fromLatin1(ruleName));
    // The answer hides the pressed control, or the place where the keyboard waited for it: the keyboard is handed
    // on to a place the user did not choose (the next control of the chain, the card around it).
    connect(qApp, &QApplication::focusChanged, this, [this](QWidget *old, QWidget *now) {
        QWidget *control = m_pressed.control();
        if (m_awaited && old && control && (old == control || waitingFor(old) == control)
            && (!old->isVisible() || !old->isVisibleTo(old->window())))
            m_strayed = now;
    });
}

void PressOutcome::follow(QAbstractButton *button)
{
    connect(button, &QAbstractButton::clicked, this, [this, button] { expect(button); });
}

void PressOutcome::followRead(QAbstractButton *button)
{
    connect(button, &QAbstractButton::clicked, this, [this, button] { expect(button, false); });
}

void PressOutcome::expect(const Pressed &control, bool successToo)
{
    // A press takes every shown outcome in the window away, and ends its settling. Their room stays until an answer
    // comes: the row below, or the next button the user reaches for, is where it was drawn.
    for (PressOutcome *other : rulesIn(m_panel->window())) {
        other->stopJudging();
        other->keepRoom();
    }
    m_pressed = control;
    m_strayed.clear();
    m_announced = announcementMark();
    place(control);
    m_awaited = true;
    m_successToo = successToo;
    update();
}

void PressOutcome::moveTo(const Pressed &control)
{
    m_pressed = control;
    // The record left the place it stood in: the room kept there is no longer its outcome's.
    releaseRoom();
    // An outcome still awaited shows there when it comes.
    if (!m_line || m_line->isHidden())
        return;
    place(control);
    m_line->setVisible(m_placed);
}

QPointer<QWidget> PressOutcome::pressedIn(QObject *sender)
{
    auto *row = qobject_cast<QWidget *>(sender);
    if (!row)
        return nullptr;
    QWidget *focus = row->window()->focusWidget();
    return focus && row->isAncestorOf(focus) && qobject_cast<QAbstractButton *>(focus) ? focus : row;
}

void PressOutcome::setOwnLines(QWidget *error, QWidget *success)
{
    for (QWidget *line : { m_ownError.data(), m_ownSuccess.data() })
        if (line)
            line->removeEventFilter(this);
    m_ownError = error;
    m_ownSuccess = success;
    // Where the panel's lines go as the page settles decides whether the outcome is repeated. The keyboard may rest
    // on them, with its ring around their words.
    for (QWidget *line : { error, success }) {
        if (line) {
            line->installEventFilter(this);
            giveRingRoom(line);
        }
    }
}

bool PressOutcome::eventFilter(QObject *watched, QEvent *event)
{
    switch (event->type()) {
    case QEvent::Move:
    case QEvent::Resize:
    case QEvent::Show:
    case QEvent::Hide:
        judgeLater();
        break;
    default:
        break;
    }
    return QObject::eventFilter(watched, event);
}

bool PressOutcome::inView(QWidget *line)
{
    return shownPart(line) > 0;
}

void PressOutcome::place(const Pressed &pressed)
{
    if (!m_line) {
        m_line = new QWidget(m_panel);
        m_line->setObjectName(QString::fromLatin1(lineName));
        // Where the keyboard rests on it, it reads as the outcome it shows, not as a nameless filler around it.
        readAsOneElement(m_line);
        // As wide as the column it joins, never wider: widening a row's column of buttons would move the button
        // just pressed from under the pointer.
        m_line->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
        auto *column = new QVBoxLayout(m_line);
        // The line keeps the keyboard's place when its control went with the answer: room around its words for
        // the ring that then shows it has the focus.
        column->setContentsMargins(ringRoomAcross, ringRoomAlong, ringRoomAcross, ringRoomAlong);
        column->setSpacing(4);
        // A repeat looks as the panel's own line for the same outcome does (a refusal the panel shows as a warning
        // is no danger beside the button).
        const auto lookOf = [](QWidget *own, const QString &symbol, const MacTheme::ThemeColor &color) {
            const auto *line = qobject_cast<MessageLine *>(own);
            return line ? std::pair(line->symbol(), line->color()) : std::pair(symbol, color);
        };
        const auto [errorSymbol, errorColor] =
            lookOf(m_ownError, QStringLiteral("exclamationmark.triangle.fill"), MacTheme::danger());
        m_error = new MessageLine(errorSymbol, errorColor, m_line);
        m_error->setObjectName(QStringLiteral("pressOutcomeError"));
        column->addWidget(m_error);
        const auto [successSymbol, successColor] =
            lookOf(m_ownSuccess, QStringLiteral("checkmark.shield.fill"), MacTheme::success());
        m_success = new MessageLine(successSymbol, successColor, m_line);
        m_success->setObjectName(QStringLiteral("pressOutcomeSuccess"));
        column->addWidget(m_success);
        // Shown again whenever the page settles or scrolls: announced once, as the outcome comes.
        readAsRepeat(m_error);
        readAsRepeat(m_success);
        m_line->hide();
    }
    m_line->hide();
    // Out of its old place first: where the control sits is counted without it.
    takeOut(m_line);
    QWidget *control = pressed.placeIn(m_panel);
    m_line->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    m_placed = control && insertBeside(control, m_line);
    m_controlGone = !pressed.control() || control != pressed.control();
    if (QScrollArea *area = m_placed ? pageOf(m_line) : nullptr) {
        QScrollBar *bar = area->verticalScrollBar();
        connect(bar, &QScrollBar::valueChanged, this, &PressOutcome::hideWhenOwnLineShows, Qt::UniqueConnection);
        connect(bar, &QScrollBar::valueChanged, this, &PressOutcome::judgeLater, Qt::UniqueConnection);
        connect(bar, &QScrollBar::rangeChanged, this, &PressOutcome::judgeLater, Qt::UniqueConnection);
        // The user moved the page: what shows now is the user's choice, and only the panel's own line coming into
        // view takes the repeat away.
        connect(bar, &QScrollBar::actionTriggered, this, &PressOutcome::stopJudging, Qt::UniqueConnection);
    }
}

bool PressOutcome::repeats(const std::optional<QString> &text, QWidget *own)
{
    // Repeated only where the panel's own line is out of view; a line partly in view is shown whole instead.
    const int shown = text ? shownPart(own) : 0;
    if (shown == 0)
        return text.has_value();
    if (shown < own->height())
        bringIntoView(own);
    return false;
}

void PressOutcome::judgeLater()
{
    if (!m_judging || m_judgeScheduled)
        return;
    m_judgeScheduled = true;
    // After what is posted now: the layout the change asked for, and the page following its place.
    QMetaObject::invokeMethod(this, &PressOutcome::judge, Qt::QueuedConnection);
}

void PressOutcome::judge()
{
    m_judgeScheduled = false;
    if (!m_judging || !m_line || !m_panel->isVisible())
        return;
    // The line holding the focus stays: hiding it would send the focus, and the page with it, elsewhere.
    const QWidget *focus = m_line->window()->focusWidget();
    if (focus && (focus == m_line || m_line->isAncestorOf(focus)))
        return;
    const bool error = repeats(m_shown.error, m_ownError);
    const bool success = repeats(m_shown.success, m_ownSuccess);
    if (error == !m_error->isHidden() && success == !m_success->isHidden())
        return;
    const bool returns = m_line->isHidden() && (error || success);
    if (returns && ++m_returns > 2) {
        stopJudging();
        return;
    }
    m_error->setVisible(error);
    m_success->setVisible(success);
    m_line->setVisible(error || success);
    if (returns)
        bringIntoView(m_line);
}

void PressOutcome::stopJudging()
{
    m_judging = false;
}

void PressOutcome::hideWhenOwnLineShows()
{
    if (!m_line || !m_line->isVisible())
        return;
    // The line holding the keyboard stays: the wheel or the bar moves the view, never the keyboard, which would go
    // wherever Qt hands it on (the card around the line, read whole).
    if (QWidget *focus = m_line->window()->focusWidget(); focus && (focus == m_line || m_line->isAncestorOf(focus)))
        return;
    // Never two copies on screen: the panel's own line is the one that stays.
    if (m_error->isVisible() && inView(m_ownError))
        m_error->hide();
    if (m_success->isVisible() && inView(m_ownSuccess))
        m_success->hide();
    if (m_error->isHidden() && m_success->isHidden())
        m_line->hide();
}

void PressOutcome::update()
{
    // A line placed in a row goes with the row when the answer builds the rows again: an outcome still awaited gets
    // a new one, placed below.
    if (!m_line && !m_awaited)
        return;
    State state = m_state();
    if (!m_successToo)
        state.success.reset();
    if (!m_awaited) {
        // A shown outcome stays while the panel says the same. One the panel takes away as it starts something
        // leaves its room until that answers.
        if (state.error != m_shown.error || state.success != m_shown.success) {
            stopJudging();
            if (state.running && !m_line->isHidden()) {
                keepRoom();
                m_roomWhileRunning = true;
            } else {
                if (m_line->isVisibleTo(m_line->parentWidget()))
                    m_line->hide();
                // The outcome this room was kept for is gone for good (the list read again).
                if (!state.running)
                    releaseRoom();
            }
        }
        if (!state.running && std::exchange(m_roomWhileRunning, false))
            releaseRoom();
        return;
    }
    if (state.running) {
        // The answer took the control away and the panel shows its outcome while it still reads what followed
        // (a write's events): the keyboard rests on the outcome now, before the place Qt handed it to is told.
        restOnEarlyOutcome(state);
        return;
    }
    m_awaited = false;
    m_shown = state;
    // Placed again: the answer may have hidden or rebuilt the part of the panel that held the control.
    place(m_pressed);
    // What the row around the control asks with the room still in it: the line taking its place asks no more where it
    // fits there.
    QWidget *holder = m_pressed.control() ? m_pressed.control()->parentWidget() : nullptr;
    QScrollArea *page = holder && m_room ? pageOf(holder) : nullptr;
    const std::vector<int> askedWithRoom = page ? askedHeights(holder, page) : std::vector<int>();
    const bool tookRoom = takeRoomsPlace();
    // This press's room goes. Another press's stays: closing it now would move what the user may be about to click,
    // the answer having come sooner than that click. It closes as the user moves the page, or as its outcome goes for
    // good.
    releaseRoom();
    // Judged now, and again as the page settles: the layout may yet move the panel's own line in or out of view.
    m_judging = m_placed && (state.error || state.success);
    m_returns = 0;
    judgeLater();
    const bool error = repeats(state.error, m_ownError);
    const bool success = repeats(state.success, m_ownSuccess);
    m_error->setText(state.error.value_or(QString()));
    m_error->setToolTip(state.error ? state.errorToolTip : QString());
    m_error->setVisible(error);
    m_success->setText(state.success.value_or(QString()));
    m_success->setToolTip(state.success ? state.successToolTip : QString());
    m_success->setVisible(success);
    // Where the control shows before its line does: the line goes beside it and it stays there, wherever the page
    // keeps another control just pressed.
    const std::optional<int> controlTop = m_controlGone ? std::nullopt : shownTop(m_pressed.control());
    // An outcome that is the page itself (a list read again in place) needs no line.
    const bool shows = m_placed && (error || success);
    // On the control's own line, or under it, where it fits there: nothing the user may press next moves, above it
    // or below.
    // Where it took the room the last outcome left, it stays there if it fits: the row keeps its height.
    const bool inRoom = tookRoom && page && !asksMore(askedWithRoom, askedHeights(holder, page));
    const bool alongside = shows && controlTop && (inRoom || (!tookRoom && placeAlongside()));
    m_line->setVisible(shows);
    // A part around the line holding the keyboard (the row it rests on) now shows the outcome too: read by it.
    if (QWidget *focus = m_line->window()->focusWidget(); focus && m_line->isVisible() && focus->isAncestorOf(m_line))
        renameByDefault(focus);
    // A new outcome is news though its words be the last one's: told once, by the line that shows it, unless the
    // panel's own line told it since the press. Where the panel has no line of its own for it, the repeat alone
    // shows this press's outcome, whatever another press's line said in the same words.
    const auto announce = [this](MessageLine *repeat, bool repeated, QWidget *own) {
        if (!own)
            announceOwnOutcome(repeat);
        else
            announceOutcome(repeated ? repeat : own, m_announced);
    };
    if (state.error)
        announce(m_error, error, m_ownError);
    if (state.success)
        announce(m_success, success, m_ownSuccess);
    // Nothing to announce: a reader waiting for an outcome hears where the keyboard is now, not seconds later.
    if (!state.error && !state.success)
        outcomeShownInPlace(m_panel->window());
    // Once the panel has rendered the answer whole: the button may come back for the keyboard.
    if (!m_controlGone && (state.error || state.success))
        QMetaObject::invokeMethod(this, [this, button = QPointer(m_pressed.control())] { restBesideOutcome(button); },
                                  Qt::QueuedConnection);
    // Focus left with the control stays beside its outcome, not wherever the focus chain would carry it (and the
    // page with it).
    const QWidget *focus = m_panel->window()->focusWidget();
    const bool strayed = m_controlGone && (!focus || !focus->isVisible() || (m_strayed && focus == m_strayed));
    m_strayed.clear();
    if (!m_line->isVisible()) {
        if (strayed)
            restOn(shownOutcome());
        return;
    }
    if (strayed)
        restOn(m_line);
    if (controlTop && !alongside)
        fitAboveItsControl(*controlTop);
    bringIntoView(m_line);
}

void PressOutcome::restOnEarlyOutcome(const State &state)
{
    QWidget *focus = m_panel->window()->focusWidget();
    if (!m_strayed || focus != m_strayed)
        return;
    QWidget *own = state.error ? m_ownError.data() : state.success ? m_ownSuccess.data() : nullptr;
    if (!own || !own->isVisible())
        return;
    m_strayed.clear();
    restOn(own);
}

QWidget *PressOutcome::shownOutcome() const
{
    if (m_line && m_line->isVisible())
        return m_line;
    for (QWidget *own : { m_ownError.data(), m_ownSuccess.data() })
        if (own && own->isVisible())
            return own;
    return nullptr;
}

void PressOutcome::restOn(QWidget *line)
{
    if (!line)
        return;
    // Where the keyboard rests it is read by the outcome it shows.
    if (line == m_line)
        m_line->setAccessibleName(spokenText(m_error->isVisible() ? m_error->text() : m_success->text()));
    line->setFocusPolicy(Qt::ClickFocus);
    line->setFocus(Qt::OtherFocusReason);
    bringIntoView(line);
}

void PressOutcome::fitAboveItsControl(int top)
{
    // Under the control, the line would push down the rows below it, whose buttons the user may reach for next. It
    // goes above the control instead and the page follows the control, which stays under the pointer for a second
    // click: only what is above moves. Where the line would not show whole above a control at the view's top edge,
    // or the page cannot follow that far (a page that fits its view), it stays under: the control stays rather than
    // the rows below.
    QWidget *control = m_pressed.control();
    QScrollArea *area = pageOf(m_line);
    if (!control || !control->isVisible() || !area || !area->widget() || !area->widget()->isAncestorOf(control))
        return;
    settlePage(area);
    QWidget *content = area->widget();
    const QWidget *viewport = area->viewport();
    QScrollBar *bar = area->verticalScrollBar();
    // The value that shows the control at `top` again.
    const auto keepingControl = [&] { return bar->value() + control->mapTo(viewport, QPoint(0, 0)).y() - top; };
    // How far the line's top is above the control's in the page (negative under it).
    const auto lineAbove = [&] {
        return control->mapTo(content, QPoint(0, 0)).y() - m_line->mapTo(content, QPoint(0, 0)).y();
    };
    const bool under = lineAbove() < 0;
    if (under && top + control->height() <= viewport->height()) {
        // Tried above and measured, laid out without the page following the trial: only where the line ends up
        // is the page's to follow.
        takeOut(m_line);
        if (!insertBeside(control, m_line, true))
            insertBeside(control, m_line);
        layOut(area);
        if (lineAbove() > 0 && (keepingControl() > bar->maximum() || lineAbove() > top)) {
            takeOut(m_line);
            insertBeside(control, m_line);
            layOut(area);
        }
    }
    bar->setValue(keepingControl());
    if (!under || lineAbove() < 0)
        return;
    // Another press's room above the control is the room this line takes: what stands above that room stays too.
    const int controlInPage = control->mapTo(content, QPoint(0, 0)).y();
    bool released = false;
    for (PressOutcome *other : rulesIn(m_panel->window())) {
        if (other != this && other->m_room && content->isAncestorOf(other->m_room)
            && other->m_room->mapTo(content, QPoint(0, 0)).y() < controlInPage) {
            other->releaseRoom();
            released = true;
        }
    }
    if (released) {
        settlePage(area);
        bar->setValue(keepingControl());
    }
}

void PressOutcome::restBesideOutcome(QWidget *control)
{
    // A button the answer leaves unavailable (what it needs was used up) would keep the keyboard on the nameless
    // place it waited in: the keyboard rests on the outcome instead, read by it, and Tab goes on from there.
    if (!control || control->isEnabled() || !m_line || !m_panel->isVisible())
        return;
    QWidget *focus = control->window()->focusWidget();
    if (!focus || waitingFor(focus) != control)
        return;
    restOn(shownOutcome());
}

bool PressOutcome::placeAlongside()
{
    QWidget *control = m_pressed.control();
    QScrollArea *area = pageOf(m_line);
    if (!control || !area || !control->parentWidget())
        return false;
    const auto pressables = pressablesInView(m_panel->window());
    // What holds the control, and the line wherever it goes near it.
    const std::vector<int> asked = askedHeights(control->parentWidget(), area);
    // Tried and measured: the line stays only where the row, and what holds it, ask no more height for it (their
    // text not squeezed onto more lines), it moved nothing shown, and it shows whole.
    const auto movesNothing = [&] {
        m_line->show();
        if (asksMore(asked, askedHeights(control->parentWidget(), area)))
            return false;
        layOut(area);
        settlePage(area);
        return m_line->isVisible() && !anyMoved(pressables) && shownPart(m_line) == m_line->height();
    };
    const auto spot = spotAlongside(control);
    if (spot && spot->first->parentWidget()) {
        takeOut(m_line);
        // Never wider than its words: the row's own text keeps the room it had.
        m_line->setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Preferred);
        spot->first->insertWidget(spot->second, m_line, 0, Qt::AlignVCenter);
        if (movesNothing())
            return true;
        m_line->hide();
        takeOut(m_line);
        m_line->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
        insertBeside(control, m_line);
    }
    // Under it, in a part of the row shorter than the row (a column of actions beside a longer text).
    if (movesNothing())
        return true;
    m_line->hide();
    layOut(area);
    return false;
}

void PressOutcome::keepRoom()
{
    if (!m_line || m_line->isHidden())
        return;
    // Beside its control on the row's own line, it leaves nothing below to hold in place.
    if (!inColumn(m_line)) {
        m_line->hide();
        return;
    }
    QWidget *parent = m_line->parentWidget();
    QLayout *layout = parent ? parent->layout() : nullptr;
    if (!layout || m_room) {
        m_line->hide();
        return;
    }
    m_roomControl = m_pressed.control();
    auto *room = new QWidget(parent);
    room->setObjectName(QStringLiteral("pressOutcomeRoom"));
    room->setFocusPolicy(Qt::NoFocus);
    room->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    room->setFixedHeight(m_line->height() > 0 ? m_line->height() : m_line->sizeHint().height());
    if (QLayoutItem *was = layout->replaceWidget(m_line, room)) {
        delete was;
        room->show();
        m_room = room;
        // Closed as the user moves the page, when what stands below moves anyway.
        if (QScrollArea *area = pageOf(room))
            connect(area->verticalScrollBar(), &QScrollBar::actionTriggered, room, &QObject::deleteLater);
    } else {
        delete room;
    }
    m_line->hide();
}

bool PressOutcome::takeRoomsPlace()
{
    QWidget *control = m_pressed.control();
    if (!m_placed || !m_room || !control || !m_roomControl || m_room->parentWidget() != m_line->parentWidget())
        return false;
    QLayout *layout = m_line->parentWidget()->layout();
    std::vector<std::pair<QLayout *, int>> toLine;
    std::vector<std::pair<QLayout *, int>> toRoom;
    if (!layout || !pathTo(layout, m_line, toLine) || !pathTo(layout, m_room, toRoom))
        return false;
    // Beside the same part of the column: the item just before the line holds the control now, and held the one the
    // room's line stood beside, which is that item's neighbour on the room's side.
    auto *column = toLine.back().first;
    const int line = toLine.back().second;
    const int room = toRoom.back().second;
    if (toRoom.back().first != column || line < 1 || std::abs(line - room) > 2)
        return false;
    std::vector<std::pair<QLayout *, int>> unused;
    const auto holds = [&](QLayoutItem *item, const QWidget *widget) {
        if (item->widget())
            return item->widget() == widget || item->widget()->isAncestorOf(widget);
        if (!item->layout())
            return false;
        for (const QWidget *part = widget; part && part != m_line->parentWidget(); part = part->parentWidget()) {
            unused.clear();
            if (pathTo(item->layout(), part, unused))
                return true;
        }
        return false;
    };
    QLayoutItem *beside = column->itemAt(line - 1);
    if (!holds(beside, control) || !holds(beside, m_roomControl))
        return false;
    takeOut(m_line);
    if (QLayoutItem *was = layout->replaceWidget(m_room, m_line)) {
        delete was;
        delete m_room.data();
        // Shown at once, as tall as the room was: the pages settle on the way with the row at its height.
        m_line->show();
        return true;
    }
    place(m_pressed);
    return false;
}

void PressOutcome::releaseRoom()
{
    m_roomWhileRunning = false;
    delete m_room.data();
}

} // namespace varnel
