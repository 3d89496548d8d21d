/*
 * Builds a scrolling page that shows the signed-in account as cards of label and value lines, or a
 * placeholder when the session holds no account. The constructor puts a lasting header and a
 * closing stretch in the page column, and render() fills the place between them. When SessionStore
 * signals a change, render() throws the old body away and builds a new one from the account held
 * at that moment. The card methods use the new body as their parent, so render() has to set m_body
 * before it calls them.
 */
#include "App/AccountSettingsView.h"

#include "App/BundleInfo.h"
#include "Layout/AdaptiveStack.h"
#include "Layout/PageScaffold.h"
#include "Session/SessionStore.h"
#include "Theme/MacButtonStyle.h"
#include "Theme/MacCard.h"
#include "Theme/MacTheme.h"
#include "Theme/StatusPill.h"
#include "Theme/SymbolIcon.h"
#include "Theme/SymbolTile.h"
#include "Theme/ThemeWidgets.h"
#include "Theme/UnavailablePlaceholder.h"

#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace varnel {

namespace {

using MacTheme::TextStyle;

QString qs(const std::string &text)
{
    return qtText(text);
}

QString orUnset(const std::optional<std::string> &value)
{
    // Only a missing value gets the fallback text; a value that is present but empty comes through
    // as empty text.
    return value ? qs(*value) : QStringLiteral("未设置");
}

// The heading goes into the content layout first, so whatever a caller adds afterwards stands
// below it.
MacCard *card(const QString &title, const QString &symbol, QWidget *parent)
{
    auto *result = new MacCard(16, true, parent);
    result->contentLayout()->setSpacing(14);
    auto *heading = new SymbolLabel(symbol, title, MacTheme::font(TextStyle::headline), MacTheme::primaryText());
    result->contentLayout()->addWidget(heading);
    return result;
}

// Returned without a parent, so the caller has to place the button in a container that takes
// ownership.
QPushButton *button(const QString &text, const QString &symbol, bool primary)
{
    auto *result = new QPushButton(text);
    // The icon's colour is chosen apart from the style applied below, so the two have to agree:
    // white goes with the primary style, blue with the soft one.
    result->setIcon(SymbolIcon::icon(symbol, primary ? QColor(Qt::white) : MacTheme::actionBlue()));
    if (primary)
        MacPrimaryButtonStyle::apply(result, MacTheme::actionBlue(), Qt::white, 34);
    else
        MacSoftButtonStyle::apply(result, MacTheme::actionBlue(), 30);
    // Shown and enabled; these actions do nothing yet.
    return result;
}

} // namespace

AccountSettingsView::AccountSettingsView(SessionStore *session, QWidget *parent) : QWidget(parent), m_session(session)
{
    setObjectName(QStringLiteral("accountSettingsView"));
    m_column = makeScrollPage(this);
    m_column->addWidget(makeHeader());
    // Takes the spare height, so a short page stays at the top. It is also the item the body goes
    // in front of: header, body, stretch.
    m_column->addStretch(1);
    connect(m_session, &SessionStore::changed, this, &AccountSettingsView::render);
    // Connecting delivers nothing by itself; without this call the page would show only its header
    // until the next session change.
    render();
}

// Runs once, from the constructor, so the header outlives every rebuild of the body. Text that
// depends on the account does not belong here, because a session change would leave it as it was.
QWidget *AccountSettingsView::makeHeader()
{
    auto *identity = new QWidget;
    auto *row = new QHBoxLayout(identity);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(14);
    row->addWidget(new SymbolTile(QStringLiteral("gearshape"), MacTheme::primaryBlue(), 36, 20, 8));
    auto *texts = new QVBoxLayout;
    texts->setSpacing(4);
    texts->addWidget(MacTheme::label(QStringLiteral("账户设置"), MacTheme::font(TextStyle::title2, QFont::DemiBold),
                                     MacTheme::primaryText()));
    // Its preferred width is the sentence unbroken, so it wraps only when the page is narrower than that.
    auto *subtitle = new NaturalWidthLabel(QStringLiteral("管理律所资料、当前登录账号、安全状态和客户端连接。"),
                                           MacTheme::font(TextStyle::subheadline), MacTheme::secondaryText(), 2);
    subtitle->setObjectName(QStringLiteral("settingsSubtitle"));
    texts->addWidget(subtitle);
    row->addLayout(texts, 1);

    auto *save = button(QStringLiteral("保存"), QStringLiteral("checkmark"), true);
    save->setObjectName(QStringLiteral("saveButton"));
    auto *header = new AdaptiveStack;
    header->setObjectName(QStringLiteral("settingsHeader"));
    header->setSpacing(14, 12);
    header->addWidget(identity);
    header->addStretch();
    header->addWidget(save);
    return header;
}

void AccountSettingsView::render()
{
    // Deleting a widget also takes it out of its layout, so the column is back to header and
    // stretch before the new body goes in. On the first call m_body is null and nothing happens.
    // The cards and rows go at once with the body, so no pointer to them may be kept across a
    // session change.
    delete m_body;
    m_body = new QWidget;
    auto *column = new QVBoxLayout(m_body);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(18);
    // The account is turned into label text right here, so a later change to it reaches the screen
    // only through another render().
    if (const auto &account = m_session->account()) {
        column->addWidget(firmProfileCard(*account));
        column->addWidget(currentAccountCard(*account));
        column->addWidget(securityCard());
    } else {
        auto *placeholder = new UnavailablePlaceholder(QStringLiteral("账户设置"), QStringLiteral("gearshape"),
                                                       QStringLiteral("登录后查看律所资料和账号安全。"));
        placeholder->setObjectName(QStringLiteral("settingsPlaceholder"));
        placeholder->setMinimumHeight(320);
        column->addWidget(placeholder);
    }
    // Index 1 lies between the header and the stretch. The body has no parent until this call
    // hands it to the page.
    m_column->insertWidget(1, m_body);
}

QWidget *AccountSettingsView::firmProfileCard(const FirmAccount &account)
{
    auto *result = card(QStringLiteral("律所资料"), QStringLiteral("building.2"), m_body);
    result->setObjectName(QStringLiteral("firmProfileCard"));
    auto *lines = result->contentLayout();
    lines->addWidget(new SettingsInfoRow(QStringLiteral("律所名称"), qs(account.firmName)));
    lines->addWidget(new SettingsInfoRow(QStringLiteral("律所简称"), orUnset(account.firmShortName)));
    lines->addWidget(new SettingsInfoRow(QStringLiteral("执业证号"), orUnset(account.licenseNumber)));
    // Laid out by hand because the value is a pill, while SettingsInfoRow takes only text.
    auto *verification = new QHBoxLayout;
    auto *name = MacTheme::label(QStringLiteral("认证状态"), MacTheme::font(TextStyle::subheadline), MacTheme::secondaryText());
    // The same 76 that SettingsInfoRow passes to InfoRow; change both together, or this line no
    // longer matches the rows above it.
    name->setFixedWidth(76);
    verification->addWidget(name);
    auto *pill = new StatusPill(account.verified ? QStringLiteral("已认证") : QStringLiteral("待认证"));
    pill->setObjectName(QStringLiteral("verificationPill"));
    verification->addWidget(pill);
    verification->addStretch(1);
    lines->addLayout(verification);
    return result;
}

// Email and phone are optional, the other three values are not. An account without a phone still
// gets its phone row, reading 未设置, so the card has five rows for every account.
QWidget *AccountSettingsView::currentAccountCard(const FirmAccount &account)
{
    auto *result = card(QStringLiteral("当前账号"), QStringLiteral("person.crop.circle"), m_body);
    result->setObjectName(QStringLiteral("currentAccountCard"));
    auto *lines = result->contentLayout();
    lines->addWidget(new SettingsInfoRow(QStringLiteral("登录名"), qs(account.username)));
    lines->addWidget(new SettingsInfoRow(QStringLiteral("邮箱"), orUnset(account.email)));
    lines->addWidget(new SettingsInfoRow(QStringLiteral("手机"), orUnset(account.phone)));
    lines->addWidget(new SettingsInfoRow(QStringLiteral("账号类型"), qs(account.accountType)));
    lines->addWidget(new SettingsInfoRow(QStringLiteral("成员角色"), qs(account.memberRole)));
    return result;
}

// Takes no account because none of its lines depend on one; render() still adds it only when the
// session has an account.
QWidget *AccountSettingsView::securityCard()
{
    auto *result = card(QStringLiteral("安全与连接"), QStringLiteral("lock.shield"), m_body);
    result->setObjectName(QStringLiteral("securityCard"));
    auto *lines = result->contentLayout();
    lines->addWidget(new SettingsInfoRow(QStringLiteral("登录凭证"), QStringLiteral("保存在系统钥匙串")));
    lines->addWidget(new SettingsInfoRow(QStringLiteral("数据同步"), QStringLiteral("始终连接线上后端，断网时显示本地数据")));
    // The direct text sends the user to the toolbar, where FirmShellView adds its update button
    // only when the channel is not appStore. The two conditions have to stay in step, or the row
    // would point to a button that is not there.
    auto *updates = new SettingsInfoRow(QStringLiteral("客户端更新"),
                                        currentDistributionChannel() == AppDistributionChannel::appStore
                                            ? QStringLiteral("由 TestFlight 或 App Store 管理")
                                            : QStringLiteral("通过工具栏检查更新"));
    updates->setObjectName(QStringLiteral("updateNoteRow"));
    lines->addWidget(updates);
    auto *buttons = new AdaptiveStack;
    buttons->setObjectName(QStringLiteral("securityButtons"));
    buttons->setSpacing(10, 10);
    buttons->addWidget(button(QStringLiteral("修改密码"), QStringLiteral("key"), false));
    buttons->addWidget(button(QStringLiteral("连接配置"), QStringLiteral("network"), false));
    buttons->addWidget(button(QStringLiteral("导出登录日志"), QStringLiteral("doc.text"), false));
    buttons->addStretch();
    lines->addWidget(buttons);
    return result;
}

SettingsInfoRow::SettingsInfoRow(const QString &label, const QString &value, QWidget *parent)
    : InfoRow(label, value, 76, 2, parent)
{
    setObjectName(QStringLiteral("settingsInfoRow"));
}

} // namespace varnel
