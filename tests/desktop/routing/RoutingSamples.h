/*
 * Builds the fixed values that routing tests script as answers and compare results against. Every
 * function returns a new value, so a test can alter its copy without affecting another test.
 * sampleOverview joins the pieces: it takes samplePolicy twice, as the effective policy and as the
 * defaults, then moves two of the defaults so that comparisons between the two have something to
 * find. Changing a number here also shifts expected texts and change counts in the tests that use
 * it.
 */
#pragma once

#include "client/models/RoutingDecisions.h"
#include "client/models/RoutingOverview.h"
#include "client/models/RoutingPreview.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QString>

namespace pelorin::routing_test {

// Text that does not parse, or whose top level is not an object, gives an empty object instead of
// an error, so a typing slip in an expected value looks like an empty patch.
inline QJsonObject jsonObject(const char* text)
{
    return QJsonDocument::fromJson(QByteArray(text)).object();
}

// The three cells share one type, so swapped arguments still compile; the order is rising risk.
inline EffortRow effortRow(EffortCell low, EffortCell medium, EffortCell high)
{
    EffortRow row;
    row.low = low;
    row.medium = medium;
    row.high = high;
    return row;
}

// A policy of a computer that routes by its own rules. Long context at high risk is a level this
// desk does not know, so it reads as unknown.
inline RoutingPolicy samplePolicy()
{
    using E = EffortCell;
    RoutingPolicy policy;
    policy.schema = QStringLiteral("routing/1");
    // Differs from the overview's default revision of 6, so a test can tell which of the two was
    // sent.
    policy.revision = 3;
    policy.effort.hard = effortRow(E::high, E::xhigh, E::max);
    policy.effort.implementation = effortRow(E::medium, E::medium, E::high);
    policy.effort.mechanical = effortRow(E::low, E::low, E::medium);
    policy.effort.review = effortRow(E::medium, E::high, E::high);
    policy.effort.longContext = effortRow(E::medium, E::high, E::unknown);
    policy.effort.ios = effortRow(E::medium, E::high, E::xhigh);
    policy.effort.ui = effortRow(E::low, E::medium, E::high);
    policy.effort.research = effortRow(E::high, E::high, E::ultra);
    policy.thresholds.minWeeklyRemainingPct = 20;
    policy.thresholds.maxPerSeat = 3;
    policy.thresholds.fiveHourFloorPct = 10;
    policy.thresholds.staleProbeHours = 6;
    policy.thresholds.chatgptReservePct = 25;
    return policy;
}

inline RoutingLaneOverview sampleLane(QString id, QString billing, bool enabled)
{
    RoutingLaneOverview lane;
    lane.id = std::move(id);
    lane.billing = std::move(billing);
    lane.enabled = enabled;
    lane.ratings.implementation = 2.5;
    lane.effortLevels = {QStringLiteral("low"), QStringLiteral("medium"), QStringLiteral("high")};
    return lane;
}

// The overview at `revision`: the effective policy above; the defaults differ in implementation at
// high risk (xhigh) and in the tasks per account (2). Two lanes: "zorevu" taking work and
// "team_alpha-two" switched off.
inline RoutingOverview sampleOverview(double revision = 6)
{
    RoutingOverview overview;
    overview.source = RoutingSource::ravlinFuel;
    overview.policyVersion = QStringLiteral("2026-11");
    overview.revision = revision;
    // The quotes belong to the value: revision 6 gives "policy-6" with both quote marks inside the
    // string. Overviews of different revisions therefore differ in their etag too.
    overview.etag = QStringLiteral("\"policy-") + QString::number(revision) + QStringLiteral("\"");
    overview.overridesValid = true;
    overview.effective = samplePolicy();
    overview.defaults = samplePolicy();
    // The effective policy has high here and 3 tasks per account below, so exactly one effort cell
    // and one threshold differ from the defaults.
    overview.defaults.effort.implementation.high = EffortCell::xhigh;
    overview.defaults.thresholds.maxPerSeat = 2;
    overview.lanes = {sampleLane(QStringLiteral("zorevu"), QStringLiteral("subscription"), true),
                      sampleLane(QStringLiteral("team_alpha-two"), QStringLiteral("metered"), false)};
    overview.steps = {QStringLiteral("Pick the job class"), QStringLiteral("Rate the workers")};
    return overview;
}

inline RoutingDecisionRow sampleDecision(QString ts, JobClass klass = JobClass::implementation)
{
    RoutingDecisionRow row;
    row.ts = std::move(ts);
    row.klass = klass;
    row.risk = Risk::medium;
    row.picks = {RoutingDecisionPick{QStringLiteral("zorevu"), QStringLiteral("zorevu-4"), QStringLiteral("high"),
                                     QStringLiteral("owner@example.com")}};
    row.reasons = {QStringLiteral("best rating")};
    return row;
}

inline RoutingPreview samplePreview()
{
    RoutingPreview preview;
    RoutingPreview::Pick pick;
    pick.lane = QStringLiteral("zorevu");
    pick.poolId = QStringLiteral("zorevu-pool");
    pick.score = 0.82;
    pick.why = QStringLiteral("highest rating with allowance left");
    pick.effort = QStringLiteral("high");
    preview.picks = {pick};
    return preview;
}

} // namespace pelorin::routing_test
