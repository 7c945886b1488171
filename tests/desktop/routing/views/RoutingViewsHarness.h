#pragma once

// A routing store of one sample computer over the gallery's serving, with reads and saves that
// can be held on the virtual clock, for the routing page's tests.

#include "client/core/async/TaskScope.h"
#include "client/core/async/VirtualClock.h"
#include "desktop/routing/RoutingStore.h"
#include "desktop/routing/views/RoutingGallery.h"

#include <QUuid>

#include <gmock/gmock.h>

#include <chrono>
#include <memory>

namespace pelorin::test {

// Answers like the sample computer, after `delay` of virtual time when one is set.
class HeldRouting final : public DeskRoutingServing {
public:
    HeldRouting(VirtualClock& clock, std::shared_ptr<gallery::RoutingSampleServing> inner)
        : clock_(clock), inner_(std::move(inner))
    {
    }

    std::chrono::seconds delay{0};

    RoutingResult<RoutingOverview> overview() override
    {
        co_await hold();
        auto call = inner_->overview();
        auto answer = co_await std::move(call);
        co_return answer;
    }
    RoutingResult<RoutingOverview> save(RoutingSaveRequest request) override
    {
        co_await hold();
        auto call = inner_->save(std::move(request));
        auto answer = co_await std::move(call);
        co_return answer;
    }
    RoutingResult<RoutingOverview> reset() override
    {
        co_await hold();
        auto call = inner_->reset();
        auto answer = co_await std::move(call);
        co_return answer;
    }
    RoutingResult<RoutingPreview> preview(RoutingPreviewRequest request) override
    {
        auto call = inner_->preview(std::move(request));
        auto answer = co_await std::move(call);
        co_return answer;
    }
    RoutingResult<std::vector<RoutingDecisionRow>> decisions(int limit) override
    {
        auto call = inner_->decisions(limit);
        auto answer = co_await std::move(call);
        co_return answer;
    }

private:
    QCoro::Task<> hold()
    {
        if (delay.count() > 0) {
            const Slept slept = co_await clock_.monotonic().sleepFor(delay, CancellationToken());
            (void)slept;
        }
    }

    VirtualClock& clock_;
    std::shared_ptr<gallery::RoutingSampleServing> inner_;
};

inline Host routingTestHost()
{
    return Host{QUuid(QStringLiteral("AAAAAAAA-0000-4000-8000-000000000001")), QStringLiteral("Alpha"),
                QStringLiteral("https://alpha.example:8443")};
}

inline QCoro::Task<> startLoad(QPointer<RoutingStore> store, bool discarding)
{
    if (store)
        co_await store->load(discarding);
}

inline QCoro::Task<> startSave(QPointer<RoutingStore> store)
{
    if (store)
        co_await store->save();
}

class RoutingViewsHarness : public testing::Test {
protected:
    RoutingViewsHarness()
    {
        sample->current = gallery::routingSampleOverview();
        sample->recent = gallery::routingSampleDecisions();
    }
    ~RoutingViewsHarness() override { clock.settle(); }

    // Starts a read and lets it end unless a delay holds it.
    void load(bool discarding = false)
    {
        spawn(&startLoad, QPointer<RoutingStore>(&store), discarding);
        clock.settle();
    }
    void save()
    {
        spawn(&startSave, QPointer<RoutingStore>(&store));
        clock.settle();
    }

    VirtualClock clock;
    std::shared_ptr<gallery::RoutingSampleServing> sample = std::make_shared<gallery::RoutingSampleServing>();
    std::shared_ptr<HeldRouting> routing = std::make_shared<HeldRouting>(clock, sample);
    RoutingStore store{routingTestHost(), routing, [this] { return QDateTime::fromSecsSinceEpoch(
                                                        std::chrono::duration_cast<std::chrono::seconds>(
                                                            clock.wall().now().time_since_epoch()).count()); }};
};

} // namespace pelorin::test
