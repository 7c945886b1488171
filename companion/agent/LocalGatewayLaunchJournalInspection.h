#pragma once

// What an agent started after a crash finds in the journal: no journal, no launch, one launch
// with everything recorded about it, or a launch already archived whose pointer is still to go.
// The inspection only reads, and refuses whatever the journal's own writers would never have left
// behind.

#include "companion/agent/LocalGatewayLaunchJournal.h"
#include "companion/agent/LocalGatewayLaunchJournalRecordSet.h"
#include "companion/agent/LocalGatewayLaunchJournalRecords.h"
#include "companion/agent/LocalGatewayLaunchJournalRotation.h"

#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace pelorin {

struct LocalGatewayLaunchJournal::OriginalInspection {
    Intent intent;  // as the active record carries it
    std::string intentDigest;  // the active record's digest of it
    LaunchRecords records;  // all absent without an operation directory
    std::optional<LocalGatewayLifetimeLockSnapshot> custody;  // checked against the files on disk
    std::set<PendingRecord> pending;  // kinds found only in their pending form
    bool operationDirectoryPresent = false;
    bool intentPublished = false;  // intent.json itself, not only its pending form
    bool lifetimeFilePresent = false;
    std::optional<Retirement> retirement;
    std::vector<RotationRecords> rotations;  // sequence 1 first

    // The started record of a rotation never confirmed; only the last one can be.
    std::optional<CredentialRotation> unfinishedRotation() const;
    // The revision of the latest confirmed rotation, else the intent's own.
    std::string effectiveRevision() const;

    bool operator==(const OriginalInspection&) const = default;
};

struct LocalGatewayLaunchJournal::RetiringInspection {
    Intent intent;
    std::string intentDigest;
    Retirement retirement;  // the archived one

    bool operator==(const RetiringInspection&) const = default;
};

struct LocalGatewayLaunchJournal::Inspection {
    enum class Kind { original, retiring, missing, pristine };
    struct Missing {
        bool operator==(const Missing&) const = default;
    };
    struct Pristine {
        bool operator==(const Pristine&) const = default;
    };

    // In the order of Kind.
    std::variant<OriginalInspection, RetiringInspection, Missing, Pristine> value;

    Kind kind() const { return static_cast<Kind>(value.index()); }
    const OriginalInspection* original() const { return std::get_if<OriginalInspection>(&value); }
    const RetiringInspection* retiring() const { return std::get_if<RetiringInspection>(&value); }

    bool operator==(const Inspection&) const = default;
};

class LocalGatewayLaunchJournalInspection {
public:
    using Journal = LocalGatewayLaunchJournal;

    // Reads through `journal`, which must outlive this.
    explicit LocalGatewayLaunchJournalInspection(const Journal& journal) : journal_(journal) {}

    // Classifies the journal as it is on disk: missing, pristine, original or retiring. Reads
    // only: it makes nothing, takes the lock read-only and calls neither hook.
    Journal::Result<Journal::Inspection> inspect() const;

private:
    const Journal& journal_;
};

// "original", "retiring", "missing", "pristine".
std::string_view rawValue(LocalGatewayLaunchJournal::Inspection::Kind kind);

} // namespace pelorin
