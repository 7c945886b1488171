/*
 * Follows one journal through the whole life of a transfer and reads its state at each stage. The
 * stages are no tree at all, a prepared tree, a transfer with its last step still open, and the
 * same transfer finished and archived. After each stage stateText adds one line made from inspect,
 * blocksNativeLaunch and latest. Any writer that fails ends the run early with its own text, so
 * the comparison shows where it stopped.
 */
#include "JournalFixture.h"
#include "JournalTree.h"
#include "TransferJournalSamples.h"

#include "companion/agent/LocalGatewayColdTransferJournal.h"

#include <gtest/gtest.h>

#include <string>
#include <unistd.h>

namespace pelorin {
namespace transfer_journal_inspection_unit_test {

using test::JournalFixture;
using Journal = LocalGatewayColdTransferJournal;

// Puts three separate reads into one line, for example "active blocks no latest". Only the first
// eight characters of the operation id are shown, which is enough to recognise it.
std::string stateText(const Journal& journal)
{
    const auto state = journal.inspect();
    if (!state)
        return test::outcomeName(state);
    const auto blocks = journal.blocksNativeLaunch();
    const auto latest = journal.latest();
    return std::string(rawValue(state->which)) + (blocks && *blocks ? " blocks" : " lets launches run")
        + (latest && *latest ? " latest " + (*latest)->operationID.upperText().substr(0, 8) : " no latest");
}

// The reads see the journal's tree as the writers leave it: nothing, a live transfer (which keeps
// native launches off) and a finished, archived one.
TEST(LocalGatewayColdTransferJournalInspection, ReadsTheTreeTheWritersLeave)
{
    JournalFixture f;
    const auto outcome = f.run([&] {
        // The journal object is made before its tree exists and is kept to the end, so each read
        // has to find the current tree without the object being made again.
        const Journal journal(f.state());
        std::string out = stateText(journal) + "\n";
        if (const std::string prepared = test::prepareTransferJournal(f.home()); prepared != "ok")
            return out + "prepare " + prepared;
        out += stateText(journal) + "\n";
        const auto intent = test::transferIntent(static_cast<std::uint32_t>(::getuid()));
        auto steps = test::stepsOf(intent);
        // The last step is held back so that the transfer is still live at the third reading; it
        // is recorded after that, and the archive follows.
        const auto last = steps.back();
        steps.pop_back();
        if (const std::string failed = test::admitAndRecord(journal, intent, steps); !failed.empty())
            return out + failed;
        out += stateText(journal) + "\n";
        if (const std::string failed = test::admitAndRecord(journal, intent, {last}); !failed.empty())
            return out + failed;
        if (auto archived = journal.archive(intent, true); !archived)
            return out + "archive " + test::outcomeName(archived);
        // Archiving returns the state to "pristine", as after the preparation, but latest now
        // names the finished operation.
        out += stateText(journal) + "\n";
        const auto archived = journal.archived(intent.operationID);
        out += archived && *archived ? "archived has it" : "archived lacks it";
        return out;
    });
    ASSERT_TRUE(outcome.returned()) << outcome.output;
    // The intent is built here with user 0 and inside the run with the real user, so the
    // comparison relies on the operation id being the same for both.
    const std::string id = test::transferIntent(0).operationID.upperText().substr(0, 8);
    EXPECT_EQ(outcome.output, "missing lets launches run no latest\n"
                              "pristine lets launches run no latest\n"
                              "active blocks no latest\n"
                              "pristine lets launches run latest "
                                  + id + "\narchived has it");
}

} // namespace transfer_journal_inspection_unit_test
} // namespace pelorin
