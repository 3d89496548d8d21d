/*
 * Builds a centred column of a symbol, a title and a description, with the three labels owned by
 * the widget as its children. The constructor does all the work. Afterwards title() and
 * description() read the texts back from their labels, so no second copy is kept, while the
 * symbol's name is a member because its label is given a picture.
 */
#include "Theme/UnavailablePlaceholder.h"

#include "Theme/MacTheme.h"
#include "Theme/SymbolIcon.h"

#include <QLabel>
#include <QVBoxLayout>

namespace varnel {

namespace {

constexpr int symbolSize = 44;

} // namespace

UnavailablePlaceholder::UnavailablePlaceholder(const QString &title, const QString &symbol,
                                               const QString &description, QWidget *parent)
    : QWidget(parent), m_symbol(symbol), m_symbolLabel(new QLabel(this)),
      m_titleLabel(MacTheme::label(title, MacTheme::font(MacTheme::TextStyle::title2, QFont::DemiBold),
                                   MacTheme::primaryText(), this)),
      m_descriptionLabel(MacTheme::label(description, MacTheme::font(MacTheme::TextStyle::body),
                                         MacTheme::secondaryText(), this))
{
    m_symbolLabel->setObjectName(QStringLiteral("placeholderSymbol"));
    m_symbolLabel->setTextFormat(Qt::PlainText);
    m_symbolLabel->setAlignment(Qt::AlignCenter);
    m_titleLabel->setObjectName(QStringLiteral("placeholderTitle"));
    m_titleLabel->setAlignment(Qt::AlignCenter);
    m_titleLabel->setWordWrap(true);
    m_descriptionLabel->setObjectName(QStringLiteral("placeholderDescription"));
    m_descriptionLabel->setAlignment(Qt::AlignCenter);
    m_descriptionLabel->setWordWrap(true);
    // An empty description hides its label, but the 6 pixels of spacing above it are a separate
    // layout item and stay.
    m_descriptionLabel->setVisible(!description.isEmpty());

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(24, 24, 24, 24);
    // Zero, so the only gaps are the explicit 14 and 6 below.
    layout->setSpacing(0);
    // This stretch and the equal one at the end share the spare height, which keeps the group
    // vertically centred.
    layout->addStretch(1);
    layout->addWidget(m_symbolLabel);
    layout->addSpacing(14);
    layout->addWidget(m_titleLabel);
    layout->addSpacing(6);
    layout->addWidget(m_descriptionLabel);
    layout->addStretch(1);
    SymbolIcon::setPicture(m_symbolLabel, m_symbol, symbolSize, MacTheme::secondaryText());
}

QString UnavailablePlaceholder::title() const
{
    return m_titleLabel->text();
}

QString UnavailablePlaceholder::description() const
{
    return m_descriptionLabel->text();
}

} // namespace varnel
