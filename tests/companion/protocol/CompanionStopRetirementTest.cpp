/*
 * Pins the JSON text and the rules of the two ways to finish with a launch, stopping it and
 * retiring it. Requests are written, read back and spoiled one member at a time; readRetireRequest
 * then has to tell the two kinds apart by their members. The status tests check how each answer
 * must fit the launch it reports, and the last test checks the reply envelopes. Everything refers
 * to the launch with operation uuid('1') and intent digest 'e', the one runningStatus describes,
 * so changing either value in one place alone turns accepted cases into refusals.
 */
#include "CompanionSamples.h"

#include "companion/protocol/CompanionLaunchWire.h"
#include "companion/protocol/CompanionRetireRequest.h"
#include "companion/protocol/CompanionRetirement.h"
#include "companion/protocol/CompanionStop.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace pelorin {
namespace {

using namespace testing;
using Retirement = CompanionRetirementAvailability;

// The stop has an ID of its own, '5', while the operation ID and digest point at the launch to be
// stopped.
const CompanionStopRequest stopRequest{.schema = 2,
                                       .action = CompanionLaunchOwnerAction::stop,
                                       .stopID = uuid('5'),
                                       .originalOperationID = uuid('1'),
                                       .originalIntentDigest = digest('e')};
// Names the same launch as stopRequest but has no action member, which is one of the differences
// readRetireRequest can go by.
const CompanionRetirementRequest retirementRequest{
    .schema = 2, .retirementID = uuid('6'), .originalOperationID = uuid('1'), .originalIntentDigest = digest('e')};

// Gives a launch that was seen to stop. By default it is the one the requests name; passing
// another ID, such as uuid('9'), makes it a different launch with the same digest. The boot-change
// flag stays unset, as in runningStatus.
CompanionLaunchStatus launchWith(Retirement retirement, std::optional<Uuid> operation = uuid('1'))
{
    auto launch = runningStatus();
    launch.phase = CompanionLaunchPhase::stoppedObserved;
    launch.retirement = retirement;
    launch.operationID = operation;
    return launch;
}

TEST(CompanionStopRequest, ExactBytesRoundTripAndChecks)
{
    const auto written = stopRequest.write();
    ASSERT_TRUE(written);
    // As in the other requests, keys are sorted, so action comes first and stopID last.
    EXPECT_EQ(*written, R"({"action":"stop","originalIntentDigest":")" + digest('e')
                            + R"(","originalOperationID":"11111111-1111-1111-1111-111111111111","schema":2,)"
                              R"("stopID":"55555555-5555-5555-5555-555555555555"})");
    EXPECT_EQ(CompanionStopRequest::decode(*written).value(), stopRequest);

    auto sameIDs = stopRequest;
    // A stop may not reuse the ID of the operation it stops.
    sameIDs.stopID = sameIDs.originalOperationID;
    auto upperDigest = stopRequest;
    // A single capital in the last of the 64 places is enough for a refusal.
    upperDigest.originalIntentDigest = std::string(63, 'e') + "E";
    auto zeroStop = stopRequest;
    zeroStop.stopID = Uuid{};
    auto zeroOriginal = stopRequest;
    zeroOriginal.originalOperationID = Uuid{};
    auto schema1 = stopRequest;
    schema1.schema = 1;
    // Each copy has exactly one fault, so a check that went missing would show up as one failing
    // entry.
    for (const auto& bad : {sameIDs, upperDigest, zeroStop, zeroOriginal, schema1}) {
        EXPECT_EQ(bad.validate().error(), CompanionFailure::invalidRequest);
        EXPECT_EQ(bad.write().error(), CompanionFailure::invalidRequest);
    }
}

TEST(CompanionRetirementRequest, ExactBytesRoundTripAndChecks)
{
    const auto written = retirementRequest.write();
    ASSERT_TRUE(written);
    EXPECT_EQ(*written, R"({"originalIntentDigest":")" + digest('e')
                            + R"(","originalOperationID":"11111111-1111-1111-1111-111111111111",)"
                              R"("retirementID":"66666666-6666-6666-6666-666666666666","schema":2})");
    EXPECT_EQ(CompanionRetirementRequest::decode(*written).value(), retirementRequest);

    auto sameIDs = retirementRequest;
    // The rule for stops holds here too: a retirement needs an ID different from that of the
    // launch it retires.
    sameIDs.retirementID = sameIDs.originalOperationID;
    auto zero = retirementRequest;
    zero.retirementID = Uuid{};
    for (const auto& bad : {sameIDs, zero})
        EXPECT_EQ(bad.validate().error(), CompanionFailure::invalidRequest);
}

TEST(CompanionRetireRequest, TheShapeOfTheDocumentDecidesTheFamily)
{
    const auto stop = readRetireRequest(*stopRequest.write());
    ASSERT_TRUE(stop);
    // std::get throws if the variant holds the other kind, so this checks the chosen family as
    // well as the values.
    EXPECT_EQ(std::get<CompanionStopRequest>(*stop), stopRequest);

    const auto retirement = readRetireRequest(*retirementRequest.write());
    ASSERT_TRUE(retirement);
    EXPECT_EQ(std::get<CompanionRetirementRequest>(*retirement), retirementRequest);

    // An unknown action, a retirement with a stopID, a retirement with an action, and an object
    // with neither family's members. The added keys are put where sorting would place them, so the
    // mixed documents are refused for their members and not for their key order.
    const std::string refused[] = {
        replaced(*stopRequest.write(), R"("action":"stop")", R"("action":"halt")"),
        replaced(*retirementRequest.write(), R"("schema":2)", R"("schema":2,"stopID":"55555555-5555-5555-5555-555555555555")"),
        replaced(*retirementRequest.write(), R"("originalIntentDigest")", R"("action":"stop","originalIntentDigest")"),
        "{}",
    };
    for (const std::string& document : refused)
        EXPECT_EQ(readRetireRequest(document).error(), CompanionFailure::invalidRequest) << document;
}

// A stop status is accepted when the reported launch is no longer the one that was stopped. If it
// still is that launch, it must have the digest of the request, and ready to retire passes where
// unavailable does not.
TEST(CompanionStopStatus, Validate)
{
    struct Case {
        const char* what;
        CompanionLaunchStatus launch;
        std::function<void(CompanionStopStatus&)> change;
        std::optional<CompanionFailure> failure;
    };
    // A generic lambda that does nothing, for cases where the launch alone decides the outcome.
    const auto none = [](auto&) {};
    // The second case is unavailable and passes, because uuid('9') is not the stopped operation;
    // the fourth has the same availability under uuid('1') and fails. The last case differs from
    // the accepted third only in a boot-change flag that is false where it was unset, so unset and
    // false are not the same thing.
    const Case cases[] = {
        {"the launch is gone", availableStatus(), none, std::nullopt},
        {"another launch is current", launchWith(Retirement::unavailable, uuid('9')), none, std::nullopt},
        {"still the launch, ready to retire", launchWith(Retirement::ready), none, std::nullopt},
        {"still the launch, not retirable", launchWith(Retirement::unavailable), none,
         CompanionFailure::responseUnconfirmed},
        {"still the launch, another digest", launchWith(Retirement::ready),
         [](auto& s) { s.launch.intentDigest = digest('f'); }, CompanionFailure::responseUnconfirmed},
        {"the two identifiers equal", availableStatus(), [](auto& s) { s.stopID = s.originalOperationID; },
         CompanionFailure::responseUnconfirmed},
        {"schema 3", availableStatus(), [](auto& s) { s.schema = 3; }, CompanionFailure::responseUnconfirmed},
        {"an inconsistent launch", launchWith(Retirement::ready),
         [](auto& s) { s.launch.stoppedByBootChange = false; }, CompanionFailure::responseUnconfirmed},
    };
    for (const Case& c : cases) {
        CompanionStopStatus status{.schema = 2,
                                   .stopID = uuid('5'),
                                   .originalOperationID = uuid('1'),
                                   .originalIntentDigest = digest('e'),
                                   .launch = c.launch};
        // Runs after the status is filled in, so a case can spoil the status itself or the launch
        // inside it.
        c.change(status);
        const auto checked = status.validate();
        // Success becomes an empty optional, so one comparison covers both the outcome and the
        // kind of failure.
        EXPECT_EQ(checked ? std::nullopt : std::optional(checked.error()), c.failure) << c.what;
    }
}

// The completed flag decides which launch may be reported. Once completed, the retired launch must
// be gone or replaced by another; until then it must still be shown, and as pending.
TEST(CompanionRetirementStatus, Validate)
{
    struct Case {
        const char* what;
        bool completed;
        CompanionLaunchStatus launch;
        CompanionRetirementDisposition disposition;
        bool valid;
    };
    using D = CompanionRetirementDisposition;
    // The third and fourth cases hold the same pending launch, and only the flag turns refusal
    // into acceptance. The last one passes although the launch's own boot-change flag is unset, so
    // the disposition need not be matched by it.
    const Case cases[] = {
        {"completed, launch gone", true, availableStatus(), D::childExit, true},
        {"completed, another launch current", true, launchWith(Retirement::unavailable, uuid('9')), D::childExit, true},
        {"completed, still showing the launch", true, launchWith(Retirement::pending), D::childExit, false},
        {"unfinished, launch pending", false, launchWith(Retirement::pending), D::childExit, true},
        {"unfinished, launch only ready", false, launchWith(Retirement::ready), D::childExit, false},
        {"unfinished, no launch", false, availableStatus(), D::childExit, false},
        {"boot change without the launch's flag", false, launchWith(Retirement::pending), D::bootChange, true},
    };
    for (const Case& c : cases) {
        const CompanionRetirementStatus status{.schema = 2,
                                               .retirementID = uuid('6'),
                                               .originalOperationID = uuid('1'),
                                               .originalIntentDigest = digest('e'),
                                               .disposition = c.disposition,
                                               .completed = c.completed,
                                               .launch = c.launch};
        const auto checked = status.validate();
        EXPECT_EQ(checked.has_value(), c.valid) << c.what;
        // The error is read only after a failure, since a successful result has none.
        if (!checked) {
            EXPECT_EQ(checked.error(), CompanionFailure::responseUnconfirmed) << c.what;
        }
    }
}

TEST(CompanionStopAndRetirementReplies, Envelope)
{
    const CompanionStopStatus stopStatus{.schema = 2,
                                         .stopID = uuid('5'),
                                         .originalOperationID = uuid('1'),
                                         .originalIntentDigest = digest('e'),
                                         .launch = availableStatus()};
    const auto stopReply = CompanionLaunchWire::encodeStopReply({.schema = 2, .status = stopStatus, .error = {}});
    EXPECT_EQ(CompanionStopReply::decode(stopReply).value(), stopStatus);

    // Completed and with no launch recorded, a pairing that the status check accepts.
    const CompanionRetirementStatus retirementStatus{.schema = 2,
                                                     .retirementID = uuid('6'),
                                                     .originalOperationID = uuid('1'),
                                                     .originalIntentDigest = digest('e'),
                                                     .disposition = CompanionRetirementDisposition::bootChange,
                                                     .completed = true,
                                                     .launch = availableStatus()};
    const auto retirementReply =
        CompanionLaunchWire::encodeRetirementReply({.schema = 2, .status = retirementStatus, .error = {}});
    // Comparing the start is enough to pin the sorted keys and the spelling of the disposition;
    // the round trip below covers the rest.
    EXPECT_TRUE(retirementReply.starts_with(R"({"schema":2,"status":{"completed":true,"disposition":"bootChange","launch":{)"))
        << retirementReply;
    EXPECT_EQ(CompanionRetirementReply::decode(retirementReply).value(), retirementStatus);

    // An error-only reply is one document for both families.
    const auto stopError = CompanionLaunchWire::encodeStopReply({.schema = 2, .status = {}, .error = CompanionFailure::stopNotOwned});
    // Without a status nothing in the text tells a stop from a retirement, so both encoders must
    // give the same bytes and both decoders must return the same error.
    EXPECT_EQ(stopError, R"({"error":"stopNotOwned","schema":2})");
    EXPECT_EQ(CompanionLaunchWire::encodeRetirementReply({.schema = 2, .status = {}, .error = CompanionFailure::stopNotOwned}),
              stopError);
    EXPECT_EQ(CompanionStopReply::decode(stopError).error(), CompanionFailure::stopNotOwned);
    EXPECT_EQ(CompanionRetirementReply::decode(stopError).error(), CompanionFailure::stopNotOwned);

    // Both members are required.
    const auto withoutCompleted = replaced(retirementReply, R"("completed":true,)", "");
    // The comma goes with the member, here and above, so the text stays well-formed JSON and the
    // missing member is the only reason to refuse it.
    const auto withoutDisposition = replaced(retirementReply, R"("disposition":"bootChange",)", "");
    EXPECT_EQ(CompanionRetirementReply::decode(withoutCompleted).error(), CompanionFailure::responseUnconfirmed);
    EXPECT_EQ(CompanionRetirementReply::decode(withoutDisposition).error(), CompanionFailure::responseUnconfirmed);
    // A stop reply is not a retirement reply.
    EXPECT_EQ(CompanionRetirementReply::decode(stopReply).error(), CompanionFailure::responseUnconfirmed);
}

} // namespace
} // namespace pelorin
