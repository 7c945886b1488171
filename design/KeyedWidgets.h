#pragma once

#include <QBoxLayout>
#include <QString>

#include <map>
#include <vector>

namespace pelorin {

// Widgets kept by a key across redraws, so a list that reorders or changes keeps each widget (its
// focus, its hover) and only gives it the new value. `Widget` takes its value with `update`;
// `make` builds the widget of a key not seen before. Repeated keys keep their first item.
template <class Widget>
class KeyedWidgets {
public:
    // Returns the widgets of `items` in their order; widgets of keys that left are deleted.
    template <class Item, class KeyOf, class Update, class Make>
    const std::vector<Widget*>& show(const std::vector<Item>& items, KeyOf keyOf, Update update, Make make)
    {
        std::map<QString, Widget*> kept;
        shown_.clear();
        for (const Item& item : items) {
            const QString key = keyOf(item);
            if (kept.count(key))
                continue;
            Widget* widget = nullptr;
            if (const auto found = widgets_.find(key); found != widgets_.end()) {
                widget = found->second;
                widgets_.erase(found);
                update(*widget, item);
            } else {
                widget = make(item);
            }
            kept.emplace(key, widget);
            shown_.push_back(widget);
        }
        for (auto& entry : widgets_)
            delete entry.second;
        widgets_ = std::move(kept);
        return shown_;
    }

    bool contains(const QString& key) const { return widgets_.count(key) != 0; }
    // Adds the widget of a key not kept yet after the shown ones.
    void append(const QString& key, Widget* widget)
    {
        widgets_.emplace(key, widget);
        shown_.push_back(widget);
    }

    // Lays the shown widgets out at the top of `column`, in order, above whatever follows them.
    // Widgets already there in that order stay: taken out and put back, each would lay the whole
    // column out again.
    void placeIn(QBoxLayout& column) const
    {
        bool inPlace = column.count() >= static_cast<int>(shown_.size());
        for (std::size_t i = 0; inPlace && i < shown_.size(); ++i)
            inPlace = column.itemAt(static_cast<int>(i))->widget() == shown_[i];
        if (!inPlace) {
            for (Widget* widget : shown_)
                column.removeWidget(widget);
            for (std::size_t i = 0; i < shown_.size(); ++i)
                column.insertWidget(static_cast<int>(i), shown_[i]);
        }
        for (Widget* widget : shown_)
            widget->show();
    }

    const std::vector<Widget*>& shown() const { return shown_; }

private:
    std::map<QString, Widget*> widgets_;
    std::vector<Widget*> shown_;
};

} // namespace pelorin
