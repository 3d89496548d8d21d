#include "Theme/SymbolTile.h"

#include "Theme/ThemeWidgets.h"

#include "Theme/MacTheme.h"
#include "Theme/SymbolIcon.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QPainter>
#include <QPainterPath>

namespace varnel {

SymbolTile::SymbolTile(const QString &symbol, const QColor &color, int edge, int symbolSize, qreal cornerRadius,
                       QWidget *parent)
    : QWidget(parent), m_symbol(symbol), m_color(color), m_symbolSize(symbolSize), m_cornerRadius(cornerRadius)
{
    setFixedSize(edge, edge);
}

void SymbolTile::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath shape;
    shape.addRoundedRect(QRectF(rect()), m_cornerRadius, m_cornerRadius);
    painter.fillPath(shape, MacTheme::withOpacity(m_color, 0.1));
    const QRectF symbolRect((width() - m_symbolSize) / 2.0, (height() - m_symbolSize) / 2.0, m_symbolSize, m_symbolSize);
    SymbolIcon::paint(painter, symbolRect, m_symbol, m_color, SymbolIcon::Weight::semibold);
}

SymbolLabel::SymbolLabel(const QString &symbol, const QString &text, const QFont &font, const QColor &color,
                         QWidget *parent, int maximumLines)
    : QWidget(parent), m_symbol(symbol)
{
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(4);
    const int edge = QFontMetrics(font).height();
    auto *icon = new QLabel(this);
    icon->setPixmap(SymbolIcon::pixmap(symbol, edge, color, devicePixelRatioF()));
    icon->setFixedSize(edge, edge);
    // A runaway service text never widens the row it sits in: it wraps, or is elided after its lines.
    m_text = new NaturalWidthLabel(text, font, color, maximumLines, this);
    layout->addWidget(icon, 0, Qt::AlignTop);
    layout->addWidget(m_text, 1);
}

QString SymbolLabel::text() const
{
    return m_text->text();
}

void SymbolLabel::setText(const QString &text)
{
    m_text->setText(text);
}

QString formatCNY(double amount)
{
    // Written as a Chinese reader expects whatever the process locale is (the C locale would give "12,800.50CN¥").
    static const QLocale chinese(QLocale::Chinese, QLocale::SimplifiedChineseScript, QLocale::China);
    return chinese.toCurrencyString(amount, QStringLiteral("¥"), 2);
}

} // namespace varnel
