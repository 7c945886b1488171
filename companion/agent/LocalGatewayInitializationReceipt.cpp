#include "companion/agent/LocalGatewayInitializationReceipt.h"

#include "base/FdIo.h"
#include "companion/protocol/CompanionWire.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace pelorin {

namespace {

using Init = LocalGatewayInitialization;
using InitFailure = CompanionFailure;
using InitReceipt = LocalGatewayInitializationReceipt;

constexpr int receiptLockFlags = O_RDWR | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC;
constexpr int nextChainFlags = O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC;

Init::Result<Init::Done> receiptOk() { return Init::Done{}; }

std::string nameOf(std::string_view name) { return std::string(name); }

bool wellFormedLink(const Init::RotationLink& link)
{
    return link.schema == 1 && link.token.schema == 1 && CompanionWire::validRevision(link.previousRevision)
        && CompanionWire::validRevision(link.revision);
}

} // namespace

Init::SavedFile InitReceipt::savedFile(const FileValue& file)
{
    SavedFile saved;
    saved.identity = Identity::of(file.info);
    saved.size = static_cast<std::int64_t>(file.info.st_size);
    saved.modifiedSeconds = static_cast<std::int64_t>(file.info.st_mtim.tv_sec);
    saved.modifiedNanos = static_cast<std::int64_t>(file.info.st_mtim.tv_nsec);
    saved.changedSeconds = static_cast<std::int64_t>(file.info.st_ctim.tv_sec);
    saved.changedNanos = static_cast<std::int64_t>(file.info.st_ctim.tv_nsec);
    saved.sha256 = Init::digest(file.bytes);
    return saved;
}

Init::Result<std::optional<Init::RotationChain>> InitReceipt::rotationChain(int reservation, std::string_view receiptBytes)
{
    const auto file = Init::read(reservation, nameOf(Init::chainName), Init::chainLimit);
    if (!file)
        return Unexpected{file.error()};
    if (!*file)
        return std::optional<RotationChain>{};
    auto chain = Init::decode<RotationChain>((*file)->bytes, Init::chainLimit);
    if (!chain)
        return Unexpected{chain.error()};
    if (chain->schema != 1 || chain->links.empty() || chain->links.size() > RotationChain::linkLimit)
        return Unexpected{InitFailure::localStateChanged};

    std::string expected = Init::digest(receiptBytes);
    std::set<Uuid> seen;
    if (const auto& rolled = chain->rolledOver) {
        const RotationLink& last = rolled->last;
        if (rolled->schema != 1 || rolled->receiptDigest != expected || rolled->generation < 1 || !wellFormedLink(last)
            || last.sequence < 1 || last.sequence > static_cast<std::int64_t>(RotationChain::linkLimit)
            || !CompanionWire::validRevision(last.previousDigest))
            return Unexpected{InitFailure::localStateChanged};
        const auto bytes = Init::encode(last, Init::recordLimit);
        if (!bytes)
            return Unexpected{InitFailure::localStateChanged};
        expected = Init::digest(*bytes);
        seen.insert(last.rotationID);
    }
    for (std::size_t i = 0; i < chain->links.size(); ++i) {
        const RotationLink& link = chain->links[i];
        if (!wellFormedLink(link) || link.sequence != static_cast<std::int64_t>(i + 1) || link.previousDigest != expected
            || !seen.insert(link.rotationID).second)
            return Unexpected{InitFailure::localStateChanged};
        const auto bytes = Init::encode(link, Init::recordLimit);
        if (!bytes)
            return Unexpected{InitFailure::localStateChanged};
        expected = Init::digest(*bytes);
    }
    return std::optional<RotationChain>{std::move(*chain)};
}

bool InitReceipt::chainEnds(const FileValue& token, const Receipt& receipt, const std::vector<RotationLink>& links)
{
    if (links.empty() && receipt.adoptedCredentialSHA256) {
        std::string_view content = token.bytes;
        if (!content.empty() && content.back() == '\n')
            content.remove_suffix(1);
        if (Init::digest(content) != *receipt.adoptedCredentialSHA256)
            return false;
    }
    const SavedFile& end = links.empty() ? receipt.token : links.back().token;
    return savedFile(token) == end;
}

Init::Result<Init::Done> InitReceipt::withPublishedReceipt(const StillAuthorized& escapable, const ReceiptBody& body) const
{
    const uid_t user = ::getuid();
    if (user == 0 || ::geteuid() != user)
        return Unexpected{InitFailure::unsafeLocalState};
    if (!escapable())
        return Unexpected{InitFailure::unavailable};

    try {
        auto chain = init_.openHome();
        if (!chain)
            return Unexpected{chain.error()};
        const auto tessary = init_.openTessary(*chain);
        if (!tessary)
            return Unexpected{tessary.error()};
        const std::string reservationText = nameOf(Init::reservationName);
        const auto present = Init::exists(*tessary, reservationText);
        if (!present)
            return Unexpected{present.error()};
        if (!*present)
            return receiptOk();

        Identity reservationIdentity;
        const auto reservation = init_.privateDirectory(*tessary, Init::reservationName, &reservationIdentity);
        if (!reservation)
            return Unexpected{reservation.error()};
        const int reservationFD = reservation->get();

        UniqueFd lock(::openat(reservationFD, nameOf(Init::lockName).c_str(), receiptLockFlags));
        if (!lock)
            return Unexpected{InitFailure::responseUnconfirmed};
        const auto lockIdentity = Init::lockAdmission(lock.get());
        if (!lockIdentity)
            return Unexpected{lockIdentity.error()};
        const InitializationHeldLock held(lock.get());

        const Chain& homeChain = *chain;
        const int tessaryFD = *tessary;
        const HeldReservation heldReservation{tessaryFD, reservationText, reservationFD, reservationIdentity, lock.get(),
                                              *lockIdentity};
        const Authorize authorize = [&]() -> Result<Done> {
            if (!escapable())
                return Unexpected{InitFailure::unavailable};
            if (auto valid = homeChain.validate(); !valid)
                return Unexpected{valid.error()};
            if (auto shared = Init::identity(tessaryFD, false, true); !shared)
                return Unexpected{shared.error()};
            if (auto same = Init::stillHeld(heldReservation, Init::externalNames(), InitFailure::localStateChanged); !same)
                return Unexpected{same.error()};
            const auto staged = Init::exists(reservationFD, nameOf(Init::stageName));
            if (!staged)
                return Unexpected{staged.error()};
            if (*staged)
                return Unexpected{InitFailure::localStateChanged};
            return receiptOk();
        };
        if (auto first = authorize(); !first)
            return Unexpected{first.error()};

        const auto receiptFile = Init::read(reservationFD, nameOf(Init::receiptName), Init::recordLimit);
        if (!receiptFile)
            return Unexpected{receiptFile.error()};
        if (!*receiptFile)
            return Unexpected{InitFailure::localStateChanged};
        const auto intentFile = Init::read(reservationFD, nameOf(Init::intentName), Init::recordLimit);
        if (!intentFile)
            return Unexpected{intentFile.error()};
        if (!*intentFile)
            return Unexpected{InitFailure::localStateChanged};
        const std::string& receiptBytes = (*receiptFile)->bytes;
        const auto receipt = Init::decode<Receipt>(receiptBytes, Init::recordLimit);
        if (!receipt)
            return Unexpected{receipt.error()};
        const std::string intentDigest = Init::digest((*intentFile)->bytes);

        auto home = init_.privateDirectory(tessaryFD, Init::homeName);
        if (!home)
            return Unexpected{home.error()};
        const auto homeIdentity = Init::identity(home->get(), true, true);
        if (!homeIdentity)
            return Unexpected{homeIdentity.error()};
        if (receipt->schema != 1 || receipt->intentDigest != intentDigest || receipt->layout.intentDigest != intentDigest
            || *homeIdentity != receipt->layout.root)
            return Unexpected{InitFailure::localStateChanged};

        const auto layoutBytes = Init::encode(receipt->layout, Init::recordLimit);
        if (!layoutBytes)
            return Unexpected{layoutBytes.error()};
        const auto layoutFile = Init::read(reservationFD, nameOf(Init::layoutName), Init::recordLimit);
        if (!layoutFile)
            return Unexpected{layoutFile.error()};
        if (!*layoutFile || (*layoutFile)->bytes != *layoutBytes)
            return Unexpected{InitFailure::localStateChanged};

        if (auto named = Init::verifyPath(tessaryFD, nameOf(Init::homeName), receipt->layout.root); !named)
            return Unexpected{named.error()};
        Identity runtimeIdentity;
        const auto runtime = init_.privateDirectory(home->get(), Init::runtimeName, &runtimeIdentity);
        if (!runtime)
            return Unexpected{runtime.error()};
        if (runtimeIdentity != receipt->layout.runtime)
            return Unexpected{InitFailure::localStateChanged};

        const auto hostFile = Init::read(runtime->get(), nameOf(Init::hostName), Init::recordLimit);
        if (!hostFile)
            return Unexpected{hostFile.error()};
        if (!*hostFile || savedFile(**hostFile) != receipt->host)
            return Unexpected{InitFailure::localStateChanged};

        const auto rotations = rotationChain(reservationFD, receiptBytes);
        if (!rotations)
            return Unexpected{rotations.error()};

        PublishedReceipt published;
        published.receipt = *receipt;
        published.receiptBytes = receiptBytes;
        if (*rotations) {
            published.links = (*rotations)->links;
            published.rolledOver = (*rotations)->rolledOver;
        }
        published.reservation = reservationFD;
        published.root = home->get();

        const int homeFD = home->get();
        const TokenReader token = [homeFD]() -> Result<SavedFile> {
            const auto file = Init::read(homeFD, nameOf(Init::tokenName), Init::recordLimit);
            if (!file)
                return Unexpected{file.error()};
            if (!*file)
                return Unexpected{InitFailure::localStateChanged};
            if (auto valid = Init::validateCredential((*file)->bytes, Init::tokenName); !valid)
                return Unexpected{valid.error()};
            return savedFile(**file);
        };
        return body(published, authorize, token);
    } catch (...) {
        return Unexpected{InitFailure::responseUnconfirmed};
    }
}

Init::Result<Init::Done> InitReceipt::replaceRotationChain(std::string_view bytes, int reservation,
                                                           const Validate& validate) const
{
    const std::string next = nameOf(Init::nextChainName);
    const std::string current = nameOf(Init::chainName);
    if (auto valid = validate(); !valid)
        return Unexpected{valid.error()};
    const auto leftover = Init::exists(reservation, next);
    if (!leftover)
        return Unexpected{leftover.error()};
    if (*leftover && ::unlinkat(reservation, next.c_str(), 0) != 0)
        return Unexpected{InitFailure::responseUnconfirmed};

    UniqueFd fd(::openat(reservation, next.c_str(), nextChainFlags, 0600));
    if (!fd)
        return Unexpected{InitFailure::responseUnconfirmed};
    const auto status = Init::regular(fd.get(), Init::chainLimit);
    if (!status)
        return Unexpected{status.error()};
    const Identity made = Identity::of(*status);
    if (!write_all(fd.get(), bytes.data(), bytes.size()) || init_.synchronize(fd.get()) != 0)
        return Unexpected{InitFailure::responseUnconfirmed};
    if (auto valid = validate(); !valid)
        return Unexpected{valid.error()};
    if (auto same = Init::verifyPath(reservation, next, made); !same)
        return Unexpected{same.error()};
    const auto written = Init::read(reservation, next, Init::chainLimit);
    if (!written)
        return Unexpected{written.error()};
    if (!*written || (*written)->bytes != bytes)
        return Unexpected{InitFailure::responseUnconfirmed};

    if (::renameat(reservation, next.c_str(), reservation, current.c_str()) != 0)
        return Unexpected{InitFailure::responseUnconfirmed};
    if (init_.synchronize(reservation) != 0)
        return Unexpected{InitFailure::responseUnconfirmed};
    const auto installed = Init::read(reservation, current, Init::chainLimit);
    if (!installed)
        return Unexpected{installed.error()};
    if (!*installed || (*installed)->bytes != bytes)
        return Unexpected{InitFailure::localStateChanged};
    return validate();
}

Init::Result<Init::Done> InitReceipt::recordCredentialRotation(const Uuid& rotationID, const std::string& previousRevision,
                                                               const std::string& revision,
                                                               const std::string& previousTokenSHA256,
                                                               const std::string& tokenSHA256,
                                                               const StillAuthorized& stillAuthorized) const
{
    bool ran = false;
    auto recorded = withPublishedReceipt(stillAuthorized, [&](const PublishedReceipt& published,
                                                              const Authorize& authorize,
                                                              const TokenReader& token) -> Result<Done> {
        ran = true;
        const auto& links = published.links;
        for (std::size_t i = 0; i < links.size(); ++i) {
            if (links[i].rotationID != rotationID)
                continue;
            if (i + 1 < links.size())
                return receiptOk();
            const auto current = token();
            if (!current)
                return Unexpected{current.error()};
            if (*current != links[i].token)
                return Unexpected{InitFailure::localStateChanged};
            return receiptOk();
        }
        if (published.rolledOver && published.rolledOver->last.rotationID == rotationID)
            return receiptOk();

        const std::string& end = !links.empty()                         ? links.back().token.sha256
            : published.receipt.adoptedCredentialSHA256 ? *published.receipt.adoptedCredentialSHA256
                                                        : published.receipt.token.sha256;
        if (end != previousTokenSHA256)
            return Unexpected{InitFailure::localStateChanged};

        if (auto valid = authorize(); !valid)
            return Unexpected{valid.error()};
        const auto current = token();
        if (!current)
            return Unexpected{current.error()};
        if (current->sha256 != tokenSHA256)
            return Unexpected{InitFailure::localStateChanged};

        std::string previousDigest;
        if (!links.empty() || published.rolledOver) {
            const auto before = Init::encode(links.empty() ? published.rolledOver->last : links.back(), Init::recordLimit);
            if (!before)
                return Unexpected{before.error()};
            previousDigest = Init::digest(*before);
        } else {
            previousDigest = Init::digest(published.receiptBytes);
        }

        RotationLink link;
        link.sequence = static_cast<std::int64_t>(links.size()) + 1;
        link.rotationID = rotationID;
        link.previousDigest = previousDigest;
        link.previousRevision = previousRevision;
        link.revision = revision;
        link.token = *current;

        RotationChain candidate;
        candidate.links = links;
        candidate.links.push_back(link);
        candidate.rolledOver = published.rolledOver;
        const auto measured = Init::encode(candidate, std::numeric_limits<std::int64_t>::max());
        if (!measured)
            return Unexpected{measured.error()};

        RotationChain toWrite;
        if (!links.empty()
            && (links.size() >= RotationChain::linkLimit || static_cast<std::int64_t>(measured->size()) > Init::chainLimit)) {
            RolledOver summary;
            summary.receiptDigest = Init::digest(published.receiptBytes);
            summary.generation = published.rolledOver ? published.rolledOver->generation + 1 : 1;
            summary.last = links.back();
            link.sequence = 1;
            toWrite.links = {link};
            toWrite.rolledOver = summary;
        } else {
            toWrite = std::move(candidate);
        }
        const auto bytes = Init::encode(toWrite, Init::chainLimit);
        if (!bytes)
            return Unexpected{bytes.error()};
        if (auto replaced = replaceRotationChain(*bytes, published.reservation, authorize); !replaced)
            return Unexpected{replaced.error()};

        const auto after = token();
        if (!after)
            return Unexpected{after.error()};
        if (*after != *current)
            return Unexpected{InitFailure::localStateChanged};
        return receiptOk();
    });
    if (!recorded)
        return recorded;
    // Without a reservation there is no chain to link the rotation to; saying it was recorded
    // would leave the confirmation without its link and refuse every later rotation.
    if (!ran)
        return Unexpected{InitFailure::setupMissing};
    return receiptOk();
}

Init::Result<Init::Done> InitReceipt::requireRotationSupport(const StillAuthorized& stillAuthorized) const
{
    bool supported = false;
    auto scoped = withPublishedReceipt(stillAuthorized, [&](const PublishedReceipt& published, const Authorize&,
                                                            const TokenReader&) -> Result<Done> {
        const auto file = Init::read(published.root, nameOf(Init::tokenName), Init::recordLimit);
        if (!file)
            return Unexpected{file.error()};
        if (*file)
            supported = chainEnds(**file, published.receipt, published.links);
        return receiptOk();
    });
    if (!scoped)
        return scoped;
    if (!supported)
        return Unexpected{InitFailure::rotationUnsupported};
    return receiptOk();
}

Init::Result<Init::LinkedRotation> InitReceipt::linkedRotation(const Uuid& rotationID, const std::string& previousRevision,
                                                               const StillAuthorized& stillAuthorized) const
{
    LinkedRotation found = LinkedRotation::notLinked();
    auto scoped = withPublishedReceipt(stillAuthorized, [&](const PublishedReceipt& published, const Authorize&,
                                                            const TokenReader& token) -> Result<Done> {
        const auto& links = published.links;
        const auto link = std::find_if(links.begin(), links.end(),
                                       [&](const RotationLink& l) { return l.rotationID == rotationID; });
        if (link == links.end()) {
            // A rolled-over chain keeps the last link it dropped: known, but no longer the end.
            if (published.rolledOver && published.rolledOver->last.rotationID == rotationID)
                found = LinkedRotation::mismatched();
            return receiptOk();
        }
        found = LinkedRotation::mismatched();
        if (link + 1 != links.end() || link->previousRevision != previousRevision)
            return receiptOk();
        const auto current = token();
        if (!current)
            return Unexpected{current.error()};
        if (*current == link->token)
            found = LinkedRotation::linked(link->revision);
        return receiptOk();
    });
    if (!scoped)
        return Unexpected{scoped.error()};
    return found;
}

Init::Result<std::optional<CompanionTransferOwnerKey>>
InitReceipt::publishedOwnerKey(const TransferredFiles& transferred, const std::set<std::string>& rotations,
                               const StillAuthorized& /*stillAuthorized*/) const
{
    using Key = CompanionTransferOwnerKey;
    using Outcome = Result<std::optional<Key>>;
    const uid_t user = ::getuid();
    if (user == 0 || ::geteuid() != user)
        return Unexpected{InitFailure::unsafeLocalState};
    try {
        auto chain = init_.openHome();
        if (!chain)
            return Unexpected{chain.error()};
        const auto tessary = init_.openTessary(*chain);
        if (!tessary)
            return Unexpected{tessary.error()};
        const auto reservation = init_.privateDirectory(*tessary, Init::reservationName);
        if (!reservation)
            return Unexpected{reservation.error()};
        const auto receiptFile = Init::read(reservation->get(), nameOf(Init::receiptName), Init::recordLimit);
        if (!receiptFile)
            return Unexpected{receiptFile.error()};
        if (!*receiptFile)
            return Outcome{std::nullopt};
        const auto receipt = Init::decode<Receipt>((*receiptFile)->bytes, Init::recordLimit);
        if (!receipt)
            return Unexpected{receipt.error()};
        const auto rotated = rotationChain(reservation->get(), (*receiptFile)->bytes);
        if (!rotated)
            return Unexpected{rotated.error()};
        const std::vector<RotationLink> links = *rotated ? (*rotated)->links : std::vector<RotationLink>{};

        const auto home = init_.privateDirectory(*tessary, Init::homeName);
        if (!home)
            return Unexpected{home.error()};
        const auto runtime = init_.privateDirectory(home->get(), Init::runtimeName);
        if (!runtime)
            return Unexpected{runtime.error()};
        const auto tokenFile = Init::read(home->get(), nameOf(Init::tokenName), Init::recordLimit);
        if (!tokenFile)
            return Unexpected{tokenFile.error()};
        const auto hostFile = Init::read(runtime->get(), nameOf(Init::hostName), Init::recordLimit);
        if (!hostFile)
            return Unexpected{hostFile.error()};
        if (!*tokenFile || !*hostFile)
            return Unexpected{InitFailure::setupMissing};

        if (savedFile(**hostFile) != receipt->host)
            return Outcome{Key::changed};
        const std::string tokenDigest = Init::digest((*tokenFile)->bytes);
        if (chainEnds(**tokenFile, *receipt, links))
            return Outcome{tokenDigest == transferred.token ? Key::adopted : Key::rotated};
        return Outcome{rotations.contains(tokenDigest) ? Key::rotated : Key::changed};
    } catch (...) {
        return Unexpected{InitFailure::responseUnconfirmed};
    }
}

} // namespace pelorin
