/*
 * Builds and drives the panel for service quotes on one legal case: a heading, a draft editor, a
 * quote chooser, the chosen quote's details, its status actions and its event chain. Widgets are
 * built once in the constructor, and render() then brings them into line with the store, the
 * session and the case. A button press checks session and selection, hands the typed values to
 * ServiceQuoteStore, and the store's changed signal leads back to render(). Loading follows an
 * identity made of case, case version and signed-in user. A refusal made here is kept apart from
 * the store's own messages and takes precedence over them.
 */
#include "ServiceQuotes/ServiceQuoteSection.h"

#include "Behaviour/KeyboardFocus.h"
#include "Behaviour/PressOutcome.h"
#include "Behaviour/RowBehaviour.h"
#include "Behaviour/WriteButton.h"
#include "Layout/AdaptiveStack.h"
#include "ServiceQuotes/ServiceQuoteStore.h"
#include "ServiceQuotes/ServiceQuoteTransport.h"
#include "Session/SessionStore.h"
#include "Theme/MacButtonStyle.h"
#include "Theme/MacCard.h"
#include "Theme/AccessibleUnit.h"
#include "Theme/MacTheme.h"
#include "Theme/Marks.h"
#include "Theme/ServiceText.h"
#include "Theme/StatusPill.h"
#include "Theme/SymbolIcon.h"
#include "Theme/SymbolTile.h"
#include "Theme/ThemeWidgets.h"
#include "Transport/UnicodeText.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateTimeEdit>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QShowEvent>
#include <QTimeZone>
#include <QToolButton>
#include <QVBoxLayout>

#include <charconv>
#include <functional>

namespace varnel {

namespace {

using TextStyle = MacTheme::TextStyle;

// The length is passed along, so the view needs no closing null and may be a slice of a longer
// string.
QString q(std::string_view utf8)
{
    return QString::fromUtf8(utf8.data(), qsizetype(utf8.size()));
}

// The way back from q(): UTF-8 bytes, the form in which every typed value here is handed to the
// store or to the draft.
std::string s(const QString &text)
{
    return text.toStdString();
}

// A rounded panel of its own fill and border, holding a vertical stack. Its colours are asked for as it paints,
// so a change of appearance while it is shown (a wash's strength differs between the two) draws it anew.
class QuoteSurface : public QFrame
{
public:
    using Colour = std::function<QColor()>;

    QuoteSurface(Colour fill, Colour stroke, qreal radius, int margin, int spacing, QWidget *parent)
        : QFrame(parent), m_fill(std::move(fill)), m_stroke(std::move(stroke)), m_radius(radius)
    {
        // The lambda captures m_fill, not the constructor's parameter, because that parameter was
        // moved from in the initialiser list and would be an empty function by now. It holds its
        // own copy, so it does not depend on this object's member.
        MacTheme::setGround(this, [fill = m_fill](const QColor &) { return fill(); });
        // Constructed with this as its parent, the layout is installed on the frame and owned by
        // it, so m_layout stays valid as long as the surface does.
        m_layout = new QVBoxLayout(this);
        m_layout->setContentsMargins(margin, margin, margin, margin);
        m_layout->setSpacing(spacing);
    }

    // Callers add their content here; the surface itself paints only the ground and the border
    // beneath it.
    QVBoxLayout *column() const { return m_layout; }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QPainterPath shape;
        // The one-pixel pen is centred on the path, so the path is drawn in by half a pixel on
        // each side. On a surface 100 wide it runs from 0.5 to 99.5 and the stroke covers 0 to 1
        // and 99 to 100; without the inset the outer half of the border would be cut off at the
        // widget's edge.
        shape.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), m_radius, m_radius);
        painter.fillPath(shape, m_fill());
        painter.setPen(QPen(m_stroke(), 1));
        painter.drawPath(shape);
    }

private:
    Colour m_fill;
    Colour m_stroke;
    qreal m_radius;
    QVBoxLayout *m_layout;
};

// For text that comes from a quote or an event and may be long; fixed captions go through
// caption() instead.
NaturalWidthLabel *textLabel(const QString &text, TextStyle style, const MacTheme::ThemeColor &color, QWidget *parent,
                             QFont::Weight weight = QFont::Normal)
{
    return new NaturalWidthLabel(text, MacTheme::font(style, weight), color, 0, parent);
}

QLabel *caption(const QString &text, QWidget *parent, const MacTheme::ThemeColor &color = MacTheme::secondaryText,
                QFont::Weight weight = QFont::Normal)
{
    auto *label = MacTheme::label(text, MacTheme::font(TextStyle::caption, weight), color, parent);
    label->setWordWrap(true);
    // With a minimum width of one pixel the layout may make the label narrower than its text asks
    // for, and word wrap then takes up the rest in height. Without it a long caption could hold
    // the whole card wide.
    label->setMinimumWidth(1);
    return label;
}

// Returns the box that goes into the layout and hands the editable part back through field, which
// the caller keeps as a member to read later. The box owns both the caption and the field. The
// object name goes on the field, not on the box.
QWidget *labeledField(const QString &title, const QString &placeholder, QLineEdit **field, QWidget *parent,
                      const QString &objectName, bool monospace = false)
{
    auto *box = new QWidget(parent);
    auto *column = new QVBoxLayout(box);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(4);
    QLabel *label = caption(title, box);
    column->addWidget(label);
    *field = roundedField(placeholder, box);
    (*field)->setObjectName(objectName);
    // The buddy ties the caption to its field, so the field can be described by that caption to
    // assistive technology.
    label->setBuddy(*field);
    if (monospace)
        (*field)->setFont(monospacedFont(TextStyle::body));
    column->addWidget(*field);
    return box;
}

// The 64-character rule appears only as placeholder text here. The field takes any input, and what
// was typed is passed on as it stands when the button is pressed.
QWidget *hashField(const QString &title, QLineEdit **field, QWidget *parent, const QString &objectName)
{
    return labeledField(title, QStringLiteral("64 位小写 SHA-256"), field, parent, objectName, true);
}

// A field that grows from two to five lines, then scrolls.
class GrowingTextEdit : public QPlainTextEdit
{
public:
    explicit GrowingTextEdit(QWidget *parent) : QPlainTextEdit(parent)
    {
        setPlaceholderText(QStringLiteral("每行一项"));
        setFont(MacTheme::font(TextStyle::body));
        // Tab moves on to the next field of the form instead of putting a tab character into an
        // item.
        setTabChangesFocus(true);
        // Its border shows its focus, however it came: a click as well as Tab.
        drawsOwnFocus(this);
        setRoundedFieldLook(this, QStringLiteral("QPlainTextEdit"), 7, 3, 6);
        // Text set or cleared by code raises textChanged as well, so the height follows those
        // changes just as it follows typing.
        connect(this, &QPlainTextEdit::textChanged, this, &GrowingTextEdit::fit);
        fit();
    }

private:
    // Sets the height from the number of paragraphs, not from wrapped rows, so one long item that
    // wraps does not make the field grow. With a line spacing of 18, an empty document has one
    // block, counts as two and gives 52; three blocks give 70; nine are held at five and give 106,
    // after which the field scrolls.
    void fit()
    {
        const int lineHeight = fontMetrics().lineSpacing();
        const int shown = std::clamp(int(document()->blockCount()), 2, 5);
        setFixedHeight(shown * lineHeight + 16);
    }
};

// The multi-line counterpart of labeledField(), with the same contract: the box is returned for
// the layout, the editor comes back through field. The caller sees a plain QPlainTextEdit, since
// the growing is handled inside.
QWidget *multilineField(const QString &title, QPlainTextEdit **field, QWidget *parent, const QString &objectName)
{
    auto *box = new QWidget(parent);
    auto *column = new QVBoxLayout(box);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(4);
    QLabel *label = caption(title, box);
    column->addWidget(label);
    *field = new GrowingTextEdit(box);
    (*field)->setObjectName(objectName);
    label->setBuddy(*field);
    column->addWidget(*field);
    return box;
}

// Fills the picker from the enumeration's own table, so the position of an entry equals its
// position in cases. createDraft() relies on this when it turns currentIndex() back into a value:
// entries must not be sorted, filtered or preceded by a blank one without changing that lookup
// too.
template <ServiceQuoteEnumeration E>
QWidget *labeledPicker(const QString &title, QComboBox **picker, QWidget *parent, const QString &objectName)
{
    auto *box = new QWidget(parent);
    auto *column = new QVBoxLayout(box);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(4);
    QLabel *label = caption(title, box);
    column->addWidget(label);
    *picker = new QComboBox(box);
    (*picker)->setObjectName(objectName);
    label->setBuddy(*picker);
    for (const auto &entry : ServiceQuoteEnum<E>::cases)
        (*picker)->addItem(q(entry.title));
    column->addWidget(*picker);
    return box;
}

// The switch has no default, so a compiler that warns about unhandled enumerators can point here
// when a status is added. The return after it serves only a value outside the named ones.
QColor statusColor(ServiceQuoteStatus status)
{
    switch (status) {
    case ServiceQuoteStatus::draft:
    case ServiceQuoteStatus::issued:
        return ServiceQuoteSection::burgundy();
    case ServiceQuoteStatus::pendingReview:
        return MacTheme::warning();
    case ServiceQuoteStatus::approved:
    case ServiceQuoteStatus::accepted:
        return MacTheme::success();
    case ServiceQuoteStatus::rejected:
    case ServiceQuoteStatus::declined:
    case ServiceQuoteStatus::withdrawn:
        return MacTheme::danger();
    }
    return ServiceQuoteSection::burgundy();
}

QDateTime localTime(Instant instant)
{
    // Floor rounds towards the earlier second on both sides of the epoch: 12.7 seconds becomes 12,
    // and half a second before the epoch becomes -1, where plain truncation would give 0.
    const auto seconds = std::chrono::floor<std::chrono::seconds>(instant).time_since_epoch().count();
    // The count is read as UTC first and only then moved to the machine's zone, so the date shown
    // is the user's local date, which can differ from the UTC one near midnight.
    return QDateTime::fromSecsSinceEpoch(seconds, QTimeZone::utc()).toLocalTime();
}

// An optional "+" or "-" and ASCII digits that fit 64 bits; nothing else, no white space.
std::optional<std::int64_t> decimalInteger(const QString &text)
{
    const std::string utf8 = s(text);
    std::string_view digits = utf8;
    bool negative = false;
    // At most one sign is taken off. In "--5" the second minus stays among the digits and is
    // refused by the check below.
    if (!digits.empty() && (digits.front() == '+' || digits.front() == '-')) {
        negative = digits.front() == '-';
        digits.remove_prefix(1);
    }
    // A lone sign leaves nothing and is refused, as are "12.5", " 30" and digits from other
    // scripts, whose UTF-8 bytes are not in the set.
    if (digits.empty() || digits.find_first_not_of("0123456789") != std::string_view::npos)
        return std::nullopt;
    // std::from_chars accepts a leading minus but not a plus, so the sign is taken off above and
    // only a minus is put back: "+30" is parsed as "30". Keeping the minus with the digits also
    // lets the lowest 64-bit value through, whose magnitude alone would not fit.
    const std::string signedDigits = (negative ? "-" : "") + std::string(digits);
    std::int64_t value = 0;
    const auto [end, error] = std::from_chars(signedDigits.data(), signedDigits.data() + signedDigits.size(), value);
    // Too large a number sets the error code, for instance 9223372036854775808, one above the
    // 64-bit maximum. The end pointer must also have reached the last character, so no partly read
    // number is accepted.
    if (error != std::errc() || end != signedDigits.data() + signedDigits.size())
        return std::nullopt;
    return value;
}

// A feedback line: the symbol before a text that wraps anywhere, so an unbroken service text stays inside.
QWidget *feedbackLine(const QString &symbol, const MacTheme::ThemeColor &color, NaturalWidthLabel **text, QWidget *parent)
{
    auto *line = new QWidget(parent);
    auto *row = new QHBoxLayout(line);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(6);
    const QFont font = MacTheme::font(TextStyle::caption);
    // The icon is a square as high as one line of the caption font and sits at the top of the row,
    // so it stays level with the first line when the text wraps to several.
    const int edge = QFontMetrics(font).height();
    auto *icon = new QLabel(line);
    SymbolIcon::setPicture(icon, symbol, edge, color);
    icon->setFixedSize(edge, edge);
    row->addWidget(icon, 0, Qt::AlignTop);
    *text = new NaturalWidthLabel(QString(), font, MacTheme::legible(color), 0, line);
    row->addWidget(*text, 1);
    // An outcome, told in its own words as it comes: a step that ends a quote takes its button, and the repeat
    // beside it, away, so this line is often the only place it shows.
    readAsAlert(line);
    return line;
}

// One entry for each non-blank line, as UTF-8. An empty field gives an empty list, not a list with
// one empty string.
std::vector<std::string> items(const QString &text)
{
    std::vector<std::string> out;
    for (const QString &line : ServiceQuoteSection::lines(text))
        out.push_back(s(line));
    return out;
}

} // namespace

// A fixed colour, about 99, 15, 33 out of 255, which does not change with the appearance. Callers
// that need a softer tone lay an opacity over it.
QColor ServiceQuoteSection::burgundy()
{
    return QColor::fromRgbF(0.39f, 0.06f, 0.13f);
}

// The darker of the two reds, used for headings and for the text of the boundary notice.
QColor ServiceQuoteSection::deepBurgundy()
{
    return QColor::fromRgbF(0.25f, 0.025f, 0.07f);
}

// The light ground of the heading tile, and the tint of the notice and the detail card. Those two
// washes vary with the appearance through the opacity their callers apply, not through this
// colour.
QColor ServiceQuoteSection::ivory()
{
    return QColor::fromRgbF(0.985f, 0.97f, 0.925f);
}

// Wraps the client in the real transport and hands over to the constructor below, which knows only
// the ServiceQuoteServicing interface. Another implementation of that interface can therefore be
// passed in without touching the panel.
ServiceQuoteSection::ServiceQuoteSection(SessionStore *session, FirmCase firmCase, FirmAPIClient apiClient,
                                         QWidget *parent)
    : ServiceQuoteSection(session, std::move(firmCase),
                          std::make_shared<FirmServiceQuoteTransport>(std::move(apiClient)), parent)
{
}

// Construction order matters. makeEditor() parents its box to m_content, and makeActionPanel() and
// makeEventChain() parent theirs to m_selected, so both must exist first. The buttons must exist
// before the outcome tracker follows them, and render() comes last because it touches nearly every
// widget made here.
ServiceQuoteSection::ServiceQuoteSection(SessionStore *session, FirmCase firmCase,
                                         std::shared_ptr<ServiceQuoteServicing> service, QWidget *parent)
    : QWidget(parent), m_session(session), m_case(std::move(firmCase)),
      m_store(new ServiceQuoteStore(std::move(service), this))
{
    setObjectName(QStringLiteral("serviceQuoteSection"));
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto *card = new MacCard(16, false, this);
    card->setObjectName(QStringLiteral("serviceQuoteCard"));
    outer->addWidget(card);
    QVBoxLayout *column = card->contentLayout();
    column->setSpacing(14);

    column->addWidget(makeHeading());
    column->addWidget(makeBoundaryNotice());

    m_gate = new MessageLine(QStringLiteral("exclamationmark.lock"), MacTheme::danger(), card);
    m_gate->setObjectName(QStringLiteral("quoteGate"));
    column->addWidget(m_gate);

    // Everything that needs a case version and a session sits in this one widget, so render() can
    // close it all with a single call. The heading, the notice and the feedback lines stay outside
    // it and remain visible when it is hidden.
    m_content = new QWidget(card);
    auto *content = new QVBoxLayout(m_content);
    content->setContentsMargins(0, 0, 0, 0);
    content->setSpacing(14);

    m_chooser = new QWidget(m_content);
    auto *chooser = new QVBoxLayout(m_chooser);
    chooser->setContentsMargins(0, 0, 0, 0);
    chooser->setSpacing(7);
    QLabel *chooserTitle = caption(QStringLiteral("服务端报价"), m_chooser, MacTheme::secondaryText(), QFont::DemiBold);
    chooser->addWidget(chooserTitle);
    m_picker = new QComboBox(m_chooser);
    chooserTitle->setBuddy(m_picker);
    m_picker->setObjectName(QStringLiteral("quotePicker"));
    m_picker->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    // The width hint is based on twelve characters rather than on the longest entry, so a long
    // quote title does not push the card wider.
    m_picker->setMinimumContentsLength(12);
    chooser->addWidget(m_picker);
    // The activated signal comes only from the user's own choice, not from setCurrentIndex(). When
    // renderChooser() moves the picker to the store's selection, it therefore does not call
    // select() again.
    connect(m_picker, &QComboBox::activated, this, [this](int index) {
        const QString id = m_picker->itemData(index).toString();
        m_store->select(s(id));
    });
    content->addWidget(m_chooser);

    content->addWidget(makeEditor());

    m_selected = new QWidget(m_content);
    auto *selected = new QVBoxLayout(m_selected);
    selected->setContentsMargins(0, 0, 0, 0);
    selected->setSpacing(14);
    // A lasting seat for the detail card, which renderDetail() deletes and builds anew. Because
    // the seat keeps its place in the layout, the new card always lands above the action panel.
    m_detailSeat = new QWidget(m_selected);
    auto *detailSeat = new QVBoxLayout(m_detailSeat);
    detailSeat->setContentsMargins(0, 0, 0, 0);
    selected->addWidget(m_detailSeat);
    selected->addWidget(makeActionPanel());
    selected->addWidget(makeEventChain());
    content->addWidget(m_selected);

    m_loading = new ActivityLine(QStringLiteral("正在读取服务端报价…"), m_content);
    m_loading->setObjectName(QStringLiteral("quoteLoading"));
    content->addWidget(m_loading);
    m_empty = caption(QStringLiteral("本案尚无服务报价，可创建不具约束力的内部草稿。"), m_content);
    m_empty->setObjectName(QStringLiteral("quoteEmpty"));
    content->addWidget(m_empty);
    column->addWidget(m_content);

    m_errorLine = feedbackLine(QStringLiteral("exclamationmark.triangle.fill"), MacTheme::danger(), &m_errorText, card);
    m_errorText->setObjectName(QStringLiteral("quoteErrorLine"));
    column->addWidget(m_errorLine);
    m_successLine = feedbackLine(QStringLiteral("checkmark.shield.fill"), MacTheme::success(), &m_successText, card);
    m_successText->setObjectName(QStringLiteral("quoteSuccessLine"));
    column->addWidget(m_successLine);

    // The outcome tracker calls this for the current state: busy or not, the error, the success
    // text and both tooltips. The tooltips are read from the lines themselves, so render() has to
    // set them before it calls update().
    m_pressOutcome = new PressOutcome(this, [this] {
        const auto &success = m_store->successMessage();
        return PressOutcome::State { m_store->isLoading() || m_store->isMutating(), shownError(),
                                     success ? std::optional(boundedErrorText(*success)) : std::nullopt,
                                     m_errorLine->toolTip(), m_successLine->toolTip() };
    });
    m_pressOutcome->setOwnLines(m_errorLine, m_successLine);
    m_pressOutcome->follow(m_saveDraft);
    // The list was filled by actionButton() while the action panel was built, so this loop must
    // stay after makeActionPanel(). A button made in some other way would have to be followed by
    // hand.
    for (QPushButton *button : m_actionButtons)
        m_pressOutcome->follow(button);
    m_pressOutcome->followRead(m_refresh);

    // The store's signal is the only link from a finished request back to the widgets; the
    // callbacks given to the store merely tidy the input fields.
    connect(m_store, &ServiceQuoteStore::changed, this, &ServiceQuoteSection::render);
    connect(m_session, &SessionStore::changed, this, &ServiceQuoteSection::onIdentityMayHaveChanged);
    render();
}

// The shortened form for display. render() takes the full text from wholeError() for the tooltip,
// so both must draw on the same source.
std::optional<QString> ServiceQuoteSection::shownError() const
{
    const std::optional<std::string> error = wholeError();
    return error ? std::optional(boundedErrorText(*error)) : std::nullopt;
}

// A refusal made in this panel hides the store's error for as long as m_localError is set. That is
// why createDraft() and loadQuotes() reset it before they begin.
std::optional<std::string> ServiceQuoteSection::wholeError() const
{
    return m_localError ? std::optional(s(*m_localError)) : m_store->errorMessage();
}

// Builds a key such as "case-7|3|user-1". A missing case version is written as 0 and a missing
// session as "signed-out", so signing in, signing out, changing user or a new case version each
// give a different key. The key is only compared for equality and not taken apart again.
QString ServiceQuoteSection::loadIdentity() const
{
    const auto &session = m_session->professionalSession();
    return q(m_case.id) + QLatin1Char('|') + QString::number(m_case.caseVersion.value_or(0)) + QLatin1Char('|')
        + (session ? q(session->actorUserID) : QStringLiteral("signed-out"));
}

// Splits at line feed, vertical tab, form feed, carriage return, next line, and the Unicode line
// and paragraph separators. Pieces that are empty once trimmed are dropped, but those kept are
// stored untrimmed. For "a", a Windows line end, an empty line and " b", the result is "a" and "
// b": the empty piece between carriage return and line feed falls away with the blank line.
QStringList ServiceQuoteSection::lines(const QString &text)
{
    QStringList pieces;
    QString piece;
    const auto flush = [&] {
        // Trimming serves only to test for blankness; the piece itself goes in with its
        // surrounding spaces.
        if (!unicode::trimmed(s(piece)).empty())
            pieces.push_back(piece);
        piece.clear();
    };
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        if ((u >= 0x0A && u <= 0x0D) || u == 0x85 || u == 0x2028 || u == 0x2029)
            flush();
        else
            piece.append(c);
    }
    // The last line usually has no break after it, so it must be flushed here or it would be lost.
    flush();
    return pieces;
}

// The render at the end is needed even when the identity is unchanged, because
// onIdentityMayHaveChanged() then returns before drawing anything.
void ServiceQuoteSection::setCase(const FirmCase &firmCase)
{
    m_case = firmCase;
    onIdentityMayHaveChanged();
    render();
}

void ServiceQuoteSection::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // Each time the panel comes on screen; a window coming back from the dock is not a new appearance.
    if (!event->spontaneous())
        loadQuotes();
}

// Called for every session change and every new case, so it first filters out notices that alter
// nothing relevant. A visible panel loads at once; a hidden one sends no request and leaves the
// loading to showEvent().
void ServiceQuoteSection::onIdentityMayHaveChanged()
{
    if (m_loadedIdentity && *m_loadedIdentity == loadIdentity())
        return;
    if (isVisible())
        loadQuotes();
    else
        m_loadedIdentity.reset();
    render();
}

// The single way into a load, shared by the refresh button, the first showing and a change of
// identity. It also runs when the key is the same as before, which is what makes a manual refresh
// work.
void ServiceQuoteSection::loadQuotes()
{
    // Recorded before the request goes out, so a session notice arriving during the load with the
    // same identity returns early and does not start a second one.
    m_loadedIdentity = loadIdentity();
    m_localError.reset();
    const auto &session = m_session->professionalSession();
    // Both a case version and a session are needed. If either is missing, the store is emptied, so
    // quotes read for an earlier user or case do not stay on display.
    if (m_case.caseVersion && session)
        m_store->load(m_case.id, *m_case.caseVersion, *session);
    else
        m_store->clear();
    render();
}

QWidget *ServiceQuoteSection::makeHeading()
{
    auto *heading = new QWidget(this);
    auto *row = new QHBoxLayout(heading);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(12);

    auto *tile = new QLabel(heading);
    tile->setObjectName(QStringLiteral("quoteHeadingTile"));
    tile->setFixedSize(38, 38);
    tile->setAlignment(Qt::AlignCenter);
    // Ivory in either appearance: its symbol is shaded against the tile, not the card.
    MacTheme::setGround(tile, [](const QColor &) { return ivory(); });
    SymbolIcon::setPicture(tile, QStringLiteral("doc.text.magnifyingglass"), 20, burgundy());
    MacTheme::setThemedStyleSheet(tile, [] {
        return QStringLiteral("QLabel { background: %1; border-radius: 8px; }").arg(ivory().name());
    });
    row->addWidget(tile, 0, Qt::AlignTop);

    auto *titles = new QWidget(heading);
    auto *column = new QVBoxLayout(titles);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(3);
    column->addWidget(MacTheme::label(QStringLiteral("法律服务报价卷宗"), MacTheme::font(TextStyle::headline, QFont::DemiBold),
                                      deepBurgundy(), titles));
    // Monospaced and selectable by mouse, so the case identifier can be compared and copied. Its
    // text is set by render(), since the case can be replaced through setCase().
    m_binding = new NaturalWidthLabel(QString(), monospacedFont(TextStyle::caption), MacTheme::secondaryText(), 0, titles);
    m_binding->setObjectName(QStringLiteral("quoteBindingLine"));
    m_binding->setTextInteractionFlags(Qt::TextSelectableByMouse);
    column->addWidget(m_binding);
    row->addWidget(titles, 1);

    m_headingActivity = new ActivityLine(QString(), heading);
    row->addWidget(m_headingActivity, 0, Qt::AlignTop);
    // render() disables this button while the store loads or mutates, so a refresh cannot be
    // started by hand on top of a running request.
    m_refresh = new QPushButton(SymbolIcon::icon(QStringLiteral("arrow.clockwise"), MacTheme::actionBlue()),
                                QStringLiteral("刷新"), heading);
    m_refresh->setObjectName(QStringLiteral("quoteRefreshButton"));
    connect(m_refresh, &QPushButton::clicked, this, &ServiceQuoteSection::loadQuotes);
    row->addWidget(m_refresh, 0, Qt::AlignTop);
    return heading;
}

QWidget *ServiceQuoteSection::makeBoundaryNotice()
{
    // Both colours are passed as functions and asked for at each paint, so the strength of the
    // wash follows the current appearance without rebuilding the notice.
    auto *notice = new QuoteSurface([] { return MacTheme::withOpacity(ivory(), MacTheme::lightWash(1.0)); },
                                    [] { return MacTheme::withOpacity(burgundy(), 0.2); }, 8, 10, 5, this);
    notice->setObjectName(QStringLiteral("quoteBoundaryNotice"));
    notice->column()->addWidget(new SymbolLabel(QStringLiteral("lock.shield"), QStringLiteral("固定边界"),
                                                MacTheme::font(TextStyle::subheadline, QFont::DemiBold), burgundy(),
                                                notice));
    notice->column()->addWidget(caption(
        QStringLiteral("报价始终不自动发送、付款、签章或建立委托；外部接受仅记录经复核证据，不等于线上签约。只有另行签署委托合同才建立委托关系。"
                       "撤回仅写入内部审计，不自动外发、取消或变更任何外部事项。"),
        notice, MacTheme::withOpacity(deepBurgundy(), 0.85)));
    return notice;
}

// The form is built once and afterwards only shown or hidden, so a half-written draft survives
// folding the editor and each later render().
QWidget *ServiceQuoteSection::makeEditor()
{
    auto *box = new QWidget(m_content);
    auto *column = new QVBoxLayout(box);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    m_editorToggle = new QToolButton(box);
    m_editorToggle->setObjectName(QStringLiteral("quoteEditorToggle"));
    m_editorToggle->setCheckable(true);
    m_editorToggle->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    m_editorToggle->setIcon(SymbolIcon::icon(QStringLiteral("plus.square.on.square"), burgundy()));
    m_editorToggle->setText(QStringLiteral("新建报价草稿"));
    m_editorToggle->setFont(MacTheme::font(TextStyle::subheadline, QFont::DemiBold));
    m_editorToggle->setAutoRaise(true);
    MacTheme::setTextColor(m_editorToggle, burgundy());
    column->addWidget(m_editorToggle, 0, Qt::AlignLeft);

    m_editor = new QWidget(box);
    m_editor->setObjectName(QStringLiteral("quoteEditor"));
    auto *form = new QVBoxLayout(m_editor);
    form->setContentsMargins(0, 10, 0, 0);
    form->setSpacing(11);

    auto *pickers = new AdaptiveStack(m_editor);
    pickers->setSpacing(12, 11);
    pickers->setRowAlignment(Qt::AlignTop);
    pickers->addFillingWidget(labeledPicker<ServiceQuoteType>(QStringLiteral("服务类型"), &m_serviceType, pickers,
                                                              QStringLiteral("quoteServiceType")));
    pickers->addFillingWidget(labeledPicker<ServiceQuoteFeeMethod>(QStringLiteral("收费方式"), &m_feeMethod, pickers,
                                                                   QStringLiteral("quoteFeeMethod")));
    form->addWidget(pickers);
    form->addWidget(labeledField(QStringLiteral("报价标题"), QStringLiteral("例如：采购合同争议一审法律服务"), &m_title, m_editor,
                                 QStringLiteral("quoteTitleField")));
    auto *money = new AdaptiveStack(m_editor);
    money->setSpacing(12, 11);
    money->setRowAlignment(Qt::AlignBottom);
    money->addFillingWidget(labeledField(QStringLiteral("币种"), QStringLiteral("CNY"), &m_currencyCode, money,
                                         QStringLiteral("quoteCurrencyField")));
    money->addFillingWidget(labeledField(QStringLiteral("金额（元，最多两位小数）"), QStringLiteral("12888.90"), &m_amountMajor,
                                         money, QStringLiteral("quoteAmountField")));
    money->addFillingWidget(labeledField(QStringLiteral("有效天数（1–90）"), QStringLiteral("30"), &m_validityDays, money,
                                         QStringLiteral("quoteValidityField")));
    form->addWidget(money);
    // Real starting values, unlike the placeholders with the same text: a field showing only its
    // placeholder would read as empty in createDraft().
    m_currencyCode->setText(QStringLiteral("CNY"));
    m_validityDays->setText(QStringLiteral("30"));
    m_taxIncluded = new QCheckBox(QStringLiteral("金额含税"), m_editor);
    MacCheckBoxStyle::apply(m_taxIncluded);
    m_taxIncluded->setObjectName(QStringLiteral("quoteTaxIncluded"));
    m_taxIncluded->setChecked(true);
    form->addWidget(m_taxIncluded);
    form->addWidget(multilineField(QStringLiteral("服务范围（每行一项，不得重复）"), &m_scopeItems, m_editor,
                                   QStringLiteral("quoteScopeItems")));
    form->addWidget(multilineField(QStringLiteral("报价假设（每行一项，不得重复）"), &m_assumptions, m_editor,
                                   QStringLiteral("quoteAssumptions")));
    form->addWidget(multilineField(QStringLiteral("排除事项（每行一项，不得重复）"), &m_exclusions, m_editor,
                                   QStringLiteral("quoteExclusions")));
    form->addWidget(multilineField(QStringLiteral("交付物（每行一项，不得重复）"), &m_deliverables, m_editor,
                                   QStringLiteral("quoteDeliverables")));
    form->addWidget(multilineField(QStringLiteral("调价条款"), &m_adjustmentTerms, m_editor,
                                   QStringLiteral("quoteAdjustmentTerms")));
    form->addWidget(hashField(QStringLiteral("相对方引用 SHA-256"), &m_counterpartyHash, m_editor,
                              QStringLiteral("quoteCounterpartyHash")));
    form->addWidget(caption(QStringLiteral("仅录入 64 位小写 SHA-256；不得在报价中录入客户或相对方姓名、电话、邮箱。"), m_editor));
    m_saveDraft = new QPushButton(SymbolIcon::icon(QStringLiteral("tray.and.arrow.down"), Qt::white),
                                  QStringLiteral("保存不具约束力草稿"), m_editor);
    m_saveDraft->setObjectName(QStringLiteral("quoteSaveDraftButton"));
    guardWriteButton(m_saveDraft);
    MacPrimaryButtonStyle::apply(m_saveDraft, burgundy(), Qt::white, 34);
    connect(m_saveDraft, &QPushButton::clicked, this, &ServiceQuoteSection::createDraft);
    form->addWidget(m_saveDraft, 0, Qt::AlignLeft);
    column->addWidget(m_editor);
    // The toggle starts unchecked and sends no signal for its initial state, so the form must be
    // hidden by hand to match. From then on the connection below keeps the two together, also when
    // createDraft() unchecks the toggle after a successful save.
    m_editor->setVisible(false);
    connect(m_editorToggle, &QToolButton::toggled, m_editor, &QWidget::setVisible);
    return box;
}

// Makes one status button and wires it to the given member function. Adding it to m_actionButtons
// matters as much as the connection: renderActions() disables the whole list while a change is
// running, and the constructor has the outcome tracker follow each entry.
QPushButton *ServiceQuoteSection::actionButton(const QString &title, const QString &symbol, const QColor &tint,
                                               void (ServiceQuoteSection::*operation)())
{
    // The section is only the first parent. Adding the button to an area's layout moves it under
    // that area, so it is hidden and shown together with it.
    auto *button = new QPushButton(SymbolIcon::icon(symbol, Qt::white), title, this);
    guardWriteButton(button);
    MacPrimaryButtonStyle::apply(button, tint, Qt::white, 34);
    connect(button, &QPushButton::clicked, this, operation);
    m_actionButtons.push_back(button);
    return button;
}

// Builds the controls for all statuses at once, and renderActions() shows the ones that fit the
// chosen quote. Nothing is rebuilt when the store changes, so text typed into a visible area is
// kept while other parts of the panel are redrawn.
QWidget *ServiceQuoteSection::makeActionPanel()
{
    auto *panel = new QuoteSurface([] { return MacTheme::withOpacity(MacTheme::panelBackground(), 0.58); },
                                   [] { return MacTheme::withOpacity(MacTheme::primaryText(), 0.08); }, 9, 12, 10,
                                   m_selected);
    panel->setObjectName(QStringLiteral("quoteActionPanel"));
    QVBoxLayout *column = panel->column();
    column->addWidget(MacTheme::label(QStringLiteral("状态动作"), MacTheme::font(TextStyle::subheadline, QFont::DemiBold),
                                      deepBurgundy(), panel));

    // Returns the layout for filling; the widget around it is then reached through parentWidget()
    // and kept as a member for showing and hiding. Areas appear in the order of these calls, which
    // is why the terminal line, added directly to the column between two calls, sits above the
    // withdrawal area.
    const auto area = [&](const QString &name) {
        auto *widget = new QWidget(panel);
        widget->setObjectName(name);
        auto *layout = new QVBoxLayout(widget);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->setSpacing(9);
        column->addWidget(widget);
        return layout;
    };

    QVBoxLayout *submit = area(QStringLiteral("quoteSubmitArea"));
    m_submitArea = submit->parentWidget();
    QPushButton *submitButton = actionButton(QStringLiteral("提交异人复核"), QStringLiteral("person.2.badge.gearshape"), burgundy(),
                                             &ServiceQuoteSection::runSubmit);
    submitButton->setObjectName(QStringLiteral("quoteSubmitButton"));
    submit->addWidget(submitButton, 0, Qt::AlignLeft);

    QVBoxLayout *review = area(QStringLiteral("quoteReviewArea"));
    m_reviewArea = review->parentWidget();
    review->addWidget(caption(QStringLiteral("提交人与复核人必须异人分离；服务端将再次校验，不满足即拒绝。"), m_reviewArea,
                              MacTheme::legible(MacTheme::warning()), QFont::DemiBold));
    m_confirmsSeparatedReviewer = new QCheckBox(QStringLiteral("确认当前复核人不是提交人"), m_reviewArea);
    MacCheckBoxStyle::apply(m_confirmsSeparatedReviewer);
    m_confirmsSeparatedReviewer->setObjectName(QStringLiteral("quoteSeparatedReviewer"));
    review->addWidget(m_confirmsSeparatedReviewer);
    review->addWidget(caption(QStringLiteral("复核决定"), m_reviewArea));
    // The order of the segments carries meaning: runReview() takes index 0 as approval and
    // anything else as rejection. Swapping the labels alone would reverse the decision sent.
    m_reviewDecision = new SegmentedPicker({ QStringLiteral("批准"), QStringLiteral("驳回") }, m_reviewArea);
    m_reviewDecision->setObjectName(QStringLiteral("quoteReviewDecision"));
    m_reviewDecision->setAccessibleName(QStringLiteral("复核决定"));
    review->addWidget(m_reviewDecision, 0, Qt::AlignLeft);
    review->addWidget(labeledField(QStringLiteral("复核说明"), QStringLiteral("说明范围与费用政策复核结论"), &m_reviewNote, m_reviewArea,
                                   QStringLiteral("quoteReviewNote")));
    review->addWidget(hashField(QStringLiteral("冲突检查 SHA-256"), &m_conflictHash, m_reviewArea, QStringLiteral("quoteConflictHash")));
    review->addWidget(hashField(QStringLiteral("收费政策 SHA-256"), &m_feePolicyHash, m_reviewArea, QStringLiteral("quoteFeePolicyHash")));
    m_reviewButton = actionButton(QStringLiteral("提交复核决定"), QStringLiteral("checkmark.shield"), burgundy(),
                                  &ServiceQuoteSection::runReview);
    m_reviewButton->setObjectName(QStringLiteral("quoteReviewButton"));
    review->addWidget(m_reviewButton, 0, Qt::AlignLeft);
    // Ticking the box changes nothing in the store, so no changed signal would come. This
    // connection triggers the render that enables or disables the review button.
    connect(m_confirmsSeparatedReviewer, &QCheckBox::toggled, this, &ServiceQuoteSection::render);

    QVBoxLayout *issue = area(QStringLiteral("quoteIssueArea"));
    m_issueArea = issue->parentWidget();
    issue->addWidget(hashField(QStringLiteral("出具专业授权 SHA-256"), &m_authorityHash, m_issueArea, QStringLiteral("quoteAuthorityHash")));
    QPushButton *issueButton = actionButton(QStringLiteral("出具报价（不自动发送）"), QStringLiteral("doc.badge.checkmark"), burgundy(),
                                            &ServiceQuoteSection::runIssue);
    issueButton->setObjectName(QStringLiteral("quoteIssueButton"));
    issue->addWidget(issueButton, 0, Qt::AlignLeft);

    QVBoxLayout *external = area(QStringLiteral("quoteExternalArea"));
    m_externalArea = external->parentWidget();
    external->addWidget(caption(QStringLiteral("仅记录已人工复核的外部接受/拒绝证据；不发送、不签章、不收款，也不建立委托。"), m_externalArea,
                                burgundy(), QFont::DemiBold));
    external->addWidget(caption(QStringLiteral("外部决定"), m_externalArea));
    // As with the review, position decides: runExternalDecision() reads index 0 as accepted and
    // anything else as declined.
    m_externalDecision = new SegmentedPicker({ QStringLiteral("接受"), QStringLiteral("拒绝") }, m_externalArea);
    m_externalDecision->setObjectName(QStringLiteral("quoteExternalDecision"));
    m_externalDecision->setAccessibleName(QStringLiteral("外部决定"));
    external->addWidget(m_externalDecision, 0, Qt::AlignLeft);
    external->addWidget(hashField(QStringLiteral("决定证据 SHA-256"), &m_externalEvidenceHash, m_externalArea,
                                  QStringLiteral("quoteExternalEvidenceHash")));
    QLabel *decidedAtTitle = caption(QStringLiteral("外部决定时间"), m_externalArea);
    external->addWidget(decidedAtTitle);
    // Starts at the moment the panel is built, in local time; the user sets the actual time of the
    // decision from there.
    m_externalDecidedAt = new QDateTimeEdit(QDateTime::currentDateTime(), m_externalArea);
    decidedAtTitle->setBuddy(m_externalDecidedAt);
    m_externalDecidedAt->setObjectName(QStringLiteral("quoteExternalDecidedAt"));
    m_externalDecidedAt->setDisplayFormat(QStringLiteral("yyyy-MM-dd HH:mm"));
    m_externalDecidedAt->setCalendarPopup(true);
    external->addWidget(m_externalDecidedAt, 0, Qt::AlignLeft);
    QPushButton *externalButton = actionButton(QStringLiteral("记录外部决定证据"), QStringLiteral("checkmark.seal"), burgundy(),
                                               &ServiceQuoteSection::runExternalDecision);
    externalButton->setObjectName(QStringLiteral("quoteExternalButton"));
    external->addWidget(externalButton, 0, Qt::AlignLeft);

    m_terminalLine = new QWidget(panel);
    m_terminalLine->setObjectName(QStringLiteral("quoteTerminalNote"));
    auto *terminalRow = new QHBoxLayout(m_terminalLine);
    terminalRow->setContentsMargins(0, 0, 0, 0);
    terminalRow->setSpacing(6);
    auto *lockIcon = new QLabel(m_terminalLine);
    SymbolIcon::setPicture(lockIcon, QStringLiteral("lock.fill"), 14, MacTheme::secondaryText());
    terminalRow->addWidget(lockIcon, 0, Qt::AlignTop);
    // Left empty here because the wording depends on which closed status the quote has reached;
    // renderActions() fills it in.
    m_terminal = caption(QString(), m_terminalLine);
    terminalRow->addWidget(m_terminal, 1);
    column->addWidget(m_terminalLine);

    QVBoxLayout *withdraw = area(QStringLiteral("quoteWithdrawArea"));
    m_withdrawArea = withdraw->parentWidget();
    withdraw->addWidget(faintDivider(m_withdrawArea));
    withdraw->addWidget(caption(QStringLiteral("负责人撤回"), m_withdrawArea, MacTheme::legible(MacTheme::danger()), QFont::DemiBold));
    withdraw->addWidget(labeledField(QStringLiteral("撤回原因（2–500 字）"), QStringLiteral("说明内部撤回依据"), &m_withdrawalReason,
                                     m_withdrawArea, QStringLiteral("quoteWithdrawalReason")));
    withdraw->addWidget(hashField(QStringLiteral("撤回授权 SHA-256"), &m_withdrawalAuthorityHash, m_withdrawArea,
                                  QStringLiteral("quoteWithdrawalAuthorityHash")));
    withdraw->addWidget(caption(QStringLiteral("服务端要求 manager 权限；撤回只产生内部审计记录，不自动执行任何外部动作。"), m_withdrawArea));
    QPushButton *withdrawButton = actionButton(QStringLiteral("撤回报价"), QStringLiteral("arrow.uturn.backward.circle"),
                                               MacTheme::danger(), &ServiceQuoteSection::runWithdraw);
    withdrawButton->setObjectName(QStringLiteral("quoteWithdrawButton"));
    withdraw->addWidget(withdrawButton, 0, Qt::AlignLeft);
    return panel;
}

QWidget *ServiceQuoteSection::makeEventChain()
{
    auto *chain = new QWidget(m_selected);
    chain->setObjectName(QStringLiteral("quoteEventChain"));
    auto *column = new QVBoxLayout(chain);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);
    auto *header = new QHBoxLayout;
    header->addWidget(MacTheme::label(QStringLiteral("事件链摘要"), MacTheme::font(TextStyle::subheadline, QFont::DemiBold),
                                      MacTheme::primaryText(), chain));
    header->addStretch(1);
    m_readEvents = new QPushButton(QStringLiteral("读取事件链"), chain);
    m_readEvents->setObjectName(QStringLiteral("quoteReadEventsButton"));
    // Events are read only on this press, never as part of render(). The session and the selection
    // are looked up at the time of the press, since either may have gone since the button was
    // drawn.
    connect(m_readEvents, &QPushButton::clicked, this, [this] {
        const auto &session = m_session->professionalSession();
        const ServiceQuote *quote = m_store->selectedQuote();
        if (session && quote)
            m_store->loadEvents(ServiceQuote(*quote), *session);
    });
    header->addWidget(m_readEvents);
    column->addLayout(header);
    auto *rows = new QWidget(chain);
    // Only this inner layout is emptied and refilled by renderEvents(); the header with its button
    // stands outside it and stays.
    m_eventRows = new QVBoxLayout(rows);
    m_eventRows->setContentsMargins(0, 0, 0, 0);
    m_eventRows->setSpacing(8);
    column->addWidget(rows);
    return chain;
}

// A quote without an end date shows its planned term, such as 30 followed by the note that issue
// is pending. Once the date is set, the local short date is shown instead, and the expiry note
// follows the quote's own isExpired flag rather than a comparison with the clock here.
QString ServiceQuoteSection::validityText(const ServiceQuote &quote) const
{
    if (!quote.validUntil)
        return QString::number(quote.validityDays) + QStringLiteral(" 天（待出具）");
    const QString date = QLocale().toString(localTime(*quote.validUntil).date(), QLocale::ShortFormat);
    return quote.isExpired ? date + QStringLiteral("（已过期）") : date;
}

// Sets every visible state from the store, the session, the case and the local error, and starts
// no request. It can be called at any time and any number of times; the costly parts below skip
// their work when their data is unchanged.
void ServiceQuoteSection::render()
{
    const auto &session = m_session->professionalSession();
    const bool busy = m_store->isLoading() || m_store->isMutating();
    m_binding->setText(QStringLiteral("绑定案件 ") + isolated(q(m_case.id)) + QStringLiteral(" · 服务端案件版本 ")
                       + (m_case.caseVersion ? QString::number(*m_case.caseVersion) : QStringLiteral("缺失")));
    m_headingActivity->setVisible(busy);
    m_refresh->setEnabled(!busy);

    // Without a case version a quote could not be bound to a state of the case, and without a
    // session there is nobody to act, so either lack closes the content. If both are missing, the
    // message about the version is the one shown.
    const bool gated = !m_case.caseVersion || !session;
    m_gate->setVisible(gated);
    m_gate->setText(!m_case.caseVersion ? QStringLiteral("案件缺少服务端 version，报价入口已失败关闭；刷新案件后重试。")
                                        : QStringLiteral("请先完成原生专业 MFA 会话；本功能不会保存或另行采集 token。"));
    m_content->setVisible(!gated);

    renderChooser();
    const ServiceQuote *quote = m_store->selectedQuote();
    m_selected->setVisible(quote != nullptr);
    // With no quote selected, exactly one of the loading and empty lines is visible. With a quote
    // selected neither is, and a refresh then shows only as activity in the heading.
    m_loading->setVisible(!quote && m_store->isLoading());
    m_empty->setVisible(!quote && !m_store->isLoading());
    renderDetail(quote);
    renderActions(quote);
    renderEvents();

    // Only a running change blocks saving; a mere load leaves the button usable, unlike the
    // refresh button above, which waits for both.
    m_saveDraft->setEnabled(!m_store->isMutating());
    m_readEvents->setEnabled(!m_store->isMutating());

    const std::optional<QString> error = shownError();
    m_errorLine->setVisible(error.has_value());
    m_errorText->setText(error.value_or(QString()));
    // The second look at wholeError() is sure to hold a value here, since shownError() is derived
    // from it and nothing between the two changes either source.
    m_errorLine->setToolTip(error ? boundedErrorToolTip(*wholeError()) : QString());
    const auto &success = m_store->successMessage();
    m_successLine->setVisible(success.has_value());
    m_successText->setText(success ? boundedErrorText(*success) : QString());
    m_successLine->setToolTip(success ? boundedErrorToolTip(*success) : QString());
    // Must stay last: the tracker's callback reads the tooltips and messages that the lines above
    // have just set.
    if (m_pressOutcome)
        m_pressOutcome->update();
}

// Keeps the picker in step with the store. The two lists run in parallel, so position i in ids
// names the quote described at position i in entries.
void ServiceQuoteSection::renderChooser()
{
    const auto &quotes = m_store->quotes();
    m_chooser->setVisible(!quotes.empty());
    QStringList entries;
    QStringList ids;
    for (const auto &quote : quotes) {
        entries.push_back(isolated(q(quote.title)) + QStringLiteral(" · ") + q(title(quote.status)) + QStringLiteral(" · v")
                          + QString::number(quote.version));
        ids.push_back(q(quote.id));
    }
    // The picker is refilled only if something differs. Both the identifier and the full entry
    // text are compared, because a quote that moves from draft to review, or from v1 to v2, keeps
    // its identifier but needs a new line.
    bool same = m_picker->count() == entries.size();
    for (int i = 0; same && i < entries.size(); ++i)
        same = m_picker->itemData(i).toString() == ids[i] && m_picker->itemData(i, wholeTextRole).toString() == entries[i];
    if (!same) {
        // Clearing and refilling moves the current index several times; the blocker keeps those
        // passing values from reaching any listener.
        const QSignalBlocker blocker(m_picker);
        m_picker->clear();
        addPickerItems(m_picker, entries, ids, true);
    }
    // While the store names no selection, the first quote is shown in the picker. This sets only
    // the display and does not select the quote in the store.
    const QString selected = m_store->selectedQuoteID() ? q(*m_store->selectedQuoteID())
                                                        : (ids.isEmpty() ? QString() : ids.front());
    const QSignalBlocker blocker(m_picker);
    // An identifier that is not in the list gives -1, which leaves the picker with no current
    // entry instead of a wrong one.
    m_picker->setCurrentIndex(int(ids.indexOf(selected)));
}

void ServiceQuoteSection::renderDetail(const ServiceQuote *quote)
{
    // The old card may stay in place, since render() has already hidden m_selected around it.
    // Forgetting the shown quote makes sure the card is built afresh when a quote is chosen again.
    if (!quote) {
        m_shownQuote.reset();
        return;
    }
    // Compares the whole quote, not just its identifier, so any changed field leads to a new card.
    // If nothing changed, the card is kept, and with it any digest text the user has selected for
    // copying.
    if (m_detail && m_shownQuote == *quote)
        return;
    m_shownQuote = *quote;
    // Deleting the widget also takes it out of the seat's layout, so the new card does not end up
    // below the old one. On the first pass there is no card and the delete does nothing.
    delete m_detail;

    auto *card = new QuoteSurface([] { return MacTheme::withOpacity(ivory(), MacTheme::lightWash(0.58)); },
                                  [] { return MacTheme::withOpacity(burgundy(), 0.18); }, 9, 12, 10, m_detailSeat);
    card->setObjectName(QStringLiteral("quoteDetail"));
    m_detail = card;
    QVBoxLayout *column = card->column();

    auto *titleRow = new QHBoxLayout;
    titleRow->setSpacing(10);
    auto *titleLabel = textLabel(q(quote->title), TextStyle::title3, deepBurgundy(), card, QFont::DemiBold);
    titleLabel->setObjectName(QStringLiteral("quoteDetailTitle"));
    titleRow->addWidget(titleLabel, 1, Qt::AlignTop);
    auto *pill = new StatusPill(q(title(quote->status)), statusColor(quote->status), card);
    pill->setObjectName(QStringLiteral("quoteStatusPill"));
    titleRow->addWidget(pill, 0, Qt::AlignTop);
    column->addLayout(titleRow);

    auto *metrics = new AdaptiveStack(card);
    metrics->setObjectName(QStringLiteral("quoteMetrics"));
    metrics->setSpacing(18, 6);
    const std::pair<QString, QString> values[] = {
        { QStringLiteral("报价版本"), QStringLiteral("v") + QString::number(quote->version) },
        { QStringLiteral("案件快照"), QStringLiteral("v") + QString::number(quote->caseVersionSnapshot) },
        { QStringLiteral("金额"), q(quote->currencyCode) + QLatin1Char(' ') + q(quote->amountMajorText()) },
        { QStringLiteral("有效期"), validityText(*quote) },
    };
    for (const auto &[metricTitle, value] : values) {
        auto *cell = new QWidget(metrics);
        auto *cellColumn = new QVBoxLayout(cell);
        cellColumn->setContentsMargins(0, 0, 0, 0);
        cellColumn->setSpacing(2);
        cellColumn->addWidget(MacTheme::label(metricTitle, MacTheme::font(TextStyle::caption), MacTheme::secondaryText(), cell));
        cellColumn->addWidget(MacTheme::label(value, MacTheme::font(TextStyle::caption, QFont::DemiBold), MacTheme::primaryText(), cell));
        metrics->addWidget(cell);
    }
    column->addWidget(metrics);

    column->addWidget(faintDivider(card));

    // Listed in a fixed order, with optional values, because several of these digests exist only
    // once the quote has gone through the step that supplies them.
    const std::pair<QString, const std::optional<std::string>> digests[] = {
        { QStringLiteral("相对方引用"), quote->counterpartyReferenceSHA256 },
        { QStringLiteral("条款摘要"), quote->termsSHA256 },
        { QStringLiteral("冲突检查"), quote->conflictCheckReferenceSHA256 },
        { QStringLiteral("收费政策"), quote->feePolicyReferenceSHA256 },
        { QStringLiteral("出具授权"), quote->professionalAuthorityReferenceSHA256 },
        { QStringLiteral("外部决定证据"), quote->externalDecisionEvidenceSHA256 },
        { QStringLiteral("撤回授权"), quote->withdrawalAuthorityReferenceSHA256 },
    };
    for (const auto &[rowTitle, digest] : digests) {
        // A digest that is not there gets no row at all, so a gap is not mistaken for an empty
        // value.
        if (!digest)
            continue;
        auto *row = new QWidget(card);
        row->setObjectName(QStringLiteral("quoteDigestRow"));
        auto *rowColumn = new QVBoxLayout(row);
        rowColumn->setContentsMargins(0, 0, 0, 0);
        rowColumn->setSpacing(2);
        rowColumn->addWidget(MacTheme::label(rowTitle, MacTheme::font(TextStyle::caption), MacTheme::secondaryText(), row));
        auto *value = new NaturalWidthLabel(q(*digest), monospacedFont(TextStyle::caption), MacTheme::primaryText(), 0, row);
        value->setTextInteractionFlags(Qt::TextSelectableByMouse);
        rowColumn->addWidget(value);
        column->addWidget(row);
    }
    if (quote->withdrawalReason) {
        auto *reason = textLabel(QStringLiteral("撤回原因：") + q(*quote->withdrawalReason), TextStyle::caption,
                                 MacTheme::secondaryText(), card);
        reason->setObjectName(QStringLiteral("quoteWithdrawalReasonLine"));
        column->addWidget(reason);
    }
    auto *boundary = caption(QStringLiteral("约束效力：需另行签署委托合同 · 未自动外发 · 未创建付款 · 未建立委托"), card, burgundy(),
                             QFont::DemiBold);
    boundary->setObjectName(QStringLiteral("quoteBoundaryLine"));
    column->addWidget(boundary);
    m_detailSeat->layout()->addWidget(card);
}

// Maps the status to the visible areas. The four open statuses each show their own step plus the
// withdrawal; the four closed ones show only the terminal line with its explanation.
void ServiceQuoteSection::renderActions(const ServiceQuote *quote)
{
    // With no quote the status falls back to draft just so the code below has a value; the panel
    // as a whole is hidden by render() in that case.
    const ServiceQuoteStatus status = quote ? quote->status : ServiceQuoteStatus::draft;
    using S = ServiceQuoteStatus;
    m_submitArea->setVisible(status == S::draft);
    m_reviewArea->setVisible(status == S::pendingReview);
    m_issueArea->setVisible(status == S::approved);
    m_externalArea->setVisible(status == S::issued);
    // A new status counts as closed unless it is added here, which would hide the withdrawal and
    // show the terminal line with whatever text it held last.
    const bool open = status == S::draft || status == S::pendingReview || status == S::approved || status == S::issued;
    m_withdrawArea->setVisible(open);
    m_terminalLine->setVisible(!open);
    // No final else is needed: for an open status the line is hidden, so its old text does no
    // harm.
    if (status == S::rejected)
        m_terminal->setText(QStringLiteral("该报价已被复核驳回。若需继续，请基于当前真实案件版本新建草稿。"));
    else if (status == S::accepted || status == S::declined)
        m_terminal->setText(QStringLiteral("外部决定证据已形成终态记录；它不等于线上签约，委托关系仍须另行签署委托合同。"));
    else if (status == S::withdrawn)
        m_terminal->setText(QStringLiteral("报价已撤回，仅保留内部审计链；系统未自动外发、取消或变更任何外部事项。"));
    const bool mutating = m_store->isMutating();
    for (QPushButton *button : m_actionButtons)
        button->setEnabled(!mutating);
    // Must come after the loop, which has just treated the review button like the others. Here it
    // gets its extra condition, the confirmation that reviewer and submitter are different people.
    m_reviewButton->setEnabled(!mutating && m_confirmsSeparatedReviewer->isChecked());
}

// Rebuilds the rows only if the list differs from the one last drawn, so other changes in the
// store do not disturb a selection in a digest.
void ServiceQuoteSection::renderEvents()
{
    const auto &events = m_store->events();
    // The flag covers the very first call: the stored list starts empty and would equal an empty
    // list from the store, so without the flag the hint that no events have been read would not
    // appear.
    if (m_eventsShown && events == m_shownEvents)
        return;
    m_eventsShown = true;
    m_shownEvents = events;
    // takeAt() hands over the layout item but not the widget inside it, so both have to be
    // deleted. Always taking index 0 works because the remaining items move up, until a null item
    // ends the loop.
    while (QLayoutItem *item = m_eventRows->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    QWidget *rows = m_eventRows->parentWidget();
    if (events.empty()) {
        m_eventRows->addWidget(caption(QStringLiteral("尚未读取事件链。"), rows));
        return;
    }
    for (const auto &event : events) {
        auto *row = new QWidget(rows);
        row->setObjectName(QStringLiteral("quoteEventRow"));
        auto *column = new QVBoxLayout(row);
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(3);
        // Converted once, so the date and the time printed in the row come from the same local
        // moment.
        const QDateTime created = localTime(event.createdAt);
        const QString when = QLocale().toString(created.date(), QLocale::ShortFormat) + QLatin1Char(' ')
            + QLocale().toString(created.time(), QLocale::ShortFormat);
        column->addWidget(textLabel(QStringLiteral("#") + QString::number(event.sequence) + QStringLiteral(" · ")
                                        + isolated(q(event.action)) + QStringLiteral(" · 报价 v")
                                        + QString::number(event.quoteVersion) + QStringLiteral(" · ") + when,
                                    TextStyle::caption, MacTheme::primaryText(), row, QFont::DemiBold));
        auto *digest = new NaturalWidthLabel(QStringLiteral("事件 hash  ") + q(event.eventSHA256), monospacedFont(TextStyle::caption),
                                             MacTheme::secondaryText(), 0, row);
        digest->setTextInteractionFlags(Qt::TextSelectableByMouse);
        column->addWidget(digest);
        m_eventRows->addWidget(row);
        showsRecord(row, q(event.eventSHA256));
    }
}

// Collects the form into a draft in three stages: the conditions for any draft, the number of
// days, then ServiceQuoteDraft::make(), which may throw. Nothing is sent until all three have
// passed, and each failure leaves the form as typed and puts its reason in the error line.
void ServiceQuoteSection::createDraft()
{
    // A refusal from an earlier attempt would otherwise go on covering whatever the store reports
    // about this one.
    m_localError.reset();
    const auto &session = m_session->professionalSession();
    const auto refuse = [this] {
        m_localError = q(ServiceQuoteClientError::text(ServiceQuoteClientError::Kind::invalidInput));
        render();
    };
    if (!m_case.caseVersion || !session)
        return refuse();
    // Checks only that the text is a whole number. The value is passed on as parsed, so "+30"
    // becomes 30 and even 500 gets through this step; the range named in the caption is not tested
    // here.
    const std::optional<std::int64_t> validity = decimalInteger(m_validityDays->text());
    if (!validity)
        return refuse();
    std::optional<ServiceQuoteDraft> draft;
    try {
        // The two picker positions are turned into values through the same tables that filled the
        // pickers. The scope, assumption, exclusion and deliverable fields are split into items,
        // while the adjustment terms are passed as one text with their line breaks.
        draft = ServiceQuoteDraft::make(
            m_case.id, *m_case.caseVersion, ServiceQuoteEnum<ServiceQuoteType>::cases[std::size_t(m_serviceType->currentIndex())].value,
            s(m_title->text()), ServiceQuoteEnum<ServiceQuoteFeeMethod>::cases[std::size_t(m_feeMethod->currentIndex())].value,
            s(m_currencyCode->text()), s(m_amountMajor->text()), m_taxIncluded->isChecked(),
            items(m_scopeItems->toPlainText()), items(m_assumptions->toPlainText()), items(m_exclusions->toPlainText()),
            items(m_deliverables->toPlainText()), s(m_adjustmentTerms->toPlainText()), *validity,
            s(m_counterpartyHash->text()));
    } catch (const ServiceQuoteClientError &e) {
        m_localError = q(e.message());
        render();
        return;
    }
    // Shows the cleared error before the request starts, so the old refusal does not stand beside
    // the new attempt.
    render();
    // The answer may come after the section has been destroyed; the QPointer is then null and the
    // callback does nothing. On success only the editor is folded, through the toggle, and the
    // typed values stay in the form.
    m_store->create(*draft, *session, [guard = QPointer<ServiceQuoteSection>(this)](bool saved) {
        if (guard && saved)
            guard->m_editorToggle->setChecked(false);
    });
}

// Takes no input besides the selected quote, so there is nothing to clear afterwards and no
// callback is passed.
void ServiceQuoteSection::runSubmit()
{
    const auto &session = m_session->professionalSession();
    const ServiceQuote *quote = m_store->selectedQuote();
    if (!session || !quote)
        return;
    m_store->submit(ServiceQuote(*quote), *session);
}

void ServiceQuoteSection::runReview()
{
    const auto &session = m_session->professionalSession();
    const ServiceQuote *quote = m_store->selectedQuote();
    // The button is already disabled without the tick, but the condition is tested again here, so
    // the review cannot be sent by any other way of reaching this function.
    if (!session || !quote || !m_confirmsSeparatedReviewer->isChecked())
        return;
    const auto decision = m_reviewDecision->currentIndex() == 0 ? ServiceQuoteReviewDecision::approve
                                                                : ServiceQuoteReviewDecision::reject;
    // The fields are read now and passed as copies, so edits made while the request runs do not
    // affect it.
    m_store->review(ServiceQuote(*quote), decision, s(m_reviewNote->text()), s(m_conflictHash->text()),
                    s(m_feePolicyHash->text()), *session, [guard = QPointer<ServiceQuoteSection>(this)](bool done) {
                        // After a failure everything stays as typed, so the reviewer can correct
                        // it and try again.
                        if (!guard || !done)
                            return;
                        // The confirmation applies to one quote only and must be given anew for
                        // the next. Unticking also fires the toggled signal, whose render disables
                        // the review button again.
                        guard->m_confirmsSeparatedReviewer->setChecked(false);
                        guard->m_reviewNote->clear();
                        guard->m_conflictHash->clear();
                        guard->m_feePolicyHash->clear();
                    });
}

void ServiceQuoteSection::runIssue()
{
    const auto &session = m_session->professionalSession();
    const ServiceQuote *quote = m_store->selectedQuote();
    if (!session || !quote)
        return;
    // The authority digest is cleared only after success, so that it is not carried over to the
    // next quote that is issued.
    m_store->issue(ServiceQuote(*quote), s(m_authorityHash->text()), *session,
                   [guard = QPointer<ServiceQuoteSection>(this)](bool done) {
                       if (guard && done)
                           guard->m_authorityHash->clear();
                   });
}

void ServiceQuoteSection::runExternalDecision()
{
    const auto &session = m_session->professionalSession();
    const ServiceQuote *quote = m_store->selectedQuote();
    if (!session || !quote)
        return;
    const auto decision = m_externalDecision->currentIndex() == 0 ? ServiceQuoteExternalDecision::accepted
                                                                  : ServiceQuoteExternalDecision::declined;
    // The field shows local time, and the conversion to seconds since the epoch takes its zone
    // into account: 08:00 in a zone eight hours ahead of UTC is recorded as 00:00 UTC. Fractions
    // of a second are not kept.
    const Instant decidedAt { std::chrono::seconds(m_externalDecidedAt->dateTime().toSecsSinceEpoch()) };
    m_store->recordExternalDecision(ServiceQuote(*quote), decision, s(m_externalEvidenceHash->text()), decidedAt, *session,
                                    [guard = QPointer<ServiceQuoteSection>(this)](bool done) {
                                        if (guard && done)
                                            guard->m_externalEvidenceHash->clear();
                                    });
}

// Offered for all four open statuses, so unlike the other steps it does not depend on one
// particular stage. The reason and the digest are passed as typed; the length given in the caption
// is not checked here.
void ServiceQuoteSection::runWithdraw()
{
    const auto &session = m_session->professionalSession();
    const ServiceQuote *quote = m_store->selectedQuote();
    if (!session || !quote)
        return;
    m_store->withdraw(ServiceQuote(*quote), s(m_withdrawalReason->text()), s(m_withdrawalAuthorityHash->text()), *session,
                      [guard = QPointer<ServiceQuoteSection>(this)](bool done) {
                          if (!guard || !done)
                              return;
                          // Cleared only once the withdrawal has gone through, so neither the
                          // reason nor the authority of one quote can slip into the withdrawal of
                          // another.
                          guard->m_withdrawalReason->clear();
                          guard->m_withdrawalAuthorityHash->clear();
                      });
}

} // namespace varnel
