/*
 * Gives combo boxes an accessible element of their own through a factory that Qt consults when it
 * first needs one. The element keeps no copy of anything: name, value and open state are read from
 * the combo box at each question. Whether the popup's view is visible decides the expanded state,
 * the focus child and what an action does. Elements made before the installation are not replaced.
 */
#include "design/AccessiblePicker.h"

#include <QAbstractItemView>
#include <QAccessible>
#include <QAccessibleWidget>
#include <QComboBox>
#include <QLabel>

namespace pelorin {
namespace {

// The text of the label whose buddy is `picker`, among its parent's widgets; empty when none.
QString buddyText(const QComboBox* picker)
{
    // The search takes in labels nested at any depth below the parent, and the first buddy found
    // wins; a label outside the parent is not seen.
    const QWidget* parent = picker->parentWidget();
    if (!parent)
        return {};
    for (const QLabel* label : parent->findChildren<QLabel*>()) {
        if (label->buddy() == picker)
            return label->text();
    }
    return {};
}

class AccessiblePicker : public QAccessibleWidget {
public:
    explicit AccessiblePicker(QComboBox* picker) : QAccessibleWidget(picker, QAccessible::ComboBox)
    {
        // Objects connected to this signal are reported as controlled by the picker.
        addControllingSignal(QStringLiteral("activated(int)"));
    }

    QComboBox* picker() const { return static_cast<QComboBox*>(widget()); }

    QString text(QAccessible::Text t) const override
    {
        switch (t) {
        case QAccessible::Name: {
            // With the choice "Studio Box" and a buddy "Computer", the name is "Computer" and the
            // value "Studio Box"; with neither a given name nor a label, both are "Studio Box".
            if (!picker()->accessibleName().isEmpty())
                return picker()->accessibleName();
            if (const QString label = buddyText(picker()); !label.isEmpty())
                return label;
            return picker()->currentText();
        }
        case QAccessible::Value:
            return picker()->currentText();
        default:
            return QAccessibleWidget::text(t);
        }
    }

    // The open list, as Qt's own picker has it.
    int childCount() const override { return picker()->view() ? 1 : 0; }
    QAccessibleInterface* child(int index) const override
    {
        return index == 0 && picker()->view() ? QAccessible::queryAccessibleInterface(picker()->view()) : nullptr;
    }
    int indexOfChild(const QAccessibleInterface* child) const override
    {
        return child && picker()->view() && child->object() == picker()->view() ? 0 : -1;
    }
    QAccessibleInterface* focusChild() const override
    {
        // Null while the list is closed, so the focus stays with the picker itself.
        return picker()->view() && picker()->view()->isVisible() ? child(0) : nullptr;
    }

    QAccessible::State state() const override
    {
        QAccessible::State s = QAccessibleWidget::state();
        const bool open = picker()->view() && picker()->view()->isVisible();
        s.expandable = true;
        s.expanded = open;
        s.collapsed = !open;
        s.hasPopup = true;
        return s;
    }

    QStringList actionNames() const override
    {
        return {QAccessibleActionInterface::showMenuAction(), QAccessibleActionInterface::pressAction()};
    }
    void doAction(const QString& name) override
    {
        // Both actions do the same: they open a closed list and close an open one.
        if (name != QAccessibleActionInterface::showMenuAction() && name != QAccessibleActionInterface::pressAction())
            return;
        if (!picker()->isEnabled())
            return;
        if (picker()->view() && picker()->view()->isVisible())
            picker()->hidePopup();
        else
            picker()->showPopup();
    }
    QStringList keyBindingsForAction(const QString&) const override { return {}; }
};

QAccessibleInterface* pickerFactory(const QString&, QObject* object)
{
    // Subclasses of QComboBox match too; null leaves the object to the other factories.
    auto* picker = qobject_cast<QComboBox*>(object);
    // An editable one reads its field, as Qt's own does.
    if (!picker || picker->isEditable())
        return nullptr;
    return new AccessiblePicker(picker);
}

} // namespace

void installAccessiblePickers()
{
    static const bool installed = [] {
        QAccessible::installFactory(pickerFactory);
        return true;
    }();
    Q_UNUSED(installed);
}

} // namespace pelorin
