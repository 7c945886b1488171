#pragma once

// Records of a transfer and a restore for the transfer journal's tests, with receipts that the
// step rules accept, where their files lie, and a text of a whole tree to compare journals by.

#include "JournalFixture.h"

#include "companion/agent/LocalGatewayColdTransferJournal.h"

#include <cstdint>
#include <functional>
#include <set>
#include <string>
#include <vector>

namespace pelorin::test {

using TransferJournal = LocalGatewayColdTransferJournal;

// The boot of every sample intent, and the one after a restart.
Uuid admissionBoot();
Uuid laterBoot();

// The agent process of `user` in a boot.
TransferJournal::ProcessSnapshot transferHelper(std::uint32_t user, const Uuid& boot);

// A valid transfer of `user` with its expected selection; with `retained`, one that writes back
// the generation it names.
TransferJournal::Intent transferIntent(std::uint32_t user, bool retained = false);
// A valid restore of `user` that undoes the sample transfer.
TransferJournal::Intent restoreIntent(std::uint32_t user, bool originallyDisabled = false);

// The digest of an intent that encodes (tests only: aborts the test program otherwise).
std::string intentDigestOf(const TransferJournal::Intent& intent);

// The receipt of `step` that the step rules accept for `intent`: recorded in the admission boot
// for the steps before the restart and in the later boot for the others, with the fields and
// values the step requires.
TransferJournal::Receipt receiptFor(const TransferJournal::Intent& intent, TransferJournal::Step step);

// The steps of a whole operation in recording order: a transfer up to finished (or cancelled
// before its restart), a restore up to finished.
std::vector<TransferJournal::Step> stepsOf(const TransferJournal::Intent& intent, bool cancelled = false);

// The canonical bytes of the active record that admits `intent`.
std::string activeBytesOf(const TransferJournal::Intent& intent);

// The journal prepared in `home`, ".tessary" made first as the user's other programs would: "ok"
// or the failure's name.
std::string prepareTransferJournal(const std::string& home);
// `intent` admitted and `steps` recorded in turn through the real writers; "" when all went well,
// else "admit <failure>" or "<step> <failure>" for the first call that failed.
std::string admitAndRecord(const TransferJournal& journal, const TransferJournal::Intent& intent,
                           const std::vector<TransferJournal::Step>& steps);

struct TransferPaths {
    std::string root;  // <home>/.tessary/vantra/companion/transfer/v1
    std::string operations;
    std::string operation;  // operations/<ID>
    std::string archived;  // archive/<ID>
};
TransferPaths transferPaths(const std::string& home, const TransferJournal::Intent& intent);

// "<relative path>=<bytes>" per file, "<relative path>/" per folder, sorted, one a line.
std::string transferTree(const std::string& top);

// `body` run in `f`'s home as its user, over a journal there prepared for its first use that
// counts its checkpoints and flushes into `steps`.
using CountingBody = std::function<std::string(const LocalGatewayColdTransferJournal& journal, int& steps)>;
inline JournalFixture::Outcome runOnCountingJournal(const JournalFixture& f, const CountingBody& body)
{
    return f.run([&] {
        if (const std::string prepared = prepareTransferJournal(f.home()); prepared != "ok")
            return "prepare " + prepared;
        int steps = 0;
        const auto journal = f.counting<LocalGatewayColdTransferJournal>(steps);
        return body(journal, steps);
    });
}

} // namespace pelorin::test
