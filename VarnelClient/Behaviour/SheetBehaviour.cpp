#include "Behaviour/SheetBehaviour.h"

#include "Behaviour/ApplicationBehaviour.h"
#include "Behaviour/RowBehaviour.h"
#include "Theme/AccessibleUnit.h"
#include "Theme/MacTheme.h"
#include "Theme/ThemeWidgets.h"

#include <QAbstractSpinBox>
#include <QApplication>
#include <QBoxLayout>
#include <QComboBox>
#include <QDialog>
#include <QHideEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QScreen>
#include <QTextEdit>
#include <QTimer>
#include <QWindow>

#include <algorithm>
#include <deque>
#include <memory>
#include <utility>

namespace varnel {

namespace {

constexpr char returnButtonProperty[] = "varnelReturnButton";

bool isField(const QWidget *widget)
{
    if (const auto *line = qobject_cast<const QLineEdit *>(widget))
        return !line->isReadOnly();
    if (const auto *plain = qobject_cast<const QPlainTextEdit *>(widget))
        return !plain->isReadOnly();
    if (const auto *rich = qobject_cast<const QTextEdit *>(widget))
        return !rich->isReadOnly();
    return qobject_cast<const QAbstractSpinBox *>(widget) || qobject_cast<const QComboBox *>(widget);
}

bool isFilledText(const QWidget *widget)
{
    if (const auto *line = qobject_cast<const QLineEdit *>(widget))
        return !line->text().isEmpty();
    if (const auto *plain = qobject_cast<const QPlainTextEdit *>(widget))
        return !plain->toPlainText().isEmpty();
    if (const auto *rich = qobject_cast<const QTextEdit *>(widget))
        return !rich->toPlainText().isEmpty();
    return false;
}

// The sheet's first field in its focus order, a picker included, so a user who Tabs on from there hears the pickers
// too; past a text field the service filled in already (a digest), which the first key typed must not replace. With
// every text filled, the first field.
QWidget *firstField(QDialog *sheet)
{
    QWidget *first = nullptr;
    for (QWidget *widget = sheet->nextInFocusChain(); widget && widget != sheet; widget = widget->nextInFocusChain()) {
        if (widget->window() != sheet || !isField(widget) || !widget->isVisibleTo(sheet) || !widget->isEnabled()
            || !(widget->focusPolicy() & Qt::TabFocus))
            continue;
        if (!isFilledText(widget))
            return widget;
        if (!first)
            first = widget;
    }
    return first;
}

// Focus into a filled field leaves its text as it is, not selected for the first key to replace. Opening the sheet
// hands the field focus again as the window system activates it, and a line field selects its text on such a
// hand-over; the selection is undone after each one until the sheet is active.
class KeepUnselected : public QObject
{
public:
    explicit KeepUnselected(QLineEdit *field) : QObject(field), m_field(field) { field->installEventFilter(this); }

    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (watched != m_field)
            return false;
        if (event->type() == QEvent::FocusIn) {
            const bool activated = static_cast<QFocusEvent *>(event)->reason() == Qt::ActiveWindowFocusReason;
            QMetaObject::invokeMethod(
                m_field,
                [field = m_field] {
                    field->deselect();
                    field->end(false);
                },
                Qt::QueuedConnection);
            if (activated)
                deleteLater();
        } else if (event->type() == QEvent::KeyPress || event->type() == QEvent::MouseButtonPress) {
            deleteLater();
        }
        return false;
    }

private:
    QLineEdit *m_field;
};

void focusField(QWidget *field)
{
    auto *line = qobject_cast<QLineEdit *>(field);
    if (line && !line->text().isEmpty())
        new KeepUnselected(line);
    field->setFocus(Qt::OtherFocusReason);
    // The field may lie below what the sheet shows first (a long record read above it): what is typed shows.
    bringIntoView(field);
}

// A sheet whose fields show only once it has read what it offers (a list and the form beside it): the first field
// takes the keyboard as it shows, unless the user has clicked in the sheet meanwhile. Watched from each opening until
// a field has the keyboard, the user presses a key or the pointer, or the sheet goes. Meanwhile the sheet is still
// settling: the stop the keyboard waits on until its field shows (its 关闭) is not told, only where it rests; a sheet
// that offers no field at all has settled after a moment. A Tab typed while it settles with no field to take it (one
// right after the Return that opened it) waits, with the keys after it, and they reach it in the order typed once
// it has settled: from its first field, as if typed there.
class FieldWhenShown : public QObject
{
public:
    explicit FieldWhenShown(QDialog *sheet) : QObject(sheet), m_sheet(sheet)
    {
        sheet->installEventFilter(this);
        m_settling.setSingleShot(true);
        m_settling.setInterval(settlingTime);
        // Keys typed meanwhile are the user working in the sheet: it is watched no more once they are sent.
        connect(&m_settling, &QTimer::timeout, this, [this] {
            if (m_held.empty())
                keyboardSettlesIn(m_sheet, false);
            else
                watch(false);
        });
    }

    bool eventFilter(QObject *watched, QEvent *event) override
    {
        const QEvent::Type type = event->type();
        if (watched == m_sheet && (type == QEvent::Show || type == QEvent::Hide) && !event->spontaneous()) {
            watch(type == QEvent::Show);
            return false;
        }
        auto *widget = qobject_cast<QWidget *>(watched);
        if (!m_watching || m_sending || !widget || widget->window() != m_sheet)
            return false;
        if (type == QEvent::KeyPress || type == QEvent::KeyRelease) {
            const auto *key = static_cast<QKeyEvent *>(event);
            if (holdsKey(*key)) {
                m_held.emplace_back(static_cast<QKeyEvent *>(key->clone()));
                return true;
            }
            if (type == QEvent::KeyPress && !key->isAutoRepeat())
                watch(false);
        } else if (type == QEvent::MouseButtonPress) {
            watch(false);
        } else if (type == QEvent::Show && widget != m_sheet && !std::exchange(m_due, true)) {
            // Once the whole of what shows has laid out.
            QMetaObject::invokeMethod(this, &FieldWhenShown::focusFirstField, Qt::QueuedConnection);
        }
        return false;
    }

private:
    void watch(bool on)
    {
        if (on == m_watching)
            return;
        m_watching = on;
        if (on) {
            qApp->installEventFilter(this);
            m_settling.start();
            // What showed with the sheet showed before it: its fields are looked for once the opening is over.
            if (!std::exchange(m_due, true))
                QMetaObject::invokeMethod(this, &FieldWhenShown::focusFirstField, Qt::QueuedConnection);
        } else {
            qApp->removeEventFilter(this);
            m_settling.stop();
        }
        keyboardSettlesIn(m_sheet, on);
        if (!on)
            sendHeldKeys();
    }

    // A Tab typed while the sheet settles and no field has its keyboard waits to go on from its first field; so does
    // every key after one that waits. Other keys go where the keyboard is: Return or Space on a button the user put
    // it on presses that button now.
    bool holdsKey(const QKeyEvent &key) const
    {
        if (!m_held.empty())
            return true;
        if (key.type() != QEvent::KeyPress || (key.key() != Qt::Key_Tab && key.key() != Qt::Key_Backtab))
            return false;
        const QWidget *focus = m_sheet->focusWidget();
        return m_settling.isActive() && !(focus && isField(focus));
    }

    // The keys held, in the order typed, to where the keyboard is now; none once the sheet has gone.
    void sendHeldKeys()
    {
        const QPointer<FieldWhenShown> self(this);
        m_sending = true;
        while (self && !m_held.empty() && m_sheet->isVisible()) {
            const std::unique_ptr<QKeyEvent> key = std::move(m_held.front());
            m_held.pop_front();
            QWidget *focus = m_sheet->focusWidget();
            QCoreApplication::sendEvent(focus ? focus : m_sheet, key.get());
        }
        if (!self)
            return;
        m_sending = false;
        m_held.clear();
    }

    void focusFirstField()
    {
        m_due = false;
        if (!m_watching || !m_sheet->isVisible())
            return;
        const QWidget *focus = m_sheet->focusWidget();
        if (focus && isField(focus)) {
            watch(false);
            return;
        }
        if (QWidget *field = firstField(m_sheet)) {
            focusField(field);
            watch(false);
        } else if (!hasHiddenField()) {
            // Nothing here is a field to wait for: where the keyboard is now is where it rests.
            m_settling.stop();
            keyboardSettlesIn(m_sheet, false);
            if (!m_held.empty())
                watch(false);
        }
    }

    bool hasHiddenField() const
    {
        const QList<QWidget *> inside = m_sheet->findChildren<QWidget *>();
        return std::any_of(inside.begin(), inside.end(), [this](const QWidget *widget) {
            return widget->window() == m_sheet && isField(widget) && !widget->isVisibleTo(m_sheet);
        });
    }

    static constexpr int settlingTime = 1500;

    QDialog *m_sheet;
    QTimer m_settling;
    bool m_watching = false;
    bool m_due = false;
    std::deque<std::unique_ptr<QKeyEvent>> m_held;
    bool m_sending = false;
};

// Whether the keyboard moved from one control of `sheet` to another since this was made: the user's Tab or click
// (the window system only ever brings it in from outside).
class KeyboardMoved : public QObject
{
public:
    explicit KeyboardMoved(QDialog *sheet) : QObject(sheet)
    {
        connect(qApp, &QApplication::focusChanged, this, [this, sheet](QWidget *old, QWidget *now) {
            if (old && now && old != now && old->window() == sheet && now->window() == sheet)
                m_happened = true;
        });
    }

    bool happened() const { return m_happened; }

private:
    bool m_happened = false;
};

class SheetKeys : public QObject
{
public:
    SheetKeys(QDialog *sheet, QAbstractButton *submit) : QObject(sheet), m_sheet(sheet), m_submit(submit) { }

    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (watched != m_sheet)
            return false;
        if (event->type() == QEvent::Show && !event->spontaneous()) {
            noDefaultButton();
            if (QWidget *field = firstField(m_sheet))
                focusField(field);
            // A sheet that builds its form as it opens has its fields only once the show is over, and they show a
            // pass of the event loop later still. On a busy machine the user may have moved the keyboard by then
            // (Tab to 取消, then Space): it stays where they put it.
            const QPointer<KeyboardMoved> moved = new KeyboardMoved(m_sheet);
            QMetaObject::invokeMethod(m_sheet, [sheet = QPointer<QDialog>(m_sheet), moved] {
                if (!sheet)
                    return;
                QMetaObject::invokeMethod(sheet, [sheet, moved] {
                    const bool byTheUser = moved && moved->happened();
                    delete moved.data();
                    if (!sheet || !sheet->isVisible() || byTheUser)
                        return;
                    const QWidget *focus = sheet->focusWidget();
                    if (focus && isField(focus))
                        return;
                    if (QWidget *field = firstField(sheet))
                        focusField(field);
                }, Qt::QueuedConnection);
            }, Qt::QueuedConnection);
        } else if (event->type() == QEvent::KeyPress) {
            const auto *key = static_cast<QKeyEvent *>(event);
            if (key->key() != Qt::Key_Return && key->key() != Qt::Key_Enter)
                return false;
            // Only Return typed in a field submits: a focused button takes its own Return (a cancel cancels), and
            // Return anywhere else does nothing.
            const QWidget *focus = m_sheet->focusWidget();
            QAbstractButton *button = focus && isField(focus) ? returnButton() : nullptr;
            if (button && button->isEnabled() && button->isVisible())
                button->click();
            return true;
        }
        return false;
    }

    void noDefaultButton()
    {
        for (QPushButton *button : m_sheet->findChildren<QPushButton *>()) {
            if (button->window() != m_sheet)
                continue;
            button->setAutoDefault(false);
            button->setDefault(false);
        }
    }

private:
    // The button of the innermost region around the focused widget, or the sheet's.
    QAbstractButton *returnButton() const
    {
        for (QWidget *widget = m_sheet->focusWidget(); widget && widget != m_sheet; widget = widget->parentWidget()) {
            const QVariant button = widget->property(returnButtonProperty);
            if (button.isValid())
                return button.value<QPointer<QAbstractButton>>().data();
        }
        return m_submit;
    }

    QDialog *m_sheet;
    QPointer<QAbstractButton> m_submit;
};

constexpr char placedProperty[] = "varnelDialogPlaced";

// The frame the window system puts around a dialog: its own once it has one, else the one of the window it opens
// over, which it will have too.
QMargins frameOf(const QWidget *dialog, const QWidget *owner)
{
    if (const QWindow *window = dialog->windowHandle(); window && !window->frameMargins().isNull())
        return window->frameMargins();
    if (owner && owner->windowHandle())
        return owner->windowHandle()->frameMargins();
    return {};
}

// Places and sizes one dialog each time it opens, and lets it grow with its content while it is shown.
class DialogPlace : public QObject
{
public:
    explicit DialogPlace(QWidget *dialog) : QObject(dialog), m_ownMaximum(dialog->maximumSize())
    {
        dialog->installEventFilter(this);
    }

    bool eventFilter(QObject *watched, QEvent *event) override
    {
        auto *dialog = static_cast<QWidget *>(watched);
        if (event->type() == QEvent::Show && !event->spontaneous())
            fit(dialog, true);
        else if (event->type() == QEvent::LayoutRequest && dialog->isVisible())
            fit(dialog, false);
        return false;
    }

    void fit(QWidget *dialog, bool opening)
    {
        QWidget *owner = dialog->parentWidget() ? dialog->parentWidget()->window() : QApplication::activeWindow();
        if (owner == dialog)
            owner = nullptr;
        const QScreen *screen = owner ? owner->screen() : dialog->screen();
        if (!screen)
            return;
        const QMargins frame = frameOf(dialog, owner);
        const QRect bounds = screen->availableGeometry().marginsRemoved(frame);
        QSize room = bounds.size();
        if (owner)
            room = room.boundedTo(owner->size() - QSize(2 * sheetInset, 2 * sheetInset));
        if (room.isEmpty())
            return;
        const QSize maximum = m_ownMaximum.boundedTo(room);
        if (dialog->maximumSize() != maximum)
            dialog->setMaximumSize(maximum);

        QSize size = dialog->size();
        if (const QLayout *layout = dialog->layout()) {
            const int needed = layout->hasHeightForWidth() ? layout->totalHeightForWidth(size.width())
                                                           : layout->totalSizeHint().height();
            size.setHeight(std::max(size.height(), needed));
        }
        size = size.boundedTo(maximum).expandedTo(dialog->minimumSize());

        QRect place(dialog->geometry().topLeft(), size);
        if (opening)
            place.moveCenter(owner ? owner->geometry().center() : bounds.center());
        if (place.right() > bounds.right())
            place.moveRight(bounds.right());
        if (place.bottom() > bounds.bottom())
            place.moveBottom(bounds.bottom());
        if (place.left() < bounds.left())
            place.moveLeft(bounds.left());
        if (place.top() < bounds.top())
            place.moveTop(bounds.top());
        // Placed on opening even where it already is: the dialog's own placing, which knows no frame, stays out.
        if (opening || place != dialog->geometry())
            dialog->setGeometry(place);
    }

private:
    QSize m_ownMaximum;
};

class DialogPlacement : public QObject
{
public:
    using QObject::QObject;

    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() != QEvent::Show || event->spontaneous())
            return false;
        auto *dialog = qobject_cast<QDialog *>(watched);
        if (!dialog || !dialog->isWindow() || dialog->property(placedProperty).toBool())
            return false;
        dialog->setProperty(placedProperty, true);
        // Its own filter takes this opening and every later one.
        new DialogPlace(dialog);
        return false;
    }
};

// Where the keyboard was in the window beneath as a dialog opened.
class OpenedFrom : public QObject
{
public:
    OpenedFrom(QDialog *dialog, QWidget *window, QWidget *control) : QObject(dialog), owner(window), place(control) { }

    QPointer<QWidget> owner;
    KeyboardPlace place;
};

template <typename T>
T *childOfType(const QObject *parent)
{
    // Not Q_OBJECTs of their own, so told apart by their type.
    for (QObject *child : parent->children()) {
        if (auto *found = dynamic_cast<T *>(child))
            return found;
    }
    return nullptr;
}

// The way back to where the keyboard was in a window whose dialog has closed, taken as the window is active again.
// While a dialog is up the window beneath is not active, and Qt hands the window's focus on along its own chain when
// the control that had it is disabled meanwhile, or leaves it with no focus at all when that control is hidden or
// deleted: the window's first stop would take it then. Until the way back is taken the window is settling: where the
// keyboard passes on its way is not told.
class KeyboardBack : public QObject
{
public:
    KeyboardBack(QWidget *owner, KeyboardPlace place) : QObject(owner), m_owner(owner), m_place(std::move(place))
    {
        owner->installEventFilter(this);
        keyboardSettlesIn(owner, true);
    }

    // Before Qt gives the window's focus widget the keyboard, that widget is the control the dialog came from.
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (watched == m_owner && event->type() == QEvent::WindowActivate) {
            m_owner->removeEventFilter(this);
            giveBack();
            deleteLater();
        }
        return false;
    }

    void giveBack() const
    {
        QWidget *control = m_place.control();
        if (!control || !giveKeyboardBack(control))
            m_place.rest();
        keyboardSettlesIn(m_owner, false);
    }

private:
    QWidget *m_owner;
    KeyboardPlace m_place;
};

class DialogKeyboard : public QObject
{
public:
    using QObject::QObject;

    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if ((event->type() != QEvent::Show && event->type() != QEvent::Hide) || event->spontaneous())
            return false;
        auto *dialog = qobject_cast<QDialog *>(watched);
        if (!dialog || !dialog->isWindow())
            return false;
        if (event->type() == QEvent::Show)
            opened(dialog);
        else if (hideEndsSheet(dialog, static_cast<QHideEvent *>(event)))
            closed(dialog);
        return false;
    }

private:
    static void opened(QDialog *dialog)
    {
        QWidget *owner = dialog->parentWidget() ? dialog->parentWidget()->window() : QApplication::activeWindow();
        if (!owner || owner == dialog)
            return;
        // A way back still waiting in that window leads to where this dialog opens from.
        if (KeyboardBack *waiting = childOfType<KeyboardBack>(owner)) {
            waiting->giveBack();
            delete waiting;
        }
        delete childOfType<OpenedFrom>(dialog);
        if (QWidget *control = owner->focusWidget())
            new OpenedFrom(dialog, owner, control);
    }

    static void closed(QDialog *dialog)
    {
        OpenedFrom *from = childOfType<OpenedFrom>(dialog);
        if (!from || !from->owner)
            return;
        QWidget *owner = from->owner;
        delete childOfType<KeyboardBack>(owner);
        auto *back = new KeyboardBack(owner, from->place);
        delete from;
        if (owner->isActiveWindow()) {
            back->giveBack();
            delete back;
        }
    }
};

// A sheet's scrolling body: it asks for the height its content needs at the width it is given, so the sheet is no
// taller than that, and gives up any of it down to a few lines when the screen is short.
class SheetBody : public QScrollArea
{
public:
    explicit SheetBody(QWidget *parent) : QScrollArea(parent)
    {
        setObjectName(QStringLiteral("sheetBody"));
        setWidgetResizable(true);
        setFrameShape(QFrame::NoFrame);
        setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        // It holds the sheet's fields and is no stop itself: a press on its bar leaves the keyboard where it is.
        setFocusPolicy(Qt::NoFocus);
        QSizePolicy policy = sizePolicy();
        policy.setHeightForWidth(true);
        setSizePolicy(policy);
    }

    bool hasHeightForWidth() const override { return widget() != nullptr; }

    int heightForWidth(int width) const override
    {
        const QWidget *content = widget();
        if (!content)
            return -1;
        const int height = content->hasHeightForWidth() ? content->heightForWidth(width) : -1;
        return (height >= 0 ? height : content->sizeHint().height()) + 2 * frameWidth();
    }

    QSize sizeHint() const override
    {
        const int width = widget() ? widget()->sizeHint().width() + 2 * frameWidth() : QScrollArea::sizeHint().width();
        return { width, std::max(heightForWidth(width), 0) };
    }

    QSize minimumSizeHint() const override
    {
        const int width = widget() ? widget()->minimumSizeHint().width() : 0;
        return { width + verticalScrollBar()->sizeHint().width() + 2 * frameWidth(), 3 * fontMetrics().height() };
    }
};

} // namespace

QVBoxLayout *addScrollingBody(QBoxLayout *column, QWidget *sheet)
{
    auto *body = new SheetBody(sheet);
    auto *content = new QWidget(body);
    content->setObjectName(QStringLiteral("sheetBodyContent"));
    auto *layout = new QVBoxLayout(content);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(column->spacing());
    body->setWidget(content);
    body->viewport()->setAutoFillBackground(false);
    content->setAutoFillBackground(false);
    column->addWidget(body, 1);
    return layout;
}

void giveKeyboardBackAfterDialogs(QApplication &application)
{
    application.installEventFilter(new DialogKeyboard(&application));
}

void keepDialogsOnScreen(QApplication &application)
{
    application.installEventFilter(new DialogPlacement(&application));
}

void applySheetBehaviour(QDialog *sheet, QAbstractButton *submit)
{
    auto *keys = new SheetKeys(sheet, submit);
    keys->noDefaultButton();
    sheet->installEventFilter(keys);
    new FieldWhenShown(sheet);
}

void setReturnButton(QWidget *region, QAbstractButton *button)
{
    region->setProperty(returnButtonProperty, QVariant::fromValue(QPointer<QAbstractButton>(button)));
}

QLineEdit *titledField(QBoxLayout *column, const QString &title, QWidget *parent)
{
    auto *label = MacTheme::label(title, MacTheme::font(MacTheme::TextStyle::footnote, QFont::DemiBold),
                                  MacTheme::secondaryText(), parent);
    label->setObjectName(QStringLiteral("fieldTitle"));
    label->setWordWrap(true);
    column->addWidget(label);
    QLineEdit *field = roundedField(title, parent);
    label->setBuddy(field);
    column->addWidget(field);
    return field;
}

bool hideEndsSheet(const QDialog *sheet, const QHideEvent *event)
{
    if (event->spontaneous() || sheet->isMinimized())
        return false;
    const QWidget *owner = sheet->parentWidget();
    return !(owner && owner->window()->isMinimized());
}

} // namespace varnel
