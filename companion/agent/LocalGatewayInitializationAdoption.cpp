// Adoption of a state directory that a transfer handed over from the earlier gateway service:
// the directory is pinned as found, its owner credential included, by a reservation of the usual
// shape that is filled in ".vantra-initialization.adopting" under that directory's own lock and
// published with one exclusive rename. Nothing in the state directory is ever written.

#include "companion/agent/LocalGatewayInitializationAdoption.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <functional>
#include <unistd.h>
#include <variant>

namespace pelorin {

namespace {

using Init = LocalGatewayInitialization;
using InitAdoption = LocalGatewayInitializationAdoption;
using AdoptFailure = CompanionFailure;

// O_EXCL makes the open fail when the name already exists, so a lock file opened with these flags
// was created by this very adoption. O_NOFOLLOW refuses a symbolic link under the name.
constexpr int adoptLockCreateFlags = O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC;
// Without O_CREAT a lock file that vanished is an error and is not made anew. O_NONBLOCK keeps the
// open itself from waiting on something that is no regular file, since the type is checked only
// afterwards.
constexpr int adoptLockOpenFlags = O_RDWR | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC;

Init::Result<Init::Done> adoptOk() { return Init::Done{}; }

// The system calls need a terminated string, which a string_view does not promise, hence the copy.
std::string adoptName(std::string_view name) { return std::string(name); }

// A file's content no longer has the digest that the transfer recorded.
enum class AdoptionRefusal { notTransferred };

using AdoptionFailure = std::variant<CompanionFailure, AdoptionRefusal>;

// The transferred state directory as found. Valid only while the body of withAdoptableFiles runs.
struct AdoptableFiles {
    // Declared first and so destroyed last: the three directory descriptors below close before the
    // chain does.
    Init::Chain chain;  // "/" down to ".tessary"
    int tessary = -1;  // held by the chain
    UniqueFd root;
    UniqueFd runtime;
    UniqueFd tls;
    Init::Identity rootID;
    Init::Identity runtimeID;
    Init::Identity tlsID;
    Init::SavedFile token;
    Init::SavedFile host;
    std::string credential;  // the token without its one trailing line feed
};

using AdoptionBody = std::function<Init::Result<Init::Done>(const AdoptableFiles&)>;

// Drops one line feed at most: "abc\n" gives "abc", "abc\n\n" gives "abc\n", and empty content
// stays empty. The result points into the caller's bytes and must not outlive them.
std::string_view withoutLineFeed(std::string_view content)
{
    if (!content.empty() && content.back() == '\n')
        content.remove_suffix(1);
    return content;
}

// Runs `body` on the transferred files while they are still exactly the transferred ones; false
// without running it when a reservation already exists.
Expected<bool, AdoptionFailure> withAdoptableFiles(const Init& init, const Init::TransferredFiles& transferred,
                                                   const Init::StillAuthorized& stillAuthorized, const AdoptionBody& body)
{
    using Outcome = Expected<bool, AdoptionFailure>;
    // Refuses root and any process whose effective user differs from its real one: 501/501 passes,
    // 501/0 and 0/0 do not.
    const uid_t user = ::getuid();
    if (user == 0 || ::geteuid() != user)
        return Unexpected{AdoptionFailure{AdoptFailure::unsafeLocalState}};
    if (!stillAuthorized())
        return Unexpected{AdoptionFailure{AdoptFailure::unavailable}};

    AdoptableFiles files;
    auto chain = init.openHome();
    if (!chain)
        return Unexpected{AdoptionFailure{chain.error()}};
    files.chain = std::move(*chain);
    const auto tessary = init.openTessary(files.chain);
    if (!tessary)
        return Unexpected{AdoptionFailure{tessary.error()}};
    files.tessary = *tessary;

    // Looked up before the state directory is opened, so an installation that is already reserved
    // answers false even if its files have changed since the transfer.
    const auto reserved = Init::exists(files.tessary, adoptName(Init::reservationName));
    if (!reserved)
        return Unexpected{AdoptionFailure{reserved.error()}};
    if (*reserved)
        return Outcome{false};

    // Each directory is opened relative to its parent's descriptor, so the later steps stay on
    // these directories even if a path is renamed meanwhile.
    auto root = init.privateDirectory(files.tessary, Init::homeName);
    if (!root)
        return Unexpected{AdoptionFailure{root.error()}};
    files.root = std::move(*root);
    auto runtime = init.privateDirectory(files.root.get(), Init::runtimeName);
    if (!runtime)
        return Unexpected{AdoptionFailure{runtime.error()}};
    files.runtime = std::move(*runtime);
    auto tls = init.privateDirectory(files.root.get(), Init::tlsName);
    if (!tls)
        return Unexpected{AdoptionFailure{tls.error()}};
    files.tls = std::move(*tls);
    // Identities are taken from the open descriptors, not from names, and stored through the
    // pointers. unchangedSince compares against them, and adopt records them in the layout.
    const std::pair<int, Init::Identity*> directories[] = {
        {files.root.get(), &files.rootID}, {files.runtime.get(), &files.runtimeID}, {files.tls.get(), &files.tlsID}};
    for (const auto& [fd, id] : directories) {
        const auto taken = Init::identity(fd, true, true);
        if (!taken)
            return Unexpected{AdoptionFailure{taken.error()}};
        *id = *taken;
    }

    const auto token = Init::read(files.root.get(), adoptName(Init::tokenName), Init::recordLimit);
    if (!token)
        return Unexpected{AdoptionFailure{token.error()}};
    const auto host = Init::read(files.runtime.get(), adoptName(Init::hostName), Init::recordLimit);
    if (!host)
        return Unexpected{AdoptionFailure{host.error()}};
    // Two layers: an error was handled above, while an empty optional inside a successful read
    // ends here as setupMissing.
    if (!*token || !*host)
        return Unexpected{AdoptionFailure{AdoptFailure::setupMissing}};
    // Over the raw bytes: the transfer hashed the files as they were, line feed and all.
    if (Init::digest((*token)->bytes) != transferred.token || Init::digest((*host)->bytes) != transferred.host)
        return Unexpected{AdoptionFailure{AdoptionRefusal::notTransferred}};
    // A view into the token's bytes, so it is copied into files.credential before the body gets
    // it.
    const std::string_view credential = withoutLineFeed((*token)->bytes);
    // Validation sees the content without its line feed, the digests above with it. Swapping the
    // two would reject a file that ends in a line feed.
    if (auto valid = Init::validateCredential(credential, Init::tokenName); !valid)
        return Unexpected{AdoptionFailure{valid.error()}};
    if (auto valid = Init::validateCredential(withoutLineFeed((*host)->bytes), "host"); !valid)
        return Unexpected{AdoptionFailure{valid.error()}};

    // These records are the baseline for unchangedSince, which reads both files again and
    // compares.
    files.token = Init::savedFile(**token);
    files.host = Init::savedFile(**host);
    files.credential = std::string(credential);
    // A failure of the body comes back as a CompanionFailure. notTransferred therefore arises only
    // from the digest comparison above.
    if (auto ran = body(files); !ran)
        return Unexpected{AdoptionFailure{ran.error()}};
    return Outcome{true};
}

// The transferred files are still the ones found: the chain, ".tessary", the three directories by
// name and by descriptor, and the two files down to their times.
Init::Result<Init::Done> unchangedSince(const AdoptableFiles& files)
{
    // The outermost part goes first: the chain, then ".tessary", then what lies below it. The
    // first mismatch ends the check.
    if (auto valid = files.chain.validate(); !valid)
        return Unexpected{valid.error()};
    if (auto shared = Init::identity(files.tessary, false, true); !shared)
        return Unexpected{shared.error()};
    // The table refers to the identities in `files` and copies none, so it is good only within
    // this call.
    const struct {
        int parent;
        std::string_view name;
        int fd;
        const Init::Identity& identity;
    } directories[] = {{files.tessary, Init::homeName, files.root.get(), files.rootID},
                       {files.root.get(), Init::runtimeName, files.runtime.get(), files.runtimeID},
                       {files.root.get(), Init::tlsName, files.tls.get(), files.tlsID}};
    for (const auto& directory : directories) {
        // Both checks are needed: the name could now lead to another directory while the
        // descriptor still shows the old one, and the opened directory could itself have changed
        // while keeping its name.
        if (auto named = Init::verifyPath(directory.parent, adoptName(directory.name), directory.identity); !named)
            return Unexpected{named.error()};
        const auto now = Init::identity(directory.fd, true, true);
        if (!now)
            return Unexpected{now.error()};
        if (*now != directory.identity)
            return Unexpected{AdoptFailure::localStateChanged};
    }
    const struct {
        int parent;
        std::string_view name;
        const Init::SavedFile& saved;
    } credentials[] = {{files.root.get(), Init::tokenName, files.token},
                       {files.runtime.get(), Init::hostName, files.host}};
    for (const auto& credential : credentials) {
        const auto file = Init::read(credential.parent, adoptName(credential.name), Init::recordLimit);
        if (!file)
            return Unexpected{file.error()};
        // A file that has disappeared counts as a change here, whereas withAdoptableFiles reports
        // setupMissing for it.
        if (!*file || Init::savedFile(**file) != credential.saved)
            return Unexpected{AdoptFailure::localStateChanged};
    }
    return adoptOk();
}

// What an earlier adoption left before its rename goes, unless that adoption still runs.
Init::Result<Init::Done> removeAbandonedAdoption(const Init& init, int tessary)
{
    const std::string adoptingText = adoptName(Init::adoptingName);
    const auto left = Init::exists(tessary, adoptingText);
    if (!left)
        return Unexpected{left.error()};
    if (!*left)
        return adoptOk();

    // Filled by the call below and kept so that the name can be checked against it just before the
    // directory is removed.
    Init::Identity stagingID;
    const auto staging = init.privateDirectory(tessary, Init::adoptingName, &stagingID);
    if (!staging)
        return Unexpected{staging.error()};
    const auto names = Init::entries(staging->get());
    if (!names)
        return Unexpected{names.error()};
    // All names are checked before the first one is unlinked, so a single unexpected entry leaves
    // the directory as it was.
    for (const std::string& name : *names)
        if (!Init::adoptionEntries().contains(name))
            return Unexpected{AdoptFailure::localStateChanged};

    // The lock file can be absent, for example when an adoption stopped between making the
    // directory and creating the lock, or an earlier cleanup stopped after unlinking it.
    if (names->contains(adoptName(Init::lockName))) {
        const UniqueFd lock(::openat(staging->get(), adoptName(Init::lockName).c_str(), adoptLockOpenFlags));
        if (!lock)
            return Unexpected{AdoptFailure::responseUnconfirmed};
        if (auto status = Init::regular(lock.get(), Init::recordLimit); !status)
            return Unexpected{status.error()};
        // A running adoption holds this lock, so failing to get it at once means the directory is
        // in use. The answer is then unavailable and nothing is removed.
        if (!lockWithoutWaiting(lock.get()))
            return Unexpected{AdoptFailure::unavailable};
    }  // closing the lock file drops the lock again

    // With flags 0, unlinkat removes no directories, so a directory under an expected name stops
    // the cleanup. Stopping halfway does no harm to a retry: what remains is still a subset of the
    // accepted names.
    for (const std::string& name : *names)
        if (::unlinkat(staging->get(), name.c_str(), 0) != 0)
            return Unexpected{AdoptFailure::responseUnconfirmed};
    if (init.synchronize(staging->get()) != 0)
        return Unexpected{AdoptFailure::responseUnconfirmed};
    // Only the very directory emptied here is removed.
    if (auto same = Init::verifyPath(tessary, adoptingText, stagingID); !same)
        return Unexpected{same.error()};
    // AT_REMOVEDIR fails on a directory that is not empty, so an entry added since the listing is
    // not lost. The parent is flushed only once the removal has succeeded.
    if (::unlinkat(tessary, adoptingText.c_str(), AT_REMOVEDIR) != 0 || init.synchronize(tessary) != 0)
        return Unexpected{AdoptFailure::responseUnconfirmed};
    return adoptOk();
}

// Flushes in the order given and stops at the first failure, so callers list contents before the
// directory that holds them.
Init::Result<Init::Done> flushInOrder(const Init& init, std::initializer_list<int> fds)
{
    for (const int fd : fds)
        if (init.synchronize(fd) != 0)
            return Unexpected{AdoptFailure::responseUnconfirmed};
    return adoptOk();
}

// Fills the staging directory and publishes it as the reservation.
Init::Result<Init::Done> adopt(const Init& init, const Uuid& transferID, const AdoptableFiles& files,
                               const Init::StillAuthorized& stillAuthorized)
{
    using Identity = Init::Identity;
    const int tessary = files.tessary;
    const std::string reservationText = adoptName(Init::reservationName);
    const std::string adoptingText = adoptName(Init::adoptingName);

    if (!stillAuthorized())
        return Unexpected{AdoptFailure::unavailable};
    if (auto same = unchangedSince(files); !same)
        return same;
    // withAdoptableFiles found no reservation a moment ago. One that exists now was published in
    // between, so this is a failure and not the quiet false given there.
    const auto reserved = Init::exists(tessary, reservationText);
    if (!reserved)
        return Unexpected{reserved.error()};
    if (*reserved)
        return Unexpected{AdoptFailure::localStateChanged};
    // Has to precede the creation below, which is exclusive and would fail on a leftover
    // directory.
    if (auto removed = removeAbandonedAdoption(init, tessary); !removed)
        return removed;

    // Made exclusively, flushed into ".tessary" and checked by name.
    auto staging = init.directory(tessary, adoptingText, true, true, true);
    if (!staging)
        return Unexpected{staging.error()};
    const int stagingFD = staging->get();
    const auto stagingTaken = Init::identity(stagingFD, true, true);
    if (!stagingTaken)
        return Unexpected{stagingTaken.error()};
    const Identity stagingID = *stagingTaken;

    const UniqueFd lock(::openat(stagingFD, adoptName(Init::lockName).c_str(), adoptLockCreateFlags, 0600));
    if (!lock)
        return Unexpected{AdoptFailure::responseUnconfirmed};
    // The lock's identity goes both into the intent and into heldStaging, which ties the records
    // to this lock file.
    const auto lockID = Init::lockAdmission(lock.get());
    if (!lockID)
        return Unexpected{lockID.error()};
    // Held until the end: a second adoption's cleanup then leaves this directory alone.
    const InitializationHeldLock held(lock.get());

    const Init::HeldReservation heldStaging{tessary, adoptingText, stagingFD, stagingID, lock.get(), *lockID};
    // Repeats every precondition: authorization, unchanged files, no reservation yet, and a
    // staging directory still held. It is handed to each write and called again before the rename,
    // because any of these can change while the records are being written.
    const Init::Validate authorize = [&]() -> Init::Result<Init::Done> {
        if (!stillAuthorized())
            return Unexpected{AdoptFailure::unavailable};
        if (auto same = unchangedSince(files); !same)
            return same;
        const auto published = Init::exists(tessary, reservationText);
        if (!published)
            return Unexpected{published.error()};
        if (*published)
            return Unexpected{AdoptFailure::localStateChanged};
        return Init::stillHeld(heldStaging, Init::adoptionEntries(), AdoptFailure::localStateChanged);
    };

    if (auto allowed = authorize(); !allowed)
        return allowed;
    // From the inside out: the lock file, the directory that names it, then ".tessary", which
    // names that directory.
    if (auto flushed = flushInOrder(init, {lock.get(), stagingFD, tessary}); !flushed)
        return flushed;

    // The three records build on each other and must be made in this order: the layout carries the
    // intent's digest, and the receipt carries that digest and the whole layout.
    Init::Intent intent;
    intent.operationID = transferID;
    intent.home = init.state.home;
    intent.parents = files.chain.identities();
    intent.reservation = stagingID;
    intent.lock = *lockID;
    const auto intentBytes = Init::encode(intent, Init::recordLimit);
    if (!intentBytes)
        return Unexpected{intentBytes.error()};
    if (auto written = init.write(*intentBytes, stagingFD, adoptName(Init::intentName), authorize); !written)
        return written;

    Init::Layout layout;
    // Taken over the same encoded bytes that were just written, so the digest matches the intent
    // file byte for byte.
    layout.intentDigest = Init::digest(*intentBytes);
    layout.root = files.rootID;
    layout.runtime = files.runtimeID;
    layout.tls = files.tlsID;
    const auto layoutBytes = Init::encode(layout, Init::recordLimit);
    if (!layoutBytes)
        return Unexpected{layoutBytes.error()};
    if (auto written = init.write(*layoutBytes, stagingFD, adoptName(Init::layoutName), authorize); !written)
        return written;

    Init::Receipt receipt;
    receipt.operationID = transferID;
    receipt.intentDigest = layout.intentDigest;
    receipt.layout = layout;
    receipt.token = files.token;
    receipt.host = files.host;
    // Differs from the transfer's digest when the file ends in a line feed: for "abc\n" the
    // transfer hashed four bytes, this hashes the three of "abc".
    receipt.adoptedCredentialSHA256 = Init::digest(files.credential);
    const auto receiptBytes = Init::encode(receipt, Init::recordLimit);
    if (!receiptBytes)
        return Unexpected{receiptBytes.error()};
    if (auto written = init.write(*receiptBytes, stagingFD, adoptName(Init::receiptName), authorize); !written)
        return written;

    // The directory's entries are flushed before the rename, so that a published reservation does
    // not lack records after a crash.
    if (init.synchronize(stagingFD) != 0)
        return Unexpected{AdoptFailure::responseUnconfirmed};
    if (auto hook = init.checkpoint(Init::Checkpoint::of(Init::Checkpoint::Kind::adoptionStaged)); !hook)
        return hook;
    if (auto allowed = authorize(); !allowed)
        return allowed;
    // Exact equality this time: a missing record stops the publication just as an extra one does,
    // while the cleanup accepts any subset.
    const auto names = Init::entries(stagingFD);
    if (!names)
        return Unexpected{names.error()};
    if (*names != Init::adoptionEntries())
        return Unexpected{AdoptFailure::responseUnconfirmed};

    // Never over a reservation that something else published meanwhile.
    if (::renameat2(tessary, adoptingText.c_str(), tessary, reservationText.c_str(), RENAME_NOREPLACE) != 0)
        return Unexpected{errno == EEXIST ? AdoptFailure::localStateChanged : AdoptFailure::responseUnconfirmed};
    // The reservation is in place from here on, and a failure below does not take it back. A later
    // call finds it and skips the adoption.
    if (auto hook = init.checkpoint(Init::Checkpoint::of(Init::Checkpoint::Kind::published)); !hook)
        return hook;
    // Makes the rename itself durable. If this fails, the reservation may or may not survive a
    // crash, hence responseUnconfirmed.
    if (init.synchronize(tessary) != 0)
        return Unexpected{AdoptFailure::responseUnconfirmed};
    return adoptOk();
}

} // namespace

Init::Result<Init::Done> InitAdoption::adoptTransferredInstallation(const Uuid& transferID,
                                                                    const TransferredFiles& transferred,
                                                                    const StillAuthorized& stillAuthorized) const
{
    // The transfer's ID becomes the operation ID in the intent and the receipt, so a zero one is
    // refused before anything is touched.
    if (transferID.isZero())
        return Unexpected{AdoptFailure::unsafeLocalState};
    try {
        // A result of false, meaning that a reservation was already there, is no failure: control
        // passes on to the rotation check below, as it does after a fresh adoption.
        const auto adopted = withAdoptableFiles(init_, transferred, stillAuthorized, [&](const AdoptableFiles& files) {
            return adopt(init_, transferID, files, stillAuthorized);
        });
        if (!adopted) {
            if (std::holds_alternative<AdoptionRefusal>(adopted.error()))
                return Unexpected{AdoptFailure::localStateChanged};
            return Unexpected{std::get<CompanionFailure>(adopted.error())};
        }
    } catch (...) {
        // An exception can come before or after the rename, so the outcome is reported as unknown.
        return Unexpected{AdoptFailure::responseUnconfirmed};
    }
    // Also for a reservation found in place: the adopted credential must still end the chain.
    return init_.requireRotationSupport(stillAuthorized);
}

// Asks the same questions as an adoption but passes a body that does nothing, so no staging
// directory is made. An empty optional means that no answer could be reached.
std::optional<CompanionTransferOwnerKey> InitAdoption::transferredOwnerKey(const TransferredFiles& transferred,
                                                                           const std::set<std::string>& rotations,
                                                                           const StillAuthorized& stillAuthorized) const
{
    using Key = CompanionTransferOwnerKey;
    // Only these two failures say something lasting about the installation. Others, such as
    // unavailable, leave the question open.
    const auto answer = [](CompanionFailure failure) -> std::optional<Key> {
        if (failure == AdoptFailure::setupMissing || failure == AdoptFailure::unsafeLocalState)
            return Key::unpinnable;
        return std::nullopt;
    };
    try {
        const auto found = withAdoptableFiles(init_, transferred, stillAuthorized,
                                              [](const AdoptableFiles&) { return adoptOk(); });
        if (!found) {
            if (std::holds_alternative<AdoptionRefusal>(found.error()))
                return Key::changed;
            return answer(std::get<CompanionFailure>(found.error()));
        }
        // True means that the files still match the transfer and no reservation exists.
        if (*found)
            return Key::notAdopted;
        // Reached only when a reservation exists. The transferred files were not compared in that
        // case, so the answer has to come from the published records.
        const auto published = init_.publishedOwnerKey(transferred, rotations, stillAuthorized);
        if (!published)
            return answer(published.error());
        return *published;
    } catch (...) {
        return std::nullopt;
    }
}

} // namespace pelorin
