/*
 * Feeds hand-written session rows, refusal codes and host ids to the assistant readiness code and
 * pins what comes out: which computer is described, its six checks and the sentences shown for
 * them. Small builders turn a host and a JSON string into a session row, and the main table
 * flattens each result into one line of text, so a case reads as input and expected string. Later
 * tests compare fields directly where that line leaves them out, such as the host id, the refusal
 * and the Homebrew flag. The tests share nothing but the constant hosts, so their order doesn't
 * matter.
 */
#include "desktop/conversation/AssistantReadiness.h"

#include "ConversationFixtures.h"

#include <gtest/gtest.h>

namespace pelorin {
namespace {

using namespace Qt::StringLiterals;
using test::computer;
using test::hosted;
using test::runtimeSession;

// The id comes from the second argument, so hosts differ by id even where names match: studio and
// studioAgain are both "Studio" but end in 1 and 5. Mac 10 has a lower id than Mac 9 and also
// sorts before it as plain text, so neither of those orders could pass for comparing the numbers
// by value.
const Host studio = computer("Studio", 1);
const Host tower = computer("Tower", 2);
const Host mac10 = computer("Mac 10", 3);
const Host mac9 = computer("Mac 9", 4);
const Host studioAgain = computer("Studio", 5);

// The metadata must be readable JSON: the fixture records a test failure otherwise and falls back
// to a default value. The stale flag goes on the hosted row, not into the session, so the same
// metadata can be tried fresh and stale.
HostedRuntimeSession launcher(const Host& host, const char* metadata, bool stale = false)
{
    return hosted(host, runtimeSession("ravlin-lead-launcher", "launcher", metadata), stale);
}

// One such row, if fresh and from a reporting computer, is enough for the result "runs", with no
// launcher needed on that computer.
HostedRuntimeSession runningLead(const Host& host, bool stale = false)
{
    return hosted(host, runtimeSession("ravlin-lead", "lead-1", R"({"state":"running"})"), stale);
}

// The six checks in requirement order: "+" met, "-" missing, "?" unknown.
std::string checksOf(const AssistantReadiness& readiness)
{
    std::string out;
    for (const AssistantChecklistRow& row : readiness.rows)
        out += row.check == AssistantCheck::met ? '+' : row.check == AssistantCheck::missing ? '-' : '?';
    return out;
}

// Prints the host by name, not by id, so two computers called Studio look alike here; the test for
// equal names compares hostID instead. Refusal, detail, homebrew and the reporting ids are left
// out as well, so a change in them doesn't show in the table below.
std::string describe(const AssistantReadiness& r)
{
    return std::string(r.canRun ? "runs" : "cannot run") + (r.reported ? ", reported" : ", unreported") +
           (r.settled ? ", settled" : ", unsettled") + ", host " + r.hostName.value_or(u"none"_s).toStdString() +
           ", checks [" + checksOf(r) + "]";
}

// Rows count when they are fresh and come from a reporting computer. Among those, a main session,
// a starting launcher, or a launcher that can start and names nothing missing gives "runs", and
// the host and checks stay empty. Otherwise the launcher with the fewest missing checks is
// described, and a tie goes to the name that sorts first.
TEST(AssistantReadinessTest, EvaluatesTheClosestComputerFromWhatTheReportingOnesSay)
{
    const std::set<QUuid> both{studio.id, tower.id};
    // The ids in reporting are those of computers whose runtime is ready. They are given apart
    // from the rows, so a case can include rows of a computer that isn't ready. An empty set means
    // unreported, whatever the rows say.
    struct Case {
        const char* name;
        std::vector<HostedRuntimeSession> rows;
        std::set<QUuid> reporting;
        std::string expected;
    };
    const std::vector<Case> cases{
        {"nothing reports, launchers or not",
         {launcher(studio, R"({"refusal":"lead_tmux_missing"})")},
         {},
         "cannot run, unreported, unsettled, host none, checks []"},
        {"a main session wins over any refusal",
         {launcher(studio, R"({"refusal":"lead_tmux_missing"})"), runningLead(tower)},
         both,
         "runs, reported, settled, host none, checks []"},
        {"a stale main session is ignored",
         {runningLead(tower, true), launcher(studio, R"({"refusal":"lead_tmux_missing"})")},
         both,
         "cannot run, reported, settled, host Studio, checks [?-????]"},
        {"a main session of a computer whose runtime is not ready is ignored",
         {runningLead(tower), launcher(studio, R"({"refusal":"lead_tmux_missing"})")},
         {studio.id},
         "cannot run, reported, settled, host Studio, checks [?-????]"},
        {"rows of the computers interleaved, the main sessions on the one that is not ready",
         {runningLead(tower), launcher(studio, R"({"refusal":"lead_tmux_missing"})"), runningLead(tower)},
         {studio.id},
         "cannot run, reported, settled, host Studio, checks [?-????]"},
        {"rows of the computers interleaved, a main session after the other's rows",
         {runningLead(studio, true), launcher(tower, R"({"refusal":"lead_tmux_missing"})"), runningLead(studio)},
         {studio.id},
         "runs, reported, settled, host none, checks []"},
        {"a stale launcher is ignored",
         {launcher(studio, R"({"refusal":"lead_tmux_missing"})", true)},
         {studio.id},
         "cannot run, reported, settled, host none, checks []"},
        {"a starting launcher runs",
         {launcher(studio, R"({"state":"starting","refusal":"lead_tmux_missing"})")},
         {studio.id},
         "runs, reported, settled, host none, checks []"},
        {"the control launcher, ready, with a start action of its own",
         {hosted(studio, runtimeSession("velka-main-control", "launcher",
                                        R"({"actions":["velka.start"],"setup":{"ready":true,"missing":[],
                                            "checked":["cli","tmux"]}})"))},
         {studio.id},
         "runs, reported, settled, host none, checks []"},
        {"the same without a start action keeps its six checks",
         {hosted(studio, runtimeSession("velka-main-control", "launcher",
                                        R"({"setup":{"ready":true,"missing":[],"checked":["cli","tmux"]}})"))},
         {studio.id},
         "cannot run, reported, unsettled, host Studio, checks [++????]"},
        {"a missing name no requirement knows holds the launcher back",
         {launcher(studio, R"({"actions":["lead.start"],"setup":{"ready":true,"missing":["brew"],
                                 "checked":["cli","tmux","python3","codex","codex_sign_in","codex_config"]}})")},
         {studio.id},
         "cannot run, reported, unsettled, host Studio, checks [++++++]"},
        {"refusal only: one missing row, the rest unknown",
         {launcher(studio, R"({"refusal":"lead_seat_registry_unavailable"})")},
         {studio.id},
         "cannot run, reported, settled, host Studio, checks [???\?-?]"},
        {"an unknown refusal without start actions is skipped",
         {launcher(studio, R"({"refusal":"lead_sunspots"})")},
         {studio.id},
         "cannot run, reported, settled, host none, checks []"},
        {"an unknown refusal with a start action runs",
         {launcher(studio, R"({"refusal":"lead_sunspots","actions":["lead.start"]})")},
         {studio.id},
         "runs, reported, settled, host none, checks []"},
        {"a launcher without refusal or setup runs when it can start",
         {launcher(studio, R"({"actions":["start"]})")},
         {studio.id},
         "runs, reported, settled, host none, checks []"},
        {"digit runs compare by value: Mac 9 before Mac 10",
         {launcher(mac10, R"({"refusal":"lead_tmux_missing"})"), launcher(mac9, R"({"refusal":"lead_codex_missing"})")},
         {mac10.id, mac9.id},
         "cannot run, reported, settled, host Mac 9, checks [??\?-??]"},
        {"fewer missing wins whatever the name",
         {launcher(studio, R"({"setup":{"missing":["tmux","codex"]}})"),
          launcher(tower, R"({"setup":{"missing":["python3"]}})")},
         both,
         "cannot run, reported, settled, host Tower, checks [?\?-???]"},
        {"a launcher with only unknown checks beats one missing two",
         {launcher(studio, R"({"setup":{"missing":["tmux","codex"]}})"),
          launcher(tower, R"({"setup":{"checked":[]}})")},
         both,
         "cannot run, reported, unsettled, host Tower, checks [??????]"},
        {"a ready launcher ends the walk even after one that is not",
         {launcher(studio, R"({"refusal":"lead_tmux_missing"})"),
          launcher(tower, R"({"actions":["lead.start"],"setup":{"ready":true}})")},
         both,
         "runs, reported, settled, host none, checks []"},
        {"sessions that are not launchers say nothing",
         {hosted(studio, runtimeSession("acp", "s1", R"({"kind":"worker","refusal":"lead_tmux_missing"})"))},
         {studio.id},
         "cannot run, reported, settled, host none, checks []"},
        {"values of the wrong type count as absent",
         {launcher(studio, R"({"state":1,"setup":{"missing":["tmux",3,null,{"a":1}],"checked":"cli","ready":"true"},
                               "actions":["lead.start",7]})")},
         {studio.id},
         "cannot run, reported, settled, host Studio, checks [?-????]"},
        {"a setup that is not an object reads as none",
         {launcher(studio, R"({"setup":["tmux"],"refusal":"lead_python3_missing"})")},
         {studio.id},
         "cannot run, reported, settled, host Studio, checks [?\?-???]"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(describe(AssistantReadiness::evaluate(c.rows, c.reporting)), c.expected);
    }
}

TEST(AssistantReadinessTest, EqualNamesKeepTheEarlierComputer)
{
    // Both launchers miss one check and share a name, so count and name tie and row order decides.
    // studioAgain comes first although its id ends in 5 against 1, which rules out a tie break by
    // lower id.
    const auto readiness = AssistantReadiness::evaluate(
        {launcher(studioAgain, R"({"refusal":"lead_tmux_missing"})"),
         launcher(studio, R"({"refusal":"lead_codex_missing"})")},
        {studio.id, studioAgain.id});
    EXPECT_EQ(readiness.hostID, studioAgain.id);
}

// Refusal, detail and Homebrew flag come from the launcher as a whole, yet each row carries a
// copy, because howTo is called on a row alone and builds its sentence from them.
TEST(AssistantReadinessTest, TheChosenLaunchersWordsAndHomebrewGoInEveryRow)
{
    // tower reports but has no session row here. It must still appear in reportingHostIDs, which
    // holds the whole set passed in, not just hosts with a launcher.
    const std::set<QUuid> reporting{studio.id, tower.id};
    const auto readiness = AssistantReadiness::evaluate(
        {launcher(studio, R"({"refusal":"lead_codex_config_unsupported","detail":"MCP servers are on.",
                              "setup":{"missing":["codex_config"],"homebrew":false}})")},
        reporting);
    EXPECT_EQ(readiness.hostID, studio.id);
    EXPECT_EQ(readiness.reportingHostIDs, reporting);
    // An empty optional doesn't equal false, so this also fails if a reported false is lost and
    // reads as not reported.
    EXPECT_EQ(readiness.homebrew, false);
    // Fatal on purpose of the indexing that follows: rows[5] below would read out of range if
    // fewer rows came back.
    ASSERT_EQ(readiness.rows.size(), 6u);
    for (std::size_t i = 0; i < readiness.rows.size(); ++i) {
        const AssistantChecklistRow& row = readiness.rows[i];
        // Rows keep the order of AssistantRequirements::all; the check strings in the main table
        // rely on that to tell requirements apart by position.
        EXPECT_EQ(row.requirement, AssistantRequirements::all[i]);
        EXPECT_EQ(row.refusal, u"lead_codex_config_unsupported"_s);
        EXPECT_EQ(row.detail, u"MCP servers are on."_s);
        EXPECT_EQ(row.homebrew, false);
    }
    // Index 5 is codexConfig. With the unsupported refusal, its sentence is the launcher's detail
    // followed by a fixed instruction.
    EXPECT_EQ(readiness.rows[5].howTo(),
              u"MCP servers are on. Turn that off in ~/.codex/config.toml, or keep it and use Zorevu sessions "
              u"instead."_s);

    // Homebrew nil, false and true, as the setup reports it.
    const std::vector<std::pair<const char*, std::optional<bool>>> brews{
        {R"({"setup":{"missing":["tmux"]}})", std::nullopt},
        {R"({"setup":{"missing":["tmux"],"homebrew":"yes"}})", std::nullopt},
        {R"({"setup":{"missing":["tmux"],"homebrew":false}})", false},
        {R"({"setup":{"missing":["tmux"],"homebrew":true}})", true},
        {R"({"refusal":"lead_tmux_missing","homebrew":true})", std::nullopt},
    };
    // Each launcher here lacks tmux, by setup or by refusal, so a computer is described in each
    // case. The flag is read from inside setup and must be a boolean: "yes" gives no value, and
    // neither does a true placed beside the refusal at the top level.
    for (const auto& [metadata, homebrew] : brews) {
        SCOPED_TRACE(metadata);
        EXPECT_EQ(AssistantReadiness::evaluate({launcher(studio, metadata)}, {studio.id}).homebrew, homebrew);
    }
}

TEST(AssistantReadinessTest, RefusalCodesNameTheirRequirementExactly)
{
    using R = AssistantRequirement;
    // Codes match exactly: upper case, a leading space, an empty string and an absent code all
    // give no requirement. Two codes may share one, as both codexSignIn codes do, so a requirement
    // can't be turned back into a single code.
    const std::vector<std::pair<std::optional<QString>, std::optional<R>>> cases{
        {u"lead_cli_unavailable"_s, R::cli},
        {u"lead_tmux_missing"_s, R::tmux},
        {u"lead_python3_missing"_s, R::python3},
        {u"lead_codex_missing"_s, R::codex},
        {u"lead_no_eligible_seat"_s, R::codexSignIn},
        {u"lead_seat_registry_unavailable"_s, R::codexSignIn},
        {u"lead_codex_config_unsupported"_s, R::codexConfig},
        {u"lead_codex_config_unreadable"_s, R::codexConfig},
        {u"LEAD_TMUX_MISSING"_s, std::nullopt},
        {u" lead_tmux_missing"_s, std::nullopt},
        {u""_s, std::nullopt},
        {std::nullopt, std::nullopt},
    };
    for (const auto& [code, requirement] : cases) {
        SCOPED_TRACE(code.value_or(u"(none)"_s).toStdString());
        EXPECT_EQ(AssistantRequirements::from(code), requirement);
    }
    // These raw names are the strings that launchers put in "missing" and "checked", so renaming
    // one would break the reading of setup metadata. The joined text also pins their order.
    QStringList raw;
    for (const R requirement : AssistantRequirements::all)
        raw << AssistantRequirements::rawValue(requirement);
    EXPECT_EQ(raw.join(u' '), u"cli tmux python3 codex codex_sign_in codex_config"_s);
}

TEST(AssistantReadinessTest, TheCodexSettingsSentenceTakesAShortDetailOnly)
{
    const QString fixed =
        u"The assistant can't run with your current Codex settings on that computer: ~/.codex/config.toml turns on "
        u"something it can't use, such as MCP servers, hooks or plugins, or the file can't be read. Change that, or "
        u"keep your settings and use Zorevu sessions instead."_s;
    // Counts UTF-16 units and checks the expected text itself: a space lost where the literal
    // pieces join would stop the test here, before the table uses it.
    ASSERT_EQ(fixed.size(), 262);
    // Starts with a space because it is appended straight to the trimmed detail.
    const QString turnOff = u" Turn that off in ~/.codex/config.toml, or keep it and use Zorevu sessions instead."_s;
    // Exactly at the limit: 500 characters are still quoted, and one more drops the detail
    // altogether in favour of the fixed sentence, with no shortening.
    const QString five = QString(500, u'x');
    // 500 characters as a reader counts them, twice as many UTF-16 units.
    const QString accented = QString(u"e\u0301"_s).repeated(500);
    const QString unsupported = u"lead_codex_config_unsupported"_s;
    const QString unreadable = u"lead_codex_config_unreadable"_s;
    struct Case {
        const char* name;
        std::optional<QString> refusal;
        std::optional<QString> detail;
        QString expected;
    };
    // Trimming comes before both the length check and the blank check, so 500 characters wrapped
    // in white space still pass and " \n " counts as no detail. The accented cases show that the
    // limit counts visible characters: 500 pairs of "e" and a combining accent are 1000 units and
    // pass, 501 pairs don't. Under a refusal unrelated to the Codex settings, or none, the detail
    // is ignored even when short.
    const std::vector<Case> cases{
        {"500 characters", unsupported, five, five + turnOff},
        {"501 characters", unsupported, five + u'x', fixed},
        {"500 characters after trimming", unsupported, u"\n  "_s + five + u" \t\n"_s, five + turnOff},
        {"500 accented characters", unsupported, accented, accented + turnOff},
        {"501 accented characters", unsupported, accented + u"e\u0301"_s, fixed},
        {"unreadable: the detail alone", unreadable, u" The file is not TOML. "_s, u"The file is not TOML."_s},
        {"blank detail", unreadable, u" \n "_s, fixed},
        {"no detail", unsupported, std::nullopt, fixed},
        {"another refusal", u"lead_tmux_missing"_s, u"MCP is on."_s, fixed},
        {"no refusal", std::nullopt, u"MCP is on."_s, fixed},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(AssistantRequirements::howTo(AssistantRequirement::codexConfig, c.refusal, c.detail), c.expected);
    }
}

TEST(AssistantReadinessTest, ARowSaysHowToMeetItUnlessMet)
{
    using R = AssistantRequirement;
    using C = AssistantCheck;
    const QString afterHomebrew = u"Installed by the install command below, after Homebrew."_s;
    struct Case {
        R requirement;
        C check;
        std::optional<bool> homebrew;
        std::optional<QString> expected;
    };
    // The "after Homebrew" wording needs both a missing check and a Homebrew flag of false; an
    // unknown check or an absent flag keeps the plain brew command. A met check gives no text. The
    // cli and codexSignIn rows keep their own sentence even with the flag false, as neither is a
    // Homebrew install.
    const std::vector<Case> cases{
        {R::tmux, C::missing, std::nullopt, u"Install with Homebrew: brew install tmux"_s},
        {R::tmux, C::missing, false, afterHomebrew},
        {R::tmux, C::missing, true, u"Install with Homebrew: brew install tmux"_s},
        {R::tmux, C::unknown, false, u"Install with Homebrew: brew install tmux"_s},
        {R::tmux, C::met, false, std::nullopt},
        {R::python3, C::missing, false, afterHomebrew},
        {R::python3, C::missing, true, u"Install with Homebrew: brew install python"_s},
        {R::codex, C::missing, false, afterHomebrew},
        {R::codex, C::unknown, std::nullopt, u"Install with Homebrew: brew install codex"_s},
        {R::cli, C::missing, false, u"Reinstall Pelorin Desk on that computer so its assistant tools are included."_s},
        {R::codexSignIn, C::missing, false,
         u"In a terminal on that computer, run the command below and sign in with your ChatGPT account. It works in a "
         u"new terminal window even before Homebrew is set up there."_s},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(AssistantRequirements::rawValue(c.requirement).toStdString() + " " + std::to_string(int(c.check)) +
                     " " + (c.homebrew ? (*c.homebrew ? "true" : "false") : "nil"));
        // The extra parentheses are needed: the preprocessor doesn't treat braces as grouping, so
        // the commas in the initializer would split it into several macro arguments.
        EXPECT_EQ((AssistantChecklistRow{c.requirement, c.check, std::nullopt, std::nullopt, c.homebrew}.howTo()),
                  c.expected);
    }
}

TEST(AssistantReadinessTest, TellsWhetherTheComputerIsThisOne)
{
    const QUuid here = studio.id;
    const QUuid other = tower.id;
    struct Case {
        const char* name;
        std::optional<QUuid> hostID;
        std::set<QUuid> reporting;
        std::optional<QUuid> local;
        bool expected;
    };
    // A chosen computer is compared with the local id directly. With none chosen, the answer is
    // true just when the local computer is the sole one reporting, so {here} passes but {here,
    // other} doesn't. Without a local id it is false, even if one computer is chosen and reports.
    const std::vector<Case> cases{
        {"no local service", here, {here}, std::nullopt, false},
        {"the chosen computer is this one", here, {here, other}, here, true},
        {"the chosen computer is another", other, {here, other}, here, false},
        {"none chosen, this one alone reports", std::nullopt, {here}, here, true},
        {"none chosen, two report", std::nullopt, {here, other}, here, false},
        {"none chosen, only another reports", std::nullopt, {other}, here, false},
        {"none chosen, none reports", std::nullopt, {}, here, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Filled in by hand, without evaluate, so that combinations of chosen and reporting
        // computers can be tried without session rows to produce them.
        AssistantReadiness readiness;
        readiness.hostID = c.hostID;
        readiness.reportingHostIDs = c.reporting;
        EXPECT_EQ(readiness.isOnThisMac(c.local), c.expected);
    }
}

TEST(AssistantReadinessTest, TheIntroductionNamesTheComputer)
{
    // With no host name, the text says that the service gave no answer and asks for an update; the
    // second argument picks between this computer and the other one.
    EXPECT_EQ(AssistantReadiness::intro(std::nullopt, true),
              u"Pelorin Desk's service on this computer didn't say whether it can run the assistant (optional; it "
              u"needs Codex and a ChatGPT plan). Update Pelorin Desk from the download page in Settings › About & "
              u"support, then choose Check again. Until then, sessions in Work run on this computer."_s);
    EXPECT_EQ(AssistantReadiness::intro(std::nullopt, false),
              u"The Pelorin Desk app on your other computer didn't say whether it can run the assistant (optional; it "
              u"needs Codex and a ChatGPT plan). Update Pelorin Desk on that computer from the download page in "
              u"Settings › About & support, then choose Check again. Until then, sessions in Work run on this "
              u"computer."_s);
    const QString lead = u"The assistant is optional. It needs Codex and a ChatGPT plan. If you only use Zorevu, open "
                         u"Work. To use the assistant on "_s;
    EXPECT_EQ(AssistantReadiness::intro(u"Tower"_s, false), lead + u"Tower, it needs these first."_s);
    // When the computer is this one, its name is dropped: "Tower" is passed but the text says
    // "this computer".
    EXPECT_EQ(AssistantReadiness::intro(u"Tower"_s, true), lead + u"this computer, it needs these first."_s);
}

TEST(AssistantReadinessTest, TheFixedValuesAndTheEvaluatorsAgree)
{
    // A default-constructed value must equal the unreported one, so code that hasn't evaluated
    // anything yet holds a valid "not reported" state.
    EXPECT_EQ(AssistantReadiness{}, AssistantReadiness::unreported());
    const AssistantReadiness ready = AssistantReadiness::ready();
    EXPECT_TRUE(ready.canRun && ready.reported && ready.settled);
    EXPECT_TRUE(ready.rows.empty() && ready.reportingHostIDs.empty() && !ready.hostID && !ready.homebrew);

    // One input goes to both evaluators. The reporting one must give the same result as the static
    // evaluate; the other must ignore the rows and answer unreported, although this launcher names
    // a missing tmux.
    const std::vector<HostedRuntimeSession> rows{launcher(studio, R"({"refusal":"lead_tmux_missing"})")};
    EXPECT_EQ(ReportedAssistantReadiness().evaluate(rows, {studio.id}),
              AssistantReadiness::evaluate(rows, {studio.id}));
    EXPECT_EQ(UnreportedAssistantReadiness().evaluate(rows, {studio.id}), AssistantReadiness::unreported());
}

} // namespace
} // namespace pelorin
