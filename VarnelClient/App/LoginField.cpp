#include "App/LoginField.h"

#include "Behaviour/EasedValue.h"
#include "Theme/MacTheme.h"
#include "Theme/Marks.h"

#include <QEvent>
#include <QGraphicsDropShadowEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QProxyStyle>
#include <QVBoxLayout>

namespace varnel {

namespace {

constexpr int fieldHeight = 42;
constexpr qreal fieldRadius = 9;
constexpr int focusDurationMs = 140;

// Masks with a bullet: the platform's disc is drawn far larger than the text beside it.
class SecureInputStyle : public QProxyStyle
{
public:
    int styleHint(StyleHint hint, const QStyleOption *option, const QWidget *widget,
                  QStyleHintReturn *returnData) const override
    {
        if (hint == SH_LineEdit_PasswordCharacter)
            return 0x2022;
        return QProxyStyle::styleHint(hint, option, widget, returnData);
    }
};

} // namespace

// The rounded input surface; `progress` runs from 0 (unfocused) to 1 (focused).
class LoginField::Frame : public QWidget
{
public:
    explicit Frame(QWidget *parent) : QWidget(parent), m_shadow(new QGraphicsDropShadowEffect)
    {
        setFixedHeight(fieldHeight);
        m_shadow->setBlurRadius(16);
        m_shadow->setOffset(0, 4);
        setGraphicsEffect(m_shadow);
        setProgress(0);
    }

    void setProgress(qreal progress)
    {
        m_progress = progress;
        m_shadow->setColor(MacTheme::withOpacity(MacTheme::actionBlue(), 0.08 * progress));
        // No glow to draw: skip the effect's offscreen pass.
        m_shadow->setEnabled(progress > 0);
        update();
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        // Focused, the line grows into the ring every control shares: a pale line alone does not tell which field
        // has the keyboard.
        const qreal lineWidth = 1.0 + (focusedFieldEdgeWidth - 1) * m_progress;
        const QRectF bounds = QRectF(rect()).adjusted(lineWidth / 2, lineWidth / 2, -lineWidth / 2, -lineWidth / 2);
        QPainterPath shape;
        shape.addRoundedRect(bounds, fieldRadius, fieldRadius);
        const QColor ground = MacTheme::groundUnder(this);
        const QColor fill = MacTheme::withOpacity(MacTheme::panelBackground(), 0.76 + 0.18 * m_progress);
        painter.fillPath(shape, fill);
        // At rest, an edge that finds the empty field on the card as plainly as any field's edge is found.
        const QColor resting = MacTheme::fieldEdge(ground, MacTheme::over(fill, ground));
        const QColor border = MacTheme::mix(resting, MacTheme::focusRing(), m_progress);
        painter.setPen(QPen(border, lineWidth));
        painter.drawPath(shape);
    }

private:
    QGraphicsDropShadowEffect *m_shadow;
    qreal m_progress = 0;
};

LoginField::LoginField(const QString &title, QWidget *parent) : LoginField(title, QLineEdit::Normal, parent) { }

LoginField::LoginField(const QString &title, QLineEdit::EchoMode echoMode, QWidget *parent)
    : QWidget(parent), m_input(new QLineEdit), m_frame(new Frame(this)), m_focus(new EasedValue(0, this))
{
    auto *titleLabel = MacTheme::label(title, MacTheme::font(MacTheme::TextStyle::caption, QFont::DemiBold),
                                       MacTheme::slate(), this);

    m_input->setEchoMode(echoMode);
    m_input->setPlaceholderText(title);
    m_input->setAccessibleName(title);
    m_input->setFrame(false);
    m_input->setFont(MacTheme::font(MacTheme::TextStyle::body));
    QPalette palette = m_input->palette();
    palette.setColor(QPalette::Base, Qt::transparent);
    m_input->setPalette(palette);
    m_input->installEventFilter(this);

    // The input fills the whole drawn field, so a press anywhere on it (its edge rows and side margins too) reaches
    // this field; the text keeps its inset as a margin inside the input.
    m_input->setTextMargins(13, 0, 13, 0);
    m_input->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    auto *frameLayout = new QHBoxLayout(m_frame);
    frameLayout->setContentsMargins(0, 0, 0, 0);
    frameLayout->addWidget(m_input);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(7);
    layout->addWidget(titleLabel);
    layout->addWidget(m_frame);

    // The focus glow animates whatever the motion setting.
    connect(m_focus, &EasedValue::valueChanged, this, [this](qreal value) { m_frame->setProgress(value); });
}

bool LoginField::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_input && (event->type() == QEvent::FocusIn || event->type() == QEvent::FocusOut)) {
        m_isFocused = event->type() == QEvent::FocusIn;
        m_focus->setTarget(m_isFocused ? 1 : 0, focusDurationMs, EasedValue::Motion::always);
    }
    return QWidget::eventFilter(watched, event);
}

LoginSecureField::LoginSecureField(const QString &title, QWidget *parent)
    : LoginField(title, QLineEdit::Password, parent)
{
    auto *style = new SecureInputStyle;
    style->setParent(this);
    input()->setStyle(style);
    // The CJK face draws the bullet full-width; a Latin face keeps the dots close together.
    QFont font = input()->font();
    font.setFamilies(QStringList { QStringLiteral("DejaVu Sans") } + font.families());
    input()->setFont(font);
}

} // namespace varnel
