// Retired launches: the check of a retirement record against its intent, and the lookups that find
// a retired launch again under archive/<id>/. The archive is never listed, only opened by name, so
// a lookup costs the same however many launches were retired.

#include "companion/agent/LocalGatewayJournalChain.h"
#include "companion/agent/LocalGatewayLaunchJournal.h"
#include "companion/agent/LocalGatewayLaunchJournalArchive.h"
#include "companion/agent/LocalGatewayLaunchJournalLayout.h"
#include "companion/agent/LocalGatewayLaunchJournalLock.h"
#include "companion/agent/LocalGatewayLaunchJournalRecordSet.h"
#include "companion/agent/LocalGatewayLaunchJournalRecords.h"

#include "base/UniqueFd.h"

#include <cerrno>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>

namespace pelorin {

namespace {

using Failure = LocalGatewayLaunchJournal::Failure;

} // namespace

// The checks run from the record's own fields to its custody, socket, helper and disposition, and
// the first one that disagrees with the intent ends in conflict. A decode failure passes through
// with its own error, so callers can tell unreadable bytes from a record of another launch. The
// intent is taken as already validated: archivedOriginal and, through decodeActive, inspectRoot
// both see to that before they call.
LocalGatewayLaunchJournal::Result<LocalGatewayLaunchJournal::Retirement>
LocalGatewayLaunchJournalArchive::decodeRetirement(std::string_view bytes,
                                                   const LocalGatewayLaunchJournal::Intent& intent)
{
    auto decoded = LocalGatewayLaunchJournal::decode<LocalGatewayLaunchJournal::Retirement>(bytes);
    if (!decoded)
        return decoded;
    const LocalGatewayLaunchJournal::Retirement& record = *decoded;
    const Unexpected<Failure> conflict{Failure::conflict};

    if (record.schema != 1 || record.retirementID.isZero() || record.operationID != intent.operationID)
        return conflict;
    // A matching operationID says nothing about the rest of the intent; the digest ties the record
    // to its content. Failing to compute one returns that error, not conflict, since it tells
    // nothing about the record.
    const auto intentDigest = LocalGatewayLaunchJournal::digestOf(intent);
    if (!intentDigest)
        return Unexpected{intentDigest.error()};
    if (record.intentDigest != *intentDigest)
        return conflict;

    // The devices are compared with the files on disk when the record is written, not here.
    const auto& custody = record.custody;
    // The modes are compared whole, file type included: a directory recorded as S_IFDIR | 0755, or
    // a file as S_IFREG | 0644, is a conflict even with the right owner. An inode of 0 is refused
    // as naming no file.
    if (custody.directory.inode == 0 || custody.file.inode == 0 || custody.directory.owner != intent.userID
        || custody.file.owner != intent.userID || custody.directory.mode != (S_IFDIR | 0700)
        || custody.file.mode != (S_IFREG | 0600))
        return conflict;

    // A record without a socket passes. One that cites a socket must give an absolute path, and
    // emptiness is tested before front(), which is undefined on an empty string.
    if (const auto& socket = record.socket) {
        if (socket->schema != 1 || socket->socketIdentity.owner != intent.userID || socket->parents.empty()
            || socket->path.empty() || socket->path.front() != '/')
            return conflict;
    }

    const auto& helper = record.retiringHelper;
    if (helper.pid <= 0 || helper.userID != intent.userID || helper.realUserID != intent.userID
        || helper.executablePath.empty() || helper.executablePath.front() != '/')
        return conflict;

    // The launch's boot decides which fields may stand. With intent.bootID A, a bootChange needs
    // currentBootID and the helper's bootID both equal to some B other than A, and no exitDigest.
    // A childExit needs the helper in A and no currentBootID, and may go without an exitDigest.
    switch (record.disposition) {
    case LocalGatewayLaunchJournal::Retirement::Disposition::bootChange:
        // Decided in a later boot session than the launch's, by a helper of that session.
        if (record.exitDigest || !record.currentBootID || record.currentBootID->isZero()
            || *record.currentBootID == intent.bootID || *record.currentBootID != helper.bootID)
            return conflict;
        break;
    case LocalGatewayLaunchJournal::Retirement::Disposition::childExit:
        // Ended in the launch's own boot; the exit is cited when one was recorded.
        if ((record.exitDigest && !LocalGatewayLaunchJournal::validDigest(*record.exitDigest)) || record.currentBootID
            || helper.bootID != intent.bootID)
            return conflict;
        break;
    }
    return decoded;
}

// Two cases count as not archived: no archive entry in the root, and no entry for this id in the
// archive. Once the id's directory exists, whatever is absent or wrong in it is an error, so a
// damaged archive is never taken for a launch that was not retired. No lock is taken here; the
// lookups in this class and the inspection call it under the inspection lock.
LocalGatewayLaunchJournal::Result<
    std::optional<std::pair<LocalGatewayLaunchJournal::Intent, LocalGatewayLaunchJournal::Retirement>>>
LocalGatewayLaunchJournalArchive::archivedOriginal(int root, const Uuid& operationID)
{
    using Found = std::optional<std::pair<LocalGatewayLaunchJournal::Intent, LocalGatewayLaunchJournal::Retirement>>;
    const std::string archiveName(LocalGatewayLaunchJournalLayout::archive);

    const auto names = LocalGatewayLaunchJournal::entries(root, LocalGatewayLaunchJournal::rootEntryLimit);
    if (!names)
        return Unexpected{names.error()};
    // The root's listing settles whether there is an archive, so a failure to open it below is an
    // error and not an absence.
    if (!names->contains(archiveName))
        return Found{};
    const auto archive = LocalGatewayJournalFiles::openFolder(root, archiveName);
    if (!archive)
        return Unexpected{archive.error()};

    const std::string id = operationID.upperText();
    struct stat status {};
    // Only ENOENT means absent; a refused permission, for one, is unsafeStorage.
    // AT_SYMLINK_NOFOLLOW matters here: a dangling link under this name would otherwise give
    // ENOENT and read as not archived, whereas now it goes on to openFolder.
    if (::fstatat(archive->fd.get(), id.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0) {
        if (errno == ENOENT)
            return Found{};
        return Unexpected{Failure::unsafeStorage};
    }
    const auto operation = LocalGatewayJournalFiles::openFolder(archive->fd.get(), id);
    if (!operation)
        return Unexpected{operation.error()};
    const int directory = operation->fd.get();
    if (auto layout = LocalGatewayLaunchJournalLayout::validateOperation(directory); !layout)
        return Unexpected{layout.error()};

    // Both records are read under their final names. The layout check accepts a pending form
    // standing alone, but here that counts as no record and ends in held below.
    const auto intentBytes =
        LocalGatewayLaunchJournal::read(directory, std::string(LocalGatewayLaunchJournal::Intent::fileName));
    if (!intentBytes)
        return Unexpected{intentBytes.error()};
    const auto retirementBytes =
        LocalGatewayLaunchJournal::read(directory, std::string(LocalGatewayLaunchJournal::Retirement::fileName));
    if (!retirementBytes)
        return Unexpected{retirementBytes.error()};
    if (!*intentBytes || !*retirementBytes)
        return Unexpected{Failure::held};

    auto intent = LocalGatewayLaunchJournal::decode<LocalGatewayLaunchJournal::Intent>(**intentBytes);
    if (!intent)
        return Unexpected{intent.error()};
    // Validated before the retirement is decoded, because decodeRetirement measures the record
    // against this intent's user, boot and digest.
    if (auto valid = LocalGatewayLaunchJournal::validate(*intent); !valid)
        return Unexpected{valid.error()};
    // The directory's name and the intent inside it must tell the same operation.
    if (intent->operationID != operationID)
        return Unexpected{Failure::held};
    auto retirement = LocalGatewayLaunchJournalArchive::decodeRetirement(**retirementBytes, *intent);
    if (!retirement)
        return Unexpected{retirement.error()};
    // The step records are not returned; they are read so that a launch with a bad one is refused.
    if (auto records = LocalGatewayLaunchJournalRecordSet::launchRecords(directory, *intent); !records)
        return Unexpected{records.error()};

    // Checked after the last read, so what was read belongs to the directories these names still
    // lead to. Both levels are needed: the id can still match inside an archive that has itself
    // been replaced under the root.
    if (auto still = LocalGatewayLaunchJournal::verifyPath(archive->fd.get(), id, operation->identity); !still)
        return Unexpected{still.error()};
    if (auto still = LocalGatewayLaunchJournal::verifyPath(root, archiveName, archive->identity); !still)
        return Unexpected{still.error()};
    return Found{std::pair{std::move(*intent), std::move(*retirement)}};
}

LocalGatewayLaunchJournal::Result<std::optional<LocalGatewayLaunchJournal::Retirement>>
LocalGatewayLaunchJournalArchive::archivedRetirement(int root, const LocalGatewayLaunchJournal::Intent& intent)
{
    auto original = LocalGatewayLaunchJournalArchive::archivedOriginal(root, intent.operationID);
    if (!original)
        return Unexpected{original.error()};
    if (!*original)
        return std::optional<LocalGatewayLaunchJournal::Retirement>{};
    // archivedOriginal has already matched the operationID, so a difference here lies in another
    // field: the same operation was retired with a different intent.
    if ((*original)->first != intent)
        return Unexpected{Failure::conflict};
    return std::optional<LocalGatewayLaunchJournal::Retirement>{std::move((*original)->second)};
}

LocalGatewayLaunchJournal::Result<std::optional<LocalGatewayLaunchJournal::Retirement>>
LocalGatewayLaunchJournalArchive::archivedRetirement(const Uuid& operationID) const
{
    // Nothing is created and a missing root is not allowed, so a user without a journal gets an
    // error here, where inspect() would answer Missing.
    const auto chain = LocalGatewayLaunchJournal::Chain::required(journal_.walkRoot(false, false));
    if (!chain)
        return Unexpected{chain.error()};
    const LocalGatewayLaunchJournal::Chain& walked = *chain;
    // The callback holds references to the chain and operationID, so both must live until the lock
    // call returns.
    return LocalGatewayLaunchJournalLock::withInspectionLock(
        walked, [&]() -> LocalGatewayLaunchJournal::Result<std::optional<LocalGatewayLaunchJournal::Retirement>> {
            auto original = LocalGatewayLaunchJournalArchive::archivedOriginal(walked.root(), operationID);
            if (!original)
                return Unexpected{original.error()};
            if (!*original)
                return std::optional<LocalGatewayLaunchJournal::Retirement>{};
            if ((*original)->first.operationID != operationID)
                return Unexpected{Failure::held};
            return std::optional<LocalGatewayLaunchJournal::Retirement>{std::move((*original)->second)};
        });
}

} // namespace pelorin
