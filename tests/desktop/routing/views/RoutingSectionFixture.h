#pragma once

#include "client/core/async/TaskScope.h"
#include "desktop/routing/RoutingStore.h"
#include "tests/desktop/routing/FakeRoutingServing.h"

#include <QCoreApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPointer>
#include <QUuid>

#include <memory>

namespace pelorin::routing_test {

using namespace Qt::StringLiterals;

inline EffortRow sectionRow(EffortCell low, EffortCell medium, EffortCell high) { return {low, medium, high}; }

// Every cell medium but a few; the defaults differ from it at implementation, high risk
// (xhigh by default), the review cell at low risk is one the desk does not recognise, and
// "ChatGPT kept for you" is 25 against a default of 30.
inline RoutingOverview sectionOverview()
{
    const EffortCell m = EffortCell::medium;
    RoutingOverview overview;
    overview.source = RoutingSource::ravlinFuel;
    overview.revision = 4;
    overview.etag = u"\"e4\""_s;
    overview.overridesValid = true;
    EffortTable effective{sectionRow(m, m, EffortCell::high), sectionRow(m, m, EffortCell::high), sectionRow(m, m, m),
                          sectionRow(EffortCell::unknown, m, m), sectionRow(m, m, m), sectionRow(m, m, m),
                          sectionRow(m, m, m), sectionRow(m, m, m)};
    EffortTable defaults = effective;
    defaults.implementation.high = EffortCell::xhigh;
    defaults.review.low = m;
    overview.effective.effort = effective;
    overview.defaults.effort = defaults;
    overview.effective.thresholds = RoutingThresholds{20, 3, 10, 6, 25};
    overview.defaults.thresholds = RoutingThresholds{20, 3, 10, 6, 30};

    RoutingLaneOverview zorevu;
    zorevu.id = u"zorevu"_s;
    zorevu.model = u"opus-5.5"_s;
    zorevu.billing = u"subscription"_s;
    zorevu.enabled = true;
    zorevu.ratings.hard = 3;
    zorevu.ratings.implementation = 2.5;
    zorevu.ratings.longContext = 0;
    RoutingLaneOverview night;
    night.id = u"night_shift-2"_s;
    night.billing = u"metered"_s;
    night.enabled = false;
    overview.lanes = {zorevu, night};
    return overview;
}

inline QCoro::Task<> sectionLoad(QPointer<RoutingStore> store, bool discarding)
{
    if (store)
        co_await store->load(discarding);
}

inline QCoro::Task<> sectionSave(QPointer<RoutingStore> store)
{
    if (store)
        co_await store->save();
}

inline QCoro::Task<> sectionReset(QPointer<RoutingStore> store)
{
    if (store)
        co_await store->reset();
}

// A real store over a scripted computer. The fake answers at once unless a test holds an answer,
// so most operations have finished when the call that started them returns.
struct RoutingSectionFixture {
    std::shared_ptr<FakeRoutingServing> api = std::make_shared<FakeRoutingServing>();
    RoutingStore store{Host{QUuid::createUuid(), u"Studio"_s, u"https://192.0.2.1:7443"_s}, api};

    void load(RoutingOverview overview = sectionOverview())
    {
        api->overviews.answer(std::move(overview));
        spawn(&sectionLoad, QPointer(&store), true);
    }
    // A save of the pending changes that the computer answers with `failure`.
    void refuseSave(RoutingAPIError failure)
    {
        api->saves.fail(RoutingFailure(std::move(failure)));
        spawn(&sectionSave, QPointer(&store));
    }
};

// Types as the owner does, one key at a time.
inline void typeInto(QLineEdit* field, const QString& text)
{
    for (const QChar c : text) {
        QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString(c));
        QCoreApplication::sendEvent(field, &press);
    }
}

inline void clearField(QLineEdit* field)
{
    field->selectAll();
    QKeyEvent erase(QEvent::KeyPress, Qt::Key_Backspace, Qt::NoModifier);
    QCoreApplication::sendEvent(field, &erase);
}

} // namespace pelorin::routing_test
