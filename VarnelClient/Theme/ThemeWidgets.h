#pragma once

#include <QColor>
#include <QFont>
#include <QHash>
#include <QMargins>
#include <QLabel>
#include <QStringList>
#include <QWidget>

class QComboBox;
class QLineEdit;
class QProgressBar;
class QVariantAnimation;

namespace varnel {

// A wrapping plain-text label whose preferred width is its text unbroken, so a row that switches to a column
// when its parts do not fit does so exactly when a text would otherwise have to wrap. At most `maximumLines`
// lines are shown (0: no limit); hostile texts without break opportunities are clipped, never widen the page.
class NaturalWidthLabel : public QLabel
{
    Q_OBJECT

public:
    NaturalWidthLabel(const QString &text, const QFont &font, const QColor &color, int maximumLines = 0,
                      QWidget *parent = nullptr);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    int heightForWidth(int width) const override;

private:
    // Text measurement is the costly part of a layout pass, which asks many times: keep the answers for the
    // current text and font.
    void validateMeasures() const;

    struct Layout
    {
        QMargins margins;
        bool wordWrap = true;
        int maximumHeight = 0;
        int maximumWidth = 0;
        bool operator==(const Layout &) const = default;
    };

    int m_maximumLines;
    mutable QString m_measuredText;
    mutable Layout m_measuredLayout;
    mutable QFont m_measuredFont;
    mutable int m_unbrokenWidth = 0;
    mutable QHash<int, int> m_heights;
};

// A card title: the symbol and the text in the headline font.
QWidget *sectionTitle(const QString &title, const QString &symbol, QWidget *parent = nullptr);

// A rounded-border text field.
QLineEdit *roundedField(const QString &placeholder, QWidget *parent = nullptr);
// A labelled menu picker row; the combo box is returned through `picker`.
QWidget *labelledPicker(const QString &label, QComboBox **picker, QWidget *parent = nullptr);
// A thin bar of `progress` (0 to 1) tinted action blue.
QProgressBar *progressBar(double progress, QWidget *parent = nullptr);

// A status line: a symbol before a wrapping plain text, both in one colour.
class MessageLine : public QWidget
{
    Q_OBJECT

public:
    MessageLine(const QString &symbol, const QColor &color, QWidget *parent = nullptr);

    QString text() const { return m_text->text(); }
    void setText(const QString &text) { m_text->setText(text); }

private:
    QLabel *m_text;
};

// A small spinning arc beside a text: something is under way. Still when motion is reduced.
class ActivityLine : public QWidget
{
    Q_OBJECT

public:
    explicit ActivityLine(const QString &text, QWidget *parent = nullptr);

    QString text() const { return m_text->text(); }

protected:
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    class Arc;

    Arc *m_arc;
    QLabel *m_text;
};

// A segmented control: one segment per title, exactly one chosen. Pointer and arrow keys choose.
class SegmentedPicker : public QWidget
{
    Q_OBJECT

public:
    explicit SegmentedPicker(const QStringList &titles, QWidget *parent = nullptr);

    int currentIndex() const noexcept { return m_current; }
    // Changes the choice without emitting `activated`.
    void setCurrentIndex(int index);
    QRect segmentRect(int index) const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

Q_SIGNALS:
    // The user chose a segment.
    void activated(int index);

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    void choose(int index);

    QStringList m_titles;
    int m_current = 0;
};

} // namespace varnel
