/*
 * Draws symbols in a theme colour, alone on a tinted tile or beside a line of text, and formats
 * CNY amounts for a locale. The tile paints itself from the symbol's name on each paint, while the
 * labelled form leaves its picture and its text to child labels. The formatter stands apart from
 * both widgets and keeps one ICU formatter between calls.
 */
#include "Theme/SymbolTile.h"

#include "Theme/ThemeWidgets.h"

#include "Theme/MacTheme.h"
#include "Theme/SymbolIcon.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QPainter>
#include <QPainterPath>

#include <unicode/unum.h>

#include <memory>

namespace varnel {

SymbolTile::SymbolTile(const QString &symbol, const MacTheme::ThemeColor &color, int edge, int symbolSize, qreal cornerRadius,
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
    // Asked for at each paint instead of being kept as a colour, so a repaint takes the role's
    // present value.
    const QColor color = m_color();
    painter.fillPath(shape, MacTheme::withOpacity(color, 0.1));
    // Divided as a real number, so an odd difference still centres: an edge of 29 with a symbol of
    // 16 starts at 6.5.
    const QRectF symbolRect((width() - m_symbolSize) / 2.0, (height() - m_symbolSize) / 2.0, m_symbolSize, m_symbolSize);
    SymbolIcon::paint(painter, symbolRect, m_symbol, MacTheme::visibleMark(color), SymbolIcon::Weight::semibold);
}

SymbolLabel::SymbolLabel(const QString &symbol, const QString &text, const QFont &font, const MacTheme::ThemeColor &color,
                         QWidget *parent, int maximumLines)
    : QWidget(parent), m_symbol(symbol)
{
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(4);
    // The icon is as tall as one line of the font; aligned to the top, it stays beside the first
    // line when the text wraps.
    const int edge = QFontMetrics(font).height();
    auto *icon = new QLabel(this);
    SymbolIcon::setPicture(icon, symbol, edge, MacTheme::mark(color));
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

QString formatCNY(double amount, const QLocale &locale)
{
    // Qt formats a currency only in its locale's own currency, so CNY in another locale (its symbol there, the
    // locale's pattern, CNY's two fraction digits) comes from ICU's currency format. One formatter is kept for
    // the locale last asked for.
    struct Formatter
    {
        QByteArray localeID;
        std::unique_ptr<UNumberFormat, decltype(&unum_close)> format { nullptr, &unum_close };
    };
    // One per thread, so calls from different threads share no formatter and need no lock.
    thread_local Formatter cached;
    const QByteArray localeID = locale.name().toLatin1();
    if (!cached.format || cached.localeID != localeID) {
        UErrorCode status = U_ZERO_ERROR;
        std::unique_ptr<UNumberFormat, decltype(&unum_close)> format(
            unum_open(UNUM_CURRENCY, nullptr, 0, localeID.constData(), nullptr, &status), &unum_close);
        static const UChar cny[] = { u'C', u'N', u'Y', 0 };
        if (U_SUCCESS(status))
            unum_setTextAttribute(format.get(), UNUM_CURRENCY_CODE, cny, 3, &status);
        // Returns before the cache is touched: the formatter kept for the earlier locale stays
        // paired with its ID, and the next call tries to open this one again.
        if (U_FAILURE(status))
            return locale.toCurrencyString(amount, QStringLiteral("CN¥"), 2);
        cached.localeID = localeID;
        cached.format = std::move(format);
    }
    UChar text[128];
    UErrorCode status = U_ZERO_ERROR;
    const int32_t length = unum_formatDouble(cached.format.get(), amount, text, 128, nullptr, &status);
    // Exactly 128 units still pass: ICU then only warns that no terminator fitted, and the string
    // is built from its length.
    if (U_FAILURE(status) || length > 128)
        return locale.toCurrencyString(amount, QStringLiteral("CN¥"), 2);
    return QString::fromUtf16(reinterpret_cast<const char16_t *>(text), length);
}

} // namespace varnel
