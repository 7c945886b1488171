/*
 * Gives the transfer journal its wire texts, its two ways of construction and the rules an intent
 * must meet before it is used. The digest, file and write helpers pass straight through to Files.
 * An intent is validated first, then encoded, and the digest is taken over those encoded bytes, so
 * equal digests stand for equal encodings. The checkpoint hook and the synchronize function are
 * set at construction, and every durable step of the journal goes through them.
 */
#include "companion/agent/LocalGatewayColdTransferJournal.h"

#include <unistd.h>

namespace pelorin {

namespace {

using TransferJournal = LocalGatewayColdTransferJournal;
using TransferFailure = LocalGatewayJournalFailure;

// Returns 0 on success like fsync itself; callers treat any other value as storage being
// unavailable.
int transferFsync(int fd) { return ::fsync(fd); }

// The default hook lets every checkpoint pass; a hook that returns an error instead stops the
// operation at that step.
TransferJournal::Result<TransferJournal::Done> transferIgnoresCheckpoint(const TransferJournal::Checkpoint&)
{
    return TransferJournal::Done{};
}

// A canonical lower-case UUID, as host ids are written everywhere else.
bool lowerCaseUuid(std::string_view text)
{
    const auto parsed = Uuid::parse(text);
    return parsed && parsed->lowerText() == text;
}

} // namespace

std::string_view rawValue(TransferJournal::Kind kind) { return wireName(kind); }

std::string_view rawValue(TransferJournal::Step step) { return wireName(step); }

// The switch has no default label, so the return after it is reached only by a value outside the
// four enumerators.
std::string_view rawValue(TransferJournal::State::Case which)
{
    switch (which) {
    case TransferJournal::State::Case::active: return "active";
    case TransferJournal::State::Case::archiving: return "archiving";
    case TransferJournal::State::Case::missing: return "missing";
    case TransferJournal::State::Case::pristine: return "pristine";
    }
    return "unknown";
}

std::string TransferJournal::receiptName(Step step) { return std::string(wireName(step)) + ".json"; }

// The table is indexed by the numeric value of kind, so its order must follow the enumerators. A
// kind of value 2 with name X gives "archiveRenamed(X)".
std::string TransferJournal::Checkpoint::text() const
{
    static constexpr std::array<std::string_view, 6> names{
        "temporaryWritten", "published", "archiveRenamed", "latestPublished", "activeRemoved", "stagingRenamed",
    };
    return std::string(names[static_cast<std::size_t>(kind)]) + "(" + name + ")";
}

LocalGatewayColdTransferJournal::LocalGatewayColdTransferJournal(LocalGatewayState state)
    : LocalGatewayColdTransferJournal(std::move(state), transferIgnoresCheckpoint, transferFsync)
{
}

// The parameters share the members' names; inside the initializers' parentheses the names mean the
// parameters, so each is moved into its member.
LocalGatewayColdTransferJournal::LocalGatewayColdTransferJournal(LocalGatewayState state, CheckpointHook checkpoint,
                                                                 Synchronize synchronize)
    : state(std::move(state)), checkpoint(std::move(checkpoint)), synchronize(std::move(synchronize))
{
}

std::string TransferJournal::digest(std::string_view bytes) { return Files::digest(bytes); }

bool TransferJournal::validDigest(std::string_view text) { return Files::validDigest(text); }

TransferJournal::Result<struct stat> TransferJournal::regular(int fd) { return Files::regular(fd, recordLimit); }

TransferJournal::Result<TransferJournal::Done> TransferJournal::writeAll(int fd, std::string_view bytes)
{
    return Files::writeAll(fd, bytes);
}

// An invalid intent never gets a digest; its validation error is returned instead.
TransferJournal::Result<std::string> TransferJournal::intentDigest(const Intent& intent)
{
    if (auto valid = validate(intent); !valid)
        return Unexpected{valid.error()};
    const auto bytes = encode(intent);
    if (!bytes)
        return Unexpected{bytes.error()};
    return digest(*bytes);
}

TransferJournal::Result<TransferJournal::Done> TransferJournal::validate(const Intent& intent)
{
    const Unexpected<TransferFailure> invalid{TransferFailure::invalidIntent};
    if (intent.schema != 1)
        return invalid;
    if (intent.operationID.isZero() || intent.bootID.isZero())
        return invalid;
    // Every operation belongs to the user of the process that handles it, and never to root.
    const uid_t real = ::getuid();
    // Real and effective user must both match. With userID 501, a process whose real id is 501 but
    // whose effective id is 0 is refused.
    if (intent.userID == 0 || intent.userID != real || ::geteuid() != real)
        return invalid;
    if (intent.auditSessionID <= 0)
        return invalid;
    // A pid identifies a process only within one boot, so the helper must carry the intent's own
    // boot id.
    if (intent.helper.pid <= 0 || intent.helper.bootID != intent.bootID || intent.helper.userID != intent.userID)
        return invalid;
    if (!validDigest(intent.plist.digest) || intent.plist.size <= 0 || intent.plist.owner != intent.userID)
        return invalid;
    if (intent.retainedGeneration
        && (intent.retainedGeneration->isZero() || *intent.retainedGeneration == intent.operationID))
        return invalid;

    // The two kinds exclude each other's fields: a restore names the transfer it reverts and
    // carries no selection, a transfer carries a selection and names no earlier operation.
    switch (intent.kind) {
    case Kind::restore:
        if (!intent.originalTransferID || intent.originalTransferID->isZero()
            || *intent.originalTransferID == intent.operationID)
            return invalid;
        if (intent.expected || intent.retainedGeneration)
            return invalid;
        break;
    case Kind::transfer: {
        if (intent.originalTransferID || !intent.expected)
            return invalid;
        const Selection& expected = *intent.expected;
        if (!lowerCaseUuid(expected.hostID))
            return invalid;
        if (!validDigest(expected.revision) || !validDigest(expected.packageDigest)
            || !validDigest(expected.launchSelectionDigest) || !validDigest(expected.configSelectionDigest))
            return invalid;
        if (expected.packageRelease.empty())
            return invalid;
        break;
    }
    }
    return Done{};
}

} // namespace pelorin
