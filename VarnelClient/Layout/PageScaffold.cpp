#include "Layout/PageScaffold.h"

#include "Theme/AccessibleUnit.h"
#include "Theme/MacTheme.h"
#include "Theme/ThemeWidgets.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QVBoxLayout>

namespace varnel {

namespace {

// A scroll page's content. The scroll area never makes it shorter than its minimum height, and a layout that
// wraps or stacks reports as minimum the height it needs at its narrowest: at any real width that is blank space
// under the content. Where the layout knows its height for a width, that height is all the page takes.
class PageContent : public QWidget
{
public:
    // Its height at the width it has. The scroll area asks for the size hint each time the page's length changes,
    // and a height for the hint's own width would measure every wrapped text of the page again at a second width.
    QSize sizeHint() const override
    {
        if (!layout())
            return QWidget::sizeHint();
        QSize hint = layout()->sizeHint();
        if (layout()->hasHeightForWidth())
            hint.setHeight(layout()->totalHeightForWidth(width()));
        return hint;
    }

    QSize minimumSizeHint() const override
    {
        QSize minimum = QWidget::minimumSizeHint();
        if (layout() && layout()->hasHeightForWidth())
            minimum.setHeight(0);
        return minimum;
    }
};

} // namespace

QVBoxLayout *makeScrollPage(QWidget *page, const MacTheme::ThemeColor &background, QMargins margins, int spacing)
{
    auto *outer = new QVBoxLayout(page);
    outer->setContentsMargins(0, 0, 0, 0);
    auto *scroll = new QScrollArea(page);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    readAsPage(scroll);
    outer->addWidget(scroll);
    auto *content = new PageContent;
    // A page grows as its lists build their rows: only what a growth uncovers is painted, not the whole page again.
    content->setAttribute(Qt::WA_StaticContents);
    content->setAutoFillBackground(true);
    MacTheme::setBackground(content, background);
    auto *column = new QVBoxLayout(content);
    column->setContentsMargins(margins);
    column->setSpacing(spacing);
    scroll->setWidget(content);
    return column;
}

InfoRow::InfoRow(const QString &label, const QString &value, int labelWidth, int maximumLines, QWidget *parent)
    : QWidget(parent)
{
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(8, 6, 8, 6);
    const QFont font = MacTheme::font(MacTheme::TextStyle::subheadline);
    auto *name = MacTheme::label(label, font, MacTheme::secondaryText(), this);
    name->setObjectName(QStringLiteral("infoLabel"));
    name->setFixedWidth(labelWidth);
    name->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    auto *shown = new NaturalWidthLabel(value, font, MacTheme::primaryText(), maximumLines, this);
    shown->setObjectName(QStringLiteral("infoValue"));
    row->addWidget(name, 0, Qt::AlignTop);
    row->addWidget(shown, 1, Qt::AlignTop);
    m_value = shown;
}

QString InfoRow::value() const
{
    return m_value->text();
}

void InfoRow::setValue(const QString &value)
{
    m_value->setText(value);
}

void InfoRow::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath shape;
    shape.addRoundedRect(QRectF(rect()), 7, 7);
    painter.fillPath(shape, MacTheme::withOpacity(MacTheme::primaryText(), 0.025));
}

} // namespace varnel
