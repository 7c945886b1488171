#include "companion/agent/LocalGatewayInitializationChain.h"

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

Init::SavedFile Init::savedFile(const FileValue& file)
{
    SavedFile saved;
    saved.identity = Identity::of(file.info);
    saved.size = static_cast<std::int64_t>(file.info.st_size);
    saved.modifiedSeconds = static_cast<std::int64_t>(file.info.st_mtim.tv_sec);
    saved.modifiedNanos = static_cast<std::int64_t>(file.info.st_mtim.tv_nsec);
    saved.changedSeconds = static_cast<std::int64_t>(file.info.st_ctim.tv_sec);
    saved.changedNanos = static_cast<std::int64_t>(file.info.st_ctim.tv_nsec);
    saved.sha256 = digest(file.bytes);
    return saved;
}

Init::Result<std::optional<Init::RotationChain>> Init::rotationChain(int reservation, std::string_view receiptBytes)
{
    const auto file = read(reservation, nameOf(chainName), chainLimit);
    if (!file)
        return Unexpected{file.error()};
    if (!*file)
        return std::optional<RotationChain>{};
    auto chain = decode<RotationChain>((*file)->bytes, chainLimit);
    if (!chain)
        return Unexpected{chain.error()};
    if (chain->schema != 1 || chain->links.empty() || chain->links.size() > RotationChain::linkLimit)
        return Unexpected{InitFailure::localStateChanged};

    std::string expected = digest(receiptBytes);
    std::set<Uuid> seen;
    if (const auto& rolled = chain->rolledOver) {
        const RotationLink& last = rolled->last;
        if (rolled->schema != 1 || rolled->receiptDigest != expected || rolled->generation < 1 || !wellFormedLink(last)
            || last.sequence < 1 || last.sequence > static_cast<std::int64_t>(RotationChain::linkLimit)
            || !CompanionWire::validRevision(last.previousDigest))
            return Unexpected{InitFailure::localStateChanged};
        const auto bytes = encode(last, recordLimit);
        if (!bytes)
            return Unexpected{InitFailure::localStateChanged};
        expected = digest(*bytes);
        seen.insert(last.rotationID);
    }
    for (std::size_t i = 0; i < chain->links.size(); ++i) {
        const RotationLink& link = chain->links[i];
        if (!wellFormedLink(link) || link.sequence != static_cast<std::int64_t>(i + 1) || link.previousDigest != expected
            || !seen.insert(link.rotationID).second)
            return Unexpected{InitFailure::localStateChanged};
        const auto bytes = encode(link, recordLimit);
        if (!bytes)
            return Unexpected{InitFailure::localStateChanged};
        expected = digest(*bytes);
    }
    return std::optional<RotationChain>{std::move(*chain)};
}

bool Init::chainEnds(const FileValue& token, const Receipt& receipt, const std::vector<RotationLink>& links)
{
    if (links.empty() && receipt.adoptedCredentialSHA256) {
        std::string_view content = token.bytes;
        if (!content.empty() && content.back() == '\n')
            content.remove_suffix(1);
        if (digest(content) != *receipt.adoptedCredentialSHA256)
            return false;
    }
    const SavedFile& end = links.empty() ? receipt.token : links.back().token;
    return savedFile(token) == end;
}

Init::Result<Init::Done> Init::withPublishedReceipt(const StillAuthorized& escapable, const ReceiptBody& body) const
{
    const uid_t user = ::getuid();
    if (user == 0 || ::geteuid() != user)
        return Unexpected{InitFailure::unsafeLocalState};
    if (!escapable())
        return Unexpected{InitFailure::unavailable};

    try {
        auto chain = openHome();
        if (!chain)
            return Unexpected{chain.error()};
        const auto tessary = openTessary(*chain);
        if (!tessary)
            return Unexpected{tessary.error()};
        const std::string reservationText = nameOf(reservationName);
        const auto present = exists(*tessary, reservationText);
        if (!present)
            return Unexpected{present.error()};
        if (!*present)
            return receiptOk();

        Identity reservationIdentity;
        const auto reservation = privateDirectory(*tessary, reservationName, &reservationIdentity);
        if (!reservation)
            return Unexpected{reservation.error()};
        const int reservationFD = reservation->get();

        UniqueFd lock(::openat(reservationFD, nameOf(lockName).c_str(), receiptLockFlags));
        if (!lock)
            return Unexpected{InitFailure::responseUnconfirmed};
        const auto lockIdentity = lockAdmission(lock.get());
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
            if (auto shared = identity(tessaryFD, false, true); !shared)
                return Unexpected{shared.error()};
            if (auto same = stillHeld(heldReservation, externalNames(), InitFailure::localStateChanged); !same)
                return Unexpected{same.error()};
            const auto staged = exists(reservationFD, nameOf(stageName));
            if (!staged)
                return Unexpected{staged.error()};
            if (*staged)
                return Unexpected{InitFailure::localStateChanged};
            return receiptOk();
        };
        if (auto first = authorize(); !first)
            return Unexpected{first.error()};

        const auto receiptFile = read(reservationFD, nameOf(receiptName), recordLimit);
        if (!receiptFile)
            return Unexpected{receiptFile.error()};
        if (!*receiptFile)
            return Unexpected{InitFailure::localStateChanged};
        const auto intentFile = read(reservationFD, nameOf(intentName), recordLimit);
        if (!intentFile)
            return Unexpected{intentFile.error()};
        if (!*intentFile)
            return Unexpected{InitFailure::localStateChanged};
        const std::string& receiptBytes = (*receiptFile)->bytes;
        const auto receipt = decode<Receipt>(receiptBytes, recordLimit);
        if (!receipt)
            return Unexpected{receipt.error()};
        const std::string intentDigest = digest((*intentFile)->bytes);

        auto home = privateDirectory(tessaryFD, homeName);
        if (!home)
            return Unexpected{home.error()};
        const auto homeIdentity = identity(home->get(), true, true);
        if (!homeIdentity)
            return Unexpected{homeIdentity.error()};
        if (receipt->schema != 1 || receipt->intentDigest != intentDigest || receipt->layout.intentDigest != intentDigest
            || *homeIdentity != receipt->layout.root)
            return Unexpected{InitFailure::localStateChanged};

        const auto layoutBytes = encode(receipt->layout, recordLimit);
        if (!layoutBytes)
            return Unexpected{layoutBytes.error()};
        const auto layoutFile = read(reservationFD, nameOf(layoutName), recordLimit);
        if (!layoutFile)
            return Unexpected{layoutFile.error()};
        if (!*layoutFile || (*layoutFile)->bytes != *layoutBytes)
            return Unexpected{InitFailure::localStateChanged};

        if (auto named = verifyPath(tessaryFD, nameOf(homeName), receipt->layout.root); !named)
            return Unexpected{named.error()};
        Identity runtimeIdentity;
        const auto runtime = privateDirectory(home->get(), runtimeName, &runtimeIdentity);
        if (!runtime)
            return Unexpected{runtime.error()};
        if (runtimeIdentity != receipt->layout.runtime)
            return Unexpected{InitFailure::localStateChanged};

        const auto hostFile = read(runtime->get(), nameOf(hostName), recordLimit);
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
            const auto file = read(homeFD, nameOf(tokenName), recordLimit);
            if (!file)
                return Unexpected{file.error()};
            if (!*file)
                return Unexpected{InitFailure::localStateChanged};
            if (auto valid = validateCredential((*file)->bytes, tokenName); !valid)
                return Unexpected{valid.error()};
            return savedFile(**file);
        };
        return body(published, authorize, token);
    } catch (...) {
        return Unexpected{InitFailure::responseUnconfirmed};
    }
}

Init::Result<Init::Done> Init::replaceRotationChain(std::string_view bytes, int reservation,
                                                    const Validate& validate) const
{
    const std::string next = nameOf(nextChainName);
    const std::string current = nameOf(chainName);
    if (auto valid = validate(); !valid)
        return Unexpected{valid.error()};
    const auto leftover = exists(reservation, next);
    if (!leftover)
        return Unexpected{leftover.error()};
    if (*leftover && ::unlinkat(reservation, next.c_str(), 0) != 0)
        return Unexpected{InitFailure::responseUnconfirmed};

    UniqueFd fd(::openat(reservation, next.c_str(), nextChainFlags, 0600));
    if (!fd)
        return Unexpected{InitFailure::responseUnconfirmed};
    const auto status = regular(fd.get(), chainLimit);
    if (!status)
        return Unexpected{status.error()};
    const Identity made = Identity::of(*status);
    if (!write_all(fd.get(), bytes.data(), bytes.size()) || synchronize(fd.get()) != 0)
        return Unexpected{InitFailure::responseUnconfirmed};
    if (auto valid = validate(); !valid)
        return Unexpected{valid.error()};
    if (auto same = verifyPath(reservation, next, made); !same)
        return Unexpected{same.error()};
    const auto written = read(reservation, next, chainLimit);
    if (!written)
        return Unexpected{written.error()};
    if (!*written || (*written)->bytes != bytes)
        return Unexpected{InitFailure::responseUnconfirmed};

    if (::renameat(reservation, next.c_str(), reservation, current.c_str()) != 0)
        return Unexpected{InitFailure::responseUnconfirmed};
    if (synchronize(reservation) != 0)
        return Unexpected{InitFailure::responseUnconfirmed};
    const auto installed = read(reservation, current, chainLimit);
    if (!installed)
        return Unexpected{installed.error()};
    if (!*installed || (*installed)->bytes != bytes)
        return Unexpected{InitFailure::localStateChanged};
    return validate();
}

Init::Result<Init::Done> Init::recordCredentialRotation(const Uuid& rotationID, const std::string& previousRevision,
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
            const auto before = encode(links.empty() ? published.rolledOver->last : links.back(), recordLimit);
            if (!before)
                return Unexpected{before.error()};
            previousDigest = digest(*before);
        } else {
            previousDigest = digest(published.receiptBytes);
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
        const auto measured = encode(candidate, std::numeric_limits<std::int64_t>::max());
        if (!measured)
            return Unexpected{measured.error()};

        RotationChain toWrite;
        if (!links.empty()
            && (links.size() >= RotationChain::linkLimit || static_cast<std::int64_t>(measured->size()) > chainLimit)) {
            RolledOver summary;
            summary.receiptDigest = digest(published.receiptBytes);
            summary.generation = published.rolledOver ? published.rolledOver->generation + 1 : 1;
            summary.last = links.back();
            link.sequence = 1;
            toWrite.links = {link};
            toWrite.rolledOver = summary;
        } else {
            toWrite = std::move(candidate);
        }
        const auto bytes = encode(toWrite, chainLimit);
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

Init::Result<Init::Done> Init::requireRotationSupport(const StillAuthorized& stillAuthorized) const
{
    bool supported = false;
    auto scoped = withPublishedReceipt(stillAuthorized, [&](const PublishedReceipt& published, const Authorize&,
                                                            const TokenReader&) -> Result<Done> {
        const auto file = read(published.root, nameOf(tokenName), recordLimit);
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

Init::Result<Init::LinkedRotation> Init::linkedRotation(const Uuid& rotationID, const std::string& previousRevision,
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
Init::publishedOwnerKey(const TransferredFiles& transferred, const std::set<std::string>& rotations,
                        const StillAuthorized& /*stillAuthorized*/) const
{
    using Key = CompanionTransferOwnerKey;
    using Outcome = Result<std::optional<Key>>;
    const uid_t user = ::getuid();
    if (user == 0 || ::geteuid() != user)
        return Unexpected{InitFailure::unsafeLocalState};
    try {
        auto chain = openHome();
        if (!chain)
            return Unexpected{chain.error()};
        const auto tessary = openTessary(*chain);
        if (!tessary)
            return Unexpected{tessary.error()};
        const auto reservation = privateDirectory(*tessary, reservationName);
        if (!reservation)
            return Unexpected{reservation.error()};
        const auto receiptFile = read(reservation->get(), nameOf(receiptName), recordLimit);
        if (!receiptFile)
            return Unexpected{receiptFile.error()};
        if (!*receiptFile)
            return Outcome{std::nullopt};
        const auto receipt = decode<Receipt>((*receiptFile)->bytes, recordLimit);
        if (!receipt)
            return Unexpected{receipt.error()};
        const auto rotated = rotationChain(reservation->get(), (*receiptFile)->bytes);
        if (!rotated)
            return Unexpected{rotated.error()};
        const std::vector<RotationLink> links = *rotated ? (*rotated)->links : std::vector<RotationLink>{};

        const auto home = privateDirectory(*tessary, homeName);
        if (!home)
            return Unexpected{home.error()};
        const auto runtime = privateDirectory(home->get(), runtimeName);
        if (!runtime)
            return Unexpected{runtime.error()};
        const auto tokenFile = read(home->get(), nameOf(tokenName), recordLimit);
        if (!tokenFile)
            return Unexpected{tokenFile.error()};
        const auto hostFile = read(runtime->get(), nameOf(hostName), recordLimit);
        if (!hostFile)
            return Unexpected{hostFile.error()};
        if (!*tokenFile || !*hostFile)
            return Unexpected{InitFailure::setupMissing};

        if (savedFile(**hostFile) != receipt->host)
            return Outcome{Key::changed};
        const std::string tokenDigest = digest((*tokenFile)->bytes);
        if (chainEnds(**tokenFile, *receipt, links))
            return Outcome{tokenDigest == transferred.token ? Key::adopted : Key::rotated};
        return Outcome{rotations.contains(tokenDigest) ? Key::rotated : Key::changed};
    } catch (...) {
        return Unexpected{InitFailure::responseUnconfirmed};
    }
}

} // namespace pelorin
