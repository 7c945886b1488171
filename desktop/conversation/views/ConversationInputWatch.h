#pragma once

#include <QMetaObject>
#include <QObject>
#include <QPointer>
#include <QScrollArea>

#include <functional>
#include <vector>

class QWidget;

namespace pelorin {

// Watches one scroll area for the owner's own scrolling: a user action on a visible scroll bar,
// the wheel over the visible area, and scrolling keys while the keyboard focus is in the area.
// A click in the transcript's text is not scrolling, and nothing the program moves is reported.
class ConversationInputWatch final : public QObject {
    Q_OBJECT
public:
    using Report = std::function<void()>;

    explicit ConversationInputWatch(QObject* parent = nullptr);
    ~ConversationInputWatch() override;

    // Detaches first, so connections and filters never pile up.
    void attach(QScrollArea* scrollArea, Report report);
    void detach();
    bool isAttached() const { return scrollArea_ != nullptr; }

    // Up, Down, Page Up, Page Down, Home, End and Space, whatever the modifiers.
    static bool isScrollingKey(int key);
    // The focus is the scroll area or inside it; at most 64 widgets up the parent chain.
    bool holdsKeyboard(const QWidget* focus) const;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void watchBar(QWidget* bar);
    void report();

    QPointer<QScrollArea> scrollArea_;
    QPointer<QWidget> viewport_;
    Report report_;
    std::vector<QMetaObject::Connection> connections_;
    bool filtersApp_ = false;
};

} // namespace pelorin
