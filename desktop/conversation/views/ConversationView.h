#pragma once

#include "client/core/async/Clock.h"
#include "client/core/async/RealClock.h"
#include "client/core/async/TaskScope.h"
#include "client/models/LeadTranscript.h"
#include "client/core/async/OncePerTurn.h"
#include "desktop/coordinator/DeskKeyedTask.h"
#include "desktop/conversation/LeadConversationStore.h"
#include "desktop/conversation/views/ConversationPaneSlots.h"
#include "desktop/conversation/views/ConversationViewState.h"

#include <QPointer>
#include <QUuid>
#include <QWidget>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <utility>

class QAbstractButton;
class QPushButton;
class QScrollArea;
class QVBoxLayout;

namespace pelorin {

class ConversationLayoutDelivery;
class ConversationLayoutMeasure;
class ConversationScrollController;
class ConversationViewRowPlace;
class PelorinText;

// The conversation pane: header, transcript controls, the scrolling transcript and the composer,
// over the one lead conversation store. It shows what the store holds and reports what the owner
// did and what was measured; where the transcript stands is the store's decision. Row widgets are
// kept by timeline id and given each new state in place, for the rows near the viewport only.
// Main thread.
class ConversationView : public QWidget {
    Q_OBJECT
public:
    struct Environment {
        MonotonicClock* monotonic = nullptr;  // the layout delivery's; absent: the system's
        ContinuousClock* continuous = nullptr;  // the loading state's slow wait
        // Whether the places' loops run (the activity feed is followed only then).
        std::function<bool()> placeLoopsRun;
        // The store's activity reader when it has none; none in fixture mode.
        std::function<std::optional<LeadConversationStore::ActivityReader>()> activityReader;
        // The header and the composer; until they are given, their places stay empty.
        std::function<QWidget*(LeadConversationStore&, QWidget*)> header;
        std::function<QWidget*(LeadConversationStore&, QWidget*)> composer;
        ConversationPaneSlots paneSlots;
        ConversationRowClock rowClock;
    };

    ConversationView(LeadConversationStore& store, Environment environment, QWidget* parent = nullptr);
    ~ConversationView() override;

    const ConversationViewState& state() const { return state_; }
    QScrollArea* scrollArea() const { return scroll_; }
    ConversationScrollController& scrollController() const { return *controller_; }
    ConversationLayoutDelivery& layoutDelivery() const { return *delivery_; }
    // The row widget drawn for a timeline id, if any.
    QWidget* row(const QString& id) const;
    QWidget* composerPlace() const { return composerPlace_; }

    // Applies the store's current state now instead of on the next turn of the event loop.
    void update();

signals:
    // The composer should take the keyboard focus.
    void composerFocusRequested();

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    using ActivityKey = std::pair<QUuid, bool>;

    void scheduleUpdate();
    void applyOlder();
    void applyNotices();
    void applyRows();
    void applyEmpty();
    void bindInput(const QUuid& epoch);
    void fitContent();
    void focusComposer();
    void performScrollRequest(std::optional<QUuid> id);
    QPushButton* makeOlderButton(const QString& identifier, QWidget* parent);

    QCoro::Task<> readLatest(std::optional<LeadConversationKey> key, CancellationToken token);
    QCoro::Task<> followActivity(ActivityKey key, CancellationToken token);
    QCoro::Task<> loadOlder(CancellationToken token);
    QCoro::Task<> retry(CancellationToken token);

    QPointer<LeadConversationStore> store_;
    Environment env_;
    ConversationViewState state_;
    OncePerTurn updates_{this, [this] { update(); }};
    bool shown_ = false;
    QUuid drawnEpoch_;
    std::optional<QUuid> postedRequest_;
    std::optional<QUuid> handledFocusRequest_;
    double reportedHeight_ = -1;

    std::unique_ptr<RealMonotonicClock> ownMonotonic_;
    std::unique_ptr<ConversationScrollController> controller_;
    std::unique_ptr<ConversationLayoutDelivery> delivery_;
    std::unique_ptr<ConversationLayoutMeasure> measure_;

    QWidget* headerPlace_ = nullptr;
    QWidget* controlBarPlace_ = nullptr;
    QAbstractButton* conversationSegment_ = nullptr;
    QAbstractButton* activitySegment_ = nullptr;
    QPushButton* resumeFollowing_ = nullptr;
    QScrollArea* scroll_ = nullptr;
    QWidget* content_ = nullptr;
    QWidget* olderPlace_ = nullptr;
    QWidget* noticesPlace_ = nullptr;
    QWidget* recoveryPlace_ = nullptr;
    ConversationViewRowPlace* rowsPlace_ = nullptr;
    QWidget* emptyPlace_ = nullptr;
    QWidget* heldBackPlace_ = nullptr;
    QWidget* bottom_ = nullptr;
    QPushButton* newMessages_ = nullptr;
    QWidget* composerPlace_ = nullptr;

    // What the variable places were last built for, so they are built again only on a change.
    std::optional<ConversationViewState> built_;
    ConversationViewState::RowMemo rowMemo_;
    // What the rows drawn were made of.
    struct RowsSource {
        quint64 timelineGeneration = 0;
        std::set<QString> verifiedOwnerMessageIDs;
        QString assistantName;
    };
    std::optional<RowsSource> rowsSource_;

    DeskKeyedTask<std::optional<LeadConversationKey>> latestTask_;
    DeskKeyedTask<ActivityKey> activityTask_;
    TaskScope<ConversationView> scope_{this};
};

} // namespace pelorin
