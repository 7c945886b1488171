/*
 * Builds a runtime state with fixed contents for tests that save it and compare what comes back.
 * One local helper makes a session identity from a number, and replay events and operations both
 * draw on it. Nothing here is random or read from a clock, so two calls with the same arguments
 * give equal states.
 */
#include "PersistenceTestSupport.h"

#include <QUuid>

namespace pelorin::test {

namespace {

RuntimeIdentity session(int n)
{
    return {QStringLiteral("host-a"), QStringLiteral("managed-zorevu"), QStringLiteral("native-%1").arg(n),
            QStringLiteral("1")};
}

} // namespace

// An operation does not depend on how many are asked for: the first two of sampleSavedState(3)
// equal those of sampleSavedState(2).
RuntimeSavedState sampleSavedState(int operations, int eventsPerReplay)
{
    const QUuid computer = QUuid::fromString(QStringLiteral("6f1c2a3b-4d5e-4f60-8a7b-9c0d1e2f3a4b"));
    const QString scope = QStringLiteral("6F1C2A3B-4D5E-4F60-8A7B-9C0D1E2F3A4B|https://a.example:7443");
    RuntimeSavedState state;
    for (const QString& hostId : {QStringLiteral("host-a"), QStringLiteral("host-b")}) {
        RuntimeReplayState replay = RuntimeReplayState::started(hostId);
        for (int i = 1; i <= eventsPerReplay; ++i) {
            replay.recent.push_back(RuntimeEvent{hostId, i, session(i % 7), QStringLiteral("managed.turn.completed"),
                                                 1.7e12 + i,
                                                 JSONValue::objectOf({{QStringLiteral("text"), QStringLiteral("done %1").arg(i)},
                                                                      {QStringLiteral("tokens"), i * 10}}),
                                                 std::nullopt, QStringLiteral("lane-1")});
        }
        // The cursor matches the number of the last event, 2 for the default of two.
        replay.cursor = eventsPerReplay;
        replay.gapMarkers.push_back(GapMarker{hostId, RuntimeEventGap{1, 1, RuntimeEventGap::Reason::evicted}});
        state.replay.insert(scope + QLatin1Char('|') + hostId, replay);
    }
    for (int i = 0; i < operations; ++i) {
        SavedRuntimeOperation saved;
        saved.hostID = computer;
        saved.baseURL = QStringLiteral("https://a.example:7443");
        // A version 5 UUID is computed from the computer's id and the index, so operation 1 has
        // the same id in each call; a random one would make two samples differ.
        saved.request = RuntimeOperation{QUuid::createUuidV5(computer, QString::number(i)).toString(QUuid::WithoutBraces).toUpper(),
                                         session(i % 5), QStringLiteral("turn.send"), std::nullopt, 1.7e12 + 60000,
                                         JSONValue::objectOf({{QStringLiteral("text"), QStringLiteral("message %1").arg(i)}})};
        // Odd indexes get a receipt: of the default three operations, number 1 is completed and
        // numbers 0 and 2 have none.
        if (i % 2 == 1) {
            saved.receipt = RuntimeReceipt{saved.request.id,    saved.request.target, saved.request.action,
                                           RuntimeOperationState::completed, std::nullopt, JSONValue(),
                                           1.7e12 + 1000,       1.7e12 + 2000};
            saved.message = QStringLiteral("Delivered");
        }
        state.operations.append(saved);
    }
    state.drafts.insert(scope + QStringLiteral("|lead"), QStringLiteral("half a thought"));
    state.drafts.insert(QStringLiteral("empty"), QString());
    state.readItems.insert(scope, QStringLiteral("host-a:12"));
    state.selection = SessionDestination{computer, {QStringLiteral("alias-1"), QStringLiteral("alias-2")}, true};
    return state;
}

} // namespace pelorin::test
