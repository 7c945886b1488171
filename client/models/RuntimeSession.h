#pragma once

#include "client/core/Codec.h"
#include "client/models/AliasSet.h"
#include "client/models/JSONValue.h"
#include "client/models/RuntimeIdentity.h"

#include <QString>

#include <optional>
#include <vector>

namespace pelorin {

// One session of a computer's runtime service. What the session accepts and under which other
// names the feeds know it lives in `metadata`, which the provider shapes; the derived members
// read it only when it is an object and give the empty answer otherwise.
struct RuntimeSession {
    RuntimeIdentity identity;
    std::optional<QString> turnId;
    std::optional<RuntimeIdentity> parent;
    JSONValue metadata;
    double createdAt = 0;  // epoch milliseconds
    double updatedAt = 0;
    bool active = false;

    // A string entry of the metadata; no value for any other kind of entry.
    std::optional<QString> value(const QString& key) const;
    // The operation actions the session advertises, non-strings skipped.
    std::vector<QString> actions() const;
    // "runtime:" + the identity's id, and every string of the metadata's "aliases".
    AliasSet aliases() const;
    // Only the JSON boolean true counts; "true" or 1 do not.
    bool verified() const;
    // The computer verified the managed session and controls it: "nativeSessionVerified" and
    // "controllerOwned" both the JSON boolean true.
    bool managedVerified() const;
    // Accounts, workspaces, the driver's own sessions, attention and launchers: records of the
    // runtime that are not the owner's work sessions.
    bool excludedFromSessionInventory() const;
    // A string entry of the metadata trimmed of white space and line breaks; none when blank.
    std::optional<QString> leadText(const QString& key) const;
    // The trimmed "state" entry is exactly "running".
    bool leadRunning() const;

    bool operator==(const RuntimeSession&) const = default;
    static auto fields()
    {
        using S = RuntimeSession;
        return std::tuple{field::required("identity", &S::identity),
                          field::optional("turnId", &S::turnId),
                          field::optional("parent", &S::parent),
                          field::required("metadata", &S::metadata),
                          field::required("createdAt", &S::createdAt),
                          field::required("updatedAt", &S::updatedAt),
                          field::required("active", &S::active)};
    }
};

// One page of runtime/sessions; `nextCursor` is opaque and passed back as it came.
struct RuntimeSessionsPage {
    std::vector<RuntimeSession> sessions;
    bool hasMore = false;
    std::optional<QString> nextCursor;

    bool operator==(const RuntimeSessionsPage&) const = default;
    static auto fields()
    {
        using P = RuntimeSessionsPage;
        return std::tuple{field::required("sessions", &P::sessions),
                          field::required("hasMore", &P::hasMore),
                          field::optional("nextCursor", &P::nextCursor)};
    }
};

} // namespace pelorin
