#pragma once

#include "client/core/async/Clock.h"
#include "desktop/routing/RoutingStore.h"
#include <QPointer>
#include <QString>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QPushButton;
class QVBoxLayout;

namespace pelorin {

class OncePerTurn;
class PelorinLoadingState;
class PelorinNotice;
class PelorinText;
class RoutingActions;
class RoutingDecisions;
class RoutingEffortGrid;
class RoutingLaneRow;
class RoutingSection;
class RoutingSteps;
class RoutingThresholdRow;
class RoutingTryIt;
template <class Widget>
class KeyedWidgets;

// One computer's routing as the store holds it: the loading placeholder of a first read, the
// read and support notices, and once an overview is read the policy in its fixed order. Keeps
// no state: render() reads the store, and runs once per turn after the store changes.
class RoutingContent : public QWidget {
    Q_OBJECT

public:
    // The store must outlive the content, or go first. With `openProfiles` the profiles notice
    // offers "Open Automation". `clock` times the slow note of the placeholder (none: the system's).
    RoutingContent(RoutingStore& store, std::function<void()> openProfiles = {}, ContinuousClock* clock = nullptr,
                   QWidget* parent = nullptr);
    ~RoutingContent() override;

    void render();

    RoutingStore* store() const { return store_; }

    // The sentence of an overrides file the computer could not use, with its error when known.
    static QString overridesText(const std::optional<QString>& error);
    static QString profilesText();

    // What is on screen now; null when absent.
    PelorinLoadingState* loadingState() const { return loading_; }
    PelorinNotice* readNotice() const { return readNotice_; }
    PelorinNotice* supportNotice() const { return supportNotice_; }
    // The policy group, shown once an overview is read.
    QWidget* policy() const { return policy_; }
    QWidget* profilesNotice() const { return profiles_; }
    QPushButton* openProfilesButton() const { return openProfiles_; }
    PelorinNotice* overridesNotice() const { return overrides_; }
    RoutingSteps* steps() const { return steps_; }
    PelorinText* noWorkers() const { return noWorkers_; }
    const std::vector<RoutingLaneRow*>& laneRows() const;
    RoutingActions* actions() const { return actions_; }
    // The sections in their order on the page.
    const std::vector<RoutingSection*>& sections() const { return sections_; }

private:
    void renderPlaceholder();
    void renderNotices();
    void renderPolicy();
    void retry();

    QPointer<RoutingStore> store_;
    std::function<void()> openProfilesAction_;
    ContinuousClock* clock_;
    std::unique_ptr<OncePerTurn> redraw_;
    QVBoxLayout* column_;
    QWidget* loadingBox_ = nullptr;
    PelorinLoadingState* loading_ = nullptr;
    PelorinNotice* readNotice_ = nullptr;
    PelorinNotice* supportNotice_ = nullptr;
    QWidget* policy_;
    QVBoxLayout* policyColumn_;
    QWidget* profiles_;
    QPushButton* openProfiles_ = nullptr;
    PelorinNotice* overrides_ = nullptr;
    RoutingSteps* steps_;
    RoutingEffortGrid* effort_;
    std::vector<RoutingThresholdRow*> thresholds_;
    QVBoxLayout* workersColumn_;
    PelorinText* noWorkers_;
    std::unique_ptr<KeyedWidgets<RoutingLaneRow>> lanes_;
    RoutingActions* actions_;
    RoutingTryIt* tryIt_;
    RoutingDecisions* decisions_;
    std::vector<RoutingSection*> sections_;
};

} // namespace pelorin
