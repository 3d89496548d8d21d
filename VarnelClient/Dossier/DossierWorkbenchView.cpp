/*
 * Builds the dossier workbench page and keeps it in step with the session, the workspace's case
 * list and a store that the page owns. Actions on the page go to the store, and its changed signal
 * runs render(), which rewrites the widgets from the store's state. An identity made of the
 * selected case and the session decides when the automatic load is tried again. The ticked locator
 * ids live in the page, not in the store; building a statement and exporting both read them, and
 * an export also needs a statement draft built before it. Store operations carry a callback that
 * signs the session out when the store asks for a new login.
 */
#include "Dossier/DossierWorkbenchView.h"

#include "Behaviour/PressOutcome.h"
#include "Behaviour/RowBehaviour.h"
#include "Behaviour/WriteButton.h"
#include "Dossier/DossierClientError.h"
#include "Dossier/DossierInMemoryTOTPBroker.h"
#include "Dossier/DossierStepUpTOTPSheet.h"
#include "Dossier/DossierWorkbenchStore.h"
#include "Layout/AdaptiveGrid.h"
#include "Layout/AdaptiveStack.h"
#include "Layout/PageScaffold.h"
#include "Session/SessionStore.h"
#include "Theme/AccessibleUnit.h"
#include "Theme/MacButtonStyle.h"
#include "Theme/MacCard.h"
#include "Theme/MacTheme.h"
#include "Theme/ServiceText.h"
#include "Theme/StatusPill.h"
#include "Theme/SymbolIcon.h"
#include "Theme/ThemeWidgets.h"
#include "Theme/UnavailablePlaceholder.h"
#include "Transport/UnicodeText.h"
#include "Workspace/WorkspaceStore.h"

#include <QAbstractListModel>
#include <QAccessibleActionInterface>
#include <QAccessibleWidget>
#include <QApplication>
#include <QComboBox>
#include <QFontDatabase>
#include <QHash>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMouseEvent>
#include <QResizeEvent>
#include <QPainter>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QStyledItemDelegate>
#include <QVBoxLayout>

#include <algorithm>
#include <array>

namespace varnel {

using MacTheme::TextStyle;

namespace {

// Handed to SessionStore::signOut() when the store reports that the professional session must
// authenticate again.
constexpr const char *signOutText = "原生专业会话已失效，请重新登录。";

struct TemplateLabel
{
    DossierExportTemplate exportTemplate;
    const char *label;
};

// Both the chips and the items of an export request are made by walking this table, so its order
// is their order and an entry added here appears in both. The array's size must match: too few
// entries would leave a last one with a null label.
constexpr std::array<TemplateLabel, 6> templateLabels { {
    { DossierExportTemplate::reviewSheet, "案件审查表" },
    { DossierExportTemplate::evidenceList, "证据清单" },
    { DossierExportTemplate::contradictionTable, "矛盾表" },
    { DossierExportTemplate::timeline, "案件时间线" },
    { DossierExportTemplate::issueMatrix, "争点矩阵" },
    { DossierExportTemplate::attachmentList, "附件清单" },
} };

// The combo box is filled in this order and buildStatement() uses the box's row as the index into
// this table, so an entry's position is its key. Row 2, for example, sends uncertain.
constexpr std::array<std::pair<DossierKnowledgeState, const char *>, 5> knowledgeChoices { {
    { DossierKnowledgeState::asserted, "确认陈述" },
    { DossierKnowledgeState::denied, "否认" },
    { DossierKnowledgeState::uncertain, "不确定" },
    { DossierKnowledgeState::hearsay, "转述" },
    { DossierKnowledgeState::inferred, "推断" },
} };

// Indexed by the polarity box's row in the same way: row 1 sends negated.
constexpr std::array<std::pair<DossierStatementPolarity, const char *>, 3> polarityChoices { {
    { DossierStatementPolarity::affirmed, "肯定" },
    { DossierStatementPolarity::negated, "否定" },
    { DossierStatementPolarity::unknown, "未知" },
} };

// The system's fixed-pitch family at the pixel size of the theme's font for the style, so
// identifiers match the text around them. It relies on theme fonts being sized in pixels, since
// QFont::pixelSize() returns -1 for a font sized in points.
QFont monospaced(TextStyle style, QFont::Weight weight = QFont::Normal)
{
    QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    font.setPixelSize(MacTheme::font(style).pixelSize());
    font.setWeight(weight);
    return font;
}

// Tests for physicalPages alone; whatever else the resource expects is labelled as a logical
// section, so a further pagination kind would need its own case here.
QString paginationLabel(const DossierResource &resource)
{
    return resource.expectedPaginationKind() == DossierPaginationKind::physicalPages ? QStringLiteral("物理页")
                                                                                       : QStringLiteral("逻辑节");
}

// Returns the frame and, through `column`, the layout to fill; the pointer passed in is
// overwritten. The frame has no parent yet and gets one when the caller adds it to a layout.
MacCard *card(QVBoxLayout *&column, int spacing, const QString &name)
{
    auto *frame = new MacCard(16, false);
    frame->setObjectName(name);
    column = frame->contentLayout();
    column->setSpacing(spacing);
    return frame;
}

QLabel *headline(const QString &text)
{
    return MacTheme::label(text, MacTheme::font(TextStyle::headline), MacTheme::primaryText());
}

// An empty symbol gives a plain headline instead of a section title with its icon, and a null
// `trailing` leaves the far end empty. The stretch between them keeps the trailing widget at the
// row's end.
QWidget *headlineRow(const QString &text, const QString &symbol, QWidget *trailing)
{
    auto *row = new QWidget;
    auto *layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(8);
    if (!symbol.isEmpty())
        layout->addWidget(sectionTitle(text, symbol));
    else
        layout->addWidget(headline(text));
    layout->addStretch(1);
    if (trailing)
        layout->addWidget(trailing);
    return row;
}

QLabel *footnote(const QString &text, const QString &name)
{
    auto *label = MacTheme::label(text, MacTheme::font(TextStyle::footnote), MacTheme::secondaryText());
    label->setObjectName(name);
    label->setWordWrap(true);
    return label;
}

// Paired by position with the values array in renderQuality(): a title moved or added here needs
// the same change there.
constexpr const char *qualityFigureTitles[] = { "Evidence", "Document", "持久定位", "覆盖率" };

QLabel *symbolLabel(const QString &symbol, int size, const QColor &color)
{
    auto *label = new QLabel;
    label->setTextFormat(Qt::PlainText);
    SymbolIcon::setPicture(label, symbol, size, MacTheme::mark(color));
    return label;
}

// Empties a row holder before it is filled again. takeAt() hands over the layout item but not its
// widget, so both are deleted, and at once, which means no pointer to an old row may be kept
// across this call. Widgets inside a nested layout are not reached, so rows must be added as
// widgets.
void clearLayout(QVBoxLayout *layout)
{
    while (QLayoutItem *item = layout->takeAt(0)) {
        if (QWidget *widget = item->widget())
            delete widget;
        delete item;
    }
}

QPushButton *softButton(const QString &text, const QString &symbol, const QString &name)
{
    auto *button = new QPushButton(text);
    button->setObjectName(name);
    if (!symbol.isEmpty())
        button->setIcon(SymbolIcon::icon(symbol, MacTheme::actionBlue()));
    // Its label is never cut short.
    button->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    MacSoftButtonStyle::apply(button, MacTheme::actionBlue(), 44);
    return button;
}

// The faint rounded wash behind resource columns and template chips.
class Wash : public QWidget
{
public:
    explicit Wash(QWidget *parent = nullptr) : QWidget(parent) { }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(MacTheme::withOpacity(MacTheme::primaryText(), 0.035));
        painter.drawRoundedRect(QRectF(rect()), 8, 8);
    }
};

} // namespace

// The loaded locators as checkable rows; only the rows in view are ever painted.
class DossierLocatorListModel : public QAbstractListModel
{
public:
    explicit DossierLocatorListModel(DossierWorkbenchView *view) : QAbstractListModel(view), m_view(view) { }

    // The rows are the store's locators, read as they are painted: a new list costs nothing until shown.
    void reset(int count)
    {
        // The count must change between these two calls: they are how the attached list learns
        // that its rows, and the indexes it holds, are no longer valid.
        beginResetModel();
        m_count = count;
        endResetModel();
    }
    // Repaints the ticks of the existing rows without a reset, so the scroll position and the
    // current row stay. With no rows there is no first or last index to name, hence the test.
    void selectionChanged()
    {
        if (m_count > 0)
            emit dataChanged(index(0), index(m_count - 1), { Qt::CheckStateRole });
    }

    int rowCount(const QModelIndex &parent = {}) const override { return parent.isValid() ? 0 : m_count; }
    // Answers from the store and the page's tick set at the moment of the call; the model itself
    // keeps nothing but the row count.
    QVariant data(const QModelIndex &index, int role) const override
    {
        const auto &locators = m_view->store()->locators();
        // Two bounds, because m_count is what the list was last told and the vector is what the
        // store holds now. If the store goes from 10 locators to 4 before the next reset(), a
        // paint of row 7 gets an empty value instead of reading past the end.
        if (!index.isValid() || index.row() >= m_count || index.row() >= int(locators.size()))
            return {};
        const DossierPersistedLocator &shown = locators[std::size_t(index.row())];
        switch (role) {
        case Qt::DisplayRole:
            return m_view->locatorPrimaryLine(shown);
        case Qt::ToolTipRole:
            // Both lines whole, the one-line description first: a tooltip too long for the screen is cut at its
            // end, which a quote of thousands of characters reaches.
            return plainToolTip(m_view->locatorDescription(shown) + QLatin1Char('\n')
                                + m_view->locatorPrimaryLine(shown));
        // The second line of the row: LocatorDelegate measures, cuts and paints it from this role.
        case Qt::UserRole:
            return m_view->locatorDescription(shown);
        case Qt::CheckStateRole:
            return m_view->selectedLocatorIDs().contains(shown.id()) ? Qt::Checked : Qt::Unchecked;
        case Qt::AccessibleTextRole:
            // The id names the row; the page, range and digest of the description are the tooltip's.
            return spokenText(QStringLiteral("选择定位 ") + qtText(shown.id()) + QStringLiteral("，")
                              + m_view->locatorPrimaryLine(shown));
        case Qt::AccessibleDescriptionRole:
            return QStringLiteral("证据只显示页码、字符范围与原话哈希摘要；文书保留原话显示");
        default:
            return {};
        }
    }
    // Keeps no tick of its own. The id goes to setLocatorSelected(), which changes the page's set
    // and calls selectionChanged(), so dataChanged has already been emitted when that call returns
    // and is not repeated here.
    bool setData(const QModelIndex &index, const QVariant &value, int role) override
    {
        const auto &locators = m_view->store()->locators();
        if (role != Qt::CheckStateRole || !index.isValid() || index.row() >= int(locators.size()))
            return false;
        m_view->setLocatorSelected(locators[std::size_t(index.row())].id(), value.toInt() == int(Qt::Checked));
        // A reader keeps the states it read of a row: its tick is told.
        if (auto *list = m_view->findChild<QListView *>(QStringLiteral("locatorList")); list && assistiveTechnologyListens()) {
            // This event names the states that changed, not their new values. `checked` is
            // therefore set for ticking and unticking alike, and the reader then asks the row for
            // its current state.
            QAccessible::State ticked;
            ticked.checked = true;
            QAccessibleStateChangeEvent event(list, ticked);
            event.setChild(index.row());
            tellAssistiveTechnology(&event);
        }
        return true;
    }
    Qt::ItemFlags flags(const QModelIndex &index) const override
    {
        return QAbstractListModel::flags(index) | Qt::ItemIsUserCheckable | Qt::ItemIsEnabled;
    }

private:
    DossierWorkbenchView *m_view;
    // The row count announced by the last reset(). It is kept apart from the store's own size
    // because a model's row count may change only inside a reset, while the store can replace its
    // locators before that.
    int m_count = 0;
};

namespace {

// A checkbox before the primary line in the body font, on at most three lines (the last ends in "…" when more is
// left), and the description in a small monospaced font on one line; a row that cuts either has both whole as its
// tooltip.
class LocatorDelegate : public ClippedRowDelegate
{
public:
    explicit LocatorDelegate(QListView *list) : ClippedRowDelegate(list), m_list(list) { }

    static constexpr int primaryLineLimit = 3;
    static constexpr int minimumRowHeight = 54;

    // The row's height at the list's width: the lines its primary line takes, then the description.
    int rowHeight(const QModelIndex &index) const
    {
        const int lines = int(primaryLines(index, textWidth(m_list->viewport()->width())).size());
        // The padding of 12 equals the margins paint() takes off: 4 and 2 at the top, 2 and 4 at
        // the bottom. With a line spacing of 20 and a caption height of 15, three lines need 12 +
        // 60 + 2 + 15 = 89; one line needs 49 and is raised to the minimum of 54. An empty primary
        // line still counts as one.
        const int height = rowPadding + std::max(lines, 1) * QFontMetrics(bodyFont()).lineSpacing() + lineGap
            + QFontMetrics(captionFont()).height();
        return std::max(minimumRowHeight, height);
    }

    QSize sizeHint(const QStyleOptionViewItem &, const QModelIndex &index) const override
    {
        return { 200, rowHeight(index) };
    }

    // Draws the whole row itself and does not call the base class: the box, the wrapped primary
    // line, then the description. Margins and fonts here must agree with rowHeight() and
    // textWidth(), or the text will not fit the height the list reserved. The save and restore
    // keep the pen and font from leaking into the next row.
    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        painter->save();
        const QRect area = option.rect.adjusted(8, 4, -8, -4);
        const QRect text = area.adjusted(checkRoom, 2, 0, -2);
        const QFontMetrics body(bodyFont());
        // The box is centred on the first text line, not on the row, so it stays beside the start
        // of a three-line quote. With a body height of 20 the centre lies 10 below the text's top,
        // and the 18-pixel box starts 1 below it.
        const int firstLineCentre = text.top() + body.height() / 2;
        QStyleOptionButton box;
        box.rect = QRect(area.left(), firstLineCentre - 9, 18, 18);
        box.state = QStyle::State_Enabled
            | (index.data(Qt::CheckStateRole).toInt() == int(Qt::Checked) ? QStyle::State_On : QStyle::State_Off);
        box.palette = m_list->palette();
        MacCheckBoxStyle::drawIndicator(painter, box, m_list->viewport()->palette().color(QPalette::Base));
        painter->setPen(MacTheme::primaryText());
        painter->setFont(bodyFont());
        int top = text.top();
        for (const QString &line : primaryLines(index, text.width())) {
            painter->drawText(QRect(text.left(), top, text.width(), body.height()), Qt::AlignLeft | Qt::AlignVCenter,
                              line);
            top += body.lineSpacing();
        }
        // After the loop `top` is already below the last line drawn. The max() matters when there
        // is no line at all: the description then still starts one line down, in the space that
        // rowHeight() keeps for it.
        top = std::max(top, text.top() + body.height()) + lineGap;
        const QFont caption = captionFont();
        painter->setPen(MacTheme::secondaryText());
        painter->setFont(caption);
        bool cut = false;
        // QRect::bottom() is one less than the real lower edge, so 1 is added to get the remaining
        // height. The max() stops that height from going negative in a row shorter than its text.
        painter->drawText(QRect(text.left(), top, text.width(), std::max(text.bottom() + 1 - top, 0)),
                          Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine,
                          clippedLine(index.data(Qt::UserRole).toString(), QFontMetricsF(caption), text.width(), &cut));
        painter->restore();
    }

    // Repeats the wrapping and clipping at the row's width to learn whether text is lost. The
    // description is measured only when the primary line fits, since one cut is enough for the
    // answer.
    bool cutsText(const QRect &row, const QModelIndex &index) const override
    {
        const int width = textWidth(row.width());
        bool cut = false;
        wrappedLines(index.data(Qt::DisplayRole).toString(), bodyFont(), width, primaryLineLimit, &cut);
        if (!cut)
            clippedLine(index.data(Qt::UserRole).toString(), QFontMetricsF(captionFont()), width, &cut);
        return cut;
    }

    // The primary line as the row shows it at `width`.
    static QStringList primaryLines(const QModelIndex &index, int width)
    {
        bool elided = false;
        return wrappedLines(index.data(Qt::DisplayRole).toString(), bodyFont(), width, primaryLineLimit, &elided);
    }
    // Mirrors paint(): 8 pixels off each side, then the room for the box. A row 400 wide leaves
    // 400 - 16 - 28 = 356 for text. If the two differed, rowHeight() would count other lines than
    // paint() draws.
    static int textWidth(int rowWidth) { return rowWidth - 16 - checkRoom; }

    // The wanted state is the opposite of what the model reports at that moment, and setData()'s
    // result becomes the answer, so an event counts as handled only if the tick was accepted. The
    // base class is not called, which leaves a single place that toggles.
    bool editorEvent(QEvent *event, QAbstractItemModel *model, const QStyleOptionViewItem &,
                     const QModelIndex &index) override
    {
        // The whole row toggles, as a checkbox label does.
        if (event->type() == QEvent::MouseButtonRelease
            && static_cast<QMouseEvent *>(event)->button() == Qt::LeftButton) {
            const bool checked = index.data(Qt::CheckStateRole).toInt() == int(Qt::Checked);
            return model->setData(index, checked ? Qt::Unchecked : Qt::Checked, Qt::CheckStateRole);
        }
        if (event->type() == QEvent::KeyPress) {
            const int key = static_cast<QKeyEvent *>(event)->key();
            if (key == Qt::Key_Space || key == Qt::Key_Select) {
                const bool checked = index.data(Qt::CheckStateRole).toInt() == int(Qt::Checked);
                return model->setData(index, checked ? Qt::Unchecked : Qt::Checked, Qt::CheckStateRole);
            }
        }
        return false;
    }

private:
    // The 18-pixel box and a gap of 10 before the text.
    static constexpr int checkRoom = 28;
    static constexpr int rowPadding = 12;
    static constexpr int lineGap = 2;
    static QFont bodyFont() { return MacTheme::font(TextStyle::body); }
    static QFont captionFont() { return monospaced(TextStyle::caption); }

    QListView *m_list;
};

// The locator list: as tall as its first eight rows at its width; further rows scroll inside it.
class LocatorList : public QListView
{
public:
    // Sums the row heights, plus 2, and fixes the list at that: 20 rows of 54 give 8 × 54 + 2 =
    // 434, and the other twelve scroll. Without a model or rows only the 2 remain. It reads the
    // model's current count, so it has to run again after each reset.
    void fitRows()
    {
        const int shownRows = std::min(model() ? model()->rowCount() : 0, 8);
        int height = 2;
        for (int row = 0; row < shownRows; ++row)
            height += sizeHintForRow(row);
        setFixedHeight(height);
    }

protected:
    // The width test also ends what would otherwise go round in circles: fitRows() changes the
    // height, that sends another resize event, and this one arrives with the same width and stops.
    void resizeEvent(QResizeEvent *event) override
    {
        QListView::resizeEvent(event);
        // Rows wrap their primary line to the width: a new width may change their heights.
        if (event->size().width() != event->oldSize().width())
            fitRows();
    }
};

// One locator of the list, read as the check box it is: named by its row, ticked or not (a reader says so either
// way), ticked and unticked by its press as by Space. It asks the list each time, so it never reads a row the list no
// longer has.
class LocatorItemAccessible : public QAccessibleInterface, public QAccessibleActionInterface
{
public:
    LocatorItemAccessible(QListView *list, int row) : m_list(list), m_row(row) { }

    // False once the list is destroyed (the guarded pointer is then null), has no model, or has
    // fewer rows. text(), rect(), state() and doAction() test it before they touch the row. An
    // item made for row 9 turns invalid when five rows remain; if the list grows again, it speaks
    // for whatever locator is then in that row.
    bool isValid() const override { return m_list && m_list->model() && m_row < m_list->model()->rowCount(); }
    // A row has no QObject behind it, so Qt cannot find its interface through an object. That is
    // why LocatorListAccessible registers each item and works with the id it gets back.
    QObject *object() const override { return nullptr; }
    QWindow *window() const override { return m_list ? m_list->window()->windowHandle() : nullptr; }
    QAccessibleInterface *parent() const override { return QAccessible::queryAccessibleInterface(m_list); }
    QAccessibleInterface *child(int) const override { return nullptr; }
    int childCount() const override { return 0; }
    int indexOfChild(const QAccessibleInterface *) const override { return -1; }
    QAccessibleInterface *childAt(int, int) const override { return nullptr; }
    QString text(QAccessible::Text kind) const override
    {
        if (!isValid())
            return {};
        if (kind == QAccessible::Name)
            return index().data(Qt::AccessibleTextRole).toString();
        if (kind == QAccessible::Description)
            return index().data(Qt::AccessibleDescriptionRole).toString();
        return {};
    }
    void setText(QAccessible::Text, const QString &) override { }
    // visualRect() is relative to the viewport, while assistive technology works in screen
    // coordinates, so the corner is mapped and the size kept.
    QRect rect() const override
    {
        if (!isValid())
            return {};
        const QRect row = m_list->visualRect(index());
        return QRect(m_list->viewport()->mapToGlobal(row.topLeft()), row.size());
    }
    QAccessible::Role role() const override { return QAccessible::CheckBox; }
    QAccessible::State state() const override
    {
        QAccessible::State state;
        if (!isValid()) {
            state.invalid = true;
            return state;
        }
        state.checkable = true;
        state.checked = ticked();
        state.focusable = true;
        state.focused = m_list->hasFocus() && m_list->currentIndex() == index();
        state.disabled = !m_list->isEnabled();
        // A row of a visible list still counts as invisible when it is scrolled out of the
        // viewport, as row 12 is while the first eight are in view.
        state.invisible = !m_list->isVisible() || !m_list->viewport()->rect().intersects(m_list->visualRect(index()));
        return state;
    }
    // Qt reaches the action interface through this call alone. The cast to that exact base is
    // needed because the result is a void pointer: with two base classes, a bare `this` would
    // point at the wrong one.
    void *interface_cast(QAccessible::InterfaceType type) override
    {
        return type == QAccessible::ActionInterface ? static_cast<QAccessibleActionInterface *>(this) : nullptr;
    }

    QStringList actionNames() const override { return { toggleAction() }; }
    QStringList keyBindingsForAction(const QString &) const override { return {}; }
    // Goes through the model's setData(), as a click or Space does, so the tick, the counter, the
    // buttons and the state event follow from one path. Other action names, rows that are gone and
    // a disabled list are ignored.
    void doAction(const QString &action) override
    {
        if (action == toggleAction() && isValid() && m_list->isEnabled())
            m_list->model()->setData(index(), ticked() ? Qt::Unchecked : Qt::Checked, Qt::CheckStateRole);
    }

private:
    // Needs a live list with a model, so callers check isValid() first. The index is made anew for
    // each use because a QModelIndex must not be kept across a model reset.
    QModelIndex index() const { return m_list->model()->index(m_row, 0); }
    bool ticked() const { return index().data(Qt::CheckStateRole).toInt() == int(Qt::Checked); }

    QPointer<QListView> m_list;
    int m_row;
};

// The locator list: its rows are its children, made as a reader asks for them and dropped with it.
class LocatorListAccessible : public QAccessibleWidget
{
public:
    explicit LocatorListAccessible(QListView *list) : QAccessibleWidget(list, QAccessible::List) { }
    // The row interfaces sit in Qt's accessibility cache under their ids and are not children of
    // this object. Without this loop they would stay registered after the list's own interface has
    // gone.
    ~LocatorListAccessible() override
    {
        for (const QAccessible::Id id : std::as_const(m_items))
            QAccessible::deleteAccessibleInterface(id);
    }

    int childCount() const override { return list()->model() ? list()->model()->rowCount() : 0; }
    // Makes a row's interface at the first request and remembers its id, so a reader that asks
    // twice for row 3 gets the same object. Entries of rows that disappear are kept: the range
    // test hides them, and they serve again if the row comes back.
    QAccessibleInterface *child(int index) const override
    {
        if (index < 0 || index >= childCount())
            return nullptr;
        if (const auto found = m_items.constFind(index); found != m_items.cend())
            return QAccessible::accessibleInterface(*found);
        auto *item = new LocatorItemAccessible(list(), index);
        m_items.insert(index, QAccessible::registerAccessibleInterface(item));
        return item;
    }
    // Searches only the rows that have been asked for so far. A remembered item whose row lies
    // past the current count gives -1, the same answer as an interface that does not belong to
    // this list.
    int indexOfChild(const QAccessibleInterface *child) const override
    {
        for (auto item = m_items.cbegin(); item != m_items.cend(); ++item) {
            if (QAccessible::accessibleInterface(item.value()) == child)
                return item.key() < childCount() ? item.key() : -1;
        }
        return -1;
    }
    // The reverse of the mapping in LocatorItemAccessible::rect(): screen to viewport, then to a
    // row. A point below the last row yields an invalid index and so no child.
    QAccessibleInterface *childAt(int x, int y) const override
    {
        const QModelIndex at = list()->indexAt(list()->viewport()->mapFromGlobal(QPoint(x, y)));
        return at.isValid() ? child(at.row()) : nullptr;
    }
    QAccessibleInterface *focusChild() const override
    {
        return list()->hasFocus() && list()->currentIndex().isValid() ? child(list()->currentIndex().row()) : nullptr;
    }

private:
    QListView *list() const { return static_cast<QListView *>(widget()); }

    // Row number to registered id. It is mutable because Qt asks for children through const
    // methods, and it holds ids rather than pointers because the cache owns the interfaces.
    mutable QHash<int, QAccessible::Id> m_items;
};

// Qt offers each object that needs an interface to the installed factories. The cast decides
// rather than the class name: LocatorList has no Q_OBJECT, so its name is reported as QListView.
// Returning null leaves other objects to the remaining factories.
QAccessibleInterface *locatorListAccessible(const QString &, QObject *object)
{
    if (auto *list = dynamic_cast<LocatorList *>(object))
        return new LocatorListAccessible(list);
    return nullptr;
}

} // namespace

// Makes the network service from the client's configuration and HTTP session and passes it to the
// constructor below, which accepts any DossierServicing implementation.
DossierWorkbenchView::DossierWorkbenchView(SessionStore *session, WorkspaceStore *workspace,
                                           const FirmAPIClient &apiClient, QWidget *parent)
    : DossierWorkbenchView(session, workspace,
                           std::make_shared<DossierAPIClient>(apiClient.configuration(), apiClient.httpSession()),
                           parent)
{
}

// The order in the body matters. build() comes first because the outcome line and the renders use
// its widgets. The signals are connected before the first load, so that the store's changes during
// it reach render(). The closing render() draws the first state whether or not a load was started.
DossierWorkbenchView::DossierWorkbenchView(SessionStore *session, WorkspaceStore *workspace,
                                           std::shared_ptr<DossierServicing> service, QWidget *parent)
    : QWidget(parent), m_session(session), m_workspace(workspace), m_service(std::move(service)),
      m_store(new DossierWorkbenchStore(this)), m_broker(new DossierInMemoryTOTPBroker(this))
{
    setObjectName(QStringLiteral("dossierWorkbenchView"));
    build();
    // A failed export shows under the header, as every failure does, and is repeated under the export's button
    // only while that line is out of view.
    m_exportOutcome = new PressOutcome(this, [this] {
        const auto &error = m_store->errorMessage();
        return PressOutcome::State { m_store->isExporting(),
                                     error ? std::optional(boundedErrorText(*error)) : std::nullopt, std::nullopt,
                                     error ? boundedErrorToolTip(*error) : QString() };
    });
    m_exportOutcome->setOwnLines(m_errorLine, nullptr);
    m_sheet = new DossierStepUpTOTPSheet(m_broker, this);
    // Recording the ids now means that a first change signal with the same cases only refreshes
    // the picker and does not touch the selection.
    for (const auto &item : m_workspace->cases())
        m_shownCaseIDs.push_back(item.id);
    connect(m_store, &DossierWorkbenchStore::changed, this, &DossierWorkbenchView::render);
    connect(m_session, &SessionStore::changed, this, &DossierWorkbenchView::onSessionChanged);
    connect(m_workspace, &WorkspaceStore::changed, this, &DossierWorkbenchView::onWorkspaceChanged);
    renderPicker();
    runTaskIfIdentityChanged();
    render();
}

DossierWorkbenchView::~DossierWorkbenchView()
{
    // Nothing below may reach a half-destroyed page.
    disconnect(m_store, nullptr, this, nullptr);
    if (m_session)
        disconnect(m_session, nullptr, this, nullptr);
    if (m_workspace)
        disconnect(m_workspace, nullptr, this, nullptr);
    m_broker->cancel();
    m_store->cancelAndClear();
}

// Case "c7" with session "s1" gives "c7|s1"; with neither it is "none|no-native-session".
// Comparing this string tells a change of case or session from the many other changes the two
// stores may signal.
QString DossierWorkbenchView::taskIdentity() const
{
    const auto &professional = m_session->professionalSession();
    return (m_selectedCaseID ? qtText(*m_selectedCaseID) : QStringLiteral("none")) + QLatin1Char('|')
        + (professional ? qtText(professional->sessionJTI) : QStringLiteral("no-native-session"));
}

// Creates the no-cases panel, the no-session panel and the sections together. They exist for the
// page's whole life and render() only switches which of them is visible, so the methods that fill
// them never have to test for a missing widget.
void DossierWorkbenchView::build()
{
    QVBoxLayout *page = makeScrollPage(this, MacTheme::elevatedBackground, { 24, 24, 24, 24 }, 24);
    page->addWidget(makeHeader());

    m_noCasesPanel = new UnavailablePlaceholder(QStringLiteral("暂无服务端案件"), QStringLiteral("briefcase"),
                                                QStringLiteral("先同步案件，再从服务端案件 ID 进入混合卷宗。"));
    m_noCasesPanel->setObjectName(QStringLiteral("noCasesPanel"));
    m_noCasesPanel->setMinimumHeight(280);
    page->addWidget(m_noCasesPanel);
    m_noSessionPanel = new UnavailablePlaceholder(QStringLiteral("需要原生专业会话"), QStringLiteral("lock.shield"),
                                                  QStringLiteral("完成 MFA 后才能读取案件级 Evidence、Document 与持久定位。"));
    m_noSessionPanel->setObjectName(QStringLiteral("noSessionPanel"));
    m_noSessionPanel->setMinimumHeight(280);
    page->addWidget(m_noSessionPanel);

    m_sections = new QWidget;
    m_sections->setObjectName(QStringLiteral("workbenchSections"));
    auto *sections = new QVBoxLayout(m_sections);
    sections->setContentsMargins(0, 0, 0, 0);
    sections->setSpacing(24);
    sections->addWidget(makeQualityCard());
    sections->addWidget(makeSourceWorkspace());
    sections->addWidget(makeStatementEditor());
    QVBoxLayout *result = nullptr;
    m_resultCard = card(result, 12, QStringLiteral("statementResultCard"));
    // A draft built is the build's outcome: announced by what the card shows.
    readAsAlert(m_resultCard);
    auto *pill = new StatusPill(QStringLiteral("待人工复核"), MacTheme::warning());
    result->addWidget(headlineRow(QStringLiteral("关系草案"), {}, pill));
    // The draft's rows get a holder of their own, so that clearLayout() can empty it while the
    // headline and pill above stay in place.
    auto *rows = new QWidget;
    m_resultRows = new QVBoxLayout(rows);
    m_resultRows->setContentsMargins(0, 0, 0, 0);
    m_resultRows->setSpacing(12);
    result->addWidget(rows);
    sections->addWidget(m_resultCard);
    sections->addWidget(makeExportWorkspace());
    sections->addWidget(makeRecentExports());
    page->addWidget(m_sections);
    page->addStretch(1);
}

QWidget *DossierWorkbenchView::makeHeader()
{
    auto *header = new QWidget;
    auto *column = new QVBoxLayout(header);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(16);

    auto *top = new AdaptiveStack;
    top->setObjectName(QStringLiteral("workbenchHeaderRow"));
    top->setSpacing(16, 16);
    top->setRowAlignment(Qt::AlignTop);

    auto *title = new QWidget;
    auto *titleColumn = new QVBoxLayout(title);
    titleColumn->setContentsMargins(0, 0, 0, 0);
    titleColumn->setSpacing(8);
    auto *titleRow = new QWidget;
    auto *titleLayout = new QHBoxLayout(titleRow);
    titleLayout->setContentsMargins(0, 0, 0, 0);
    titleLayout->setSpacing(8);
    auto *symbol = symbolLabel(QStringLiteral("books.vertical.fill"), 22, MacTheme::actionBlue());
    titleLayout->addWidget(symbol);
    titleLayout->addWidget(MacTheme::label(QStringLiteral("混合卷宗工作台"),
                                           MacTheme::font(TextStyle::title2, QFont::DemiBold), MacTheme::primaryText()));
    titleLayout->addStretch(1);
    titleColumn->addWidget(titleRow);
    auto *subtitle = new NaturalWidthLabel(
        QStringLiteral("Evidence 使用物理页，Document 使用逻辑节；陈述事实只接收人工输入与服务端持久定位 ID。"),
        MacTheme::font(TextStyle::subheadline), MacTheme::secondaryText());
    titleColumn->addWidget(subtitle);
    top->addWidget(title);
    top->addStretch();

    // Beside the title the picker is at most 360 points wide; stacked under it, it has no such limit.
    auto *picker = new QWidget;
    picker->setObjectName(QStringLiteral("casePickerBlock"));
    auto *pickerColumn = new QVBoxLayout(picker);
    pickerColumn->setContentsMargins(0, 0, 0, 0);
    pickerColumn->setSpacing(8);
    pickerColumn->addWidget(MacTheme::label(QStringLiteral("服务端案件"),
                                            MacTheme::font(TextStyle::caption, QFont::DemiBold),
                                            MacTheme::secondaryText()));
    auto *pickerRow = new QHBoxLayout;
    pickerRow->setSpacing(8);
    m_picker = new QComboBox;
    m_picker->setObjectName(QStringLiteral("casePicker"));
    m_picker->setMinimumHeight(44);
    m_picker->setMinimumWidth(120);
    m_picker->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    m_picker->setMinimumContentsLength(8);
    m_picker->setAccessibleName(QStringLiteral("选择服务端案件"));
    m_picker->setAccessibleDescription(QStringLiteral("仅使用已同步 FirmCase 的服务端 ID"));
    // `activated` reports choices made by the user and not the setCurrentIndex() calls of
    // renderPicker(). Row 0 is the prompt, so row 3 stands for entry 2. Choosing the prompt clears
    // the selection, and as long as there are cases loadSelection() then selects the first one,
    // which moves the box to row 1.
    connect(m_picker, &QComboBox::activated, this, [this](int index) {
        if (index <= 0 || index > int(m_pickerEntries.size()))
            m_selectedCaseID.reset();
        else
            m_selectedCaseID = m_pickerEntries[std::size_t(index - 1)].first;
        runTaskIfIdentityChanged();
        render();
    });
    pickerRow->addWidget(m_picker, 1);
    m_refreshButton = softButton(QStringLiteral("刷新卷宗"), QStringLiteral("arrow.clockwise"),
                                 QStringLiteral("refreshDossierButton"));
    m_refreshButton->setAccessibleDescription(QStringLiteral("重新读取案件质量、来源索引和持久定位"));
    // Forced, because the store normally holds this case already and an unforced call would return
    // without reading anything.
    connect(m_refreshButton, &QPushButton::clicked, this, [this] { loadSelection(true); });
    pickerRow->addWidget(m_refreshButton);
    pickerColumn->addLayout(pickerRow);
    top->addWidget(picker);
    top->setRowMaximumWidth(picker, maximumPickerBlockWidth);
    // Applies the starting arrangement, since the signal connected below reports later switches.
    // It must follow the creation of the refresh button, whose width fitPickerTo() subtracts.
    fitPickerTo(top->isSideBySide());
    // Queued: the picker is measured again after the layout pass that switched, not inside it.
    connect(
        top->stackLayout(), &AdaptiveStackLayout::arrangementChanged, this,
        [this](bool sideBySide) {
            fitPickerTo(sideBySide);
            renderPicker(true);
        },
        Qt::QueuedConnection);
    column->addWidget(top);

    m_errorLine = new MessageLine(QStringLiteral("exclamationmark.triangle.fill"), MacTheme::warning());
    m_errorLine->setObjectName(QStringLiteral("dossierErrorLine"));
    m_errorLine->hide();
    column->addWidget(m_errorLine);
    return header;
}

QWidget *DossierWorkbenchView::makeQualityCard()
{
    QVBoxLayout *column = nullptr;
    auto *frame = card(column, 12, QStringLiteral("qualityCard"));
    m_versionPill = new StatusPill(QString(), MacTheme::actionBlue());
    m_versionPill->setObjectName(QStringLiteral("caseVersionPill"));
    column->addWidget(headlineRow(QStringLiteral("案件级质量基线"), QStringLiteral("checkmark.shield"), m_versionPill));

    m_metrics = new AdaptiveStack;
    m_metrics->setObjectName(QStringLiteral("qualityMetrics"));
    m_metrics->setSpacing(24, 8);
    for (const char *title : qualityFigureTitles) {
        // Title and value are one figure to assistive technology.
        auto *metric = new AccessibleUnit;
        metric->setObjectName(QStringLiteral("qualityFigure"));
        auto *metricColumn = new QVBoxLayout(metric);
        metricColumn->setContentsMargins(0, 0, 0, 0);
        metricColumn->setSpacing(3);
        metricColumn->addWidget(MacTheme::label(QString::fromUtf8(title), MacTheme::font(TextStyle::caption),
                                                MacTheme::secondaryText()));
        QFont valueFont = MacTheme::font(TextStyle::title3, QFont::DemiBold);
        auto *value = MacTheme::label(QString(), valueFont, MacTheme::primaryText());
        value->setObjectName(QStringLiteral("metricValue"));
        metricColumn->addWidget(value);
        m_metricValues.push_back(value);
        m_metrics->addWidget(metric);
    }
    column->addWidget(m_metrics);
    m_qualityLoading = new ActivityLine(QStringLiteral("读取 base-dossier-quality.v2"));
    column->addWidget(m_qualityLoading);
    m_qualityEmpty = footnote(QStringLiteral("尚未加载质量基线。"), QStringLiteral("qualityEmpty"));
    m_qualityEmpty->setFont(MacTheme::font(TextStyle::body));
    column->addWidget(m_qualityEmpty);
    return frame;
}

QWidget *DossierWorkbenchView::makeSourceWorkspace()
{
    QVBoxLayout *column = nullptr;
    auto *frame = card(column, 16, QStringLiteral("sourceWorkspace"));
    m_selectedCount = MacTheme::label(QString(), MacTheme::font(TextStyle::caption, QFont::DemiBold),
                                      MacTheme::secondaryText());
    m_selectedCount->setObjectName(QStringLiteral("selectedLocatorCount"));
    column->addWidget(headlineRow(QStringLiteral("来源与持久定位"), {}, m_selectedCount));

    auto *columns = new AdaptiveStack;
    columns->setObjectName(QStringLiteral("resourceColumns"));
    columns->setSpacing(16, 16);
    columns->setRowAlignment(Qt::AlignTop);
    // Returns the washed column and hands back, through `rows`, the layout of its inner holder.
    // Refilling empties only that holder; the title stays, and the stretch below it keeps the rows
    // of a short column at the top.
    const auto resourceColumn = [](const QString &title, QVBoxLayout *&rows, const QString &name) {
        auto *wash = new Wash;
        wash->setObjectName(name);
        auto *layout = new QVBoxLayout(wash);
        layout->setContentsMargins(12, 12, 12, 12);
        layout->setSpacing(8);
        layout->addWidget(MacTheme::label(title, MacTheme::font(TextStyle::subheadline, QFont::DemiBold),
                                          MacTheme::primaryText()));
        auto *holder = new QWidget;
        rows = new QVBoxLayout(holder);
        rows->setContentsMargins(0, 0, 0, 0);
        rows->setSpacing(8);
        layout->addWidget(holder);
        layout->addStretch(1);
        return wash;
    };
    columns->addFillingWidget(resourceColumn(QStringLiteral("Evidence · 物理页"), m_evidenceRows,
                                             QStringLiteral("evidenceColumn")));
    columns->addFillingWidget(resourceColumn(QStringLiteral("Document · 逻辑节"), m_documentRows,
                                             QStringLiteral("documentColumn")));
    column->addWidget(columns);

    column->addWidget(faintDivider());

    m_locatorsEmpty = footnote(QString(), QStringLiteral("locatorsEmpty"));
    column->addWidget(m_locatorsEmpty);
    m_locatorModel = new DossierLocatorListModel(this);
    // Once for every page.
    [[maybe_unused]] static const bool readsAsCheckBoxes = (QAccessible::installFactory(&locatorListAccessible), true);
    // Created after the factory is installed: Qt keeps the interface it first makes for an object,
    // so a list that was queried earlier would go on being read as a plain list view.
    m_locatorList = new LocatorList;
    m_locatorList->setObjectName(QStringLiteral("locatorList"));
    m_locatorList->setAccessibleName(QStringLiteral("来源与持久定位"));
    m_locatorList->setModel(m_locatorModel);
    m_locatorList->setItemDelegate(new LocatorDelegate(m_locatorList));
    m_locatorList->setResizeMode(QListView::Adjust);
    m_locatorList->setFrameShape(QFrame::NoFrame);
    // Row text is wrapped or shortened to the width, so there is nothing to the right to scroll
    // to.
    m_locatorList->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The ticks are the choice here. Qt's own selection is switched off so that there is no second
    // set of chosen rows beside them; the list still has a current row, which the keys and the
    // focused state use.
    m_locatorList->setSelectionMode(QAbstractItemView::NoSelection);
    // fitRows() adds up row heights alone and rowHeight() measures at the full viewport width, so
    // spacing between rows would be missing from both.
    m_locatorList->setSpacing(0);
    m_locatorList->setMinimumWidth(0);
    m_locatorList->viewport()->setAutoFillBackground(false);
    chooseWithKeys(m_locatorList);
    column->addWidget(m_locatorList);
    return frame;
}

QWidget *DossierWorkbenchView::makeStatementEditor()
{
    QVBoxLayout *column = nullptr;
    auto *frame = card(column, 16, QStringLiteral("statementEditor"));
    auto *intro = new QWidget;
    auto *introColumn = new QVBoxLayout(intro);
    introColumn->setContentsMargins(0, 0, 0, 0);
    introColumn->setSpacing(6);
    introColumn->addWidget(headline(QStringLiteral("人工陈述草案")));
    introColumn->addWidget(footnote(QStringLiteral("引用摘录仅供核对，不会自动填充主体或行为。"), QString()));
    column->addWidget(intro);

    auto *fields = new AdaptiveStack;
    fields->setSpacing(12, 12);
    fields->setRowAlignment(Qt::AlignTop);
    const auto field = [fields, this](const QString &title, const QString &name) {
        QLineEdit *edit = roundedField(title);
        edit->setObjectName(name);
        edit->setAccessibleName(title);
        edit->setMinimumHeight(44);
        edit->setMinimumWidth(120);
        // Each change of the text re-evaluates statementInputIsValid(), so the build button
        // follows the typing without a full render. The render methods do not write to these
        // fields, so a store change cannot overwrite what is being typed.
        connect(edit, &QLineEdit::textChanged, this, &DossierWorkbenchView::renderButtons);
        fields->addFillingWidget(edit);
        return edit;
    };
    m_subjectField = field(QStringLiteral("主体（必填）"), QStringLiteral("subjectField"));
    m_actionField = field(QStringLiteral("行为（必填）"), QStringLiteral("actionField"));
    m_objectField = field(QStringLiteral("客体（可选）"), QStringLiteral("objectField"));
    column->addWidget(fields);

    auto *controls = new AdaptiveStack;
    controls->setSpacing(12, 12);
    m_knowledgePicker = new QComboBox;
    m_knowledgePicker->setObjectName(QStringLiteral("knowledgePicker"));
    m_knowledgePicker->setAccessibleName(QStringLiteral("认知状态"));
    m_knowledgePicker->setMinimumHeight(44);
    for (const auto &[state, text] : knowledgeChoices)
        m_knowledgePicker->addItem(QString::fromUtf8(text));
    m_polarityPicker = new QComboBox;
    m_polarityPicker->setObjectName(QStringLiteral("polarityPicker"));
    m_polarityPicker->setAccessibleName(QStringLiteral("极性"));
    m_polarityPicker->setMinimumHeight(44);
    for (const auto &[polarity, text] : polarityChoices)
        m_polarityPicker->addItem(QString::fromUtf8(text));
    const auto titled = [](const QString &title, QComboBox *picker) {
        auto *box = new QWidget;
        auto *boxColumn = new QVBoxLayout(box);
        boxColumn->setContentsMargins(0, 0, 0, 0);
        boxColumn->setSpacing(6);
        boxColumn->addWidget(MacTheme::label(title, MacTheme::font(TextStyle::caption, QFont::DemiBold),
                                             MacTheme::secondaryText(), box));
        boxColumn->addWidget(picker);
        return box;
    };
    controls->addWidget(titled(QStringLiteral("认知状态"), m_knowledgePicker));
    controls->addWidget(titled(QStringLiteral("极性"), m_polarityPicker));
    controls->addStretch();
    m_buildButton = new QPushButton(QStringLiteral("生成关系草案"));
    guardWriteButton(m_buildButton);
    m_buildButton->setObjectName(QStringLiteral("buildStatementButton"));
    m_buildButton->setIcon(SymbolIcon::icon(QStringLiteral("point.3.connected.trianglepath.dotted"), Qt::white));
    m_buildButton->setAccessibleDescription(QStringLiteral("使用人工输入、当前 Case version 与所选持久定位生成服务端关系草案"));
    MacPrimaryButtonStyle::apply(m_buildButton, MacTheme::actionBlue(), Qt::white, 44);
    connect(m_buildButton, &QPushButton::clicked, this, &DossierWorkbenchView::buildStatement);
    controls->addWidget(m_buildButton);
    column->addWidget(controls);
    return frame;
}

QWidget *DossierWorkbenchView::makeExportWorkspace()
{
    QVBoxLayout *column = nullptr;
    auto *frame = card(column, 16, QStringLiteral("exportWorkspace"));
    auto *intro = new QWidget;
    auto *introColumn = new QVBoxLayout(intro);
    introColumn->setContentsMargins(0, 0, 0, 0);
    introColumn->setSpacing(6);
    introColumn->addWidget(headline(QStringLiteral("持久六模板导出")));
    introColumn->addWidget(footnote(
        QStringLiteral("每次确认均取得新的单次 step-up；网络或 503 失败可复用同一内存幂等意图。"), QString()));
    auto *top = new QHBoxLayout;
    top->setContentsMargins(0, 0, 0, 0);
    top->addWidget(intro, 1);
    top->addWidget(new StatusPill(QStringLiteral("待复核 · 未签署"), MacTheme::warning()), 0, Qt::AlignVCenter);
    column->addLayout(top);

    auto *chips = new QWidget;
    chips->setObjectName(QStringLiteral("templateChips"));
    auto *grid = new AdaptiveGridLayout(150, 8, chips);
    grid->setContentsMargins(0, 0, 0, 0);
    // The chips only display what an export holds. They offer no choice, because
    // makeExportContext() puts one item for each entry of the same table into the request.
    for (const auto &entry : templateLabels) {
        auto *chip = new Wash;
        chip->setObjectName(QStringLiteral("templateChip"));
        chip->setMinimumHeight(44);
        readAsOneElement(chip);
        chip->setAccessibleName(QStringLiteral("导出模板：") + QString::fromUtf8(entry.label));
        auto *row = new QHBoxLayout(chip);
        row->setContentsMargins(10, 0, 10, 0);
        row->setSpacing(6);
        auto *icon = symbolLabel(QStringLiteral("doc.badge.gearshape"), 16, MacTheme::primaryText());
        row->addWidget(icon);
        row->addWidget(MacTheme::label(QString::fromUtf8(entry.label),
                                       MacTheme::font(TextStyle::footnote, QFont::DemiBold), MacTheme::primaryText()));
        row->addStretch(1);
        grid->addWidget(chip);
    }
    column->addWidget(chips);

    m_createButton = new QPushButton(QStringLiteral("验证并创建六模板"));
    guardWriteButton(m_createButton);
    m_createButton->setObjectName(QStringLiteral("createExportButton"));
    m_createButton->setIcon(SymbolIcon::icon(QStringLiteral("lock.doc"), Qt::white));
    m_createButton->setAccessibleDescription(QStringLiteral("收到服务端 428 后才显示严格六位动态验证码输入"));
    MacPrimaryButtonStyle::apply(m_createButton, MacTheme::danger(), Qt::white, 44);
    connect(m_createButton, &QPushButton::clicked, this, &DossierWorkbenchView::createExport);
    column->addWidget(m_createButton, 0, Qt::AlignLeft);
    return frame;
}

QWidget *DossierWorkbenchView::makeRecentExports()
{
    QVBoxLayout *column = nullptr;
    auto *frame = card(column, 12, QStringLiteral("recentExports"));
    m_recoverRecentButton = softButton(QStringLiteral("恢复最近 8 条"), {}, QStringLiteral("recoverRecentButton"));
    connect(m_recoverRecentButton, &QPushButton::clicked, this, &DossierWorkbenchView::recoverRecent);
    column->addWidget(headlineRow(QStringLiteral("最近导出"), {}, m_recoverRecentButton));
    m_exportsEmpty = footnote(QStringLiteral("暂无可恢复的持久任务。"), QStringLiteral("exportsEmpty"));
    column->addWidget(m_exportsEmpty);
    auto *rows = new QWidget;
    m_exportRows = new QVBoxLayout(rows);
    m_exportRows->setContentsMargins(0, 0, 0, 0);
    m_exportRows->setSpacing(0);
    column->addWidget(rows);
    return frame;
}

// ---- Task and selection

void DossierWorkbenchView::onSessionChanged()
{
    // Session changes that leave the case and the session id alone go no further than the render.
    // When the professional session ends, the identity changes and loadSelection() clears the
    // store and the ticks before render() puts the no-session panel in place of the sections.
    runTaskIfIdentityChanged();
    render();
}

// The picker is redrawn each time, as a case may have been renamed, but the selection is looked at
// only when the list of ids differs. Going from a, b to b, c with `a` selected selects `b`, the
// new first; with `b` selected nothing changes. An empty list clears the selection.
void DossierWorkbenchView::onWorkspaceChanged()
{
    std::vector<std::string> ids;
    for (const auto &item : m_workspace->cases())
        ids.push_back(item.id);
    renderPicker();
    if (ids != m_shownCaseIDs) {
        m_shownCaseIDs = ids;
        if (!m_selectedCaseID || std::ranges::find(ids, *m_selectedCaseID) == ids.end()) {
            if (ids.empty())
                m_selectedCaseID.reset();
            else
                m_selectedCaseID = ids.front();
        }
        runTaskIfIdentityChanged();
    }
    render();
}

// Starts the unforced load at most once for an identity, so it can be called after anything that
// might have changed the case or the session.
void DossierWorkbenchView::runTaskIfIdentityChanged()
{
    const QString identity = taskIdentity();
    if (m_lastTaskIdentity == identity)
        return;
    loadSelection(false);
    // Choosing the first case changes the identity; that run is this one.
    m_lastTaskIdentity = taskIdentity();
}

// Takes the workspace's first case when none is selected, then ends in one of three ways. Without
// a case or a session it clears the store and the ticks. If the store already holds the case and
// nothing is forced, it leaves all as it is. Otherwise it drops the ticks and starts a load.
void DossierWorkbenchView::loadSelection(bool force)
{
    if (!m_selectedCaseID && !m_workspace->cases().empty())
        m_selectedCaseID = m_workspace->cases().front().id;
    // Follows the fallback above, so the box shows the case that was just picked for the user.
    renderPicker();
    const auto &professional = m_session->professionalSession();
    if (!m_selectedCaseID || !professional) {
        m_store->cancelAndClear();
        m_selectedLocatorIDs.clear();
        render();
        return;
    }
    // Leaves without rendering. An unforced call comes through runTaskIfIdentityChanged(), whose
    // callers render afterwards themselves.
    if (!force && m_store->caseID() == m_selectedCaseID)
        return;
    // The ticks are ids from the data about to be replaced. Kept, they would count towards the
    // selection and be sent with the next statement although the new list may not contain them. A
    // refresh of the same case drops them too.
    m_selectedLocatorIDs.clear();
    // The store may call back when the page no longer exists; the guarded pointer is null then and
    // nothing runs. The store operations further down take their callback in the same form.
    m_store->load(*m_selectedCaseID, *professional, m_service, [self = QPointer(this)] {
        if (self)
            self->handleStoreSecurityState();
    });
    render();
}

void DossierWorkbenchView::handleStoreSecurityState()
{
    // Being called is not taken to mean that the session is lost: the store's flag decides, and
    // without it nothing is cleared.
    if (!m_store->requiresSessionReauthentication() || !m_session || !m_workspace)
        return;
    // The workspace's sensitive context and the store's data are wiped while this page and its
    // pointers are still there to do it.
    m_workspace->clearSensitiveContext();
    m_store->cancelAndClear();
    // Last: the shell replaces this page afterwards.
    m_session->signOut(std::string(signOutText));
}

// The one place where a single tick changes; clicks, keys and assistive technology arrive here
// through the model's setData(). It updates just the parts that depend on ticks instead of calling
// render(). Setting a state that is already there leaves the set unchanged.
void DossierWorkbenchView::setLocatorSelected(const std::string &locatorID, bool selected)
{
    if (selected)
        m_selectedLocatorIDs.insert(locatorID);
    else
        m_selectedLocatorIDs.erase(locatorID);
    m_locatorModel->selectionChanged();
    m_selectedCount->setText(QStringLiteral("已选 %1").arg(m_selectedLocatorIDs.size()));
    renderButtons();
}

// ---- Derived texts

QString DossierWorkbenchView::locatorPrimaryLine(const DossierPersistedLocator &locator) const
{
    // Only a document locator shows its quote. An evidence locator gets a fixed phrase, and its
    // page, character range and digest are left to locatorDescription(). A document locator
    // without a quote has a fixed phrase as well.
    if (locator.resource().kind() == DossierResourceKind::document)
        return locator.locator().quote ? qtText(*locator.locator().quote) : QStringLiteral("文书定位");
    return QStringLiteral("证据定位元数据");
}

// A document locator L1 at section 3 reads "L1 · 逻辑节 3 · document". An evidence locator L2 on page
// 5, characters 10 to 42, reads "L2 · 物理页 5 · 字符 10–42 · 原话哈希摘要 " followed by the first 12
// characters of the digest and "…", so the digest is a hint for comparing by eye, not the full
// value.
QString DossierWorkbenchView::locatorDescription(const DossierPersistedLocator &locator) const
{
    const auto &source = locator.locator();
    const QString head = qtText(locator.id()) + QStringLiteral(" · ") + paginationLabel(locator.resource())
        + QLatin1Char(' ') + QString::number(source.pageNumber);
    if (locator.resource().kind() == DossierResourceKind::document)
        return head + QStringLiteral(" · document");
    return head + QStringLiteral(" · 字符 ") + QString::number(source.charStart) + QStringLiteral("–")
        + QString::number(source.charEnd) + QStringLiteral(" · 原话哈希摘要 ")
        + qtText(source.quoteSHA256).left(12) + QStringLiteral("…");
}

// Evidence shows its name alone, a document its name and version, with v0 when the resource has no
// version. If the store has no record with that id, the id stands in for the name. `isolatedName`
// affects only the document branch, where more text follows the name.
QString DossierWorkbenchView::resourceName(const DossierResource &resource, bool isolatedName) const
{
    if (resource.kind() == DossierResourceKind::evidence) {
        for (const auto &evidence : m_store->evidences()) {
            if (evidence.id == resource.id())
                return qtText(evidence.name);
        }
        return qtText(resource.id());
    }
    QString name = qtText(resource.id());
    for (const auto &document : m_store->documents()) {
        if (document.id == resource.id()) {
            name = qtText(document.name);
            break;
        }
    }
    return (isolatedName ? isolated(name) : name) + QStringLiteral(" · v") + QString::number(resource.version().value_or(0));
}

// The subject and the action must hold more than white space, at least one locator must be ticked
// and a session must exist; the object is optional and not tested. Trimming serves this test only:
// buildStatement() passes the fields on as typed.
bool DossierWorkbenchView::statementInputIsValid() const
{
    return !unicode::trimmed(m_subjectField->text().toStdString()).empty()
        && !unicode::trimmed(m_actionField->text().toStdString()).empty() && !m_selectedLocatorIDs.empty()
        && m_session->professionalSession().has_value();
}

// Throws stateDrift when the case, the quality baseline or a bundle with at least one statement is
// missing, so the code after the test can dereference all three. The baseline is needed for its
// case version, which goes into the request. createExport() catches this and whatever else is
// thrown on the way.
DossierExportContext DossierWorkbenchView::makeExportContext() const
{
    const DossierClientError drift(DossierClientError::Kind::stateDrift);
    if (!m_store->caseID() || !m_store->quality() || !m_store->statementBundle()
        || m_store->statementBundle()->statements.empty())
        throw drift;
    const DossierStatement &first = m_store->statementBundle()->statements.front();
    // A set iterates in ascending order already.
    const std::vector<std::string> ids(m_selectedLocatorIDs.begin(), m_selectedLocatorIDs.end());
    // The bundle's first statement is the text of the whole export. Subject "A", action "pays" and
    // object "B" give "A · pays · B"; without an object it is "A · pays".
    std::string summary = first.subject + " · " + first.action;
    if (first.object)
        summary += " · " + *first.object;
    std::vector<DossierExportItem> items;
    for (const auto &entry : templateLabels) {
        // Each template gets an item with a single row. The rows share the summary and cite all
        // the ticked ids; what sets them apart is the label and an id built from the template's
        // wire name.
        DossierExportRow row("row-" + std::string(toWire(entry.exportTemplate)), entry.label, summary, ids);
        items.emplace_back(entry.exportTemplate, std::vector { std::move(row) });
    }
    // The ticked locators themselves, copied in the store's order, whereas the ids cited by the
    // rows are in ascending order.
    std::vector<DossierPersistedLocator> locators;
    for (const auto &locator : m_store->locators()) {
        if (m_selectedLocatorIDs.contains(locator.id()))
            locators.push_back(locator);
    }
    return DossierExportContext(*m_store->caseID(),
                                DossierExportRequest(m_store->quality()->caseVersion, std::move(items)),
                                std::move(locators));
}

// ---- Actions

void DossierWorkbenchView::buildStatement()
{
    const auto &professional = m_session->professionalSession();
    if (!professional)
        return;
    const std::vector<std::string> ids(m_selectedLocatorIDs.begin(), m_selectedLocatorIDs.end());
    // currentIndex() is -1 when a box has no current entry. The max() turns that into the first
    // choice and keeps both table lookups below in range.
    const int knowledge = std::max(0, m_knowledgePicker->currentIndex());
    const int polarity = std::max(0, m_polarityPicker->currentIndex());
    // Set before the call, because the store may signal a change, and so run render(), before
    // buildStatement() returns. render() clears it once it finds no build running.
    m_buildAwaited = true;
    m_store->buildStatement(m_subjectField->text().toStdString(), m_actionField->text().toStdString(),
                            m_objectField->text().toStdString(), std::nullopt, std::nullopt,
                            knowledgeChoices[std::size_t(knowledge)].first, polarityChoices[std::size_t(polarity)].first,
                            ids, *professional, m_service, [self = QPointer(this)] {
                                if (self)
                                    self->handleStoreSecurityState();
                            });
}

void DossierWorkbenchView::createExport()
{
    const auto &professional = m_session->professionalSession();
    if (!professional)
        return;
    // Declared outside the try block so that the catch covers only the building of the context and
    // not the store's call further down.
    std::optional<DossierExportContext> context;
    try {
        context.emplace(makeExportContext());
    } catch (...) {
        // An export that cannot be built is not offered to the store; nothing to tell.
        return;
    }
    // The sheet made in the constructor works on the same broker, so a code asked for through this
    // provider is entered there. Nothing in this page receives or keeps it.
    m_store->createExport(*context, *professional, m_service, m_broker->codeProvider(), [self = QPointer(this)] {
        if (self)
            self->handleStoreSecurityState();
    });
    // After the call: the store is exporting now, or has already refused.
    m_exportOutcome->expect(m_createButton);
}

// Needs only a case and a session, unlike createExport(), which also depends on the draft, the
// quality baseline and the ticks. Earlier exports can therefore be fetched before any statement
// has been built.
void DossierWorkbenchView::recoverRecent()
{
    const auto &professional = m_session->professionalSession();
    if (!m_selectedCaseID || !professional)
        return;
    m_store->recoverRecentExports(*m_selectedCaseID, *professional, m_service, [self = QPointer(this)] {
        if (self)
            self->handleStoreSecurityState();
    });
}

// Asks again for the state of one job. The answer arrives through the store's changed signal, and
// renderRecentExports() rebuilds the rows if the job now differs from what is shown.
void DossierWorkbenchView::recoverStatus(const std::string &jobID)
{
    const auto &professional = m_session->professionalSession();
    if (!m_selectedCaseID || !professional)
        return;
    m_store->recoverExportStatus(*m_selectedCaseID, jobID, *professional, m_service, [self = QPointer(this)] {
        if (self)
            self->handleStoreSecurityState();
    });
}

// Its button is enabled only for a job that reports a result. Once the store holds that result,
// renderRecentExports() adds a line with the number of recovered templates below the job.
void DossierWorkbenchView::recoverResult(const std::string &jobID)
{
    const auto &professional = m_session->professionalSession();
    if (!m_selectedCaseID || !professional)
        return;
    m_store->recoverExportResult(*m_selectedCaseID, jobID, *professional, m_service, [self = QPointer(this)] {
        if (self)
            self->handleStoreSecurityState();
    });
}

// ---- Rendering

void DossierWorkbenchView::render()
{
    // Exactly one of the three parts is visible. A missing case list comes first, whatever the
    // session; with cases but no session the second panel shows; the sections need both.
    const bool noCases = m_workspace->cases().empty();
    const bool noSession = !m_session->professionalSession();
    m_noCasesPanel->setVisible(noCases);
    m_noSessionPanel->setVisible(!noCases && noSession);
    m_sections->setVisible(!noCases && !noSession);

    if (const auto &error = m_store->errorMessage()) {
        m_errorLine->setText(boundedErrorText(*error));
        m_errorLine->setToolTip(boundedErrorToolTip(*error));
        m_errorLine->setAccessibleName(QStringLiteral("卷宗错误：") + spokenText(boundedErrorText(*error)));
        m_errorLine->show();
    } else {
        m_errorLine->hide();
    }
    m_exportOutcome->update();
    // These run on each store change, so the ones that build rows first compare the data with what
    // they last showed and leave the widgets alone when nothing differs. That keeps focus and
    // scroll position during unrelated changes.
    renderQuality();
    renderSources();
    renderStatementResult();
    // The build's outcome, once it ends: its draft (though the same as before), else the failure its line tells.
    if (m_buildAwaited && !m_store->isBuildingStatement()) {
        // Cleared whether the build succeeded or failed, so that later renders do not announce the
        // same outcome again.
        m_buildAwaited = false;
        if (m_store->statementBundle() && !m_store->errorMessage())
            announceOwnOutcome(m_resultCard);
    }
    renderRecentExports();
    renderButtons();
}

// Beside the title, a refresh button 110 wide leaves 360 - 110 - 8 = 242 for the box, where 8 is
// the spacing of their row. The max() keeps the limit from falling below the box's minimum width
// when the button's text is wide. Stacked, the limit is 520.
void DossierWorkbenchView::fitPickerTo(bool sideBySide)
{
    // As wide as its longest case name needs, up to the room the row has: beside the title what the 360 points
    // leave next to the refresh button, stacked the picker's own limit.
    const int room = maximumPickerBlockWidth - m_refreshButton->sizeHint().width() - 8;
    m_picker->setMaximumWidth(sideBySide ? std::max(room, m_picker->minimumWidth()) : 520);
}

// Fills the box again only when a case's id or name has changed, or when `remeasure` asks for it
// after the header switched its arrangement. The current row is set on each call, since the
// selection can change while the list does not.
void DossierWorkbenchView::renderPicker(bool remeasure)
{
    std::vector<std::pair<std::string, std::string>> entries;
    for (const auto &item : m_workspace->cases())
        entries.emplace_back(item.id, item.name);
    // Silences the box's index signals while its items and its row are being set by code and not
    // by the user.
    const QSignalBlocker blocker(m_picker);
    if (entries != m_pickerEntries || remeasure) {
        m_pickerEntries = std::move(entries);
        m_picker->clear();
        m_picker->addItem(QStringLiteral("请选择案件"));
        QStringList names;
        for (const auto &[id, name] : m_pickerEntries)
            names << qtText(name);
        addPickerItems(m_picker, names);
    }
    // Row 0 is the prompt and entry i sits in row i + 1, so a selected case found at entry 2 gives
    // row 3. No selection, or an id that is no longer in the list, leaves the prompt showing.
    int index = 0;
    if (m_selectedCaseID) {
        for (std::size_t i = 0; i < m_pickerEntries.size(); ++i) {
            if (m_pickerEntries[i].first == *m_selectedCaseID) {
                index = int(i) + 1;
                break;
            }
        }
    }
    m_picker->setCurrentIndex(index);
}

// Shows one of three things: the figures whenever a baseline exists, even while a reload is
// running; the loading line; or the note that nothing is loaded.
void DossierWorkbenchView::renderQuality()
{
    const auto &quality = m_store->quality();
    m_versionPill->setVisible(quality.has_value());
    m_metrics->setVisible(quality.has_value());
    m_qualityLoading->setVisible(!quality && m_store->isLoading());
    m_qualityEmpty->setVisible(!quality && !m_store->isLoading());
    if (!quality)
        return;
    m_versionPill->setText(QStringLiteral("Case v") + QString::number(quality->caseVersion));
    // In the order of qualityFigureTitles. Three of five evidence records indexed read "3/5". A
    // hundred basis points make one percent, so 8700 reads "87%".
    const QString values[] = {
        QString::number(quality->indexedEvidenceCount) + QLatin1Char('/') + QString::number(quality->evidenceCount),
        QString::number(quality->indexedDocumentCount) + QLatin1Char('/') + QString::number(quality->documentCount),
        QString::number(quality->locatorCount),
        QString::number(quality->sourceIndexCoverageBasisPoints / 100) + QLatin1Char('%'),
    };
    // Runs over the labels, of which there is one for each title, so the array above must have at
    // least as many values as there are titles.
    for (std::size_t index = 0; index < m_metricValues.size(); ++index)
        m_metricValues[index]->setText(values[index]);
}

void DossierWorkbenchView::renderSources()
{
    m_selectedCount->setText(QStringLiteral("已选 %1").arg(m_selectedLocatorIDs.size()));
    // The store's revision stands in for comparing the locators one by one, as the list can be
    // long. It is remembered here and used further down, where only a new revision resets the
    // rows.
    const bool redraw = m_shownRevision != m_store->caseDataRevision();
    m_shownRevision = m_store->caseDataRevision();
    // Sixteen records at most: comparing them is cheaper than building their rows again.
    if (m_store->evidences() != m_shownEvidences || m_store->documents() != m_shownDocuments
        || m_evidenceRows->count() == 0) {
        // An empty row layout also leads here. At the first render the saved lists and the store's
        // may all be empty and therefore equal, yet the "无来源" notes still have to be built.
        m_shownEvidences = m_store->evidences();
        m_shownDocuments = m_store->documents();
        const auto fill = [this](QVBoxLayout *rows, const std::vector<DossierResource> &resources) {
            clearLayout(rows);
            if (resources.empty()) {
                rows->addWidget(footnote(QStringLiteral("无来源"), QStringLiteral("noSources")));
                return;
            }
            for (const auto &resource : resources) {
                auto *row = new QWidget;
                row->setObjectName(QStringLiteral("resourceRow"));
                // Its name and pagination, read as one; the symbol is not read.
                readAsOneElement(row);
                row->setMinimumHeight(44);
                auto *layout = new QHBoxLayout(row);
                layout->setContentsMargins(0, 0, 0, 0);
                layout->setSpacing(8);
                const bool evidence = resource.kind() == DossierResourceKind::evidence;
                auto *icon = symbolLabel(evidence ? QStringLiteral("doc.viewfinder") : QStringLiteral("doc.text"), 18,
                                         MacTheme::actionBlue());
                layout->addWidget(icon, 0, Qt::AlignVCenter);
                auto *name = new NaturalWidthLabel(resourceName(resource, true), MacTheme::font(TextStyle::body),
                                                   MacTheme::primaryText(), 2);
                name->setObjectName(QStringLiteral("resourceName"));
                layout->addWidget(name, 1, Qt::AlignVCenter);
                layout->addWidget(MacTheme::label(paginationLabel(resource),
                                                  MacTheme::font(TextStyle::caption, QFont::DemiBold),
                                                  MacTheme::secondaryText()),
                                  0, Qt::AlignVCenter);
                rows->addWidget(row);
                showsRecord(row, resourceName(resource));
            }
        };
        // Both kinds are turned into DossierResource so that one lambda can fill either column. A
        // document carries its version along, which resourceName() then shows.
        std::vector<DossierResource> evidences;
        for (const auto &evidence : m_shownEvidences)
            evidences.push_back(DossierResource::evidence(evidence.id, evidence.caseID));
        std::vector<DossierResource> documents;
        for (const auto &document : m_shownDocuments)
            documents.push_back(DossierResource::document(document.id, document.caseID, document.version));
        fill(m_evidenceRows, evidences);
        fill(m_documentRows, documents);
    }

    const auto &locators = m_store->locators();
    // Within the same revision only the ticks can differ, for instance after loadSelection() has
    // cleared them. A repaint is enough then, and it keeps the scroll position that a reset would
    // lose.
    if (redraw) {
        m_locatorModel->reset(int(locators.size()));
    } else {
        m_locatorModel->selectionChanged();
    }
    m_locatorsEmpty->setVisible(locators.empty());
    m_locatorsEmpty->setText(m_store->isLoading() ? QStringLiteral("正在读取持久定位…")
                                                  : QStringLiteral("当前来源没有可用持久定位。"));
    m_locatorList->setVisible(!locators.empty());
    // Comes after the model's update because it reads the new row count. The cast holds because
    // makeSourceWorkspace() creates this member as a LocatorList.
    static_cast<LocatorList *>(m_locatorList)->fitRows();
}

// Rebuilds the rows only for a bundle that differs from the last one shown. The new value is
// recorded and the old rows are removed before the missing-bundle case returns, so a withdrawn
// draft leaves nothing behind and the same draft is built again if it comes back.
void DossierWorkbenchView::renderStatementResult()
{
    const auto &bundle = m_store->statementBundle();
    m_resultCard->setVisible(bundle.has_value());
    if (bundle == m_shownBundle)
        return;
    m_shownBundle = bundle;
    clearLayout(m_resultRows);
    if (!bundle)
        return;
    for (const auto &statement : bundle->statements) {
        auto *entry = new QWidget;
        entry->setObjectName(QStringLiteral("statementEntry"));
        readAsOneElement(entry);
        auto *column = new QVBoxLayout(entry);
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(5);
        QString line = isolated(qtText(statement.subject)) + QStringLiteral(" · ") + isolated(qtText(statement.action));
        if (statement.object)
            line += QStringLiteral(" · ") + isolated(qtText(*statement.object));
        auto *title = new NaturalWidthLabel(line, MacTheme::font(TextStyle::body, QFont::DemiBold),
                                            MacTheme::primaryText());
        title->setObjectName(QStringLiteral("statementLine"));
        column->addWidget(title);
        QStringList ids;
        for (const auto &id : statement.sourceLocatorIDs)
            ids << qtText(id);
        auto *locators = new NaturalWidthLabel(QStringLiteral("定位：") + ids.join(QStringLiteral("、")),
                                               monospaced(TextStyle::caption), MacTheme::secondaryText());
        locators->setObjectName(QStringLiteral("statementLocators"));
        column->addWidget(locators);
        m_resultRows->addWidget(entry);
        showsRecord(entry, qtText(statement.statementID));
    }
    // The statements are already in place at this point, so the note takes the place of the
    // relation rows alone.
    if (bundle->relations.empty()) {
        m_resultRows->addWidget(footnote(QStringLiteral("当前单条陈述尚无可计算关系；可继续人工核对后导出。"),
                                         QStringLiteral("noRelations")));
        return;
    }
    for (const auto &relation : bundle->relations) {
        auto *row = new QWidget;
        auto *layout = new QHBoxLayout(row);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->setSpacing(6);
        auto *icon = symbolLabel(QStringLiteral("arrow.left.and.right"), 14, MacTheme::primaryText());
        layout->addWidget(icon, 0, Qt::AlignTop);
        auto *text = new NaturalWidthLabel(isolated(qtText(relation.relationType)) + QStringLiteral("：")
                                               + isolated(qtText(relation.sourceStatementID)) + QStringLiteral(" → ")
                                               + isolated(qtText(relation.targetStatementID)),
                                           MacTheme::font(TextStyle::footnote), MacTheme::primaryText());
        text->setObjectName(QStringLiteral("relationLine"));
        layout->addWidget(text, 1);
        m_resultRows->addWidget(row);
        // No id of the relation is used here, so the text shown, made of its type and the two
        // statement ids, serves to recognise the row again after a rebuild.
        showsRecord(row, text->text());
    }
}

void DossierWorkbenchView::renderRecentExports()
{
    const auto &jobs = m_store->recentExports();
    // The rows depend on two things: the jobs, and which of them have a recovered result. The ids
    // of the second are gathered into a set so that they can be compared with those of the last
    // build.
    std::set<std::string> resultJobs;
    for (const auto &[jobID, result] : m_store->exportResults())
        resultJobs.insert(jobID);
    m_exportsEmpty->setVisible(jobs.empty());
    if (jobs == m_shownExports && resultJobs == m_shownResultJobs)
        return;
    m_shownExports = jobs;
    m_shownResultJobs = resultJobs;
    clearLayout(m_exportRows);
    // The page lists at most maximumShownExports jobs, taken from the front in the order the store
    // gives them.
    const std::size_t shown = std::min(jobs.size(), std::size_t(maximumShownExports));
    for (std::size_t i = 0; i < shown; ++i) {
        const DossierExportJobStatus &job = jobs[i];
        auto *row = new QWidget;
        row->setObjectName(QStringLiteral("exportJobRow"));
        auto *column = new QVBoxLayout(row);
        column->setContentsMargins(0, 8, 0, 8);
        column->setSpacing(8);
        auto *top = new AdaptiveStack;
        top->setSpacing(10, 8);
        auto *summary = new QWidget;
        auto *summaryColumn = new QVBoxLayout(summary);
        summaryColumn->setContentsMargins(0, 0, 0, 0);
        summaryColumn->setSpacing(4);
        // Read-only field: the identifier can be selected and copied, and never widens the row.
        auto *jobID = new QLineEdit(shownText(qtText(job.jobID)));
        jobID->setObjectName(QStringLiteral("exportJobID"));
        jobID->setReadOnly(true);
        // It takes the keyboard to be copied from: read by the identifier it shows.
        jobID->setAccessibleName(spokenText(qtText(job.jobID)));
        jobID->setFrame(false);
        jobID->setFont(monospaced(TextStyle::subheadline, QFont::DemiBold));
        jobID->setMinimumWidth(80);
        MacTheme::setThemedStyleSheet(jobID, [] {
            return QStringLiteral("QLineEdit { background: transparent; color: %1; }").arg(MacTheme::primaryText().name());
        });
        // A line edit puts its cursor at the end of the text it is given, which would scroll a
        // long id to its tail. Position 0 brings the beginning into view.
        jobID->setCursorPosition(0);
        summaryColumn->addWidget(jobID);
        auto *caption = MacTheme::label(qtText(toWire(job.status)) + QStringLiteral(" · ")
                                            + qtText(toWire(job.reviewStatus)) + QStringLiteral(" · ")
                                            + qtText(toWire(job.signatureStatus)),
                                        MacTheme::font(TextStyle::caption), MacTheme::secondaryText());
        caption->setObjectName(QStringLiteral("exportJobCaption"));
        summaryColumn->addWidget(caption);
        top->addFillingWidget(summary);
        auto *buttons = new QWidget;
        auto *buttonRow = new QHBoxLayout(buttons);
        buttonRow->setContentsMargins(0, 0, 0, 0);
        buttonRow->setSpacing(8);
        auto *status = softButton(QStringLiteral("刷新状态"), {}, QStringLiteral("refreshStatusButton"));
        // The id is copied into the lambda. `job` refers to an element of the store's list, which
        // may be replaced while this row is still on the page.
        connect(status, &QPushButton::clicked, this, [this, id = job.jobID] { recoverStatus(id); });
        auto *result = softButton(QStringLiteral("恢复结果"), {}, QStringLiteral("recoverResultButton"));
        result->setEnabled(job.hasResult);
        connect(result, &QPushButton::clicked, this, [this, id = job.jobID] { recoverResult(id); });
        buttonRow->addWidget(status);
        buttonRow->addWidget(result);
        top->addWidget(buttons);
        column->addWidget(top);
        // Looked up by job id, so a result shows beside its own job wherever that stands in the
        // list. A manifest of six items reads "已恢复 6 个模板", and the line is left out for a job
        // without a recovered result.
        const auto found = m_store->exportResults().find(job.jobID);
        if (found != m_store->exportResults().end()) {
            auto *line = new MessageLine(QStringLiteral("checkmark.circle"), MacTheme::warning());
            line->setObjectName(QStringLiteral("exportResultLine"));
            line->setText(QStringLiteral("已恢复 %1 个模板；待人工复核、未签署").arg(found->second.manifest.items.size()));
            column->addWidget(line);
        }
        row->setAccessibleName(spokenText(qtText(job.jobID)));
        m_exportRows->addWidget(row);
        // Every answer builds the rows again: the keyboard goes back to the same job's control.
        showsRecord(row, qtText(job.jobID));
    }
}

// Runs at each full render, each change of the statement fields and each tick. It touches nothing
// but the buttons' text and state, so typing does not rebuild any rows.
void DossierWorkbenchView::renderButtons()
{
    const bool hasSession = m_session->professionalSession().has_value();
    const bool loading = m_store->isLoading();
    m_refreshButton->setText(loading ? QStringLiteral("加载中") : QStringLiteral("刷新卷宗"));
    // Off while a load is running, so that a forced load cannot be started from here on top of
    // another.
    m_refreshButton->setEnabled(m_selectedCaseID && hasSession && !loading);
    const bool building = m_store->isBuildingStatement();
    m_buildButton->setText(building ? QStringLiteral("生成中") : QStringLiteral("生成关系草案"));
    m_buildButton->setEnabled(statementInputIsValid() && !building);
    const bool exporting = m_store->isExporting();
    m_createButton->setText(exporting ? QStringLiteral("创建中") : QStringLiteral("验证并创建六模板"));
    // A draft and a tick cover most of what makeExportContext() requires. A condition not tested
    // here, such as the quality baseline, still ends in createExport()'s catch without reaching
    // the store.
    m_createButton->setEnabled(m_store->statementBundle() && !exporting && !m_selectedLocatorIDs.empty());
    // Depends on the case and the session but not on loaded data, so it stays available during a
    // load.
    m_recoverRecentButton->setEnabled(m_selectedCaseID && hasSession);
}

} // namespace varnel
