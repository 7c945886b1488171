/*
 * Reads buttons as page tabs and the row around them as a tab list, by marking the widgets with
 * dynamic properties that an accessibility factory checks when Qt wants an element. The factory is
 * installed and the mark set before an element of another role is dropped, so the next query
 * builds the right one. The tab element stores nothing itself: name, selection and press go to the
 * button each time.
 */
#include "design/AccessiblePageTab.h"

#include <QAbstractButton>
#include <QAccessible>
#include <QAccessibleWidget>

namespace pelorin {
namespace {

constexpr const char* tabProperty = "pelorinAccessiblePageTab";
constexpr const char* barProperty = "pelorinAccessiblePageTabList";

class AccessiblePageTab : public QAccessibleWidget {
public:
    explicit AccessiblePageTab(QAbstractButton* tab) : QAccessibleWidget(tab, QAccessible::PageTab) {}

    QAbstractButton* tab() const { return static_cast<QAbstractButton*>(widget()); }

    QString text(QAccessible::Text t) const override
    {
        if (t == QAccessible::Name && widget()->accessibleName().isEmpty())
            return tab()->text();
        return QAccessibleWidget::text(t);
    }
    // One element read by its name.
    int childCount() const override { return 0; }
    QAccessibleInterface* child(int) const override { return nullptr; }
    int indexOfChild(const QAccessibleInterface*) const override { return -1; }

    QAccessible::State state() const override
    {
        QAccessible::State s = QAccessibleWidget::state();
        // Being checked is told as being selected: a checked button gives selected true and
        // checked false.
        s.checkable = false;
        s.checked = false;
        s.selectable = true;
        s.selected = tab()->isChecked();
        return s;
    }

    QStringList actionNames() const override { return {QAccessibleActionInterface::pressAction()}; }
    void doAction(const QString& name) override
    {
        // Goes through the button's own click, so a press changes the choice and emits the same
        // signals as a mouse click.
        if (name == QAccessibleActionInterface::pressAction() && tab()->isEnabled())
            tab()->click();
    }
    QStringList keyBindingsForAction(const QString&) const override { return {}; }
};

QAccessibleInterface* tabFactory(const QString&, QObject* object)
{
    auto* widget = qobject_cast<QWidget*>(object);
    if (!widget)
        return nullptr;
    // The tab mark is tried first, so a button carrying both marks reads as a tab. Null leaves the
    // object to Qt's other factories.
    if (auto* tab = qobject_cast<QAbstractButton*>(widget); tab && tab->property(tabProperty).toBool())
        return new AccessiblePageTab(tab);
    if (widget->property(barProperty).toBool())
        return new QAccessibleWidget(widget, QAccessible::PageTabList);
    return nullptr;
}

// Replaces an element Qt made for the widget before it became a tab.
void renewTab(QWidget* widget)
{
    // The query makes an element when there is none, by then through the factory, so its role
    // already fits and nothing is deleted.
    QAccessibleInterface* existing = QAccessible::queryAccessibleInterface(widget);
    if (existing && (widget->property(tabProperty).toBool() ? existing->role() != QAccessible::PageTab
                                                            : existing->role() != QAccessible::PageTabList))
        QAccessible::deleteAccessibleInterface(QAccessible::uniqueId(existing));
}

} // namespace

void setAccessiblePageTab(QAbstractButton* tab, QWidget* bar)
{
    static const bool installed = [] {
        QAccessible::installFactory(tabFactory);
        return true;
    }();
    Q_UNUSED(installed);
    // The mark also guards the connection: a second call for the same tab connects nothing, so one
    // toggle sends one event. The bar is checked apart, since several tabs may name the same one.
    if (!tab->property(tabProperty).toBool()) {
        tab->setProperty(tabProperty, true);
        renewTab(tab);
        // Heard as the platform's tabs tell it: the new one taking the choice, the old one losing it.
        QObject::connect(tab, &QAbstractButton::toggled, tab, [tab](bool checked) {
            if (!QAccessible::isActive())
                return;
            QAccessibleEvent event(tab, checked ? QAccessible::SelectionAdd : QAccessible::SelectionRemove);
            QAccessible::updateAccessibility(&event);
        });
    }
    if (bar && !bar->property(barProperty).toBool()) {
        bar->setProperty(barProperty, true);
        renewTab(bar);
    }
}

} // namespace pelorin
