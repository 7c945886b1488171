/*
 * Builds an installation's home in steps that a later call can resume, publishes it with one
 * rename and returns a snapshot of it. Work happens in a reservation directory under a held lock:
 * the intent is recorded first, then a stage directory and its layout, then the credentials, then
 * the receipt in two copies. Each later record carries the digest of the intent, so a repeated
 * call with the same operation ID can prove what it finds and go on from there. Guards built on
 * one another are run between steps and handed to the writes, so lost authorization or a changed
 * directory ends the call. The completeness check compares the disk with the receipt before
 * publishing and on both sides of the final state read.
 */
#include "companion/agent/LocalGatewayInitializationSetup.h"

#include "companion/agent/LocalGatewayInitializationChain.h"
#include "companion/agent/LocalGatewayInitializationRecords.h"

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <fcntl.h>
#include <set>
#include <sys/file.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

namespace pelorin {

namespace {

// O_NOFOLLOW with O_DIRECTORY makes the open fail when the name is a symbolic link or not a
// directory, so work is not led to another place.
constexpr int setupDirectoryFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
// Has no O_CREAT, so a missing lock file shows up as ENOENT and the caller decides whether it may
// be made. O_NONBLOCK keeps the open from waiting on a special file under that name.
constexpr int setupLockOpenFlags = O_RDWR | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC;
// O_EXCL fails if the name exists in any form, so a lock file that another call made in the
// meantime is not mistaken for one made here.
constexpr int setupLockCreateFlags = O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC;

LocalGatewayInitialization::Result<LocalGatewayInitialization::Done> setupOk()
{
    return LocalGatewayInitialization::Done{};
}

// A string_view need not end in a null byte, so names are copied into a string before c_str() goes
// to a system call.
std::string setupName(std::string_view name) { return std::string(name); }

// Fills `bytes` from the kernel's generator; false when it cannot.
bool secureRandom(unsigned char* bytes, std::size_t size)
{
    // getrandom may deliver fewer bytes than asked for, so the loop continues after the part
    // already filled.
    std::size_t done = 0;
    while (done < size) {
        const ssize_t n = ::getrandom(bytes + done, size - done, 0);
        // A signal before any byte was delivered is no failure; the same request is made again.
        if (n < 0 && errno == EINTR)
            continue;
        // Zero counts as failure too, as the loop would otherwise make no progress.
        if (n <= 0)
            return false;
        done += static_cast<std::size_t>(n);
    }
    return true;
}

// Writes the high half of each byte first: 0xa7 becomes "a7", so the text is twice as long as the
// input.
std::string lowerHex(const unsigned char* bytes, std::size_t size)
{
    static constexpr char digits[] = "0123456789abcdef";
    std::string text;
    text.reserve(size * 2);
    for (std::size_t i = 0; i < size; ++i) {
        text.push_back(digits[bytes[i] >> 4]);
        text.push_back(digits[bytes[i] & 0x0f]);
    }
    return text;
}

// The content of a new credential file: 64 hexadecimal digits for the token, a version-4 UUID for
// the host id; neither ends in a newline.
LocalGatewayInitialization::Result<std::string> freshCredential(std::string_view name)
{
    // Every name other than the token's falls through to the host id; the caller in this file
    // passes "host".
    if (name == LocalGatewayInitialization::tokenName) {
        unsigned char bytes[32];
        if (!secureRandom(bytes, sizeof bytes))
            return Unexpected{CompanionFailure::unavailable};
        return lowerHex(bytes, sizeof bytes);
    }
    unsigned char bytes[16];
    if (!secureRandom(bytes, sizeof bytes))
        return Unexpected{CompanionFailure::unavailable};
    // Sets the UUID's version and variant bits and leaves the others random. For example, 0xb7 in
    // byte 6 becomes 0x47, so the third group starts with 4; 0xd5 in byte 8 becomes 0x95, so the
    // fourth starts with 8, 9, a or b.
    bytes[6] = static_cast<unsigned char>((bytes[6] & 0x0f) | 0x40);
    bytes[8] = static_cast<unsigned char>((bytes[8] & 0x3f) | 0x80);
    const std::string hex = lowerHex(bytes, sizeof bytes);
    // Splits the 32 digits into groups of 8, 4, 4, 4 and 12, which gives 36 characters with the
    // hyphens.
    return hex.substr(0, 8) + "-" + hex.substr(8, 4) + "-" + hex.substr(12, 4) + "-" + hex.substr(16, 4) + "-"
        + hex.substr(20);
}

LocalGatewayInitialization::Result<LocalGatewayInitialization::Done>
flushAll(const LocalGatewayInitialization& init, std::initializer_list<int> fds)
{
    // Flushes in the order given and stops at the first failure. Callers list a new directory
    // before the one that holds its name, so the entry is not flushed ahead of what it names.
    for (const int fd : fds)
        if (init.synchronize(fd) != 0)
            return Unexpected{CompanionFailure::responseUnconfirmed};
    return setupOk();
}

bool sameStatus(const LocalGatewayInitialization::SavedFile& a, const LocalGatewayInitialization::SavedFile& b)
{
    // Compares the times as well as the digest, so a file replaced by one with equal bytes counts
    // as changed.
    return a == b;
}

// The names a directory holds must all be among `allowed`.
LocalGatewayInitialization::Result<LocalGatewayInitialization::Done>
onlyNames(int fd, const std::set<std::string>& allowed)
{
    // This is a subset test, not equality: with two names allowed, a directory holding one of them
    // or none passes, as an interrupted run can leave it so. An empty `allowed` demands an empty
    // directory.
    const auto names = LocalGatewayInitialization::entries(fd);
    if (!names)
        return Unexpected{names.error()};
    for (const std::string& name : *names)
        if (!allowed.contains(name))
            return Unexpected{CompanionFailure::responseUnconfirmed};
    return setupOk();
}

// A subdirectory of a root under verification, checked private and by name.
LocalGatewayInitialization::Result<UniqueFd>
setupSubdirectory(int parent, std::string_view name, LocalGatewayInitialization::Identity& identity)
{
    // Opens first, then reads the identity from the descriptor and checks that the name still
    // leads to it, so a directory swapped in between is noticed. `identity` is written only on
    // success.
    UniqueFd fd(::openat(parent, setupName(name).c_str(), setupDirectoryFlags));
    // Absence is kept apart from a link, a plain file or a denied open, which count as unsafe
    // state.
    if (!fd)
        return Unexpected{errno == ENOENT ? CompanionFailure::setupMissing : CompanionFailure::unsafeLocalState};
    const auto checked = LocalGatewayInitialization::identity(fd.get(), true, true);
    if (!checked)
        return Unexpected{checked.error()};
    if (auto same = LocalGatewayInitialization::verifyPath(parent, setupName(name), *checked); !same)
        return Unexpected{same.error()};
    identity = *checked;
    return fd;
}

LocalGatewayInitialization::Result<LocalGatewaySnapshot>
prepareInside(const LocalGatewayInitialization& init, const Uuid& operationID,
              const LocalGatewayInitialization::StillAuthorized& stillAuthorized)
{
    using Init = LocalGatewayInitialization;
    using Identity = Init::Identity;
    // Refuses a zero operation ID, root, and a process whose effective user differs from its real
    // one, before anything on disk is touched.
    const uid_t user = ::getuid();
    if (operationID.isZero() || user == 0 || ::geteuid() != user)
        return Unexpected{CompanionFailure::unsafeLocalState};
    // The answer can change at any moment, so it is asked again between steps. A refusal ends the
    // call and leaves what is on disk for a later one to resume.
    if (!stillAuthorized())
        return Unexpected{CompanionFailure::unavailable};

    // The home chain.
    auto chain = init.openHome();
    if (!chain)
        return Unexpected{chain.error()};
    if (!stillAuthorized())
        return Unexpected{CompanionFailure::unavailable};
    if (auto valid = chain->validate(); !valid)
        return Unexpected{valid.error()};

    // ~/.tessary, made private when absent; an existing shared one is accepted.
    const std::string tessaryText = setupName(Init::tessaryName);
    const int homeFD = chain->last();
    // Opened relative to the home's descriptor rather than by full path, so a directory renamed
    // higher up cannot redirect it.
    UniqueFd tessaryOpened(::openat(homeFD, tessaryText.c_str(), setupDirectoryFlags));
    Identity tessaryIdentity;
    if (!tessaryOpened) {
        if (errno != ENOENT)
            return Unexpected{CompanionFailure::unsafeLocalState};
        // The open just before found no such name, so a failure here, EEXIST included, is reported
        // as a change by someone else.
        if (::mkdirat(homeFD, tessaryText.c_str(), 0700) != 0)
            return Unexpected{CompanionFailure::localStateChanged};
        tessaryOpened.reset(::openat(homeFD, tessaryText.c_str(), setupDirectoryFlags));
        if (!tessaryOpened)
            return Unexpected{errno == ENOENT ? CompanionFailure::setupMissing : CompanionFailure::unsafeLocalState};
        // The strict check applies to the directory made here; the identity taken after the flush
        // uses the looser one that an existing directory also gets.
        if (auto fresh = Init::identity(tessaryOpened.get(), true, true); !fresh)
            return Unexpected{fresh.error()};
        if (auto flushed = flushAll(init, {tessaryOpened.get(), homeFD}); !flushed)
            return Unexpected{flushed.error()};
        const auto taken = Init::identity(tessaryOpened.get(), false, true);
        if (!taken)
            return Unexpected{taken.error()};
        tessaryIdentity = *taken;
        // The hook runs once the directory and its parent are flushed. Its error ends the call but
        // leaves the directory in place.
        if (auto hook = init.checkpoint(Init::Checkpoint::directoryCreated(tessaryText)); !hook)
            return Unexpected{hook.error()};
    } else {
        const auto taken = Init::identity(tessaryOpened.get(), false, true);
        if (!taken)
            return Unexpected{taken.error()};
        tessaryIdentity = *taken;
    }
    // Opening and naming are separate steps, so the name is compared with the opened directory
    // before it joins the chain.
    if (auto same = Init::verifyPath(homeFD, tessaryText, tessaryIdentity); !same)
        return Unexpected{same.error()};
    const auto tessaryAgain = Init::identity(tessaryOpened.get(), false, true);
    if (!tessaryAgain)
        return Unexpected{tessaryAgain.error()};
    // The number is saved before the move, which hands the descriptor to the chain. `tessary` is
    // thus borrowed and stays usable as long as `chain` lives.
    const int tessary = tessaryOpened.get();
    chain->add(std::move(tessaryOpened), tessaryText, *tessaryAgain, false);
    if (auto valid = chain->validate(); !valid)
        return Unexpected{valid.error()};

    // Is there a reservation?
    const std::string reservationText = setupName(Init::reservationName);
    const std::string homeText = setupName(Init::homeName);
    const auto found = Init::exists(tessary, reservationText);
    if (!found)
        return Unexpected{found.error()};
    // The reservation is made long before the home is published, so a home without one has no
    // records to prove it against. The call stops and neither adopts nor replaces it.
    if (!*found) {
        const auto published = Init::exists(tessary, homeText);
        if (!published)
            return Unexpected{published.error()};
        if (*published)
            return Unexpected{CompanionFailure::localStateChanged};
    }
    if (!stillAuthorized())
        return Unexpected{CompanionFailure::unavailable};
    if (auto valid = chain->validate(); !valid)
        return Unexpected{valid.error()};

    // The reservation.
    UniqueFd reservation(::openat(tessary, reservationText.c_str(), setupDirectoryFlags));
    // The name was absent at the check above and opens now, so another process made it in between;
    // this call does not take it over as its own.
    if (reservation && !*found)
        return Unexpected{CompanionFailure::localStateChanged};
    if (!reservation) {
        // errno is copied at once, before another call can overwrite it. Creation goes ahead only
        // if both the earlier check and this open found nothing; a reservation seen before and
        // gone now is reported as missing.
        const int error = errno;
        if (error != ENOENT || *found)
            return Unexpected{error == ENOENT ? CompanionFailure::setupMissing : CompanionFailure::unsafeLocalState};
        // mkdirat decides between two calls that both saw no reservation: one succeeds, the other
        // gets EEXIST and stops.
        if (::mkdirat(tessary, reservationText.c_str(), 0700) != 0)
            return Unexpected{CompanionFailure::localStateChanged};
        reservation.reset(::openat(tessary, reservationText.c_str(), setupDirectoryFlags));
        if (!reservation)
            return Unexpected{errno == ENOENT ? CompanionFailure::setupMissing : CompanionFailure::unsafeLocalState};
        if (auto fresh = Init::identity(reservation.get(), true, true); !fresh)
            return Unexpected{fresh.error()};
        // The new directory is flushed before its parent, and its identity is checked again
        // afterwards, so the hook below sees a reservation already on disk.
        if (auto flushed = flushAll(init, {reservation.get(), tessary}); !flushed)
            return Unexpected{flushed.error()};
        if (auto fresh = Init::identity(reservation.get(), true, true); !fresh)
            return Unexpected{fresh.error()};
        if (auto hook = init.checkpoint(Init::Checkpoint::directoryCreated(reservationText)); !hook)
            return Unexpected{hook.error()};
    }
    // The identity is taken, matched with the name and taken again, so the value that goes into
    // the guards and the intent was read after the name was confirmed. It must stay equal on later
    // runs, since the recorded intent contains it.
    const auto firstIdentity = Init::identity(reservation.get(), true, true);
    if (!firstIdentity)
        return Unexpected{firstIdentity.error()};
    if (auto same = Init::verifyPath(tessary, reservationText, *firstIdentity); !same)
        return Unexpected{same.error()};
    const auto reservationTaken = Init::identity(reservation.get(), true, true);
    if (!reservationTaken)
        return Unexpected{reservationTaken.error()};
    const Identity reservationIdentity = *reservationTaken;
    const int reservationFD = reservation.get();
    if (auto same = Init::verifyPath(tessary, reservationText, reservationIdentity); !same)
        return Unexpected{same.error()};
    if (!stillAuthorized())
        return Unexpected{CompanionFailure::unavailable};
    if (auto valid = chain->validate(); !valid)
        return Unexpected{valid.error()};
    if (auto same = Init::verifyPath(tessary, reservationText, reservationIdentity); !same)
        return Unexpected{same.error()};

    // The admission lock. A reservation left with no entry at all was cut off right after it was
    // made: its lock file is created now, exactly as that call would have.
    const std::string lockText = setupName(Init::lockName);
    // True when this call makes the lock file, either with a new reservation or in the resumed
    // case below. It decides whether the fileSaved hook runs.
    bool lockCreated = !*found;
    UniqueFd lock;
    if (*found) {
        lock.reset(::openat(reservationFD, lockText.c_str(), setupLockOpenFlags));
        if (!lock && errno == ENOENT) {
            const auto names = Init::entries(reservationFD);
            if (!names)
                return Unexpected{names.error()};
            // Just an entirely empty reservation qualifies. If the lock is missing but another
            // entry exists, `lock` stays unset and the call ends below with responseUnconfirmed,
            // since a new lock file would not match the identity in a recorded intent.
            if (names->empty()) {
                if (!stillAuthorized())
                    return Unexpected{CompanionFailure::unavailable};
                if (auto valid = chain->validate(); !valid)
                    return Unexpected{valid.error()};
                // Listing the directory took time, so authorization, the chain and the
                // reservation's name are checked once more before the file is created.
                if (auto same = Init::verifyPath(tessary, reservationText, reservationIdentity); !same)
                    return Unexpected{same.error()};
                lock.reset(::openat(reservationFD, lockText.c_str(), setupLockCreateFlags, 0600));
                lockCreated = true;
            }
        }
    } else {
        lock.reset(::openat(reservationFD, lockText.c_str(), setupLockCreateFlags, 0600));
    }
    if (!lock)
        return Unexpected{CompanionFailure::responseUnconfirmed};
    const auto locked = Init::lockAdmission(lock.get());
    if (!locked)
        return Unexpected{locked.error()};
    // Declared after `lock`, so it is destroyed first, while the descriptor it was given is still
    // open.
    const InitializationHeldLock held(lock.get());
    const Identity lockIdentity = *locked;
    const int lockFD = lock.get();

    // The guards, over this call's working set.
    const Init::Chain& homeChain = *chain;
    const Init::HeldReservation heldReservation{tessary, reservationText, reservationFD, reservationIdentity, lockFD,
                                                lockIdentity};
    // The base guard: the parent chain, the ~/.tessary directory and the held reservation with its
    // lock. It does not ask for authorization, so it can also be used around the publishing
    // rename.
    const Init::Validate validate = [&]() -> Init::Result<Init::Done> {
        if (auto valid = homeChain.validate(); !valid)
            return Unexpected{valid.error()};
        if (auto shared = Init::identity(tessary, false, true); !shared)
            return Unexpected{shared.error()};
        return Init::stillHeld(heldReservation, Init::externalNames(), CompanionFailure::responseUnconfirmed);
    };
    // Adds the question of authorization to the base guard and asks it first, so a withdrawn call
    // fails as unavailable whatever the disk looks like.
    const Init::Validate authorize = [&]() -> Init::Result<Init::Done> {
        if (!stillAuthorized())
            return Unexpected{CompanionFailure::unavailable};
        return validate();
    };
    const std::string stageText = setupName(Init::stageName);
    // The guards below capture by reference and read variables that are filled later.
    // `stageIdentity` has to be set before stageAuthority first runs.
    Identity stageIdentity;
    const Init::Validate stageAuthority = [&]() -> Init::Result<Init::Done> {
        if (auto allowed = authorize(); !allowed)
            return allowed;
        if (auto named = Init::verifyPath(reservationFD, stageText, stageIdentity); !named)
            return Unexpected{CompanionFailure::localStateChanged};
        // While the stage is being built, the home's name must stay free; a home that appears now
        // was put there by something else.
        const auto published = Init::exists(tessary, homeText);
        if (!published)
            return Unexpected{published.error()};
        if (*published)
            return Unexpected{CompanionFailure::localStateChanged};
        return setupOk();
    };
    // layoutAuthority reads both of these, so the stage has to be open, and the layout written and
    // assigned, before that guard is passed on.
    int stageFD = -1;
    Init::Layout layout;
    const Init::Validate layoutAuthority = [&]() -> Init::Result<Init::Done> {
        if (auto allowed = stageAuthority(); !allowed)
            return allowed;
        if (auto named = Init::verifyPath(stageFD, setupName(Init::runtimeName), layout.runtime); !named)
            return Unexpected{CompanionFailure::localStateChanged};
        if (auto named = Init::verifyPath(stageFD, setupName(Init::tlsName), layout.tls); !named)
            return Unexpected{CompanionFailure::localStateChanged};
        // Records have one byte form, so encoding the layout held in memory and comparing bytes
        // shows whether the record on disk is still the same. The file is read again on each run
        // of the guard.
        const auto expected = Init::encode(layout, Init::recordLimit);
        if (!expected)
            return Unexpected{expected.error()};
        const auto recorded = Init::read(reservationFD, setupName(Init::layoutName), Init::recordLimit);
        if (!recorded)
            return Unexpected{recorded.error()};
        if (!*recorded || (*recorded)->bytes != *expected)
            return Unexpected{CompanionFailure::localStateChanged};
        return setupOk();
    };
    // Set just before each call to snapshot(), whose checks compare the published name with it.
    Identity homeRoot;
    const Init::Validate homeAuthority = [&]() -> Init::Result<Init::Done> {
        if (auto allowed = authorize(); !allowed)
            return allowed;
        if (auto named = Init::verifyPath(tessary, homeText, homeRoot); !named)
            return Unexpected{CompanionFailure::localStateChanged};
        return setupOk();
    };

    // Settle the lock.
    if (auto allowed = authorize(); !allowed)
        return Unexpected{allowed.error()};
    // Flushed even when the lock file already existed, because the call that made it may have been
    // cut off before its own flush.
    if (auto flushed = flushAll(init, {lockFD, reservationFD, tessary}); !flushed)
        return Unexpected{flushed.error()};
    if (lockCreated)
        if (auto hook = init.checkpoint(Init::Checkpoint::fileSaved(lockText)); !hook)
            return Unexpected{hook.error()};
    if (auto allowed = authorize(); !allowed)
        return Unexpected{allowed.error()};

    // The intent.
    Init::Intent intent;
    intent.operationID = operationID;
    intent.home = init.state.home;
    intent.parents = homeChain.identities();
    intent.reservation = reservationIdentity;
    intent.lock = lockIdentity;
    const std::string intentText = setupName(Init::intentName);
    const auto intentFile = Init::read(reservationFD, intentText, Init::recordLimit);
    if (!intentFile)
        return Unexpected{intentFile.error()};
    std::string intentBytes;
    if (*intentFile) {
        const auto recorded = Init::decode<Init::Intent>((*intentFile)->bytes, Init::recordLimit);
        if (!recorded)
            return Unexpected{recorded.error()};
        if (*recorded != intent)
            return Unexpected{CompanionFailure::localStateChanged};
        // Keeps the bytes as read, so the digest below covers what is on disk.
        intentBytes = (*intentFile)->bytes;
    } else {
        // Without an intent, the reservation may hold the lock file and nothing else, and no home
        // may exist. A layout or stage found here would have no intent to prove it, so it is not
        // built upon.
        const auto names = Init::entries(reservationFD);
        if (!names)
            return Unexpected{names.error()};
        const auto published = Init::exists(tessary, homeText);
        if (!published)
            return Unexpected{published.error()};
        if (*names != std::set<std::string>{lockText} || *published)
            return Unexpected{CompanionFailure::responseUnconfirmed};
        const auto encoded = Init::encode(intent, Init::recordLimit);
        if (!encoded)
            return Unexpected{encoded.error()};
        intentBytes = *encoded;
    }
    // Both branches arrive here, so an intent that was already recorded also goes through write()
    // with its own bytes and the same guard.
    if (auto written = init.write(intentBytes, reservationFD, intentText, authorize); !written)
        return Unexpected{written.error()};
    if (auto allowed = authorize(); !allowed)
        return Unexpected{allowed.error()};
    // The layout and the receipt both store this digest, which ties them to this operation, home
    // and reservation.
    const std::string intentDigest = Init::digest(intentBytes);

    // Already published: verify, flush, read the snapshot; nothing is written.
    const auto published = Init::exists(tessary, homeText);
    if (!published)
        return Unexpected{published.error()};
    if (*published) {
        const auto staged = Init::exists(reservationFD, stageText);
        if (!staged)
            return Unexpected{staged.error()};
        // Publishing moves the stage away under the home's name, so finding both means the state
        // does not come from that rename.
        if (*staged)
            return Unexpected{CompanionFailure::localStateChanged};
        auto home = init.directory(tessary, homeText, false, false, true);
        if (!home)
            return Unexpected{home.error()};
        // `staged` is false because a published home may hold further names by now; both receipt
        // copies must exist, as they are written before the rename.
        const auto receipt = LocalGatewayInitializationSetup::complete(reservationFD, home->get(), intentDigest,
                                                                       operationID, false, false);
        if (!receipt)
            return Unexpected{receipt.error()};
        if (auto named = Init::verifyPath(tessary, homeText, receipt->layout.root); !named)
            return Unexpected{named.error()};
        if (auto allowed = authorize(); !allowed)
            return Unexpected{allowed.error()};
        // An earlier call may have stopped between the rename and its flush, so the flush is made
        // good here before success is reported.
        if (auto flushed = flushAll(init, {home->get(), tessary, reservationFD}); !flushed)
            return Unexpected{flushed.error()};
        homeRoot = receipt->layout.root;
        return LocalGatewayInitializationSetup::snapshot(init, reservationFD, home->get(), *receipt, homeAuthority);
    }

    // The stage and its layout.
    const std::string layoutText = setupName(Init::layoutName);
    const auto layoutFile = Init::read(reservationFD, layoutText, Init::recordLimit);
    if (!layoutFile)
        return Unexpected{layoutFile.error()};
    // The layout record divides two phases. Before it, directories may be missing and are created,
    // and no credential may exist yet; after it, the directories must exist with the recorded
    // identities, and credentials may be there.
    const bool laidOut = layoutFile->has_value();
    if (laidOut) {
        const auto staged = Init::exists(reservationFD, stageText);
        if (!staged)
            return Unexpected{staged.error()};
        // No home is published at this point, so a layout without its stage means the directory it
        // describes is gone.
        if (!*staged)
            return Unexpected{CompanionFailure::responseUnconfirmed};
    }
    if (auto allowed = authorize(); !allowed)
        return Unexpected{allowed.error()};
    // Creation is allowed just before the layout is recorded. A directory made anew would have
    // another identity and could not match the record.
    auto stage = init.directory(reservationFD, stageText, !laidOut, false, true);
    if (!stage)
        return Unexpected{stage.error()};
    stageFD = stage->get();
    const auto stageTaken = Init::identity(stageFD, true, true);
    if (!stageTaken)
        return Unexpected{stageTaken.error()};
    // From here on the stage guard has the identity it compares with; the call right after it is
    // its first use.
    stageIdentity = *stageTaken;
    if (auto allowed = stageAuthority(); !allowed)
        return Unexpected{allowed.error()};
    const std::string runtimeText = setupName(Init::runtimeName);
    const std::string tlsText = setupName(Init::tlsName);
    const std::string tokenText = setupName(Init::tokenName);
    const std::string homeReceiptText = setupName(Init::homeReceiptName);
    // The token and the home's receipt copy are written after the layout, so finding either in a
    // stage without a layout is refused.
    const std::set<std::string> stageNames = laidOut
        ? std::set<std::string>{runtimeText, tlsText, tokenText, homeReceiptText}
        : std::set<std::string>{runtimeText, tlsText};
    if (auto names = onlyNames(stageFD, stageNames); !names)
        return Unexpected{names.error()};
    if (auto allowed = stageAuthority(); !allowed)
        return Unexpected{allowed.error()};
    auto runtime = init.directory(stageFD, runtimeText, !laidOut, false, true);
    if (!runtime)
        return Unexpected{runtime.error()};
    if (auto allowed = stageAuthority(); !allowed)
        return Unexpected{allowed.error()};
    auto tls = init.directory(stageFD, tlsText, !laidOut, false, true);
    if (!tls)
        return Unexpected{tls.error()};
    const auto runtimeTaken = Init::identity(runtime->get(), true, true);
    if (!runtimeTaken)
        return Unexpected{runtimeTaken.error()};
    const auto tlsTaken = Init::identity(tls->get(), true, true);
    if (!tlsTaken)
        return Unexpected{tlsTaken.error()};
    // Describes the directories as they are now. With a recorded layout it is what the record must
    // equal; otherwise it becomes the record.
    Init::Layout built;
    built.intentDigest = intentDigest;
    built.root = stageIdentity;
    built.runtime = *runtimeTaken;
    built.tls = *tlsTaken;
    // Setup puts nothing into this directory, so it must be empty in both phases.
    if (auto names = onlyNames(tls->get(), {}); !names)
        return Unexpected{names.error()};
    const std::string hostText = setupName(Init::hostName);
    // The host file follows the same rule as the token: it may exist once the layout is recorded
    // and not before.
    if (auto names = onlyNames(runtime->get(), laidOut ? std::set<std::string>{hostText} : std::set<std::string>{});
        !names)
        return Unexpected{names.error()};
    if (laidOut) {
        const auto recorded = Init::decode<Init::Layout>((*layoutFile)->bytes, Init::recordLimit);
        if (!recorded)
            return Unexpected{recorded.error()};
        if (*recorded != built)
            return Unexpected{CompanionFailure::localStateChanged};
        layout = built;
    } else {
        // The directories are flushed before the record that names them, so that after a crash a
        // layout does not describe directories that were lost.
        if (auto flushed = flushAll(init, {runtime->get(), tls->get(), stageFD}); !flushed)
            return Unexpected{flushed.error()};
        const auto encoded = Init::encode(built, Init::recordLimit);
        if (!encoded)
            return Unexpected{encoded.error()};
        // Guarded by stageAuthority because layoutAuthority reads the very file being written
        // here. `layout` is assigned after the write has succeeded.
        if (auto written = init.write(*encoded, reservationFD, layoutText, stageAuthority); !written)
            return Unexpected{written.error()};
        layout = built;
    }

    // The credentials and the receipt.
    const std::string receiptText = setupName(Init::receiptName);
    const auto receiptFile = Init::read(reservationFD, receiptText, Init::recordLimit);
    if (!receiptFile)
        return Unexpected{receiptFile.error()};
    // An earlier call got as far as the reservation's receipt. It may have stopped before the
    // stage's copy was written, so the last argument lets that copy be absent.
    if (*receiptFile) {
        const auto earlier =
            LocalGatewayInitializationSetup::complete(reservationFD, stageFD, intentDigest, operationID, true, true);
        if (!earlier)
            return Unexpected{earlier.error()};
        if (earlier->layout != layout)
            return Unexpected{CompanionFailure::localStateChanged};
    } else {
        // The reservation's copy is written first, so a copy in the stage alone does not fit that
        // order and is refused.
        const auto local = Init::exists(stageFD, homeReceiptText);
        if (!local)
            return Unexpected{local.error()};
        if (*local)
            return Unexpected{CompanionFailure::responseUnconfirmed};
    }
    // An existing credential is kept rather than drawn again, so a resumed call arrives at the
    // same token and host id.
    const auto token =
        LocalGatewayInitializationSetup::credential(init, Init::tokenName, tokenText, stageFD, layoutAuthority);
    if (!token)
        return Unexpected{token.error()};
    const auto host =
        LocalGatewayInitializationSetup::credential(init, "host", hostText, runtime->get(), layoutAuthority);
    if (!host)
        return Unexpected{host.error()};
    // Filled with values that stay the same on a resumed run, so encoding gives the same bytes as
    // a receipt written earlier. The schema keeps its default of 1 and the adopted credential
    // stays empty.
    Init::Receipt receipt;
    receipt.operationID = operationID;
    receipt.intentDigest = intentDigest;
    receipt.layout = layout;
    receipt.token = *token;
    receipt.host = *host;
    const auto receiptBytes = Init::encode(receipt, Init::recordLimit);
    if (!receiptBytes)
        return Unexpected{receiptBytes.error()};
    // The order matters: a stop between these two writes leaves the reservation's copy alone,
    // which the next call accepts, while the stage's copy alone would be refused.
    if (auto written = init.write(*receiptBytes, reservationFD, receiptText, layoutAuthority); !written)
        return Unexpected{written.error()};
    if (auto written = init.write(*receiptBytes, stageFD, homeReceiptText, layoutAuthority); !written)
        return Unexpected{written.error()};

    // Verify the stage.
    if (auto verified =
            LocalGatewayInitializationSetup::complete(reservationFD, stageFD, intentDigest, operationID, true, false);
        !verified)
        return Unexpected{verified.error()};
    // Inner directories come before the stage and the stage before the reservation, so everything
    // under the stage is flushed before it is published.
    if (auto flushed = flushAll(init, {runtime->get(), tls->get(), stageFD, reservationFD}); !flushed)
        return Unexpected{flushed.error()};
    if (auto hook = init.checkpoint(Init::Checkpoint::of(Init::Checkpoint::Kind::stageVerified)); !hook)
        return Unexpected{hook.error()};
    if (auto allowed = layoutAuthority(); !allowed)
        return Unexpected{allowed.error()};
    // Checked again because the flush and the hook ran in between. The receipt returned here is
    // the one the snapshot is later compared with.
    const auto verified =
        LocalGatewayInitializationSetup::complete(reservationFD, stageFD, intentDigest, operationID, true, false);
    if (!verified)
        return Unexpected{verified.error()};
    // layoutAuthority above asked for authorization the last time before publishing; from here to
    // the rename just the state on disk is checked.
    if (auto valid = validate(); !valid)
        return Unexpected{valid.error()};
    if (auto named = Init::verifyPath(reservationFD, stageText, stageIdentity); !named)
        return Unexpected{named.error()};

    // Publish: never over an existing target.
    if (::renameat2(reservationFD, stageText.c_str(), tessary, homeText.c_str(), RENAME_NOREPLACE) != 0)
        return Unexpected{errno == EEXIST ? CompanionFailure::localStateChanged
                                          : CompanionFailure::responseUnconfirmed};
    if (auto hook = init.checkpoint(Init::Checkpoint::of(Init::Checkpoint::Kind::published)); !hook)
        return Unexpected{hook.error()};
    if (auto valid = validate(); !valid)
        return Unexpected{valid.error()};
    // The rename keeps device and inode, so the published name must lead to the identity the stage
    // had.
    if (auto named = Init::verifyPath(tessary, homeText, stageIdentity); !named)
        return Unexpected{named.error()};
    // The rename changed both directories, so both are flushed. If the call stops before this, the
    // next one finds the published home and flushes it again.
    if (auto flushed = flushAll(init, {tessary, reservationFD}); !flushed)
        return Unexpected{flushed.error()};

    // `stageFD` still refers to the same directory under its new name, so it serves as the home's
    // root. The snapshot's guard asks for authorization again, so a withdrawal now returns an
    // error although the home is published; a later call can read it.
    homeRoot = stageIdentity;
    return LocalGatewayInitializationSetup::snapshot(init, reservationFD, stageFD, *verified, homeAuthority);
}

} // namespace

LocalGatewayInitializationSetup::Result<LocalGatewaySnapshot>
LocalGatewayInitializationSetup::prepare(const Init& init, const Uuid& operationID,
                                         const Init::StillAuthorized& stillAuthorized)
{
    // Turns any exception, from a callback or a failed allocation, into a result. How far the work
    // got is unknown by then, hence responseUnconfirmed; descriptors and the lock are given up as
    // the stack unwinds.
    try {
        return prepareInside(init, operationID, stillAuthorized);
    } catch (...) {
        return Unexpected{CompanionFailure::responseUnconfirmed};
    }
}

LocalGatewayInitializationSetup::Result<LocalGatewayInitializationSetup::Init::SavedFile>
LocalGatewayInitializationSetup::credential(const Init& init, std::string_view name, const std::string& file,
                                            int parent, const Init::Validate& validate)
{
    // The file is read three times: to see whether it exists, to take and validate what is on
    // disk, and to confirm that this has not changed by the end.
    const auto first = Init::read(parent, file, Init::recordLimit);
    if (!first)
        return Unexpected{first.error()};
    // Random content is drawn only when the file is absent, and after the guard has passed.
    if (!*first) {
        if (auto valid = validate(); !valid)
            return Unexpected{valid.error()};
        const auto content = freshCredential(name);
        if (!content)
            return Unexpected{content.error()};
        if (auto written = init.write(*content, parent, file, validate); !written)
            return Unexpected{written.error()};
    }
    // Reads the file back whether it is new or old, so the saved description comes from the disk
    // and not from the content in memory.
    const auto second = Init::read(parent, file, Init::recordLimit);
    if (!second)
        return Unexpected{second.error()};
    if (!*second)
        return Unexpected{CompanionFailure::responseUnconfirmed};
    // A file with invalid content is an error and is not replaced by a fresh credential.
    if (auto valid = Init::validateCredential((*second)->bytes, name); !valid)
        return Unexpected{valid.error()};
    const Init::SavedFile saved = Init::savedFile(**second);
    // Sends the same bytes through write() again. The comparison below includes the change time
    // and inode, so this succeeds only if the file itself is left as it was.
    if (auto written = init.write((*second)->bytes, parent, file, validate); !written)
        return Unexpected{written.error()};
    if (auto valid = validate(); !valid)
        return Unexpected{valid.error()};
    const auto third = Init::read(parent, file, Init::recordLimit);
    if (!third)
        return Unexpected{third.error()};
    // A file that is gone or differs in status or digest is refused, as the receipt would
    // otherwise describe something no longer on disk.
    if (!*third || !sameStatus(Init::savedFile(**third), saved))
        return Unexpected{CompanionFailure::localStateChanged};
    return saved;
}

LocalGatewayInitializationSetup::Result<LocalGatewayInitializationSetup::Init::Receipt>
LocalGatewayInitializationSetup::complete(int reservation, int root, const std::string& intentDigest,
                                          const Uuid& operationID, bool staged, bool allowMissingLocalReceipt)
{
    // The reservation's copy of the receipt is the reference and must exist; the one under `root`
    // is compared with it.
    const auto receiptFile = Init::read(reservation, setupName(Init::receiptName), Init::recordLimit);
    if (!receiptFile)
        return Unexpected{receiptFile.error()};
    if (!*receiptFile)
        return Unexpected{CompanionFailure::responseUnconfirmed};
    const std::string homeReceiptText = setupName(Init::homeReceiptName);
    const auto local = Init::read(root, homeReceiptText, Init::recordLimit);
    if (!local)
        return Unexpected{local.error()};
    const std::string& receiptBytes = (*receiptFile)->bytes;
    // The flag forgives a missing copy but not a differing one: with it set, no file passes, while
    // a file with one other byte fails.
    const bool same = *local && (*local)->bytes == receiptBytes;
    if (!same && !(allowMissingLocalReceipt && !*local))
        return Unexpected{CompanionFailure::responseUnconfirmed};

    const auto receipt = Init::decode<Init::Receipt>(receiptBytes, Init::recordLimit);
    if (!receipt)
        return Unexpected{receipt.error()};
    // Binds the receipt, and the layout inside it, to this operation and intent, so a well-formed
    // receipt from another setup is refused.
    if (receipt->schema != 1 || receipt->operationID != operationID || receipt->intentDigest != intentDigest
        || receipt->layout.schema != 1 || receipt->layout.intentDigest != intentDigest)
        return Unexpected{CompanionFailure::localStateChanged};
    const auto rootIdentity = Init::identity(root, true, true);
    if (!rootIdentity)
        return Unexpected{rootIdentity.error()};
    // `root` may be the stage or the published home; the identity is the same for both.
    if (*rootIdentity != receipt->layout.root)
        return Unexpected{CompanionFailure::localStateChanged};
    // The layout stands in the receipt and in a file of its own. Encoding the embedded one and
    // comparing bytes shows that the two agree.
    const auto layoutBytes = Init::encode(receipt->layout, Init::recordLimit);
    if (!layoutBytes)
        return Unexpected{layoutBytes.error()};
    const auto layoutFile = Init::read(reservation, setupName(Init::layoutName), Init::recordLimit);
    if (!layoutFile)
        return Unexpected{layoutFile.error()};
    if (!*layoutFile || (*layoutFile)->bytes != *layoutBytes)
        return Unexpected{CompanionFailure::localStateChanged};

    const std::string runtimeText = setupName(Init::runtimeName);
    const std::string tlsText = setupName(Init::tlsName);
    Init::Identity runtimeIdentity;
    // Each directory is opened, checked private and matched with its name before its identity is
    // compared with the receipt.
    const auto runtime = setupSubdirectory(root, Init::runtimeName, runtimeIdentity);
    if (!runtime)
        return Unexpected{runtime.error()};
    Init::Identity tlsIdentity;
    const auto tls = setupSubdirectory(root, Init::tlsName, tlsIdentity);
    if (!tls)
        return Unexpected{tls.error()};
    if (runtimeIdentity != receipt->layout.runtime || tlsIdentity != receipt->layout.tls)
        return Unexpected{CompanionFailure::localStateChanged};
    if (auto named = Init::verifyPath(root, runtimeText, receipt->layout.runtime); !named)
        return Unexpected{named.error()};
    if (auto named = Init::verifyPath(root, tlsText, receipt->layout.tls); !named)
        return Unexpected{named.error()};

    const std::string hostText = setupName(Init::hostName);
    const std::string tokenText = setupName(Init::tokenName);
    // A stage must hold exactly these names, as nothing but setup has used it. A published home
    // skips this check, so names added there later do not fail it.
    if (staged) {
        std::set<std::string> expected{tokenText, runtimeText, tlsText};
        // The stage's receipt copy is expected just when it was found above, which covers a run
        // cut off between the two receipt writes.
        if (*local)
            expected.insert(homeReceiptText);
        const auto rootNames = Init::entries(root);
        if (!rootNames)
            return Unexpected{rootNames.error()};
        const auto runtimeNames = Init::entries(runtime->get());
        if (!runtimeNames)
            return Unexpected{runtimeNames.error()};
        const auto tlsNames = Init::entries(tls->get());
        if (!tlsNames)
            return Unexpected{tlsNames.error()};
        if (*rootNames != expected || *runtimeNames != std::set<std::string>{hostText} || !tlsNames->empty())
            return Unexpected{CompanionFailure::responseUnconfirmed};
    }

    // After a rotation the token file is the last link's, not the receipt's.
    const auto rotations = Init::rotationChain(reservation, receiptBytes);
    if (!rotations)
        return Unexpected{rotations.error()};
    // With two links, the second one's token is the record; without a chain or with no links, the
    // receipt's is. This is a reference into `rotations` or `receipt`, so both must outlive the
    // loop below.
    const Init::SavedFile& tokenRecord =
        *rotations && !(*rotations)->links.empty() ? (*rotations)->links.back().token : receipt->token;

    // `record` points at values owned by the enclosing function and is used only within it.
    struct CredentialCheck {
        int parent;
        std::string file;
        std::string_view name;
        const Init::SavedFile* record;
    };
    const CredentialCheck files[] = {{root, tokenText, Init::tokenName, &tokenRecord},
                              {runtime->get(), hostText, "host", &receipt->host}};
    for (const CredentialCheck& expected : files) {
        const auto file = Init::read(expected.parent, expected.file, Init::recordLimit);
        if (!file)
            return Unexpected{file.error()};
        // Compares identity, size, times and digest, so a token or host file rewritten outside the
        // recorded steps is refused even if its text is the same.
        if (!*file || Init::savedFile(**file) != *expected.record)
            return Unexpected{CompanionFailure::localStateChanged};
        if (auto valid = Init::validateCredential((*file)->bytes, expected.name); !valid)
            return Unexpected{valid.error()};
    }
    return *receipt;
}

LocalGatewayInitializationSetup::Result<LocalGatewaySnapshot>
LocalGatewayInitializationSetup::snapshot(const Init& init, int reservation, int root, const Init::Receipt& receipt,
                                          const Init::Validate& validate)
{
    // The guard runs at the start, after each hook and at the end, so the state read below lies
    // between checks that the home is still in place and the call still authorized.
    if (auto valid = validate(); !valid)
        return Unexpected{valid.error()};
    if (auto verified = complete(reservation, root, receipt.intentDigest, receipt.operationID, false, false); !verified)
        return Unexpected{verified.error()};
    Init::Identity runtimeIdentity;
    const auto runtime = setupSubdirectory(root, Init::runtimeName, runtimeIdentity);
    if (!runtime)
        return Unexpected{runtime.error()};
    // Read through the verified root before the state is inspected, to have an independent value
    // to compare the snapshot with.
    const auto host = Init::read(runtime->get(), setupName(Init::hostName), Init::recordLimit);
    if (!host)
        return Unexpected{host.error()};
    if (!*host)
        return Unexpected{CompanionFailure::responseUnconfirmed};
    if (auto hook = init.checkpoint(Init::Checkpoint::of(Init::Checkpoint::Kind::beforeSnapshot)); !hook)
        return Unexpected{hook.error()};
    if (auto valid = validate(); !valid)
        return Unexpected{valid.error()};
    // inspect() gets neither `root` nor any descriptor opened here, so its result is tied to this
    // home by the host id comparison below.
    const auto read = init.state.inspect();
    if (!read)
        return Unexpected{read.error()};
    if (auto hook = init.checkpoint(Init::Checkpoint::of(Init::Checkpoint::Kind::afterSnapshot)); !hook)
        return Unexpected{hook.error()};
    if (auto valid = validate(); !valid)
        return Unexpected{valid.error()};
    // The snapshot's host id is already canonical text, so byte equality is the check.
    if ((*host)->bytes != read->hostID)
        return Unexpected{CompanionFailure::localStateChanged};
    // Repeats the full check after the read. A token, host file or directory changed in the
    // meantime would otherwise go out in a snapshot that no longer matches the receipt or the
    // chain.
    if (auto verified = complete(reservation, root, receipt.intentDigest, receipt.operationID, false, false); !verified)
        return Unexpected{verified.error()};
    if (auto valid = validate(); !valid)
        return Unexpected{valid.error()};
    // Returned only after both completeness checks and the last guard have passed.
    return *read;
}

} // namespace pelorin
