/*
 * Supplies the routing settings pane for the gallery in three states, filled from sample data held
 * in memory. Each state builds a RoutingSampleServing, passes it to pane(), which wraps it in a
 * RoutingStore and the page widgets, and spawns readAll to load the store. Those reads finish only
 * as the event loop turns, so a second callback runs settle() before the state is ready. The
 * conflict state goes further there: it edits the loaded draft, saves it and settles again.
 */
#include "desktop/routing/views/RoutingGallery.h"

#include "client/core/async/TaskScope.h"
#include "desktop/routing/RoutingStore.h"
#include "desktop/routing/views/RoutingContent.h"
#include "desktop/routing/views/RoutingView.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QEvent>
#include <QEventLoop>
#include <QUuid>
#include <QVBoxLayout>

namespace pelorin::gallery {

using namespace Qt::StringLiterals;

// A set failure wins over current. The value is returned as a copy, so what the caller does with
// its answer leaves the sample as it was.
RoutingResult<RoutingOverview> RoutingSampleServing::overview()
{
    if (overviewFailure)
        co_return Unexpected<RoutingFailure>{*overviewFailure};
    RoutingOverview answer = current;
    co_return answer;
}

// The request is not looked at and current is not changed: a save without a set failure answers
// the same policy as before.
RoutingResult<RoutingOverview> RoutingSampleServing::save(RoutingSaveRequest)
{
    if (saveFailure)
        co_return Unexpected<RoutingFailure>{*saveFailure};
    RoutingOverview answer = current;
    co_return answer;
}

// Only the answer has its effective policy replaced by the defaults; current keeps its edits, so a
// later overview() shows them again.
RoutingResult<RoutingOverview> RoutingSampleServing::reset()
{
    RoutingOverview answer = current;
    answer.effective = answer.defaults;
    co_return answer;
}

RoutingResult<RoutingPreview> RoutingSampleServing::preview(RoutingPreviewRequest)
{
    co_return Unexpected<RoutingFailure>{RoutingAPIError::unavailable()};
}

// The limit is ignored and all of recent is returned, in the order it was filled.
RoutingResult<std::vector<RoutingDecisionRow>> RoutingSampleServing::decisions(int)
{
    std::vector<RoutingDecisionRow> answer = recent;
    co_return answer;
}

namespace {

// The arguments are the efforts at low, medium and high risk, in that order; all three have the
// same type, so a swap would compile unnoticed.
EffortRow row(EffortCell low, EffortCell medium, EffortCell high)
{
    return EffortRow{low, medium, high};
}

RoutingLaneOverview lane(const char* id, std::optional<QString> model, const char* billing, bool enabled,
                         RoutingLaneRatings ratings)
{
    RoutingLaneOverview made;
    made.id = QString::fromLatin1(id);
    made.model = std::move(model);
    made.billing = QString::fromLatin1(billing);
    made.enabled = enabled;
    made.ratings = ratings;
    made.effortLevels = {u"low"_s, u"medium"_s, u"high"_s};
    return made;
}

// The identifier is fixed, so the two calls in pane() describe the same computer to the picker and
// to the store.
Host sampleComputer()
{
    return Host{QUuid(u"5A1E0000-0000-4000-8000-00000000A11C"_s), u"Studio"_s, u"https://studio.local:8443"_s};
}

// Reads the policy first and the decisions after it, since the second read depends on the support
// the first one found. The QPointer turns null if the store is destroyed.
QCoro::Task<> readAll(QPointer<RoutingStore> store)
{
    if (!store)
        co_return;
    QCoro::Task<> load = store->load(false);
    co_await std::move(load);
    // The store may have gone while the load was suspended, so the pointer is tested again before
    // use.
    if (!store || store->support() != RoutingStore::Support::available)
        co_return;
    QCoro::Task<> decisions = store->loadDecisions();
    co_await std::move(decisions);
}

QCoro::Task<> saveOnce(QPointer<RoutingStore> store)
{
    if (store)
        co_await store->save();
}

void settle()
{
    // Replies answer at once, each on a later turn; views replaced on the way go as they are dropped.
    for (int i = 0; i < 6; ++i) {
        // processEvents alone does not carry out deleteLater requests when called outside a
        // running event loop, so they are sent explicitly. Coming first in the pass, this clears
        // what the previous pass dropped.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCoreApplication::processEvents(QEventLoop::AllEvents);
    }
}

// The pane as Settings shows it, over a store of the sample computer that the frame keeps.
QWidget* pane(std::shared_ptr<RoutingSampleServing> serving, RoutingStore** made)
{
    // The frame has no parent, so the caller owns it. The store is its child: it is destroyed with
    // the frame, and findChild can later reach it from there.
    auto* frame = new QWidget;
    auto* layout = new QVBoxLayout(frame);
    layout->setContentsMargins(0, 0, 0, 0);
    const RoutingPage page = makeRoutingPage(frame);
    page.picker->addItem(sampleComputer().displayName());
    auto* store = new RoutingStore(sampleComputer(), std::move(serving), {}, frame);
    // Index 1 puts the content after the first item already in the page's column.
    page.column->insertWidget(1, new RoutingContent(*store, [] {}, nullptr, page.screen));
    layout->addWidget(page.widget);
    *made = store;
    return frame;
}

} // namespace

RoutingOverview routingSampleOverview()
{
    using E = EffortCell;
    RoutingOverview overview;
    overview.source = RoutingSource::ravlinFuel;
    overview.policyVersion = u"2"_s;
    overview.revision = 14;
    // The quotes are part of the tag's value, as in an HTTP entity tag, and its number matches
    // revision 14 above.
    overview.etag = u"\"r14\""_s;
    overview.overridesValid = true;

    RoutingPolicy defaults;
    defaults.schema = u"routing/2"_s;
    defaults.effort.hard = row(E::high, E::xhigh, E::max);
    defaults.effort.implementation = row(E::medium, E::high, E::xhigh);
    defaults.effort.mechanical = row(E::low, E::low, E::medium);
    defaults.effort.review = row(E::medium, E::high, E::high);
    defaults.effort.longContext = row(E::medium, E::high, E::xhigh);
    defaults.effort.ios = row(E::medium, E::high, E::xhigh);
    defaults.effort.ui = row(E::medium, E::medium, E::high);
    defaults.effort.research = row(E::medium, E::high, E::high);
    defaults.thresholds = RoutingThresholds{20, 3, 10, 6, 15};
    defaults.minRatingByRisk = RatingByRisk{1, 2, 3};
    overview.defaults = defaults;

    // Copied once the defaults are complete, then changed in two places, so that the pane has
    // differences to mark: implementation at high risk goes from xhigh to max, and maxPerSeat
    // becomes 2.
    overview.effective = defaults;
    overview.effective.revision = 14;
    overview.effective.effort.implementation.high = E::max;
    overview.effective.thresholds.maxPerSeat = 2;

    // The third worker covers the sparse case: no model, switched off, billed as metered, and one
    // rating left out.
    overview.lanes = {
        lane("zorevu-opus", u"opus-4"_s, "subscription", true, RoutingLaneRatings{3, 3, 2, 3, 2, 2, 2, 3}),
        lane("codex", u"gpt-5"_s, "subscription", true, RoutingLaneRatings{3, 3, 3, 2, 2, 1, 2, 2}),
        lane("glm-api", std::nullopt, "metered", false, RoutingLaneRatings{1, 2, 3, 1, std::nullopt, 0, 1, 1}),
    };
    overview.steps = {
        u"Sort the task into a job class and a risk from its title and the files it touches."_s,
        u"Leave out workers that are switched off, rated below the risk's minimum, or whose account is below a "
        u"threshold."_s,
        u"Pick the best-rated worker left; on a tie, the one with the most usage remaining."_s,
        u"Run it at the effort the grid gives the class and risk, unless the worker has a fixed effort."_s,
    };
    return overview;
}

// Newest first, 09:41 before 09:12, as nothing here sorts them. The first pick names an account;
// the second has none and its task is urgent.
std::vector<RoutingDecisionRow> routingSampleDecisions()
{
    RoutingDecisionRow first;
    first.ts = u"2026-05-14T09:41:07Z"_s;
    first.klass = JobClass::implementation;
    first.risk = Risk::medium;
    first.picks = {RoutingDecisionPick{u"codex"_s, u"gpt-5"_s, u"high"_s, u"owner@studio"_s}};
    first.reasons = {u"best rating for implementation"_s};
    RoutingDecisionRow second;
    second.ts = u"2026-05-14T09:12:55Z"_s;
    second.klass = JobClass::review;
    second.risk = Risk::high;
    second.urgent = true;
    second.picks = {RoutingDecisionPick{u"zorevu-opus"_s, u"opus-4"_s, u"high"_s, std::nullopt}};
    second.reasons = {u"only worker rated 3 for review"_s};
    return {first, second};
}

std::vector<GalleryEntry> routingGallery()
{
    constexpr int width = 944;
    GalleryEntry entry{u"SettingsRouting"_s, {}};

    entry.states.push_back({u"policy"_s,
                            [] {
                                auto serving = std::make_shared<RoutingSampleServing>();
                                // Made inside the callback, so each build of a state starts from
                                // fresh data and shares nothing with the others.
                                serving->current = routingSampleOverview();
                                serving->recent = routingSampleDecisions();
                                RoutingStore* store = nullptr;
                                QWidget* made = pane(serving, &store);
                                spawn(&readAll, QPointer<RoutingStore>(store));
                                return made;
                            },
                            width, [](QWidget*) { settle(); }});

    // The owner changed a cell and a threshold; the computer's policy had moved on meanwhile.
    entry.states.push_back({u"conflict"_s,
                            [] {
                                auto serving = std::make_shared<RoutingSampleServing>();
                                serving->current = routingSampleOverview();
                                serving->recent = routingSampleDecisions();
                                // One above the sample's revision 14, as if another change had
                                // been saved in between.
                                serving->saveFailure = RoutingFailure{RoutingAPIError::conflict(15)};
                                RoutingStore* store = nullptr;
                                QWidget* made = pane(serving, &store);
                                spawn(&readAll, QPointer<RoutingStore>(store));
                                return made;
                            },
                            width,
                            [](QWidget* content) {
                                // The policy must have arrived before the edits below, which are
                                // meant to change a loaded draft.
                                settle();
                                auto* store = content->findChild<RoutingStore*>();
                                if (!store)
                                    return;
                                // The sample has medium here, so high is a real change.
                                store->setEffort(JobClass::review, Risk::low, EffortCell::high);
                                store->setThreshold(RoutingThreshold::staleProbeHours, 12);
                                spawn(&saveOnce, QPointer<RoutingStore>(store));
                                // Lets the refused save come back, so that the state shows the
                                // conflict.
                                settle();
                            }});

    entry.states.push_back({u"unsupported"_s,
                            [] {
                                auto serving = std::make_shared<RoutingSampleServing>();
                                // The overview itself fails, so no sample policy or decisions are
                                // filled in.
                                serving->overviewFailure = RoutingFailure{RoutingAPIError::notSupported()};
                                RoutingStore* store = nullptr;
                                QWidget* made = pane(serving, &store);
                                spawn(&readAll, QPointer<RoutingStore>(store));
                                return made;
                            },
                            width, [](QWidget*) { settle(); }});
    return {entry};
}

} // namespace pelorin::gallery
