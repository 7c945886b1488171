/*
 * Checks the rules for which steps a transfer or a restore may record, in what order and with
 * which fields, on receipts built in memory. prerequisites() gives the steps an intent requires
 * before a step, validReceiptShape() looks at a receipt's fields alone, and acceptable() judges a
 * receipt against its intent, the intent's digest and the steps already durable. The first two are
 * tested on their own, then acceptable() over whole operations and over single receipts with one
 * aspect changed. These are static calls, so progress lives only in the durable set that the
 * caller passes in.
 */
#include "TransferJournalSamples.h"

#include <gtest/gtest.h>

#include <cctype>
#include <functional>
#include <set>
#include <string>
#include <vector>

namespace pelorin {
namespace transfer_steps_test {

using test::TransferJournal;
using Step = TransferJournal::Step;
using Receipt = TransferJournal::Receipt;
using Intent = TransferJournal::Intent;
using OverrideState = TransferJournal::OverrideState;

// The intents are made for this user id and a receipt's helper has to match it: a later case
// raises both of the helper's ids by one and is refused.
constexpr std::uint32_t user = 501;

// "step<prerequisite" for every step, "step<" for none and "step:no" where the kind forbids it.
std::string prerequisiteLine(const Intent& intent)
{
    std::string out;
    for (const Step step : TransferJournal::steps) {
        // Two kinds of "nothing" must be kept apart. No value means the intent forbids the step,
        // printed as ":no"; an empty list means the step is allowed with nothing before it,
        // printed as a bare "<".
        const auto needed = TransferJournal::prerequisites(step, intent);
        out += (out.empty() ? "" : " ") + std::string(rawValue(step));
        if (!needed) {
            out += ":no";
            continue;
        }
        out += "<";
        // Several prerequisites would be joined by commas. In the expectations below a step names
        // at most its direct predecessor, as in "prepared<disabled", so the full order follows
        // from chaining the entries.
        for (std::size_t i = 0; i < needed->size(); ++i)
            out += (i ? "," : "") + std::string(rawValue((*needed)[i]));
    }
    return out;
}

TEST(TransferJournalSteps, EachKindAllowsItsStepsInOneOrder)
{
    // A plain transfer starts with disabled and runs through to finished. The cancelled step has
    // no prerequisite, so its limits are not visible here and are tested through acceptable()
    // further down.
    EXPECT_EQ(prerequisiteLine(test::transferIntent(user)),
              "disabled< prepared<disabled cancelled< bootVerified<prepared generationPreserved<bootVerified "
              "retainedGenerationRestored:no prerequisitesReady<generationPreserved finished<prerequisitesReady "
              "nativeGenerationPreserved:no priorGenerationRestored:no fixedServiceEnabled:no fixedServiceSettled:no");
    // With a generation to write back, one link is inserted: prerequisitesReady now waits for
    // retainedGenerationRestored, which in turn waits for generationPreserved. The rest of the
    // chain stays as it was.
    EXPECT_EQ(prerequisiteLine(test::transferIntent(user, true)),
              "disabled< prepared<disabled cancelled< bootVerified<prepared generationPreserved<bootVerified "
              "retainedGenerationRestored<generationPreserved prerequisitesReady<retainedGenerationRestored "
              "finished<prerequisitesReady nativeGenerationPreserved:no priorGenerationRestored:no "
              "fixedServiceEnabled:no fixedServiceSettled:no");
    // A restore forbids disabled and cancelled, so prepared is its first step. Its end differs
    // too: finished waits for fixedServiceSettled instead of prerequisitesReady.
    EXPECT_EQ(prerequisiteLine(test::restoreIntent(user)),
              "disabled:no prepared< cancelled:no bootVerified<prepared generationPreserved:no "
              "retainedGenerationRestored:no prerequisitesReady:no finished<fixedServiceSettled "
              "nativeGenerationPreserved<bootVerified priorGenerationRestored<nativeGenerationPreserved "
              "fixedServiceEnabled<priorGenerationRestored fixedServiceSettled<fixedServiceEnabled");
    // When the service was disabled before, enabling it is forbidden, and fixedServiceSettled
    // hangs directly on priorGenerationRestored. Keeping the usual prerequisite would leave this
    // restore unable to finish.
    EXPECT_EQ(prerequisiteLine(test::restoreIntent(user, true)),
              "disabled:no prepared< cancelled:no bootVerified<prepared generationPreserved:no "
              "retainedGenerationRestored:no prerequisitesReady:no finished<fixedServiceSettled "
              "nativeGenerationPreserved<bootVerified priorGenerationRestored<nativeGenerationPreserved "
              "fixedServiceEnabled:no fixedServiceSettled<priorGenerationRestored");
}

// The four field sets a receipt can carry.
struct Shape {
    const char* name;
    // Applied to a receipt that has only its step set, so the shape consists of just the fields
    // written here.
    std::function<void(Receipt&)> set;
};

TEST(TransferJournalSteps, EachStepCarriesExactlyItsOwnFields)
{
    const Uuid generation = *Uuid::parse("C3A1F0E2-5B7D-4E69-8A1C-2D3E4F5A6B7C");
    const std::vector<Shape> shapes{
        {"bare", [](Receipt&) {}},
        {"override", [](Receipt& r) { r.overrideState = OverrideState::disabled; }},
        {"generation", [&](Receipt& r) {
             r.generationID = generation;
             // Sixty-four lower-case hex digits are enough for the shape check, which looks at the
             // form of a digest and not at what it was made from.
             r.manifestDigest = std::string(64, 'f');
         }},
        {"settled", [](Receipt& r) {
             // Sets the override state as well as the loaded flag. It therefore also shows that a
             // step wanting only the override refuses the extra flag.
             r.overrideState = OverrideState::enabled;
             r.serviceLoaded = true;
         }},
    };
    std::string report;
    for (const Step step : TransferJournal::steps) {
        report += std::string(rawValue(step)) + ":";
        for (const Shape& shape : shapes) {
            // A fresh receipt for each pairing keeps fields set by one shape from leaking into the
            // next.
            Receipt receipt;
            receipt.step = step;
            shape.set(receipt);
            // The ids, digest and helper are still unset here, so a "yes" shows that this check
            // does not cover them; acceptable() does.
            if (TransferJournal::validReceiptShape(receipt))
                report += std::string(" ") + shape.name;
        }
        report += "\n";
    }
    // Each step accepts a single shape out of the four. Both directions are covered: prepared
    // refuses a receipt with additional fields, and fixedServiceSettled refuses one with the
    // override alone.
    EXPECT_EQ(report,
              "disabled: override\nprepared: bare\ncancelled: override\nbootVerified: bare\n"
              "generationPreserved: generation\nretainedGenerationRestored: generation\nprerequisitesReady: bare\n"
              "finished: bare\nnativeGenerationPreserved: generation\npriorGenerationRestored: generation\n"
              "fixedServiceEnabled: override\nfixedServiceSettled: settled\n");

    // A generation's manifest digest is a well-formed digest, and both fields come together.
    const std::pair<const char*, std::function<void(Receipt&)>> broken[] = {
        {"upper case", [](Receipt& r) { r.manifestDigest = std::string(64, 'F'); }},
        {"63 digits", [](Receipt& r) { r.manifestDigest = std::string(63, 'f'); }},
        {"65 digits", [](Receipt& r) { r.manifestDigest = std::string(65, 'f'); }},
        {"no manifest", [](Receipt& r) { r.manifestDigest.reset(); }},
        {"no generation", [](Receipt& r) { r.generationID.reset(); }},
        {"and a service state", [](Receipt& r) { r.serviceLoaded = false; }},
    };
    // The last entry sets the service flag to false and is still refused, so what counts is that
    // the field is present, not its value.
    for (const auto& [what, change] : broken) {
        Receipt receipt;
        receipt.step = Step::generationPreserved;
        // Index 2 is the "generation" shape, so the order of the list above matters. It is applied
        // before the change, which leaves the change as the one thing wrong with the receipt.
        shapes[2].set(receipt);
        change(receipt);
        EXPECT_FALSE(TransferJournal::validReceiptShape(receipt)) << what;
    }
}

// Every step of an operation, recorded in order beside the steps before it, is acceptable.
TEST(TransferJournalSteps, AWholeOperationIsAcceptedStepByStep)
{
    // The flag beside each intent asks stepsOf() for the cancelled course instead of the full one.
    const std::pair<const char*, std::pair<Intent, bool>> operations[] = {
        {"transfer", {test::transferIntent(user), false}},
        {"transfer writing a generation back", {test::transferIntent(user, true), false}},
        {"cancelled transfer", {test::transferIntent(user), true}},
        {"restore", {test::restoreIntent(user), false}},
        {"restore of a service that was disabled", {test::restoreIntent(user, true), false}},
    };
    for (const auto& [what, operation] : operations) {
        const auto& [intent, cancelled] = operation;
        // Computed once per operation, since the intent does not change while its steps are
        // recorded.
        const std::string digest = test::intentDigestOf(intent);
        // Starts empty, so the first step of each course has to be acceptable with nothing
        // recorded before it.
        std::set<Step> durable;
        for (const Step step : test::stepsOf(intent, cancelled)) {
            EXPECT_TRUE(TransferJournal::acceptable(test::receiptFor(intent, step), intent, digest, durable))
                << what << ": " << rawValue(step);
            // Added after the judgement, so a step is weighed against its predecessors and cannot
            // serve as its own prerequisite. It is added even if the expectation failed, so one
            // bad step does not make the later ones fail too.
            durable.insert(step);
        }
    }
}

// One receipt judged beside a set of durable steps.
struct Judged {
    const char* what;
    Intent intent;
    Step step;
    // The steps taken as already recorded. The set is given as it stands, so it can describe a
    // state that no proper course would reach, such as one step missing.
    std::set<Step> durable;
    // Edits the receipt that receiptFor() builds for the intent and step. The edit may touch any
    // field, and doing nothing leaves the sample as it is.
    std::function<void(Receipt&)> change;
    bool acceptable;
};

// A refusal carries no reason, so a row is only telling if the rest of it is in order. "Transfer
// prepared in a later boot" has disabled durable, which meets its prerequisite and leaves the boot
// as the cause.
TEST(TransferJournalSteps, AcceptanceByKindEarlierStepsAndBoot)
{
    const Intent transfer = test::transferIntent(user);
    const Intent retained = test::transferIntent(user, true);
    const Intent restore = test::restoreIntent(user);
    // For this intent the end state is disabled and not loaded, and settling is accepted without
    // the enabling step. The same durable steps are too few for the ordinary restore, which must
    // be enabled first.
    const Intent restoreOfDisabled = test::restoreIntent(user, true);
    const auto same = [](Receipt& r) {
        // The receipt's boot and the helper's boot move together, here and in the next helper. A
        // receipt whose two boots differ is refused for that alone, which would hide the rule
        // about before and after the restart.
        r.bootID = test::admissionBoot();
        r.helper.bootID = r.bootID;
    };
    const auto later = [](Receipt& r) {
        r.bootID = test::laterBoot();
        r.helper.bootID = r.bootID;
    };
    const auto none = [](Receipt&) {};
    // Also used to find the limit of cancelling. With prepared durable it is accepted in the
    // admission's boot and refused in a later one, while with only disabled durable a later boot
    // is still fine.
    const std::set<Step> prepared{Step::disabled, Step::prepared};
    // Once bootVerified is durable, cancelling is refused. For generationPreserved this is the set
    // that meets the prerequisite, so rows using it can test the boot and the ids.
    const std::set<Step> verified{Step::disabled, Step::prepared, Step::bootVerified};
    // Enough for prerequisitesReady in a plain transfer but not in one that writes a generation
    // back, and too little for finished in either.
    const std::set<Step> preserved{Step::disabled, Step::prepared, Step::bootVerified, Step::generationPreserved};
    // Stops just before fixedServiceEnabled, the point where the two kinds of restore part ways.
    const std::set<Step> restored{Step::prepared, Step::bootVerified, Step::nativeGenerationPreserved,
                                  Step::priorGenerationRestored};
    // A well-formed id that belongs to no sample, so rows using it fail on whose id it is and not
    // on its form.
    const Uuid other = *Uuid::parse("00112233-4455-4677-8899-AABBCCDDEEFF");

    // The same change can get opposite verdicts: prepared in a later boot is refused for a
    // transfer, where it belongs before the restart, and accepted for a restore.
    const std::vector<Judged> cases{
        // Boots: the steps before the restart in the admission's boot, the others after it.
        {"disabled in a later boot", transfer, Step::disabled, {}, later, false},
        {"transfer prepared in a later boot", transfer, Step::prepared, {Step::disabled}, later, false},
        {"restore prepared in a later boot", restore, Step::prepared, {}, later, true},
        {"boot verified in the admission's boot", transfer, Step::bootVerified, prepared, same, false},
        {"preserved in the admission's boot", transfer, Step::generationPreserved, verified, same, false},
        {"finished in the admission's boot", restore, Step::finished,
         {Step::prepared, Step::bootVerified, Step::nativeGenerationPreserved, Step::priorGenerationRestored,
          Step::fixedServiceEnabled, Step::fixedServiceSettled},
         same, false},
        {"settled in the admission's boot", restore, Step::fixedServiceSettled,
         {Step::prepared, Step::bootVerified, Step::nativeGenerationPreserved, Step::priorGenerationRestored,
          Step::fixedServiceEnabled},
         same, false},
        // Earlier steps: only durable ones count.
        {"prepared before disabled", transfer, Step::prepared, {}, none, false},
        {"boot verified before prepared", transfer, Step::bootVerified, {Step::disabled}, none, false},
        {"finished before prerequisites", transfer, Step::finished, preserved, none, false},
        {"prerequisites after the preserved generation", transfer, Step::prerequisitesReady, preserved, none, true},
        {"prerequisites before the retained generation", retained, Step::prerequisitesReady, preserved, none, false},
        {"the retained generation without one named", transfer, Step::retainedGenerationRestored, preserved,
         [&](Receipt& r) {
             // The plain transfer names no retained generation. Both generation fields are filled
             // in so that the receipt has the shape its step needs and is not refused for a
             // missing field.
             r.generationID = other;
             r.manifestDigest = std::string(64, 'f');
         },
         false},
        {"another generation than the retained one", retained, Step::retainedGenerationRestored, preserved,
         [&](Receipt& r) { r.generationID = other; }, false},
        {"a preserved generation under another id", transfer, Step::generationPreserved, verified,
         [&](Receipt& r) { r.generationID = other; }, false},
        {"a native generation under another id", restore, Step::nativeGenerationPreserved,
         {Step::prepared, Step::bootVerified}, [&](Receipt& r) { r.generationID = other; }, false},
        {"a prior generation other than the transfer's", restore, Step::priorGenerationRestored,
         {Step::prepared, Step::bootVerified, Step::nativeGenerationPreserved},
         [&](Receipt& r) { r.generationID = r.operationID; }, false},
        {"a transfer step in a restore", restore, Step::generationPreserved, {Step::prepared, Step::bootVerified},
         none, false},
        {"a restore step in a transfer", transfer, Step::nativeGenerationPreserved, verified, none, false},
        // The fixed service's state as each step reports it.
        {"disabled while still enabled", transfer, Step::disabled, {},
         [](Receipt& r) { r.overrideState = OverrideState::enabled; }, false},
        {"disabled unknown", transfer, Step::disabled, {},
         [](Receipt& r) { r.overrideState = OverrideState::unknown; }, false},
        {"enabled but reported disabled", restore, Step::fixedServiceEnabled, restored,
         [](Receipt& r) { r.overrideState = OverrideState::disabled; }, false},
        {"enabled although it was disabled before", restoreOfDisabled, Step::fixedServiceEnabled, restored, none,
         false},
        {"settled disabled and unloaded straight after the prior generation", restoreOfDisabled,
         Step::fixedServiceSettled, restored, none, true},
        {"settled disabled but loaded", restoreOfDisabled, Step::fixedServiceSettled, restored,
         [](Receipt& r) { r.serviceLoaded = true; }, false},
        {"settled before being enabled", restore, Step::fixedServiceSettled, restored, none, false},
        {"settled enabled but not loaded", restore, Step::fixedServiceSettled,
         {Step::prepared, Step::bootVerified, Step::nativeGenerationPreserved, Step::priorGenerationRestored,
          Step::fixedServiceEnabled},
         [](Receipt& r) { r.serviceLoaded = false; }, false},
        // Cancellation: before the new boot is verified, putting back the state from before.
        {"cancelled at once", transfer, Step::cancelled, {}, none, true},
        {"cancelled once prepared, same boot", transfer, Step::cancelled, prepared, none, true},
        {"cancelled after a restart while unprepared", transfer, Step::cancelled, {Step::disabled}, later, true},
        {"cancelled after a restart once prepared", transfer, Step::cancelled, prepared, later, false},
        {"cancelled once the boot was verified", transfer, Step::cancelled, verified, later, false},
        {"cancelled to another state than before", transfer, Step::cancelled, {},
         [](Receipt& r) { r.overrideState = OverrideState::disabled; }, false},
        {"cancelled to an unknown state", transfer, Step::cancelled, {},
         [](Receipt& r) { r.overrideState = OverrideState::unknown; }, false},
        {"a restore cancelled", restore, Step::cancelled, {Step::prepared},
         [](Receipt& r) { r.overrideState = OverrideState::enabled; }, false},
        {"prepared after a cancellation", transfer, Step::prepared, {Step::disabled, Step::cancelled}, none, false},
        {"boot verified after a cancellation", transfer, Step::bootVerified,
         {Step::disabled, Step::prepared, Step::cancelled}, none, false},
        // What ties the receipt to its operation and its recorder.
        {"schema 2", transfer, Step::disabled, {}, [](Receipt& r) { r.schema = 2; }, false},
        {"another operation", transfer, Step::disabled, {}, [&](Receipt& r) { r.operationID = other; }, false},
        {"another intent digest", transfer, Step::disabled, {},
         [](Receipt& r) { r.intentDigest = std::string(64, '0'); }, false},
        {"an upper-case intent digest", transfer, Step::disabled, {},
         [](Receipt& r) {
             // The digits stand for the same value in either case, so this shows that the digest
             // is compared as text. The cast is needed because toupper is undefined for negative
             // char values.
             for (char& c : r.intentDigest)
                 c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
         },
         false},
        {"a helper without pid", transfer, Step::disabled, {}, [](Receipt& r) { r.helper.pid = 0; }, false},
        {"a helper of another user", transfer, Step::disabled, {},
         [](Receipt& r) {
             // Both ids rise together to 502, so they agree with each other and differ only from
             // the intent's user. The row after this one changes just the real id and covers their
             // disagreement.
             r.helper.userID += 1;
             r.helper.realUserID += 1;
         },
         false},
        {"a helper whose real user differs", transfer, Step::disabled, {},
         [](Receipt& r) { r.helper.realUserID += 1; }, false},
        {"a helper of another boot than the receipt", transfer, Step::bootVerified, prepared,
         [](Receipt& r) { r.helper.bootID = test::admissionBoot(); }, false},
        {"an upper-case manifest digest", transfer, Step::generationPreserved, verified,
         [](Receipt& r) { r.manifestDigest = std::string(64, 'F'); }, false},
    };
    for (const Judged& c : cases) {
        // Built anew for each row, so changes do not add up across the table.
        Receipt receipt = test::receiptFor(c.intent, c.step);
        c.change(receipt);
        // The digest is taken from the intent and not from the receipt, so rows that alter the
        // receipt's copy are measured against the right one.
        EXPECT_EQ(TransferJournal::acceptable(receipt, c.intent, test::intentDigestOf(c.intent), c.durable),
                  c.acceptable)
            << c.what;
    }
}

} // namespace transfer_steps_test
} // namespace pelorin
