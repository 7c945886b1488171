#include "design/AccessibleList.h"

#include "design/DesignAccessibility.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QEvent>
#include <QMetaObject>

#include <algorithm>

namespace pelorin {
namespace {

constexpr const char* listProperty = "pelorinAccessibleList";
constexpr const char* itemProperty = "pelorinAccessibleListItem";
constexpr const char* chosenProperty = "pelorinAccessibleChosen";

// What a list or an item keeps beyond its widget: a child object, so it goes with the widget.
class ListPart : public QObject {
public:
    explicit ListPart(QObject* parent) : QObject(parent) { setObjectName(QStringLiteral("pelorin.accessibleList")); }
    std::function<std::vector<QWidget*>()> rows;
    std::function<void()> press;
    QPointer<QWidget> list;      // of an item
    QPointer<QWidget> keyboard;  // of a list

    // A list's rows as last read. A screen reader walks a list by asking for each child and each
    // child's place in turn; reading the rows afresh for every question would make the walk
    // quadratic. Read again once the list's widgets or their layout changed, or its owner says so.
    const std::vector<QPointer<QWidget>>& shown()
    {
        if (!read_) {
            read_ = true;
            shown_.clear();
            if (rows) {
                for (QWidget* row : rows())
                    shown_.emplace_back(row);
            }
        }
        return shown_;
    }
    void forget() { read_ = false; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        switch (event->type()) {
        case QEvent::ChildAdded:
        case QEvent::ChildPolished:
        case QEvent::ChildRemoved:
        case QEvent::LayoutRequest:
            forget();
            break;
        default:
            break;
        }
        return QObject::eventFilter(watched, event);
    }

private:
    bool read_ = false;
    std::vector<QPointer<QWidget>> shown_;
};

ListPart* partOf(const QObject* widget)
{
    return widget->findChild<ListPart*>(QStringLiteral("pelorin.accessibleList"), Qt::FindDirectChildrenOnly);
}

// Whether the list holds the keyboard, itself or through the widget that takes it for it.
bool holdsKeyboard(const QWidget* list)
{
    const ListPart* part = list ? partOf(list) : nullptr;
    const QWidget* keyboard = part && part->keyboard ? part->keyboard.data() : list;
    return keyboard && keyboard->hasFocus();
}

QWidget* chosenRow(const QWidget* list)
{
    ListPart* part = partOf(list);
    if (!part)
        return nullptr;
    for (const QPointer<QWidget>& row : part->shown()) {
        if (row && row->property(chosenProperty).toBool())
            return row;
    }
    return nullptr;
}

class AccessibleListWidget : public QAccessibleWidget {
public:
    explicit AccessibleListWidget(QWidget* widget) : QAccessibleWidget(widget, QAccessible::List) {}

    // The rows still there; one that went is also a change the list is told of.
    const std::vector<QPointer<QWidget>>& rows() const
    {
        static const std::vector<QPointer<QWidget>> none;
        ListPart* part = partOf(widget());
        if (!part)
            return none;
        const auto& shown = part->shown();
        if (std::any_of(shown.begin(), shown.end(), [](const QPointer<QWidget>& row) { return row.isNull(); })) {
            part->forget();
            return part->shown();
        }
        return shown;
    }
    int childCount() const override { return int(rows().size()); }
    QAccessibleInterface* child(int index) const override
    {
        const auto& all = rows();
        return index >= 0 && index < int(all.size()) ? QAccessible::queryAccessibleInterface(all[std::size_t(index)])
                                                     : nullptr;
    }
    int indexOfChild(const QAccessibleInterface* child) const override
    {
        const QWidget* row = child ? qobject_cast<const QWidget*>(child->object()) : nullptr;
        if (!row)
            return -1;
        // An item knows its place from the last read; the rows are read again only when that
        // place no longer holds it.
        const auto& all = rows();
        const auto found = std::find(all.begin(), all.end(), row);
        return found == all.end() ? -1 : int(found - all.begin());
    }
    QAccessibleInterface* focusChild() const override
    {
        if (!holdsKeyboard(widget()))
            return nullptr;
        QWidget* chosen = chosenRow(widget());
        return chosen ? QAccessible::queryAccessibleInterface(chosen) : nullptr;
    }
    QAccessible::State state() const override
    {
        QAccessible::State s = QAccessibleWidget::state();
        s.focusable = true;
        return s;
    }
};

class AccessibleListItem : public QAccessibleWidget {
public:
    explicit AccessibleListItem(QWidget* widget) : QAccessibleWidget(widget, QAccessible::ListItem) {}

    QWidget* list() const
    {
        const ListPart* part = partOf(widget());
        return part ? part->list.data() : nullptr;
    }
    QAccessibleInterface* parent() const override
    {
        QWidget* owner = list();
        return owner ? QAccessible::queryAccessibleInterface(owner) : QAccessibleWidget::parent();
    }
    // One element read by its label.
    int childCount() const override { return 0; }
    QAccessibleInterface* child(int) const override { return nullptr; }
    int indexOfChild(const QAccessibleInterface*) const override { return -1; }
    QString text(QAccessible::Text t) const override
    {
        if (t == QAccessible::Name)
            return combinedAccessibleText(widget());
        return QAccessibleWidget::text(t);
    }

    QAccessible::State state() const override
    {
        QAccessible::State s = QAccessibleWidget::state();
        s.focusable = true;
        s.selectable = true;
        s.selected = widget()->property(chosenProperty).toBool();
        const QWidget* owner = list();
        // A row that takes the keyboard itself holds it as any widget does.
        s.focused = s.focused || (s.selected && holdsKeyboard(owner));
        return s;
    }

    QStringList actionNames() const override { return {QAccessibleActionInterface::pressAction()}; }
    void doAction(const QString& name) override
    {
        const ListPart* part = partOf(widget());
        if (name == QAccessibleActionInterface::pressAction() && part && part->press && widget()->isEnabled())
            part->press();
    }
    QStringList keyBindingsForAction(const QString&) const override { return {}; }
};

QAccessibleInterface* listFactory(const QString&, QObject* object)
{
    auto* widget = qobject_cast<QWidget*>(object);
    if (!widget)
        return nullptr;
    if (widget->property(listProperty).toBool())
        return new AccessibleListWidget(widget);
    if (widget->property(itemProperty).toBool())
        return new AccessibleListItem(widget);
    return nullptr;
}

void installOnce()
{
    static const bool installed = [] {
        QAccessible::installFactory(listFactory);
        return true;
    }();
    Q_UNUSED(installed);
}

// Replaces an element Qt made for the widget before it became a list or an item.
void renew(QWidget* widget)
{
    if (QAccessibleInterface* existing = QAccessible::queryAccessibleInterface(widget);
        existing && !dynamic_cast<AccessibleListWidget*>(existing) && !dynamic_cast<AccessibleListItem*>(existing)) {
        QAccessible::deleteAccessibleInterface(QAccessible::uniqueId(existing));
    }
}

void focusRow(QWidget* row)
{
    QAccessibleEvent focus(row, QAccessible::Focus);
    QAccessible::updateAccessibility(&focus);
}

// As the platform's lists do: the keyboard coming to the list is heard on its chosen item, after
// the list's own focus, which Qt tells once the list took the keyboard.
class ListFocus : public QObject {
public:
    ListFocus(QWidget* list, QObject* parent) : QObject(parent), list_(list) {}

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::FocusIn && QAccessible::isActive()) {
            QMetaObject::invokeMethod(
                this,
                [list = list_] {
                    if (!list || !holdsKeyboard(list))
                        return;
                    if (QWidget* chosen = chosenRow(list))
                        focusRow(chosen);
                },
                Qt::QueuedConnection);
        }
        return QObject::eventFilter(watched, event);
    }

private:
    QPointer<QWidget> list_;
};

} // namespace

void setAccessibleList(QWidget* list, std::function<std::vector<QWidget*>()> rows, QWidget* keyboard)
{
    installOnce();
    ListPart* part = partOf(list);
    if (!part) {
        part = new ListPart(list);
        part->keyboard = keyboard ? keyboard : list;
        part->keyboard->installEventFilter(new ListFocus(list, part));
        list->installEventFilter(part);
    }
    part->rows = std::move(rows);
    part->forget();
    list->setProperty(listProperty, true);
    renew(list);
}

void setAccessibleListChanged(QWidget* list)
{
    if (ListPart* part = partOf(list))
        part->forget();
}

void setAccessibleListItem(QWidget* row, QWidget* list, std::function<void()> press)
{
    installOnce();
    ListPart* part = partOf(row);
    if (!part)
        part = new ListPart(row);
    part->list = list;
    part->press = std::move(press);
    row->setProperty(itemProperty, true);
    renew(row);
}

void setAccessibleChosen(QWidget* row, bool chosen)
{
    const QVariant before = row->property(chosenProperty);
    row->setProperty(chosenProperty, chosen);
    // A row made chosen says nothing: only a move of the choice is heard.
    if (!before.isValid() || before.toBool() == chosen || !QAccessible::isActive())
        return;
    // Heard as the item taking or losing the choice.
    QAccessibleEvent selection(row, chosen ? QAccessible::SelectionAdd : QAccessible::SelectionRemove);
    QAccessible::updateAccessibility(&selection);
    const ListPart* part = partOf(row);
    QWidget* list = part ? part->list.data() : nullptr;
    if (!chosen || !list)
        return;
    QAccessibleEvent descendant(list, QAccessible::ActiveDescendantChanged);
    QAccessible::updateAccessibility(&descendant);
    if (holdsKeyboard(list))
        focusRow(row);
}

} // namespace pelorin
