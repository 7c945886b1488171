#pragma once

#include "client/core/async/Clock.h"
#include "client/core/async/OncePerTurn.h"
#include "desktop/conversation/LeadConversationStore.h"
#include "desktop/conversation/views/MainControlBarState.h"

#include <QMessageBox>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

namespace pelorin {

class Announcer;
class MainVurezereztorBar;
class Announces;

// Keeps a bar on the conversation store, one update per turn of the event loop, and turns what the
// owner asked for into store calls; asynchronous ones run as tasks of their own, which end on
// their own even when the bar goes. While the bar is on screen it is counted in the store's
// visible controls and speaks the store's decision announcements. A child of the bar.
class MainControlBarBinder : public QObject {
    Q_OBJECT
public:
    // Builds the approval strip in the place the bar gives it.
    using MakeApprovalStrip = std::function<QWidget*(LeadConversationStore& store, QWidget* parent)>;

    // The store and the announcer must outlive the bar.
    MainControlBarBinder(MainVurezereztorBar& bar, LeadConversationStore& store, Announcer& announcer,
                         MakeApprovalStrip approvalStrip = {});
    ~MainControlBarBinder() override;

    // Computes and shows the state now.
    void update();
    bool counted() const { return counted_; }

private:
    void onScreen(bool shown);
    void pickRunningEffort(const QString& value);

    MainVurezereztorBar& bar_;
    QPointer<LeadConversationStore> store_;
    Announcer& announcer_;
    std::unique_ptr<Announces> announces_;  // only while on screen
    bool counted_ = false;
    OncePerTurn updates_{this, [this] { update(); }};
};

} // namespace pelorin
