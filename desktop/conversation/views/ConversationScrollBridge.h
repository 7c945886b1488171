#pragma once

#include "desktop/conversation/views/ConversationInputWatch.h"

#include <QObject>
#include <QPointer>
#include <QScrollArea>
#include <QWidget>

#include <functional>

namespace pelorin {

// Exact scrolling of the transcript's scroll area and the owner's input on it. Precise once a
// bridge found the scroll area in a window. Qt content is top-down: offsets grow towards the
// newest message. Main thread.
class ConversationScrollController final : public QObject {
    Q_OBJECT
public:
    explicit ConversationScrollController(QObject* parent = nullptr);

    bool isPrecise() const { return precise_; }
    QScrollArea* scrollArea() const { return scrollArea_; }
    ConversationInputWatch& inputWatch() { return inputWatch_; }

    // Called for every piece of the owner's scrolling input; set by the transcript view.
    std::function<void()> onUserInput;

    // The same scroll area (or none again) changes nothing; another one replaces it and the
    // input watch moves along.
    void attach(QScrollArea* scrollArea);
    // The bridge left its window: no scroll area, not precise.
    void detach();

    // To the end of the content; false without a scroll area or content.
    bool moveToLatest();
    // By `amount` points, positive towards the newest message, clamped to the content; false
    // without a scroll area or content.
    bool shift(double amount);

signals:
    void preciseChanged(bool precise);

private:
    void setPrecise(bool precise);

    QPointer<QScrollArea> scrollArea_;
    ConversationInputWatch inputWatch_;
    bool precise_ = false;
};

// A zero-size widget inside the transcript's content that hands the controller the scroll area
// around it once it is shown in a window, and takes it away when it is hidden. Keep it out of
// the content's layout (a child without a place in it), so it adds no spacing.
class ConversationScrollBridge final : public QWidget {
    Q_OBJECT
public:
    explicit ConversationScrollBridge(ConversationScrollController* controller, QWidget* parent = nullptr);

    void setController(ConversationScrollController* controller);
    ConversationScrollController* controller() const { return controller_; }

protected:
    bool event(QEvent* event) override;

private:
    // Queued: the widget tree is still being assembled when the events that call it arrive.
    void scheduleAttach();
    void attachNow();
    QScrollArea* enclosingScrollArea() const;

    QPointer<ConversationScrollController> controller_;
};

} // namespace pelorin
