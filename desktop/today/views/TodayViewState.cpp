/*
 * Turns the facts gathered for one render into the plain state that the Today screen draws. The
 * `TodayScreen` functions each settle one question, such as how old the reading is or which notice
 * applies, and `TodayViewState::make` combines several of them. It fills the parts shown in every
 * case first, stops there when no reading exists, and otherwise fills either the board or the
 * questions section, never both. The current time, locale and time zone come in as arguments and
 * nothing is kept between calls, so equal inputs give equal results.
 */
#include "desktop/today/views/TodayViewState.h"

#include "desktop/today/ProjectStrip.h"
#include "desktop/today/TodayDashboard.h"

#include <algorithm>

namespace pelorin {

using namespace Qt::StringLiterals;

namespace TodayScreen {

// The revision is part of the id, so the same computer gets a different id once its revision
// changes: revision 7 without a selected computer gives "none:7".
QString bindingID(const std::optional<QUuid>& selectedHostId, qint64 connectionRevision)
{
    const QString host = selectedHostId ? selectedHostId->toString(QUuid::WithoutBraces).toUpper() : u"none"_s;
    return host + u':' + QString::number(connectionRevision);
}

std::optional<CheckedReading> CheckedReading::of(const std::optional<DashboardStore::Snapshot>& snapshot)
{
    if (!snapshot)
        return std::nullopt;
    return CheckedReading{snapshot->checkedAt, snapshot->disconnectedAt.has_value(), snapshot->partial()};
}

// The cases are tried in order: no reading, stale, partial, then plain. A disconnected reading is
// stale at any age; otherwise the age must exceed 300,000 ms, so exactly five minutes still counts
// as current. A reading checked at 09:50 and drawn at 10:00 is 600,000 ms old and reads as stale.
CheckedLine checkedLine(const std::optional<CheckedReading>& reading, bool loading, const QDateTime& now,
                        const QLocale& locale, const QTimeZone& zone)
{
    if (!reading)
        return loading ? CheckedLine{u"Reading\u2026"_s, false} : CheckedLine{u"Not read yet"_s, false};
    const QString time = locale.toString(reading->checkedAt.toTimeZone(zone).time(), QLocale::ShortFormat);
    const bool stale = reading->disconnected ||
                       reading->checkedAt.msecsTo(now) > std::chrono::milliseconds(staleAfter).count();
    if (stale)
        return {u"Last reading "_s + time + u" \u00B7 stale"_s, true};
    // A partial reading also sets the stale flag, though its text does not say "stale". Being
    // tested second, it loses to real staleness, which hides the word "Partially".
    if (reading->partial)
        return {u"Partially checked "_s + time, true};
    return {u"Checked "_s + time, false};
}

TodayBoard todayBoard(const DashboardStore::ActiveWork& work)
{
    if (const auto* board = std::get_if<ActiveWorkBoard>(&work))
        return TodayBoard::read(*board);
    if (std::holds_alternative<DashboardStore::Legacy>(work))
        return TodayBoard::unsupported();
    if (std::holds_alternative<DashboardStore::Unavailable>(work))
        return TodayBoard::unavailable();
    // What remains, such as `NotRead`, counts as still being checked rather than as a failure.
    return TodayBoard::checking();
}

std::optional<Host> localHost(const std::vector<Host>& paired, const std::optional<QUuid>& localHostID)
{
    if (!localHostID)
        return std::nullopt;
    const auto found = std::ranges::find(paired, *localHostID, &Host::id);
    if (found == paired.end())
        return std::nullopt;
    return *found;
}

std::optional<QUuid> launchHost(const std::vector<Host>& paired, const std::optional<QUuid>& localHostID)
{
    // A single paired computer wins even when it is not this one. With none paired, the lookup
    // below finds nothing and the result is empty.
    if (paired.size() == 1)
        return paired.front().id;
    if (const auto local = localHost(paired, localHostID))
        return local->id;
    return std::nullopt;
}

// A reading exactly 10 seconds old is read again, while one of 9,999 ms is kept. A read already
// under way or stopped place loops rule this out even when nothing was ever checked.
bool readsAfterCoordinatorRefresh(bool loading, bool placeLoopsRun, const std::optional<QDateTime>& checkedAt,
                                  const QDateTime& now)
{
    if (loading || !placeLoopsRun)
        return false;
    return !checkedAt || checkedAt->msecsTo(now) >= std::chrono::milliseconds(freshAfterRefresh).count();
}

std::vector<RunningSessionEntry> runningSessions(const DashboardStore::ActiveWork& work,
                                                 const std::optional<DashboardStore::Snapshot>& snapshot,
                                                 const std::vector<UnifiedSession>& sessions,
                                                 const std::vector<Host>& paired, const QDateTime& now)
{
    // Tested before `shownSessions` runs, so no session is copied when the answer is empty anyway.
    // It also makes the dereference of `snapshot` below valid.
    if (!std::holds_alternative<ActiveWorkBoard>(work) || !snapshot)
        return {};
    return runningSessionsAmong(work, snapshot, shownSessions(snapshot->host.id, sessions, paired), now);
}

std::vector<RunningSessionEntry> runningSessionsAmong(const DashboardStore::ActiveWork& work,
                                                      const std::optional<DashboardStore::Snapshot>& snapshot,
                                                      const std::vector<UnifiedSession>& shown, const QDateTime& now)
{
    // Checked again here because this function can be called directly with sessions that are
    // already filtered.
    const auto* board = std::get_if<ActiveWorkBoard>(&work);
    if (!board || !snapshot)
        return {};
    return RunningSessionEntry::make(shown, snapshot->host.id, *board, now);
}

std::vector<UnifiedSession> shownSessions(const QUuid& hostID, const std::vector<UnifiedSession>& sessions,
                                          const std::vector<Host>& paired)
{
    // Only the shown computer's sessions are entered: with many computers, copying every one
    // would cost more than the whole reading.
    std::vector<UnifiedSession> kept;
    for (const UnifiedSession& session : sessions) {
        // The id test comes first, so the paired list is searched only for sessions of the shown
        // computer. That search compares whole `Host` values, not just ids.
        if (session.host.id == hostID && std::ranges::find(paired, session.host) != paired.end())
            kept.push_back(session);
    }
    return kept;
}

std::optional<QString> workNotice(const DashboardStore::ActiveWork& work)
{
    if (std::holds_alternative<DashboardStore::Unavailable>(work))
        return u"This computer\u2019s work board couldn\u2019t be read. It will be tried again shortly."_s;
    const auto* legacy = std::get_if<DashboardStore::Legacy>(&work);
    // A legacy answer without an obligations status gives no notice, and neither do a board or
    // work that was not read yet.
    if (!legacy || !legacy->obligations)
        return std::nullopt;
    switch (*legacy->obligations) {
    case WorkObligationsStatus::stale:
        return u"This computer couldn\u2019t read its record of tasks just now, so these states are from its last "
               u"reading."_s;
    case WorkObligationsStatus::unavailable:
        return u"This computer hasn\u2019t read its record of tasks yet, so stopped and stalled work can\u2019t be "
               u"shown."_s;
    case WorkObligationsStatus::available:
    case WorkObligationsStatus::unknown:
        break;
    }
    return std::nullopt;
}

QString placeholder(bool fixture)
{
    return fixture ? u"Offline fixture: no computer readings are made."_s
                   : u"Choose a connected computer to see current readings."_s;
}

QString readingTitle()
{
    return u"Reading your computer"_s;
}

QString tryAgainTitle()
{
    return u"Try again"_s;
}

QString assistantSetupMessage()
{
    return u"Your assistant isn't set up yet. It's optional and needs Codex and a ChatGPT plan; the checklist under "
           u"Ask the assistant shows what's missing."_s;
}

QString assistantSetupAction()
{
    return u"Set up the assistant (needs Codex and a ChatGPT plan)"_s;
}

} // namespace TodayScreen

namespace {

std::chrono::system_clock::time_point timePointOf(const QDateTime& date)
{
    return std::chrono::system_clock::time_point(std::chrono::milliseconds(date.toMSecsSinceEpoch()));
}

// True only when the value holds `Waiting`; `make` relies on this before its `std::get`, which
// would throw for another alternative.
bool questionsComplete(const TodayQuestions& questions)
{
    return std::holds_alternative<TodayQuestions::Waiting>(questions.value());
}

} // namespace

TodayViewState TodayViewState::make(const TodayViewFacts& facts, const QLocale& locale,
                                    const QTimeZone& zone)
{
    TodayViewState state;
    for (const Host& host : facts.pairedHosts)
        state.computers.push_back({host.id, host.displayName()});
    state.selectedComputer = facts.selectedHostId;

    const TodayScreen::CheckedLine checked =
        TodayScreen::checkedLine(TodayScreen::CheckedReading::of(facts.snapshot), facts.loading, facts.now, locale, zone);
    state.status.summary =
        TodayDashboard::todaySummary(facts.questions, TodayScreen::todayBoard(facts.activeWork),
                                     static_cast<int>(facts.runningSessions.size()), facts.summaryNow, zone);
    state.status.checked = checked.text;
    state.status.checkedStale = checked.stale;

    state.getStarted = facts.getStartedWanted;
    state.assistantSetup = facts.assistantReported && !facts.assistantCanRun;
    // A reading already on screen stays there during a new read, so the loading placeholder is
    // wanted only when there is nothing to show.
    state.loading = facts.loading && !facts.snapshot;
    if (facts.message) {
        const bool kept = facts.snapshot.has_value();
        const bool olderReading = kept && facts.snapshot->disconnectedAt.has_value();
        // With no reading the message is an error; with one it is a warning. The button is held
        // back during a read, and also when the kept reading is still connected: a message over a
        // connected reading offers no retry, over a disconnected one it does.
        state.problem = Problem{*facts.message, kept ? NoticeKind::warning : NoticeKind::error,
                                !facts.loading && (!kept || olderReading)};
    }

    // Everything after this block dereferences `snapshot`, so the early return must stay ahead of
    // it.
    if (!facts.snapshot) {
        if (!facts.loading && !facts.message)
            state.placeholder = TodayScreen::placeholder(facts.fixture);
        return state;
    }

    if (const auto* board = std::get_if<ActiveWorkBoard>(&facts.activeWork)) {
        ActiveWorkBoardInputs section;
        section.board = *board;
        section.now = timePointOf(facts.now);
        // Either cause is enough: the work itself is out of date, or the whole reading is from
        // before a disconnection.
        section.stale = facts.activeWorkStale || facts.snapshot->disconnectedAt.has_value();
        // Without a complete answer the count is left as it was, so an unknown number is not
        // presented as zero.
        if (questionsComplete(facts.questions))
            section.waitingCount = std::get<TodayQuestions::Waiting>(facts.questions.value()).count;
        section.questions = facts.questionItems;
        section.questionProjects = ProjectStrip::questionProjects(facts.questionItems, facts.snapshot->host.id);
        section.canAct = facts.canAct;
        section.actingOn = facts.actingOn;
        section.actionMessage = facts.actionMessage;
        // Support that is unknown counts as unsupported. An empty task list on a computer that
        // supports it still sets the count, to 0, which differs from leaving it unset.
        if (facts.unfinishedSupported.value_or(false) && facts.unfinished)
            section.unfinishedCount = static_cast<std::int64_t>(facts.unfinished->tasks.size());
        section.runningSessions = facts.runningSessions;
        state.board = std::move(section);
        // Set only on this path, so the end-of-day count never appears without a board.
        state.endOfDayCount = facts.endOfDayCount;
        return state;
    }

    // Reached when there is a reading but no board: legacy, unavailable or not yet read work.
    TodayQuestionsSection section;
    section.emptyLine = TodayDashboard::emptyLine(facts.questions, facts.questionItems.size());
    section.list.items = facts.questionItems;
    section.list.now = timePointOf(facts.now);
    section.notice = TodayScreen::workNotice(facts.activeWork);
    state.questions = std::move(section);
    return state;
}

} // namespace pelorin
