#include "Cases/CaseAccessManagementSheet.h"

#include "Behaviour/ApplicationBehaviour.h"
#include "Behaviour/PressOutcome.h"
#include "Behaviour/RowBehaviour.h"
#include "Behaviour/SheetBehaviour.h"
#include "Behaviour/WriteButton.h"
#include "CaseAccess/FirmCaseAccessService.h"
#include "Layout/PageScaffold.h"
#include "Session/SessionStore.h"
#include "Theme/MacButtonStyle.h"
#include "Theme/MacCard.h"
#include "Theme/MacTheme.h"
#include "Theme/ServiceText.h"
#include "Theme/AccessibleUnit.h"
#include "Theme/StatusPill.h"
#include "Theme/SymbolIcon.h"
#include "Theme/ThemeWidgets.h"
#include "Theme/UnavailablePlaceholder.h"
#include "Transport/UnicodeText.h"
#include "Workspace/WorkspaceLoader.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

#include <algorithm>
#include <memory>
#include <utility>

namespace varnel {

namespace {

using MacTheme::TextStyle;

constexpr const char *refusalText = "仅案件所有者可管理授权，且案件必须带有有效服务端版本。";

// Only enables buttons: the store's own check decides. 64 characters of 0-9 and a-f are 64 such bytes.
bool digestIsValid(const QLineEdit *field)
{
    return CaseAccessWire::validDigest(field->text().toStdString());
}

void fillPermissions(QComboBox *picker, CaseAccessPermission chosen)
{
    for (CaseAccessPermission permission : allCaseAccessPermissions) {
        picker->addItem(qtText(title(permission)));
        if (permission == chosen)
            picker->setCurrentIndex(picker->count() - 1);
    }
}

CaseAccessPermission chosenPermission(const QComboBox *picker)
{
    const int index = std::clamp(picker->currentIndex(), 0, static_cast<int>(allCaseAccessPermissions.size()) - 1);
    return allCaseAccessPermissions.at(static_cast<std::size_t>(index));
}

QLabel *headline(const QString &text, QWidget *parent)
{
    return MacTheme::label(text, MacTheme::font(TextStyle::headline), MacTheme::primaryText(), parent);
}

} // namespace

std::optional<std::int64_t> caseVersionAfterRefresh(const WorkspaceStore &workspace, const std::string &caseID,
                                                    WorkspaceStore::RefreshOutcome outcome)
{
    if (outcome != WorkspaceStore::RefreshOutcome::applied || workspace.refreshErrorMessage())
        return std::nullopt;
    for (const FirmCase &candidate : workspace.cases()) {
        if (candidate.id == caseID)
            return candidate.caseVersion;
    }
    return std::nullopt;
}

CaseAccessAssignmentCard::CaseAccessAssignmentCard(CaseAccessManagementStore *store, PressOutcome *outcome,
                                                   const CaseAccessAssignment &assignment, QWidget *parent)
    : QWidget(parent), m_store(store), m_outcome(outcome), m_assignment(assignment)
{
    setObjectName(QStringLiteral("assignmentCard"));
    setFocusPolicy(Qt::ClickFocus);
    showsRecord(this, qtText(assignment.id));
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto *card = new MacCard(16, true, this);
    outer->addWidget(card);
    QVBoxLayout *column = card->contentLayout();
    column->setSpacing(10);

    auto *top = new QHBoxLayout;
    auto *who = new QVBoxLayout;
    who->setSpacing(3);
    // The name and the caption wrap whole: the list scrolls, not the text.
    m_name = new NaturalWidthLabel(QString(), MacTheme::font(TextStyle::headline), MacTheme::primaryText(),
                                   NaturalWidthLabel::wholeText, card);
    m_name->setObjectName(QStringLiteral("assignmentName"));
    who->addWidget(m_name);
    m_caption = new NaturalWidthLabel(QString(), MacTheme::font(TextStyle::caption), MacTheme::secondaryText(),
                                      NaturalWidthLabel::wholeText, card);
    m_caption->setObjectName(QStringLiteral("assignmentCaption"));
    who->addWidget(m_caption);
    top->addLayout(who, 1);
    m_status = new StatusPill(QString(), std::nullopt, card);
    m_status->setObjectName(QStringLiteral("assignmentStatus"));
    top->addWidget(m_status, 0, Qt::AlignTop);
    column->addLayout(top);

    if (m_assignment.status == CaseAccessAssignmentStatus::active)
        buildControls();
    render();
}

void CaseAccessAssignmentCard::buildControls()
{
    auto *card = findChild<MacCard *>();
    m_controls = new QWidget(card);
    auto *column = new QVBoxLayout(m_controls);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(10);
    column->addWidget(labelledPicker(QStringLiteral("权限"), &m_permission, m_controls));
    m_permission->setObjectName(QStringLiteral("assignmentPermission"));
    fillPermissions(m_permission, m_assignment.permission);
    m_digest = titledField(column, QStringLiteral("冲突核查证据 SHA-256"), m_controls);
    m_digest->setObjectName(QStringLiteral("assignmentDigest"));
    m_digest->setText(qtText(m_assignment.conflictEvidenceSHA256.value_or(std::string())));

    auto *actions = new QHBoxLayout;
    actions->setSpacing(10);
    m_save = new QPushButton(QStringLiteral("保存变更"), m_controls);
    m_save->setObjectName(QStringLiteral("saveAssignmentButton"));
    guardWriteButton(m_save);
    MacSoftButtonStyle::apply(m_save, MacTheme::actionBlue(), 30);
    actions->addWidget(m_save);
    setReturnButton(m_digest, m_save);
    m_reason = roundedField(QStringLiteral("撤销理由"), m_controls);
    m_reason->setObjectName(QStringLiteral("revokeReasonField"));
    m_reason->setText(QString::fromUtf8(defaultRevokeReason));
    actions->addWidget(m_reason, 1);
    m_revoke = new QPushButton(QStringLiteral("撤销"), m_controls);
    m_revoke->setObjectName(QStringLiteral("revokeAssignmentButton"));
    guardWriteButton(m_revoke);
    MacSoftButtonStyle::apply(m_revoke, MacTheme::slate(), 30);
    actions->addWidget(m_revoke);
    column->addLayout(actions);
    card->contentLayout()->addWidget(m_controls);

    connect(m_digest, &QLineEdit::textChanged, this, &CaseAccessAssignmentCard::render);
    connect(m_reason, &QLineEdit::textChanged, this, &CaseAccessAssignmentCard::render);
    connect(m_save, &QPushButton::clicked, this, &CaseAccessAssignmentCard::save);
    connect(m_revoke, &QPushButton::clicked, this, &CaseAccessAssignmentCard::revoke);
    if (m_outcome) {
        m_outcome->follow(m_save);
        m_outcome->follow(m_revoke);
    }
}

void CaseAccessAssignmentCard::setAssignment(const CaseAccessAssignment &assignment)
{
    m_assignment = assignment;
    // A revoked assignment offers nothing to change; what was typed goes with its controls.
    if (m_assignment.status != CaseAccessAssignmentStatus::active && m_controls) {
        delete m_controls;
        m_controls = nullptr;
        m_permission = nullptr;
        m_digest = nullptr;
        m_reason = nullptr;
        m_save = nullptr;
        m_revoke = nullptr;
    } else if (m_assignment.status == CaseAccessAssignmentStatus::active && !m_controls) {
        buildControls();
    }
    render();
}

QString CaseAccessAssignmentCard::displayName() const
{
    for (const CaseAccessPrincipal &principal : m_store->principals()) {
        if (principal.principalUserID == m_assignment.principalUserID)
            return qtText(principal.displayName);
    }
    return qtText(m_assignment.principalUserID);
}

void CaseAccessAssignmentCard::render()
{
    showsRecord(this, qtText(m_assignment.id));
    m_name->setText(displayName());
    m_caption->setText(isolated(qtText(m_assignment.departmentSnapshot)) + QStringLiteral(" · v") + QString::number(m_assignment.version));
    m_status->setText(m_assignment.status == CaseAccessAssignmentStatus::revoked ? QStringLiteral("已撤销")
                                                                                 : QStringLiteral("有效"));
    // The card holds the keyboard while its write runs, and after a revoke took its controls: read by what it shows.
    setAccessibleName(QStringList { spokenText(m_name->text()), spokenText(m_caption->text()), m_status->text() }.join(
        QLatin1Char(' ')));
    if (!m_controls) {
        // A revoke took its controls while the card held the keyboard untold: it rests here, heard after the outcome.
        if (!m_store->isSaving())
            takesFocusUntold(this, false);
        return;
    }
    const bool saving = m_store->isSaving();
    m_save->setEnabled(digestIsValid(m_digest) && !saving);
    const std::string reason = unicode::trimmed(m_reason->text().toStdString());
    m_revoke->setEnabled(unicode::graphemeCount(reason) >= 2 && !saving);
    // A write that failed leaves the controls: the keyboard goes back to the button that started it, in view.
    if (!saving && m_pressed && hasFocus() && m_pressed->isEnabled()) {
        // Back where it was pressed first, whatever showed or went above it meanwhile: under the pointer again, and
        // bringing it into view then moves nothing.
        keepPlace(m_pressed);
        m_pressed->setFocus(Qt::OtherFocusReason);
        bringIntoView(m_pressed);
    }
    if (!saving)
        m_pressed = nullptr;
    if (!saving && !hasFocus())
        takesFocusUntold(this, false);
}

QString CaseAccessAssignmentCard::keyboardControl() const
{
    if (m_pressed)
        return m_pressed->objectName();
    const QWidget *focus = window()->focusWidget();
    return focus && m_controls && m_controls->isAncestorOf(focus) ? focus->objectName() : QString();
}

QWidget *CaseAccessAssignmentCard::takeKeyboardBack(const QString &control)
{
    QPushButton *pressed = nullptr;
    for (QPushButton *button : { m_save, m_revoke }) {
        if (button && !control.isEmpty() && button->objectName() == control)
            pressed = button;
    }
    // A field or picker the keyboard was on (Return in the digest field saves) takes it back as it was.
    if (QWidget *typed = !pressed && m_controls && !control.isEmpty() ? m_controls->findChild<QWidget *>(control) : nullptr;
        typed && typed->isEnabled() && typed->isVisibleTo(this)) {
        typed->setFocus(Qt::OtherFocusReason);
        bringIntoView(typed);
        return typed;
    }
    if (pressed && pressed->isEnabled()) {
        pressed->setFocus(Qt::OtherFocusReason);
        bringIntoView(pressed);
        return pressed;
    }
    m_pressed = pressed;
    setFocus(Qt::OtherFocusReason);
    bringIntoView(this);
    return this;
}

void CaseAccessAssignmentCard::holdFocus()
{
    // The pressed button is disabled while the write runs: keep the focus on this card.
    if (m_save->hasFocus() || m_revoke->hasFocus()) {
        m_pressed = m_save->hasFocus() ? m_save : m_revoke;
        rememberPlace(m_pressed);
        // Only for as long as the write runs: a reader hears its outcome, not the card in between.
        takesFocusUntold(this);
        setFocus(Qt::OtherFocusReason);
    }
}

void CaseAccessAssignmentCard::save()
{
    if (!m_controls)
        return;
    holdFocus();
    Q_EMIT writePressed(m_save->objectName());
    // Copies: the store publishes before it reads them, and this card may be rebuilt meanwhile.
    const CaseAccessAssignment assignment = m_assignment;
    const std::string digest = m_digest->text().toStdString();
    const CaseAccessPermission permission = chosenPermission(m_permission);
    const std::optional<std::string> expiresAt = assignment.expiresAt;
    m_store->update(assignment, permission, digest, expiresAt);
}

void CaseAccessAssignmentCard::revoke()
{
    if (!m_controls)
        return;
    holdFocus();
    Q_EMIT writePressed(m_revoke->objectName());
    const CaseAccessAssignment assignment = m_assignment;
    const std::string reason = m_reason->text().toStdString();
    m_store->revoke(assignment, reason);
}

CaseAccessManagementContent::CaseAccessManagementContent(CaseAccessManagementStore *store, QWidget *parent)
    : QWidget(parent), m_store(store)
{
    setObjectName(QStringLiteral("caseAccessContent"));
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto *scroll = m_scroll = new QScrollArea(this);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    // It holds the form's stops and is none itself: a press on its bar (a drag) leaves the keyboard where it is.
    scroll->setFocusPolicy(Qt::NoFocus);
    outer->addWidget(scroll);
    // The user moved the sheet: where a button was pressed is no place to bring it back to.
    connect(scroll->verticalScrollBar(), &QScrollBar::actionTriggered, this, [this] { m_pressedAt.reset(); });

    auto *body = new QWidget;
    body->setObjectName(QStringLiteral("caseAccessBody"));
    auto *column = new QVBoxLayout(body);
    column->setContentsMargins(0, 2, 6, 2);
    column->setSpacing(18);
    column->addWidget(makeForm());

    m_loading = new ActivityLine(QStringLiteral("正在加载授权…"), body);
    m_loading->setObjectName(QStringLiteral("assignmentsLoading"));
    column->addWidget(m_loading);
    m_error = new MessageLine(QStringLiteral("exclamationmark.triangle.fill"), MacTheme::warning(), body);
    m_error->setObjectName(QStringLiteral("caseAccessError"));
    column->addWidget(m_error);
    m_success = new MessageLine(QStringLiteral("checkmark.circle.fill"), MacTheme::success(), body);
    m_success->setObjectName(QStringLiteral("caseAccessSuccess"));
    column->addWidget(m_success);

    auto *list = new QVBoxLayout;
    list->setSpacing(10);
    list->addWidget(headline(QStringLiteral("现有授权"), body));
    m_empty = MacTheme::label(QStringLiteral("暂无案件授权记录。"), MacTheme::font(TextStyle::body), MacTheme::secondaryText(), body);
    m_empty->setObjectName(QStringLiteral("noAssignmentsNote"));
    list->addWidget(m_empty);
    m_cardList = new QVBoxLayout;
    m_cardList->setSpacing(10);
    list->addLayout(m_cardList);
    column->addLayout(list);
    column->addStretch(1);
    scroll->setWidget(body);

    m_pressOutcome = new PressOutcome(this, [this] {
        const auto &error = m_store->errorMessage();
        const auto &success = m_store->successMessage();
        const auto shown = [](const std::optional<std::string> &text) {
            return text ? std::optional<QString>(boundedErrorText(*text)) : std::nullopt;
        };
        // A conflict's outcome comes once its lists are read again.
        return PressOutcome::State { m_store->isSaving(), shown(error), shown(success),
                                     boundedErrorToolTip(error.value_or(std::string())),
                                     boundedErrorToolTip(success.value_or(std::string())) };
    });
    m_pressOutcome->setOwnLines(m_error, m_success);
    m_pressOutcome->follow(m_create);
    connect(m_store, &CaseAccessManagementStore::changed, this, &CaseAccessManagementContent::render);
    render();
}

QWidget *CaseAccessManagementContent::makeForm()
{
    auto *card = new MacCard(16, true);
    card->setObjectName(QStringLiteral("createAssignmentCard"));
    card->setFocusPolicy(Qt::ClickFocus);
    // It holds the keyboard while its write runs: read by its title.
    card->setAccessibleName(QStringLiteral("新增授权"));
    m_formCard = card;
    QVBoxLayout *column = card->contentLayout();
    column->setSpacing(12);
    column->addWidget(sectionTitle(QStringLiteral("新增授权"), QStringLiteral("person.badge.plus"), card));

    column->addWidget(labelledPicker(QStringLiteral("律所成员"), &m_principal, card));
    m_principal->setObjectName(QStringLiteral("principalPicker"));
    connect(m_principal, &QComboBox::activated, this, [this](int index) {
        const auto &principals = m_shownPrincipals.value_or(std::vector<CaseAccessPrincipal>());
        m_principalUserID = index >= 1 && static_cast<std::size_t>(index) <= principals.size()
            ? principals[static_cast<std::size_t>(index - 1)].principalUserID
            : std::string();
        renderCreateButton();
    });
    column->addWidget(labelledPicker(QStringLiteral("权限"), &m_permission, card));
    m_permission->setObjectName(QStringLiteral("createPermissionPicker"));
    fillPermissions(m_permission, CaseAccessPermission::reader);

    m_digest = titledField(column, QStringLiteral("冲突核查证据 SHA-256（64 位小写）"), card);
    m_digest->setObjectName(QStringLiteral("createDigestField"));
    connect(m_digest, &QLineEdit::textChanged, this, &CaseAccessManagementContent::renderCreateButton);

    auto *actions = new QHBoxLayout;
    m_create = new QPushButton(QStringLiteral("创建授权"), card);
    m_create->setObjectName(QStringLiteral("createAssignmentButton"));
    guardWriteButton(m_create);
    MacPrimaryButtonStyle::apply(m_create, MacTheme::actionBlue(), Qt::white, 34);
    connect(m_create, &QPushButton::clicked, this, &CaseAccessManagementContent::create);
    setReturnButton(card, m_create);
    actions->addWidget(m_create);
    actions->addStretch(1);
    column->addLayout(actions);
    return card;
}

void CaseAccessManagementContent::render()
{
    renderPrincipals();
    m_loading->setVisible(m_store->isLoading());
    const auto &error = m_store->errorMessage();
    const QString errorText = error ? boundedErrorText(*error) : QString();
    const auto &success = m_store->successMessage();
    const QString successText = success ? boundedErrorText(*success) : QString();
    const bool newResult = (error && errorText != m_error->text()) || (success && successText != m_success->text());
    m_error->setText(errorText);
    m_error->setToolTip(boundedErrorToolTip(error.value_or(std::string())));
    m_error->setVisible(error.has_value());
    m_success->setText(successText);
    m_success->setToolTip(boundedErrorToolTip(success.value_or(std::string())));
    m_success->setVisible(success.has_value());
    m_empty->setVisible(m_store->assignments().empty() && !m_store->isLoading());
    renderCards();
    renderCreateButton();
    if (newResult)
        bringBackPressed();
    // The keyboard that waited for the outcome since its card went goes back to that card's record, read again (the
    // outcome is announced before it), else onto the outcome's line, read by it.
    if (newResult && std::exchange(m_awaitingOutcome, false)) {
        QWidget *line = error ? static_cast<QWidget *>(m_error) : m_success;
        QWidget *body = m_empty->parentWidget();
        takesFocusUntold(body, false);
        if (window()->focusWidget() == body) {
            const auto same = std::find_if(m_cards.begin(), m_cards.end(), [this](const CaseAccessAssignmentCard *card) {
                return qtText(card->assignment().id) == m_awaitedRecord;
            });
            if (same != m_cards.end()) {
                (*same)->takeKeyboardBack(m_awaitedControl);
            } else {
                m_pressOutcome->moveTo(PressOutcome::Pressed());
                line->setFocusPolicy(Qt::ClickFocus);
                line->setFocus(Qt::OtherFocusReason);
                bringIntoView(line);
            }
        }
        if (m_leftCard)
            m_leftCard->deleteLater();
    }
    m_pressOutcome->update();
}

void CaseAccessManagementContent::bringBackPressed()
{
    if (!std::exchange(m_pressedLeft, false))
        return;
    const std::optional<int> at = std::exchange(m_pressedAt, std::nullopt);
    const auto same = std::find_if(m_cards.begin(), m_cards.end(), [this](const CaseAccessAssignmentCard *card) {
        return qtText(card->assignment().id) == m_pressedRecord;
    });
    QPushButton *control = same != m_cards.end() ? (*same)->findChild<QPushButton *>(m_pressedControl) : nullptr;
    if (!control || !control->isVisibleTo(this)) {
        // Never beside the record that took its card's place.
        m_pressOutcome->moveTo(PressOutcome::Pressed());
        return;
    }
    if (at) {
        settlePage(m_scroll);
        QScrollBar *bar = m_scroll->verticalScrollBar();
        bar->setValue(bar->value() + control->mapTo(m_scroll->viewport(), QPoint(0, 0)).y() - *at);
    }
    m_pressOutcome->moveTo(control);
}

void CaseAccessManagementContent::renderPrincipals()
{
    const auto &principals = m_store->principals();
    if (m_shownPrincipals && *m_shownPrincipals == principals)
        return;
    m_shownPrincipals = principals;
    const QSignalBlocker quiet(m_principal);
    m_principal->clear();
    m_principal->addItem(QStringLiteral("请选择"));
    int chosen = m_principalUserID.empty() ? 0 : -1;
    QStringList texts;
    for (const CaseAccessPrincipal &principal : principals) {
        texts << isolated(qtText(principal.displayName)) + QStringLiteral(" · ") + isolated(qtText(principal.department));
        if (chosen < 0 && principal.principalUserID == m_principalUserID)
            chosen = int(texts.size());
    }
    addPickerItems(m_principal, texts);
    // A choice that is not among the principals now shows nothing chosen, and is kept.
    m_principal->setCurrentIndex(chosen);
}

void CaseAccessManagementContent::renderCards()
{
    std::vector<CaseAccessAssignmentCard *> unused = m_cards;
    std::vector<CaseAccessAssignmentCard *> cards;
    QWidget *body = m_empty->parentWidget();
    for (const CaseAccessAssignment &assignment : m_store->assignments()) {
        // A card belongs to its assignment's identifier, so what was typed into it outlives a newer version.
        const auto reused = std::find_if(unused.begin(), unused.end(), [&](const CaseAccessAssignmentCard *card) {
            return card->assignment().id == assignment.id;
        });
        CaseAccessAssignmentCard *card = nullptr;
        if (reused != unused.end()) {
            card = *reused;
            unused.erase(reused);
            card->setAssignment(assignment);
        } else {
            card = new CaseAccessAssignmentCard(m_store, m_pressOutcome, assignment, body);
            connect(card, &CaseAccessAssignmentCard::writePressed, this, [this, card](const QString &control) {
                m_pressedRecord = qtText(card->assignment().id);
                m_pressedControl = control;
                m_pressedLeft = false;
                const QWidget *button = card->findChild<QPushButton *>(control);
                m_pressedAt = button->mapTo(m_scroll->viewport(), QPoint(0, 0)).y();
            });
        }
        cards.push_back(card);
    }
    for (CaseAccessAssignmentCard *card : unused) {
        m_pressedLeft = m_pressedLeft || qtText(card->assignment().id) == m_pressedRecord;
        // The card holding the keyboard goes with the lists (the service moved on while its write ran): the keyboard
        // waits on the content, unannounced, for the outcome, rather than passing through what Qt hands it on to.
        if (const QWidget *focus = window()->focusWidget(); focus && (focus == card || card->isAncestorOf(focus))) {
            m_awaitedControl = card->keyboardControl();
            takesFocusUntold(body);
            body->setFocus(Qt::OtherFocusReason);
            m_awaitingOutcome = true;
            m_awaitedRecord = qtText(card->assignment().id);
            if (m_leftCard)
                delete m_leftCard;
            m_leftCard = card;
            m_cardList->removeWidget(card);
            card->hide();
            continue;
        }
        delete card;
    }
    for (std::size_t i = 0; i < cards.size(); ++i) {
        m_cardList->removeWidget(cards[i]);
        m_cardList->insertWidget(static_cast<int>(i), cards[i]);
        // Shown now rather than once the layout's queued show comes: the outcome of the write that read it finds the
        // card in the same pass.
        if (cards[i]->isHidden() && body->isVisible())
            cards[i]->show();
        cards[i]->render();
    }
    m_cards = std::move(cards);
}

void CaseAccessManagementContent::renderCreateButton()
{
    const bool enabled = !m_principalUserID.empty() && digestIsValid(m_digest) && !m_store->isSaving();
    m_create->setEnabled(enabled);
    // The focus waited on the form while the write ran; it goes back to the button that started it.
    if (enabled && m_formCard->hasFocus())
        m_create->setFocus(Qt::OtherFocusReason);
    // The write is over: the form is heard again, and where it still holds the keyboard (the button stays off), it
    // is heard there now, after the outcome.
    if (!m_store->isSaving())
        takesFocusUntold(m_formCard, false);
}

void CaseAccessManagementContent::create()
{
    // The button is disabled while the write runs: keep the focus on its form rather than let it jump ahead. Only for
    // as long as the write runs, unheard: a reader hears its outcome, not the form in between.
    if (m_create->hasFocus()) {
        takesFocusUntold(m_formCard);
        m_formCard->setFocus(Qt::OtherFocusReason);
    }
    const std::string principalUserID = m_principalUserID;
    const std::string digest = m_digest->text().toStdString();
    m_store->create(principalUserID, chosenPermission(m_permission), digest, std::nullopt);
}

CaseAccessManagementSheet::CaseAccessManagementSheet(FirmCase firmCase, SessionStore *session,
                                                     WorkspaceStore *workspace, FirmAPIClient apiClient,
                                                     QWidget *parent)
    : QDialog(parent), m_case(std::move(firmCase)), m_session(session), m_workspace(workspace),
      m_apiClient(std::move(apiClient))
{
    setObjectName(QStringLiteral("caseAccessManagementSheet"));
    setModal(true);
    setWindowTitle(QStringLiteral("案件授权"));
    setMinimumSize(720, 560);
    setAutoFillBackground(true);
    MacTheme::setBackground(this, MacTheme::elevatedBackground);

    m_column = new QVBoxLayout(this);
    m_column->setContentsMargins(22, 22, 22, 22);
    m_column->setSpacing(16);

    auto *header = new QHBoxLayout;
    auto *titles = new QVBoxLayout;
    titles->setSpacing(4);
    titles->addWidget(MacTheme::label(QStringLiteral("案件授权"), MacTheme::font(TextStyle::title2, QFont::DemiBold),
                                      MacTheme::primaryText(), this));
    // The case name in full; past three lines it scrolls, so the content keeps its room.
    const QFont nameFont = MacTheme::font(TextStyle::body);
    auto *name = new ScrollingLabel(nameFont, MacTheme::secondaryText(), 3 * QFontMetrics(nameFont).lineSpacing(), this);
    name->setObjectName(QStringLiteral("sheetCaseNameArea"));
    name->label()->setObjectName(QStringLiteral("sheetCaseName"));
    name->setText(qtText(m_case.name));
    titles->addWidget(name);
    header->addLayout(titles, 1);
    auto *close = new QPushButton(QStringLiteral("关闭"), this);
    close->setObjectName(QStringLiteral("closeSheetButton"));
    MacSoftButtonStyle::apply(close, MacTheme::slate(), 30);
    connect(close, &QPushButton::clicked, this, &QDialog::reject);
    header->addWidget(close, 0, Qt::AlignTop);
    m_column->addLayout(header);
    applySheetBehaviour(this, nullptr);

    m_verifying = new ActivityLine(QStringLiteral("正在核验案件所有者与版本…"), this);
    m_verifying->setObjectName(QStringLiteral("ownerCheckProgress"));
    auto *centred = new QHBoxLayout;
    centred->addStretch(1);
    centred->addWidget(m_verifying);
    centred->addStretch(1);
    m_column->addStretch(1);
    m_column->addLayout(centred);
    m_column->addStretch(1);
}

void CaseAccessManagementSheet::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    if (!m_bootstrapped) {
        m_bootstrapped = true;
        bootstrap();
    }
}

void CaseAccessManagementSheet::bootstrap()
{
    if (m_store)
        return;
    // Below the header the sheet shows either the refusal or the store's content from here on.
    while (m_column->count() > 1) {
        QLayoutItem *item = m_column->takeAt(1);
        delete item;
    }
    m_verifying->hide();

    const auto &account = m_session->account();
    const auto &token = m_session->token();
    const bool owner = account && m_case.canManageAccess(account->id);
    if (!owner || !token) {
        m_bootstrapError = QString::fromUtf8(refusalText);
        auto *refusal = new UnavailablePlaceholder(QStringLiteral("无法管理授权"),
                                                   QStringLiteral("lock.trianglebadge.exclamationmark"),
                                                   *m_bootstrapError, this);
        refusal->setObjectName(QStringLiteral("caseAccessRefusal"));
        m_column->addWidget(refusal, 1);
        return;
    }

    m_store = new CaseAccessManagementStore(m_case.id, *m_case.caseVersion, token->accessToken,
                                            std::make_shared<FirmCaseAccessService>(m_apiClient),
                                            makeRefreshCaseVersion(token->accessToken), this);
    m_content = new CaseAccessManagementContent(m_store, this);
    m_column->addWidget(m_content, 1);
    m_store->load();
}

CaseAccessManagementStore::RefreshCaseVersion
CaseAccessManagementSheet::makeRefreshCaseVersion(const std::string &token) const
{
    // The token read when the sheet opened, the same client, and the workspace the shell shows.
    return [workspace = m_workspace, client = m_apiClient, caseID = m_case.id,
            token](std::function<void(std::optional<std::int64_t>)> completion) {
        if (!workspace) {
            completion(std::nullopt);
            return;
        }
        workspace->refresh(std::make_shared<FirmAPIWorkspaceService>(client), token,
                           [workspace, caseID, completion](WorkspaceStore::RefreshOutcome outcome) {
                               completion(workspace ? caseVersionAfterRefresh(*workspace, caseID, outcome)
                                                    : std::nullopt);
                           });
    };
}

} // namespace varnel
