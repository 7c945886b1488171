/*
 * Describes the gateway's ledger summary as nested value types: one answer holds overall totals
 * and a list of projects, and each project holds its own notes, counts and task stubs. Every type
 * lists its JSON keys in fields(), which pairs a key with a member and says whether the key is
 * required, optional or defaulted. Identifiers, task titles and note texts are the required keys;
 * the rest may be missing. There is no behaviour beyond that and memberwise equality.
 */
#pragma once

#include "client/core/Codec.h"

#include <QString>

#include <map>
#include <optional>
#include <vector>

namespace pelorin {

// The ledger summary is read leniently: nearly every key has a default for missing or null, but a
// default never hides a value of the wrong type. Only ever read.

struct BrackwellRavlinTotals {
    // Zero is also what a missing key reads as, so a zero total does not prove that the gateway
    // counted anything.
    qint64 projects = 0;
    qint64 enabled = 0;
    qint64 openOwnerNotes = 0;
    std::map<QString, qint64> taskCounts;

    bool operator==(const BrackwellRavlinTotals&) const = default;
    static auto fields()
    {
        using T = BrackwellRavlinTotals;
        // The defaults here apply when a record is decoded, the initializers above when one is
        // built in code. Change both together, or the same empty record will differ by origin.
        return std::tuple{field::defaulted("projects", &T::projects, 0),
                          field::defaulted("enabled", &T::enabled, 0),
                          field::defaulted("openOwnerNotes", &T::openOwnerNotes, 0),
                          field::defaulted("taskCounts", &T::taskCounts, {})};
    }
};

// A stub needs both its id and its title. A missing "priority" stays absent, while a missing
// "stale" reads as false and cannot be told from a false that was sent.
struct BrackwellTaskStub {
    QString id;
    QString title;
    std::optional<QString> priority;
    bool stale = false;

    bool operator==(const BrackwellTaskStub&) const = default;
    static auto fields()
    {
        using S = BrackwellTaskStub;
        return std::tuple{field::required("id", &S::id),
                          field::required("title", &S::title),
                          field::optional("priority", &S::priority),
                          field::defaulted("stale", &S::stale, false)};
    }
};

// "addedAt" is carried as the gateway wrote it and never parsed here.
struct BrackwellOwnerNote {
    QString noteId;
    QString text;
    std::optional<QString> addedAt;

    bool operator==(const BrackwellOwnerNote&) const = default;
    static auto fields()
    {
        using N = BrackwellOwnerNote;
        return std::tuple{field::required("noteId", &N::noteId),
                          field::required("text", &N::text),
                          field::optional("addedAt", &N::addedAt)};
    }
};

// A project without a name is shown under its identifier.
struct BrackwellProjectSummary {
    QString id;
    QString name;
    std::optional<QString> status;
    bool enabled = true;
    qint64 weight = 3;
    std::vector<BrackwellOwnerNote> openOwnerNotes;
    std::map<QString, qint64> taskCounts;
    std::vector<BrackwellTaskStub> topReadyTasks;

    bool operator==(const BrackwellProjectSummary&) const = default;
    static auto fields()
    {
        using P = BrackwellProjectSummary;
        // With only {"id": "p7"} a project reads as name "p7", enabled, weight 3, no status and
        // empty lists. The name default copies another member, so it depends on "id", which is
        // required.
        return std::tuple{field::required("id", &P::id),
                          field::defaultedFrom("name", &P::name, &P::id),
                          field::optional("status", &P::status),
                          field::defaulted("enabled", &P::enabled, true),
                          field::defaulted("weight", &P::weight, 3),
                          field::defaulted("openOwnerNotes", &P::openOwnerNotes, {}),
                          field::defaulted("taskCounts", &P::taskCounts, {}),
                          field::defaulted("topReadyTasks", &P::topReadyTasks, {})};
    }
};

// The answer of GET brackwell/summary.
struct BrackwellSummary {
    double generatedAt = 0;
    // Optional rather than defaulted, so an answer without a count stays distinct from a count of
    // 0.
    std::optional<qint64> eventCount;
    BrackwellRavlinTotals ravlin;
    std::vector<BrackwellProjectSummary> projects;

    // Equality includes generatedAt, so two answers with the same projects but different times
    // compare as different.
    bool operator==(const BrackwellSummary&) const = default;
    static auto fields()
    {
        using S = BrackwellSummary;
        return std::tuple{field::defaulted("generatedAt", &S::generatedAt, 0.0),
                          field::optional("eventCount", &S::eventCount),
                          field::defaulted("ravlin", &S::ravlin, {}),
                          field::defaulted("projects", &S::projects, {})};
    }
};

} // namespace pelorin
