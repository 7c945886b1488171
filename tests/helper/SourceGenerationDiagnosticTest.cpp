#include "helper/SourceGenerationDiagnostic.h"

#include <gtest/gtest.h>

namespace pelorin {
namespace {

using Diagnostic = SourceGenerationDiagnostic;
using Kind = Diagnostic::Classification::Kind;
using Category = Diagnostic::Category;

Diagnostic::ComponentHashes hashes(const std::string& tag)
{
    return {"s" + tag, "t" + tag, "f" + tag, "l" + tag, "a" + tag, "e" + tag};
}

TEST(SourceGenerationDiagnosticTest, ClassifyAndExplain)
{
    Diagnostic diagnostic;
    diagnostic.record("window:1", "g1", hashes("1"));
    diagnostic.record("window:1", "g1", hashes("2"));  // the first hashes stay
    diagnostic.record("window:1", "g2", hashes("3"));

    auto foregroundAndApp = hashes("1");
    foregroundAndApp.foreground = "other";
    foregroundAndApp.appIdentity = "other";
    auto layoutAndTopology = hashes("1");
    layoutAndTopology.layout = "moved";
    layoutAndTopology.topology = "new display";

    const struct {
        const char* name;
        std::string id, generation;
        bool present;
        std::optional<Diagnostic::ComponentHashes> current;
        Kind kind;
        std::string text;
    } cases[] = {
        {"identical", "window:1", "g1", true, hashes("1"), Kind::matched, "no tracked component changed"},
        {"later hashes ignored", "window:1", "g1", true, hashes("2"), Kind::changed,
            "changed: session, topology, foreground, layout, appIdentity, targetEpoch"},
        {"new generation is its own entry", "window:1", "g2", true, hashes("3"), Kind::matched,
            "no tracked component changed"},
        {"two components", "window:1", "g1", true, foregroundAndApp, Kind::changed,
            "changed: foreground, appIdentity"},
        {"fixed order", "window:1", "g1", true, layoutAndTopology, Kind::changed, "changed: topology, layout"},
        {"target gone", "window:1", "g1", false, hashes("1"), Kind::targetDisappeared, "target is no longer present"},
        {"no baseline beats target gone", "window:9", "g1", false, hashes("1"), Kind::baselineUnavailable,
            "no baseline available for this exact source and generation"},
        {"no current hashes", "window:1", "g1", true, std::nullopt, Kind::baselineUnavailable,
            "no baseline available for this exact source and generation"},
    };
    for (const auto& c : cases) {
        const auto classification = diagnostic.classify(c.id, c.generation, c.present, c.current);
        EXPECT_EQ(classification.kind, c.kind) << c.name;
        EXPECT_EQ(Diagnostic::explanation(classification), c.text) << c.name;
    }
    EXPECT_EQ("Source, foreground, process or geometry changed; capture a fresh frame ("
            + Diagnostic::explanation(diagnostic.classify("window:1", "g1", true, foregroundAndApp)) + ")",
        "Source, foreground, process or geometry changed; capture a fresh frame (changed: foreground, appIdentity)");
    EXPECT_EQ(Diagnostic::explanation({Kind::changed, {}}), "changed: ");
}

TEST(SourceGenerationDiagnosticTest, OldestPairGoesAfter33)
{
    Diagnostic diagnostic;
    for (int i = 1; i <= 33; ++i)
        diagnostic.record("window:" + std::to_string(i), "g", hashes(std::to_string(i)));
    EXPECT_EQ(diagnostic.size(), Diagnostic::capacity);
    EXPECT_EQ(diagnostic.classify("window:1", "g", true, hashes("1")).kind, Kind::baselineUnavailable);
    for (int i = 2; i <= 33; ++i) {
        const auto tag = std::to_string(i);
        EXPECT_EQ(diagnostic.classify("window:" + tag, "g", true, hashes(tag)).kind, Kind::matched) << i;
    }
    // Classifying does not make a pair younger: window:2 is the next to go.
    diagnostic.record("window:34", "g", hashes("34"));
    EXPECT_EQ(diagnostic.classify("window:2", "g", true, hashes("2")).kind, Kind::baselineUnavailable);
    EXPECT_EQ(diagnostic.classify("window:3", "g", true, hashes("3")).kind, Kind::matched);
    // Recording a known pair again adds nothing and evicts nothing.
    diagnostic.record("window:3", "g", hashes("x"));
    EXPECT_EQ(diagnostic.classify("window:3", "g", true, hashes("3")).kind, Kind::matched);
    EXPECT_EQ(diagnostic.size(), Diagnostic::capacity);
}

TEST(SourceGenerationDiagnosticTest, CategoriesByExactRawValue)
{
    for (const Category c : Diagnostic::allCategories)
        EXPECT_EQ(Diagnostic::category(Diagnostic::rawValue(c)), c);
    EXPECT_EQ(Diagnostic::category("Layout"), std::nullopt);
    EXPECT_EQ(Diagnostic::category("layout "), std::nullopt);
}

} // namespace
} // namespace pelorin
