/*
 * Draws a card that offers up to four catalogue capabilities fitting one business surface and
 * carries the chosen one into the Legal IDE page. The stores hold the state: their changed signals
 * lead to render, which works out afresh what is visible from the catalogue, the session and the
 * current context. The first show, and later a change of session key, starts a catalogue load. A
 * click runs stage, which hands the capability and the context to the Legal IDE store and then
 * switches the workspace section. The free functions build contexts for host screens and run the
 * load and the refused-session steps without depending on a widget.
 */
#include "LegalIDE/LegalIDECapabilityStrip.h"

#include "Behaviour/RowBehaviour.h"
#include "LegalIDE/LegalIDECalls.h"
#include "LegalIDE/LegalIDECapabilityStore.h"
#include "Session/SessionStore.h"
#include "Theme/MacButtonStyle.h"
#include "Theme/MacTheme.h"
#include "Theme/SymbolIcon.h"
#include "Theme/ThemeWidgets.h"
#include "Workspace/WorkspaceStore.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace varnel {

namespace {

using MacTheme::TextStyle;

QString qtText(const std::string &text)
{
    return QString::fromStdString(text);
}

} // namespace

// A LegalIDEClientError from the factory becomes an empty context, so a host needs no error
// handling of its own; the strip then keeps its open buttons disabled. Exceptions of another type
// still pass through.
std::optional<LegalIDEServerContext> legalIDECaseContext(const std::optional<FirmCase> &firmCase)
{
    if (!firmCase)
        return std::nullopt;
    try {
        return LegalIDEServerContext::legalCase(*firmCase);
    } catch (const LegalIDEClientError &) {
        return std::nullopt;
    }
}

// Looks at the front record alone: with three records of which the first is refused by the
// factory, the result is empty and the second is not tried. The empty check has to come first
// because front() on an empty vector is undefined.
std::optional<LegalIDEServerContext> legalIDEFirstRecordContext(const std::vector<FirmRecord> &records,
                                                                LegalIDEContextKind kind)
{
    if (records.empty())
        return std::nullopt;
    try {
        return LegalIDEServerContext::record(records.front(), kind);
    } catch (const LegalIDEClientError &) {
        return std::nullopt;
    }
}

void reauthenticateLegalIDEIfNeeded(const QPointer<WorkspaceStore> &workspace,
                                    const QPointer<LegalIDECapabilityStore> &legalIDE,
                                    const QPointer<SessionStore> &session)
{
    // Callers pass this as the end-of-call step whatever the outcome was, so the usual case
    // returns here with nothing cleared. A store that has already been destroyed is treated the
    // same way.
    if (!legalIDE || !legalIDE->requiresReauthentication())
        return;
    // Copies: each step may tear down whoever handed these in.
    const QPointer<LegalIDECapabilityStore> store = legalIDE;
    const QPointer<SessionStore> signer = session;
    if (workspace)
        workspace->clearSensitiveContext();
    // Tested again although it was checked on entry: the QPointer turns null if the workspace step
    // destroyed the store, which a raw pointer would not show.
    if (store)
        store->cancelAndClear();
    if (signer)
        signer->signOut(std::string("原生专业会话已失效，请重新登录。"));
}

void loadLegalIDECatalogIfPossible(const LegalIDEEnvironment &environment, const FirmAPIClient &apiClient)
{
    // The workspace is not required for a load; a null one is simply skipped if the
    // re-authentication step runs later.
    if (!environment.legalIDE || !environment.session || !environment.session->professionalSession())
        return;
    // The callback can outlive the widget that asked for the load, so it captures guarded pointers
    // to the stores and no widget.
    const QPointer<WorkspaceStore> workspace = environment.workspace;
    const QPointer<LegalIDECapabilityStore> legalIDE = environment.legalIDE;
    const QPointer<SessionStore> session = environment.session;
    environment.legalIDE->load(std::make_shared<FirmAPILegalIDEService>(apiClient),
                               *environment.session->professionalSession(),
                               [workspace, legalIDE, session] { reauthenticateLegalIDEIfNeeded(workspace, legalIDE, session); });
}

// Creates every widget once; afterwards render only changes text, visibility and enabled state. No
// load starts here, because that waits for the first show.
LegalIDECapabilityStrip::LegalIDECapabilityStrip(LegalIDESurface surface, std::optional<LegalIDEServerContext> context,
                                                 FirmAPIClient apiClient, LegalIDEEnvironment environment,
                                                 QWidget *parent)
    : MacCard(16, false, parent), m_surface(surface), m_context(std::move(context)),
      m_apiClient(std::move(apiClient)), m_environment(environment)
{
    setObjectName(QStringLiteral("legalIDECapabilityStrip"));
    QVBoxLayout *column = contentLayout();
    column->setSpacing(12);

    auto *heading = new QHBoxLayout;
    heading->setSpacing(6);
    auto *symbol = new QLabel(this);
    SymbolIcon::setPicture(symbol, QStringLiteral("terminal"), 16, MacTheme::primaryText());
    heading->addWidget(symbol);
    heading->addWidget(MacTheme::label(QStringLiteral("司法答疑 IDE 能力"), MacTheme::font(TextStyle::headline),
                                       MacTheme::primaryText(), this));
    heading->addStretch(1);
    auto *tag = MacTheme::label(QStringLiteral("仅待确认"), MacTheme::font(TextStyle::caption, QFont::DemiBold),
                                MacTheme::legible(MacTheme::warning()), this);
    tag->setObjectName(QStringLiteral("legalIDEStripTag"));
    heading->addWidget(tag);
    column->addLayout(heading);

    m_noSession = MacTheme::label(QStringLiteral("完成原生 MFA 后加载能力目录；不会使用 Bearer、Cookie 或旧工作流降级。"),
                                  MacTheme::font(TextStyle::footnote), MacTheme::secondaryText(), this);
    m_noSession->setObjectName(QStringLiteral("legalIDEStripNoSession"));
    m_noSession->setWordWrap(true);
    column->addWidget(m_noSession);

    m_loading = new ActivityLine(QStringLiteral("加载能力目录"), this);
    m_loading->setObjectName(QStringLiteral("legalIDEStripLoading"));
    column->addWidget(m_loading);

    m_rows = new QWidget(this);
    m_rows->setObjectName(QStringLiteral("legalIDEStripRows"));
    auto *rows = new QVBoxLayout(m_rows);
    rows->setContentsMargins(0, 0, 0, 0);
    rows->setSpacing(10);
    // The rows are a fixed pool that render fills and hides. Each button captures its row index,
    // not a capability, so a click is resolved against whatever m_shown holds at that moment.
    for (int index = 0; index < maximumRows; ++index) {
        m_rowWidgets[std::size_t(index)] = makeRow();
        rows->addWidget(m_rowWidgets[std::size_t(index)].widget);
        connect(m_rowWidgets[std::size_t(index)].open, &QPushButton::clicked, this, [this, index] { stage(index); });
    }
    column->addWidget(m_rows);

    m_empty = MacTheme::label(QStringLiteral("当前业务面暂无服务端已签发能力。"), MacTheme::font(TextStyle::footnote),
                              MacTheme::secondaryText(), this);
    m_empty->setObjectName(QStringLiteral("legalIDEStripEmpty"));
    m_empty->setWordWrap(true);
    column->addWidget(m_empty);

    m_hint = MacTheme::label(QStringLiteral("请选择已从服务端同步的当前业务对象后再进入 IDE。"),
                             MacTheme::font(TextStyle::caption), MacTheme::legible(MacTheme::warning()), this);
    m_hint->setObjectName(QStringLiteral("legalIDEStripHint"));
    m_hint->setWordWrap(true);
    column->addWidget(m_hint);

    // Either store may be null, in which case its signal is not followed and render treats its
    // data as absent.
    if (m_environment.legalIDE)
        connect(m_environment.legalIDE, &LegalIDECapabilityStore::changed, this, &LegalIDECapabilityStrip::render);
    if (m_environment.session)
        connect(m_environment.session, &SessionStore::changed, this, &LegalIDECapabilityStrip::onSessionChanged);
    render();
}

// Makes a blank row. The text comes from render, and the constructor connects the button because
// only it knows the row's index.
LegalIDECapabilityStrip::Row LegalIDECapabilityStrip::makeRow()
{
    Row row {};
    row.widget = new QWidget(this);
    row.widget->setObjectName(QStringLiteral("legalIDEStripRow"));
    auto *line = new QHBoxLayout(row.widget);
    line->setContentsMargins(0, 0, 0, 0);
    line->setSpacing(12);
    auto *text = new QVBoxLayout;
    text->setSpacing(2);
    row.name = new NaturalWidthLabel(QString(), MacTheme::font(TextStyle::subheadline, QFont::DemiBold),
                                     MacTheme::primaryText(), 0, row.widget);
    row.name->setObjectName(QStringLiteral("legalIDEStripRowName"));
    row.detail = new NaturalWidthLabel(QString(), MacTheme::font(TextStyle::caption), MacTheme::secondaryText(), 2,
                                       row.widget);
    row.detail->setObjectName(QStringLiteral("legalIDEStripRowDetail"));
    text->addWidget(row.name);
    text->addWidget(row.detail);
    line->addLayout(text, 1);
    row.open = new QPushButton(QStringLiteral("打开 IDE"), row.widget);
    row.open->setObjectName(QStringLiteral("legalIDEOpenButton"));
    MacSoftButtonStyle::apply(row.open, MacTheme::actionBlue(), 30);
    line->addWidget(row.open, 0, Qt::AlignVCenter);
    return row;
}

void LegalIDECapabilityStrip::setContext(std::optional<LegalIDEServerContext> context)
{
    // Hosts can call this on every refresh; an equal context costs no redraw. A new one affects
    // the hint, the buttons and the next click, and does not reload the catalogue.
    if (context == m_context)
        return;
    m_context = std::move(context);
    render();
}

std::vector<LegalIDECapability> LegalIDECapabilityStrip::capabilities() const
{
    std::vector<LegalIDECapability> matching;
    if (!m_environment.legalIDE)
        return matching;
    for (const LegalIDECapability &entry : m_environment.legalIDE->capabilities()) {
        if (matches(m_surface, entry))
            matching.push_back(entry);
    }
    return matching;
}

// Identifies the session by its JTI so that two states can be compared cheaply. Empty means there
// is no session store or no professional session.
std::optional<std::string> LegalIDECapabilityStrip::sessionKey() const
{
    if (!m_environment.session || !m_environment.session->professionalSession())
        return std::nullopt;
    return m_environment.session->professionalSession()->sessionJTI;
}

void LegalIDECapabilityStrip::loadCatalogIfPossible()
{
    loadLegalIDECatalogIfPossible(m_environment, m_apiClient);
}

void LegalIDECapabilityStrip::showEvent(QShowEvent *event)
{
    MacCard::showEvent(event);
    if (m_appeared)
        return;
    m_appeared = true;
    // The key is recorded before the load starts, so a session signal that arrives meanwhile with
    // the same key does not start a second load.
    m_loadedKey = sessionKey();
    loadCatalogIfPossible();
}

void LegalIDECapabilityStrip::onSessionChanged()
{
    // The changed signal may fire for other reasons, so only a different key reloads. Before the
    // first show nothing is loaded here, since showEvent will do it with the key current by then.
    // After a sign-out the key becomes empty, the load returns at once, and the next sign-in
    // differs again and loads.
    if (m_appeared && sessionKey() != m_loadedKey) {
        m_loadedKey = sessionKey();
        loadCatalogIfPossible();
    }
    render();
}

void LegalIDECapabilityStrip::stage(int index)
{
    // The index is checked against m_shown because the pool can have more rows than there are
    // entries: with two entries, indexes 2 and 3 are turned away.
    if (!m_context || index >= int(m_shown.size()) || !m_environment.legalIDE)
        return;
    try {
        m_environment.legalIDE->stage(m_shown[std::size_t(index)], *m_context);
    } catch (const LegalIDEClientError &) {
        return;  // refused: nothing shown, no navigation
    }
    // Last: the shell replaces the host page, this strip with it.
    if (m_environment.workspace)
        m_environment.workspace->setSelectedSection(FirmSection::qa);
}

void LegalIDECapabilityStrip::render()
{
    const std::vector<LegalIDECapability> matching = capabilities();
    const bool hasSession = sessionKey().has_value();
    const bool catalogEmpty = !m_environment.legalIDE || m_environment.legalIDE->capabilities().empty();
    // A reload with entries already present does not count as loading, so the rows stay on screen
    // instead of giving way to the progress line.
    const bool loading = m_environment.legalIDE && m_environment.legalIDE->isLoading() && catalogEmpty;
    const bool listing = hasSession && !loading && !matching.empty();

    m_noSession->setVisible(!hasSession);
    m_loading->setVisible(hasSession && loading);
    m_rows->setVisible(listing);
    m_empty->setVisible(hasSession && !loading && matching.empty());
    // The hint appears only when there is something to open and no object to open it with; with no
    // matching entry it would ask for a useless choice.
    m_hint->setVisible(!m_context && !matching.empty());

    // Keeps the first four matches in catalogue order: six matches show rows 0 to 3, while two
    // matches leave rows 2 and 3 hidden. stage reads this same list, so a row's index and its
    // entry stay in step.
    m_shown.assign(matching.begin(), matching.begin() + std::min<std::ptrdiff_t>(maximumRows, std::ptrdiff_t(matching.size())));
    for (std::size_t index = 0; index < m_rowWidgets.size(); ++index) {
        const Row &row = m_rowWidgets[index];
        row.widget->setVisible(index < m_shown.size());
        if (index >= m_shown.size())
            continue;
        const LegalIDECapability &entry = m_shown[index];
        showsRecord(row.widget, qtText(entry.code));
        row.name->setText(qtText(entry.name));
        row.detail->setText(qtText(entry.description.empty() ? entry.code : entry.description));
        // Entries that cannot be selected are still listed, with the button disabled. The button
        // also needs a context, since stage has nothing to bind the capability to without one.
        row.open->setEnabled(entry.isSelectable() && m_context.has_value());
    }
}

} // namespace varnel
