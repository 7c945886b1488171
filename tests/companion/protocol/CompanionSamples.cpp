/*
 * Builds the valid messages that the protocol tests start from, and edits message text. The launch
 * request and the running status share operation uuid('1') and one selection, so they describe the
 * same launch; changing either value in one builder breaks that match.
 */
#include "CompanionSamples.h"

#include "TestCertificate.h"

#include <gtest/gtest.h>

namespace pelorin::testing {

// Fills 36 characters and sets four hyphens, which leaves groups of 8, 4, 4, 4 and 12. The parse
// result is dereferenced directly, so c must be a hexadecimal digit.
Uuid uuid(char c)
{
    std::string text(36, c);
    for (const std::size_t i : {8, 13, 18, 23})
        text[i] = '-';
    return *Uuid::parse(text);
}

// Each digest repeats a different digit, so two swapped members show up in a comparison.
CompanionLaunchSelection sampleSelection()
{
    return CompanionLaunchSelection{
        .hostID = hostID,
        .revision = digest('d'),
        .packageRelease = "2025.1-r_1",
        .packageDigest = digest('a'),
        .launchSelectionDigest = digest('b'),
        .configSelectionDigest = digest('c'),
    };
}

CompanionLaunchRequest sampleLaunchRequest()
{
    return CompanionLaunchRequest{.schema = 2, .operationID = uuid('1'), .expected = sampleSelection()};
}

CompanionLaunchStatus runningStatus()
{
    return CompanionLaunchStatus{
        .selection = sampleSelection(),
        .operationID = uuid('1'),
        .phase = CompanionLaunchPhase::executionAdmitted,
        .retirement = CompanionRetirementAvailability::unavailable,
        .intentDigest = digest('e'),
        .stoppedByBootChange = std::nullopt,
    };
}

CompanionLaunchStatus availableStatus()
{
    return CompanionLaunchStatus{
        .selection = sampleSelection(),
        .operationID = std::nullopt,
        .phase = CompanionLaunchPhase::available,
        .retirement = CompanionRetirementAvailability::unavailable,
        .intentDigest = std::nullopt,
        .stoppedByBootChange = std::nullopt,
    };
}

CompanionLocalEndpoint sampleEndpoint()
{
    // Made on the first call and kept, so every endpoint in one process carries the same
    // certificate.
    static const auto certificate = testCertificate();
    return CompanionLocalEndpoint{
        .schema = 1,
        .hostID = hostID,
        .incarnationID = uuid('7'),
        .origin = "https://127.0.0.1:8443",
        .certificateDER = certificate,
    };
}

std::string replaced(std::string text, const std::string& from, const std::string& to)
{
    const auto at = text.find(from);
    EXPECT_NE(at, std::string::npos) << from << " is not in " << text;
    // EXPECT_NE records a failure but does not return, and replacing at npos would throw
    // std::out_of_range.
    if (at != std::string::npos)
        text.replace(at, from.size(), to);
    return text;
}

} // namespace pelorin::testing
