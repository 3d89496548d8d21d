#include "Theme/ThemeWidgets.h"

#include "Theme/MacTheme.h"
#include "Theme/SymbolIcon.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QProgressBar>
#include <QVariantAnimation>

#include <algorithm>
#include <climits>

namespace varnel {

namespace {

QString rgba(const QColor &color)
{
    return color.name(QColor::HexArgb);
}

constexpr int segmentPadding = 12;
constexpr int segmentHeight = 26;

} // namespace

NaturalWidthLabel::NaturalWidthLabel(const QString &text, const QFont &font, const QColor &color, int maximumLines,
                                     QWidget *parent)
    : QLabel(parent), m_maximumLines(maximumLines)
{
    setTextFormat(Qt::PlainText);
    setText(text);
    setFont(font);
    MacTheme::setTextColor(this, color);
    setWordWrap(true);
    setAlignment(Qt::AlignLeft | Qt::AlignTop);
    if (maximumLines > 0)
        setMaximumHeight(fontMetrics().lineSpacing() * maximumLines + 2);
}

void NaturalWidthLabel::validateMeasures() const
{
    const Layout layout { contentsMargins(), wordWrap(), maximumHeight(), maximumWidth() };
    if (m_measuredText == text() && m_measuredFont == font() && m_measuredLayout == layout && !m_measuredText.isNull())
        return;
    m_measuredText = text();
    m_measuredFont = font();
    m_measuredLayout = layout;
    m_unbrokenWidth = fontMetrics().boundingRect(QRect(0, 0, INT_MAX / 4, INT_MAX / 4), Qt::AlignLeft, text()).width();
    m_heights.clear();
}

QSize NaturalWidthLabel::sizeHint() const
{
    validateMeasures();
    const QMargins margins = contentsMargins();
    const int width = std::min(m_unbrokenWidth + margins.left() + margins.right() + 1, maximumWidth());
    return { width, heightForWidth(width) };
}

QSize NaturalWidthLabel::minimumSizeHint() const
{
    // Narrow enough for any column; the height follows the width actually given.
    return { std::min(sizeHint().width(), 1), fontMetrics().lineSpacing() };
}

int NaturalWidthLabel::heightForWidth(int width) const
{
    validateMeasures();
    if (const auto found = m_heights.constFind(width); found != m_heights.constEnd())
        return *found;
    int height = QLabel::heightForWidth(width);
    if (m_maximumLines > 0)
        height = std::min(height, maximumHeight());
    // A resize asks at a handful of widths; a window dragged wide asks at many, so keep the set small.
    if (m_heights.size() > 32)
        m_heights.clear();
    m_heights.insert(width, height);
    return height;
}

QWidget *sectionTitle(const QString &title, const QString &symbol, QWidget *parent)
{
    auto *row = new QWidget(parent);
    auto *layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(6);
    const QFont font = MacTheme::font(MacTheme::TextStyle::headline);
    const int edge = QFontMetrics(font).height();
    auto *icon = new QLabel(row);
    icon->setTextFormat(Qt::PlainText);
    icon->setPixmap(SymbolIcon::pixmap(symbol, edge, MacTheme::actionBlue(), row->devicePixelRatioF()));
    icon->setFixedSize(edge, edge);
    auto *text = MacTheme::label(title, font, MacTheme::primaryText(), row);
    text->setObjectName(QStringLiteral("sectionTitle"));
    layout->addWidget(icon);
    layout->addWidget(text);
    layout->addStretch(1);
    return row;
}

QLineEdit *roundedField(const QString &placeholder, QWidget *parent)
{
    auto *field = new QLineEdit(parent);
    field->setPlaceholderText(placeholder);
    field->setFont(MacTheme::font(MacTheme::TextStyle::body));
    field->setMinimumHeight(30);
    field->setStyleSheet(QStringLiteral("QLineEdit { background: %1; border: 1px solid %2; border-radius: 7px;"
                                        " padding: 4px 9px; }"
                                        "QLineEdit:focus { border: 1px solid %3; }")
                             .arg(rgba(MacTheme::panelBackground()),
                                  rgba(MacTheme::withOpacity(MacTheme::primaryText(), 0.16)),
                                  rgba(MacTheme::withOpacity(MacTheme::actionBlue(), 0.75))));
    return field;
}

QWidget *labelledPicker(const QString &label, QComboBox **picker, QWidget *parent)
{
    auto *row = new QWidget(parent);
    auto *layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(10);
    auto *title = MacTheme::label(label, MacTheme::font(MacTheme::TextStyle::body), MacTheme::primaryText(), row);
    title->setMinimumWidth(56);
    layout->addWidget(title);
    auto *combo = new QComboBox(row);
    combo->setFont(MacTheme::font(MacTheme::TextStyle::body));
    combo->setMinimumHeight(28);
    combo->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    combo->setMinimumContentsLength(12);
    combo->setMaximumWidth(420);
    layout->addWidget(combo);
    layout->addStretch(1);
    *picker = combo;
    return row;
}

QProgressBar *progressBar(double progress, QWidget *parent)
{
    auto *bar = new QProgressBar(parent);
    bar->setRange(0, 1000);
    bar->setValue(static_cast<int>(std::clamp(progress, 0.0, 1.0) * 1000));
    bar->setTextVisible(false);
    bar->setFixedHeight(6);
    bar->setStyleSheet(QStringLiteral("QProgressBar { background: %1; border: none; border-radius: 3px; }"
                                      "QProgressBar::chunk { background: %2; border-radius: 3px; }")
                           .arg(rgba(MacTheme::withOpacity(MacTheme::primaryText(), 0.08)), MacTheme::actionBlue().name()));
    return bar;
}

MessageLine::MessageLine(const QString &symbol, const QColor &color, QWidget *parent) : QWidget(parent)
{
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(6);
    const QFont font = MacTheme::font(MacTheme::TextStyle::callout);
    const int edge = QFontMetrics(font).height();
    auto *icon = new QLabel(this);
    icon->setTextFormat(Qt::PlainText);
    icon->setPixmap(SymbolIcon::pixmap(symbol, edge, color, devicePixelRatioF()));
    icon->setFixedSize(edge, edge);
    layout->addWidget(icon, 0, Qt::AlignTop);
    m_text = MacTheme::label(QString(), font, color, this);
    m_text->setObjectName(QStringLiteral("messageText"));
    m_text->setWordWrap(true);
    m_text->setMinimumWidth(1);
    layout->addWidget(m_text, 1);
}

class ActivityLine::Arc : public QWidget
{
public:
    explicit Arc(QWidget *parent) : QWidget(parent)
    {
        setFixedSize(16, 16);
        m_spin.setStartValue(0.0);
        m_spin.setEndValue(360.0);
        m_spin.setDuration(900);
        m_spin.setLoopCount(-1);
        QObject::connect(&m_spin, &QVariantAnimation::valueChanged, this, [this] { update(); });
    }

    void setRunning(bool running)
    {
        if (running && !MacTheme::reduceMotion())
            m_spin.start();
        else
            m_spin.stop();
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const QRectF ring = QRectF(rect()).adjusted(2, 2, -2, -2);
        painter.setPen(QPen(MacTheme::withOpacity(MacTheme::secondaryText(), 0.35), 2));
        painter.drawEllipse(ring);
        painter.setPen(QPen(MacTheme::actionBlue(), 2, Qt::SolidLine, Qt::RoundCap));
        const int start = static_cast<int>(-m_spin.currentValue().toReal() * 16);
        painter.drawArc(ring, start + 90 * 16, -100 * 16);
    }

private:
    QVariantAnimation m_spin;
};

ActivityLine::ActivityLine(const QString &text, QWidget *parent) : QWidget(parent), m_arc(new Arc(this))
{
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(8);
    layout->addWidget(m_arc);
    m_text = MacTheme::label(text, MacTheme::font(MacTheme::TextStyle::callout), MacTheme::secondaryText(), this);
    layout->addWidget(m_text);
    layout->addStretch(1);
}

void ActivityLine::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    m_arc->setRunning(true);
}

void ActivityLine::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
    m_arc->setRunning(false);
}

SegmentedPicker::SegmentedPicker(const QStringList &titles, QWidget *parent) : QWidget(parent), m_titles(titles)
{
    setFont(MacTheme::font(MacTheme::TextStyle::callout, QFont::Medium));
    setFocusPolicy(Qt::StrongFocus);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setCursor(Qt::PointingHandCursor);
}

void SegmentedPicker::setCurrentIndex(int index)
{
    if (index < 0 || index >= m_titles.size() || index == m_current)
        return;
    m_current = index;
    update();
}

QRect SegmentedPicker::segmentRect(int index) const
{
    const QFontMetrics metrics(font());
    int x = 2;
    for (int i = 0; i < m_titles.size(); ++i) {
        const int width = metrics.horizontalAdvance(m_titles[i]) + 2 * segmentPadding;
        if (i == index)
            return { x, 2, width, segmentHeight - 4 };
        x += width;
    }
    return {};
}

QSize SegmentedPicker::sizeHint() const
{
    const QFontMetrics metrics(font());
    int width = 4;
    for (const QString &title : m_titles)
        width += metrics.horizontalAdvance(title) + 2 * segmentPadding;
    return { width, segmentHeight };
}

void SegmentedPicker::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath track;
    track.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 7, 7);
    painter.fillPath(track, MacTheme::withOpacity(MacTheme::primaryText(), 0.06));
    painter.setPen(QPen(MacTheme::withOpacity(MacTheme::primaryText(), 0.08), 1));
    painter.drawPath(track);

    for (int i = 0; i < m_titles.size(); ++i) {
        const QRectF segment = segmentRect(i);
        const bool chosen = i == m_current;
        if (chosen) {
            MacTheme::paintShadow(painter, segment, 5, MacTheme::withOpacity(MacTheme::brandNavy(), 0.12), 2,
                                  QPointF(0, 1));
            QPainterPath pill;
            pill.addRoundedRect(segment, 5, 5);
            painter.fillPath(pill, MacTheme::panelBackground());
        } else if (i > 0 && i - 1 != m_current) {
            painter.setPen(QPen(MacTheme::withOpacity(MacTheme::primaryText(), 0.12), 1));
            painter.drawLine(QPointF(segment.left(), segment.top() + 5), QPointF(segment.left(), segment.bottom() - 5));
        }
        painter.setPen(chosen ? MacTheme::primaryText() : MacTheme::secondaryText());
        painter.drawText(segment, Qt::AlignCenter | Qt::TextSingleLine, m_titles[i]);
    }
    if (hasFocus()) {
        painter.setPen(QPen(MacTheme::withOpacity(MacTheme::actionBlue(), 0.5), 2));
        painter.setBrush(Qt::NoBrush);
        painter.drawRoundedRect(QRectF(rect()).adjusted(1, 1, -1, -1), 7, 7);
    }
}

void SegmentedPicker::mousePressEvent(QMouseEvent *event)
{
    for (int i = 0; i < m_titles.size(); ++i) {
        if (segmentRect(i).contains(event->position().toPoint())) {
            choose(i);
            return;
        }
    }
    QWidget::mousePressEvent(event);
}

void SegmentedPicker::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Left && m_current > 0)
        choose(m_current - 1);
    else if (event->key() == Qt::Key_Right && m_current + 1 < m_titles.size())
        choose(m_current + 1);
    else
        QWidget::keyPressEvent(event);
}

void SegmentedPicker::choose(int index)
{
    const bool changed = index != m_current;
    setCurrentIndex(index);
    if (changed)
        emit activated(index);
}

} // namespace varnel
