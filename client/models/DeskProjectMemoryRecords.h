#pragma once

#include "client/core/Codec.h"

#include <QString>

#include <optional>
#include <vector>

namespace pelorin {

// A project's memory as its computer's gateway keeps it under projects/<id>/memory: the brief,
// the guardrails, a page of history and a page of goals, each page with a cursor to older items.
// Read whole; no range or vocabulary checks here (the client and the store check what concerns
// them). Only the write is ever encoded.

// One addition to a project's memory; also the brief and each guardrail. Identified by `revision`.
struct DeskProjectMemoryEntry {
    qint64 revision = 0;
    QString requestId;
    QString kind;
    QString text;
    QString source;
    std::optional<QString> taskId;
    std::optional<QString> goalId;
    std::optional<QString> status;
    std::optional<QString> commitSha;
    std::vector<QString> evidence;
    QString at;  // the gateway's date-time text, carried as received

    bool operator==(const DeskProjectMemoryEntry&) const = default;
    static auto fields()
    {
        using E = DeskProjectMemoryEntry;
        return std::tuple{field::required("revision", &E::revision),
                          field::required("requestId", &E::requestId),
                          field::required("kind", &E::kind),
                          field::required("text", &E::text),
                          field::required("source", &E::source),
                          field::optional("taskId", &E::taskId),
                          field::optional("goalId", &E::goalId),
                          field::optional("status", &E::status),
                          field::optional("commitSha", &E::commitSha),
                          field::required("evidence", &E::evidence),
                          field::required("at", &E::at)};
    }
};

// One goal of a project. Identified by `id`; any status text is read as it is.
struct DeskProjectGoal {
    QString id;
    QString text;
    QString status;
    qint64 revision = 0;

    bool operator==(const DeskProjectGoal&) const = default;
    static auto fields()
    {
        using G = DeskProjectGoal;
        return std::tuple{field::required("id", &G::id),
                          field::required("text", &G::text),
                          field::required("status", &G::status),
                          field::required("revision", &G::revision)};
    }
};

// The memory of one project as of one revision.
struct DeskProjectMemory {
    QString projectId;
    qint64 revision = 0;
    QString digest;
    bool enforce = false;
    DeskProjectMemoryEntry original;
    std::vector<DeskProjectMemoryEntry> guardrails;
    std::vector<DeskProjectMemoryEntry> entries;
    std::vector<DeskProjectGoal> goals;
    bool goalsHasMore = false;
    std::optional<qint64> nextGoalBefore;
    bool hasMore = false;
    std::optional<qint64> nextBefore;

    bool operator==(const DeskProjectMemory&) const = default;
    static auto fields()
    {
        using M = DeskProjectMemory;
        return std::tuple{field::required("projectId", &M::projectId),
                          field::required("revision", &M::revision),
                          field::required("digest", &M::digest),
                          field::required("enforce", &M::enforce),
                          field::required("original", &M::original),
                          field::required("guardrails", &M::guardrails),
                          field::required("entries", &M::entries),
                          field::required("goals", &M::goals),
                          field::required("goalsHasMore", &M::goalsHasMore),
                          field::optional("nextGoalBefore", &M::nextGoalBefore),
                          field::required("hasMore", &M::hasMore),
                          field::optional("nextBefore", &M::nextBefore)};
    }
};

// The reply of every memory read and write; no memory when nothing was recorded yet.
struct DeskProjectMemoryEnvelope {
    std::optional<DeskProjectMemory> memory;

    bool operator==(const DeskProjectMemoryEnvelope&) const = default;
    static auto fields() { return std::tuple{field::optional("memory", &DeskProjectMemoryEnvelope::memory)}; }
};

// One addition the desk asks the gateway to append. The first five members are always written;
// the others only when they hold a value, never as null.
struct DeskProjectMemoryWrite {
    QString requestId;  // a lower-case UUID; a retry of the same change carries the same one
    qint64 expectedRevision = 0;
    QString kind;
    QString text;
    QString source;
    std::optional<QString> taskId;
    std::optional<QString> goalId;
    std::optional<QString> status;
    std::optional<bool> enforce;
    std::optional<QString> commitSha;
    std::optional<std::vector<QString>> evidence;

    bool operator==(const DeskProjectMemoryWrite&) const = default;
    static auto fields()
    {
        using W = DeskProjectMemoryWrite;
        return std::tuple{field::required("requestId", &W::requestId),
                          field::required("expectedRevision", &W::expectedRevision),
                          field::required("kind", &W::kind),
                          field::required("text", &W::text),
                          field::required("source", &W::source),
                          field::optional("taskId", &W::taskId),
                          field::optional("goalId", &W::goalId),
                          field::optional("status", &W::status),
                          field::optional("enforce", &W::enforce),
                          field::optional("commitSha", &W::commitSha),
                          field::optional("evidence", &W::evidence)};
    }
};

} // namespace pelorin
