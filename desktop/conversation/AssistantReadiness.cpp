/*
 * Works out from the session rows of the reporting computers whether the assistant can run, and if
 * not, which computer comes closest and what it lacks. evaluate filters the rows, answers ready at
 * the first main session or startable launcher, and otherwise has assess turn each launcher's
 * report into checks. The launcher with the fewest missing checks becomes the checklist. Its
 * refusal, detail and Homebrew flag are copied into each row, so a row can word its own
 * instruction later without the session.
 */
#include "desktop/conversation/AssistantReadiness.h"

#include "client/models/CharacterText.h"
#include "client/models/HostedRowsInOrder.h"
#include "client/models/NaturalOrder.h"
#include "desktop/conversation/MainCatalog.h"

#include <algorithm>
#include <map>

namespace pelorin {

using namespace Qt::StringLiterals;

namespace {

// A detail longer than this is a gateway's log, not a sentence for the owner.
constexpr qsizetype readinessDetailLimit = 500;

using ReadinessChecks = std::map<AssistantRequirement, AssistantCheck>;

// Not ready with empty checks means the launcher gave no usable reason; evaluate drops such a
// launcher.
struct Assessment {
    bool ready = false;
    ReadinessChecks checks;
};

// The string elements of a metadata array; anything else counts as absent.
std::set<QString> readinessStrings(const JSONValue* value)
{
    std::set<QString> out;
    if (const JSONValue::Array* array = value ? value->array() : nullptr)
        for (const JSONValue& element : *array)
            if (const QString* text = element.string())
                out.insert(*text);
    return out;
}

// A setup value that is not an object counts as no report, which sends assess to the refusal code
// instead.
const JSONValue* readinessSetup(const RuntimeSession& session)
{
    const JSONValue* setup = session.metadata.member(u"setup"_s);
    return setup && setup->object() ? setup : nullptr;
}

// Keeps "not reported" apart from false: only an explicit false changes the wording in
// AssistantChecklistRow::howTo.
std::optional<bool> readinessHomebrew(const RuntimeSession& session)
{
    if (const JSONValue* setup = readinessSetup(session))
        if (const JSONValue* homebrew = setup->member(u"homebrew"_s))
            if (const bool* flag = homebrew->boolean())
                return *flag;
    return std::nullopt;
}

Assessment assess(const RuntimeSession& session)
{
    // A launcher already running or starting is ready whatever its actions or setup say.
    const std::optional<QString> state = session.value(u"state"_s);
    if (state == u"running"_s || state == u"starting"_s)
        return {true, {}};

    const std::vector<QString> actions = session.actions();
    // The dot in the suffix matters: "codex.start" counts as a start action, "lead.restart" does
    // not.
    const bool starts = std::ranges::any_of(actions, [](const QString& action) {
        return action == u"lead.start"_s || action.endsWith(u".start"_s) || action == u"start"_s;
    });

    const JSONValue* setup = readinessSetup(session);
    if (!setup) {
        // Without a setup report the refusal code is the only evidence. A known code wins even
        // when a start action is offered: "lead_tmux_missing" gives the single check tmux missing,
        // and evaluate lists the other five as unknown. With no code, or an unknown one, the start
        // action alone decides.
        const auto requirement = AssistantRequirements::from(session.value(u"refusal"_s));
        if (!requirement)
            return {starts, {}};
        return {false, {{*requirement, AssistantCheck::missing}}};
    }

    const std::set<QString> missing = readinessStrings(setup->member(u"missing"_s));
    const std::set<QString> checked = readinessStrings(setup->member(u"checked"_s));
    ReadinessChecks checks;
    for (const AssistantRequirement requirement : AssistantRequirements::all) {
        const QString raw = AssistantRequirements::rawValue(requirement);
        // Missing wins over checked, and a name in neither list is unknown rather than met. With
        // missing ["tmux"] and checked ["cli", "tmux"], tmux is missing, cli is met and the
        // remaining four are unknown.
        checks[requirement] = missing.contains(raw)   ? AssistantCheck::missing
                              : checked.contains(raw) ? AssistantCheck::met
                                                      : AssistantCheck::unknown;
    }
    const JSONValue* ready = setup->member(u"ready"_s);
    // An absent or non-boolean value counts as not ready. Even a true one needs an empty missing
    // list and a start action beside it.
    const bool saysReady = ready && ready->boolean() && *ready->boolean();
    // A missing name no requirement knows still holds the launcher back.
    return {saysReady && missing.empty() && starts, std::move(checks)};
}

// Unknown checks are not counted, so a launcher with one missing and five unknown ranks ahead of
// one with two missing and four met.
long missingCount(const ReadinessChecks& checks)
{
    return std::ranges::count_if(checks, [](const auto& entry) { return entry.second == AssistantCheck::missing; });
}

// The row pointer refers to the vector passed to evaluate, so a candidate must not outlive that
// call.
struct Candidate {
    const HostedRuntimeSession* row;
    ReadinessChecks checks;
};

} // namespace

namespace AssistantRequirements {

// These strings are compared with the missing and checked lists in assess and also serve as the
// checklist row's id. A spelling that differs from the report would turn that requirement's check
// into unknown.
QString rawValue(AssistantRequirement requirement)
{
    switch (requirement) {
    case AssistantRequirement::cli:
        return u"cli"_s;
    case AssistantRequirement::tmux:
        return u"tmux"_s;
    case AssistantRequirement::python3:
        return u"python3"_s;
    case AssistantRequirement::codex:
        return u"codex"_s;
    case AssistantRequirement::codexSignIn:
        return u"codex_sign_in"_s;
    case AssistantRequirement::codexConfig:
        return u"codex_config"_s;
    }
    return {};
}

std::optional<AssistantRequirement> from(const std::optional<QString>& refusal)
{
    if (!refusal)
        return std::nullopt;
    // Built once, on the first call. Several codes share a requirement, so the requirement alone
    // cannot tell which refusal came in; howTo therefore takes the code as well.
    static const std::map<QString, AssistantRequirement> codes{
        {u"lead_cli_unavailable"_s, AssistantRequirement::cli},
        {u"lead_tmux_missing"_s, AssistantRequirement::tmux},
        {u"lead_python3_missing"_s, AssistantRequirement::python3},
        {u"lead_codex_missing"_s, AssistantRequirement::codex},
        {u"lead_no_eligible_seat"_s, AssistantRequirement::codexSignIn},
        {u"lead_seat_registry_unavailable"_s, AssistantRequirement::codexSignIn},
        {u"lead_codex_config_unsupported"_s, AssistantRequirement::codexConfig},
        {u"lead_codex_config_unreadable"_s, AssistantRequirement::codexConfig},
    };
    const auto found = codes.find(*refusal);
    if (found == codes.end())
        return std::nullopt;
    return found->second;
}

QString howTo(AssistantRequirement requirement, const std::optional<QString>& refusal,
              const std::optional<QString>& detail)
{
    // Each case but the Codex settings returns a fixed text and ignores refusal and detail.
    switch (requirement) {
    case AssistantRequirement::cli:
        return u"Reinstall Pelorin Desk on that computer so its assistant tools are included."_s;
    case AssistantRequirement::tmux:
        return u"Install with Homebrew: brew install tmux"_s;
    case AssistantRequirement::python3:
        return u"Install with Homebrew: brew install python"_s;
    case AssistantRequirement::codex:
        return u"Install with Homebrew: brew install codex"_s;
    case AssistantRequirement::codexSignIn:
        return u"In a terminal on that computer, run the command below and sign in with your ChatGPT account. "
               u"It works in a new terminal window even before Homebrew is set up there."_s;
    case AssistantRequirement::codexConfig:
        break;
    }
    // An absent or blank detail ends up empty here and gets the general text below. A detail of
    // exactly 500 still passes, 501 does not, and a refusal other than the two named below also
    // gets the general text.
    const QString trimmed = detail ? detail->trimmed() : QString();
    if (!trimmed.isEmpty() && graphemeCount(trimmed) <= readinessDetailLimit) {
        if (refusal == u"lead_codex_config_unsupported"_s)
            return trimmed + u" Turn that off in ~/.codex/config.toml, or keep it and use Zorevu sessions instead."_s;
        if (refusal == u"lead_codex_config_unreadable"_s)
            return trimmed;
    }
    return u"The assistant can't run with your current Codex settings on that computer: ~/.codex/config.toml "
           u"turns on something it can't use, such as MCP servers, hooks or plugins, or the file can't be read. "
           u"Change that, or keep your settings and use Zorevu sessions instead."_s;
}

} // namespace AssistantRequirements

std::optional<QString> AssistantChecklistRow::howTo() const
{
    if (check == AssistantCheck::met)
        return std::nullopt;
    // The comparison with false is on an optional: an unreported Homebrew is not equal to false,
    // so the row then shows its own brew command. An unknown check also keeps its own instruction,
    // even where Homebrew is reported absent.
    const bool brewed = requirement == AssistantRequirement::tmux || requirement == AssistantRequirement::python3 ||
                        requirement == AssistantRequirement::codex;
    // The install command installs these right after Homebrew itself.
    if (check == AssistantCheck::missing && brewed && homebrew == false)
        return u"Installed by the install command below, after Homebrew."_s;
    return AssistantRequirements::howTo(requirement, refusal, detail);
}

AssistantReadiness AssistantReadiness::evaluate(const std::vector<HostedRuntimeSession>& rows,
                                                const std::set<QUuid>& reportingHostIDs)
{
    // Leaves reported false, which assistantPanelStatus shows as checking. Past this point
    // reported is true, so a failure shows as not set up.
    if (reportingHostIDs.empty())
        return unreported();

    // Rows come grouped by computer: a run of one computer's rows looks it up once, since the
    // lookup is most of this walk over every computer's rows.
    std::vector<const HostedRuntimeSession*> reporting;
    FoundForRun<bool> reports;
    for (const HostedRuntimeSession& row : rows) {
        if (!row.stale && reports.of(row.host.id, [&] { return reportingHostIDs.contains(row.host.id); }))
            reporting.push_back(&row);
    }

    // This pass covers all reporting rows before a launcher is looked at, so a main session on the
    // last computer outweighs missing tools on the first.
    if (std::ranges::any_of(reporting, [](const HostedRuntimeSession* row) {
            return MainCatalog::isMainSession(*row->session);
        }))
        return ready();

    std::vector<Candidate> kept;
    for (const HostedRuntimeSession* row : reporting) {
        if (!MainCatalog::isMainLauncher(*row->session))
            continue;
        Assessment assessment = assess(*row->session);
        if (assessment.ready)
            return ready();
        // If kept, a launcher without checks would count as having nothing missing, win the choice
        // below and fill the checklist with six unknown rows.
        if (assessment.checks.empty())
            continue;
        kept.push_back({row, std::move(assessment.checks)});
    }

    AssistantReadiness out;
    out.reported = true;
    out.reportingHostIDs = reportingHostIDs;
    // True when nothing was kept, as all_of is for an empty list. A launcher with all six checks
    // met but no start action has nothing missing and makes it false.
    out.settled = std::ranges::all_of(kept, [](const Candidate& c) { return missingCount(c.checks) > 0; });
    // The result then says reported, but carries no host name, host id or rows.
    if (kept.empty())
        return out;

    // Fewest missing first; equal counts by name as a file browser sorts them, the earlier on a tie.
    const NaturalOrder order;
    // Points into kept, which must not grow from here on. With missing counts 3, 1 and 1, the
    // second replaces the first, and the third replaces the second only if its host name sorts
    // earlier.
    const Candidate* chosen = &kept.front();
    for (const Candidate& candidate : kept) {
        const long mine = missingCount(candidate.checks);
        const long theirs = missingCount(chosen->checks);
        if (mine < theirs || (mine == theirs && order.compare(candidate.row->host.name, chosen->row->host.name) < 0))
            chosen = &candidate;
    }

    const RuntimeSession& session = *chosen->row->session;
    out.hostName = chosen->row->host.name;
    out.hostID = chosen->row->host.id;
    out.homebrew = readinessHomebrew(session);
    const std::optional<QString> refusal = session.value(u"refusal"_s);
    const std::optional<QString> detail = session.value(u"detail"_s);
    // Walking the full list rather than the checks gives six rows in checklist order, even when a
    // refusal code supplied just one check.
    for (const AssistantRequirement requirement : AssistantRequirements::all) {
        const auto found = chosen->checks.find(requirement);
        out.rows.push_back({requirement, found == chosen->checks.end() ? AssistantCheck::unknown : found->second,
                            refusal, detail, out.homebrew});
    }
    return out;
}

// With a chosen computer its id decides. Without one, the answer is yes only if the local computer
// is the sole one reporting; the empty test is needed because all_of is true for an empty set. A
// result from ready() carries no ids, so it answers no.
bool AssistantReadiness::isOnThisMac(const std::optional<QUuid>& localHostID) const
{
    if (!localHostID)
        return false;
    if (hostID)
        return *hostID == *localHostID;
    return !reportingHostIDs.empty() &&
           std::ranges::all_of(reportingHostIDs, [&](const QUuid& id) { return id == *localHostID; });
}

// The first two branches take each case without a host name, so the last may read hostName. On
// this computer the name is replaced by "this computer".
QString AssistantReadiness::intro(const std::optional<QString>& hostName, bool onThisMac)
{
    if (!hostName && onThisMac)
        return u"Pelorin Desk's service on this computer didn't say whether it can run the assistant (optional; it "
               u"needs Codex and a ChatGPT plan). Update Pelorin Desk from the download page in Settings › About & "
               u"support, then choose Check again. Until then, sessions in Work run on this computer."_s;
    if (!hostName)
        return u"The Pelorin Desk app on your other computer didn't say whether it can run the assistant (optional; "
               u"it needs Codex and a ChatGPT plan). Update Pelorin Desk on that computer from the download page in "
               u"Settings › About & support, then choose Check again. Until then, sessions in Work run on this "
               u"computer."_s;
    return u"The assistant is optional. It needs Codex and a ChatGPT plan. If you only use Zorevu, open Work. To use "
           u"the assistant on "_s +
           (onThisMac ? u"this computer"_s : *hostName) + u", it needs these first."_s;
}

} // namespace pelorin
