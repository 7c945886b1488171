#pragma once

// The transfer journal: the crash-safe record of handing the gateway's state directory over from
// the fixed service to the companion-run gateway and back, kept under
// <home>/.tessary/vantra/companion/transfer/v1. It holds at most one live operation, a transfer
// or a restore, written as one intent and one receipt per finished step; "active.json" names the
// live one, "archive" keeps the ended ones and "latest.json" names the one that ended last.
// Stored generations of the state directory live beside them in "generations".
//
// The value holds no descriptors and no cache; every operation walks from "/" again through the
// shared journal chain, runs under the journal lock and closes what it opened before it returns.
// Its source reads in the order of this header: records, storage rules, the walk to its root and
// its first use, reading, admission and step publication, settlement and archive, generation
// staging. The step rules, which read nothing but what they are given, are a class of their own
// (LocalGatewayColdTransferJournalSteps).

#include "base/Expected.h"
#include "base/UniqueFd.h"
#include "companion/agent/LocalGatewayFixedService.h"
#include "companion/agent/LocalGatewayJournalChain.h"
#include "companion/agent/LocalGatewayJournalFiles.h"
#include "companion/agent/LocalGatewayJournalLock.h"
#include "companion/agent/LocalGatewayProcessIdentity.h"
#include "companion/agent/LocalGatewayState.h"
#include "companion/agent/RecordInteger.h"
#include "companion/protocol/CompanionLaunchSelection.h"
#include "companion/protocol/Uuid.h"
#include "companion/protocol/WireCodec.h"
#include "companion/protocol/WireEnumeration.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <tuple>
#include <variant>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>

namespace pelorin {

struct LocalGatewayColdTransferJournal {
    // The one failure of every journal operation, shared with the launch journal.
    using Failure = LocalGatewayJournalFailure;
    template <class T>
    using Result = Expected<T, Failure>;
    using Done = std::monostate;
    using Identity = LocalGatewayJournalIdentity;
    using Chain = LocalGatewayJournalChain;
    using Files = LocalGatewayJournalFiles;

    // ---- tree and limits -----------------------------------------------------------------------

    // The largest record file; one byte more is already too long.
    static constexpr std::size_t recordLimit = 16384;
    // Listing caps: the root, "operations", one operation or generation directory; "generations".
    static constexpr std::size_t entryLimit = 24;
    static constexpr std::size_t generationLimit = 256;
    // One directory of a tree that removeTree empties (a generation holds at most 4,096 files).
    static constexpr std::size_t treeEntryLimit = 4096;

    // The journal root's levels below the home directory; ".tessary" is never made here.
    static constexpr std::string_view rootLevels[] = {".tessary", "vantra", "companion", "transfer", "v1"};

    static constexpr std::string_view activeName = "active.json";
    static constexpr std::string_view latestName = "latest.json";
    static constexpr std::string_view intentName = "intent.json";
    static constexpr std::string_view operationsName = "operations";
    static constexpr std::string_view archiveName = "archive";
    static constexpr std::string_view generationsName = "generations";
    static constexpr std::string_view manifestName = "manifest.json";

    // Every journal directory is opened so.
    static constexpr int directoryFlags = O_RDONLY | O_NOFOLLOW | O_DIRECTORY | O_CLOEXEC;

    // ---- records -------------------------------------------------------------------------------

    enum class Kind { transfer, restore };
    friend constexpr auto wireCases(Kind)
    {
        return std::to_array<WireCase<Kind>>({{Kind::transfer, "transfer"}, {Kind::restore, "restore"}});
    }

    // In the order in which steps are always enumerated; the raw value is the case name.
    enum class Step {
        disabled,
        prepared,
        cancelled,
        bootVerified,
        generationPreserved,
        retainedGenerationRestored,
        prerequisitesReady,
        finished,
        nativeGenerationPreserved,
        priorGenerationRestored,
        fixedServiceEnabled,
        fixedServiceSettled,
    };
    friend constexpr auto wireCases(Step)
    {
        return std::to_array<WireCase<Step>>({
            {Step::disabled, "disabled"},
            {Step::prepared, "prepared"},
            {Step::cancelled, "cancelled"},
            {Step::bootVerified, "bootVerified"},
            {Step::generationPreserved, "generationPreserved"},
            {Step::retainedGenerationRestored, "retainedGenerationRestored"},
            {Step::prerequisitesReady, "prerequisitesReady"},
            {Step::finished, "finished"},
            {Step::nativeGenerationPreserved, "nativeGenerationPreserved"},
            {Step::priorGenerationRestored, "priorGenerationRestored"},
            {Step::fixedServiceEnabled, "fixedServiceEnabled"},
            {Step::fixedServiceSettled, "fixedServiceSettled"},
        });
    }
    static constexpr std::array<Step, 12> steps{
        Step::disabled,
        Step::prepared,
        Step::cancelled,
        Step::bootVerified,
        Step::generationPreserved,
        Step::retainedGenerationRestored,
        Step::prerequisitesReady,
        Step::finished,
        Step::nativeGenerationPreserved,
        Step::priorGenerationRestored,
        Step::fixedServiceEnabled,
        Step::fixedServiceSettled,
    };
    // The step's receipt file: its raw value and ".json".
    static std::string receiptName(Step step);

    using OverrideState = LocalGatewayFixedService::OverrideState;
    using PlistObservation = LocalGatewayFixedService::PlistObservation;
    using ProcessSnapshot = LocalGatewayProcessIdentity::Snapshot;
    using Selection = CompanionLaunchSelection;  // LocalGatewayLaunchOwner::Selection

    // Everything decided when an operation was admitted; stored in "intent.json" and inside
    // "active.json". UUIDs are written in upper case.
    struct Intent {
        std::int64_t schema = 1;
        Kind kind = Kind::transfer;
        Uuid operationID;  // the transfer id or the restore id; names operations/<ID>
        std::optional<Uuid> originalTransferID;  // a restore's finished transfer
        Uuid bootID;  // boot session at admission
        std::uint32_t userID = 0;
        std::int32_t auditSessionID = 0;
        ProcessSnapshot helper;  // the agent process that admitted it
        std::optional<Selection> expected;  // a transfer's launch selection
        PlistObservation plist;  // the fixed service's unit file at admission
        bool originallyDisabled = false;  // the fixed service was disabled before
        std::optional<Uuid> retainedGeneration;  // a transfer's generation to write back

        bool operator==(const Intent&) const = default;
        static auto fields()
        {
            using R = Intent;
            return std::tuple{
                wire::required("schema", &R::schema),
                wire::required("kind", &R::kind),
                wire::required("operationID", &R::operationID),
                wire::optional("originalTransferID", &R::originalTransferID),
                wire::required("bootID", &R::bootID),
                wire::required("userID", &R::userID, RecordInteger<std::uint32_t>{}),
                wire::required("auditSessionID", &R::auditSessionID, RecordInteger<std::int32_t>{}),
                wire::required("helper", &R::helper),
                wire::optional("expected", &R::expected),
                wire::required("plist", &R::plist),
                wire::required("originallyDisabled", &R::originallyDisabled),
                wire::optional("retainedGeneration", &R::retainedGeneration),
            };
        }
    };

    // One finished step, stored in "<step>.json", tied to its operation by the intent's digest.
    struct Receipt {
        std::int64_t schema = 1;
        Uuid operationID;
        std::string intentDigest;
        Step step = Step::disabled;  // the step in the file's name
        Uuid bootID;  // boot session when recorded
        ProcessSnapshot helper;  // the agent process that recorded it
        std::optional<Uuid> generationID;
        std::optional<std::string> manifestDigest;
        std::optional<OverrideState> overrideState;
        std::optional<bool> serviceLoaded;

        bool operator==(const Receipt&) const = default;
        static auto fields()
        {
            using R = Receipt;
            return std::tuple{
                wire::required("schema", &R::schema),
                wire::required("operationID", &R::operationID),
                wire::required("intentDigest", &R::intentDigest),
                wire::required("step", &R::step),
                wire::required("bootID", &R::bootID),
                wire::required("helper", &R::helper),
                wire::optional("generationID", &R::generationID),
                wire::optional("manifestDigest", &R::manifestDigest),
                wire::optional("overrideState", &R::overrideState),
                wire::optional("serviceLoaded", &R::serviceLoaded),
            };
        }
    };

    // The pointer to the live operation, at the root.
    struct Active {
        std::int64_t schema = 1;
        Uuid operationID;
        std::string intentDigest;
        Intent intent;

        bool operator==(const Active&) const = default;
        static auto fields()
        {
            using R = Active;
            return std::tuple{
                wire::required("schema", &R::schema),
                wire::required("operationID", &R::operationID),
                wire::required("intentDigest", &R::intentDigest),
                wire::required("intent", &R::intent),
            };
        }
    };

    // The operation archived last, at the root.
    struct Latest {
        std::int64_t schema = 1;
        Uuid operationID;
        Kind kind = Kind::transfer;
        bool finished = false;  // false only for a cancelled transfer

        bool operator==(const Latest&) const = default;
        static auto fields()
        {
            using R = Latest;
            return std::tuple{
                wire::required("schema", &R::schema),
                wire::required("operationID", &R::operationID),
                wire::required("kind", &R::kind),
                wire::required("finished", &R::finished),
            };
        }
    };

    // One operation as read: its intent and every sound receipt, durable or pending.
    struct Inspection {
        Intent intent;
        std::string intentDigest;
        std::map<Step, Receipt> receipts;  // a complete pending receipt counts
        std::set<Step> pending;  // steps with a pending receipt file
        bool intentPublished = false;  // "intent.json" itself exists

        bool operator==(const Inspection&) const = default;
    };

    // The whole journal.
    struct State {
        enum class Case {
            active,  // an operation is live
            archiving,  // its directory is in the archive already, the archive not finished
            missing,  // no journal root
            pristine,  // a root without a live operation
        };
        Case which = Case::missing;
        std::optional<Inspection> inspection;  // with active and archiving only

        static State active(Inspection inspection) { return {Case::active, std::move(inspection)}; }
        static State archiving(Inspection inspection) { return {Case::archiving, std::move(inspection)}; }
        static State missing() { return {Case::missing, std::nullopt}; }
        static State pristine() { return {Case::pristine, std::nullopt}; }

        bool operator==(const State&) const = default;
    };

    // The durable steps after which `checkpoint` is called, each with its file or folder name.
    struct Checkpoint {
        enum class Kind {
            temporaryWritten,  // the pending copy holds every byte, flushed and read back
            published,  // renamed, directory flushed, read back
            archiveRenamed,  // the operation directory moved into "archive"
            latestPublished,  // "latest.json" replaced
            activeRemoved,  // "active.json" unlinked
            stagingRenamed,  // a staged generation renamed to its final name
        };
        Kind kind = Kind::published;
        std::string name;

        static Checkpoint temporaryWritten(std::string name) { return {Kind::temporaryWritten, std::move(name)}; }
        static Checkpoint published(std::string name) { return {Kind::published, std::move(name)}; }
        static Checkpoint archiveRenamed(std::string name) { return {Kind::archiveRenamed, std::move(name)}; }
        static Checkpoint latestPublished(std::string name) { return {Kind::latestPublished, std::move(name)}; }
        static Checkpoint activeRemoved(std::string name) { return {Kind::activeRemoved, std::move(name)}; }
        static Checkpoint stagingRenamed(std::string name) { return {Kind::stagingRenamed, std::move(name)}; }

        // "temporaryWritten(intent.json)": for logs and tests.
        std::string text() const;

        bool operator==(const Checkpoint&) const = default;
    };

    // ---- the journal value ---------------------------------------------------------------------

    // Called after each named durable step; a failure stops the running operation right there
    // with that failure, undoing nothing. Tests make it fail, or end the process, for a crash.
    using CheckpointHook = std::function<Result<Done>(const Checkpoint&)>;
    // Flushes a file or directory to stable storage; 0 is success.
    using Synchronize = std::function<int(int fd)>;

    LocalGatewayState state;
    CheckpointHook checkpoint;
    Synchronize synchronize;

    // A checkpoint that does nothing and a plain fsync.
    explicit LocalGatewayColdTransferJournal(LocalGatewayState state);
    LocalGatewayColdTransferJournal(LocalGatewayState state, CheckpointHook checkpoint, Synchronize synchronize);

    // ---- records --------------------------------------------------------------------------------

    // Canonical bytes of a record: compact JSON, keys sorted at every level, "/" as it is, absent
    // optionals left out. invalidIntent past recordLimit bytes, for every record.
    template <class R>
    static Result<std::string> encode(const R& record);
    // Accepts exactly the bytes `encode` writes for what they decode to; held otherwise.
    template <class R>
    static Result<R> decode(std::string_view bytes);
    // SHA-256 as 64 lower-case hexadecimal digits; the intent digest is that of its encoding.
    static std::string digest(std::string_view bytes);
    // Exactly 64 of "0"-"9", "a"-"f".
    static bool validDigest(std::string_view text);
    // The digest of the intent's canonical encoding, after `validate`.
    static Result<std::string> intentDigest(const Intent& intent);
    // The validity rules of an intent; invalidIntent at the first rule broken.
    static Result<Done> validate(const Intent& intent);
    // The file rule: a regular file of the real user id, 0600, one link, at most recordLimit
    // bytes; unsafeStorage otherwise.
    static Result<struct stat> regular(int fd);
    // Every byte in as many writes as it takes; unavailable for a failed or empty write.
    static Result<Done> writeAll(int fd, std::string_view bytes);

    // ---- step rules (LocalGatewayColdTransferJournalSteps) ----------------------------------------

    // The steps that must be durable before `step` may be recorded for `intent`; nothing when the
    // intent's kind does not allow the step at all.
    static std::optional<std::vector<Step>> prerequisites(Step step, const Intent& intent);
    // The receipt's optional fields are present or absent exactly as its step requires.
    static bool validReceiptShape(const Receipt& receipt);
    // Whether the receipt may become durable beside the `durable` steps of its operation.
    static bool acceptable(const Receipt& receipt, const Intent& intent, std::string_view intentDigest,
                           const std::set<Step>& durable);

    // ---- the walk, the lock, reading ------------------------------------------------------------------

    // The chain from "/" to the root. `create` makes "vantra" and the levels below it (never
    // ".tessary"); `allowMissing` gives nothing when a level from ".tessary" down is missing.
    Result<std::optional<Chain>> walkRoot(bool create, bool allowMissing) const;
    // Opens (with `create`: makes) "admission.lock" and takes the journal lock; held when it is
    // missing or not empty, busy at once when it is held elsewhere.
    Result<LocalGatewayJournalLock> lock(const Chain& chain, bool create) const;
    // Runs `body` (returning a Result) under the journal lock, the chain checked before and after.
    template <class Body>
    auto withLock(const Chain& chain, bool create, Body body) const -> decltype(body());
    // Runs `body` under the journal lock of the existing root, with the root, the operation's folder
    // name and the operations folder open; the chain is checked once more after it succeeds.
    using OperationsBody = std::function<Result<Done>(int root, const std::string& id, int operations)>;
    Result<Done> withOperations(const Intent& intent, const OperationsBody& body) const;
    // One record file's bytes, checked before and after; nothing when the name does not exist.
    static Result<std::optional<std::string>> read(int directory, const std::string& name);
    // The names in a directory but "." and ".."; held past `limit` names.
    static Result<std::set<std::string>> entries(int directory, std::size_t limit);
    struct ReceiptFiles {
        std::set<Step> durable;  // "<step>.json" listed
        std::set<Step> pending;  // ".<step>.json.pending" listed

        bool operator==(const ReceiptFiles&) const = default;
    };

    // A journal directory opened by name without following links: the user's, exactly 0700,
    // still under that name; unsafeStorage otherwise, a missing one included.
    static Result<UniqueFd> openDirectory(int parent, const std::string& name);
    // The same, made first when it is missing (mode 0700, the parent flushed), and flushed.
    Result<UniqueFd> openMadeDirectory(int parent, const std::string& name) const;
    // Whether bytes are one complete JSON object or array: a pending copy that was fully written.
    static bool completeJson(std::string_view bytes);

    // The journal as it is on disk; reads only.
    Result<State> inspect() const;
    // The operation archived last; nothing without one.
    Result<std::optional<Latest>> latest() const;
    // An ended operation by its id; nothing when the archive does not hold it.
    Result<std::optional<Inspection>> archived(const Uuid& operationID) const;
    // The complete generations (those holding "manifest.json"), in ascending order of their names.
    Result<std::vector<Uuid>> generations() const;
    // True while a transfer or restore is live or being archived, and after a finished restore:
    // the agent's own gateway must stay down and the owner credential must not rotate.
    Result<bool> blocksNativeLaunch() const;

    // The reading rules of an operation's files, which admission and settlement share.
    // The active record's bytes: "active.json", or a pending copy that is complete JSON.
    static Result<std::optional<std::string>> reservation(int root);
    // An active record decoded strictly and checked against the intent it carries.
    static Result<Active> decodeActive(std::string_view bytes);
    // One operation directory read against its active record.
    static Result<Inspection> inspectOperation(int directory, const Active& active);
    // archive/<ID> read against its own intent; nothing when it is not there.
    static Result<std::optional<Inspection>> archivedOperation(int root, const Uuid& operationID);
    static Result<ReceiptFiles> receiptFiles(int directory);
    // The live operation's directory for exactly this intent, under the caller's lock.
    static Result<UniqueFd> liveOperation(const Chain& chain, const Intent& intent);

    // ---- admission and step publication ---------------------------------------------------------------

    struct Admission {
        Intent intent;
        std::string intentDigest;
        bool replayed = false;  // an active record existed already

        bool operator==(const Admission&) const = default;
    };

    // First use: the walk that makes the levels, "admission.lock" and "operations".
    Result<Done> prepare() const;
    // Makes `intent` the live operation: "active.json", operations/<ID>/, "intent.json". The
    // identical intent again finishes or confirms an earlier admission.
    Result<Admission> admit(const Intent& intent) const;
    // Publishes the receipt of one step of the live operation of `intent`.
    Result<Done> record(const Receipt& receipt, const Intent& intent) const;
    // Makes `name` in `parent` hold exactly these bytes through its pending copy, never replacing
    // a record; an identical repeat confirms or finishes it.
    Result<Done> publish(std::string_view bytes, int parent, const std::string& name) const;
    // publish, after removing a pending copy that is a torn start of these bytes.
    Result<Done> publishDetermined(std::string_view bytes, int parent, const std::string& name) const;
    // Removes a pending active copy that is not complete JSON; held for one that is.
    Result<Done> discardTornReservation(int root) const;

    // ---- settlement, archive and generations ----------------------------------------------------------

    // Completes an interrupted admission or step of `intent`: the active record, the directory,
    // the intent file, and at most one pending receipt (removed when empty, else published when
    // acceptable).
    Result<Done> settle(const Intent& intent) const;
    // Ends an operation whose terminal step (finished, or cancelled for a transfer) is durable:
    // moves its directory into "archive", replaces "latest.json", removes "active.json".
    Result<Done> archive(const Intent& intent, bool finished) const;
    // generations/<ID>, complete, after its own walk and under its own lock; the caller owns the
    // descriptor.
    Result<UniqueFd> openGeneration(const Uuid& generationID) const;
    // The same inside a root the caller has walked and holds the lock of.
    static Result<UniqueFd> openGeneration(int root, const Uuid& generationID);
    // Replaces or makes `name` in `parent` atomically through "." + name + ".replacing".
    Result<Done> replace(std::string_view bytes, int parent, const std::string& name) const;
    // Removes everything below an open directory, links themselves and never their targets; the
    // directory stays.
    Result<Done> removeTree(int directory) const;

    // ---- generation staging --------------------------------------------------------------------------

    // Makes generations/<ID> whole or not at all. Under the journal lock, `fill` gets the empty
    // staging folder "." + ID + ".staging" (made, or emptied when an earlier attempt left it) and
    // fills it; the folder is then flushed, renamed exclusively to its final name, and its parent
    // flushed. occupied when the generation exists already; a failure of `fill` is returned as it
    // is, and its value once the generation is in place.
    template <class T>
    Result<T> withGenerationStaging(const Uuid& generationID, const std::function<Result<T>(int folder)>& fill) const;
    Result<Done> stageGeneration(const Uuid& generationID, const std::function<Result<Done>(int folder)>& fill) const;
    // "." + the id's upper-case text + ".staging".
    static std::string stagingName(const Uuid& generationID);
};

// "transfer", "restore"; the step's case name; "active", "archiving", "missing", "pristine".
std::string_view rawValue(LocalGatewayColdTransferJournal::Kind kind);
std::string_view rawValue(LocalGatewayColdTransferJournal::Step step);
std::string_view rawValue(LocalGatewayColdTransferJournal::State::Case which);

template <class R>
LocalGatewayColdTransferJournal::Result<std::string> LocalGatewayColdTransferJournal::encode(const R& record)
{
    return Files::encode(record, recordLimit);
}

template <class R>
LocalGatewayColdTransferJournal::Result<R> LocalGatewayColdTransferJournal::decode(std::string_view bytes)
{
    return Files::decode<R>(bytes, recordLimit);
}

template <class T>
LocalGatewayColdTransferJournal::Result<T>
LocalGatewayColdTransferJournal::withGenerationStaging(const Uuid& generationID,
                                                       const std::function<Result<T>(int folder)>& fill) const
{
    std::optional<T> value;
    auto staged = stageGeneration(generationID, [&](int folder) -> Result<Done> {
        auto filled = fill(folder);
        if (!filled)
            return Unexpected{filled.error()};
        value = std::move(*filled);
        return Done{};
    });
    if (!staged)
        return Unexpected{staged.error()};
    return std::move(*value);
}

template <class Body>
auto LocalGatewayColdTransferJournal::withLock(const Chain& chain, bool create, Body body) const -> decltype(body())
{
    auto held = lock(chain, create);
    if (!held)
        return Unexpected{held.error()};
    if (auto valid = chain.validate(); !valid)
        return Unexpected{valid.error()};
    auto result = body();
    if (!result)
        return result;
    // What the body made durable stays; a change meanwhile is still reported.
    if (auto again = held->recheck(chain); !again)
        return Unexpected{again.error()};
    return result;
}

} // namespace pelorin
