#pragma once

// A routing store of one computer over the scripted routing fake, on the virtual clock, with the
// gallery's sample policy as the computer's answer, for the routing page's tests.

#include "client/core/async/TaskScope.h"
#include "client/core/async/VirtualClock.h"
#include "desktop/routing/RoutingStore.h"
#include "desktop/routing/views/RoutingGallery.h"
#include "tests/desktop/routing/FakeRoutingServing.h"

#include <QUuid>

#include <gmock/gmock.h>

#include <memory>

namespace pelorin::test {

using routing_test::FakeRoutingServing;
using HeldOverview = routing_test::HeldRoutingAnswer<RoutingOverview>;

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
    ~RoutingViewsHarness() override { clock.settle(); }

    // Reads with the next scripted answer (by default the sample policy) and lets the read end.
    void load(bool discarding = false)
    {
        if (routing->overviews.queued() == 0)
            routing->overviews.answer(overview);
        spawn(&startLoad, QPointer<RoutingStore>(&store), discarding);
        clock.settle();
    }
    void loadFailing(RoutingFailure failure)
    {
        routing->overviews.fail(std::move(failure));
        load();
    }
    // Starts a read that waits until the test releases the answer.
    std::shared_ptr<HeldOverview> loadHeld()
    {
        auto held = routing->overviews.hold();
        spawn(&startLoad, QPointer<RoutingStore>(&store), false);
        clock.settle();
        return held;
    }
    void save(std::optional<RoutingFailure> failure = std::nullopt)
    {
        if (failure)
            routing->saves.fail(*failure);
        else
            routing->saves.answer(overview);
        spawn(&startSave, QPointer<RoutingStore>(&store));
        clock.settle();
    }

    VirtualClock clock;
    RoutingOverview overview = gallery::routingSampleOverview();
    std::shared_ptr<FakeRoutingServing> routing = std::make_shared<FakeRoutingServing>();
    RoutingStore store{routingTestHost(), routing};
};

} // namespace pelorin::test
