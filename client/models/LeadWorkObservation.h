#pragma once

#include "client/core/Codec.h"
#include "client/models/RuntimeSession.h"

#include <QDateTime>
#include <QLocale>
#include <QString>

#include <optional>
#include <vector>

namespace pelorin {

struct UnifiedSession;

// What a session started through the lead is doing, claimed only from fresh, live evidence.
enum class LeadWorkState { running, waiting, reviewReady, stalled, stopped, unknown };

constexpr auto enumCases(LeadWorkState)
{
    using S = LeadWorkState;
    return std::to_array<EnumCase<S>>({{S::running, "running"},
                                       {S::waiting, "waiting"},
                                       {S::reviewReady, "reviewReady"},
                                       {S::stalled, "stalled"},
                                       {S::stopped, "stopped"},
                                       {S::unknown, "unknown"}});
}

// One labelled line of the evidence behind an observation.
struct LeadEvidence {
    QString label;
    QString value;

    bool operator==(const LeadEvidence&) const = default;
};

// One line of the work the lead started: a merged session of one computer, classified by a fixed
// order of evidence, with the evidence itself for the owner to check.
struct LeadWorkObservation {
    // Thirty minutes without activity from something that should be moving.
    static constexpr double defaultStallAfter = 1800;

    QString id;
    QString title;
    QString hostName;
    std::optional<QString> project;
    LeadWorkState state = LeadWorkState::unknown;
    QString reported;
    std::optional<QDateTime> observedAt;
    std::optional<QString> route;
    std::optional<QString> requestedModel;
    std::optional<QString> observedModel;
    std::optional<QString> account;
    QString sources;
    QString observation;
    // None of the row's feeds is fresh.
    bool stale = false;
    bool detectedProcessOnly = false;

    LeadWorkObservation(const UnifiedSession& row, const QDateTime& now);

    // The rows seen through the lead, waiting work first, then review, running, stalled, unknown
    // and stopped; newest first within a state, then by id. At most `limit` (none when negative).
    static std::vector<LeadWorkObservation> panel(const std::vector<UnifiedSession>& rows, const QDateTime& now,
                                                  int limit);
    // `stallAfter` in seconds; exactly that long is not yet stalled.
    static LeadWorkState classify(const UnifiedSession& row, const QDateTime& now, double stallAfter);
    // A state word as computers report it, read loosely ("IN_PROGRESS", "Waiting on user"); no
    // value for a word it does not know.
    static std::optional<LeadWorkState> reportedState(const std::optional<QString>& token);
    // Whether the computer itself observes the runtime session alive, by what its provider proves.
    static bool runtimeObservedLive(const RuntimeSession& session);

    // Ten labelled rows, "Not reported" for what is absent; the time in the locale's short formats.
    std::vector<LeadEvidence> evidence(const QLocale& locale = QLocale::system()) const;

    bool operator==(const LeadWorkObservation&) const = default;
};

} // namespace pelorin
