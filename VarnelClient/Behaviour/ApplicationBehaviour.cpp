#include "Behaviour/ApplicationBehaviour.h"

#include "Behaviour/KeyboardFocus.h"
#include "Behaviour/PointerAim.h"
#include "Behaviour/RowBehaviour.h"
#include "Behaviour/SheetBehaviour.h"
#include "Layout/ScrollAnchor.h"
#include "Theme/AccessibleUnit.h"
#include "Theme/MacTheme.h"

#include <QAbstractButton>
#include <QAbstractScrollArea>
#include <QAbstractSpinBox>
#include <QApplication>
#include <QComboBox>
#include <QKeyEvent>
#include <QLayout>
#include <QLibraryInfo>
#include <QLineEdit>
#include <QPointer>
#include <QScrollArea>
#include <QScrollBar>
#include <QTranslator>
#include <QWheelEvent>

#include <cstdlib>

namespace varnel {

namespace {

constexpr char focusAnchorProperty[] = "varnelFocusAnchor";
constexpr char anchoredButtonProperty[] = "varnelAnchoredButton";
constexpr char busyPlaceName[] = "busyPlace";

bool isPicker(const QWidget *widget)
{
    return qobject_cast<const QComboBox *>(widget) || qobject_cast<const QAbstractSpinBox *>(widget);
}

// The picker a widget belongs to: itself, or the picker whose editor it is.
QWidget *pickerOf(QWidget *widget)
{
    for (int level = 0; widget && level < 2; ++level, widget = widget->parentWidget()) {
        if (isPicker(widget))
            return widget;
        if (widget->isWindow())
            break;
    }
    return nullptr;
}

// Hands a wheel over `picker` to the first of its ancestors that takes it (the page's scroll area).
void scrollAround(QWidget *picker, QWidget *receiver, const QWheelEvent *wheel)
{
    for (QWidget *ancestor = picker->parentWidget(); ancestor; ancestor = ancestor->parentWidget()) {
        QWheelEvent forwarded(receiver->mapTo(ancestor, wheel->position()), wheel->globalPosition(),
                              wheel->pixelDelta(), wheel->angleDelta(), wheel->buttons(), wheel->modifiers(),
                              wheel->phase(), wheel->inverted(), wheel->source(), wheel->pointingDevice());
        forwarded.setAccepted(false);
        QCoreApplication::sendEvent(ancestor, &forwarded);
        if (forwarded.isAccepted() || ancestor->isWindow())
            return;
    }
}

// The scroll area showing `widget` (or `widget` itself), within its window: a popup's list is no page's.
QAbstractScrollArea *scrollAreaAt(QWidget *widget)
{
    for (; widget; widget = widget->parentWidget()) {
        if (auto *area = qobject_cast<QAbstractScrollArea *>(widget))
            return area;
        if (widget->isWindow())
            break;
    }
    return nullptr;
}

// The scroll area around `area`, when `area` is a list nested in a scrolling page.
QAbstractScrollArea *outerArea(QAbstractScrollArea *area)
{
    return area->isWindow() ? nullptr : scrollAreaAt(area->parentWidget());
}

// Whether `bar` can move further towards its start (`towardsStart`) or its end.
bool canMove(const QScrollBar *bar, bool towardsStart)
{
    return towardsStart ? bar->value() > bar->minimum() : bar->value() < bar->maximum();
}

// Home goes to the top; End to the end, which the page keeps while it grows (see ScrollAnchor::followEnd).
void scrollToEdge(QScrollArea *area, bool start)
{
    if (start)
        area->verticalScrollBar()->setValue(area->verticalScrollBar()->minimum());
    else
        ScrollAnchor::attach(area)->followEnd();
}

// The scroll area that moves for a wheel reaching `receiver`: its view (after what the view shows has let the
// wheel pass) or one of its bars.
QAbstractScrollArea *wheeledArea(QWidget *receiver)
{
    auto *area = qobject_cast<QAbstractScrollArea *>(receiver->parentWidget());
    if (area && area->viewport() == receiver)
        return area;
    if (auto *bar = qobject_cast<QScrollBar *>(receiver)) {
        area = scrollAreaAt(bar->parentWidget());
        if (area && (area->verticalScrollBar() == bar || area->horizontalScrollBar() == bar))
            return area;
    }
    return nullptr;
}

// A wheel over a nested list that cannot scroll further its way goes to the page around it.
bool handWheelOn(QWidget *receiver, QWheelEvent *wheel)
{
    QAbstractScrollArea *inner = wheeledArea(receiver);
    QAbstractScrollArea *outer = inner ? outerArea(inner) : nullptr;
    if (!outer)
        return false;
    QPoint delta = wheel->angleDelta().isNull() ? wheel->pixelDelta() : wheel->angleDelta();
    const bool horizontal = std::abs(delta.x()) > std::abs(delta.y());
    const int along = horizontal ? delta.x() : delta.y();
    QScrollBar *bar = horizontal ? inner->horizontalScrollBar() : inner->verticalScrollBar();
    if (along == 0 || canMove(bar, along > 0))
        return false;
    QWidget *page = outer->viewport();
    QWheelEvent forwarded(page->mapFromGlobal(wheel->globalPosition()), wheel->globalPosition(), wheel->pixelDelta(),
                          wheel->angleDelta(), wheel->buttons(), wheel->modifiers(), wheel->phase(), wheel->inverted(),
                          wheel->source(), wheel->pointingDevice());
    QCoreApplication::sendEvent(page, &forwarded);
    // Taken, whether or not the page could move: the list under the pointer does not move either.
    wheel->accept();
    return true;
}

// Page Up and Down, Home and End that reach a scroll area unhandled: Home and End go to its edge, and a nested
// list already at the edge hands them to the page around it, as it does the wheel.
bool handKeyOn(QWidget *receiver, QKeyEvent *key)
{
    auto *area = qobject_cast<QScrollArea *>(receiver);
    if (!area)
        return false;
    const bool paging = key->matches(QKeySequence::MoveToNextPage) || key->matches(QKeySequence::MoveToPreviousPage);
    const bool edge = key->key() == Qt::Key_Home || key->key() == Qt::Key_End;
    if (!paging && !edge)
        return false;
    const bool towardsStart = key->matches(QKeySequence::MoveToPreviousPage) || key->key() == Qt::Key_Home;
    QScrollBar *bar = area->verticalScrollBar();
    QAbstractScrollArea *outer = outerArea(area);
    if (canMove(bar, towardsStart) || !outer) {
        if (!edge)
            return false;
        scrollToEdge(area, towardsStart);
    } else {
        QKeyEvent forwarded(key->type(), key->key(), key->modifiers(), key->text(), key->isAutoRepeat(),
                            ushort(key->count()));
        QCoreApplication::sendEvent(outer, &forwarded);
    }
    key->accept();
    return true;
}

// Page Up and Down, Home and End that reach the window from a control in no page (a toolbar's button) go to the
// window's page, the largest scroll area it shows, as they would with the keyboard in it.
bool handKeyToPage(QWidget *receiver, QKeyEvent *key)
{
    const bool paging = key->matches(QKeySequence::MoveToNextPage) || key->matches(QKeySequence::MoveToPreviousPage)
        || key->key() == Qt::Key_Home || key->key() == Qt::Key_End;
    QWidget *focus = receiver->isWindow() && paging ? receiver->focusWidget() : nullptr;
    if (!focus)
        return false;
    for (QWidget *ancestor = focus; ancestor; ancestor = ancestor->parentWidget())
        if (qobject_cast<QAbstractScrollArea *>(ancestor))
            return false;
    QScrollArea *page = nullptr;
    for (QScrollArea *area : receiver->findChildren<QScrollArea *>()) {
        if (area->isVisible() && !outerArea(area)
            && (!page || area->width() * area->height() > page->width() * page->height()))
            page = area;
    }
    if (!page)
        return false;
    QKeyEvent forwarded(key->type(), key->key(), key->modifiers(), key->text(), key->isAutoRepeat(), ushort(key->count()));
    QCoreApplication::sendEvent(page, &forwarded);
    key->accept();
    return true;
}

// Runs `tell` on the scroll anchor of every page and list that `widget` is in, in its window (a sheet's keys move
// nothing on the page that opened it).
template <typename Tell>
void tellAnchorsAround(QWidget *widget, Tell tell)
{
    for (QWidget *ancestor = widget->parentWidget(); ancestor;
         ancestor = ancestor->isWindow() ? nullptr : ancestor->parentWidget())
        if (auto *area = qobject_cast<QScrollArea *>(ancestor))
            if (ScrollAnchor *anchor = ScrollAnchor::of(area))
                tell(anchor);
}

// The keys that press the control with focus.
bool isPressKey(const QKeyEvent *key)
{
    return key->key() == Qt::Key_Space || key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter
        || key->key() == Qt::Key_Select;
}

QScrollArea *pageAround(QWidget *widget)
{
    for (QWidget *ancestor = widget->parentWidget(); ancestor; ancestor = ancestor->parentWidget()) {
        if (auto *area = qobject_cast<QScrollArea *>(ancestor); area && area->widget()
            && area->widget()->isAncestorOf(widget))
            return area;
    }
    return nullptr;
}

// Where a busy button sat in its page's view when it was pressed. What the action shows above the button (a
// result line, a reloaded list) moves it; once it is done the page follows, so the button is where the user
// pressed it, unless the user has scrolled meanwhile.
class BusyPlace : public QObject
{
public:
    BusyPlace(QAbstractButton *button, QScrollArea *area)
        : QObject(button), m_button(button), m_area(area), m_top(button->mapTo(area->viewport(), QPoint(0, 0)).y())
    {
        setObjectName(QString::fromLatin1(busyPlaceName));
        connect(area->verticalScrollBar(), &QScrollBar::actionTriggered, this, [this] { m_userScrolled = true; });
    }

    void restore()
    {
        if (m_area && !m_userScrolled) {
            // Positions as the pending layout will leave them.
            if (QLayout *layout = m_area->widget()->layout())
                layout->activate();
            QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
            QScrollBar *bar = m_area->verticalScrollBar();
            bar->setValue(bar->value() + m_button->mapTo(m_area->viewport(), QPoint(0, 0)).y() - m_top);
        }
        deleteLater();
    }

private:
    QAbstractButton *m_button;
    QPointer<QScrollArea> m_area;
    int m_top;
    bool m_userScrolled = false;
};

} // namespace

void rememberPlace(QAbstractButton *button)
{
    delete button->findChild<BusyPlace *>(QString::fromLatin1(busyPlaceName), Qt::FindDirectChildrenOnly);
    if (QScrollArea *area = pageAround(button))
        new BusyPlace(button, area);
}

void keepPlace(QAbstractButton *button)
{
    if (auto *place = button->findChild<BusyPlace *>(QString::fromLatin1(busyPlaceName), Qt::FindDirectChildrenOnly))
        place->restore();
}

namespace {

// Where focus waits while a button is busy: an invisible widget over the button, so a scroll area that follows
// focus stays where the button is, and keys go nowhere they could do harm.
QWidget *anchorFor(QAbstractButton *button)
{
    auto *anchor = button->property(focusAnchorProperty).value<QWidget *>();
    if (!anchor) {
        anchor = new QWidget(button->parentWidget());
        anchor->setObjectName(QStringLiteral("busyFocusAnchor"));
        anchor->setAttribute(Qt::WA_TransparentForMouseEvents);
        anchor->setFocusPolicy(Qt::NoFocus);
        takesFocusUntold(anchor);
        button->setProperty(focusAnchorProperty, QVariant::fromValue<QWidget *>(anchor));
        anchor->setProperty(anchoredButtonProperty, QVariant::fromValue<QWidget *>(button));
        QObject::connect(button, &QObject::destroyed, anchor, &QObject::deleteLater);
    }
    anchor->setGeometry(button->geometry());
    anchor->show();
    return anchor;
}

class UserPlaceFilter : public QObject
{
public:
    using QObject::QObject;

    bool eventFilter(QObject *watched, QEvent *event) override
    {
        switch (event->type()) {
        case QEvent::Polish:
            if (auto *widget = qobject_cast<QWidget *>(watched); widget && isPicker(widget)
                && widget->focusPolicy() == Qt::WheelFocus)
                widget->setFocusPolicy(Qt::StrongFocus);
            break;
        case QEvent::Wheel:
            if (auto *widget = qobject_cast<QWidget *>(watched)) {
                QWidget *picker = pickerOf(widget);
                if (picker && !picker->hasFocus()) {
                    scrollAround(picker, widget, static_cast<QWheelEvent *>(event));
                    return true;
                }
                if (handWheelOn(widget, static_cast<QWheelEvent *>(event)))
                    return true;
            }
            break;
        case QEvent::KeyPress:
            if (auto *widget = qobject_cast<QWidget *>(watched)) {
                auto *key = static_cast<QKeyEvent *>(event);
                if (handKeyOn(widget, key) || handKeyToPage(widget, key))
                    return true;
                if (isPressKey(key))
                    ScrollAnchor::pressedAt(widget);
            }
            break;
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonDblClick:
            // Seen for each widget the press is offered to, inside out: the last is the one that took it.
            if (auto *widget = qobject_cast<QWidget *>(watched))
                ScrollAnchor::pressedAt(widget);
            break;
        case QEvent::FocusIn:
            if (auto *widget = qobject_cast<QWidget *>(watched)) {
                const Qt::FocusReason reason = static_cast<QFocusEvent *>(event)->reason();
                tellAnchorsAround(widget, [reason](ScrollAnchor *anchor) { anchor->focusChanged(reason); });
            }
            break;
        case QEvent::FocusOut:
            if (auto *button = qobject_cast<QAbstractButton *>(watched);
                button && (!button->isEnabled() || button->isHidden()) && button->parentWidget()
                && button->parentWidget()->isEnabled() && button->parentWidget()->isVisible()) {
                // What the press changed around the button (its outcome line taken away) is laid out now, the page
                // following, before the place is taken: showing the anchor would lay it out unseen by the page.
                if (QScrollArea *area = pageAround(button))
                    settlePage(area);
                rememberPlace(button);
                anchorFor(button)->setFocus(Qt::OtherFocusReason);
            }
            break;
        case QEvent::Move:
        case QEvent::Resize:
            // The place where focus waits, and its ring, stay over the busy button wherever the layout takes it.
            if (auto *button = qobject_cast<QAbstractButton *>(watched); button && !button->isEnabled()) {
                auto *anchor = button->property(focusAnchorProperty).value<QWidget *>();
                if (anchor && !anchor->isHidden())
                    anchor->setGeometry(button->geometry());
            }
            break;
        case QEvent::Hide:
            // A busy button that goes with its action's answer (its row shows the outcome where it stood) takes the
            // place where focus waited for it along: the keyboard goes on as from a control that left, not kept on
            // a nameless rectangle that something else now fills.
            if (auto *button = qobject_cast<QAbstractButton *>(watched);
                button && !event->spontaneous() && button->isHidden()) {
                auto *anchor = button->property(focusAnchorProperty).value<QWidget *>();
                if (anchor && anchor->isVisible() && button->window()->focusWidget() == anchor)
                    anchor->hide();
            }
            break;
        case QEvent::EnabledChange:
        case QEvent::Show:
            if (auto *area = qobject_cast<QScrollArea *>(watched); area && event->type() == QEvent::Show)
                ScrollAnchor::attach(area);
            if (auto *button = qobject_cast<QAbstractButton *>(watched); button && button->isEnabled()) {
                auto *anchor = button->property(focusAnchorProperty).value<QWidget *>();
                if (anchor && button->isVisible()) {
                    if (button->window()->focusWidget() == anchor) {
                        keepPlace(button);
                        button->setFocus(Qt::OtherFocusReason);
                    }
                    anchor->hide();
                }
            }
            break;
        default:
            break;
        }
        return false;
    }
};

} // namespace

namespace {

// Qt's own texts (a field's menu, the standard dialogs) speak the interface's language, whatever the desktop's.
void translateQtsOwnTexts(QApplication &application)
{
    auto *translator = new QTranslator(&application);
    if (translator->load(QStringLiteral("qtbase_zh_CN"), QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
        QCoreApplication::installTranslator(translator);
    else
        delete translator;
}

} // namespace

void installApplicationBehaviour(QApplication &application)
{
    translateQtsOwnTexts(application);
    keepDialogsOnScreen(application);
    giveKeyboardBackAfterDialogs(application);
    application.setFont(MacTheme::font(MacTheme::TextStyle::body));
    // Seen after what tells a page which control was pressed.
    installKeysThatPress(application);
    application.installEventFilter(new UserPlaceFilter(&application));
    keepKeyboardOffLeavingRows(application);
    installKeyboardFocus(application);
    announceFocusWhereItStays();
    // Last, so it is the first to see a press.
    guardPointerAim(application);
}

void settlePage(QScrollArea *area)
{
    if (QLayout *layout = area->widget() ? area->widget()->layout() : nullptr)
        layout->activate();
    if (ScrollAnchor *anchor = ScrollAnchor::of(area))
        anchor->settle();
    else
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
}

bool giveKeyboardBack(QWidget *control)
{
    // The anchor goes with its button, so a button it names is still there.
    if (auto *button = control->property(anchoredButtonProperty).value<QWidget *>(); button && !control->isVisible())
        control = button;
    if (!control->isVisible())
        return false;
    if (control->isEnabled()) {
        // The page may have moved while the dialog was up (a list read again, an outcome brought into view).
        bringIntoView(control);
        control->setFocus(Qt::OtherFocusReason);
        return true;
    }
    auto *button = qobject_cast<QAbstractButton *>(control);
    if (!button || !button->parentWidget() || !button->parentWidget()->isEnabled())
        return false;
    bringIntoView(button);
    rememberPlace(button);
    anchorFor(button)->setFocus(Qt::OtherFocusReason);
    return true;
}

QWidget *waitingFor(const QWidget *widget)
{
    return widget ? widget->property(anchoredButtonProperty).value<QWidget *>() : nullptr;
}

void focusCodeFieldAgain(QLineEdit *codeField, QWidget *form)
{
    const QWidget *focus = form->window()->focusWidget();
    if (!focus || focus == form || form->isAncestorOf(focus))
        codeField->setFocus(Qt::OtherFocusReason);
}

} // namespace varnel
