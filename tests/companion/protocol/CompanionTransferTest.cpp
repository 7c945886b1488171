/*
 * Exercises transfer requests, transfer statuses and the reply that carries a status, mostly
 * through tables of small deviations. A helper builds an object that should pass for a given
 * action or phase, a table row changes it, and validate must then give the outcome the row names.
 * Accepted requests are also written and decoded again, so the checks and the wire form are held
 * to the same rules. The reply test encodes a large finished status once and then edits its text,
 * which reaches documents the encoder is not asked to produce.
 */
#include "CompanionSamples.h"

#include "companion/protocol/CompanionLaunchWire.h"
#include "companion/protocol/CompanionTransfer.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace pelorin {
namespace {

using namespace testing;
using TransferAction = CompanionTransferAction;
using TransferPhase = CompanionTransferPhase;

// Fills in only what the actions share, schema 2 and a transfer id. That is complete for cancel,
// but prepare still lacks expected and the two restore actions still lack restoreID, so the caller
// has to add them before validate can pass.
CompanionTransferRequest requestFor(TransferAction action)
{
    return CompanionTransferRequest{.schema = 2,
                                    .action = action,
                                    .transferID = uuid('8'),
                                    .restoreID = std::nullopt,
                                    .expected = std::nullopt,
                                    .retainedGeneration = std::nullopt};
}

TEST(CompanionTransferRequest, ActionTable)
{
    struct Case {
        const char* what;
        TransferAction action;
        std::function<void(CompanionTransferRequest&)> change;
        bool valid;
    };
    // These small changes are generic lambdas, so they can be stored in the std::function of a row
    // and also be combined by both.
    const auto expected = [](auto& r) { r.expected = sampleSelection(); };
    const auto restore = [](auto& r) { r.restoreID = uuid('9'); };
    const auto retained = [](auto& r) { r.retainedGeneration = uuid('a'); };
    // Copies the two changes into the returned closure, which therefore stays usable after both
    // has returned. They run in the order given, so the second would win if they set the same
    // field.
    const auto both = [](auto first, auto second) { return [=](auto& r) { first(r); second(r); }; };
    const auto none = [](auto&) {};
    // The rows pin which optional fields go with which action. Cancel takes no retained
    // generation, prepare needs expected and may name a retained generation, finish may name one
    // but takes neither expected nor a restore, and the restore actions need restoreID. Ids that
    // are present must not be zero, and a retained generation or restore equal to the transfer id
    // is refused where the rows try it.
    const Case cases[] = {
        {"cancel alone", TransferAction::cancel, none, true},
        {"cancel with a retained generation", TransferAction::cancel, retained, false},
        {"prepare without expected", TransferAction::prepare, none, false},
        {"prepare with expected and a retained generation", TransferAction::prepare, both(expected, retained), true},
        {"prepare with a restore", TransferAction::prepare, both(expected, restore), false},
        {"finish with a retained generation", TransferAction::finish, retained, true},
        {"finish with expected", TransferAction::finish, expected, false},
        {"finish with a restore", TransferAction::finish, restore, false},
        {"requestRestore with a restore", TransferAction::requestRestore, restore, true},
        {"requestRestore without a restore", TransferAction::requestRestore, none, false},
        {"requestRestore with a retained generation", TransferAction::requestRestore, both(restore, retained), false},
        {"finishRestore with a restore", TransferAction::finishRestore, restore, true},
        {"finishRestore with the transfer id as restore", TransferAction::finishRestore,
         [](auto& r) { r.restoreID = r.transferID; }, false},
        {"zero transfer", TransferAction::cancel, [](auto& r) { r.transferID = Uuid{}; }, false},
        {"zero restore", TransferAction::requestRestore, [](auto& r) { r.restoreID = Uuid{}; }, false},
        {"zero retained generation", TransferAction::finish, [](auto& r) { r.retainedGeneration = Uuid{}; }, false},
        {"retained generation equal to the transfer", TransferAction::finish,
         [](auto& r) { r.retainedGeneration = r.transferID; }, false},
        {"expected with an upper-case host", TransferAction::prepare,
         [](auto& r) {
             // The selection has to be set first, because requestFor leaves expected empty and the
             // next line reaches through it.
             r.expected = sampleSelection();
             // The host is a well-formed UUID, so it is the letter case alone that makes this row
             // fail.
             r.expected->hostID = "6F1C2D3E-4B5A-4C6D-8E7F-90AB12CD34EF";
         },
         false},
        {"schema 1", TransferAction::cancel, [](auto& r) { r.schema = 1; }, false},
    };
    for (const Case& c : cases) {
        // Starts from a new request for each row, so a change cannot leak into the next one.
        auto request = requestFor(c.action);
        c.change(request);
        const auto checked = request.validate();
        EXPECT_EQ(checked.has_value(), c.valid) << c.what;
        // Whatever rule was broken, a refused request reports the same failure, so callers cannot
        // tell the rows apart by error.
        if (!checked) {
            EXPECT_EQ(checked.error(), CompanionFailure::invalidRequest) << c.what;
        }
        // Only valid rows go on to the wire. Comparing the whole request after decoding catches a
        // field that is dropped or altered in either direction.
        if (c.valid) {
            const auto written = request.write();
            // ASSERT ends the test here on failure, since the next line dereferences the written
            // text.
            ASSERT_TRUE(written) << c.what;
            EXPECT_EQ(CompanionTransferRequest::decode(*written).value(), request) << c.what;
        }
    }
}

TEST(CompanionTransferRequest, ExactBytes)
{
    auto request = requestFor(TransferAction::prepare);
    request.expected = sampleSelection();
    request.retainedGeneration = uuid('a');
    // Pins the text byte for byte. Members are in alphabetical order in both the outer and the
    // inner object, there is no white space, the UUID fields are upper case, and the unset
    // restoreID is left out instead of being written as null.
    EXPECT_EQ(request.write().value(),
              R"({"action":"prepare","expected":{"configSelectionDigest":")" + digest('c') + R"(","hostID":")" + hostID
                  + R"(","launchSelectionDigest":")" + digest('b') + R"(","packageDigest":")" + digest('a')
                  + R"(","packageRelease":"2025.1-r_1","revision":")" + digest('d')
                  + R"("},"retainedGeneration":"AAAAAAAA-AAAA-AAAA-AAAA-AAAAAAAAAAAA","schema":2,)"
                    R"("transferID":"88888888-8888-8888-8888-888888888888"})");
}

// Builds a status that validate accepts for the given phase. Rows in Validate rely on this: since
// the unchanged status passes, a refusal must come from the change they make.
CompanionTransferStatus statusIn(TransferPhase phase)
{
    CompanionTransferStatus status;
    status.phase = phase;
    status.fixedService = CompanionFixedServiceState::disabled;
    // There is no default label, so a compiler that warns about unhandled enumerators can point
    // here when a phase is added. A phase that falls through unhandled would get no ids at all.
    switch (phase) {
    case TransferPhase::none:
    case TransferPhase::blocked:
        break;
    case TransferPhase::preparing:
    case TransferPhase::waitingForRestart:
    case TransferPhase::readyToFinish:
    case TransferPhase::preserving:
    case TransferPhase::finished:
        // The forward phases carry the transfer and its selection but no restoreID; adding one to
        // preparing is refused below.
        status.transferID = uuid('8');
        status.selection = sampleSelection();
        break;
    case TransferPhase::restoreWaitingForRestart:
    case TransferPhase::restoreReady:
    case TransferPhase::restoring:
    case TransferPhase::restored:
        // The restore phases carry two ids, which must differ, hence '8' and '9'. The selection
        // stays unset, and Validate expects restoring to pass without it.
        status.transferID = uuid('8');
        status.restoreID = uuid('9');
        break;
    }
    // Waiting for a restart means still being in the same boot, so sameBoot has to be present and
    // true here. The ready phases below need it present and false; the remaining phases leave it
    // unset.
    if (phase == TransferPhase::waitingForRestart || phase == TransferPhase::restoreWaitingForRestart)
        status.sameBoot = true;
    if (phase == TransferPhase::readyToFinish || phase == TransferPhase::restoreReady)
        status.sameBoot = false;
    // Blocked must give a reason, while finished is refused when it has one.
    if (phase == TransferPhase::blocked)
        status.blockedReason = CompanionTransferBlockedReason::storageUnverified;
    return status;
}

// Makes distinct non-zero ids that differ in their last byte. For count 2 they are
// AB000000-0000-0000-0000-000000000001 and the same ending in 02. A count of 0 gives an empty
// list.
std::vector<Uuid> generations(int count)
{
    std::vector<Uuid> out;
    for (int i = 1; i <= count; ++i) {
        std::array<std::uint8_t, 16> bytes{};
        bytes[0] = 0xab; // letters, so that upper and lower case differ
        // One byte holds the counter, so ids stay distinct and in this form up to 255; 257 would
        // wrap to 1 and repeat the first id.
        bytes[15] = static_cast<std::uint8_t>(i);
        out.emplace_back(bytes);
    }
    return out;
}

TEST(CompanionTransferStatus, Validate)
{
    // Takes the phases from the wire names, so this loop follows that table and needs no list of
    // its own.
    for (const auto& c : wireCases(TransferPhase{}))
        EXPECT_TRUE(statusIn(c.value).validate()) << c.name;

    struct Case {
        const char* what;
        TransferPhase phase;
        std::function<void(CompanionTransferStatus&)> change;
        // An empty value means that the changed status must still pass.
        std::optional<CompanionFailure> failure;
    };
    const auto refused = CompanionFailure::responseUnconfirmed;
    // Retained generations may number 64 but not 65, and must be non-zero and without repeats. A
    // cancelled transfer is accepted in none but not in finished, and an owner key in finished but
    // not in restored. The faulty selection is the one row that expects invalidRequest instead of
    // responseUnconfirmed.
    const Case cases[] = {
        {"64 retained generations", TransferPhase::none, [](auto& s) { s.retainedNativeGenerations = generations(64); },
         std::nullopt},
        {"65 retained generations", TransferPhase::none, [](auto& s) { s.retainedNativeGenerations = generations(65); },
         refused},
        {"a repeated generation", TransferPhase::none,
         [](auto& s) { s.retainedNativeGenerations = {uuid('1'), uuid('2'), uuid('1')}; }, refused},
        {"a zero generation", TransferPhase::none, [](auto& s) { s.retainedNativeGenerations = {Uuid{}}; }, refused},
        {"cancelled transfer in none", TransferPhase::none, [](auto& s) { s.cancelledTransferID = uuid('7'); }, std::nullopt},
        {"cancelled transfer in finished", TransferPhase::finished, [](auto& s) { s.cancelledTransferID = uuid('7'); },
         refused},
        {"zero cancelled transfer", TransferPhase::none, [](auto& s) { s.cancelledTransferID = Uuid{}; }, refused},
        {"owner key when finished", TransferPhase::finished, [](auto& s) { s.ownerKey = CompanionTransferOwnerKey::rotated; },
         std::nullopt},
        {"owner key when restored", TransferPhase::restored, [](auto& s) { s.ownerKey = CompanionTransferOwnerKey::adopted; },
         refused},
        {"waiting, sameBoot false", TransferPhase::waitingForRestart, [](auto& s) { s.sameBoot = false; }, refused},
        {"waiting, sameBoot absent", TransferPhase::waitingForRestart, [](auto& s) { s.sameBoot.reset(); }, refused},
        {"ready, sameBoot true", TransferPhase::readyToFinish, [](auto& s) { s.sameBoot = true; }, refused},
        {"restore ready, sameBoot absent", TransferPhase::restoreReady, [](auto& s) { s.sameBoot.reset(); }, refused},
        {"preparing without selection", TransferPhase::preparing, [](auto& s) { s.selection.reset(); }, refused},
        {"restoring without selection", TransferPhase::restoring, [](auto& s) { s.selection.reset(); }, std::nullopt},
        {"preparing with a restore", TransferPhase::preparing, [](auto& s) { s.restoreID = uuid('9'); }, refused},
        {"restoring with equal ids", TransferPhase::restoring, [](auto& s) { s.restoreID = s.transferID; }, refused},
        {"restoring without a restore", TransferPhase::restoring, [](auto& s) { s.restoreID.reset(); }, refused},
        {"none with a transfer", TransferPhase::none, [](auto& s) { s.transferID = uuid('8'); }, refused},
        {"none with sameBoot", TransferPhase::none, [](auto& s) { s.sameBoot = true; }, refused},
        {"blocked without a reason", TransferPhase::blocked, [](auto& s) { s.blockedReason.reset(); }, refused},
        {"finished with a reason", TransferPhase::finished,
         [](auto& s) { s.blockedReason = CompanionTransferBlockedReason::sameBoot; }, refused},
        {"a faulty selection", TransferPhase::finished, [](auto& s) { s.selection->packageRelease = "."; },
         CompanionFailure::invalidRequest},
        {"schema 1", TransferPhase::none, [](auto& s) { s.schema = 1; }, refused},
    };
    for (const Case& c : cases) {
        auto status = statusIn(c.phase);
        c.change(status);
        const auto checked = status.validate();
        // Turns the result into an optional failure, so one comparison covers both an unexpected
        // pass and a refusal with the wrong code.
        EXPECT_EQ(checked ? std::nullopt : std::optional(checked.error()), c.failure) << c.what;
    }
}

TEST(CompanionTransferReply, EnvelopeAndRoundTrip)
{
    auto status = statusIn(TransferPhase::finished);
    // The longest list validate allows, chosen to make the reply large. At 36 characters, two
    // quotes and a comma, 64 ids take roughly 2,500 bytes.
    status.retainedNativeGenerations = generations(64);
    status.ownerKey = CompanionTransferOwnerKey::adopted;
    status.fixedServiceLoaded = false;
    status.originallyDisabled = true;
    status.sameBoot = false;
    const auto reply = CompanionTransferWire::encodeReply({.schema = 2, .status = status, .error = {}});
    EXPECT_LT(reply.size(), CompanionLaunchWire::limit);
    // This round trip must succeed for the edits below to mean anything, as they all start from a
    // reply known to decode.
    EXPECT_EQ(CompanionTransferReply::decode(reply).value(), status);

    // The text of the first id, AB000000-0000-0000-0000-000000000001. Its letters let the
    // lower-case edit below produce a different document.
    const auto generation = generations(1).front().upperText();
    struct Case {
        std::string document;
        CompanionFailure failure;
    };
    // A reply holds either an error or a status. An error alone is passed on as itself, while
    // having neither or both gives responseUnconfirmed. Lower-case ids and an explicit null for
    // sameBoot are refused too. Renaming finished to restored leaves a status without the
    // restoreID that phase needs.
    const Case cases[] = {
        {R"({"error":"unavailable","schema":2})", CompanionFailure::unavailable},
        {R"({"schema":2})", CompanionFailure::responseUnconfirmed},
        {replaced(reply, generation, generations(1).front().lowerText()), CompanionFailure::responseUnconfirmed},
        {replaced(reply, R"("sameBoot":false)", R"("sameBoot":null)"), CompanionFailure::responseUnconfirmed},
        {replaced(reply, R"({"schema":2,)", R"({"error":"unavailable","schema":2,)"),
         CompanionFailure::responseUnconfirmed},
        {replaced(reply, R"("phase":"finished")", R"("phase":"restored")"), CompanionFailure::responseUnconfirmed},
    };
    for (const Case& c : cases)
        EXPECT_EQ(CompanionTransferReply::decode(c.document).error(), c.failure) << c.document;
}

} // namespace
} // namespace pelorin
