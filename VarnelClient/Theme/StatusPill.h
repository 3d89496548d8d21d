#pragma once

#include "Theme/MacTheme.h"

#include <QColor>
#include <QString>
#include <QWidget>

#include <optional>

namespace varnel {

// A small status capsule. Its tone is the given colour, else MacTheme::statusColor of the text. The text is shown
// verbatim as plain text; a capsule too narrow for it ends it with "…" and shows it whole as its tooltip. Its
// accessible name is always the whole text.
class StatusPill : public QWidget
{
    Q_OBJECT

public:
    explicit StatusPill(const QString &text = {}, std::optional<MacTheme::ThemeColor> color = std::nullopt, QWidget *parent = nullptr);

    const QString &text() const noexcept { return m_text; }
    void setText(const QString &text);
    void setColor(std::optional<MacTheme::ThemeColor> color);
    QColor tone() const;

    // Whether the pill is narrower than its text, which it then ends with "…".
    bool isElided() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    bool event(QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    // The text as the capsule shows it at its width (`*cut` when it ends it with "…").
    QString shownLine(bool *cut) const;

    QString m_text;
    std::optional<MacTheme::ThemeColor> m_color;
};

} // namespace varnel
