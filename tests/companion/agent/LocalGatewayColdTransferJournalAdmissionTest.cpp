/*
 * Drives a journal through admission and its first receipts while a counter follows the steps it
 * takes. The intent is admitted twice, then the prepared receipt is offered too early, and then
 * the disabled receipt that has to come first. Each result is added to one line of text, which the
 * test compares as a whole. The counter is read between calls, which is how a refusal is shown to
 * have written nothing.
 */
#include "JournalFixture.h"
#include "JournalTree.h"
#include "TransferJournalSamples.h"

#include "companion/agent/LocalGatewayColdTransferJournal.h"

#include <gtest/gtest.h>

#include <string>
#include <unistd.h>

namespace pelorin {
namespace transfer_journal_admission_unit_test {

using test::JournalFixture;
using Journal = LocalGatewayColdTransferJournal;
using Step = Journal::Step;

// Admission and each receipt publish through the journal they are given: a repeat is a replay,
// and a receipt out of order is refused without a write.
TEST(LocalGatewayColdTransferJournalAdmission, AdmitsAndRecordsThroughTheJournalItIsGiven)
{
    JournalFixture f;
    const auto outcome = test::runOnCountingJournal(f, [&](const Journal& journal, int& steps) {
        const auto intent = test::transferIntent(static_cast<std::uint32_t>(::getuid()));
        std::string out;
        const auto admitted = journal.admit(intent);
        // Both admissions succeed, so the replayed flag is what tells a repeat from a first
        // admission; a failure gives its name instead.
        const auto replayText = [](const auto& result) {
            return result ? std::string(result->replayed ? "replayed" : "new") : test::outcomeName(result);
        };
        out += "admit " + replayText(admitted);
        out += steps > 0 ? " counted" : " not counted";
        const auto again = journal.admit(intent);
        out += ", again " + replayText(again);
        // Read after the second admission, so that only the early receipt can move the counter
        // before the comparison below.
        int before = steps;
        out += ", prepared first "
            + test::outcomeName(journal.record(test::receiptFor(intent, Step::prepared), intent));
        out += steps == before ? " unwritten" : " written";
        // The same journal takes the receipt that is due, so the refusal just before it did not
        // block the operation.
        out += ", disabled " + test::outcomeName(journal.record(test::receiptFor(intent, Step::disabled), intent));
        const auto state = journal.inspect();
        // Exactly one receipt is expected: the refused one left nothing behind. A "?" stands for a
        // journal that could not be inspected or has no inspection to show.
        out += ", receipts " + (state && state->inspection ? std::to_string(state->inspection->receipts.size()) : "?");
        return out;
    });
    ASSERT_TRUE(outcome.returned()) << outcome.output;
    EXPECT_EQ(outcome.output,
              "admit new counted, again replayed, prepared first conflict unwritten, disabled ok, receipts 1");
}

} // namespace transfer_journal_admission_unit_test
} // namespace pelorin
