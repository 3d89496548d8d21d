/*
 * Builds and drives a two-step sign-in card: a brand panel beside a form that shows either the
 * firm, account and password rows or a one-time code row. The session store decides the step, the
 * error and the busy state; its changed signal runs render(), which also fits the card's height
 * and moves the keyboard. Typing, hovering and the spinner's timer take the shorter path through
 * renderSubmitButton(). Input leaves through submit(), which hands it to the constructor's two
 * callbacks. One eased value from 0 to 1 drives the card's fade and rise when it is first shown.
 */
#include "App/LoginView.h"

#include "App/FreedMemory.h"
#include "App/LoginBackdrop.h"
#include "App/LoginField.h"
#include "Behaviour/ApplicationBehaviour.h"
#include "Behaviour/EasedValue.h"
#include "Behaviour/WriteButton.h"
#include "Session/SessionStore.h"
#include "Theme/AccessibleUnit.h"
#include "Theme/MacButtonStyle.h"
#include "Theme/MacTheme.h"
#include "Theme/SymbolIcon.h"
#include "Theme/ThemeWidgets.h"
#include "Transport/UnicodeText.h"

#include <QEvent>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QRadialGradient>
#include <QSpacerItem>
#include <QTimer>
#include <QVBoxLayout>

#include <cmath>
#include <utility>

namespace varnel {

namespace {

constexpr int brandWidth = 360;
constexpr int formWidth = 480;
// The card's least height: fitCard() grows the card from here and does not go below it, even in a
// window too low to hold it.
constexpr int cardHeight = 540;
constexpr qreal cardRadius = 18;
constexpr int entranceDurationMs = 280;
constexpr qreal entranceRise = 14;
constexpr int iconEdge = 132;
constexpr qreal iconRadius = 22;
constexpr int arrowShiftDurationMs = 120;
// Room around the card for its shadow (radius 30, 18 down).
constexpr QMargins cardShadowMargins(32, 16, 32, 52);

QString text(const char *utf8)
{
    return QString::fromUtf8(utf8);
}

// The card: brand gradient on the left, white form on the right, one rounded outline.
class Card : public QWidget
{
public:
    explicit Card(QWidget *parent) : QWidget(parent)
    {
        setObjectName(QStringLiteral("loginCard"));
        setFixedSize(brandWidth + formWidth, cardHeight);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const QRectF bounds = rect();
        QPainterPath outline;
        outline.addRoundedRect(bounds, cardRadius, cardRadius);
        // The two halves are plain rectangles; the clip gives them the rounded corners. It is
        // lifted before the outline, which the same edge could otherwise cut into.
        painter.setClipPath(outline);
        const QRectF brand(0, 0, brandWidth, height());
        QLinearGradient gradient(brand.topLeft(), brand.bottomRight());
        gradient.setColorAt(0, MacTheme::brandNavy());
        gradient.setColorAt(1, QColor::fromRgbF(0.07f, 0.21f, 0.43f));
        painter.fillRect(brand, gradient);
        painter.fillRect(QRectF(brandWidth, 0, formWidth, height()), MacTheme::panelBackground());
        painter.setClipping(false);
        QPainterPath stroke;
        stroke.addRoundedRect(bounds.adjusted(0.5, 0.5, -0.5, -0.5), cardRadius, cardRadius);
        painter.setPen(QPen(MacTheme::withOpacity(MacTheme::brandNavy(), 0.08), 1));
        painter.drawPath(stroke);
    }
};

// The brand mark in place of an application icon: gold scales on a deep blue tile.
class BrandMark : public QWidget
{
public:
    explicit BrandMark(QWidget *parent) : QWidget(parent)
    {
        setObjectName(QStringLiteral("loginBrandMark"));
        setFixedSize(iconEdge, iconEdge);
    }

    void setScale(qreal scale)
    {
        m_scale = scale;
        update();
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const QPointF center = QRectF(rect()).center();
        // Scales about the middle instead of the top left corner. With the centre at 66 and a
        // scale of 0.96, the left edge at 0 lands on 66 - 66 * 0.96 = 2.64, and the right edge
        // moves in by as much.
        painter.translate(center);
        painter.scale(m_scale, m_scale);
        painter.translate(-center);

        const QRectF tile = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
        QPainterPath shape;
        shape.addRoundedRect(tile, iconRadius, iconRadius);
        QLinearGradient fill(tile.topLeft(), tile.bottomRight());
        fill.setColorAt(0, QColor::fromRgbF(0.14f, 0.32f, 0.58f));
        fill.setColorAt(1, QColor::fromRgbF(0.04f, 0.14f, 0.31f));
        painter.fillPath(shape, fill);
        QRadialGradient glow(QPointF(tile.left() + 36, tile.top() + 30), 90);
        glow.setColorAt(0, MacTheme::withOpacity(Qt::white, 0.16));
        glow.setColorAt(1, MacTheme::withOpacity(Qt::white, 0));
        painter.fillPath(shape, glow);

        // Drawn on a 132-point grid.
        painter.scale(width() / 132.0, height() / 132.0);
        // Laid in grid coordinates, so post, beam, cords and pans share one sweep from y = 30 to
        // 104 instead of each having its own.
        QLinearGradient gold(QPointF(0, 30), QPointF(0, 104));
        gold.setColorAt(0, QColor::fromRgbF(0.98f, 0.84f, 0.50f));
        gold.setColorAt(1, MacTheme::brandGold());
        const QPen beam(QBrush(gold), 4.5, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
        const QPen cord(QBrush(gold), 2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
        painter.setPen(beam);
        painter.drawLine(QPointF(66, 38), QPointF(66, 96));
        painter.drawLine(QPointF(34, 47), QPointF(98, 47));
        painter.drawLine(QPointF(48, 98), QPointF(84, 98));
        painter.setPen(Qt::NoPen);
        painter.setBrush(QBrush(gold));
        painter.drawEllipse(QPointF(66, 34), 5, 5);
        // For x = 38 the cords run from (38, 47) to (27, 74) and (49, 74), and the pan spans 24 to
        // 52. Its curve has a control point at y = 90 but sinks only to y = 82.
        for (const qreal x : { 38.0, 94.0 }) {
            painter.setPen(cord);
            painter.drawLine(QPointF(x, 47), QPointF(x - 11, 74));
            painter.drawLine(QPointF(x, 47), QPointF(x + 11, 74));
            QPainterPath pan;
            pan.moveTo(x - 14, 74);
            pan.quadTo(x, 90, x + 14, 74);
            pan.closeSubpath();
            painter.setPen(Qt::NoPen);
            painter.drawPath(pan);
        }
        // Drops the grid's scaling together with the mark's own, then puts the mark's back:
        // `shape` is in widget coordinates, and its outline must land on the tile filled above.
        painter.resetTransform();
        painter.translate(center);
        painter.scale(m_scale, m_scale);
        painter.translate(-center);
        painter.setBrush(Qt::NoBrush);
        painter.setPen(QPen(MacTheme::withOpacity(MacTheme::brandGold(), 0.28), 1));
        painter.drawPath(shape);
    }

private:
    qreal m_scale = 1;
};

// A login row named for tests and accessibility tools: "<name>Field" around "<name>Input".
template <typename Row>
Row *namedRow(const char *title, const char *name)
{
    auto *row = new Row(text(title));
    row->setObjectName(QString::fromLatin1(name) + QStringLiteral("Field"));
    row->input()->setObjectName(QString::fromLatin1(name) + QStringLiteral("Input"));
    return row;
}

// One step's group of rows.
QVBoxLayout *stepLayout(QWidget *step)
{
    auto *layout = new QVBoxLayout(step);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(16);
    return layout;
}

// Draws one still of the spinner from a running counter; the caller advances it and wraps the
// result in an icon. The picture is sized in device pixels but drawn in units of `edge`: 32 at a
// ratio of 2 gives 64 pixels.
QPixmap spinnerFrame(int frame, int edge, qreal devicePixelRatio)
{
    constexpr int spokes = 8;
    QPixmap pixmap(QSize(edge, edge) * devicePixelRatio);
    pixmap.setDevicePixelRatio(devicePixelRatio);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.translate(edge / 2.0, edge / 2.0);
    for (int i = 0; i < spokes; ++i) {
        // Steps since the head passed this spoke; adding `spokes` keeps the remainder from going
        // negative. At frame 10, spoke 2 has age 0 and full opacity, spoke 1 has age 1 and 0.89,
        // and spoke 3, the next in line, has age 7 and 0.23.
        const int age = (frame - i + spokes) % spokes;
        painter.setPen(QPen(MacTheme::withOpacity(Qt::black, 1.0 - age * 0.11), edge / 10.0, Qt::SolidLine, Qt::RoundCap));
        painter.save();
        painter.rotate(360.0 * i / spokes);
        painter.drawLine(QPointF(0, -edge * 0.24), QPointF(0, -edge * 0.44));
        painter.restore();
    }
    return pixmap;
}

} // namespace

// Holds the card with room for its shadow; fades as one piece during the entrance.
class LoginView::CardHost : public QWidget
{
public:
    explicit CardHost(QWidget *parent) : QWidget(parent), m_card(new Card(this))
    {
        setObjectName(QStringLiteral("loginCardHost"));
        // The shadow falls outside the card's rectangle, so the host that paints it is larger: 840
        // by 540 becomes 904 by 608.
        setFixedSize(m_card->size().grownBy(cardShadowMargins));
        m_card->move(cardShadowMargins.left(), cardShadowMargins.top());
    }

    Card *card() const { return m_card; }

    void setCardHeight(int height)
    {
        m_card->setFixedHeight(height);
        setFixedSize(m_card->size().grownBy(cardShadowMargins));
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        MacTheme::paintShadow(painter, QRectF(m_card->geometry()), cardRadius,
                              MacTheme::withOpacity(MacTheme::brandNavy(), 0.16), 30, QPointF(0, 18));
    }

private:
    Card *m_card;
};

// The left panel: mark, name, edition, tagline and a short gold rule.
class LoginView::BrandPanel : public QWidget
{
public:
    explicit BrandPanel(QWidget *parent) : QWidget(parent), m_mark(new BrandMark(this))
    {
        setFixedSize(brandWidth, cardHeight);
        // Its texts sit on the card's navy, in both appearances.
        MacTheme::setGround(this, [](const QColor &) {
            // The midpoint of the gradient in Card::paintEvent, whose lower colour is repeated
            // here: a change to one needs the same change in the other.
            return MacTheme::mix(MacTheme::brandNavy(), QColor::fromRgbF(0.07f, 0.21f, 0.43f), 0.5);
        });
        auto *layout = new QVBoxLayout(this);
        layout->setContentsMargins(36, 36, 36, 36);
        layout->setSpacing(0);
        layout->addWidget(m_mark, 0, Qt::AlignLeft);
        layout->addSpacing(30);
        auto *name = MacTheme::label(QStringLiteral("Morvale"), MacTheme::serifFont(38, QFont::Bold),
                                     MacTheme::brandGold(), this);
        name->setObjectName(QStringLiteral("brandName"));
        layout->addWidget(name);
        layout->addSpacing(8);
        layout->addWidget(MacTheme::label(text("律所版"), MacTheme::systemFont(18, QFont::DemiBold),
                                          MacTheme::withOpacity(Qt::white, 0.88), this));
        layout->addSpacing(18);
        layout->addWidget(MacTheme::label(text("专业法律业务工作台"), MacTheme::systemFont(15, QFont::Medium),
                                          MacTheme::withOpacity(Qt::white, 0.68), this));
        // Spare height collects here, so the rule stays at the bottom when fitCard() makes the
        // panel taller.
        layout->addStretch(1);
        auto *rule = new QWidget(this);
        rule->setFixedSize(72, 2);
        rule->setAutoFillBackground(true);
        MacTheme::setBackground(rule, MacTheme::withOpacity(MacTheme::brandGold(), 0.72));
        layout->addWidget(rule, 0, Qt::AlignLeft);
    }

    // `appeared` runs from 0 (not yet shown) to 1; `scaled` says whether the mark may grow in.
    void setAppearance(qreal appeared, bool scaled)
    {
        m_appeared = appeared;
        // Halfway through, at 0.5, the mark stands at 0.98. Without motion it keeps its full size,
        // while the shadow still follows `appeared`.
        m_mark->setScale(scaled ? 0.96 + 0.04 * appeared : 1.0);
        update();
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        // Painted by the panel, since the mark's own widget ends at the tile's edge and would clip
        // it. A parent paints before its children, so the shadow lies under the mark; its opacity
        // runs from 0.10 to 0.24.
        MacTheme::paintShadow(painter, QRectF(m_mark->geometry()), iconRadius,
                              MacTheme::withOpacity(MacTheme::brandGold(), 0.10 + 0.14 * m_appeared), 22,
                              QPointF(0, 12));
    }

private:
    BrandMark *m_mark;
    qreal m_appeared = 0;
};

// The session is read in here already, so it must not be null. The brand panel's parent is the
// host's card, so the class must declare m_cardHost before m_brand: members are initialised in
// declaration order, whatever this list says. With reduced motion the entrance starts at its end
// value, 1.
LoginView::LoginView(SessionStore *session, OnSubmit onSubmit, OnVerifyMFA onVerifyMFA,
                     APIConfiguration configuration, QWidget *parent)
    : QWidget(parent), m_session(session), m_onSubmit(std::move(onSubmit)), m_onVerifyMFA(std::move(onVerifyMFA)),
      m_configuration(std::move(configuration)), m_backdrop(new LoginBackdrop(this)), m_cardHost(new CardHost(this)),
      m_brand(new BrandPanel(m_cardHost->card())), m_spinner(new QTimer(this)),
      m_entrance(new EasedValue(MacTheme::reduceMotion() ? 1 : 0, this)), m_arrowShift(new EasedValue(0, this))
{
    setObjectName(QStringLiteral("loginView"));
    auto *row = new QHBoxLayout(m_cardHost->card());
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    row->addWidget(m_brand);
    row->addWidget(buildForm());

    // Eight frames of 80 ms make one turn in 0.64 s.
    m_spinner->setInterval(80);
    connect(m_spinner, &QTimer::timeout, this, [this] {
        ++m_spinnerFrame;
        renderSubmitButton();
    });
    connect(m_entrance, &EasedValue::valueChanged, this, &LoginView::applyEntrance);
    connect(m_arrowShift, &EasedValue::valueChanged, this, [this](qreal shift) { MacButtonStyle::setIconShift(m_submit, shift); });
    connect(m_session, &SessionStore::changed, this, &LoginView::render);

    // Set before the first render(), which then sees no change of step and leaves the keyboard
    // alone; showEvent() gives the first focus. The form must be built by now, as render() writes
    // to its widgets.
    m_showsCodeStep = m_session->requiresProfessionalMFA();
    applyEntrance();
    render();
}

LoginView::~LoginView() = default;

// Runs once, from the constructor, which gives the returned form its parent by adding it to the
// card's row. The rows of both steps are made here; render() only switches their visibility, so a
// change of step does not itself empty a field.
QWidget *LoginView::buildForm()
{
    auto *form = new QWidget;
    // fitCard() and render() look the form up by this name under the card, and fitCard() uses the
    // result unchecked, so the name must stay the same in these places.
    form->setObjectName(QStringLiteral("loginForm"));
    form->setFixedSize(formWidth, cardHeight);
    // It lies on the card's panel, which the card paints: its fields' edges and its texts are shaded against that.
    MacTheme::setGround(form, [](const QColor &) { return MacTheme::panelBackground(); });
    auto *column = new QVBoxLayout(form);
    // No bottom margin: the spacer that ends the column holds those 42 pixels, because a spacer
    // can shrink and a margin cannot.
    column->setContentsMargins(42, 42, 42, 0);
    column->setSpacing(24);

    auto *header = new QVBoxLayout;
    header->setSpacing(10);
    m_title = MacTheme::label({}, MacTheme::systemFont(30, QFont::DemiBold), MacTheme::brandNavy());
    m_title->setObjectName(QStringLiteral("loginTitle"));
    m_subtitle = MacTheme::label({}, MacTheme::font(MacTheme::TextStyle::subheadline), MacTheme::secondaryText());
    m_subtitle->setObjectName(QStringLiteral("loginSubtitle"));
    header->addWidget(m_title);
    header->addWidget(m_subtitle);
    column->addLayout(header);

    m_credentials = new QWidget;
    auto *credentials = stepLayout(m_credentials);
    m_firmName = namedRow<LoginField>("律所名称", "firmName");
    m_username = namedRow<LoginField>("账号", "username");
    m_password = namedRow<LoginSecureField>("密码", "password");
    credentials->addWidget(m_firmName);
    credentials->addWidget(m_username);
    credentials->addWidget(m_password);
    column->addWidget(m_credentials);

    m_codeStep = new QWidget;
    auto *code = stepLayout(m_codeStep);
    m_totp = namedRow<LoginSecureField>("动态验证码", "totp");
    auto *note = MacTheme::label(text("验证码仅在本次验证请求内存中使用，不写入 Keychain。"),
                                 MacTheme::font(MacTheme::TextStyle::caption), MacTheme::secondaryText());
    note->setObjectName(QStringLiteral("totpNote"));
    note->setWordWrap(true);
    code->addWidget(m_totp);
    code->addWidget(note);
    column->addWidget(m_codeStep);

    // The service's words whole, however long: past the room the card has in the window they scroll, and the
    // fields keep their height.
    m_error = new ScrollingLabel(MacTheme::font(MacTheme::TextStyle::footnote), MacTheme::danger(), QWIDGETSIZE_MAX);
    m_error->setObjectName(QStringLiteral("loginErrorArea"));
    m_error->label()->setObjectName(QStringLiteral("loginError"));
    readAsAlert(m_error->label());
    column->addWidget(m_error);

    m_submit = new QPushButton;
    m_submit->setObjectName(QStringLiteral("submitButton"));
    guardWriteButton(m_submit);
    MacPrimaryButtonStyle::apply(m_submit, MacTheme::brandGold(), MacTheme::brandNavy(), 48);
    m_submit->setFont(MacTheme::font(MacTheme::TextStyle::headline));
    m_submit->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    m_submit->setAutoDefault(false);
    m_submit->installEventFilter(this);
    connect(m_submit, &QPushButton::clicked, this, [this] {
        if (canSubmit())
            submit();
    });
    column->addWidget(m_submit);

    auto *footer = new QHBoxLayout;
    footer->setSpacing(8);
    auto *lock = new QLabel;
    lock->setTextFormat(Qt::PlainText);
    SymbolIcon::setPicture(lock, QStringLiteral("lock.shield"), 14, MacTheme::secondaryText());
    footer->addWidget(lock);
    footer->addWidget(MacTheme::label(text("账号信息将被安全处理。"), MacTheme::font(MacTheme::TextStyle::caption),
                                      MacTheme::secondaryText()));
    footer->addStretch(1);
    column->addLayout(footer);
    column->addStretch(1);
    // The bottom padding gives way first when an error line needs the room, rather than squeezing the fields.
    column->addSpacerItem(new QSpacerItem(0, 42, QSizePolicy::Minimum, QSizePolicy::Preferred));

    const std::pair<LoginField *, Field> fields[] = {
        { m_firmName, Field::firmName }, { m_username, Field::username }, { m_password, Field::password },
        { m_totp, Field::totp } };
    for (const auto &[field, target] : fields) {
        connect(field->input(), &QLineEdit::returnPressed, this, [this, target] { onReturnPressed(target); });
        connect(field->input(), &QLineEdit::textChanged, this, &LoginView::renderSubmitButton);
    }
    return form;
}

// The button's state, its click and the Return key all depend on this answer, so a rule changed
// here holds for the three of them.
bool LoginView::canSubmit() const
{
    if (m_session->isSigningIn())
        return false;
    if (m_session->requiresProfessionalMFA()) {
        // Counted as the user sees characters; neither trimmed nor limited to digits.
        const std::size_t length = unicode::graphemeCount(m_totp->text().toStdString());
        // Both bounds count as valid: five characters are refused, six and eight pass, nine are
        // refused.
        return length >= 6 && length <= 8;
    }
    // The firm may stay empty; submit() then passes on no firm at all.
    return !m_username->text().isEmpty() && !m_password->text().isEmpty();
}

// Checks nothing itself: callers ask canSubmit() first. The secret is copied out and its field
// emptied before the callback runs, so the field is already blank when an answer or error arrives.
// Emptying it also emits textChanged, which runs renderSubmitButton() and disables the button.
void LoginView::submit()
{
    if (m_session->requiresProfessionalMFA()) {
        const std::string code = m_totp->text().toStdString();
        m_totp->clear();
        m_onVerifyMFA(code);
        return;
    }
    FirmAPIClient client(m_configuration);
    const std::string password = m_password->text().toStdString();
    m_password->clear();
    const std::string username = m_username->text().toStdString();
    // An empty firm field means no firm; anything else, blanks included, is sent as typed.
    const QString firm = m_firmName->text();
    std::optional<std::string> firmName;
    if (!firm.isEmpty())
        firmName = firm.toStdString();
    m_onSubmit(std::move(client), username, password, std::move(firmName));
}

// Return moves on from the firm to the account, or from the account to the password, and then
// submits if the step is complete. With account and password already filled in, Return in the firm
// row thus does both.
void LoginView::onReturnPressed(Field field)
{
    if (field == Field::firmName)
        focus(Field::username);
    else if (field == Field::username)
        focus(Field::password);
    if (canSubmit())
        submit();
}

void LoginView::focus(Field field)
{
    switch (field) {
    case Field::firmName: m_firmName->input()->setFocus(Qt::OtherFocusReason); break;
    case Field::username: m_username->input()->setFocus(Qt::OtherFocusReason); break;
    case Field::password: m_password->input()->setFocus(Qt::OtherFocusReason); break;
    case Field::totp: m_totp->input()->setFocus(Qt::OtherFocusReason); break;
    }
}

// Brings the form in line with the session. Visibility and error text are set before fitCard(),
// whose layout measure leaves hidden rows out; focus comes last, once the step it goes to is
// showing.
void LoginView::render()
{
    const bool codeStep = m_session->requiresProfessionalMFA();
    m_title->setText(codeStep ? text("双重验证") : text("登录"));
    m_subtitle->setText(codeStep ? text("输入当前验证器中的动态验证码") : text("请输入律所名称、账号和密码"));
    m_credentials->setVisible(!codeStep);
    m_codeStep->setVisible(codeStep);

    const auto &error = m_session->errorMessage();
    const bool signingIn = m_session->isSigningIn();
    // True only on the pass where signing in ends with an error: the exchange stores the new state
    // and returns the old. Another change signal with the same error finds the old state idle and
    // gives false, so the keyboard is not pulled back again.
    const bool refused = std::exchange(m_wasSigningIn, signingIn) && !signingIn && error.has_value();
    m_error->setText(error ? QString::fromStdString(*error) : QString());
    m_error->setVisible(error.has_value());
    renderSubmitButton();
    fitCard();

    if (codeStep != m_showsCodeStep) {
        m_showsCodeStep = codeStep;
        focus(codeStep ? Field::totp : Field::firmName);
    } else if (refused) {
        // The field the refused attempt emptied takes the keyboard back from the disabled button a click left it on,
        // so the next code typed goes in and Return sends it.
        LoginSecureField *emptied = codeStep ? m_totp : m_password;
        focusCodeFieldAgain(emptied->input(), m_cardHost->card()->findChild<QWidget *>(QStringLiteral("loginForm")));
    }
}

// Runs on text changes, hover changes and spinner ticks as well as from render(), so it touches
// the button alone and leaves the card's size and the focus as they are.
void LoginView::renderSubmitButton()
{
    const bool signingIn = m_session->isSigningIn();
    const bool enabled = canSubmit();
    m_submit->setEnabled(enabled);
    if (signingIn) {
        // Starting a running timer begins its interval anew, so calls less than 80 ms apart would
        // hold the spinner still.
        if (!m_spinner->isActive())
            m_spinner->start();
        m_submit->setText(text("登录中"));
        m_submit->setIcon(QIcon(spinnerFrame(m_spinnerFrame, 32, devicePixelRatioF())));
        MacButtonStyle::setIconTrailing(m_submit, false);
    } else {
        m_spinner->stop();
        m_submit->setText(m_session->requiresProfessionalMFA() ? text("验证并进入") : text("进入工作台"));
        m_submit->setIcon(SymbolIcon::icon(QStringLiteral("arrow.right"), MacTheme::brandNavy(), SymbolIcon::Weight::semibold));
        MacButtonStyle::setIconTrailing(m_submit, true);
    }
    // Outside these conditions the target is 0, which also brings back an arrow that was shifted
    // when signing in began.
    const bool shifted = m_isSubmitHovered && enabled && !signingIn && !MacTheme::reduceMotion();
    m_arrowShift->setTarget(shifted ? 2 : 0, arrowShiftDurationMs);
}

bool LoginView::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_submit && (event->type() == QEvent::Enter || event->type() == QEvent::Leave)) {
        m_isSubmitHovered = event->type() == QEvent::Enter;
        renderSubmitButton();
    }
    return QWidget::eventFilter(watched, event);
}

void LoginView::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // A view that is hidden and shown again neither replays the entrance nor has its focus reset.
    if (m_hasAppeared)
        return;
    m_hasAppeared = true;
    focus(m_session->requiresProfessionalMFA() ? Field::totp : Field::firmName);
    m_entrance->setTarget(1, entranceDurationMs);
    // m_hasAppeared has just turned true, and applyEntrance() reads it. With reduced motion the
    // value is 1 already, so this call brings the brand's shadow to full without waiting for a
    // change signal.
    applyEntrance();
}

void LoginView::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    m_backdrop->setGeometry(rect());
    fitCard();
    // fitCard() returns early when the card's height stays the same, but a new window size still
    // calls for centring.
    placeCard();
}

void LoginView::fitCard()
{
    // The card grows for what the form needs (an error of several lines), within the window; an error longer than
    // that scrolls in the room left to it.
    QWidget *form = m_cardHost->card()->findChild<QWidget *>(QStringLiteral("loginForm"));
    // A window 800 high leaves 800 - 16 - 52 = 732. A very low one gives a negative room, which
    // the floor of cardHeight below makes harmless.
    const int room = height() > 0 ? height() - cardShadowMargins.top() - cardShadowMargins.bottom() : cardHeight;
    // Lifts the limit an earlier run may have set, so the error is measured whole and can grow
    // back in a taller window.
    m_error->setMaximumTextHeight(QWIDGETSIZE_MAX);
    int needed = form->layout()->totalHeightForWidth(formWidth);
    // isHidden() rather than isVisible(), which is also false for a label meant to show while the
    // window itself is not on screen.
    if (needed > room && !m_error->isHidden()) {
        const QMargins margins = form->layout()->contentsMargins();
        const int whole = m_error->heightForWidth(formWidth - margins.left() - margins.right());
        const int threeLines = 3 * m_error->label()->fontMetrics().lineSpacing();
        // Takes the excess off the error alone. With 732 of room, 900 needed and an error 400
        // high, it keeps 400 - 168 = 232. Three lines are kept even if the form then stays too
        // tall.
        m_error->setMaximumTextHeight(std::max(whole - (needed - room), threeLines));
        needed = form->layout()->totalHeightForWidth(formWidth);
    }
    const int shown = std::max(cardHeight, std::min(needed, room));
    if (shown == m_cardHost->card()->height())
        return;
    form->setFixedHeight(shown);
    m_brand->setFixedHeight(shown);
    m_cardHost->setCardHeight(shown);
    placeCard();
}

// Centres the card, not its host, whose shadow margins are unequal. In a window of 1200 by 800, a
// card of 840 by 540 puts the host at x = 180 - 32 = 148 and y = 130 - 16 = 114, plus a rise that
// starts at 14 and is 7 halfway.
void LoginView::placeCard()
{
    const QSize card = m_cardHost->card()->size();
    const int x = (width() - card.width()) / 2 - cardShadowMargins.left();
    const int y = (height() - card.height()) / 2 - cardShadowMargins.top();
    const int rise = int(std::lround(entranceRise * (1 - m_entrance->value())));
    m_cardHost->move(x, y + rise);
}

void LoginView::applyEntrance()
{
    const qreal shown = m_entrance->value();
    if (shown < 1) {
        // Null on the first pass, when no effect is set; the one made then belongs to the host and
        // serves the rest of the fade.
        auto *opacity = qobject_cast<QGraphicsOpacityEffect *>(m_cardHost->graphicsEffect());
        if (!opacity) {
            opacity = new QGraphicsOpacityEffect;
            m_cardHost->setGraphicsEffect(opacity);
        }
        opacity->setOpacity(shown);
    } else if (m_cardHost->graphicsEffect()) {
        // Fully shown: no offscreen pass for the card from here on, and the card-sized picture the fade drew it
        // through goes back to the system.
        m_cardHost->setGraphicsEffect(nullptr);
        // Setting a null effect deleted the old one, so later calls skip this branch and the
        // release is asked for once.
        releaseFreedMemory();
    }
    // Before the first show the brand is held at 0, also with reduced motion, where `shown` is 1
    // from the start.
    m_brand->setAppearance(m_hasAppeared ? shown : 0, !MacTheme::reduceMotion());
    placeCard();
}

} // namespace varnel
