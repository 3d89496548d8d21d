/*
 * Shows pending exception requests as cards on which a reviewer can approve, reject or revoke, and
 * passes each decision to the store with the session's account and token. Store and session
 * changes lead to render(), which picks the loading line, the list or the empty text and refreshes
 * the cards. Cards are reused by position, so typed reasons are held by the view under the
 * request's identifier, and a card reads them back when it is bound to another request. Loading
 * starts when the page is first shown and again when the session's token changes.
 */
#include "Dlp/DlpExceptionLifecycleView.h"

#include "Behaviour/PressOutcome.h"
#include "Behaviour/RowBehaviour.h"
#include "Behaviour/WriteButton.h"
#include "Dlp/DlpExceptionLifecycleStore.h"
#include "Layout/LazyStack.h"
#include "Layout/PageScaffold.h"
#include "Layout/ShownPageStack.h"
#include "Session/SessionStore.h"
#include "Theme/MacButtonStyle.h"
#include "Theme/MacTheme.h"
#include "Theme/ServiceText.h"
#include "Theme/StatusPill.h"
#include "Theme/ThemeWidgets.h"
#include "Transport/UnicodeText.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QSignalBlocker>
#include <QVBoxLayout>


namespace varnel {

namespace {

using MacTheme::TextStyle;

constexpr const char *unavailableText = "当前会话不可用，未读取或批准任何 DLP 例外。";


// Lets the cards pass the service's UTF-8 text directly. The qualified call inside picks the
// overload for QString; this one would otherwise hide it.
QString isolated(std::string_view text)
{
    return varnel::isolated(qtText(text));
}

// The first `count` user-perceived characters.
std::string firstCharacters(const std::string &text, std::size_t count)
{
    // A text within the limit is returned byte for byte, so the caller can tell from the size
    // alone whether anything was cut.
    if (unicode::graphemeCount(text) <= count)
        return text;
    std::u32string kept;
    std::size_t taken = 0;
    // Whole clusters are kept, so an emoji built from several code points counts as one and is not
    // split. For "abcd" and a count of 3, the first three clusters are added while taken goes from
    // 0 to 3, and the fourth ends the loop.
    for (const std::u32string &cluster : unicode::graphemeClusters(text)) {
        if (taken++ == count)
            break;
        kept += cluster;
    }
    return unicode::toUtf8(kept);
}

// A footnote the reviewer can select and copy: QLabel's own painting, which keeps the selection visible. Its
// minimum width is its own, so an unbroken service text is clipped rather than widening the page.
QLabel *selectableLine(const QColor &color, QWidget *parent)
{
    QLabel *line = MacTheme::label(QString(), MacTheme::font(TextStyle::footnote), color, parent);
    line->setWordWrap(true);
    line->setMinimumWidth(1);
    line->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    return line;
}

QPushButton *decisionButton(const QString &title, const char *name, QWidget *parent)
{
    auto *button = new QPushButton(title, parent);
    button->setObjectName(QString::fromLatin1(name));
    guardWriteButton(button);
    return button;
}

} // namespace

// Builds the card's widgets with empty texts and lets setRequest() fill them. The view has to
// outlive the card, since reasons, session state and decisions all go through m_view.
DlpExceptionCard::DlpExceptionCard(DlpExceptionLifecycleView *view, const DlpExceptionRequest &request,
                                   QWidget *parent)
    : QFrame(parent), m_view(view), m_request(request)
{
    setObjectName(QStringLiteral("dlpExceptionCard"));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(14, 14, 14, 14);
    column->setSpacing(10);

    auto *top = new QHBoxLayout;
    top->setSpacing(10);
    auto *identity = new QVBoxLayout;
    identity->setSpacing(3);
    // The identifier and the requester line wrap whole: a long requester never hides the revision.
    m_id = new NaturalWidthLabel(QString(), MacTheme::font(TextStyle::headline), MacTheme::primaryText(),
                                 NaturalWidthLabel::wholeText, this);
    m_id->setObjectName(QStringLiteral("dlpRequestID"));
    m_caption = new NaturalWidthLabel(QString(), MacTheme::font(TextStyle::caption), MacTheme::secondaryText(),
                                      NaturalWidthLabel::wholeText, this);
    m_caption->setObjectName(QStringLiteral("dlpRequester"));
    identity->addWidget(m_id);
    identity->addWidget(m_caption);
    top->addLayout(identity, 1);
    m_pill = new StatusPill(QString(), std::nullopt, this);
    m_pill->setObjectName(QStringLiteral("dlpOwnership"));
    top->addWidget(m_pill, 0, Qt::AlignTop);
    column->addLayout(top);

    m_exit = selectableLine(MacTheme::primaryText(), this);
    m_exit->setObjectName(QStringLiteral("dlpExit"));
    column->addWidget(m_exit);
    m_policy = selectableLine(MacTheme::secondaryText(), this);
    m_policy->setObjectName(QStringLiteral("dlpPolicy"));
    column->addWidget(m_policy);

    m_reason = roundedField(QStringLiteral("驳回或撤销理由（8–500 字）"), this);
    m_reason->setObjectName(QStringLiteral("dlpReason"));
    // Filled before the signal is connected, so restoring a stored reason does not count as an
    // edit. setRequest() below does not do this for a new card, because m_request already has the
    // same identifier.
    m_reason->setText(view->reason(request.id));
    connect(m_reason, &QLineEdit::textChanged, this, &DlpExceptionCard::onReasonEdited);
    column->addWidget(m_reason);

    auto *buttons = new QHBoxLayout;
    buttons->setSpacing(8);
    m_approve = decisionButton(QStringLiteral("批准"), "dlpApprove", this);
    MacPrimaryButtonStyle::apply(m_approve, MacTheme::success(), Qt::white, 34);
    m_reject = decisionButton(QStringLiteral("驳回"), "dlpReject", this);
    MacSoftButtonStyle::apply(m_reject, MacTheme::danger(), 30);
    m_revoke = decisionButton(QStringLiteral("撤销"), "dlpRevoke", this);
    MacSoftButtonStyle::apply(m_revoke, MacTheme::warning(), 30);
    // Each press reads the card's request and reason as drawn now.
    connect(m_approve, &QPushButton::clicked, this, [this] { m_view->approve(m_request); });
    connect(m_reject, &QPushButton::clicked, this, [this] { m_view->reject(m_request); });
    connect(m_revoke, &QPushButton::clicked, this, [this] { m_view->revoke(m_request); });
    buttons->addWidget(m_approve);
    buttons->addWidget(m_reject);
    buttons->addWidget(m_revoke);
    m_progress = new ActivityLine(QString(), this);
    m_progress->setObjectName(QStringLiteral("dlpDeciding"));
    buttons->addWidget(m_progress);
    buttons->addStretch(1);
    column->addLayout(buttons);
    // Runs last because it writes to every label and then calls render(), which needs the buttons
    // and the progress line.
    setRequest(request);
}

void DlpExceptionCard::paintEvent(QPaintEvent *)
{
    // Painted rather than styled: a style sheet per card makes a long list slow to lay out.
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(MacTheme::surfaceStroke(), 1));
    painter.setBrush(MacTheme::elevatedBackground());
    // The half-pixel inset keeps the border, which is 1 wide, inside the widget and on whole
    // pixels.
    painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 9, 9);
}

// isHidden() gives the line's own flag, which render() sets. isVisible() would also be false
// whenever the card or the page is not on screen.
bool DlpExceptionCard::showsProgress() const
{
    return !m_progress->isHidden();
}

// Handles changes made by typing, pasting or setText(). It either cuts the text and leaves the
// rest to a second call, or stores it with the view and refreshes the buttons.
void DlpExceptionCard::onReasonEdited(const QString &text)
{
    // Cut where the count of characters passes the limit, whether typed or pasted.
    const std::string utf8 = text.toStdString();
    const std::string kept = firstCharacters(utf8, DlpExceptionLifecycleView::maximumReasonLength);
    // setText() emits textChanged again, so this method is entered a second time with the
    // shortened text, which fits and is stored there. The outer call returns without storing its
    // own, longer text.
    if (kept.size() != utf8.size()) {
        m_reason->setText(qtText(kept));
        return;
    }
    // Stored before render(), because the buttons' state is worked out from the view's stored
    // reason and not from the field.
    m_view->setReason(m_request.id, text);
    render();
}

// Binds the card to a request and rewrites its texts. The labels are shared by all requests the
// card shows in turn, so each of them has to be set here.
void DlpExceptionCard::setRequest(const DlpExceptionRequest &request)
{
    showsRecord(this, qtText(request.id));
    // A card rebound to another request shows that request's reason.
    if (request.id != m_request.id) {
        // Signals are blocked because m_request still holds the previous request at this point.
        // Without that, onReasonEdited() would store the new request's reason under the old
        // identifier.
        const QSignalBlocker quiet(m_reason);
        m_reason->setText(m_view->reason(request.id));
    }
    m_request = request;
    const DlpExceptionRequest &r = m_request;
    // Each service text is isolated, so right-to-left characters in one identifier cannot reorder
    // the labels and values next to it.
    m_id->setText(isolated(r.id));
    m_caption->setText(QStringLiteral("申请人：") + isolated(r.requestedByActorID) + QStringLiteral(" · 修订：")
                       + QString::number(r.revision));
    m_exit->setText(QStringLiteral("出口：") + qtText(toWire(r.exitKey)) + QStringLiteral(" · 预检：")
                    + isolated(r.preflightEventID));
    m_policy->setText(QStringLiteral("策略：") + isolated(r.policyReleaseID) + QStringLiteral(" / ")
                      + isolated(r.policyReleaseVersion) + QStringLiteral(" / ") + isolated(r.policyScope));
    render();
}

// Works out what depends on the session, the running decision and the typed reason. It has to run
// again when any of these changes, even though the request itself is the same.
void DlpExceptionCard::render()
{
    const DlpExceptionRequest &r = m_request;
    const bool own = m_view->isOwn(r);
    m_pill->setText(own ? QStringLiteral("本人申请 · 不可复核") : QStringLiteral("异人复核"));
    m_pill->setColor(own ? MacTheme::warning() : MacTheme::success());

    const auto &active = m_view->store()->activeRequestID();
    // Compares with this card's own request, so only the card being decided shows progress.
    const bool isActive = active && *active == r.id;
    const bool ready = m_view->sessionReady();
    const bool valid = DlpExceptionLifecycleView::isValidReason(m_view->reason(r.id));
    // Approval needs no reason, while rejecting and revoking do. On the reviewer's own request
    // with a valid reason, approve and reject are off but revoke is on. Without a ready session
    // all three are off.
    m_approve->setEnabled(!own && !isActive && ready);
    m_reject->setEnabled(!own && !isActive && valid && ready);
    m_revoke->setEnabled(!isActive && valid && ready);
    m_progress->setVisible(isActive);
}

// The store is a child of the view and is destroyed with it. A null session is allowed: the page
// still builds, and sessionReady() then keeps the decisions and the refresh button off.
DlpExceptionLifecycleView::DlpExceptionLifecycleView(SessionStore *session, FirmAPIClient apiClient, QWidget *parent)
    : QWidget(parent), m_session(session), m_store(new DlpExceptionLifecycleStore(std::move(apiClient), this))
{
    setObjectName(QStringLiteral("dlpExceptionLifecycleView"));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(12);

    auto *header = new QHBoxLayout;
    header->setSpacing(12);
    auto *titles = new QVBoxLayout;
    titles->setSpacing(4);
    auto *title = new NaturalWidthLabel(QStringLiteral("DLP 异人例外待复核"), MacTheme::font(TextStyle::title, QFont::DemiBold),
                                        MacTheme::primaryText(), 0, this);
    title->setObjectName(QStringLiteral("dlpTitle"));
    titles->addWidget(title);
    titles->addWidget(new NaturalWidthLabel(QStringLiteral("申请人与复核人必须是不同账号；申请人不能批准或驳回自己的申请。"),
                                            MacTheme::font(TextStyle::subheadline), MacTheme::secondaryText(), 0, this));
    header->addLayout(titles, 1);
    m_refresh = new QPushButton(QStringLiteral("刷新"), this);
    m_refresh->setObjectName(QStringLiteral("dlpRefresh"));
    MacSoftButtonStyle::apply(m_refresh, MacTheme::actionBlue(), 30);
    connect(m_refresh, &QPushButton::clicked, this, &DlpExceptionLifecycleView::load);
    header->addWidget(m_refresh, 0, Qt::AlignTop);
    column->addLayout(header);

    const QFont noteFont = MacTheme::font(TextStyle::footnote, QFont::Medium);
    for (const QString &note : { QStringLiteral("批准后必须由原申请人重新执行原操作；批准不会自动打开证据或来源页，成功出口由服务端一次性消费。"),
                                 QStringLiteral("理由输入不代表批准；只有服务端返回并通过严格字段、策略绑定和修订校验的状态才生效。") })
        column->addWidget(new NaturalWidthLabel(note, noteFont, MacTheme::legible(MacTheme::warning()), 0, this));

    m_error = new MessageLine(QStringLiteral("exclamationmark.triangle.fill"), MacTheme::danger(), this);
    m_error->setObjectName(QStringLiteral("dlpError"));
    column->addWidget(m_error);
    // Exactly one of the three shows: where the list was stays a place the keyboard can rest on, read by it.
    m_content = new ShownPageStack(this);
    m_content->setObjectName(QStringLiteral("dlpContent"));
    m_loading = new ActivityLine(QStringLiteral("正在读取待复核申请…"), m_content);
    m_loading->setObjectName(QStringLiteral("dlpLoading"));
    m_content->addWidget(m_loading);
    // Created before the list, because the list's factory hands each new card's buttons to it. The
    // state is read through a function, so it reflects the store at the time of asking and counts
    // both a load and a decision as busy.
    m_pressOutcome = new PressOutcome(this, [this] {
        const auto &error = m_store->errorMessage();
        return PressOutcome::State { m_store->isLoading() || m_store->activeRequestID().has_value(),
                                     error ? std::optional(boundedErrorText(*error)) : std::nullopt, std::nullopt,
                                     boundedErrorToolTip(error.value_or(std::string())) };
    });
    m_pressOutcome->setOwnLines(m_error, nullptr);
    m_list = new LazyStack(
        [this](int index) {
            // The factory reads the store's current list, so a card built late, on scrolling, gets
            // the request that holds that position now. at() throws if the position is past the
            // end rather than reading beyond it.
            auto *card = new DlpExceptionCard(this, m_store->requests().at(std::size_t(index)));
            // The decision buttons are found by type, so any further push button added to the card
            // would be followed as well.
            for (QPushButton *decision : card->findChildren<QPushButton *>())
                m_pressOutcome->follow(decision);
            return card;
        },
        12, m_content);
    m_list->setObjectName(QStringLiteral("dlpList"));
    m_content->addWidget(m_list);
    m_empty = MacTheme::label(QStringLiteral("当前没有可显示的待复核 DLP 例外申请。"), MacTheme::font(TextStyle::subheadline),
                              MacTheme::secondaryText(), m_content);
    m_empty->setObjectName(QStringLiteral("dlpEmpty"));
    // Room around the words for the ring where the keyboard rests on the emptied list.
    m_empty->setContentsMargins(8, 6, 8, 6);
    m_content->addWidget(m_empty);
    column->addWidget(m_content);
    column->addStretch(1);

    connect(m_store, &DlpExceptionLifecycleStore::changed, this, &DlpExceptionLifecycleView::render);
    if (m_session)
        connect(m_session, &SessionStore::changed, this, &DlpExceptionLifecycleView::onSessionChanged);
    // Puts the page in a consistent state before it is shown. Nothing is loaded here; that waits
    // for showEvent().
    render();
}

// Returns an empty text for a request nobody has typed on, without adding an entry for it. That
// empty text also fails isValidReason(), so reject and revoke start disabled.
QString DlpExceptionLifecycleView::reason(const std::string &requestID) const
{
    const auto found = m_reasons.find(requestID);
    return found == m_reasons.end() ? QString() : found->second;
}

void DlpExceptionLifecycleView::setReason(const std::string &requestID, const QString &text)
{
    m_reasons[requestID] = text;
}

// Lists only cards that have been built, so requests further down a long list may be missing.
// While the loading line or the empty text shows, the list is hidden and the result is empty.
std::vector<DlpExceptionCard *> DlpExceptionLifecycleView::cards() const
{
    std::vector<DlpExceptionCard *> built;
    if (m_list->isHidden())
        return built;
    for (QWidget *item : m_list->builtItems()) {
        // Positions whose card has not been built are null. The cast is sound because the list's
        // factory creates nothing but these cards.
        if (item)
            built.push_back(static_cast<DlpExceptionCard *>(item));
    }
    return built;
}

// Finds a card by its exact identifier. Null means that no built card shows the request, not that
// the request is gone.
DlpExceptionCard *DlpExceptionLifecycleView::card(const std::string &requestID) const
{
    for (DlpExceptionCard *candidate : cards()) {
        if (candidate->request().id == requestID)
            return candidate;
    }
    return nullptr;
}

// Both the token and the account are needed, because a decision sends the account's identifier
// along with the token. The callers below dereference both after this check.
bool DlpExceptionLifecycleView::sessionReady() const
{
    return m_session && m_session->token() && m_session->account();
}

// The comparison uses normalised forms, so an identifier with "é" as one code point equals one
// with "e" and a combining accent. A plain comparison would take those for two people. Without an
// account the answer is false, but the buttons are then off for want of a session.
bool DlpExceptionLifecycleView::isOwn(const DlpExceptionRequest &request) const
{
    return m_session && m_session->account()
        && unicode::nfcEquals(m_session->account()->id, request.requestedByActorID);
}

bool DlpExceptionLifecycleView::isValidReason(const QString &reason)
{
    // Counts characters as a reader sees them, after trimming both ends. Seven letters padded with
    // spaces on both sides still count as 7 and fail, while eight Chinese characters pass although
    // they take 24 bytes.
    const std::size_t length = unicode::graphemeCount(unicode::trimmed(reason.toStdString()));
    return length >= 8 && length <= maximumReasonLength;
}

void DlpExceptionLifecycleView::approve(const DlpExceptionRequest &request)
{
    // Checked again at the press, since the lines below dereference the account and the token.
    // Without a ready session the press does nothing.
    if (!sessionReady())
        return;
    m_store->approveDlpException(request, m_session->account()->id, m_session->token()->accessToken);
}

void DlpExceptionLifecycleView::reject(const DlpExceptionRequest &request)
{
    if (!sessionReady())
        return;
    // The reason comes from the view's store of typed texts, under the request's identifier, so it
    // is the one typed for this request whichever card now shows it.
    m_store->rejectDlpException(request, m_session->account()->id, reason(request.id).toStdString(),
                                m_session->token()->accessToken);
}

void DlpExceptionLifecycleView::revoke(const DlpExceptionRequest &request)
{
    if (!sessionReady())
        return;
    m_store->revokeDlpException(request, m_session->account()->id, reason(request.id).toStdString(),
                                m_session->token()->accessToken);
}

// Starts the first load only when the page is really shown. Later shows, such as coming back to
// the page, do not load again; the refresh button and a changed token do.
void DlpExceptionLifecycleView::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    if (m_started)
        return;
    m_started = true;
    m_keyToken = m_session && m_session->token() ? std::optional(m_session->token()->accessToken) : std::nullopt;
    // The store must know the session's token before the load starts, because it compares the two
    // when the load ends and drops the result if they differ.
    m_store->setSessionToken(m_keyToken);
    load();
}

// Serves the first show, the refresh button and a changed token. Without a ready session it puts
// the fixed notice in place of the list, so nothing from an earlier session stays on screen.
void DlpExceptionLifecycleView::load()
{
    if (sessionReady())
        m_store->load(m_session->token()->accessToken);
    else
        m_store->showUnavailable(unavailableText);
}

void DlpExceptionLifecycleView::onSessionChanged()
{
    // Keyed on the token's value: other session changes (the professional sign-in, a message) only redraw.
    const std::optional<std::string> token =
        m_session->token() ? std::optional(m_session->token()->accessToken) : std::nullopt;
    // Before the first show nothing is loaded, since showEvent() will read the token as it is
    // then. A change from A to B, or to no token at all, counts as new; the same token with other
    // account details does not. m_session needs no check here because this is connected only when
    // it is set.
    if (m_started && token != m_keyToken) {
        m_keyToken = token;
        // Given to the store before load(). If a load for the old token is still running, the call
        // below is ignored, and the store uses this value to drop the old result and load the new
        // one.
        m_store->setSessionToken(token);
        load();
    }
    render();
}

void DlpExceptionLifecycleView::render()
{
    // Refreshing is off while a load runs, and also without a ready session.
    m_refresh->setEnabled(!m_store->isLoading() && sessionReady());
    const auto &error = m_store->errorMessage();
    m_error->setVisible(error.has_value());
    m_error->setText(boundedErrorText(error.value_or(std::string())));
    m_error->setToolTip(boundedErrorToolTip(error.value_or(std::string())));

    const bool loading = m_store->isLoading();
    // While a load runs the list counts as not shown, even though the store still holds the
    // previous requests. The page then shows the loading line until the outcome is in.
    const bool listed = !loading && !m_store->requests().empty();
    // The cards are brought up to date before their page is switched in, so the list does not
    // appear with requests that have been decided.
    if (listed)
        syncCards();
    QWidget *page = loading ? static_cast<QWidget *>(m_loading) : listed ? static_cast<QWidget *>(m_list) : m_empty;
    // The keyboard on a card that left with the last decision rests where the list was, ringed whole and read as
    // the empty state; a list read again brings it back to its record.
    m_content->setAccessibleName(page == m_empty ? m_empty->text() : QString());
    m_content->setCurrentWidget(page);
    listStaysAway(m_list, page == m_empty);
    if (m_pressOutcome)
        m_pressOutcome->update();
}

// Goes through the cards that exist and then sets the new length. A card further down is created
// by the list's factory from the same requests, so it needs no update here.
void DlpExceptionLifecycleView::syncCards()
{
    // Cards are built as they come into view and rebound in place by position; what was typed is kept by
    // request, so it follows its request to whichever card shows it.
    const auto &requests = m_store->requests();
    const auto &built = m_list->builtItems();
    // Both bounds are needed because the list still has its old length. With 5 built cards and 3
    // remaining requests, the first 3 are rebound and setCount() then shortens the list to 3.
    for (std::size_t index = 0; index < built.size() && index < requests.size(); ++index) {
        auto *card = static_cast<DlpExceptionCard *>(built[index]);
        if (!card)
            continue;
        // An unchanged request still has to be redrawn, since the session or the running decision
        // may have changed and both affect its buttons. Leaving the texts alone spares the layout
        // work of a full rebinding.
        if (!(card->request() == requests[index]))
            card->setRequest(requests[index]);
        else
            card->render();
    }
    // Comes last because it may change the built items, to which the loop above holds a reference.
    m_list->setCount(int(requests.size()));
}

} // namespace varnel
