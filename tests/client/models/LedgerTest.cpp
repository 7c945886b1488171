/*
 * Exercises the JSON decoding of ledger summaries, decisions and reply targets. Each test feeds a
 * short JSON text to decodeJson and checks either the decoded value or the path in the reported
 * error. Across the tests the pattern is that an absent or null optional key yields a default and
 * an unknown key is skipped, while a value of the wrong type fails the whole decode. Reply targets
 * are looser: any object decodes, and a field of the wrong type is passed over. The tests share no
 * state, so each can run alone.
 */
#include "client/models/LedgerDecisions.h"
#include "client/models/LedgerSummary.h"

#include <gtest/gtest.h>

namespace pelorin {
namespace {

TEST(LedgerTest, EmptySummaryTakesEveryDefault)
{
    // The summary has no required key, so an empty object decodes to the same value as a
    // default-constructed struct. A new field whose decoding default differs from its member
    // initializer would break this equality.
    const auto summary = decodeJson<BrackwellSummary>("{}");
    ASSERT_TRUE(summary);
    EXPECT_EQ(*summary, BrackwellSummary{});
    EXPECT_EQ(summary->generatedAt, 0);
    EXPECT_EQ(summary->eventCount, std::nullopt);
    EXPECT_EQ(summary->ravlin, (BrackwellRavlinTotals{0, 0, 0, {}}));
    EXPECT_TRUE(summary->projects.empty());

    // Both a null and an empty nested object must give the same zero totals as leaving the key
    // out.
    for (const char* ravlin : {R"({"ravlin":null})", R"({"ravlin":{}})"})
        EXPECT_EQ(decodeJson<BrackwellSummary>(ravlin).value().ravlin, summary->ravlin) << ravlin;
    // Giving only part of the nested object is enough: taskCounts is filled although the other
    // totals are absent. The at() call throws if the key was dropped, which also fails the test.
    EXPECT_EQ(decodeJson<BrackwellSummary>(R"({"ravlin":{"taskCounts":{"ready":7}}})").value().ravlin.taskCounts.at("ready"),
              7);
}

TEST(LedgerTest, ProjectDefaultsComeFromItsIdentifier)
{
    const auto summary = decodeJson<BrackwellSummary>(R"({"projects":[{"id":"mobile-app"}]})");
    ASSERT_TRUE(summary);
    const BrackwellProjectSummary& project = summary->projects.at(0);
    // With only an id given, the name is copied from the id, the status has no value, the project
    // is enabled and its weight is 3. The trailing braces are the empty collections.
    EXPECT_EQ(project, (BrackwellProjectSummary{"mobile-app", "mobile-app", std::nullopt, true, 3, {}, {}, {}}));
    // A null name falls back to the id just as an absent one does; a name that is given wins over
    // the id.
    EXPECT_EQ(decodeJson<BrackwellProjectSummary>(R"({"id":"m","name":null})").value().name, "m");
    EXPECT_EQ(decodeJson<BrackwellProjectSummary>(R"({"id":"m","name":"Mobile"})").value().name, "Mobile");
}

TEST(LedgerTest, WrongTypesFailTheWholeSummary)
{
    // The path names the exact spot of the failure: object keys are joined by dots and array
    // positions are zero-based in brackets. A missing required key is reported at the place where
    // it should have been, as in projects[0].id.
    struct Case {
        const char* text;
        const char* path;
    };
    // Numbers and booleans are not converted from strings, and counts and weights must be whole,
    // so 2.5 and 1.5 fail. A fault deep inside one project is enough to lose the whole summary.
    // When the top-level value itself is not an object the path is empty, since there is no key to
    // name.
    const Case cases[] = {
        {R"({"projects":[{"id":"a","weight":2.5}]})", "projects[0].weight"},
        {R"({"projects":[{"id":"a","weight":"2"}]})", "projects[0].weight"},
        {R"({"projects":[{"id":"a","enabled":"true"}]})", "projects[0].enabled"},
        {R"({"projects":[{"name":"a"}]})", "projects[0].id"},
        {R"({"projects":[{"id":"a","openOwnerNotes":[{"noteId":"n"}]}]})", "projects[0].openOwnerNotes[0].text"},
        {R"({"projects":[{"id":"a","topReadyTasks":[{"id":"t"}]}]})", "projects[0].topReadyTasks[0].title"},
        {R"({"projects":[{"id":"a","taskCounts":{"ready":1.5}}]})", "projects[0].taskCounts.ready"},
        {R"({"eventCount":"549"})", "eventCount"},
        {R"({"generatedAt":"now"})", "generatedAt"},
        {R"({"ravlin":{"projects":true}})", "ravlin.projects"},
        {R"({"ravlin":[]})", "ravlin"},
        {R"([])", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const auto summary = decodeJson<BrackwellSummary>(c.text);
        // The error is read only once the decode is known to have failed, so this check must stop
        // the test.
        ASSERT_FALSE(summary);
        EXPECT_EQ(summary.error().path, c.path);
    }
    // The first failure in key order is the one reported.
    EXPECT_EQ(decodeJson<BrackwellSummary>(R"({"projects":5,"generatedAt":"x"})").error().path, "generatedAt");
}

TEST(LedgerTest, NullsGiveDefaultsAndStrangeKeysAreIgnored)
{
    // The keys colour and pinned are unknown at two different depths, so ignoring strange keys
    // must work in nested records too, not just at the top level.
    const auto summary = decodeJson<BrackwellSummary>(R"({"projects":[{"id":"a","status":null,"colour":"red",
        "openOwnerNotes":[{"noteId":"n","text":"Ship it","addedAt":null,"pinned":true}],
        "topReadyTasks":[{"id":"t","title":"Fix","priority":null,"stale":null}]}]})");
    ASSERT_TRUE(summary) << summary.error().message().toStdString();
    const BrackwellProjectSummary& project = summary->projects.at(0);
    EXPECT_EQ(project.status, std::nullopt);
    EXPECT_EQ(project.openOwnerNotes.at(0), (BrackwellOwnerNote{"n", "Ship it", std::nullopt}));
    // A null becomes no value for priority, but false for stale, which is a plain flag with a
    // default.
    EXPECT_EQ(project.topReadyTasks.at(0), (BrackwellTaskStub{"t", "Fix", std::nullopt, false}));
}

TEST(LedgerTest, SummaryEquality)
{
    const auto ab = decodeJson<BrackwellSummary>(R"({"projects":[{"id":"a"},{"id":"b"}]})");
    const auto ba = decodeJson<BrackwellSummary>(R"({"projects":[{"id":"b"},{"id":"a"}]})");
    // Projects are a sequence, so the same two projects in another order make a different summary.
    EXPECT_NE(ab.value(), ba.value());
    const auto counts1 = decodeJson<BrackwellSummary>(R"({"ravlin":{"taskCounts":{"ready":1,"doing":2}}})");
    const auto counts2 = decodeJson<BrackwellSummary>(R"({"ravlin":{"taskCounts":{"doing":2,"ready":1}}})");
    // Task counts are looked up by key, so the order in which the keys were written leaves no
    // trace in the value.
    EXPECT_EQ(counts1.value(), counts2.value());
}

TEST(LedgerTest, DecisionDefaults)
{
    const auto decision = decodeJson<BrackwellDecision>(R"({"id":"d","q":"Ship?"})");
    ASSERT_TRUE(decision);
    // Only id and q are set by hand; everything else comes from the member initializers. The
    // comparison therefore ties the decoder's defaults to those of the struct, and the checks
    // after it pin the actual values, which the comparison alone would not.
    BrackwellDecision expected;
    expected.id = "d";
    expected.q = "Ship?";
    EXPECT_EQ(*decision, expected);
    EXPECT_EQ(decision->kind, "question");
    EXPECT_EQ(decision->priority, 3);
    EXPECT_FALSE(decision->cleared);
    EXPECT_FALSE(decision->requiresOwnerDirection);
    EXPECT_FALSE(decision->answerable);
    EXPECT_TRUE(decision->allowFreeText);
    EXPECT_TRUE(decision->blocks.isEmpty());
    EXPECT_EQ(decision->askedAt, std::nullopt);
}

TEST(LedgerTest, DecisionMembers)
{
    struct Case {
        const char* member;
        bool decodes;
        // Rows that must fail leave this empty. A row that decodes has to supply it, because
        // calling an empty std::function throws.
        std::function<bool(const BrackwellDecision&)> check = nullptr;
    };
    // A whole number written as 3.0 counts as an integer, while 3.5, a quoted 3 and the
    // unrepresentably large 1e30 fail. The askedAt time is a number that keeps its fraction, so
    // the half in 1775000000000.5 survives and a textual time is refused. An option needs its
    // label; its detail may be missing.
    const Case cases[] = {
        {R"("kind":null)", true, [](const auto& d) { return d.kind == "question"; }},
        {R"("kind":"notice")", true, [](const auto& d) { return d.kind == "notice"; }},
        {R"("allowFreeText":null)", true, [](const auto& d) { return d.allowFreeText; }},
        {R"("allowFreeText":false)", true, [](const auto& d) { return !d.allowFreeText; }},
        {R"("priority":3.0)", true, [](const auto& d) { return d.priority == 3; }},
        {R"("priority":3.5)", false},
        {R"("priority":"3")", false},
        {R"("index":1e30)", false},
        {R"("askedAt":1775000000000)", true, [](const auto& d) { return d.askedAt == 1775000000000.0; }},
        {R"("askedAt":1775000000000.5)", true, [](const auto& d) { return d.askedAt == 1775000000000.5; }},
        {R"("askedAt":"2026-08-16T09:12:00Z")", false},
        {R"("options":[{"label":"Yes"}])", true,
         [](const auto& d) { return d.options == std::vector{BrackwellDecisionOption{"Yes", std::nullopt, false}}; }},
        {R"("options":[{"detail":"x"}])", false},
        {R"("cleared":"no")", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.member);
        // Each member is spliced into an otherwise valid decision, so the outcome depends on that
        // member alone. For the first row the text becomes {"id":"d","q":"Ship?","kind":null}.
        const auto decoded = decodeJson<BrackwellDecision>(QByteArray(R"({"id":"d","q":"Ship?",)") + c.member + "}");
        ASSERT_EQ(decoded.has_value(), c.decodes);
        if (decoded) {
            EXPECT_TRUE(c.check(*decoded));
        }
    }

    // One bad decision fails the whole list.
    const auto list = decodeJson<std::vector<BrackwellDecision>>(R"([{"id":"a","q":"?"},{"id":"b"}])");
    // The path starts with the list position because the top-level value is an array: the second
    // element, index 1, has no q.
    ASSERT_FALSE(list);
    EXPECT_EQ(list.error().path, "[1].q");

    const auto ab = decodeJson<BrackwellDecision>(R"({"id":"d","q":"?","options":[{"label":"A"},{"label":"B"}]})");
    const auto ba = decodeJson<BrackwellDecision>(R"({"id":"d","q":"?","options":[{"label":"B"},{"label":"A"}]})");
    // The order of the options is part of the decision, so swapping A and B makes it unequal.
    EXPECT_NE(ab.value(), ba.value());
}

TEST(LedgerTest, ReplyTargets)
{
    using R = DecisionReplyTo;
    struct Case {
        const char* text;
        std::optional<R> expected;  // no value: fails
    };
    // A managed target takes aid when it is a string and otherwise falls back to id, so the number
    // 7 gives a1 while "x" wins over a1. With neither, it is still managed but holds no value. A
    // tty of the wrong type or a missing one becomes the empty string. The kind is matched by
    // exact case, and an unrecognised or non-string kind gives None instead of an error; only a
    // top-level value that is not an object fails.
    const Case cases[] = {
        {R"({"kind":"managed","aid":7,"id":"a1"})", R{R::Managed{"a1"}}},
        {R"({"kind":"managed","aid":"x","id":"a1"})", R{R::Managed{"x"}}},
        {R"({"kind":"managed"})", R{R::Managed{}}},
        {R"({"kind":"tty"})", R{R::Tty{""}}},
        {R"({"kind":"tty","tty":"ttys004"})", R{R::Tty{"ttys004"}}},
        {R"({"kind":"tty","tty":4})", R{R::Tty{""}}},
        {R"({"kind":"TTY","tty":"ttys004"})", R{R::None{}}},
        {R"({"kind":3})", R{R::None{}}},
        {R"({})", R{R::None{}}},
        {R"("tty")", std::nullopt},
        {R"(null)", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const auto decoded = decodeJson<DecisionReplyTo>(c.text);
        // Compares success with whether the row expects a value, so dereferencing both sides below
        // is valid.
        ASSERT_EQ(decoded.has_value(), c.expected.has_value());
        if (decoded) {
            EXPECT_EQ(*decoded, *c.expected);
        }
    }
    // A managed target without an identifier must stay distinct from no target at all, and from
    // one whose identifier is present but empty.
    EXPECT_NE(R{R::Managed{}}, R{R::None{}});
    EXPECT_NE(R{R::Managed{""}}, R{R::Managed{}});
}

} // namespace
} // namespace pelorin
