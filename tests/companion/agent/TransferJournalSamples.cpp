/*
 * Builds the sample intents and receipts that the journal tests share, and the helpers that drive
 * a journal with them and read its files back. Receipts are derived from their intent: the step
 * decides the boot and which optional fields are set, and the intent supplies the ids and the
 * earlier service state. stepsOf gives the order in which admitAndRecord can feed those receipts
 * to a journal that has been prepared first.
 */
#include "TransferJournalSamples.h"

#include "JournalLaunchPaths.h"
#include "JournalTree.h"

#include <algorithm>
#include <filesystem>
#include <sys/stat.h>

namespace pelorin::test {

namespace {

using Step = TransferJournal::Step;
using OverrideState = TransferJournal::OverrideState;

// Dereferences the parsed value unchecked, so the text has to be a well-formed UUID.
Uuid sampleUuid(const char* text) { return *Uuid::parse(text); }

// Decides the boot of a receipt. A new step that is recorded before the restart has to be added
// here, or its receipt gets the later boot.
bool beforeRestart(Step step)
{
    return step == Step::disabled || step == Step::cancelled
        || step == Step::prepared;  // a restore's prepared too: it is asked for before the restart
}

} // namespace

Uuid admissionBoot() { return sampleUuid("5D0F6E3A-7B21-4C98-A4E5-1F2B3C4D5E6F"); }

Uuid laterBoot() { return sampleUuid("9A8B7C6D-5E4F-4A3B-8C2D-1E0F9A8B7C6D"); }

// Pid and start time are the same in both boots, so the boot id is what tells the two sample
// processes apart.
TransferJournal::ProcessSnapshot transferHelper(std::uint32_t user, const Uuid& boot)
{
    return {boot, 4242, 1797000000, 250000, user, user, "/opt/pelorin/libexec/PelorinCompanionAgent"};
}

TransferJournal::Intent transferIntent(std::uint32_t user, bool retained)
{
    TransferJournal::Intent intent;
    intent.kind = TransferJournal::Kind::transfer;
    intent.operationID = sampleUuid("C3A1F0E2-5B7D-4E69-8A1C-2D3E4F5A6B7C");
    intent.bootID = admissionBoot();
    intent.userID = user;
    intent.auditSessionID = 100004;
    intent.helper = transferHelper(user, intent.bootID);
    // The four digests use different letters, so two swapped fields show up in the encoded text: c
    // is the revision, a the package, b the launch selection and d the configuration selection.
    intent.expected = TransferJournal::Selection{
        "3b0a7c52-1d9e-4f6a-8b2c-5e7d9f1a3c4b", std::string(64, 'c'), "2026.12.1-desk_3", std::string(64, 'a'),
        std::string(64, 'b'), std::string(64, 'd'),
    };
    intent.plist = {std::string(64, 'e'), 612, "2049", "131400", user, S_IFREG | 0644};
    intent.originallyDisabled = false;
    if (retained)
        intent.retainedGeneration = sampleUuid("7E6D5C4B-3A29-4817-9605-F4E3D2C1B0A9");
    return intent;
}

// Leaves expected and retainedGeneration unset, because validation refuses a restore that carries
// either.
TransferJournal::Intent restoreIntent(std::uint32_t user, bool originallyDisabled)
{
    TransferJournal::Intent intent;
    intent.kind = TransferJournal::Kind::restore;
    intent.operationID = sampleUuid("1B2C3D4E-5F60-4718-A9B0-C1D2E3F4A5B6");
    intent.originalTransferID = transferIntent(user).operationID;
    intent.bootID = admissionBoot();
    intent.userID = user;
    intent.auditSessionID = 100004;
    intent.helper = transferHelper(user, intent.bootID);
    intent.plist = {std::string(64, 'e'), 612, "2049", "131400", user, S_IFREG | 0644};
    intent.originallyDisabled = originallyDisabled;
    return intent;
}

std::string intentDigestOf(const TransferJournal::Intent& intent)
{
    return TransferJournal::digest(TransferJournal::encode(intent).value());
}

// Fields that a step does not call for stay unset and are then absent from the encoded receipt.
TransferJournal::Receipt receiptFor(const TransferJournal::Intent& intent, Step step)
{
    TransferJournal::Receipt receipt;
    receipt.operationID = intent.operationID;
    receipt.intentDigest = intentDigestOf(intent);
    receipt.step = step;
    receipt.bootID = beforeRestart(step) ? intent.bootID : laterBoot();
    // Uses the receipt's boot and not the intent's, so that the two boot ids of a receipt agree.
    receipt.helper = transferHelper(intent.userID, receipt.bootID);
    const OverrideState before = intent.originallyDisabled ? OverrideState::disabled : OverrideState::enabled;
    const std::string manifest = std::string(32, '0') + std::string(32, 'f');
    switch (step) {
    case Step::disabled: receipt.overrideState = OverrideState::disabled; break;
    case Step::cancelled: receipt.overrideState = before; break;
    case Step::fixedServiceEnabled: receipt.overrideState = OverrideState::enabled; break;
    case Step::fixedServiceSettled:
        receipt.overrideState = before;
        receipt.serviceLoaded = !intent.originallyDisabled;
        break;
    case Step::generationPreserved:
    case Step::nativeGenerationPreserved:
        receipt.generationID = intent.operationID;
        receipt.manifestDigest = manifest;
        break;
    case Step::retainedGenerationRestored:
        // Falls back to the zero id when the intent names no retained generation; stepsOf leaves
        // this step out for such an intent.
        receipt.generationID = intent.retainedGeneration.value_or(Uuid{});
        receipt.manifestDigest = manifest;
        break;
    case Step::priorGenerationRestored:
        receipt.generationID = intent.originalTransferID.value_or(Uuid{});
        receipt.manifestDigest = manifest;
        break;
    default: break;
    }
    return receipt;
}

// For a restore the cancelled flag has no effect, as the restore returns before it is looked at.
std::vector<Step> stepsOf(const TransferJournal::Intent& intent, bool cancelled)
{
    if (intent.kind == TransferJournal::Kind::restore) {
        std::vector<Step> out{Step::prepared, Step::bootVerified, Step::nativeGenerationPreserved,
                              Step::priorGenerationRestored};
        // A service that was disabled before the transfer is not enabled again, so the restore
        // goes straight to settling it.
        if (!intent.originallyDisabled)
            out.push_back(Step::fixedServiceEnabled);
        out.push_back(Step::fixedServiceSettled);
        out.push_back(Step::finished);
        return out;
    }
    if (cancelled)
        return {Step::disabled, Step::prepared, Step::cancelled};
    std::vector<Step> out{Step::disabled, Step::prepared, Step::bootVerified, Step::generationPreserved};
    if (intent.retainedGeneration)
        out.push_back(Step::retainedGenerationRestored);
    out.push_back(Step::prerequisitesReady);
    out.push_back(Step::finished);
    return out;
}

std::string activeBytesOf(const TransferJournal::Intent& intent)
{
    return TransferJournal::encode(TransferJournal::Active{1, intent.operationID, intentDigestOf(intent), intent}).value();
}

std::string prepareTransferJournal(const std::string& home)
{
    makeFolder(home + "/.tessary");
    return outcomeName(TransferJournal(LocalGatewayState{home}).prepare());
}

std::string admitAndRecord(const TransferJournal& journal, const TransferJournal::Intent& intent,
                           const std::vector<Step>& steps)
{
    // Nothing is recorded when admission fails. With an empty list of steps this just admits the
    // intent.
    if (auto admission = journal.admit(intent); !admission)
        return "admit " + outcomeName(admission);
    for (const Step step : steps)
        if (auto recorded = journal.record(receiptFor(intent, step), intent); !recorded)
            return std::string(rawValue(step)) + " " + outcomeName(recorded);
    return {};
}

TransferPaths transferPaths(const std::string& home, const TransferJournal::Intent& intent)
{
    TransferPaths paths;
    paths.root = home;
    // The levels come from the journal itself, so the paths follow it. They are built as text and
    // the disk is not touched.
    for (const std::string_view level : TransferJournal::rootLevels)
        paths.root += "/" + std::string(level);
    paths.operations = paths.root + "/operations";
    paths.operation = paths.operations + "/" + intent.operationID.upperText();
    paths.archived = paths.root + "/archive/" + intent.operationID.upperText();
    return paths;
}

std::string transferTree(const std::string& top)
{
    std::vector<std::string> lines;
    // With the error code, a top that does not exist gives an empty text instead of an exception.
    std::error_code missing;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(top, missing)) {
        const std::string relative = std::filesystem::relative(entry.path(), top).string();
        // A link to a folder is listed like a file and not as a folder, and the iterator does not
        // descend into it.
        if (entry.is_directory() && !entry.is_symlink())
            lines.push_back(relative + "/");
        else
            lines.push_back(relative + "=" + bytesAt(entry.path().string()));
    }
    // The order of a directory iteration is unspecified, so two equal trees could otherwise give
    // different texts.
    std::sort(lines.begin(), lines.end());
    std::string out;
    for (const auto& line : lines)
        out += line + "\n";
    return out;
}

} // namespace pelorin::test
