#include "desktop/questions/views/QuestionQueueAccessibility.h"

#include <QAbstractButton>
#include <QAccessible>
#include <QAccessibleWidget>

namespace pelorin {
namespace {

constexpr const char* selectedProperty = "pelorinAccessibleSelected";
constexpr const char* valueProperty = "pelorinAccessibleValue";

class QuestionSheetButton : public QAccessibleWidget {
public:
    explicit QuestionSheetButton(QWidget* widget) : QAccessibleWidget(widget, QAccessible::Button) {}

    QAccessible::State state() const override
    {
        QAccessible::State s = QAccessibleWidget::state();
        const QVariant selected = widget()->property(selectedProperty);
        if (selected.isValid()) {
            s.selectable = true;
            s.selected = selected.toBool();
        }
        return s;
    }

    QString text(QAccessible::Text t) const override
    {
        if (t == QAccessible::Value)
            return widget()->property(valueProperty).toString();
        if (t == QAccessible::Name && widget()->accessibleName().isEmpty())
            return static_cast<const QAbstractButton*>(widget())->text();
        return QAccessibleWidget::text(t);
    }
};

QAccessibleInterface* sheetButtonFactory(const QString&, QObject* object)
{
    auto* button = qobject_cast<QAbstractButton*>(object);
    if (!button || (!button->property(selectedProperty).isValid() && !button->property(valueProperty).isValid()))
        return nullptr;
    return new QuestionSheetButton(button);
}

void installOnce()
{
    static const bool installed = [] {
        QAccessible::installFactory(sheetButtonFactory);
        return true;
    }();
    Q_UNUSED(installed);
}

void notifyState(QAbstractButton* button)
{
    if (!QAccessible::isActive())
        return;
    QAccessible::State changed;
    changed.selected = true;
    QAccessibleStateChangeEvent event(button, changed);
    QAccessible::updateAccessibility(&event);
}

} // namespace

void setAccessibleSelected(QAbstractButton* button, bool selected)
{
    installOnce();
    button->setProperty(selectedProperty, selected);
    notifyState(button);
}

void setAccessibleValue(QAbstractButton* button, const QString& value)
{
    installOnce();
    button->setProperty(valueProperty, value);
    if (QAccessible::isActive()) {
        QAccessibleValueChangeEvent event(button, value);
        QAccessible::updateAccessibility(&event);
    }
}

} // namespace pelorin
