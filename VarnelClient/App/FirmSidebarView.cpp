#include "App/FirmSidebarView.h"

#include "Behaviour/EasedValue.h"
#include "Behaviour/RowBehaviour.h"
#include "Layout/PageScaffold.h"
#include "Theme/AccessibleUnit.h"
#include "Theme/MacTheme.h"
#include "Theme/ServiceText.h"
#include "Theme/SymbolIcon.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QScrollArea>
#include <QVBoxLayout>

#include <algorithm>
#include <utility>

namespace varnel {

namespace {

QString qs(std::string_view text)
{
    return qtText(text);
}

constexpr int maximumBadgeWidth = 260;
constexpr int hoverDurationMs = 140;
constexpr int selectionDurationMs = 160;
constexpr char sectionListProperty[] = "varnelSectionList";

// A row: a button read by its section's title alone (its tooltip says the same again), selected while its section
// is shown, with nothing inside it read apart (the ring drawn around it is no part of what it says).
// A reader asks about the row it was told of when it gets to it, on a busy machine once the next key has chosen
// another row: the object made for the chosen row (a row chosen is read anew) reads selected until the row is read
// anew, a moment after it was left.
class SectionRowAccessible : public QAccessibleWidget
{
public:
    explicit SectionRowAccessible(SidebarSectionButton *row)
        : QAccessibleWidget(row, QAccessible::Button), m_madeChosen(row->isSelected())
    {
    }

    QString text(QAccessible::Text kind) const override
    {
        if (kind == QAccessible::Name && widget()->accessibleName().isEmpty())
            return row()->text();
        if (kind == QAccessible::Description && widget()->accessibleDescription().isEmpty())
            return {};
        return QAccessibleWidget::text(kind);
    }

    QAccessible::State state() const override
    {
        QAccessible::State state = QAccessibleWidget::state();
        state.selectable = true;
        state.selected = row()->isSelected() || (m_madeChosen && row()->leftJustNow());
        return state;
    }

    int childCount() const override { return 0; }
    QAccessibleInterface *child(int) const override { return nullptr; }
    int indexOfChild(const QAccessibleInterface *) const override { return -1; }
    QAccessibleInterface *childAt(int, int) const override { return nullptr; }

    QStringList actionNames() const override { return QStringList { pressAction() } + QAccessibleWidget::actionNames(); }

    void doAction(const QString &action) override
    {
        if (action == pressAction()) {
            if (row()->isEnabled())
                row()->click();
            return;
        }
        QAccessibleWidget::doAction(action);
    }

private:
    SidebarSectionButton *row() const { return static_cast<SidebarSectionButton *>(widget()); }

    const bool m_madeChosen;
};

// The rows' column reads as a list to assistive technology, its rows as the buttons they are.
QAccessibleInterface *sectionListAccessible(const QString &, QObject *object)
{
    if (!object || !object->isWidgetType())
        return nullptr;
    if (auto *row = qobject_cast<SidebarSectionButton *>(object))
        return new SectionRowAccessible(row);
    if (object->property(sectionListProperty).toBool())
        return new QAccessibleWidget(static_cast<QWidget *>(object), QAccessible::List);
    return nullptr;
}

} // namespace

SidebarSectionButton::SidebarSectionButton(FirmSection section, QWidget *parent)
    : QAbstractButton(parent), m_section(section), m_hover(new EasedValue(0, this)), m_selection(new EasedValue(0, this))
{
    setObjectName(QStringLiteral("sidebar.") + qs(id(section)));
    setToolTip(qs(title(section)));
    setText(qs(title(section)));
    setCursor(Qt::PointingHandCursor);
    setFixedHeight(32);
    setAttribute(Qt::WA_Hover);
    connect(m_hover, &EasedValue::valueChanged, this, qOverload<>(&QWidget::update));
    connect(m_selection, &EasedValue::valueChanged, this, qOverload<>(&QWidget::update));
}

void SidebarSectionButton::setSelected(bool selected)
{
    if (m_isSelected == selected)
        return;
    m_isSelected = selected;
    if (selected)
        m_left.invalidate();
    tellSelectionChanged(this);
    // Told left first, then heard as it was by a reader that asks late.
    if (!selected)
        m_left.start();
    // A row not yet on screen starts as it is; only a change the user can see moves.
    if (isVisible())
        m_selection->setTarget(selected ? 1 : 0, selectionDurationMs);
    else
        m_selection->jumpTo(selected ? 1 : 0);
    update();
}

bool SidebarSectionButton::leftJustNow() const
{
    // Until the keys rest: the object a reader slower than them was told of is read anew only then.
    return !m_isSelected && m_left.isValid() && (m_left.elapsed() < readerLagMs || selectionChangedJustNow());
}

qreal SidebarSectionButton::scale() const
{
    if (MacTheme::reduceMotion())
        return 1.0;
    return 1.0 + 0.01 * m_hover->value() * (1 - m_selection->value());
}

qreal SidebarSectionButton::hoverProgress() const
{
    return m_hover->value();
}

qreal SidebarSectionButton::selectionProgress() const
{
    return m_selection->value();
}

QSize SidebarSectionButton::sizeHint() const
{
    return { 8 + 3 + 8 + 18 + 8 + fontMetrics().horizontalAdvance(text()) + 8, 32 };
}

void SidebarSectionButton::enterEvent(QEnterEvent *event)
{
    m_isHovered = true;
    m_hover->setTarget(1, hoverDurationMs);
    QAbstractButton::enterEvent(event);
}

void SidebarSectionButton::leaveEvent(QEvent *event)
{
    m_isHovered = false;
    m_hover->setTarget(0, hoverDurationMs);
    QAbstractButton::leaveEvent(event);
}

void SidebarSectionButton::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const qreal s = scale();
    if (s != 1.0) {
        painter.translate(width() / 2.0, height() / 2.0);
        painter.scale(s, s);
        painter.translate(-width() / 2.0, -height() / 2.0);
    }
    const QRectF shape = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    QPainterPath background;
    background.addRoundedRect(shape, 8, 8);
    // Hover and selection each ease in and out; the hover tint gives way as the selection comes.
    const qreal selected = m_selection->value();
    const qreal hovered = m_hover->value() * (1 - selected);
    if (hovered > 0)
        painter.fillPath(background, MacTheme::withOpacity(MacTheme::primaryText(), 0.05 * hovered));
    if (selected > 0) {
        painter.fillPath(background, MacTheme::withOpacity(MacTheme::actionBlue(), 0.12 * selected));
        painter.setPen(QPen(MacTheme::withOpacity(MacTheme::actionBlue(), 0.18 * selected), 1));
        painter.drawPath(background);
    }

    qreal x = 8;
    const QRectF bar(x, (height() - 22) / 2.0, 3, 22);
    if (selected > 0) {
        QPainterPath barPath;
        barPath.addRoundedRect(bar, 1.5, 1.5);
        painter.fillPath(barPath, MacTheme::withOpacity(MacTheme::actionBlue(), selected));
    }
    x += 3 + 8;
    const SymbolIcon::Weight weight = m_isSelected ? SymbolIcon::Weight::semibold : SymbolIcon::Weight::regular;
    const QRectF symbolRect(x + 1, (height() - 16) / 2.0, 16, 16);
    const QColor symbolColor =
        MacTheme::mix(MacTheme::secondaryText(), MacTheme::visibleMark(MacTheme::actionBlue()), selected);
    // Each frame of the easing has a colour of its own.
    if (selected > 0 && selected < 1)
        SymbolIcon::paintPassing(painter, symbolRect, qs(systemImage(m_section)), symbolColor, weight);
    else
        SymbolIcon::paint(painter, symbolRect, qs(systemImage(m_section)), symbolColor, weight);
    x += 18 + 8;
    painter.setFont(MacTheme::systemFont(13, m_isSelected ? QFont::DemiBold : QFont::Normal));
    painter.setPen(MacTheme::mix(MacTheme::secondaryText(), MacTheme::primaryText(), selected));
    const QRectF textRect(x, 0, width() - x - 8, height());
    painter.drawText(textRect, Qt::AlignVCenter | Qt::AlignLeft | Qt::TextSingleLine,
                     painter.fontMetrics().elidedText(text(), Qt::ElideRight, static_cast<int>(textRect.width())));
}

FirmSidebarView::FirmSidebarView(FirmSection selection, QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("firmSidebarView"));
    QVBoxLayout *column = makeScrollPage(this, MacTheme::panelBackground, { 10, 14, 10, 14 }, 18);
    QWidget *content = column->parentWidget();
    content->setObjectName(QStringLiteral("sidebarSectionList"));
    // Once for every sidebar.
    [[maybe_unused]] static const bool readsAsList = (QAccessible::installFactory(&sectionListAccessible), true);
    content->setProperty(sectionListProperty, true);
    // The rows are the stop, not the column they scroll in.
    m_scroll = findChild<QScrollArea *>();
    m_scroll->setFocusPolicy(Qt::NoFocus);
    for (const FirmSectionGroup group : allFirmSectionGroups) {
        auto *rows = new QVBoxLayout;
        rows->setSpacing(6);
        auto *heading = MacTheme::label(qs(title(group)), MacTheme::font(MacTheme::TextStyle::caption, QFont::DemiBold),
                                        MacTheme::secondaryText());
        heading->setObjectName(QStringLiteral("sidebarGroup.") + qs(rawValue(group)));
        heading->setContentsMargins(12, 0, 12, 0);
        rows->addWidget(heading);
        for (const FirmSection section : allFirmSections) {
            if (varnel::group(section) != group)
                continue;
            auto *button = new SidebarSectionButton(section, content);
            connect(button, &QAbstractButton::clicked, this, [this, button] {
                // A row the pointer pressed takes the keyboard once chosen, as the arrows' row does.
                const bool pressed = std::exchange(m_pressed, nullptr) == button;
                choose(button, pressed ? std::optional(Qt::MouseFocusReason) : std::nullopt);
            });
            chooseWithKeys(button);
            button->installEventFilter(this);
            m_buttons[section] = button;
            m_rows.push_back(button);
            rows->addWidget(button);
        }
        column->addLayout(rows);
    }
    column->addStretch(1);
    setSelection(selection);
}

void FirmSidebarView::setSelection(FirmSection selection)
{
    // Tab reaches the selected row only. Another row takes the keyboard only once it is chosen: pressed, it would
    // take it before, and a screen reader would read it unselected.
    const QWidget *focus = window()->focusWidget();
    const bool keyboardHere = focus && std::find(m_rows.begin(), m_rows.end(), focus) != m_rows.end();
    for (const auto &[section, button] : m_buttons) {
        button->setSelected(section == selection);
        button->setFocusPolicy(section == selection ? Qt::StrongFocus : Qt::NoFocus);
    }
    if (SidebarSectionButton *row = button(selection)) {
        // The keyboard in the sidebar stays on its one stop, whatever chose the section.
        if (keyboardHere && focus != row)
            row->setFocus(Qt::OtherFocusReason);
        showRow(row);
        // Again once the column is laid out: a sidebar just made, or a window just resized, has no room yet.
        QMetaObject::invokeMethod(this, [this, row = QPointer<SidebarSectionButton>(row)] {
            if (row && row->isSelected())
                showRow(row);
        }, Qt::QueuedConnection);
    }
}

void FirmSidebarView::showRow(SidebarSectionButton *row)
{
    m_scroll->ensureWidgetVisible(row, 0, 40);
}

void FirmSidebarView::takeKeyboard()
{
    for (const auto &[section, row] : m_buttons) {
        if (row->isSelected()) {
            showRow(row);
            row->setFocus(Qt::OtherFocusReason);
            return;
        }
    }
}

SidebarSectionButton *FirmSidebarView::button(FirmSection section) const
{
    const auto it = m_buttons.find(section);
    return it == m_buttons.end() ? nullptr : it->second;
}

bool FirmSidebarView::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::MouseButtonPress) {
        m_pressed = qobject_cast<SidebarSectionButton *>(watched);
        return false;
    }
    if (event->type() != QEvent::KeyPress)
        return false;
    const auto *key = static_cast<QKeyEvent *>(event);
    const auto at = std::find(m_rows.begin(), m_rows.end(), watched);
    if (at == m_rows.end() || (key->modifiers() & ~Qt::KeypadModifier))
        return false;
    const std::ptrdiff_t index = at - m_rows.begin();
    const std::ptrdiff_t last = std::ptrdiff_t(m_rows.size()) - 1;
    std::ptrdiff_t to = index;
    switch (key->key()) {
    case Qt::Key_Up:
        to = std::max<std::ptrdiff_t>(index - 1, 0);
        break;
    case Qt::Key_Down:
        to = std::min(index + 1, last);
        break;
    case Qt::Key_Home:
        to = 0;
        break;
    case Qt::Key_End:
        to = last;
        break;
    case Qt::Key_PageUp:
    case Qt::Key_PageDown: {
        // The furthest row that ends within a view's height of this one, one row at least: the keyboard moves with
        // the page, rather than the page scrolling its row away.
        const int step = key->key() == Qt::Key_PageDown ? 1 : -1;
        const int reach = m_scroll->viewport()->height();
        const QRect from(m_rows[std::size_t(index)]->mapTo(m_scroll->widget(), QPoint()), m_rows[std::size_t(index)]->size());
        for (std::ptrdiff_t next = index + step; next >= 0 && next <= last; next += step) {
            const QWidget *row = m_rows[std::size_t(next)];
            const QRect place(row->mapTo(m_scroll->widget(), QPoint()), row->size());
            const int span = step > 0 ? place.bottom() - from.top() : from.bottom() - place.top();
            if (to != index && span > reach)
                break;
            to = next;
        }
        break;
    }
    case Qt::Key_Left:
    case Qt::Key_Right:
        // A list's rows lie one under the other: nothing to the side.
        return true;
    default:
        return false;
    }
    if (to != index)
        choose(m_rows[std::size_t(to)], Qt::OtherFocusReason);
    return true;
}

void FirmSidebarView::choose(SidebarSectionButton *row, std::optional<Qt::FocusReason> takesKeyboard)
{
    // Selected before it takes the keyboard: a screen reader reads the row as the keyboard comes, and keeps it.
    setSelection(row->section());
    if (takesKeyboard)
        row->setFocus(*takesKeyboard);
    emit sectionChosen(row->section());
}

SyncStatusBadge::SyncStatusBadge(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("syncStatusBadge"));
    setFont(MacTheme::font(MacTheme::TextStyle::caption, QFont::Medium));
    setMaximumWidth(maximumBadgeWidth);
    setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Fixed);
}

void SyncStatusBadge::setState(const QString &label, const QColor &color, bool isRefreshing, bool isWarning)
{
    // Stores publish often; a relayout of the toolbar would ripple through the whole page.
    const QString shown = shownText(label);
    if (shown == m_label && color == m_color && isRefreshing == m_isRefreshing && isWarning == m_isWarning)
        return;
    m_label = shown;
    m_color = color;
    // Kept in the palette too, where a change of appearance carries it over.
    MacTheme::setTextColor(this, color.isValid() ? color : MacTheme::secondaryText());
    m_isWarning = isWarning;
    if (isRefreshing != m_isRefreshing) {
        m_isRefreshing = isRefreshing;
        if (m_isRefreshing && !m_spinTimer)
            m_spinTimer = startTimer(40);
        else if (!m_isRefreshing && m_spinTimer) {
            killTimer(m_spinTimer);
            m_spinTimer = 0;
        }
    }
    setToolTip(plainToolTip(label));
    updateGeometry();
    update();
}

QSize SyncStatusBadge::sizeHint() const
{
    const int indicator = m_isRefreshing ? 12 : 7;
    const int width = 10 + indicator + 7 + fontMetrics().horizontalAdvance(m_label) + 10;
    return { std::min(width, maximumBadgeWidth), std::max(fontMetrics().height(), 12) + 10 };
}

void SyncStatusBadge::timerEvent(QTimerEvent *)
{
    m_spinAngle = (m_spinAngle + 30) % 360;
    update();
}

void SyncStatusBadge::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QColor tone = m_isWarning ? MacTheme::warning() : MacTheme::success();
    const QRectF capsule = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    QPainterPath path;
    path.addRoundedRect(capsule, capsule.height() / 2, capsule.height() / 2);
    painter.fillPath(path, MacTheme::withOpacity(MacTheme::panelBackground(), 0.85));
    painter.setPen(QPen(MacTheme::withOpacity(tone, 0.14), 1));
    painter.drawPath(path);

    qreal x = 10;
    const qreal middle = height() / 2.0;
    if (m_isRefreshing) {
        painter.save();
        painter.translate(x + 6, middle);
        painter.rotate(m_spinAngle);
        painter.setPen(QPen(MacTheme::secondaryText(), 1.6, Qt::SolidLine, Qt::RoundCap));
        painter.drawArc(QRectF(-5, -5, 10, 10), 0, 270 * 16);
        painter.restore();
        x += 12;
    } else {
        painter.setPen(Qt::NoPen);
        painter.setBrush(tone);
        painter.drawEllipse(QRectF(x, middle - 3.5, 7, 7));
        x += 7;
    }
    x += 7;
    painter.setPen(m_color.isValid() ? palette().color(QPalette::WindowText) : MacTheme::secondaryText());
    const QRectF textRect(x, 0, width() - x - 10, height());
    painter.drawText(textRect, Qt::AlignVCenter | Qt::AlignLeft | Qt::TextSingleLine,
                     fontMetrics().elidedText(m_label, Qt::ElideRight, static_cast<int>(textRect.width())));
}

} // namespace varnel
