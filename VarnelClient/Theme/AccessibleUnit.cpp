#include "Theme/AccessibleUnit.h"

#include "Theme/ServiceText.h"
#include "Theme/StatusPill.h"
#include "Theme/ThemeWidgets.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAbstractScrollArea>
#include <QAccessibleWidget>
#include <QElapsedTimer>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QAccessibleActionInterface>
#include <QApplication>
#include <QComboBox>
#include <QGroupBox>
#include <QHash>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QSpinBox>
#include <QScrollArea>
#include <QSet>
#include <QTextDocumentFragment>
#include <QTextEdit>
#include <QTimer>

#include <algorithm>
#include <functional>
#include <utility>

namespace varnel {

namespace {

constexpr const char *oneElementProperty = "varnelOneElement";
constexpr const char *alertProperty = "varnelAlert";
// An outcome line repeating what another line shows: announced only when asked.
constexpr const char *repeatProperty = "varnelAlertRepeat";
// An outcome line's text is news not yet announced: it is, once the line shows.
constexpr const char *dueProperty = "varnelAlertDue";
// The name and description an outcome line last told assistive technology it has.
constexpr const char *toldNameProperty = "varnelToldName";
constexpr const char *toldDescriptionProperty = "varnelToldDescription";
constexpr const char *untoldFocusProperty = "varnelUntoldFocus";
// What a control read as when it last took the keyboard.
constexpr const char *toldReadingProperty = "varnelToldReading";
constexpr const char *settlingProperty = "varnelKeyboardSettling";
constexpr const char *pageProperty = "varnelReadAsPage";
constexpr const char *rowProperty = "varnelReadAsRow";
// The name defaultAccessibleName() gave, told apart from one the code gave.
constexpr const char *defaultNameProperty = "varnelDefaultName";
// Whether a row of a list of choices is the chosen one.
constexpr const char *chosenProperty = "varnelChosen";
// How many times a widget's selection changed: a row left is read anew a while later only if it changed no more.
constexpr const char *selectionChangeProperty = "varnelSelectionChanges";
// What a widget read as when the keyboard came to it, and which accessible object was read so.
constexpr const char *firstReadProperty = "varnelFirstRead";

// Named as a whole, with no children to read. A button keeps its role and its press.
class UnitInterface : public QAccessibleWidget
{
public:
    explicit UnitInterface(QWidget *widget)
        : QAccessibleWidget(widget, qobject_cast<QAbstractButton *>(widget) ? QAccessible::Button
                                                                             : QAccessible::StaticText),
          m_madeChosen(widget->property(chosenProperty).toBool())
    {
    }

    QString text(QAccessible::Text kind) const override
    {
        if (kind == QAccessible::Name && widget()->accessibleName().isEmpty())
            return spokenTexts(widget());
        return QAccessibleWidget::text(kind);
    }

    QAccessible::State state() const override
    {
        QAccessible::State state = QAccessibleWidget::state();
        if (const QVariant chosen = widget()->property(chosenProperty); chosen.isValid()) {
            state.selectable = true;
            // A row chosen is told as this object; left, it is read anew once the keys rest. Until then it reads as
            // it was told, to a reader that asks late.
            state.selected = chosen.toBool() || (m_madeChosen && selectionChangedJustNow());
        }
        return state;
    }

    int childCount() const override { return 0; }
    QAccessibleInterface *child(int) const override { return nullptr; }
    int indexOfChild(const QAccessibleInterface *) const override { return -1; }
    QAccessibleInterface *childAt(int, int) const override { return nullptr; }

    QStringList actionNames() const override
    {
        QStringList names = QAccessibleWidget::actionNames();
        if (button())
            names.prepend(pressAction());
        return names;
    }

    void doAction(const QString &action) override
    {
        if (action == pressAction() && button()) {
            if (button()->isEnabled())
                button()->click();
            return;
        }
        QAccessibleWidget::doAction(action);
    }

private:
    QAbstractButton *button() const { return qobject_cast<QAbstractButton *>(widget()); }

    // Made while its row was chosen: the object a reader was told of as the row took the keyboard.
    const bool m_madeChosen;
};

// Whether `inside`, shown in a row, is read apart from the row's name: a control that takes the keyboard, a row of
// a list inside the row (it has a name of its own), or painted lines, read one by one (a name cannot hold a chain of
// thousands of events).
bool readApartInRow(const QWidget *inside)
{
    return (inside->focusPolicy() & Qt::TabFocus) || inside->property(rowProperty).toBool()
        || qobject_cast<const ClippedLines *>(inside);
}

// Whether `widget` is read as a row, by RowInterface: not as one element, an alert or a page, nor as the button it is.
bool readAsRowItem(const QWidget *widget)
{
    return widget->property(rowProperty).toBool() && !qobject_cast<const QAbstractButton *>(widget)
        && !widget->property(oneElementProperty).toBool() && !widget->property(alertProperty).toBool()
        && !widget->property(pageProperty).toBool() && !qobject_cast<const QScrollArea *>(widget);
}

// The row `part` is read in, apart from the row's name (see readApartInRow()): null when something nearer around it
// is read apart already, or no row holds it.
QWidget *rowReadingApart(const QWidget *part)
{
    for (QWidget *around = part->parentWidget(); around && !around->isWindow(); around = around->parentWidget()) {
        if (readAsRowItem(around))
            return around;
        if (readApartInRow(around))
            return nullptr;
    }
    return nullptr;
}

// A row of a list: read by its name, which holds the texts it shows, so they are not read apart. Its children are
// what is read apart, each on its own, in the order they show: its controls, as the keyboard comes to them, the rows
// of a list inside it and its painted lines.
class RowInterface : public QAccessibleWidget
{
public:
    explicit RowInterface(QWidget *row) : QAccessibleWidget(row, QAccessible::ListItem) { }

    QString text(QAccessible::Text kind) const override
    {
        if (kind == QAccessible::Name && widget()->accessibleName().isEmpty())
            return spokenTexts(widget());
        return QAccessibleWidget::text(kind);
    }

    int childCount() const override { return int(parts().size()); }

    QAccessibleInterface *child(int index) const override
    {
        const QList<QWidget *> shown = parts();
        return index >= 0 && index < shown.size() ? QAccessible::queryAccessibleInterface(shown.at(index)) : nullptr;
    }

    int indexOfChild(const QAccessibleInterface *child) const override
    {
        return child && child->object() ? int(parts().indexOf(child->object())) : -1;
    }

    QAccessibleInterface *childAt(int x, int y) const override
    {
        for (QWidget *part : parts()) {
            if (QRect(part->mapToGlobal(QPoint(0, 0)), part->size()).contains(x, y))
                return QAccessible::queryAccessibleInterface(part);
        }
        return nullptr;
    }

private:
    // The parts shown in the row that are read apart, outermost only (a picker, not its field; a row inside, not its
    // button), top to bottom and then leading to trailing. A reader asks for each child in turn, and a long order
    // holds thousands of widgets: what a part holds, or a hidden part, is not looked into.
    QList<QWidget *> parts() const
    {
        QList<std::pair<std::pair<int, int>, QWidget *>> found;
        QWidget *row = widget();
        const std::function<void(const QWidget *)> look = [&](const QWidget *within) {
            for (QObject *object : within->children()) {
                if (!object->isWidgetType())
                    continue;
                auto *inside = static_cast<QWidget *>(object);
                if (inside->isWindow() || inside->isHidden())
                    continue;
                if (!readApartInRow(inside)) {
                    look(inside);
                    continue;
                }
                // Made in another order than they show (a part added above the others once it is needed).
                const QPoint at = inside->mapTo(row, QPoint(0, 0));
                found.append({ { at.y(), row->isRightToLeft() ? -at.x() : at.x() }, inside });
            }
        };
        look(row);
        std::stable_sort(found.begin(), found.end(),
                         [](const auto &one, const auto &other) { return one.first < other.first; });
        QList<QWidget *> parts;
        parts.reserve(found.size());
        for (const auto &part : std::as_const(found))
            parts.append(part.second);
        return parts;
    }
};

// A label of service text, named by its text as spoken unless the caller named it.
class ServiceTextInterface : public QAccessibleWidget
{
public:
    explicit ServiceTextInterface(QLabel *label) : QAccessibleWidget(label, QAccessible::StaticText) { }

    QString text(QAccessible::Text kind) const override
    {
        if (kind == QAccessible::Name && widget()->accessibleName().isEmpty())
            return spokenText(static_cast<const QLabel *>(widget())->text());
        return QAccessibleWidget::text(kind);
    }
};

// Where line `index` of `lines` is painted: lines follow at a pitch of a line and the spacing, which is where the
// second line begins.
QRect lineRect(const ClippedLines *lines, int index)
{
    int pitch = lines->lineHeight();
    if (index > 0) {
        while (lines->lineAt(pitch) != 1 && pitch < 4 * lines->lineHeight())
            ++pitch;
    }
    return { 0, index * pitch, lines->width(), lines->lineHeight() };
}

// One painted line of a ClippedLines, read as its text spoken. It asks the widget each time, so it never reads a
// line the widget no longer holds.
class LineInterface : public QAccessibleInterface
{
public:
    LineInterface(ClippedLines *lines, int index) : m_lines(lines), m_index(index) { }

    bool isValid() const override { return m_lines && m_index < m_lines->lines().size(); }
    QObject *object() const override { return nullptr; }
    QWindow *window() const override { return m_lines ? m_lines->window()->windowHandle() : nullptr; }
    QAccessibleInterface *parent() const override { return QAccessible::queryAccessibleInterface(m_lines); }
    QAccessibleInterface *child(int) const override { return nullptr; }
    int childCount() const override { return 0; }
    int indexOfChild(const QAccessibleInterface *) const override { return -1; }
    QAccessibleInterface *childAt(int, int) const override { return nullptr; }
    QString text(QAccessible::Text kind) const override
    {
        return kind == QAccessible::Name && isValid() ? spokenText(m_lines->lines().at(m_index)) : QString();
    }
    void setText(QAccessible::Text, const QString &) override { }
    QRect rect() const override
    {
        if (!isValid())
            return {};
        const QRect line = lineRect(m_lines, m_index);
        return QRect(m_lines->mapToGlobal(line.topLeft()), line.size());
    }
    QAccessible::Role role() const override { return QAccessible::StaticText; }
    QAccessible::State state() const override
    {
        QAccessible::State state;
        state.readOnly = true;
        state.invisible = !isValid() || !m_lines->isVisible();
        return state;
    }

    const ClippedLines *lines() const { return m_lines; }
    int index() const { return m_index; }

private:
    QPointer<ClippedLines> m_lines;
    int m_index;
};

// The items of a list-like interface, each made when first asked for and dropped with the list.
class ItemCache
{
public:
    ItemCache() = default;
    ItemCache(const ItemCache &) = delete;
    ItemCache &operator=(const ItemCache &) = delete;
    ~ItemCache()
    {
        for (const QAccessible::Id id : std::as_const(m_items))
            QAccessible::deleteAccessibleInterface(id);
    }

    // The item at `index` of `count`, made by `make` the first time.
    QAccessibleInterface *item(int index, int count, const std::function<QAccessibleInterface *()> &make)
    {
        if (index < 0 || index >= count)
            return nullptr;
        if (const auto found = m_items.constFind(index); found != m_items.cend())
            return QAccessible::accessibleInterface(*found);
        QAccessibleInterface *made = make();
        m_items.insert(index, QAccessible::registerAccessibleInterface(made));
        return made;
    }

    int indexOf(const QAccessibleInterface *child, int count) const
    {
        for (auto item = m_items.cbegin(); item != m_items.cend(); ++item) {
            if (QAccessible::accessibleInterface(item.value()) == child)
                return item.key() < count ? item.key() : -1;
        }
        return -1;
    }

private:
    QHash<int, QAccessible::Id> m_items;
};

// The lines as a list whose items are made when first asked for, and dropped with the list.
class LinesInterface : public QAccessibleWidget
{
public:
    explicit LinesInterface(ClippedLines *lines) : QAccessibleWidget(lines, QAccessible::List) { }

    int childCount() const override { return int(lines()->lines().size()); }

    QAccessibleInterface *child(int index) const override
    {
        return m_items.item(index, childCount(), [&] { return new LineInterface(lines(), index); });
    }

    // Asked of each line a reader comes to: a line knows its place, so a long list is not searched.
    int indexOfChild(const QAccessibleInterface *child) const override
    {
        const auto *line = dynamic_cast<const LineInterface *>(child);
        return line && line->lines() == lines() && line->index() < childCount() ? line->index() : -1;
    }

    // Read apart in a row, it is found among the row's children, and says so.
    QAccessibleInterface *parent() const override
    {
        if (QWidget *row = rowReadingApart(lines()))
            return QAccessible::queryAccessibleInterface(row);
        return QAccessibleWidget::parent();
    }

    QAccessibleInterface *childAt(int x, int y) const override
    {
        const QPoint local = lines()->mapFromGlobal(QPoint(x, y));
        if (!lines()->rect().contains(local))
            return nullptr;
        const int index = lines()->lineAt(local.y());
        return index < 0 ? nullptr : child(index);
    }

private:
    ClippedLines *lines() const { return static_cast<ClippedLines *>(widget()); }

    mutable ItemCache m_items;
};

// A picker named by its label, or its name, like any control; its value, the entry shown, is read as spoken. (The
// platform's own would name it by the entry itself, with the marks that keep it in order on screen.)
class PickerInterface : public QAccessibleWidget
{
public:
    explicit PickerInterface(QComboBox *picker) : QAccessibleWidget(picker, QAccessible::ComboBox) { }

    QString text(QAccessible::Text kind) const override
    {
        if (kind == QAccessible::Value)
            return current();
        const QString text = QAccessibleWidget::text(kind);
        return kind == QAccessible::Name && text.isEmpty() ? current() : text;
    }

    QAccessible::State state() const override
    {
        QAccessible::State state = QAccessibleWidget::state();
        state.expandable = true;
        state.expanded = picker()->view()->isVisible();
        state.hasPopup = true;
        return state;
    }

    // The list of its entries, as the platform's picker has it.
    int childCount() const override { return 1; }
    QAccessibleInterface *child(int index) const override
    {
        return index == 0 ? QAccessible::queryAccessibleInterface(picker()->view()) : nullptr;
    }
    int indexOfChild(const QAccessibleInterface *child) const override
    {
        return child && child->object() == picker()->view() ? 0 : -1;
    }
    QAccessibleInterface *childAt(int, int) const override { return nullptr; }

    QStringList actionNames() const override
    {
        return QStringList { showMenuAction(), pressAction() } + QAccessibleWidget::actionNames();
    }

    void doAction(const QString &action) override
    {
        if (action == showMenuAction() || action == pressAction()) {
            if (picker()->isEnabled())
                picker()->showPopup();
            return;
        }
        QAccessibleWidget::doAction(action);
    }

private:
    QComboBox *picker() const { return static_cast<QComboBox *>(widget()); }

    QString current() const
    {
        const int index = picker()->currentIndex();
        if (index < 0)
            return spokenText(picker()->placeholderText());
        const QVariant whole = picker()->itemData(index, wholeTextRole);
        return spokenText(whole.isValid() ? whole.toString() : picker()->currentText());
    }
};

// What an outcome line says: a label's text, or the texts of the labels inside it, as spoken.
QString alertText(const QWidget *line)
{
    if (const auto *label = qobject_cast<const QLabel *>(line))
        return spokenText(label->text()).simplified();
    return spokenTexts(line);
}

// An outcome line, read as an alert by what it says; what is inside it (a text that scrolls) stays there to read.
class AlertInterface : public QAccessibleWidget
{
public:
    explicit AlertInterface(QWidget *line) : QAccessibleWidget(line, QAccessible::AlertMessage) { }

    QString text(QAccessible::Text kind) const override
    {
        if (kind == QAccessible::Name && widget()->accessibleName().isEmpty())
            return alertText(widget());
        return QAccessibleWidget::text(kind);
    }
};

// One segment of a SegmentedPicker: a tab named by its title, selected while chosen; pressing it chooses it as the
// pointer would. It asks the picker each time, so it never reads a segment the picker no longer has.
class SegmentInterface : public QAccessibleInterface, public QAccessibleActionInterface
{
public:
    SegmentInterface(SegmentedPicker *picker, int index) : m_picker(picker), m_index(index) { }

    bool isValid() const override { return m_picker && m_index < m_picker->titles().size(); }
    QObject *object() const override { return nullptr; }
    QWindow *window() const override { return m_picker ? m_picker->window()->windowHandle() : nullptr; }
    QAccessibleInterface *parent() const override { return QAccessible::queryAccessibleInterface(m_picker); }
    QAccessibleInterface *child(int) const override { return nullptr; }
    int childCount() const override { return 0; }
    int indexOfChild(const QAccessibleInterface *) const override { return -1; }
    QAccessibleInterface *childAt(int, int) const override { return nullptr; }
    QString text(QAccessible::Text kind) const override
    {
        return kind == QAccessible::Name && isValid() ? spokenText(m_picker->titles().at(m_index)) : QString();
    }
    void setText(QAccessible::Text, const QString &) override { }
    QRect rect() const override
    {
        if (!isValid())
            return {};
        const QRect segment = m_picker->segmentRect(m_index);
        return QRect(m_picker->mapToGlobal(segment.topLeft()), segment.size());
    }
    QAccessible::Role role() const override { return QAccessible::PageTab; }
    QAccessible::State state() const override
    {
        QAccessible::State state;
        if (!isValid()) {
            state.invalid = true;
            return state;
        }
        const bool chosen = m_picker->currentIndex() == m_index;
        state.selectable = true;
        state.selected = chosen;
        state.focusable = true;
        state.focused = chosen && m_picker->hasFocus();
        state.disabled = !m_picker->isEnabled();
        state.invisible = !m_picker->isVisible();
        return state;
    }
    void *interface_cast(QAccessible::InterfaceType type) override
    {
        return type == QAccessible::ActionInterface ? static_cast<QAccessibleActionInterface *>(this) : nullptr;
    }

    QStringList actionNames() const override { return { pressAction() }; }
    QStringList keyBindingsForAction(const QString &) const override { return {}; }
    void doAction(const QString &action) override
    {
        if (action == pressAction() && isValid() && m_picker->isEnabled())
            m_picker->choose(m_index);
    }

private:
    QPointer<SegmentedPicker> m_picker;
    int m_index;
};

// A segmented picker as a list of tabs: named like any control, its value the chosen title, its segments made when
// first asked for and dropped with it.
class SegmentedInterface : public QAccessibleWidget
{
public:
    explicit SegmentedInterface(SegmentedPicker *picker) : QAccessibleWidget(picker, QAccessible::PageTabList) { }

    QString text(QAccessible::Text kind) const override
    {
        if (kind == QAccessible::Value) {
            const int index = picker()->currentIndex();
            return index >= 0 && index < picker()->titles().size() ? spokenText(picker()->titles().at(index))
                                                                    : QString();
        }
        return QAccessibleWidget::text(kind);
    }

    int childCount() const override { return int(picker()->titles().size()); }

    QAccessibleInterface *child(int index) const override
    {
        return m_segments.item(index, childCount(), [&] { return new SegmentInterface(picker(), index); });
    }

    int indexOfChild(const QAccessibleInterface *child) const override { return m_segments.indexOf(child, childCount()); }

    QAccessibleInterface *childAt(int x, int y) const override
    {
        const QPoint local = picker()->mapFromGlobal(QPoint(x, y));
        for (int index = 0; index < childCount(); ++index) {
            if (picker()->segmentRect(index).contains(local))
                return child(index);
        }
        return nullptr;
    }

    QAccessibleInterface *focusChild() const override
    {
        return picker()->hasFocus() ? child(picker()->currentIndex()) : nullptr;
    }

private:
    SegmentedPicker *picker() const { return static_cast<SegmentedPicker *>(widget()); }

    mutable ItemCache m_segments;
};

QAccessibleInterface *interfaceFor(const QString &, QObject *object)
{
    if (!object || !object->isWidgetType())
        return nullptr;
    auto *widget = static_cast<QWidget *>(object);
    if (widget->property(oneElementProperty).toBool())
        return new UnitInterface(widget);
    if (widget->property(alertProperty).toBool())
        return new AlertInterface(widget);
    // A scroll area is read as the pane it shows (named by its first text where it is a stop), never as a filler.
    if (widget->property(pageProperty).toBool() || qobject_cast<QScrollArea *>(widget))
        return new QAccessibleWidget(widget, QAccessible::Pane);
    if (readAsRowItem(widget))
        return new RowInterface(widget);
    if (auto *lines = qobject_cast<ClippedLines *>(widget))
        return new LinesInterface(lines);
    if (auto *picker = qobject_cast<QComboBox *>(widget); picker && !picker->isEditable())
        return new PickerInterface(picker);
    if (auto *segmented = qobject_cast<SegmentedPicker *>(widget))
        return new SegmentedInterface(segmented);
    auto *label = qobject_cast<QLabel *>(widget);
    // Any plain text shown is read without the marks that keep it in order on screen (a label of isolated
    // identifiers); a picture keeps the platform's reading.
    if (qobject_cast<NaturalWidthLabel *>(label) || isClippedToWidth(label)
        || (label && label->textFormat() == Qt::PlainText && label->pixmap().isNull()))
        return new ServiceTextInterface(label);
    return nullptr;
}

// The first text of the labels inside `widget`: a page's title, which its texts as a whole are too many to name.
QString firstText(const QWidget *widget)
{
    for (const QLabel *label : widget->findChildren<QLabel *>()) {
        if (!label->isVisibleTo(widget))
            continue;
        const QString text = spokenText(label->text()).simplified();
        if (!text.isEmpty())
            return text;
    }
    return {};
}

QString withoutMnemonic(QString text)
{
    return text.remove(QLatin1Char('&'));
}

// Gives each control that takes the keyboard, and each button row, a name when it is shown without one.
class DefaultNames : public QObject
{
public:
    using QObject::QObject;

    bool eventFilter(QObject *watched, QEvent *event) override
    {
        // Shown, and again as it takes the focus: what assistive technology reads then is up to date.
        if ((event->type() == QEvent::Show || event->type() == QEvent::FocusIn) && watched->isWidgetType()) {
            auto *widget = static_cast<QWidget *>(watched);
            if ((widget->focusPolicy() & Qt::TabFocus) || qobject_cast<QAbstractButton *>(widget))
                renameByDefault(widget);
        }
        return false;
    }
};

// Where events reach assistive technology: the handler installed before ours, else the platform's bridge.
QAccessible::UpdateHandler &deliveredTo()
{
    static QAccessible::UpdateHandler handler = nullptr;
    return handler;
}

void handleUpdate(QAccessibleEvent *event);

void deliver(QAccessibleEvent *event)
{
    if (QAccessible::UpdateHandler handler = deliveredTo()) {
        handler(event);
        return;
    }
    // The platform's bridge hears what updateAccessibility() tells while no handler stands before it.
    QAccessible::installUpdateHandler(nullptr);
    QAccessible::updateAccessibility(event);
    QAccessible::installUpdateHandler(&handleUpdate);
}

// Qt passes events on only while the platform's bridge is active; a listener in the process hears them anyway.
void tellListeners(QAccessibleEvent *event)
{
    if (QAccessible::isActive())
        QAccessible::updateAccessibility(event);
    else if (QAccessible::UpdateHandler listener = deliveredTo())
        listener(event);
}

void focusNewsReleased();

constexpr const char *newsHoldName = "varnelKeyboardNewsHold";

// Keeps where the keyboard rests in its window from being told while it lives (see keyboardToldAfter()); where the
// keyboard is then is told as it goes.
class KeyboardNewsHold : public QObject
{
public:
    KeyboardNewsHold(QWidget *window, bool untilOutcome) : QObject(window), m_untilOutcome(untilOutcome)
    {
        setObjectName(QString::fromLatin1(newsHoldName));
        // A user who waits long enough hears where they are all the same.
        QTimer::singleShot(holdLimitMs, this, &QObject::deleteLater);
        watchUser();
    }
    ~KeyboardNewsHold() override { focusNewsReleased(); }

    bool untilOutcome() const { return m_untilOutcome; }

    static QList<KeyboardNewsHold *> in(const QWidget *window)
    {
        QList<KeyboardNewsHold *> holds;
        for (QObject *child : window->children()) {
            if (child->objectName() == QLatin1String(newsHoldName))
                holds.append(static_cast<KeyboardNewsHold *>(child));
        }
        return holds;
    }

private:
    static constexpr int holdLimitMs = 10'000;

    // A key that moves the keyboard, or a click, in a window whose news is held: the user is on the move, and every
    // place they reach is told. Return and Space press what has the keyboard (their repeats included): no move.
    class UserMoves : public QObject
    {
    public:
        using QObject::QObject;

        bool eventFilter(QObject *watched, QEvent *event) override
        {
            const QEvent::Type type = event->type();
            if ((type != QEvent::KeyPress && type != QEvent::MouseButtonPress) || !watched->isWidgetType())
                return false;
            if (type == QEvent::KeyPress) {
                const int key = static_cast<QKeyEvent *>(event)->key();
                if (key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_Space)
                    return false;
            }
            for (KeyboardNewsHold *hold : in(static_cast<QWidget *>(watched)->window()))
                delete hold;
            return false;
        }
    };

    static void watchUser()
    {
        static QPointer<UserMoves> watching;
        if (!watching && qApp) {
            watching = new UserMoves(qApp);
            qApp->installEventFilter(watching);
        }
    }

    bool m_untilOutcome;
};

bool newsHeldIn(const QWidget *window)
{
    return !KeyboardNewsHold::in(window).isEmpty();
}

// The outcome lines whose texts are due to be announced once the pass is over, and the focus due to be told then.
class Announcer : public QObject
{
public:
    static Announcer &instance()
    {
        static QPointer<Announcer> announcer;
        if (!announcer)
            announcer = new Announcer(qApp);
        return *announcer;
    }

    // The text of outcome line `line` changed: its new name is told at once, shown or not, and the text is news,
    // announced once the pass is over if the line shows then, else as it shows. A repeat's is announced when asked.
    void textChanged(QWidget *line)
    {
        tellNames(line);
        const bool news = !alertText(line).isEmpty() && !line->property(repeatProperty).toBool();
        line->setProperty(dueProperty, news);
        if (news && line->isVisible())
            due(line, false);
    }

    // `line` shows a new outcome: announced once the pass is over, though its words be those it said last, unless
    // they were announced since `mark`.
    void outcomeShown(QWidget *line, quint64 mark)
    {
        const QString text = alertText(line);
        if (text.isEmpty())
            return;
        for (const auto &[serial, said] : m_recent) {
            if (serial > mark && said == text)
                return;
        }
        due(line, true);
    }

    void ownOutcomeShown(QWidget *line)
    {
        if (!alertText(line).isEmpty())
            due(line, true, true);
    }

    quint64 mark() const { return m_serial; }

    // `widget` was shown: told once the pass is over, unless a part around it was shown with it (a page and all it
    // holds tell that the page shows, not each of its thousands of parts, each of them a message to the bridge).
    void shown(QWidget *widget)
    {
        m_shown.append(widget);
        if (!std::exchange(m_showScheduled, true))
            QMetaObject::invokeMethod(this, &Announcer::tellShown, Qt::QueuedConnection);
    }

    // The keyboard is back from a popup that never took the application's focus (a menu, whose entries a reader
    // heard take it): where it is back, the control the popup opened from, is told again, unless a dialog an entry
    // opened holds the keyboard now and tells its own.
    void backFromPopup()
    {
        m_told = nullptr;
        m_backFromPopup = true;
        focusMoved();
    }

    // The keyboard moved: told once the passes after are over, if it moved at all by then.
    void focusMoved()
    {
        if (!QAccessible::isActive() && !deliveredTo())
            return;
        m_focusDue = true;
        schedule();
    }

    // An item of `widget` (a list's current row, a picker's chosen segment) took the focus: while the focus `widget`
    // took is still to be told, one event tells both, the item's, so one Tab is heard once. Else told at once.
    bool holdsItemFocus(QWidget *widget, int child)
    {
        if (QApplication::focusWidget() != widget)
            return false;
        // The item already told with the widget: the view telling it again as it takes the focus is no news.
        if (m_told == widget)
            return std::exchange(m_toldChild, child) == child;
        // Qt tells a view's current item as the view takes the focus, before it says the focus moved: told with the
        // widget, once the pass is over.
        if (focusTakenUntold(widget))
            return false;
        m_item = widget;
        m_itemChild = child;
        if (!m_focusDue)
            focusMoved();
        return true;
    }

    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (!watched->isWidgetType() || !watched->property(alertProperty).toBool())
            return false;
        auto *line = static_cast<QWidget *>(watched);
        if (event->type() == QEvent::Show) {
            // Its text may have changed while it was hidden: what it is called now is told before it is announced.
            tellNames(line);
            if (line->property(dueProperty).toBool())
                due(line, false);
        } else if (event->type() == QEvent::ToolTipChange) {
            // Its description, read after its name.
            tellNames(line);
        } else if (event->type() == QEvent::Hide && line->isHidden()) {
            // An outcome asked to be told gives way before the pass (a conflict's text to the list read again at
            // once): told now, by its words, which never show again. Unless a line that shows them is due to tell
            // them in this pass (the repeat giving way to the panel's own line, back in view): that line tells them.
            const auto asked = [line](const Due &entry) { return entry.line == line && entry.asked; };
            const QString text = alertText(line);
            const auto tellsIt = [line, &text](const Due &entry) {
                return entry.line && entry.line != line && entry.line->isVisible() && alertText(entry.line) == text
                    && (entry.asked || entry.line->property(dueProperty).toBool());
            };
            if (std::any_of(m_alerts.cbegin(), m_alerts.cend(), asked) && !text.isEmpty() && !behindModal(line)) {
                m_alerts.removeIf(asked);
                line->setProperty(dueProperty, false);
                if (std::none_of(m_alerts.cbegin(), m_alerts.cend(), tellsIt))
                    alert(line, text);
            }
        }
        return false;
    }

    // A screen reader keeps the name and description it last heard of an object and speaks an alert by them: each
    // change is told, the line's own, not only that of a label inside it.
    void tellNames(QWidget *line)
    {
        if (!QAccessible::isActive() && !deliveredTo())
            return;
        QAccessibleInterface *accessible = QAccessible::queryAccessibleInterface(line);
        if (!accessible)
            return;
        const QString name = accessible->text(QAccessible::Name);
        if (name != line->property(toldNameProperty).toString()) {
            line->setProperty(toldNameProperty, name);
            QAccessibleEvent changed(line, QAccessible::NameChanged);
            deliver(&changed);
        }
        const QString description = accessible->text(QAccessible::Description);
        if (description != line->property(toldDescriptionProperty).toString()) {
            line->setProperty(toldDescriptionProperty, description);
            QAccessibleEvent changed(line, QAccessible::DescriptionChanged);
            deliver(&changed);
        }
    }

private:
    // Qt gives the keyboard back from a popup to the control that kept the application's focus meanwhile with no
    // change of focus, only a focus event.
    class PopupReturn : public QObject
    {
    public:
        using QObject::QObject;

        bool eventFilter(QObject *watched, QEvent *event) override
        {
            if (event->type() == QEvent::FocusIn && static_cast<QFocusEvent *>(event)->reason() == Qt::PopupFocusReason
                && watched == QApplication::focusWidget())
                Announcer::instance().backFromPopup();
            return false;
        }
    };

    // A key comes while where the keyboard rests is still to be told: the user rested there, however briefly, and
    // the key moves on from there. Told now, before the key moves it, so a stop passed quicker than the passes
    // settle is heard late rather than never.
    class KeyComes : public QObject
    {
    public:
        using QObject::QObject;

        bool eventFilter(QObject *watched, QEvent *event) override
        {
            if ((event->type() == QEvent::KeyPress || event->type() == QEvent::ShortcutOverride) && watched->isWidgetType())
                Announcer::instance().keyComes();
            return false;
        }
    };

    explicit Announcer(QObject *parent) : QObject(parent)
    {
        connect(qApp, &QApplication::focusChanged, this, &Announcer::focusMoved);
        qApp->installEventFilter(new PopupReturn(this));
        qApp->installEventFilter(new KeyComes(this));
    }

    void keyComes()
    {
        // The passes still to come find nothing left to tell, unless something moves meanwhile.
        if (m_focusDue)
            tellDue();
    }

    // Focus handed on by a rebuild may go through a neighbour and on in the passes that follow (a row that left
    // hands it on two passes later): told once these few passes are over.
    static constexpr int settlingPasses = 3;

    void schedule()
    {
        if (m_passesLeft > 0) {
            m_passesLeft = settlingPasses;
            return;
        }
        m_passesLeft = settlingPasses;
        QTimer::singleShot(0, this, &Announcer::pass);
    }

    void pass()
    {
        if (--m_passesLeft > 0) {
            QTimer::singleShot(0, this, &Announcer::pass);
            return;
        }
        m_passesLeft = 0;
        tellDue();
    }

    // What is due is told: the alerts first, an outcome, then where the keyboard is.
    void tellDue()
    {
        QList<QPointer<QWidget>> lines;
        QSet<QWidget *> asked;
        QSet<QWidget *> own;
        for (const Due &entry : std::exchange(m_alerts, {})) {
            if (!entry.line)
                continue;
            if (!lines.contains(entry.line))
                lines.append(entry.line);
            if (entry.asked)
                asked.insert(entry.line);
            if (entry.own)
                own.insert(entry.line);
        }
        QSet<QString> said;
        // The lines whose outcome the keyboard taking them tells: not announced as well, the only line of its outcome
        // included.
        QSet<QWidget *> toldByFocus;
        // The keyboard handed now to the outcome shown (its line, or the repeat holding it): read by the outcome's
        // words as it takes the keyboard, it tells the outcome, which is not announced as well.
        if (QWidget *focus = m_focusDue ? QApplication::focusWidget() : nullptr;
            focus && focus != m_told && !focus->property(untoldFocusProperty).toBool()) {
            QAccessibleInterface *accessible = QAccessible::queryAccessibleInterface(focus);
            const QString read = accessible ? accessible->text(QAccessible::Name).simplified() : QString();
            for (const QPointer<QWidget> &line : lines) {
                if (line && line->isVisible() && !read.isEmpty() && alertText(line) == read
                    && (line->property(dueProperty).toBool() || asked.contains(line))) {
                    line->setProperty(dueProperty, false);
                    said.insert(read);
                    toldByFocus.insert(line);
                    remember(read, line);
                }
            }
        }
        for (const QPointer<QWidget> &line : lines) {
            // A hidden line keeps its news for when it shows; an outcome asked for is news only now.
            if (!line || !line->isVisible() || toldByFocus.contains(line))
                continue;
            if (!line->property(dueProperty).toBool() && !asked.contains(line))
                continue;
            line->setProperty(dueProperty, false);
            const QString text = alertText(line);
            // Behind a dialog that holds the keyboard, the user cannot reach the line: the dialog tells its own.
            if (text.isEmpty() || behindModal(line)
                || (!own.contains(line) && (said.contains(text) || justSaid(text, line))))
                continue;
            said.insert(text);
            alert(line, text);
            // The bridge speaks an alert as it shows: once for each text, though the outcome shows in two places
            // (the panel's own line and its copy beside the button), or its line was shown again with a new text.
            QAccessibleEvent shown(line.data(), QAccessible::ObjectShow);
            deliver(&shown);
        }
        // An outcome told ends every wait for one: where the keyboard rests is told after it.
        if (!said.isEmpty())
            endWaitsForOutcome();
        if (std::exchange(m_focusDue, false)) {
            QWidget *focus = QApplication::focusWidget();
            // A window still settling tells where the keyboard rests in it once it has settled.
            if (focus && (focus->window()->property(settlingProperty).toBool() || newsHeldIn(focus->window()))) {
                m_focusDue = true;
                return;
            }
            if (std::exchange(m_backFromPopup, false) && focus && behindModal(focus))
                focus = nullptr;
            // A popup holds the keyboard away from the application's focus (a menu that the press which brought the
            // focus here opened): its entries are heard now, and the control it opened from once it closes.
            if (QWidget *popup = QApplication::activePopupWidget(); popup && focus && !popup->isAncestorOf(focus)
                && focus != popup)
                focus = nullptr;
            // The control told last, back from a stand-in and read otherwise now (its card a new version after
            // the write), is news as well.
            const bool toldAgain = focus && focus == m_told && readsOtherwiseThanTold(focus);
            if (focus && (focus != m_told || toldAgain) && !focus->property(untoldFocusProperty).toBool()) {
                m_told = focus;
                m_toldChild = m_item == focus ? m_itemChild : -1;
                // An outcome line taking the keyboard is heard by its words, by a new object as an alert is: a
                // reader would speak the name it kept of the old one, the last outcome's.
                QWidget *outcome = outcomeReadBy(focus);
                // A control told before and read otherwise now (its row rebuilt while the keyboard waited to be told
                // there) is heard as it is now, by a new object, as well.
                if (toldAgain || readsOtherwiseThanTold(focus) || outcome)
                    renew(focus);
                QAccessibleEvent told(focus, QAccessible::Focus);
                if (m_item == focus)
                    told.setChild(m_itemChild);
                deliver(&told);
                if (outcome)
                    remember(alertText(outcome), outcome);
            }
            m_item = nullptr;
        }
    }

    // Whether `focus` reads otherwise than when it last took the keyboard: what it reads as now is kept for the next.
    static bool readsOtherwiseThanTold(QWidget *focus)
    {
        QAccessibleInterface *accessible = QAccessible::queryAccessibleInterface(focus);
        if (!accessible)
            return false;
        const QString reading =
            accessible->text(QAccessible::Name) + QChar(u'\n') + accessible->text(QAccessible::Description);
        const QVariant told = focus->property(toldReadingProperty);
        focus->setProperty(toldReadingProperty, reading);
        return told.isValid() && told.toString() != reading;
    }

    static void endWaitsForOutcome()
    {
        for (QWidget *window : QApplication::topLevelWidgets())
            outcomeShownInPlace(window);
    }

    // The outcome line `focus` is, or holds (a repeat beside a control) and is read by, or null.
    static QWidget *outcomeReadBy(QWidget *focus)
    {
        if (focus->property(alertProperty).toBool())
            return focus;
        QAccessibleInterface *accessible = QAccessible::queryAccessibleInterface(focus);
        const QString read = accessible ? accessible->text(QAccessible::Name).simplified() : QString();
        for (QWidget *line : focus->findChildren<QWidget *>(Qt::FindDirectChildrenOnly)) {
            if (line->property(alertProperty).toBool() && line->isVisible() && !read.isEmpty() && alertText(line) == read)
                return line;
        }
        return nullptr;
    }

    // `text` was told, by `line`.
    // `line` announced now, by `text`, its words, as a new object holding them.
    void alert(QWidget *line, const QString &text)
    {
        remember(text, line);
        tellNames(line);
        renew(line);
        QAccessibleEvent event(line, QAccessible::Alert);
        deliver(&event);
    }

    void remember(const QString &text, QWidget *line)
    {
        if (text.isEmpty())
            return;
        m_lastSaid = text;
        m_lastLine = line;
        m_sinceLastSaid.start();
        m_recent.append({ ++m_serial, text });
        if (m_recent.size() > 16)
            m_recent.removeFirst();
    }

    // Whether a modal dialog other than `line`'s own window holds the keyboard over it.
    static bool behindModal(const QWidget *line)
    {
        const QWidget *modal = QApplication::activeModalWidget();
        const QWidget *window = line->window();
        if (!modal || modal == window)
            return false;
        if (modal->windowModality() == Qt::ApplicationModal)
            return true;
        for (const QWidget *under = modal->parentWidget(); under; under = under->parentWidget())
            if (under->window() == window)
                return true;
        return false;
    }

    // What a reader read of an object it keeps by the object, and only a reader listening for changes of names hears
    // of them: each outcome is told by a new object, read anew whoever listens. Where the old one was, the new one is.
    static void renew(QWidget *line)
    {
        QAccessibleInterface *old = QAccessible::queryAccessibleInterface(line);
        if (!old)
            return;
        QAccessibleEvent gone(line, QAccessible::ObjectDestroyed);
        deliver(&gone);
        QAccessible::deleteAccessibleInterface(QAccessible::uniqueId(old));
        QAccessibleEvent made(line, QAccessible::ObjectCreated);
        deliver(&made);
    }

    void due(QWidget *line, bool asked, bool own = false)
    {
        m_alerts.append({ line, asked, own });
        schedule();
    }

    // The outcome another line told a moment ago, shown by a second line a few passes later: one outcome, told once.
    // The same line saying it again tells a new outcome, and so does a line where the first has gone (a sheet
    // opened anew).
    bool justSaid(const QString &text, const QWidget *line) const
    {
        return text == m_lastSaid && m_lastLine && line != m_lastLine && m_sinceLastSaid.isValid()
            && m_sinceLastSaid.elapsed() < 1000;
    }

    void tellShown()
    {
        m_showScheduled = false;
        const QList<QPointer<QWidget>> shown = std::exchange(m_shown, {});
        QSet<const QWidget *> all;
        for (const QPointer<QWidget> &widget : shown) {
            if (widget)
                all.insert(widget.data());
        }
        QSet<const QWidget *> told;
        for (const QPointer<QWidget> &widget : shown) {
            if (!widget || !widget->isVisible() || told.contains(widget.data()))
                continue;
            bool within = false;
            for (const QWidget *around = widget->parentWidget(); around && !within; around = around->parentWidget())
                within = all.contains(around);
            if (within)
                continue;
            told.insert(widget.data());
            QAccessibleEvent event(widget.data(), QAccessible::ObjectShow);
            deliver(&event);
        }
    }

    struct Due
    {
        QPointer<QWidget> line;
        bool asked;
        // No other line shows this outcome: the same words from another line are another outcome.
        bool own;
    };

    QList<Due> m_alerts;
    QList<QPointer<QWidget>> m_shown;
    bool m_showScheduled = false;
    // The outcomes announced last, each with its number in order.
    QList<std::pair<quint64, QString>> m_recent;
    quint64 m_serial = 0;
    QString m_lastSaid;
    QPointer<QWidget> m_lastLine;
    QElapsedTimer m_sinceLastSaid;
    // The control last told to have the keyboard.
    QPointer<QWidget> m_told;
    // The item of it told with it, or -1.
    int m_toldChild = -1;
    // The control whose item took the focus with it, and which item.
    QPointer<QWidget> m_item;
    int m_itemChild = -1;
    bool m_focusDue = false;
    int m_passesLeft = 0;
    // The keyboard was back from a popup when the focus was last due.
    bool m_backFromPopup = false;
};

void focusNewsReleased()
{
    if (!QCoreApplication::closingDown())
        Announcer::instance().focusMoved();
}

// The outcome line `widget` is, or is inside of, or null.
QWidget *alertAround(QObject *object)
{
    if (!object || !object->isWidgetType())
        return nullptr;
    for (auto *widget = static_cast<QWidget *>(object); widget; widget = widget->isWindow() ? nullptr : widget->parentWidget()) {
        if (widget->property(alertProperty).toBool())
            return widget;
    }
    return nullptr;
}

void handleUpdate(QAccessibleEvent *event)
{
    // A widget taking the keyboard is told by the announcer, where it stays; an item within one (a list's current
    // row, a menu's entry) as it comes, or with the widget when that is still to be told.
    if (event->type() == QAccessible::Focus && event->object() && event->object()->isWidgetType()) {
        if (event->child() < 0) {
            Announcer::instance();
            return;
        }
        if (Announcer::instance().holdsItemFocus(static_cast<QWidget *>(event->object()), event->child()))
            return;
    }
    // An outcome line showing is told by the announcer, once for its text.
    if (event->type() == QAccessible::ObjectShow && event->object() && event->object()->isWidgetType()
        && event->object()->property(alertProperty).toBool()) {
        Announcer::instance();
        return;
    }
    if (event->object() && event->object()->isWidgetType() && event->child() < 0) {
        auto *widget = static_cast<QWidget *>(event->object());
        switch (event->type()) {
        case QAccessible::ObjectShow:
            if (widget->isWindow())
                break;
            Announcer::instance().shown(widget);
            return;
        case QAccessible::ObjectHide:
            // Hidden with the part around it: that part's hiding tells it.
            if (!widget->isWindow() && widget->parentWidget() && !widget->parentWidget()->isVisible())
                return;
            break;
        case QAccessible::NameChanged:
        case QAccessible::DescriptionChanged:
            // An outcome line tells its own name and description, each change once, before it is announced.
            if (widget->property(alertProperty).toBool()) {
                if (event->type() == QAccessible::NameChanged)
                    alertChanged(widget);
                else
                    Announcer::instance().tellNames(widget);
                return;
            }
            // A part not shown is read as it shows: its texts set while it is built tell nothing. A label inside an
            // outcome line tells them still, as the line tells its own.
            if (!widget->isVisible() && !alertAround(widget))
                return;
            break;
        case QAccessible::ValueChanged:
        case QAccessible::StateChanged:
            // Its states, likewise.
            if (!widget->isVisible())
                return;
            break;
        default:
            break;
        }
    }
    deliver(event);
    // A label's text changed: an outcome line's, it is announced.
    if (event->type() == QAccessible::NameChanged) {
        if (QWidget *line = alertAround(event->object()))
            alertChanged(line);
    }
}

} // namespace

void readAsAlert(QWidget *line)
{
    readServiceTextAsSpoken();
    line->setProperty(alertProperty, true);
    line->installEventFilter(&Announcer::instance());
    if (QAccessible::isActive()) {
        QAccessibleInterface *accessible = QAccessible::queryAccessibleInterface(line);
        if (accessible && !dynamic_cast<AlertInterface *>(accessible))
            QAccessible::deleteAccessibleInterface(QAccessible::uniqueId(accessible));
    }
}

void readAsNote(QWidget *line)
{
    line->setProperty(alertProperty, false);
    line->setProperty(dueProperty, false);
    line->removeEventFilter(&Announcer::instance());
    if (QAccessible::isActive()) {
        QAccessibleInterface *accessible = QAccessible::queryAccessibleInterface(line);
        if (accessible && dynamic_cast<AlertInterface *>(accessible))
            QAccessible::deleteAccessibleInterface(QAccessible::uniqueId(accessible));
    }
}

void alertChanged(QWidget *widget)
{
    if (QWidget *line = alertAround(widget))
        Announcer::instance().textChanged(line);
}

void readAsRepeat(QWidget *line)
{
    readAsAlert(line);
    line->setProperty(repeatProperty, true);
}

quint64 announcementMark()
{
    return Announcer::instance().mark();
}

void announceOutcome(QWidget *line, quint64 mark)
{
    if (line && line->property(alertProperty).toBool())
        Announcer::instance().outcomeShown(line, mark);
}

void announceOwnOutcome(QWidget *line)
{
    if (line && line->property(alertProperty).toBool())
        Announcer::instance().ownOutcomeShown(line);
}

void keyboardSettlesIn(QWidget *window, bool settling)
{
    if (window->property(settlingProperty).toBool() == settling)
        return;
    window->setProperty(settlingProperty, settling);
    if (!settling)
        Announcer::instance().focusMoved();
}

void takesFocusUntold(QWidget *standIn, bool untold)
{
    const bool was = focusTakenUntold(standIn);
    standIn->setProperty(untoldFocusProperty, untold);
    // Told again while it holds the keyboard: the keyboard rests there, and is heard there unless it moves on.
    if (was && !untold && QApplication::focusWidget() == standIn)
        Announcer::instance().focusMoved();
}

void keyboardToldAfter(QWidget *window, QObject *until)
{
    auto *hold = new KeyboardNewsHold(window->window(), false);
    QObject::connect(until, &QObject::destroyed, hold, &QObject::deleteLater);
}

void keyboardToldAfterOutcome(QWidget *window)
{
    new KeyboardNewsHold(window->window(), true);
}

void outcomeShownInPlace(QWidget *window)
{
    for (KeyboardNewsHold *hold : KeyboardNewsHold::in(window->window())) {
        if (hold->untilOutcome())
            delete hold;
    }
}

bool focusTakenUntold(const QWidget *widget)
{
    return widget->property(untoldFocusProperty).toBool();
}

bool assistiveTechnologyListens()
{
    return QAccessible::isActive() || deliveredTo();
}

void tellItemFocus(QWidget *widget, int child)
{
    QAccessibleEvent event(widget, QAccessible::Focus);
    event.setChild(child);
    // Through the announcer either way, which tells it with the focus of `widget` when that is still to be told.
    if (QAccessible::isActive())
        QAccessible::updateAccessibility(&event);
    else if (deliveredTo())
        handleUpdate(&event);
}

void tellAssistiveTechnology(QAccessibleEvent *event)
{
    tellListeners(event);
}

void tellChanged(QWidget *widget, QAccessible::Event change)
{
    if (!widget->isVisible())
        return;
    QAccessibleEvent event(widget, change);
    tellListeners(&event);
}

void readAnewWhereChanged(QWidget *widget)
{
    if (!assistiveTechnologyListens())
        return;
    QAccessibleInterface *accessible = QAccessible::queryAccessibleInterface(widget);
    if (!accessible)
        return;
    const QString reading =
        accessible->text(QAccessible::Name) + QChar(u'\n') + accessible->text(QAccessible::Description);
    const QAccessible::Id id = QAccessible::uniqueId(accessible);
    const QVariantList read = widget->property(firstReadProperty).toList();
    const bool sameObject = read.size() == 2 && read[0].value<QAccessible::Id>() == id;
    if (sameObject && read[1].toString() == reading)
        return;
    if (sameObject) {
        tellChanged(widget, QAccessible::ObjectDestroyed);
        QAccessible::deleteAccessibleInterface(id);
        tellChanged(widget, QAccessible::ObjectCreated);
        accessible = QAccessible::queryAccessibleInterface(widget);
    }
    widget->setProperty(firstReadProperty,
                        QVariantList { QVariant::fromValue(QAccessible::uniqueId(accessible)), reading });
}

void readAsChosen(QWidget *row, bool chosen)
{
    const QVariant was = row->property(chosenProperty);
    row->setProperty(chosenProperty, chosen);
    if (was.isValid() && was.toBool() != chosen)
        tellSelectionChanged(row);
}

namespace {

// Since a row was last chosen or left anywhere: a reader slower than the keys catches up only once they rest.
QElapsedTimer &sinceSelectionChanged()
{
    static QElapsedTimer timer;
    return timer;
}

void readAnew(QWidget *widget)
{
    QAccessibleInterface *old = widget ? QAccessible::queryAccessibleInterface(widget) : nullptr;
    if (!old || !widget->isVisible())
        return;
    tellChanged(widget, QAccessible::ObjectDestroyed);
    QAccessible::deleteAccessibleInterface(QAccessible::uniqueId(old));
    tellChanged(widget, QAccessible::ObjectCreated);
}

// The row left with `change` is read anew once the keys have rested a reader's lag, unless chosen again meanwhile
// (read anew then already). Until then the object a reader was told of reads as it was heard: under a held key on a
// busy machine the reader runs seconds behind the keys, and asks of every row it was told of only then.
void readAnewOnceKeysRest(const QPointer<QWidget> &widget, int change, int wait)
{
    QTimer::singleShot(wait, widget, [widget, change] {
        if (!widget || widget->property(selectionChangeProperty).toInt() != change)
            return;
        const qint64 rested = sinceSelectionChanged().elapsed();
        if (rested < readerLagMs)
            readAnewOnceKeysRest(widget, change, int(readerLagMs - rested));
        else
            readAnew(widget);
    });
}

} // namespace

bool selectionChangedJustNow()
{
    return sinceSelectionChanged().isValid() && sinceSelectionChanged().elapsed() < readerLagMs;
}

void tellSelectionChanged(QWidget *widget)
{
    const int change = widget->property(selectionChangeProperty).toInt() + 1;
    widget->setProperty(selectionChangeProperty, change);
    if (!widget->isVisible() || !assistiveTechnologyListens())
        return;
    sinceSelectionChanged().start();
    QAccessible::State changed;
    changed.selected = true;
    QAccessibleStateChangeEvent event(widget, changed);
    tellListeners(&event);
    // The platform's bridge passes no change of selection on, and a reader reads the states of an object once: a row
    // chosen is a new object, read anew as it takes the keyboard. A row left is read anew later, once a reader slower
    // than the keys has spoken it, so it still finds the object it was told of; until then that object reads as it
    // was told (selected), so whether the row is chosen now is asked of the row, not of its object.
    const QVariant chosen = widget->property(chosenProperty);
    QAccessibleInterface *accessible = QAccessible::queryAccessibleInterface(widget);
    if (chosen.isValid() ? chosen.toBool() : accessible && accessible->state().selected)
        readAnew(widget);
    else
        readAnewOnceKeysRest(widget, change, readerLagMs);
}

void announceFocusWhereItStays()
{
    Announcer::instance();
    const QAccessible::UpdateHandler previous = QAccessible::installUpdateHandler(&handleUpdate);
    if (previous != &handleUpdate)
        deliveredTo() = previous;
}

AccessibleUnit::AccessibleUnit(QWidget *parent) : QWidget(parent)
{
    readAsOneElement(this);
}

void readAsOneElement(QWidget *widget)
{
    readServiceTextAsSpoken();
    widget->setProperty(oneElementProperty, true);
    // While assistive technology listens, the widget may already have been read as a container: that reading goes.
    if (QAccessible::isActive()) {
        QAccessibleInterface *accessible = QAccessible::queryAccessibleInterface(widget);
        if (accessible && !dynamic_cast<UnitInterface *>(accessible))
            QAccessible::deleteAccessibleInterface(QAccessible::uniqueId(accessible));
    }
}

void readAsPage(QWidget *scroll)
{
    readServiceTextAsSpoken();
    scroll->setProperty(pageProperty, true);
}

void readAsRow(QWidget *row)
{
    readServiceTextAsSpoken();
    row->setProperty(rowProperty, true);
    // A row already read as a container while assistive technology listens is read anew, as a row.
    if (QAccessible::isActive() && !qobject_cast<QAbstractButton *>(row)) {
        QAccessibleInterface *accessible = QAccessible::queryAccessibleInterface(row);
        if (accessible && !dynamic_cast<RowInterface *>(accessible) && !dynamic_cast<UnitInterface *>(accessible))
            QAccessible::deleteAccessibleInterface(QAccessible::uniqueId(accessible));
    }
}

QString spokenTexts(const QWidget *widget)
{
    QStringList texts;
    for (const QWidget *inside : widget->findChildren<QWidget *>()) {
        if (!inside->isVisibleTo(widget))
            continue;
        QString text;
        if (const auto *label = qobject_cast<const QLabel *>(inside))
            text = label->text();
        else if (const auto *pill = qobject_cast<const StatusPill *>(inside))
            text = pill->text();
        text = spokenText(text).simplified();
        if (!text.isEmpty())
            texts << text;
    }
    return texts.join(QLatin1Char(' '));
}

QString defaultAccessibleName(const QWidget *widget)
{
    // A picker's list of entries, open, is read by the picker's name.
    if (qobject_cast<const QAbstractItemView *>(widget)) {
        for (const QWidget *around = widget->parentWidget(); around; around = around->parentWidget()) {
            if (const auto *picker = qobject_cast<const QComboBox *>(around); picker && picker->view() == widget)
                return picker->accessibleName().isEmpty() ? defaultAccessibleName(picker)
                                                          : spokenText(picker->accessibleName());
        }
    }
    // The field inside a stepper or an editable picker is read as the control it belongs to.
    if (const QWidget *parent = widget->parentWidget(); qobject_cast<const QLineEdit *>(widget) && parent
        && (qobject_cast<const QAbstractSpinBox *>(parent) || qobject_cast<const QComboBox *>(parent))) {
        return parent->accessibleName().isEmpty() ? defaultAccessibleName(parent) : spokenText(parent->accessibleName());
    }

    if (const QWidget *parent = widget->parentWidget()) {
        for (const QLabel *label : parent->findChildren<QLabel *>(Qt::FindDirectChildrenOnly)) {
            if (label->buddy() == widget && !label->text().isEmpty())
                return spokenText(withoutMnemonic(label->text()));
        }
    }
    QString name;
    if (const auto *box = qobject_cast<const QGroupBox *>(widget))
        name = withoutMnemonic(box->title());
    else if (const auto *button = qobject_cast<const QAbstractButton *>(widget))
        name = withoutMnemonic(button->text());
    if (name.isEmpty()) {
        if (const auto *edit = qobject_cast<const QLineEdit *>(widget))
            name = edit->placeholderText();
        else if (const auto *text = qobject_cast<const QTextEdit *>(widget))
            name = text->placeholderText();
        else if (const auto *plain = qobject_cast<const QPlainTextEdit *>(widget))
            name = plain->placeholderText();
        else if (const auto *combo = qobject_cast<const QComboBox *>(widget))
            name = combo->placeholderText();
        // A stepper titled around its value ("租约 300 秒"): the words before it.
        else if (const auto *spin = qobject_cast<const QSpinBox *>(widget))
            name = spin->prefix().trimmed();
    }
    if (name.isEmpty()) {
        if (const auto *text = qobject_cast<const QTextEdit *>(widget); text && text->isReadOnly())
            name = text->toPlainText();
        else if (qobject_cast<const QAbstractScrollArea *>(widget))
            name = firstText(widget);
        else
            name = spokenTexts(widget);
    }
    if (name.isEmpty() && !widget->toolTip().isEmpty())
        name = Qt::mightBeRichText(widget->toolTip()) ? QTextDocumentFragment::fromHtml(widget->toolTip()).toPlainText()
                                                      : widget->toolTip();
    return spokenText(name);
}

void renameByDefault(QWidget *widget)
{
    // One element is named when asked, from what it holds then.
    if (widget->property(oneElementProperty).toBool())
        return;
    const QString given = widget->accessibleName();
    const QVariant byDefault = widget->property(defaultNameProperty);
    if (!given.isEmpty() && (!byDefault.isValid() || byDefault.toString() != given))
        return;
    const QString name = defaultAccessibleName(widget);
    if (name == given)
        return;
    widget->setProperty(defaultNameProperty, name);
    widget->setAccessibleName(name);
    // Qt tells the platform's bridge of a name given; a listener in the process hears it from here.
    if (!QAccessible::isActive())
        tellChanged(widget, QAccessible::NameChanged);
}

void readServiceTextAsSpoken()
{
    static const bool installed = [] {
        QAccessible::installFactory(&interfaceFor);
        return true;
    }();
    Q_UNUSED(installed);
    static QPointer<DefaultNames> names;
    if (names.isNull() && qApp) {
        names = new DefaultNames(qApp);
        qApp->installEventFilter(names);
    }
}

} // namespace varnel
