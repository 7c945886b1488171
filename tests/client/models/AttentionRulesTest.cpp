/*
 * Checks the rules that decide how an attention item is shown and acted on: whether its proof is
 * live, whether an approval has lapsed, which name and headline it gets, whether a direction is
 * valid, and when advice or reviewed options are offered. The tests are mostly tables whose cases
 * alter a fresh fixture or fill in a row. The rules build on one another: reviewed options need
 * both a saved project request and a valid direction, so the later fixture combines the earlier
 * helpers. Time is passed in as a constant, which keeps the boundary cases exact.
 */
#include "client/models/AttentionAnswer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>

// Named apart from the other attention tests that share a unity batch.
namespace pelorin::attention_rules_test {

// A double holds whole milliseconds of this size exactly, so one more or one less is a true
// boundary.
constexpr double nowMs = 1775000000000;

AttentionProvenance proof(const char* scope, std::optional<double> verifiedAt, const char* basis)
{
    return {QString::fromUtf8(scope), verifiedAt, QString::fromUtf8(basis)};
}

TEST(AttentionRulesTest, LiveProofHoldsForThirtySecondsFromItsVerification)
{
    struct Case {
        AttentionProvenance provenance;
        bool live;
    };
    // Infinity lies after any finite time, so it fails as a future time would. NaN makes ordered
    // comparisons false, so a rule that only rejects times out of range would let it through.
    const double inf = std::numeric_limits<double>::infinity();
    // The window includes both ends: a proof 30,000 ms old or verified right now holds, one 30,001
    // ms old or 1 ms ahead does not. A fresh time is not enough, since the scope has to match in
    // exact case and the basis must be one that proves a live session, which "saved-owner-file"
    // does not.
    const Case cases[] = {
        {proof("live-session", nowMs - 30000, "owned-provider-request"), true},
        {proof("live-session", nowMs - 30001, "owned-provider-request"), false},
        {proof("live-session", nowMs, "process-bound-hook"), true},
        {proof("live-session", nowMs + 1, "process-bound-rollout"), false},
        {proof("live-session", std::nullopt, "process-bound-hook"), false},
        {proof("live-session", inf, "process-bound-hook"), false},
        {proof("live-session", std::nan(""), "process-bound-hook"), false},
        {proof("live-session", nowMs - 10, "saved-owner-file"), false},
        {proof("Live-Session", nowMs - 10, "owned-provider-request"), false},
        {proof("saved-project", nowMs - 10, "owned-provider-request"), false},
    };
    for (const Case& c : cases) {
        // Several cases share scope and basis, so the trace adds the distance from `nowMs` to tell
        // them apart. A missing time is printed as if it were -1.
        SCOPED_TRACE(c.provenance.scope.toStdString() + " " + c.provenance.basis.toStdString() + " " +
                     std::to_string(c.provenance.verifiedAt.value_or(-1) - nowMs));
        EXPECT_EQ(verifiesLive(c.provenance, nowMs), c.live);
    }
}

// The title is fixed because the headline test expects it as the fallback. Expiry, provenance,
// revision and host are left for the callers to set.
AttentionRow row(const char* source, const char* kind, const char* status)
{
    AttentionRow r;
    r.id = QStringLiteral("a1");
    r.source = QString::fromUtf8(source);
    r.kind = QString::fromUtf8(kind);
    r.status = QString::fromUtf8(status);
    r.title = QStringLiteral("Title");
    return r;
}

TEST(AttentionRulesTest, LapsedManagedApprovals)
{
    struct Case {
        AttentionRow row;
        std::optional<double> expiresAt;
        bool lapsed;
    };
    // A waiting managed approval lapses once its expiry is reached, and a time equal to `nowMs`
    // counts as reached; without an expiry it does not lapse. A status of "expired" is enough by
    // itself, even with the expiry still 100 s ahead. The same waiting row from another source, or
    // an expired question, is not covered by the rule.
    const Case cases[] = {
        {row("managed", "approval", "waiting"), nowMs, true},
        {row("managed", "approval", "waiting"), nowMs + 1, false},
        {row("managed", "approval", "waiting"), std::nullopt, false},
        {row("zorevu-hook", "approval", "waiting"), nowMs, false},
        {row("managed", "approval", "expired"), nowMs + 100000, true},
        {row("managed", "question", "expired"), std::nullopt, false},
    };
    for (const Case& c : cases) {
        AttentionRow r = c.row;
        r.expiresAt = c.expiresAt;
        SCOPED_TRACE((r.source + " " + r.kind + " " + r.status).toStdString());
        EXPECT_EQ(lapsedManagedApproval(r, nowMs), c.lapsed);
    }
}

TEST(AttentionRulesTest, ProviderNames)
{
    // Several sources can share one name. The match is by exact case, so "Codex" gets the same
    // fallback "Session" as the empty source and "saved-answer".
    const std::pair<const char*, const char*> cases[] = {
        {"codex", "Codex"}, {"codex-external", "Codex"}, {"managed", "Zorevu"}, {"zorevu-hook", "Zorevu"},
        {"owner", "Project board"}, {"dropdir", "Agent"}, {"tower", "Agent"}, {"", "Session"},
        {"Codex", "Session"}, {"saved-answer", "Session"},
    };
    for (const auto& [source, name] : cases)
        EXPECT_EQ(provider(row(source, "question", "waiting")), QString::fromUtf8(name)) << source;
}

TEST(AttentionRulesTest, SavedProjectRequests)
{
    struct Case {
        const char* source;
        std::optional<AttentionProvenance> provenance;
        bool saved;
    };
    // Without provenance the source decides. With it, the provenance overrules the source in both
    // directions: an "owner" row with live proof is not saved, and a "managed" row with saved
    // proof is. The scope "saved-project" does not suffice, as the basis has to be a saved file as
    // well.
    const Case cases[] = {
        {"owner", std::nullopt, true},
        {"dropdir", std::nullopt, true},
        {"managed", std::nullopt, false},
        {"owner", proof("live-session", nowMs, "owned-provider-request"), false},
        {"managed", proof("saved-project", std::nullopt, "saved-dropdir-file"), true},
        {"owner", proof("saved-project", std::nullopt, "saved-owner-file"), true},
        {"owner", proof("saved-project", std::nullopt, "process-bound-hook"), false},
    };
    for (const Case& c : cases) {
        AttentionRow r = row(c.source, "question", "waiting");
        r.provenance = c.provenance;
        SCOPED_TRACE(c.source);
        EXPECT_EQ(isSavedProjectRequest(r), c.saved);
    }
}

TEST(AttentionRulesTest, HeadlineIsTheQuestionsOwnWordingWhenItHasAny)
{
    struct Case {
        const char* kind;
        const char* summary;
        const char* headline;
    };
    // A summary with visible text is returned whole, with its outer spaces and line end; a blank
    // or empty one gives way to the title. An approval keeps its title although it has a summary.
    const Case cases[] = {
        {"question", "  Ship it?\n", "  Ship it?\n"},
        {"question", " \n\t ", "Title"},
        {"question", "", "Title"},
        {"approval", "Run this", "Title"},
    };
    for (const Case& c : cases) {
        AttentionRow r = row("managed", c.kind, "waiting");
        r.summary = QString::fromUtf8(c.summary);
        EXPECT_EQ(sourceQuestionHeadline(r), QString::fromUtf8(c.headline)) << c.kind << " " << c.summary;
    }
}

// The optional members stay empty because an explicit request may not carry a review time, an
// advice id or options; the table below refuses it with any one of them.
AttentionDirection explicitDirection(const char* status = "required")
{
    return {QString::fromUtf8(status), QStringLiteral("explicit-request"), QStringLiteral("Ship it?"),
            QStringLiteral("It blocks the release."), std::nullopt, std::nullopt, std::nullopt};
}

// Changing the basis alone would not do: a source review also needs the time it was made.
AttentionDirection reviewedDirection()
{
    AttentionDirection d = explicitDirection();
    d.basis = QStringLiteral("source-review");
    d.reviewedAt = nowMs - 60000;
    return d;
}

// The ids and labels equal those of the choices in reviewedDetail(), which lets these options
// stand in for them.
std::vector<AttentionDirectionOption> twoOptions()
{
    return {{QStringLiteral("choice-0"), QStringLiteral("Yes"), QStringLiteral("Ship now")},
            {QStringLiteral("choice-1"), QStringLiteral("No"), QStringLiteral("Wait")}};
}

TEST(AttentionRulesTest, DirectionValidity)
{
    struct Case {
        const char* name;
        std::function<void(AttentionDirection&)> change;
        bool valid;
        // A plain function pointer, so that cases on a reviewed direction can leave it out. The
        // explicit cases wrap their call in a lambda because explicitDirection takes a parameter,
        // and a default argument does not change a function's type to fit this pointer.
        AttentionDirection (*base)() = reviewedDirection;
    };
    // The letter takes two bytes, so 1,000 of them reach the limit exactly and one more "x" passes
    // it. A count of characters would accept both.
    const QString q2000 = QString(1000, QChar(u'é'));  // 2,000 bytes of UTF-8
    // A review time of `nowMs` passes, while 0, infinity and a second ahead fail. An advice id has
    // 1 to 256 characters; a space or slash is refused, and so is a final line end, which a
    // pattern ending in $ can let through. In the "why" text a tab, a line feed and a C1 control
    // pass, but a carriage return, DEL or nothing but whitespace does not.
    const Case cases[] = {
        {"explicit, bare", [](AttentionDirection&) {}, true, [] { return explicitDirection(); }},
        {"explicit, informational", [](AttentionDirection& d) { d.status = "informational"; }, true,
         [] { return explicitDirection(); }},
        {"explicit, resolved", [](AttentionDirection& d) { d.status = "resolved"; }, true,
         [] { return explicitDirection(); }},
        {"explicit, needs-review", [](AttentionDirection& d) { d.status = "needs-review"; }, true,
         [] { return explicitDirection(); }},
        {"explicit with a review time", [](AttentionDirection& d) { d.reviewedAt = nowMs - 1; }, false,
         [] { return explicitDirection(); }},
        {"explicit with an advice id", [](AttentionDirection& d) { d.adviceRequestId = "a"; }, false,
         [] { return explicitDirection(); }},
        {"unknown status", [](AttentionDirection& d) { d.status = "Required"; }, false,
         [] { return explicitDirection(); }},
        {"unknown basis", [](AttentionDirection& d) { d.basis = "guess"; }, false},
        {"reviewed a minute ago", [](AttentionDirection&) {}, true},
        {"reviewed, informational", [](AttentionDirection& d) { d.status = "informational"; }, true},
        {"no review time", [](AttentionDirection& d) { d.reviewedAt.reset(); }, false},
        {"review time 0", [](AttentionDirection& d) { d.reviewedAt = 0; }, false},
        {"review time infinite", [](AttentionDirection& d) { d.reviewedAt = std::numeric_limits<double>::infinity(); },
         false},
        {"review time now", [](AttentionDirection& d) { d.reviewedAt = nowMs; }, true},
        {"review a second ahead", [](AttentionDirection& d) { d.reviewedAt = nowMs + 1000; }, false},
        {"advice id", [](AttentionDirection& d) { d.adviceRequestId = "Adv_1.2:3-x"; }, true},
        {"advice id of 256", [](AttentionDirection& d) { d.adviceRequestId = QString(256, QChar(u'a')); }, true},
        {"advice id of 257", [](AttentionDirection& d) { d.adviceRequestId = QString(257, QChar(u'a')); }, false},
        {"empty advice id", [](AttentionDirection& d) { d.adviceRequestId = ""; }, false},
        {"advice id with a space", [](AttentionDirection& d) { d.adviceRequestId = "a b"; }, false},
        {"advice id with a slash", [](AttentionDirection& d) { d.adviceRequestId = "a/b"; }, false},
        {"advice id with a line end", [](AttentionDirection& d) { d.adviceRequestId = "ab\n"; }, false},
        {"advice id, resolved", [](AttentionDirection& d) {
             // The id is well formed and passes under the fixture's "required"; only the status
             // makes it invalid.
             d.adviceRequestId = "a";
             d.status = "resolved";
         },
         false},
        {"question of 2,000 bytes", [q2000](AttentionDirection& d) { d.question = q2000; }, true},
        {"question of 2,001 bytes", [q2000](AttentionDirection& d) { d.question = q2000 + "x"; }, false},
        {"blank why", [](AttentionDirection& d) { d.why = " \n "; }, false},
        {"why with a carriage return", [](AttentionDirection& d) { d.why = "a\rb"; }, false},
        {"why with a tab and line feed", [](AttentionDirection& d) { d.why = "a\tb\nc"; }, true},
        {"why with DEL", [](AttentionDirection& d) { d.why = "a\x7f"; }, false},
        {"why with a C1 control", [](AttentionDirection& d) { d.why = QStringLiteral("a\u0085b"); }, true},
        {"two options", [](AttentionDirection& d) { d.options = twoOptions(); }, true},
        {"options under needs-review", [](AttentionDirection& d) {
             // The same options pass under "required" in the case before, so the status is what
             // refuses them.
             d.options = twoOptions();
             d.status = "needs-review";
         },
         false},
        {"options on an explicit request", [](AttentionDirection& d) {
             // Basis and review time change together, which leaves a valid explicit request apart
             // from its options.
             d.options = twoOptions();
             d.basis = "explicit-request";
             d.reviewedAt.reset();
         },
         false},
        {"one option", [](AttentionDirection& d) { d.options = {twoOptions()[0]}; }, false},
        {"four options", [](AttentionDirection& d) {
             // Four is the most that is accepted. The last id, "choice-10", shows that numbers may
             // have two digits and may skip.
             auto o = twoOptions();
             o.push_back({"choice-2", "Maybe", "Later"});
             o.push_back({"choice-10", "Ask", "Ask someone"});
             d.options = o;
         },
         true},
        {"five options", [](AttentionDirection& d) {
             // The added ids are distinct and well formed, so five options fail by their number
             // alone.
             auto o = twoOptions();
             for (const char* id : {"choice-2", "choice-3", "choice-4"})
                 o.push_back({id, "More", "More"});
             d.options = o;
         },
         false},
        {"repeated choice id", [](AttentionDirection& d) {
             auto o = twoOptions();
             // Both options now carry "choice-0", and ids have to be unique within a direction.
             o[1].choiceId = "choice-0";
             d.options = o;
         },
         false},
        {"choice-01", [](AttentionDirection& d) {
             auto o = twoOptions();
             // The number may not have a leading zero, although "choice-10" passes above;
             // otherwise one choice could be spelled in two ways.
             o[1].choiceId = "choice-01";
             d.options = o;
         },
         false},
        {"Choice-1", [](AttentionDirection& d) {
             auto o = twoOptions();
             // The prefix is compared by exact case.
             o[1].choiceId = "Choice-1";
             d.options = o;
         },
         false},
        {"label with a tab", [](AttentionDirection& d) {
             auto o = twoOptions();
             // Labels allow a tab, as the "why" text does.
             o[0].label = "Ye\ts";
             d.options = o;
         },
         true},
        {"label with a carriage return", [](AttentionDirection& d) {
             auto o = twoOptions();
             // A carriage return is refused in a label just as it is in the "why" text.
             o[0].label = "Ye\rs";
             d.options = o;
         },
         false},
        {"label of 160 bytes", [](AttentionDirection& d) {
             auto o = twoOptions();
             // An ASCII letter is one byte, so this is the longest label accepted; the next case
             // is one byte over.
             o[0].label = QString(160, QChar(u'y'));
             d.options = o;
         },
         true},
        {"label of 161 bytes", [](AttentionDirection& d) {
             auto o = twoOptions();
             o[0].label = QString(161, QChar(u'y'));
             d.options = o;
         },
         false},
        {"description of 1,000 bytes", [](AttentionDirection& d) {
             auto o = twoOptions();
             // Descriptions have a limit of their own, 1,000 bytes, well above the 160 of a label.
             o[0].description = QString(1000, QChar(u'y'));
             d.options = o;
         },
         true},
        {"description of 1,001 bytes", [](AttentionDirection& d) {
             auto o = twoOptions();
             o[0].description = QString(1001, QChar(u'y'));
             d.options = o;
         },
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The base is built anew for each case, so a change cannot carry over into the next one.
        AttentionDirection d = c.base();
        c.change(d);
        EXPECT_EQ(isValid(d, nowMs), c.valid);
    }
}

// A saved project request with one reviewed question of two choices, which can be advised.
AttentionDetail reviewedDetail()
{
    AttentionDetail d;
    // An "owner" row without provenance counts as a saved project request, which reviewedOptions()
    // requires.
    d.item = row("owner", "question", "waiting");
    d.item.revision = QStringLiteral("r1");
    d.item.hostId = QStringLiteral("gw");
    AttentionDirection direction = reviewedDirection();
    // The options must be set before the direction is assigned to the item, since later changes to
    // this local would not reach it.
    direction.options = twoOptions();
    d.item.direction = direction;
    AttentionQuestion q;
    q.id = QStringLiteral("q1");
    q.prompt = QStringLiteral("Ship it?");
    // The ids match the options of the direction one for one; the cases below upset that match
    // from either side.
    q.choices = {AttentionChoice{QStringLiteral("choice-0"), {}, QStringLiteral("Yes"), {}},
                 AttentionChoice{QStringLiteral("choice-1"), {}, QStringLiteral("No"), {}}};
    d.questions = {q};
    // The reply has no action or target, so canAnswer() would refuse this detail. Advice and
    // reviewed options do not depend on that.
    d.reply.kind = QStringLiteral("attention");
    return d;
}

// The ids count up from "choice-0" and are therefore distinct, so a test can vary the number of
// choices and nothing else.
std::vector<AttentionChoice> choices(int n)
{
    std::vector<AttentionChoice> result;
    for (int i = 0; i < n; ++i)
        result.push_back(AttentionChoice{QStringLiteral("choice-%1").arg(i), {}, {}, {}});
    return result;
}

TEST(AttentionRulesTest, AdviceNeedsOneWaitingSingleSelectQuestionWithoutSecrets)
{
    struct Case {
        const char* name;
        std::function<void(AttentionDetail&)> change;
        std::optional<DecisionAdviceMode> mode;
    };
    // This mode carries the ids of the choices, so the comparison below also checks which choices
    // the advice may pick from.
    const auto existing = DecisionAdviceMode::existingChoices({"choice-0", "choice-1"});
    // From 2 to 16 choices can be advised; 1 and 17 mark the outside of that range. Repeated ids
    // are refused, since the set in the mode would hold fewer entries than the question has
    // choices. An expiry equal to `nowMs` is too late, and one a millisecond later is still in
    // time.
    const Case cases[] = {
        {"two choices", [](AttentionDetail&) {}, existing},
        {"one choice", [](AttentionDetail& d) { d.questions[0].choices = choices(1); }, std::nullopt},
        {"16 choices", [](AttentionDetail& d) { d.questions[0].choices = choices(16); },
         [] {
             // The expected ids come from the same helper as the choices. They are held in a set,
             // so the order of the choices plays no part.
             std::set<QString> ids;
             for (const auto& c : choices(16))
                 ids.insert(c.id);
             return DecisionAdviceMode::existingChoices(ids);
         }()},
        {"17 choices", [](AttentionDetail& d) { d.questions[0].choices = choices(17); }, std::nullopt},
        {"repeated choice ids", [](AttentionDetail& d) { d.questions[0].choices[1].id = "choice-0"; }, std::nullopt},
        {"multi-select", [](AttentionDetail& d) { d.questions[0].multiSelect = true; }, std::nullopt},
        {"free text only", [](AttentionDetail& d) {
             // With nothing to choose from, advice turns to suggested answers, provided the
             // question takes free text; the next case lacks that and gets none.
             d.questions[0].choices.clear();
             d.questions[0].allowFreeText = true;
         },
         DecisionAdviceMode::suggestedAnswers()},
        {"no choices, no free text", [](AttentionDetail& d) { d.questions[0].choices.clear(); }, std::nullopt},
        {"no choices beside another question", [](AttentionDetail& d) {
             // This repeats the case that got suggested answers and adds a second question, which
             // is enough to withhold them.
             d.questions[0].choices.clear();
             d.questions[0].allowFreeText = true;
             AttentionQuestion other = d.questions[0];
             other.id = "q2";
             d.questions.push_back(other);
         },
         std::nullopt},
        {"another question is secret", [](AttentionDetail& d) {
             AttentionQuestion other = d.questions[0];
             other.id = "q2";
             // The question asked about is not secret itself; a secret one beside it already rules
             // out advice.
             other.isSecret = true;
             d.questions.push_back(other);
         },
         std::nullopt},
        {"contains a secret", [](AttentionDetail& d) { d.containsSecret = true; }, std::nullopt},
        {"truncated", [](AttentionDetail& d) { d.truncated = true; }, std::nullopt},
        {"an approval", [](AttentionDetail& d) { d.item.kind = "approval"; }, std::nullopt},
        {"not waiting", [](AttentionDetail& d) { d.item.status = "expired"; }, std::nullopt},
        {"expires now", [](AttentionDetail& d) { d.item.expiresAt = nowMs; }, std::nullopt},
        {"expires a moment later", [](AttentionDetail& d) { d.item.expiresAt = nowMs + 1; }, existing},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        AttentionDetail d = reviewedDetail();
        c.change(d);
        // The reference is taken after the change, because a case may add a question and so move
        // the vector's elements, which would leave an earlier reference dangling.
        const AttentionQuestion& asked = d.questions[0];
        // Both functions have to agree: advice is possible exactly when there is a mode for it.
        EXPECT_EQ(canAdvise(d, asked, nowMs), c.mode.has_value());
        EXPECT_EQ(adviceMode(d, asked, nowMs), c.mode);
    }
    // A question that is not the detail's own (its prompt changed) is never advised.
    AttentionDetail d = reviewedDetail();
    // The id is still "q1", so a refusal shows that more than the id is compared.
    AttentionQuestion changed = d.questions[0];
    changed.prompt = "Ship it now?";
    EXPECT_FALSE(canAdvise(d, changed, nowMs));
}

TEST(AttentionRulesTest, ReviewedOptionsStandInForTheChoicesOfATrustedDirection)
{
    struct Case {
        const char* name;
        std::function<void(AttentionDetail&)> change;
        bool offered;
    };
    const Case cases[] = {
        {"as reviewed", [](AttentionDetail&) {}, true},
        {"options in another order", [](AttentionDetail& d) {
             // Only the order changes, and the options are still offered: ids are matched without
             // regard to position.
             auto& o = *d.item.direction->options;
             std::swap(o[0], o[1]);
         },
         true},
        {"an option the question lacks", [](AttentionDetail& d) { (*d.item.direction->options)[1].choiceId = "choice-2"; },
         false},
        {"a choice without an option", [](AttentionDetail& d) {
             // The case before has an option without a choice and this one a choice without an
             // option. Both fail, so the two lists of ids have to cover each other.
             d.questions[0].choices.push_back(AttentionChoice{"choice-2", {}, {}, {}});
         },
         false},
        {"provenance of a live hook", [](AttentionDetail& d) {
             // The scope still says "saved-project", but the basis of a live hook means the
             // request no longer counts as saved, whatever its source.
             d.item.provenance = proof("saved-project", std::nullopt, "process-bound-hook");
         },
         false},
        {"saved by provenance", [](AttentionDetail& d) {
             // "managed" would not count as saved by itself; the provenance makes up for it.
             d.item.source = "managed";
             d.item.provenance = proof("saved-project", std::nullopt, "saved-owner-file");
         },
         true},
        {"a source that saves nothing", [](AttentionDetail& d) { d.item.source = "codex"; }, false},
        {"an invalid direction", [](AttentionDetail& d) { d.item.direction->reviewedAt = nowMs + 1000; }, false},
        {"a secret question", [](AttentionDetail& d) { d.questions[0].isSecret = true; }, false},
        {"two questions", [](AttentionDetail& d) {
             // The direction belongs to the item and not to a question, so with two questions no
             // options are offered for either.
             AttentionQuestion other = d.questions[0];
             other.id = "q2";
             d.questions.push_back(other);
         },
         false},
        {"truncated", [](AttentionDetail& d) { d.truncated = true; }, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        AttentionDetail d = reviewedDetail();
        c.change(d);
        const auto options = reviewedOptions(d, d.questions[0], nowMs);
        EXPECT_EQ(options.has_value(), c.offered);
        // Guards the dereference when no options came back. Where they did, they must equal the
        // direction's own in content and order, also in the case that swaps them. An unexpected
        // result has already failed on the line above.
        if (options && c.offered) {
            EXPECT_EQ(*options, *d.item.direction->options);
        }
    }
}

TEST(AttentionRulesTest, AFreshDetailMatchesWhileTheQuestionStaysTheSame)
{
    struct Case {
        const char* name;
        std::function<void(AttentionDetail&)> change;
        bool matches;
    };
    const Case cases[] = {
        {"unchanged", [](AttentionDetail&) {}, true},
        {"status, title, summary and expiry", [](AttentionDetail& d) {
             // None of these alter what is being asked, so a draft begun on the older detail still
             // fits. The expiries 5 and 6 lie far in the past, and even that does not matter here.
             d.item.status = "expired";
             d.item.title = "New";
             d.item.summary = "New";
             d.item.expiresAt = 5;
             d.reply.expiresAt = 6;
             d.reply.reason = "why";
         },
         true},
        {"prompt", [](AttentionDetail& d) { d.questions[0].prompt = "Ship it now?"; }, false},
        {"choice label", [](AttentionDetail& d) { d.questions[0].choices[0].label = "Yes!"; }, false},
        {"recommendation", [](AttentionDetail& d) {
             // A recommendation counts as part of the question, so one that arrives later breaks
             // the match.
             d.questions[0].recommendation = DecisionRecommendation{"choice-0", "why", "velka"};
         },
         false},
        {"revision", [](AttentionDetail& d) { d.item.revision = "r2"; }, false},
        {"turn", [](AttentionDetail& d) { d.item.turnId = "t2"; }, false},
        {"original request", [](AttentionDetail& d) { d.originalDetails.command = "rm"; }, false},
        {"reply target", [](AttentionDetail& d) {
             // The target names the very host, id and revision the item has, yet it differs from
             // the fixture, which has none.
             d.reply.target = RuntimeIdentity{"gw", "attention", "a1", "r1"};
         },
         false},
        {"transient", [](AttentionDetail& d) { d.transient = true; }, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Both sides are built separately, so a match rests on equal values and not on a shared
        // object.
        AttentionDetail fresh = reviewedDetail();
        c.change(fresh);
        EXPECT_EQ(matchesQuestion(fresh, reviewedDetail()), c.matches);
    }
}

TEST(AttentionRulesTest, OriginalRequestInPlainWords)
{
    struct Case {
        std::optional<QString> tool;
        std::optional<QString> text;
        std::optional<QString> words;
    };
    // Words come out only for a named tool whose text is a JSON object with something to say. The
    // command " ls -la\n" is trimmed before it is shown, and the description follows on a line of
    // its own. Broken JSON, a bare JSON string, a missing tool name and missing text give nothing,
    // and neither does the question tool with an empty list.
    const Case cases[] = {
        {"Bash", R"({"command":" ls -la\n","description":"List files"})",
         QStringLiteral("Command: ls -la\nWhat it is for: List files")},
        {"Bash", "not json", std::nullopt},
        {std::nullopt, R"({"command":"ls"})", std::nullopt},
        {"Read", std::nullopt, std::nullopt},
        {"AskUserQuestion", R"({"questions":[]})", std::nullopt},
        {"Read", R"("a string")", std::nullopt},
    };
    for (const Case& c : cases) {
        AttentionDetail::Original original;
        original.toolName = c.tool;
        original.text = c.text;
        // Set in all cases but absent from the expected words: the command is read from the text,
        // and this member does not fill in when the text is missing or unusable.
        original.command = QStringLiteral("ignored");
        EXPECT_EQ(plainRequest(original), c.words) << c.text.value_or("-").toStdString();
    }
}

} // namespace pelorin::attention_rules_test
