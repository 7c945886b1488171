/*
 * Holds the launch binding to its written form: the exact JSON bytes of a valid binding, the
 * values it refuses to write, the bound on a document's length, and reading the operation back out
 * of a document. Most tests start from one valid binding and change a copy of it or of its text,
 * so a failure points at the single thing that was changed.
 */
#include "companion/agent/LocalGatewayLaunchBinding.h"

#include <gtest/gtest.h>

#include <climits>
#include <functional>
#include <optional>
#include <string>

namespace pelorin {
namespace launch_binding_test {

// The three digests are all 64 lower-case hexadecimal characters but differ from each other, so a
// text that mixed up two of the members would not match the expected one.
const std::string intentDigest(64, 'a');
const std::string gateDigest = "0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef";
const std::string configDigest(64, 'f');

// Returns a fresh binding each time, which callers may alter freely. The schema is left at its
// default, which the expected text shows to be 1.
LocalGatewayLaunchBinding validBinding()
{
    LocalGatewayLaunchBinding binding;
    binding.operationID = "0f8e2b4a-9c1d-4e6f-8a7b-3c2d1e0f9a8b";
    binding.intentDigest = intentDigest;
    binding.executionGateDigest = gateDigest;
    binding.nodePID = 4242;
    binding.configSelectionDigest = configDigest;
    return binding;
}

TEST(LaunchBinding, WritesSortedCompactTextAndTheSameBytesEachTime)
{
    const auto binding = validBinding();
    const auto text = binding.canonicalData();
    ASSERT_TRUE(text);
    // Members stand in byte order of their names, without spaces, and the process id is a bare
    // number while the digests and the operation are quoted.
    EXPECT_EQ(*text, R"({"configSelectionDigest":")" + configDigest + R"(","executionGateDigest":")" + gateDigest
                         + R"(","intentDigest":")" + intentDigest
                         + R"(","nodePID":4242,"operationID":"0f8e2b4a-9c1d-4e6f-8a7b-3c2d1e0f9a8b","schema":1})");
    EXPECT_EQ(binding.canonicalData().value(), *text);

    // The largest process id still leaves the document far below the bound.
    auto widest = binding;
    // The digests and the operation have fixed lengths, so the process id is what can widen a
    // valid document: 2147483647 has ten digits where 4242 has four, six bytes more.
    widest.nodePID = INT_MAX;
    const auto wide = widest.canonicalData();
    ASSERT_TRUE(wide);
    EXPECT_LT(wide->size(), LocalGatewayLaunchBinding::limit);
}

TEST(LaunchBinding, RefusesEveryValueOutsideItsRules)
{
    using Change = std::function<void(LocalGatewayLaunchBinding&)>;
    // A pointer to member lets the same six changes run against each digest. The changes capture
    // it by value because they are called after this lambda has returned. 'A' and 'F' are the ends
    // of the upper-case hexadecimal letters, and 'g' is the first letter past the lower-case ones.
    const auto digestCases = [](std::string LocalGatewayLaunchBinding::*member) {
        return std::vector<Change>{
            [member](auto& b) { b.*member = std::string(63, 'a'); },
            [member](auto& b) { b.*member = std::string(65, 'a'); },
            [member](auto& b) { (b.*member)[10] = 'A'; },
            [member](auto& b) { (b.*member)[10] = 'F'; },
            [member](auto& b) { (b.*member)[0] = 'g'; },
            [member](auto& b) { b.*member = ""; },
        };
    };
    struct Case {
        std::string what;
        Change change;
    };
    std::vector<Case> cases = {
        {"schema 2", [](auto& b) { b.schema = 2; }},
        {"schema 0", [](auto& b) { b.schema = 0; }},
        {"node pid 0", [](auto& b) { b.nodePID = 0; }},
        {"node pid -1", [](auto& b) { b.nodePID = -1; }},
        {"the zero operation", [](auto& b) { b.operationID = "00000000-0000-0000-0000-000000000000"; }},
        {"operation in upper case", [](auto& b) { b.operationID = "0F8E2B4A-9C1D-4E6F-8A7B-3C2D1E0F9A8B"; }},
        {"operation with one upper-case letter", [](auto& b) { b.operationID[1] = 'F'; }},
        {"operation in braces", [](auto& b) { b.operationID = "{" + b.operationID + "}"; }},
        {"operation without hyphens", [](auto& b) { b.operationID = "0f8e2b4a9c1d4e6f8a7b3c2d1e0f9a8b"; }},
        {"operation with a space", [](auto& b) { b.operationID += " "; }},
        {"operation empty", [](auto& b) { b.operationID.clear(); }},
    };
    const std::pair<const char*, std::string LocalGatewayLaunchBinding::*> digests[] = {
        {"intent digest", &LocalGatewayLaunchBinding::intentDigest},
        {"execution gate digest", &LocalGatewayLaunchBinding::executionGateDigest},
        {"configuration digest", &LocalGatewayLaunchBinding::configSelectionDigest},
    };
    for (const auto& [name, member] : digests) {
        // Numbers the changes from 1 in the order listed above, so a trace of "intent digest #3"
        // means the one that puts 'A' at index 10.
        int n = 0;
        for (auto& change : digestCases(member))
            cases.push_back({std::string(name) + " #" + std::to_string(++n), change});
    }

    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // A new valid binding for each case keeps one change from hiding behind another.
        auto binding = validBinding();
        c.change(binding);
        const auto text = binding.canonicalData();
        // Must stop the test when a value is accepted, since the next check reads the error of a
        // refusal.
        ASSERT_FALSE(text) << *text;
        EXPECT_EQ(text.error(), CompanionFailure::invalidRequest);
    }
}

TEST(LaunchBinding, DocumentsAreBoundAt1024Bytes)
{
    // The bound is inclusive: 1024 bytes come back unchanged, and one byte more is refused.
    const std::string atLimit(1024, 'x');
    const auto kept = LocalGatewayLaunchBinding::bounded(atLimit);
    ASSERT_TRUE(kept);
    EXPECT_EQ(*kept, atLimit);

    const auto refused = LocalGatewayLaunchBinding::bounded(std::string(1025, 'x'));
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), CompanionFailure::invalidRequest);
}

// What a process's environment says of its launch: the operation of a document as the gateway
// child wrote it, and nothing of anything else.
TEST(LaunchBinding, TheOperationIsReadBackOnlyFromADocumentItWrote)
{
    const std::string written = validBinding().canonicalData().value();
    struct Row {
        const char* name;
        std::string document;
        std::optional<std::string> operation;
    };
    // The reordered row cuts the written text between its opening brace and its last member, then
    // puts the schema first. It is still valid JSON with the same values, so only the order of
    // members can make it unreadable here.
    const Row rows[] = {
        {"as written", written, "0f8e2b4a-9c1d-4e6f-8a7b-3c2d1e0f9a8b"},
        {"empty", "", std::nullopt},
        {"not JSON", "operationID=0f8e2b4a-9c1d-4e6f-8a7b-3c2d1e0f9a8b", std::nullopt},
        {"the operation alone", R"({"operationID":"0f8e2b4a-9c1d-4e6f-8a7b-3c2d1e0f9a8b"})", std::nullopt},
        {"its members in another order", R"({"schema":1,)" + written.substr(1, written.rfind(R"(,"schema")") - 1) + "}",
         std::nullopt},
        {"an upper-case operation", [&] {
             // The digests do not contain these eight characters, so the replacement touches the
             // operation alone and keeps the document's length.
             std::string upper = written;
             upper.replace(upper.find("0f8e2b4a"), 8, "0F8E2B4A");
             return upper;
         }(), std::nullopt},
        {"past the bound", written + std::string(LocalGatewayLaunchBinding::limit, ' '), std::nullopt},
    };
    // Expectations rather than assertions, so one wrong row does not keep the later ones from
    // being checked.
    for (const Row& row : rows)
        EXPECT_EQ(LocalGatewayLaunchBinding::operationOf(row.document), row.operation) << row.name;
}

} // namespace launch_binding_test
} // namespace pelorin
