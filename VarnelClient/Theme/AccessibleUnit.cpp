#include "Theme/AccessibleUnit.h"

#include "Theme/ServiceText.h"
#include "Theme/ThemeWidgets.h"

#include <QAccessibleWidget>

namespace varnel {

namespace {

// Named as a whole, with no children to read.
class UnitInterface : public QAccessibleWidget
{
public:
    explicit UnitInterface(QWidget *widget) : QAccessibleWidget(widget, QAccessible::StaticText) { }

    int childCount() const override { return 0; }
    QAccessibleInterface *child(int) const override { return nullptr; }
    int indexOfChild(const QAccessibleInterface *) const override { return -1; }
    QAccessibleInterface *childAt(int, int) const override { return nullptr; }
};

// A label of service text, named by its text as spoken unless the caller named it.
class ServiceTextInterface : public QAccessibleWidget
{
public:
    explicit ServiceTextInterface(QLabel *label) : QAccessibleWidget(label, QAccessible::StaticText) { }

    QString text(QAccessible::Text kind) const override
    {
        if (kind == QAccessible::Name && widget()->accessibleName().isEmpty())
            return spokenText(static_cast<const QLabel *>(widget())->text());
        return QAccessibleWidget::text(kind);
    }
};

QAccessibleInterface *interfaceFor(const QString &, QObject *object)
{
    if (auto *unit = qobject_cast<AccessibleUnit *>(object))
        return new UnitInterface(unit);
    auto *label = qobject_cast<QLabel *>(object);
    if (qobject_cast<NaturalWidthLabel *>(label) || isClippedToWidth(label))
        return new ServiceTextInterface(label);
    return nullptr;
}

} // namespace

AccessibleUnit::AccessibleUnit(QWidget *parent) : QWidget(parent)
{
    readServiceTextAsSpoken();
}

void readServiceTextAsSpoken()
{
    static const bool installed = [] {
        QAccessible::installFactory(&interfaceFor);
        return true;
    }();
    Q_UNUSED(installed);
}

} // namespace varnel
