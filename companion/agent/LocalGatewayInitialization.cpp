#include "companion/agent/LocalGatewayInitialization.h"

#include "base/Utf8Text.h"
#include "companion/agent/LocalGatewayInitializationAdoption.h"
#include "companion/agent/LocalGatewayInitializationChain.h"
#include "companion/agent/LocalGatewayInitializationFiles.h"
#include "companion/agent/LocalGatewayInitializationReceipt.h"
#include "companion/agent/LocalGatewayInitializationRecords.h"
#include "companion/agent/LocalGatewayLaunchJournal.h"
#include "companion/protocol/CompanionWire.h"

#include <openssl/sha.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace pelorin {

namespace {

using Init = LocalGatewayInitialization;

constexpr int chainDirectoryFlags = O_RDONLY | O_NOFOLLOW | O_DIRECTORY | O_CLOEXEC;
constexpr std::size_t homePathLimit = 4096;

} // namespace

LocalGatewayInitialization::LocalGatewayInitialization(LocalGatewayState state)
    : LocalGatewayInitialization(std::move(state), {}, {})
{
}

LocalGatewayInitialization::LocalGatewayInitialization(LocalGatewayState state, CheckpointHook checkpoint,
                                                       Synchronize synchronize)
    : state(std::move(state)), checkpoint(std::move(checkpoint)), synchronize(std::move(synchronize))
{
    if (!this->checkpoint)
        this->checkpoint = [](const Checkpoint&) -> Result<Done> { return Done{}; };
    if (!this->synchronize)
        this->synchronize = [](int fd) { return ::fsync(fd); };
}

const std::set<std::string>& LocalGatewayInitialization::externalNames()
{
    static const std::set<std::string> names{std::string(lockName),  std::string(intentName),
                                             std::string(layoutName), std::string(stageName),
                                             std::string(receiptName), std::string(chainName),
                                             std::string(nextChainName)};
    return names;
}

const std::set<std::string>& LocalGatewayInitialization::adoptionEntries()
{
    static const std::set<std::string> names{std::string(lockName), std::string(intentName),
                                             std::string(layoutName), std::string(receiptName)};
    return names;
}

std::string LocalGatewayInitialization::digest(std::string_view bytes)
{
    unsigned char sum[SHA256_DIGEST_LENGTH];
    ::SHA256(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), sum);
    static constexpr char hex[] = "0123456789abcdef";
    std::string text;
    text.reserve(2 * SHA256_DIGEST_LENGTH);
    for (unsigned char byte : sum) {
        text.push_back(hex[byte >> 4]);
        text.push_back(hex[byte & 0x0f]);
    }
    return text;
}

Init::Result<Init::Chain> Init::openHome() const
{
    const std::string& home = state.home;
    if (home.size() > homePathLimit || !isWellFormedUtf8(home))
        return Unexpected{CompanionFailure::unsafeLocalState};
    const auto pieces = LocalGatewayLaunchJournal::homeComponents(home);
    if (!pieces)
        return Unexpected{CompanionFailure::unsafeLocalState};

    Chain chain;
    {
        UniqueFd top(::open("/", chainDirectoryFlags));
        if (!top)
            return Unexpected{CompanionFailure::unavailable};
        const auto checked = identity(top.get(), false, false);
        if (!checked)
            return Unexpected{checked.error()};
        chain.add(std::move(top), {}, *checked, false);
    }

    const uid_t user = ::getuid();
    for (std::size_t i = 0; i < pieces->size(); ++i) {
        const std::string& name = (*pieces)[i];
        UniqueFd level(::openat(chain.last(), name.c_str(), chainDirectoryFlags));
        struct stat status {};
        if (!level || ::fstat(level.get(), &status) != 0 || !S_ISDIR(status.st_mode))
            return Unexpected{CompanionFailure::unsafeLocalState};
        const bool last = i + 1 == pieces->size();
        // Root may own the levels above the home, never the home itself.
        if (status.st_uid != user && (last || status.st_uid != 0))
            return Unexpected{CompanionFailure::unsafeLocalState};
        if ((status.st_mode & 07722) != 0700)
            return Unexpected{CompanionFailure::unsafeLocalState};
        if (auto acl = verifyACL(level.get(), true); !acl)
            return Unexpected{acl.error()};
        chain.add(std::move(level), name, Identity::of(status), false);
    }
    if (auto valid = chain.validate(); !valid)
        return Unexpected{valid.error()};
    return chain;
}

Init::Result<int> Init::openTessary(Chain& chain) const
{
    const std::string name(tessaryName);
    auto opened = directory(chain.last(), name, false, false, false);
    if (!opened)
        return Unexpected{opened.error()};
    const auto checked = identity(opened->get(), false, true);
    if (!checked)
        return Unexpected{checked.error()};
    const int fd = opened->get();
    chain.add(std::move(*opened), name, *checked, false);
    if (auto valid = chain.validate(); !valid)
        return Unexpected{valid.error()};
    return fd;
}

Init::Result<Init::Done> Init::validateCredential(std::string_view bytes, std::string_view name)
{
    if (!isWellFormedUtf8(bytes))
        return Unexpected{CompanionFailure::unsafeLocalState};
    if (name == tokenName) {
        if (!CompanionWire::validRevision(bytes))
            return Unexpected{CompanionFailure::unsafeLocalState};
        return Done{};
    }
    const auto uuid = Uuid::parse(bytes);
    if (bytes.size() != 36 || !uuid || uuid->lowerText() != bytes || bytes[14] != '4'
        || std::string_view("89ab").find(bytes[19]) == std::string_view::npos)
        return Unexpected{CompanionFailure::unsafeLocalState};
    return Done{};
}


Init::Result<UniqueFd> Init::directory(int parent, const std::string& name, bool create, bool exclusive,
                                       bool privateMode) const
{
    return LocalGatewayInitializationFiles{*this}.directory(parent, name, create, exclusive, privateMode);
}

Init::Result<Init::Identity> Init::identity(int fd, bool privateMode, bool ownerRequired)
{
    return LocalGatewayInitializationFiles::identity(fd, privateMode, ownerRequired);
}

Init::Result<Init::Done> Init::verifyACL(int fd, bool allowDeny)
{
    return LocalGatewayInitializationFiles::verifyACL(fd, allowDeny);
}

Init::Result<bool> Init::exists(int parent, const std::string& name)
{
    return LocalGatewayInitializationFiles::exists(parent, name);
}

Init::Result<Init::Done> Init::verifyPath(int parent, const std::string& name, const Identity& identity)
{
    return LocalGatewayInitializationFiles::verifyPath(parent, name, identity);
}

Init::Result<struct stat> Init::regular(int fd, std::int64_t limit)
{
    return LocalGatewayInitializationFiles::regular(fd, limit);
}

Init::Result<std::set<std::string>> Init::entries(int fd)
{
    return LocalGatewayInitializationFiles::entries(fd);
}

Init::Result<std::optional<Init::FileValue>> Init::read(int parent, const std::string& name, std::int64_t limit)
{
    return LocalGatewayInitializationFiles::read(parent, name, limit);
}

Init::Result<std::optional<Init::FileValue>> Init::read(int parent, const std::string& name, std::int64_t limit,
                                                        const std::function<void()>& whileOpen)
{
    return LocalGatewayInitializationFiles::read(parent, name, limit, whileOpen);
}

Init::Result<Init::Done> Init::write(std::string_view bytes, int parent, const std::string& name,
                                     const Validate& validate) const
{
    return LocalGatewayInitializationFiles{*this}.write(bytes, parent, name, validate);
}

Init::Result<UniqueFd> Init::privateDirectory(int parent, std::string_view name, Identity* identity) const
{
    return LocalGatewayInitializationFiles{*this}.privateDirectory(parent, name, identity);
}

Init::Result<Init::Identity> Init::lockAdmission(int lock)
{
    return LocalGatewayInitializationFiles::lockAdmission(lock);
}

Init::Result<Init::Done> Init::stillHeld(const HeldReservation& held, const std::set<std::string>& allowed,
                                         CompanionFailure stray)
{
    return LocalGatewayInitializationFiles::stillHeld(held, allowed, stray);
}


Init::Result<std::optional<Init::RotationChain>> Init::rotationChain(int reservation, std::string_view receiptBytes)
{
    return LocalGatewayInitializationReceipt::rotationChain(reservation, receiptBytes);
}

bool Init::chainEnds(const FileValue& token, const Receipt& receipt, const std::vector<RotationLink>& links)
{
    return LocalGatewayInitializationReceipt::chainEnds(token, receipt, links);
}

Init::SavedFile Init::savedFile(const FileValue& file)
{
    return LocalGatewayInitializationReceipt::savedFile(file);
}

Init::Result<Init::Done> Init::withPublishedReceipt(const StillAuthorized& escapable, const ReceiptBody& body) const
{
    return LocalGatewayInitializationReceipt{*this}.withPublishedReceipt(escapable, body);
}

Init::Result<Init::Done> Init::replaceRotationChain(std::string_view bytes, int reservation,
                                                    const Validate& validate) const
{
    return LocalGatewayInitializationReceipt{*this}.replaceRotationChain(bytes, reservation, validate);
}

Init::Result<Init::Done> Init::recordCredentialRotation(const Uuid& rotationID, const std::string& previousRevision,
                                                        const std::string& revision,
                                                        const std::string& previousTokenSHA256,
                                                        const std::string& tokenSHA256,
                                                        const StillAuthorized& stillAuthorized) const
{
    return LocalGatewayInitializationReceipt{*this}.recordCredentialRotation(rotationID, previousRevision, revision,
                                                                             previousTokenSHA256, tokenSHA256,
                                                                             stillAuthorized);
}

Init::Result<Init::Done> Init::requireRotationSupport(const StillAuthorized& stillAuthorized) const
{
    return LocalGatewayInitializationReceipt{*this}.requireRotationSupport(stillAuthorized);
}

Init::Result<std::optional<CompanionTransferOwnerKey>> Init::publishedOwnerKey(const TransferredFiles& transferred,
                                                                               const std::set<std::string>& rotations,
                                                                               const StillAuthorized& stillAuthorized) const
{
    return LocalGatewayInitializationReceipt{*this}.publishedOwnerKey(transferred, rotations, stillAuthorized);
}

Init::Result<Init::LinkedRotation> Init::linkedRotation(const Uuid& rotationID, const std::string& previousRevision,
                                                        const StillAuthorized& stillAuthorized) const
{
    return LocalGatewayInitializationReceipt{*this}.linkedRotation(rotationID, previousRevision, stillAuthorized);
}


Init::Result<Init::Done> Init::adoptTransferredInstallation(const Uuid& transferID, const TransferredFiles& transferred,
                                                            const StillAuthorized& stillAuthorized) const
{
    return LocalGatewayInitializationAdoption{*this}.adoptTransferredInstallation(transferID, transferred,
                                                                                  stillAuthorized);
}

std::optional<CompanionTransferOwnerKey> Init::transferredOwnerKey(const TransferredFiles& transferred,
                                                                   const std::set<std::string>& rotations,
                                                                   const StillAuthorized& stillAuthorized) const
{
    return LocalGatewayInitializationAdoption{*this}.transferredOwnerKey(transferred, rotations, stillAuthorized);
}

std::string LocalGatewayInitialization::Checkpoint::text() const
{
    switch (kind) {
    case Kind::directoryCreated: return "directoryCreated(" + name + ")";
    case Kind::fileWritten: return "fileWritten(" + name + ")";
    case Kind::fileSaved: return "fileSaved(" + name + ")";
    case Kind::stageVerified: return "stageVerified";
    case Kind::published: return "published";
    case Kind::beforeSnapshot: return "beforeSnapshot";
    case Kind::afterSnapshot: return "afterSnapshot";
    case Kind::adoptionStaged: return "adoptionStaged";
    }
    return "unknown";
}

} // namespace pelorin
