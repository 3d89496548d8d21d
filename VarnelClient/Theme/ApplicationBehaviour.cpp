#include "Theme/ApplicationBehaviour.h"

#include <QAbstractButton>
#include <QAbstractSpinBox>
#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QPointer>
#include <QWheelEvent>

namespace varnel {

namespace {

constexpr char focusAnchorProperty[] = "varnelFocusAnchor";

bool isPicker(const QWidget *widget)
{
    return qobject_cast<const QComboBox *>(widget) || qobject_cast<const QAbstractSpinBox *>(widget);
}

// The picker a widget belongs to: itself, or the picker whose editor it is.
QWidget *pickerOf(QWidget *widget)
{
    // Two levels reach from an inner line edit to its picker. The window test keeps a combo box's
    // popup, a window whose parent is the box, from counting as the box.
    for (int level = 0; widget && level < 2; ++level, widget = widget->parentWidget()) {
        if (isPicker(widget))
            return widget;
        if (widget->isWindow())
            break;
    }
    return nullptr;
}

// Hands a wheel over `picker` to the first of its ancestors that takes it (the page's scroll area).
void scrollAround(QWidget *picker, QWidget *receiver, const QWheelEvent *wheel)
{
    for (QWidget *ancestor = picker->parentWidget(); ancestor; ancestor = ancestor->parentWidget()) {
        // The wheel's position is in the receiver's coordinates, which may be the inner editor's,
        // so it is mapped from there and not from the picker.
        QWheelEvent forwarded(receiver->mapTo(ancestor, wheel->position()), wheel->globalPosition(),
                              wheel->pixelDelta(), wheel->angleDelta(), wheel->buttons(), wheel->modifiers(),
                              wheel->phase(), wheel->inverted(), wheel->source(), wheel->pointingDevice());
        // Events start out accepted; cleared here, the flag tells afterwards whether an ancestor
        // took the wheel.
        forwarded.setAccepted(false);
        QCoreApplication::sendEvent(ancestor, &forwarded);
        if (forwarded.isAccepted() || ancestor->isWindow())
            return;
    }
}

// Where focus waits while a button is busy: an invisible widget over the button, so a scroll area that follows
// focus stays where the button is, and keys go nowhere they could do harm.
QWidget *anchorFor(QAbstractButton *button)
{
    auto *anchor = button->property(focusAnchorProperty).value<QWidget *>();
    if (!anchor) {
        // A sibling of the button, not its child: a child would be disabled and hidden along with
        // it and could not hold focus.
        anchor = new QWidget(button->parentWidget());
        anchor->setObjectName(QStringLiteral("busyFocusAnchor"));
        anchor->setAttribute(Qt::WA_TransparentForMouseEvents);
        // Keeps Tab and clicks from reaching it; setFocus() from code still works.
        anchor->setFocusPolicy(Qt::NoFocus);
        button->setProperty(focusAnchorProperty, QVariant::fromValue<QWidget *>(anchor));
        QObject::connect(button, &QObject::destroyed, anchor, &QObject::deleteLater);
    }
    anchor->setGeometry(button->geometry());
    anchor->show();
    return anchor;
}

class UserPlaceFilter : public QObject
{
public:
    using QObject::QObject;

    bool eventFilter(QObject *watched, QEvent *event) override
    {
        switch (event->type()) {
        case QEvent::Polish:
            if (auto *widget = qobject_cast<QWidget *>(watched); widget && isPicker(widget)
                && widget->focusPolicy() == Qt::WheelFocus)
                widget->setFocusPolicy(Qt::StrongFocus);
            break;
        case QEvent::Wheel:
            if (auto *widget = qobject_cast<QWidget *>(watched)) {
                QWidget *picker = pickerOf(widget);
                if (picker && !picker->hasFocus()) {
                    scrollAround(picker, widget, static_cast<QWheelEvent *>(event));
                    return true;
                }
            }
            break;
        case QEvent::FocusOut:
            // A button left by a click or Tab is still enabled and shown, so it is passed over.
            // Under a disabled or hidden parent the anchor could not hold focus either.
            if (auto *button = qobject_cast<QAbstractButton *>(watched);
                button && (!button->isEnabled() || button->isHidden()) && button->parentWidget()
                && button->parentWidget()->isEnabled() && button->parentWidget()->isVisible())
                anchorFor(button)->setFocus(Qt::OtherFocusReason);
            break;
        case QEvent::EnabledChange:
        case QEvent::Show:
            if (auto *button = qobject_cast<QAbstractButton *>(watched); button && button->isEnabled()) {
                auto *anchor = button->property(focusAnchorProperty).value<QWidget *>();
                // A button enabled while still hidden keeps its anchor until its Show event.
                if (anchor && button->isVisible()) {
                    if (button->window()->focusWidget() == anchor)
                        button->setFocus(Qt::OtherFocusReason);
                    // Hidden only after focus has moved back, since hiding a focused widget passes
                    // focus along the chain.
                    anchor->hide();
                }
            }
            break;
        default:
            break;
        }
        return false;
    }
};

} // namespace

void installApplicationBehaviour(QApplication &application)
{
    application.installEventFilter(new UserPlaceFilter(&application));
}

void focusCodeFieldAgain(QLineEdit *codeField, QWidget *form)
{
    const QWidget *focus = form->window()->focusWidget();
    // isAncestorOf() is false for the form itself, hence the separate test.
    if (!focus || focus == form || form->isAncestorOf(focus))
        codeField->setFocus(Qt::OtherFocusReason);
}

} // namespace varnel
