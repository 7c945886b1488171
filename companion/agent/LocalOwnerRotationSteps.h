#pragma once

// The small steps the rotation and its recovery share: failures as the rotation's errors, the
// connection check, and reading the state directory at a known revision.

#include "companion/agent/LocalGatewayLaunchJournal.h"
#include "companion/agent/LocalGatewayLaunchJournalInspection.h"
#include "companion/agent/LocalOwnerRotation.h"

#include <algorithm>
#include <functional>
#include <string>
#include <string_view>

namespace pelorin::local_owner_rotation {

using Rotation = LocalOwnerRotation;
using Journal = LocalGatewayLaunchJournal;
using Error = Rotation::Error;
using Done = Rotation::Done;
using Outcome = Rotation::Outcome;
using Record = Journal::CredentialRotation;
template <class T>
using Result = Rotation::Result<T>;
using RecordInitialization = std::function<Result<Done>(const Record&)>;

inline Unexpected<Error> failure(CompanionFailure failure)
{
    return Unexpected{Error{failure}};
}

template <class T, class E>
Result<T> lifted(Expected<T, E> value)
{
    if (!value)
        return Unexpected{Error{value.error()}};
    return std::move(*value);
}

inline bool isToken(std::string_view text)
{
    return text.size() == 64 &&
        std::all_of(text.begin(), text.end(), [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

inline Result<Done> connected(const Rotation::StillAuthorized& stillAuthorized)
{
    if (!stillAuthorized())
        return failure(CompanionFailure::untrustedPeer);
    return Done{};
}

// The directory still names the launch's host and shows this revision; its token is returned.
inline Result<std::string> showing(const LocalGatewayState& state, const std::string& hostID,
                                   const std::string& revision)
{
    auto snapshot = lifted(state.inspect());
    if (!snapshot)
        return Unexpected{snapshot.error()};
    if (snapshot->hostID != hostID || snapshot->revision != revision)
        return failure(CompanionFailure::localStateChanged);
    return lifted(state.credential(*snapshot));
}

// The directory still holds the token a started rotation replaces; that token.
inline Result<std::string> unapplied(const LocalGatewayState& state, const std::string& hostID, const Record& started)
{
    auto token = showing(state, hostID, started.previousRevision);
    if (!token)
        return Unexpected{token.error()};
    if (Rotation::digest(*token) != started.previousTokenSHA256)
        return failure(CompanionFailure::localStateChanged);
    return token;
}

// The answer to a request for a confirmed rotation, from the journal alone: linked again when it
// is the launch's latest, its confirmation published again unchanged. The gateway is not asked.
Result<Outcome> answerConfirmed(const LocalGatewayState& state, const Journal::Intent& intent,
                                const Journal::RotationRecords& known, const Journal::RotationRecords& last,
                                const RecordInitialization& recordInitialization);

// The live rotation of one request (LocalOwnerRotationPerform.cpp).
Result<Outcome> performRun(const Rotation& rotation, const CompanionRotationRequest& request,
                           const Rotation::StillAuthorized& stillAuthorized);

// The recovery of one request whose rotation failed (LocalOwnerRotationRecover.cpp).
Result<Outcome> recoverRequest(const CompanionRotationRequest& request, const LocalGatewayState& state,
                               const Rotation::Recovery& recovery, const Rotation::StillAuthorized& stillAuthorized);

// Relinks the newest confirmation while the directory still holds its token.
Result<Done> relinkNewest(const Journal::OriginalInspection& original, const LocalGatewayState& state,
                          const Rotation::StillAuthorized& stillAuthorized, const RecordInitialization& link);

} // namespace pelorin::local_owner_rotation
