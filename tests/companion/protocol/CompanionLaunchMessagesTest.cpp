/*
 * Checks the messages of a launch from the inside out: the selection that names what to launch,
 * the status that holds a selection, the request that expects one, and the reply that carries a
 * status or a failure. Most tests take a valid sample, change a copy or its text, and compare the
 * outcome with a table. The failure code tells the layers apart: a faulty selection gives
 * invalidRequest even inside a status, while a status that contradicts itself or its request gives
 * responseUnconfirmed.
 */
#include "CompanionSamples.h"

#include "companion/protocol/CompanionLaunchReply.h"
#include "companion/protocol/CompanionLaunchRequest.h"
#include "companion/protocol/CompanionLaunchWire.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace pelorin {
namespace {

using namespace testing;
using LaunchPhase = CompanionLaunchPhase;
using Retirement = CompanionRetirementAvailability;

TEST(CompanionLaunchSelection, Validate)
{
    struct Case {
        const char* what;
        std::function<void(CompanionLaunchSelection&)> change;
        bool valid;
    };
    // A release is 1 to 128 bytes of ASCII letters, digits, hyphen, dot and underscore. Only the
    // whole names "." and "..", which file systems reserve for directories, are refused among the
    // dotted ones here, so "..." and ".a" pass. The host must be a hyphenated, lower-case, nonzero
    // UUID, and the digests are held to an exact length and to lower case.
    const Case cases[] = {
        {"as sampled", [](auto&) {}, true},
        {"release of 128 bytes", [](auto& s) { s.packageRelease = std::string(128, 'r'); }, true},
        {"release of three dots", [](auto& s) { s.packageRelease = "..."; }, true},
        {"release of a dot and a letter", [](auto& s) { s.packageRelease = ".a"; }, true},
        {"release of every allowed kind", [](auto& s) { s.packageRelease = "AZaz09-._"; }, true},
        {"release of 129 bytes", [](auto& s) { s.packageRelease = std::string(129, 'r'); }, false},
        {"empty release", [](auto& s) { s.packageRelease = ""; }, false},
        {"release .", [](auto& s) { s.packageRelease = "."; }, false},
        {"release ..", [](auto& s) { s.packageRelease = ".."; }, false},
        {"release with a slash", [](auto& s) { s.packageRelease = "1/2"; }, false},
        {"release with a space", [](auto& s) { s.packageRelease = "1 2"; }, false},
        {"release with a plus", [](auto& s) { s.packageRelease = "1+2"; }, false},
        {"release with a letter that is not ASCII", [](auto& s) { s.packageRelease = "r\xc3\xa9"; }, false},
        {"host in upper case", [](auto& s) { s.hostID = "6F1C2D3E-4B5A-4C6D-8E7F-90AB12CD34EF"; }, false},
        {"host without hyphens", [](auto& s) { s.hostID = "6f1c2d3e4b5a4c6d8e7f90ab12cd34ef"; }, false},
        {"host with a space", [](auto& s) { s.hostID = " " + hostID; }, false},
        {"zero host", [](auto& s) { s.hostID = zeroText; }, false},
        {"revision of 63", [](auto& s) { s.revision = std::string(63, 'd'); }, false},
        {"package digest of 65", [](auto& s) { s.packageDigest = std::string(65, 'a'); }, false},
        {"launch digest in upper case", [](auto& s) { s.launchSelectionDigest = std::string(64, 'B'); }, false},
        {"config digest empty", [](auto& s) { s.configSelectionDigest = ""; }, false},
    };
    for (const Case& c : cases) {
        // A fresh sample for each case keeps one change from leaking into the next.
        auto selection = sampleSelection();
        c.change(selection);
        const auto checked = selection.validate();
        EXPECT_EQ(checked.has_value(), c.valid) << c.what;
        if (!checked) {
            EXPECT_EQ(checked.error(), CompanionFailure::invalidRequest) << c.what;
        }
    }
}

TEST(CompanionLaunchStatus, Validate)
{
    struct Case {
        const char* what;
        CompanionLaunchStatus status;
        // Empty means that the status is valid.
        std::optional<CompanionFailure> failure;
    };
    // The status comes in by value, so the change touches only the copy that is returned and a
    // base such as stoppedByBoot can serve several cases.
    auto with = [](CompanionLaunchStatus s, const std::function<void(CompanionLaunchStatus&)>& change) {
        change(s);
        return s;
    };
    // The flag needs both of the other two settings: the table below takes away the phase or the
    // retirement in turn, and each time the status is refused.
    const auto stoppedByBoot = with(runningStatus(), [](auto& s) {
        s.phase = LaunchPhase::stoppedObserved;
        s.retirement = Retirement::ready;
        s.stoppedByBootChange = true;
    });
    // With the phase "available" there is no launch, so an operation, a digest or a ready
    // retirement contradicts it. A running status needs a nonzero operation but may lack the
    // digest, unless retirement is ready: then the digest is required. A digest that is present
    // must be well formed. Setting stoppedByBootChange to false spoils a running status that
    // passes as sampled, so false is not the same as leaving the flag alone.
    const Case cases[] = {
        {"no launch", availableStatus(), std::nullopt},
        {"no launch but an operation", with(availableStatus(), [](auto& s) { s.operationID = uuid('1'); }),
         CompanionFailure::responseUnconfirmed},
        {"no launch but retirement ready", with(availableStatus(), [](auto& s) { s.retirement = Retirement::ready; }),
         CompanionFailure::responseUnconfirmed},
        {"no launch but a digest", with(availableStatus(), [](auto& s) { s.intentDigest = digest('e'); }),
         CompanionFailure::responseUnconfirmed},
        {"running", runningStatus(), std::nullopt},
        {"running without a digest", with(runningStatus(), [](auto& s) { s.intentDigest.reset(); }), std::nullopt},
        {"running without an operation", with(runningStatus(), [](auto& s) { s.operationID.reset(); }),
         CompanionFailure::responseUnconfirmed},
        {"running as the zero operation", with(runningStatus(), [](auto& s) { s.operationID = Uuid{}; }),
         CompanionFailure::responseUnconfirmed},
        {"running with a bad digest", with(runningStatus(), [](auto& s) { s.intentDigest = std::string(63, 'e'); }),
         CompanionFailure::responseUnconfirmed},
        {"ready without a digest", with(runningStatus(), [](auto& s) {
             s.retirement = Retirement::ready;
             s.intentDigest.reset();
         }),
         CompanionFailure::responseUnconfirmed},
        {"pending with a digest", with(runningStatus(), [](auto& s) { s.retirement = Retirement::pending; }),
         std::nullopt},
        {"stopped by a restart", stoppedByBoot, std::nullopt},
        {"stopped by a restart, retirement pending",
         with(stoppedByBoot, [](auto& s) { s.retirement = Retirement::pending; }), CompanionFailure::responseUnconfirmed},
        {"stopped by a restart while available", with(stoppedByBoot, [](auto& s) { s.phase = LaunchPhase::available; }),
         CompanionFailure::responseUnconfirmed},
        {"stoppedByBootChange false", with(runningStatus(), [](auto& s) { s.stoppedByBootChange = false; }),
         CompanionFailure::responseUnconfirmed},
        {"a faulty selection", with(runningStatus(), [](auto& s) { s.selection.hostID = zeroText; }),
         CompanionFailure::invalidRequest},
    };
    for (const Case& c : cases) {
        const auto checked = c.status.validate();
        // Turns the result into an optional failure, so that one comparison covers both outcomes:
        // a valid status becomes nullopt, and a refused one becomes its code.
        EXPECT_EQ(checked ? std::nullopt : std::optional(checked.error()), c.failure) << c.what;
    }
}

TEST(CompanionLaunchStatus, ValidateAgainstTheRequest)
{
    const auto request = sampleLaunchRequest();
    EXPECT_TRUE(runningStatus().validate(request));

    // Each of these is valid alone and fails only against the request. The available status is
    // among them because it has no operation, and so cannot confirm the one that was asked for.
    auto otherRelease = runningStatus();
    otherRelease.selection.packageRelease = "2025.2";
    auto otherOperation = runningStatus();
    otherOperation.operationID = uuid('2');
    auto otherHostCase = runningStatus();
    otherHostCase.selection.configSelectionDigest = digest('0');
    for (const auto& status : {otherRelease, otherOperation, otherHostCase, availableStatus()})
        EXPECT_EQ(status.validate(request).error(), CompanionFailure::responseUnconfirmed);

    // The release ".." is malformed and also differs from the requested one. The code is
    // invalidRequest, so the status's own faults are reported ahead of the mismatch.
    auto faulty = runningStatus();
    faulty.selection.packageRelease = "..";
    EXPECT_EQ(faulty.validate(request).error(), CompanionFailure::invalidRequest);
}

TEST(CompanionLaunchRequest, RoundTripAndRefusals)
{
    const auto request = sampleLaunchRequest();
    const auto written = request.write();
    ASSERT_TRUE(written);
    EXPECT_EQ(CompanionLaunchRequest::decode(*written).value(), request);

    auto zero = request;
    zero.operationID = Uuid{};
    auto schema3 = request;
    schema3.schema = 3;
    auto badSelection = request;
    badSelection.expected.revision = "x";
    // write() validates before it gives out text, whereas CompanionLaunchWire::encode does not
    // apply the message's rules. That is how the loop gets well-formed bytes of a bad request to
    // hand to decode.
    for (const auto& bad : {zero, schema3, badSelection}) {
        EXPECT_EQ(bad.write().error(), CompanionFailure::invalidRequest);
        // The same bytes, had they been sent, are refused by the receiver too.
        EXPECT_EQ(CompanionLaunchRequest::decode(*CompanionLaunchWire::encode(bad)).error(),
                  CompanionFailure::invalidRequest);
    }
}

TEST(CompanionLaunchReply, Envelope)
{
    const std::string running = CompanionLaunchWire::encodeReply({.schema = 2, .status = runningStatus(), .error = {}});
    EXPECT_EQ(CompanionLaunchReply::decode(running).value(), runningStatus());

    struct Case {
        const char* what;
        std::string document;
        CompanionFailure failure;
    };
    // Cuts the status object out of the envelope. The text before it is 21 bytes long and one
    // brace follows it, so a reply of n bytes gives substr(21, n - 22). This works because the
    // members are sorted and an empty error is left out of the text.
    const std::string statusText = running.substr(std::string(R"({"schema":2,"status":)").size(),
                                                  running.size() - std::string(R"({"schema":2,"status":})").size());
    // Only the first two cases give back the failure written in the document; an envelope or
    // status that breaks a rule hides whatever error it names. A null status is refused even
    // beside a valid error, since an empty member has to be absent. The last case reads well as
    // JSON, but its phase says that there is no launch while the operation is still there.
    const Case cases[] = {
        {"carried failure", R"({"error":"stopNotOwned","schema":2})", CompanionFailure::stopNotOwned},
        {"carried unavailable", R"({"error":"unavailable","schema":2})", CompanionFailure::unavailable},
        {"an unknown failure", R"({"error":"notACode","schema":2})", CompanionFailure::responseUnconfirmed},
        {"error and status", R"({"error":"unavailable","schema":2,"status":)" + statusText + "}",
         CompanionFailure::responseUnconfirmed},
        {"neither", R"({"schema":2})", CompanionFailure::responseUnconfirmed},
        {"schema 1 with an error", R"({"error":"unavailable","schema":1})", CompanionFailure::responseUnconfirmed},
        {"members out of order", R"({"schema":2,"error":"unavailable"})", CompanionFailure::responseUnconfirmed},
        {"status null", R"({"error":"unavailable","schema":2,"status":null})", CompanionFailure::responseUnconfirmed},
        {"a phase that names no case", replaced(running, "executionAdmitted", "executing"),
         CompanionFailure::responseUnconfirmed},
        {"a retirement that names no case", replaced(running, R"("retirement":"unavailable")", R"("retirement":"never")"),
         CompanionFailure::responseUnconfirmed},
        {"an inconsistent status", replaced(running, R"("phase":"executionAdmitted")", R"("phase":"available")"),
         CompanionFailure::responseUnconfirmed},
    };
    for (const Case& c : cases)
        EXPECT_EQ(CompanionLaunchReply::decode(c.document).error(), c.failure) << c.what;
}

} // namespace
} // namespace pelorin
