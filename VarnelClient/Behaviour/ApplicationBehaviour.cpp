#include "Behaviour/ApplicationBehaviour.h"

#include "Behaviour/KeyboardFocus.h"
#include "Behaviour/RowBehaviour.h"
#include "Behaviour/SheetBehaviour.h"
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

// Keeps a page at its end while what it shows grows (lists built as they come near the view), so End reaches
// the last card; until the user moves the page themselves.
class EndAnchor : public QObject
{
public:
    explicit EndAnchor(QScrollBar *bar) : QObject(bar), m_bar(bar)
    {
        setObjectName(QStringLiteral("endAnchor"));
        connect(bar, &QScrollBar::rangeChanged, this, &EndAnchor::follow);
        follow();
    }

private:
    void follow()
    {
        if (m_followed && m_bar->value() != m_value) {
            deleteLater();
            return;
        }
        m_bar->setValue(m_bar->maximum());
        m_value = m_bar->value();
        m_followed = true;
    }

    QScrollBar *m_bar;
    int m_value = 0;
    bool m_followed = false;
};

void scrollToEdge(QScrollBar *bar, bool start)
{
    delete bar->findChild<QObject *>(QStringLiteral("endAnchor"), Qt::FindDirectChildrenOnly);
    if (start)
        bar->setValue(bar->minimum());
    else
        new EndAnchor(bar);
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
        scrollToEdge(bar, towardsStart);
    } else {
        QKeyEvent forwarded(key->type(), key->key(), key->modifiers(), key->text(), key->isAutoRepeat(),
                            ushort(key->count()));
        QCoreApplication::sendEvent(outer, &forwarded);
    }
    key->accept();
    return true;
}

// Keeps what the user sees where it is while the page changes out of sight: a list above the view building its
// rows, a reply replacing a list with a placeholder and back. The anchor is the control with focus when it shows,
// else what shows at the top of the view; after each change of the page's length, the page moves by as much as
// the anchor did. At the top the page starts where it starts.
class PageAnchor : public QObject
{
public:
    explicit PageAnchor(QScrollArea *area) : QObject(area), m_area(area)
    {
        setObjectName(QStringLiteral("pageAnchor"));
        QScrollBar *bar = area->verticalScrollBar();
        // Moved by the user or on purpose (a widget brought into view): that place is the one to keep, and what
        // the page lays out after the move is followed from there.
        connect(bar, &QScrollBar::valueChanged, this, [this] {
            if (!m_restoring)
                pick();
        });
        connect(bar, &QScrollBar::rangeChanged, this, &PageAnchor::schedule);
        pick();
    }

    // The page's pending layout, applied now rather than once the event loop comes round.
    void settle() { restore(); }

    // Focus moved: the control the user works with is the better anchor. While the page has yet to follow a
    // change, the new anchor is counted where it will show once it has.
    void focusChanged() { pick(m_scheduled ? unfollowed() : 0); }

private:
    // How far the page has moved what it shows since the anchor was taken, and not yet followed.
    int unfollowed() const
    {
        if (!m_anchor || !m_anchor->isVisible())
            return 0;
        return m_anchor->mapTo(m_area->viewport(), QPoint(0, 0)).y() - m_top;
    }

    // Takes the anchor as the page will show it once it has followed `shift` more.
    void pick(int shift = 0)
    {
        m_anchor = nullptr;
        QWidget *content = m_area->widget();
        if (!content || m_area->verticalScrollBar()->value() == 0)
            return;
        QWidget *view = m_area->viewport();
        QWidget *focus = QApplication::focusWidget();
        if (focus && content->isAncestorOf(focus) && focus->isVisible()) {
            const int top = focus->mapTo(view, QPoint(0, 0)).y() - shift;
            if (top + focus->height() > 0 && top < view->height())
                m_anchor = focus;
        }
        if (!m_anchor)
            m_anchor = content->childAt(content->mapFrom(view, QPoint(view->width() / 2, shift)));
        if (m_anchor)
            m_top = m_anchor->mapTo(view, QPoint(0, 0)).y() - shift;
    }

    void schedule()
    {
        if (m_scheduled)
            return;
        m_scheduled = true;
        // Once the layout has placed what changed.
        QMetaObject::invokeMethod(this, &PageAnchor::restore, Qt::QueuedConnection);
    }

    void restore()
    {
        m_scheduled = false;
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        if (m_anchor && m_anchor->isVisible() && m_area->widget()) {
            const int moved = m_anchor->mapTo(m_area->viewport(), QPoint(0, 0)).y() - m_top;
            if (moved != 0) {
                m_restoring = true;
                QScrollBar *bar = m_area->verticalScrollBar();
                bar->setValue(bar->value() + moved);
                m_restoring = false;
            }
        }
        pick();
    }

    QScrollArea *m_area;
    QPointer<QWidget> m_anchor;
    // Where the anchor's top shows in the view.
    int m_top = 0;
    bool m_scheduled = false;
    bool m_restoring = false;
};

PageAnchor *pageAnchorOf(const QScrollArea *area)
{
    QObject *anchor = area->findChild<QObject *>(QStringLiteral("pageAnchor"), Qt::FindDirectChildrenOnly);
    return static_cast<PageAnchor *>(anchor);
}

void anchorPage(QScrollArea *area)
{
    if (area->widget() && !pageAnchorOf(area))
        new PageAnchor(area);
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
        button->setProperty(focusAnchorProperty, QVariant::fromValue<QWidget *>(anchor));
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
            if (auto *widget = qobject_cast<QWidget *>(watched);
                widget && handKeyOn(widget, static_cast<QKeyEvent *>(event)))
                return true;
            break;
        case QEvent::FocusIn:
            if (auto *widget = qobject_cast<QWidget *>(watched)) {
                for (QWidget *ancestor = widget->parentWidget(); ancestor; ancestor = ancestor->parentWidget())
                    if (auto *area = qobject_cast<QScrollArea *>(ancestor))
                        if (PageAnchor *anchor = pageAnchorOf(area))
                            anchor->focusChanged();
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
        case QEvent::EnabledChange:
        case QEvent::Show:
            if (auto *area = qobject_cast<QScrollArea *>(watched); area && event->type() == QEvent::Show)
                anchorPage(area);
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
    application.setFont(MacTheme::font(MacTheme::TextStyle::body));
    application.installEventFilter(new UserPlaceFilter(&application));
    keepKeyboardOffLeavingRows(application);
    installKeyboardFocus(application);
}

void settlePage(QScrollArea *area)
{
    if (QLayout *layout = area->widget() ? area->widget()->layout() : nullptr)
        layout->activate();
    if (PageAnchor *anchor = pageAnchorOf(area))
        anchor->settle();
    else
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
}

void focusCodeFieldAgain(QLineEdit *codeField, QWidget *form)
{
    const QWidget *focus = form->window()->focusWidget();
    if (!focus || focus == form || form->isAncestorOf(focus))
        codeField->setFocus(Qt::OtherFocusReason);
}

} // namespace varnel
