/*
 * Gives a dialog its keyboard rules through one event filter that the dialog owns and that acts on
 * the dialog's own events alone. When the dialog is shown, the filter strips default buttons and
 * focuses the first usable field. When a Return press reaches the dialog unaccepted by the focused
 * widget, it clicks the button of the nearest region around the focus, or else the submit button.
 * A region carries its button as a dynamic property of the widget, which is all that
 * setReturnButton and the filter share.
 */
#include "Theme/SheetBehaviour.h"

#include "Theme/MacTheme.h"
#include "Theme/ThemeWidgets.h"

#include <QAbstractSpinBox>
#include <QBoxLayout>
#include <QComboBox>
#include <QDialog>
#include <QHideEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QTextEdit>

namespace varnel {

namespace {

constexpr char returnButtonProperty[] = "varnelReturnButton";

// Read-only text widgets don't count, since nothing can be typed in them; a null widget fails each
// cast and gives false.
bool isField(const QWidget *widget)
{
    if (const auto *line = qobject_cast<const QLineEdit *>(widget))
        return !line->isReadOnly();
    if (const auto *plain = qobject_cast<const QPlainTextEdit *>(widget))
        return !plain->isReadOnly();
    if (const auto *rich = qobject_cast<const QTextEdit *>(widget))
        return !rich->isReadOnly();
    return qobject_cast<const QAbstractSpinBox *>(widget) || qobject_cast<const QComboBox *>(widget);
}

// The first field of the sheet in its focus order.
QWidget *firstField(QDialog *sheet)
{
    // The focus chain is a ring, so the walk ends when it comes back to the sheet.
    for (QWidget *widget = sheet->nextInFocusChain(); widget && widget != sheet; widget = widget->nextInFocusChain()) {
        if (widget->window() == sheet && isField(widget) && widget->isVisibleTo(sheet) && widget->isEnabled()
            && (widget->focusPolicy() & Qt::TabFocus))
            return widget;
    }
    return nullptr;
}

class SheetKeys : public QObject
{
public:
    SheetKeys(QDialog *sheet, QAbstractButton *submit) : QObject(sheet), m_sheet(sheet), m_submit(submit) { }

    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (watched != m_sheet)
            return false;
        // A spontaneous show comes from the window system, such as restoring a minimised sheet;
        // focus then stays where the user had it.
        if (event->type() == QEvent::Show && !event->spontaneous()) {
            noDefaultButton();
            if (QWidget *field = firstField(m_sheet))
                field->setFocus(Qt::OtherFocusReason);
        } else if (event->type() == QEvent::KeyPress) {
            const auto *key = static_cast<QKeyEvent *>(event);
            if (key->key() != Qt::Key_Return && key->key() != Qt::Key_Enter)
                return false;
            QAbstractButton *button = returnButton();
            if (button && button->isEnabled() && button->isVisible())
                button->click();
            // Consumed even when nothing was clicked, or QDialog would handle Return itself and
            // look for a default button.
            return true;
        }
        return false;
    }

    void noDefaultButton()
    {
        for (QPushButton *button : m_sheet->findChildren<QPushButton *>()) {
            if (button->window() != m_sheet)
                continue;
            // Auto-default goes too, because through it QDialog could make a button the default
            // again as focus moves.
            button->setAutoDefault(false);
            button->setDefault(false);
        }
    }

private:
    // The button of the innermost region around the focused widget, or the sheet's.
    QAbstractButton *returnButton() const
    {
        for (QWidget *widget = m_sheet->focusWidget(); widget && widget != m_sheet; widget = widget->parentWidget()) {
            // A region whose button has been destroyed still counts: it yields null and Return
            // does nothing, rather than falling through to the submit button.
            const QVariant button = widget->property(returnButtonProperty);
            if (button.isValid())
                return button.value<QPointer<QAbstractButton>>().data();
        }
        return m_submit;
    }

    QDialog *m_sheet;
    QPointer<QAbstractButton> m_submit;
};

} // namespace

void applySheetBehaviour(QDialog *sheet, QAbstractButton *submit)
{
    auto *keys = new SheetKeys(sheet, submit);
    keys->noDefaultButton();
    sheet->installEventFilter(keys);
}

void setReturnButton(QWidget *region, QAbstractButton *button)
{
    region->setProperty(returnButtonProperty, QVariant::fromValue(QPointer<QAbstractButton>(button)));
}

QLineEdit *titledField(QBoxLayout *column, const QString &title, QWidget *parent)
{
    auto *label = MacTheme::label(title, MacTheme::font(MacTheme::TextStyle::footnote, QFont::DemiBold),
                                  MacTheme::secondaryText(), parent);
    label->setObjectName(QStringLiteral("fieldTitle"));
    label->setWordWrap(true);
    column->addWidget(label);
    QLineEdit *field = roundedField(title, parent);
    label->setBuddy(field);
    column->addWidget(field);
    return field;
}

bool hideEndsSheet(const QDialog *sheet, const QHideEvent *event)
{
    if (event->spontaneous() || sheet->isMinimized())
        return false;
    // The hide may reach the sheet while it is the owner's window that is minimised; a sheet
    // without a parent is judged by its own state.
    const QWidget *owner = sheet->parentWidget();
    return !(owner && owner->window()->isMinimized());
}

} // namespace varnel
