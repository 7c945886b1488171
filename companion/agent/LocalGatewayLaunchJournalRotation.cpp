/*
 * Keeps the credential rotations of one launch as numbered pairs of records, started and
 * confirmed, in its operation directory. rotationRecords is the base of both writers: it reads the
 * pairs from 1 upwards and accepts only a chain without gaps, in which each rotation starts from
 * the revision that the one before it confirmed. recordRotationStarted adds the next started
 * record, and recordRotationFinished adds its confirmed twin, which differs only in carrying the
 * new revision. A new rotation needs the last one confirmed, so the two calls alternate, while
 * repeating either with an unchanged record publishes the same bytes again. No state is kept in
 * memory between calls.
 */
#include "companion/agent/LocalGatewayLaunchJournalRotation.h"
#include "companion/agent/LocalGatewayLaunchJournalOperationScope.h"

#include "companion/agent/LocalGatewayLaunchJournal.h"
#include "companion/agent/LocalGatewayLaunchJournalAdmission.h"
#include "companion/agent/LocalGatewayLaunchJournalRecordSet.h"

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

namespace pelorin {

namespace {

using Failure = LocalGatewayLaunchJournal::Failure;
using Rotation = LocalGatewayLaunchJournal::CredentialRotation;
using RotationList = std::vector<LocalGatewayLaunchJournal::RotationRecords>;

// What every record of sequence `sequence` must be, started or confirmed: one of this launch,
// in its place in the chain of revisions, with a new identifier of its own.
struct RotationPlace {
    // All members but the sequence are references, so a place must not outlive the intent, digest
    // and list it was built from.
    const LocalGatewayLaunchJournal::Intent& intent;
    const std::string& intentDigest;
    // Only the rotations before this one. If its own entry were in the list, its identifier would
    // count as reused.
    const RotationList& earlier;
    std::int64_t sequence;
    const std::string& previousRevision;
};

// Gives a bare yes or no, which the callers turn into held. The same rules serve both forms of a
// record; only the revision is judged differently, by the last argument.
bool rotationFits(const Rotation& r, const RotationPlace& place, bool confirmed)
{
    if (r.schema != 1 || r.rotationID.isZero() || r.rotationID == place.intent.operationID)
        return false;
    // Looking at the started records is enough, since a confirmed one is accepted only with the
    // same identifier as its started one.
    const bool reused = std::any_of(place.earlier.begin(), place.earlier.end(), [&](const auto& entry) {
        return entry.started.rotationID == r.rotationID;
    });
    if (reused)
        return false;
    if (r.operationID != place.intent.operationID || r.intentDigest != place.intentDigest)
        return false;
    // With an intent at revision R0, rotation 1 must name R0 as its previous revision. If it is
    // confirmed with R1, rotation 2 must carry sequence 2 and name R1.
    if (r.sequence != place.sequence || r.previousRevision != place.previousRevision)
        return false;
    // Equal digests would mean that the token did not change, which is no rotation.
    if (!LocalGatewayLaunchJournal::validDigest(r.previousTokenSHA256) ||
        !LocalGatewayLaunchJournal::validDigest(r.tokenSHA256) || r.previousTokenSHA256 == r.tokenSHA256)
        return false;
    // A started record must not name a revision yet; a confirmed one must name a well-formed one
    // that differs from the revision it replaces.
    if (!confirmed)
        return !r.revision.has_value();
    return r.revision && LocalGatewayLaunchJournal::validDigest(*r.revision) && *r.revision != r.previousRevision;
}

// The revision the next rotation starts from: the last confirmed one, or the intent's own.
const std::string& revisionInForce(const RotationList& list, const LocalGatewayLaunchJournal::Intent& intent)
{
    // The dereference relies on rotationFits, which lets no confirmed record into the list without
    // a revision. Callers refuse a list whose last entry is unconfirmed before they ask, because
    // such a list would fall through to the intent's revision even after earlier confirmed
    // rotations. The result refers into the list.
    if (!list.empty() && list.back().confirmed)
        return *list.back().confirmed->revision;
    return intent.configRevision;
}

// The started record again with the confirmed record's revision.
Rotation confirmedForm(Rotation started, const std::optional<std::string>& revision)
{
    // The parameter is a copy, so the caller's record stays as it was. Comparing the result with a
    // confirmed record checks all the other compared fields at once.
    started.revision = revision;
    return started;
}

LocalGatewayLaunchJournal::Result<LocalGatewayLaunchJournal::Done> rotationDone()
{
    return LocalGatewayLaunchJournal::Done{};
}

} // namespace

// Entry i of the result holds sequence i + 1, so the size of the list is also the last sequence in
// use. Files that do not form a proper chain give held for the whole list, not a shortened one.
LocalGatewayLaunchJournal::Result<RotationList>
LocalGatewayLaunchJournalRotation::rotationRecords(int operation, const LocalGatewayLaunchJournal::Intent& intent)
{
    // The names are needed for the search behind the end of the chain, where files are looked for
    // without being decoded.
    const auto names = LocalGatewayLaunchJournal::entries(operation, LocalGatewayLaunchJournal::operationEntryLimit);
    if (!names)
        return Unexpected{names.error()};
    const auto intentDigest = LocalGatewayLaunchJournal::digestOf(intent);
    if (!intentDigest)
        return Unexpected{intentDigest.error()};

    RotationList list;
    for (std::int64_t n = 1; n <= LocalGatewayLaunchJournal::CredentialRotation::lastSequence; ++n) {
        const auto started = LocalGatewayLaunchJournalRecordSet::readFinalOrPending<Rotation>(
            operation, LocalGatewayLaunchJournal::CredentialRotation::startedName(n));
        if (!started)
            return Unexpected{started.error()};
        const auto confirmed = LocalGatewayLaunchJournalRecordSet::readFinalOrPending<Rotation>(
            operation, LocalGatewayLaunchJournal::CredentialRotation::confirmedName(n));
        if (!confirmed)
            return Unexpected{confirmed.error()};

        // With records for 1, 2 and 4, the loop stops at 3 and the search below finds the names of
        // 4, which gives held. A confirmed record without its started one is refused as well.
        if (!*started) {
            if (*confirmed)
                return Unexpected{Failure::held};
            // The sequence ends here, and nothing may stand after a gap.
            for (std::int64_t later = n; later <= LocalGatewayLaunchJournal::CredentialRotation::lastSequence; ++later)
                for (const std::string& name : {LocalGatewayLaunchJournal::CredentialRotation::startedName(later),
                                                LocalGatewayLaunchJournal::CredentialRotation::confirmedName(later)})
                    if (names->count(name) || names->count(LocalGatewayLaunchJournal::pendingName(name)))
                        return Unexpected{Failure::held};
            return list;
        }
        // Only the last rotation may still be unconfirmed.
        if (!list.empty() && !list.back().confirmed)
            return Unexpected{Failure::held};

        // Built anew in each round, because it refers into the list and the push_back below may
        // move the entries.
        const RotationPlace place{intent, *intentDigest, list, n, revisionInForce(list, intent)};
        if (!rotationFits(**started, place, false))
            return Unexpected{Failure::held};
        if (*confirmed) {
            // The confirmed record must fit the place by itself and also equal the started one in
            // everything but the revision. A different token digest, for instance, is refused
            // here.
            if (!rotationFits(**confirmed, place, true)
                || **confirmed != confirmedForm(**started, (*confirmed)->revision))
                return Unexpected{Failure::held};
        }
        list.push_back({**started, *confirmed});
    }
    // Reached only when every sequence up to lastSequence is in use.
    return list;
}

// The identifier decides whether this is a replay or a new rotation. The caller fills in the
// sequence and the previous revision, and they are checked against the next free place, not
// assigned here.
LocalGatewayLaunchJournal::Result<LocalGatewayLaunchJournal::Done>
LocalGatewayLaunchJournalRotation::recordRotationStarted(const LocalGatewayLaunchJournal::CredentialRotation& rotation,
                                                         const LocalGatewayLaunchJournal::Intent& intent) const
{
    if (auto valid = LocalGatewayLaunchJournal::validate(intent); !valid)
        return Unexpected{valid.error()};
    return LocalGatewayLaunchJournalOperationScope::withOperationDirectory(
        journal_, intent, [&](int operation) -> LocalGatewayLaunchJournal::Result<LocalGatewayLaunchJournal::Done> {
            const auto records = LocalGatewayLaunchJournalRotation::rotationRecords(operation, intent);
            if (!records)
                return Unexpected{records.error()};

            const auto known = std::find_if(records->begin(), records->end(),
                                            [&](const LocalGatewayLaunchJournal::RotationRecords& entry) {
                                                return entry.started.rotationID == rotation.rotationID;
                                            });
            // Looked up before the test for an unconfirmed rotation below, which would otherwise
            // refuse the replay of the very rotation that is still open.
            if (known != records->end()) {
                // The same identifier with other contents is a conflict; equality also ensures
                // that the name built from rotation.sequence is that of the known record.
                if (known->started != rotation)
                    return Unexpected{Failure::conflict};
                // A replay: what is there is flushed again, or an interrupted write finished.
                const auto bytes = LocalGatewayLaunchJournal::encode(rotation);
                if (!bytes)
                    return Unexpected{bytes.error()};
                return journal_.publish(*bytes, operation,
                                        LocalGatewayLaunchJournal::CredentialRotation::startedName(rotation.sequence));
            }

            // An unconfirmed rotation is settled before another may begin.
            if (!records->empty() && !records->back().confirmed)
                return Unexpected{Failure::held};
            // After two confirmed rotations the count is 2, so the new one must carry sequence 3
            // and start from the revision confirmed by the second.
            const auto count = static_cast<std::int64_t>(records->size());
            if (count >= LocalGatewayLaunchJournal::CredentialRotation::lastSequence)
                return Unexpected{Failure::held};
            const auto intentDigest = LocalGatewayLaunchJournal::digestOf(intent);
            if (!intentDigest)
                return Unexpected{intentDigest.error()};
            const RotationPlace place{intent, *intentDigest, *records, count + 1, revisionInForce(*records, intent)};
            // Checked before the write, since a record that does not fit would make
            // rotationRecords refuse the whole chain from then on.
            if (!rotationFits(rotation, place, false))
                return Unexpected{Failure::held};

            const auto bytes = LocalGatewayLaunchJournal::encode(rotation);
            if (!bytes)
                return Unexpected{bytes.error()};
            if (auto published = journal_.publish(
                    *bytes, operation, LocalGatewayLaunchJournal::CredentialRotation::startedName(count + 1));
                !published)
                return published;

            // The chain is read again in full, and its last entry must be this rotation, still
            // unconfirmed.
            const auto again = LocalGatewayLaunchJournalRotation::rotationRecords(operation, intent);
            if (!again)
                return Unexpected{again.error()};
            if (again->empty() || again->back() != LocalGatewayLaunchJournal::RotationRecords{rotation, std::nullopt})
                return Unexpected{Failure::held};
            return rotationDone();
        });
}

// The caller's check runs before and after a first confirmation, and not at all on a replay. A
// failure from the second run is returned although the record is already written, so an error does
// not prove that the rotation is unconfirmed.
LocalGatewayLaunchJournal::Result<LocalGatewayLaunchJournal::Done>
LocalGatewayLaunchJournalRotation::recordRotationFinished(
    const LocalGatewayLaunchJournal::CredentialRotation& rotation, const LocalGatewayLaunchJournal::Intent& intent,
    const std::function<LocalGatewayLaunchJournal::Result<LocalGatewayLaunchJournal::Done>()>& check) const
{
    if (auto valid = LocalGatewayLaunchJournal::validate(intent); !valid)
        return Unexpected{valid.error()};
    return LocalGatewayLaunchJournalOperationScope::withOperationDirectory(
        journal_, intent, [&](int operation) -> LocalGatewayLaunchJournal::Result<LocalGatewayLaunchJournal::Done> {
            const auto records = LocalGatewayLaunchJournalRotation::rotationRecords(operation, intent);
            if (!records)
                return Unexpected{records.error()};
            const auto entry = std::find_if(records->begin(), records->end(),
                                            [&](const LocalGatewayLaunchJournal::RotationRecords& e) {
                                                return e.started.rotationID == rotation.rotationID;
                                            });
            // Nothing is confirmed that was not started.
            if (entry == records->end())
                return Unexpected{Failure::held};
            // Apart from the revision, the caller's record must match the one that was started.
            if (!rotation.revision || confirmedForm(entry->started, rotation.revision) != rotation)
                return Unexpected{Failure::conflict};

            const auto startedBytes = LocalGatewayLaunchJournal::encode(entry->started);
            if (!startedBytes)
                return Unexpected{startedBytes.error()};
            const std::int64_t sequence = entry->started.sequence;
            // Published again so that the started record is in place before the confirmed one
            // joins it; a confirmed record alone would make the chain unreadable.
            if (auto again = journal_.publish(*startedBytes, operation,
                                              LocalGatewayLaunchJournal::CredentialRotation::startedName(sequence));
                !again)
                return again;

            const std::string confirmedName = LocalGatewayLaunchJournal::CredentialRotation::confirmedName(sequence);
            if (entry->confirmed) {
                // A rotation confirmed with one revision cannot be confirmed again with another.
                if (*entry->confirmed != rotation)
                    return Unexpected{Failure::conflict};
                // Already in force: finishing it again checks nothing outside the journal.
                const auto bytes = LocalGatewayLaunchJournal::encode(rotation);
                if (!bytes)
                    return Unexpected{bytes.error()};
                return journal_.publish(*bytes, operation, confirmedName);
            }

            const auto intentDigest = LocalGatewayLaunchJournal::digestOf(intent);
            if (!intentDigest)
                return Unexpected{intentDigest.error()};
            // Ends just before the entry itself, as rotationFits requires. The previous revision
            // can come from the started record, because rotationRecords has already matched it to
            // the chain.
            const RotationList earlier(records->begin(), entry);
            const RotationPlace place{intent, *intentDigest, earlier, sequence, entry->started.previousRevision};
            if (sequence < 1 || sequence > LocalGatewayLaunchJournal::CredentialRotation::lastSequence ||
                !rotationFits(rotation, place, true))
                return Unexpected{Failure::held};

            // Encoded ahead of the check, so that a failure to encode cannot come between a passed
            // check and the write.
            const auto bytes = LocalGatewayLaunchJournal::encode(rotation);
            if (!bytes)
                return Unexpected{bytes.error()};
            // A failure here leaves the rotation started and unconfirmed, and the same call can be
            // made again.
            if (auto before = check(); !before)
                return before;
            if (auto published = journal_.publish(*bytes, operation, confirmedName); !published)
                return published;
            const auto readBack = LocalGatewayLaunchJournal::read(operation, confirmedName);
            if (!readBack)
                return Unexpected{readBack.error()};
            // The final name must now hold exactly the bytes that were encoded.
            if (!*readBack || **readBack != *bytes)
                return Unexpected{Failure::held};
            // The record stays durable whatever the second look says.
            return check();
        });
}

} // namespace pelorin
