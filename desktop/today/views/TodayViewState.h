#pragma once

#include "client/models/ActiveWorkBoard.h"
#include "client/models/Host.h"
#include "client/models/RunningSessionEntry.h"
#include "client/models/UnifiedSession.h"
#include "client/store/DashboardStore.h"
#include "desktop/today/ActiveWorkBoardState.h"
#include "desktop/today/NeedsYouItem.h"
#include "desktop/today/TodaySummary.h"
#include "desktop/today/views/NeedsYouList.h"
#include "desktop/today/views/TodayStatusView.h"

#include <QDateTime>
#include <QLocale>
#include <QString>
#include <QTimeZone>
#include <QUuid>

#include <chrono>
#include <optional>
#include <utility>
#include <vector>

namespace pelorin {

// The Today screen's values that do not need a widget: what identifies the reading it shows,
// what its status says of that reading, and which sections it draws. Pure; tested as tables.
namespace TodayScreen {

// How often the read loop passes, how many passes between dashboard reads, the window within
// which a reading is not read again, the deadline of a dashboard read, how young a reading keeps
// the coordinator's refresh from reading again, how often the screen redraws with no news.
inline constexpr std::chrono::seconds passInterval{15};
inline constexpr int passesPerDashboardRead = 4;
inline constexpr std::chrono::seconds readWindow{50};
inline constexpr std::chrono::seconds readDeadline{20};
inline constexpr std::chrono::seconds freshAfterRefresh{10};
inline constexpr std::chrono::seconds redrawInterval{30};
// A reading older than this reads as stale.
inline constexpr std::chrono::seconds staleAfter{300};

// The selected computer's id in upper case ("none" without one), ":", the connection revision.
QString bindingID(const std::optional<QUuid>& selectedHostId, qint64 connectionRevision);

struct CheckedLine {
    QString text;
    bool stale = false;
    bool operator==(const CheckedLine&) const = default;
};

// What the checked line reads of a reading.
struct CheckedReading {
    QDateTime checkedAt;
    bool disconnected = false;
    bool partial = false;

    static std::optional<CheckedReading> of(const std::optional<DashboardStore::Snapshot>& snapshot);
};

// The line that says when the reading on screen was checked; the time of day in `locale`'s short
// form in `zone`.
CheckedLine checkedLine(const std::optional<CheckedReading>& reading, bool loading, const QDateTime& now,
                        const QLocale& locale = QLocale(), const QTimeZone& zone = QTimeZone::systemTimeZone());

// What the status block counts of the work board.
TodayBoard todayBoard(const DashboardStore::ActiveWork& work);

// This computer among the paired ones; none when it is not one of them.
std::optional<Host> localHost(const std::vector<Host>& paired, const std::optional<QUuid>& localHostID);

// The computer a new session is started on: the only paired one, else this computer when it is
// paired, else none.
std::optional<QUuid> launchHost(const std::vector<Host>& paired, const std::optional<QUuid>& localHostID);

// Whether the end of the coordinator's refresh should read again.
bool readsAfterCoordinatorRefresh(bool loading, bool placeLoopsRun, const std::optional<QDateTime>& checkedAt,
                                  const QDateTime& now);

// The running sessions of the board's computer that no open row shows; only with a board and a
// reading, and only of paired computers.
std::vector<RunningSessionEntry> runningSessions(const DashboardStore::ActiveWork& work,
                                                 const std::optional<DashboardStore::Snapshot>& snapshot,
                                                 const std::vector<UnifiedSession>& sessions,
                                                 const std::vector<Host>& paired, const QDateTime& now);
// The same over the sessions `shownSessions` kept of the reading's computer.
std::vector<RunningSessionEntry> runningSessionsAmong(const DashboardStore::ActiveWork& work,
                                                      const std::optional<DashboardStore::Snapshot>& snapshot,
                                                      const std::vector<UnifiedSession>& shown, const QDateTime& now);
// The sessions of this computer while it is paired, in their order.
std::vector<UnifiedSession> shownSessions(const QUuid& hostID, const std::vector<UnifiedSession>& sessions,
                                          const std::vector<Host>& paired);

// The notice under "Needs you" while the work board is not shown; none when there is nothing to say.
std::optional<QString> workNotice(const DashboardStore::ActiveWork& work);

// The desk's placeholder while there is no reading.
QString placeholder(bool fixture);

// The loading placeholder's title and the problem notice's button.
QString readingTitle();
QString tryAgainTitle();
QString assistantSetupMessage();
QString assistantSetupAction();

} // namespace TodayScreen

// Everything the screen reads, gathered once per render.
struct TodayViewFacts {
    std::vector<Host> pairedHosts;
    // The id of the computer the saved computers answer as selected; none when it is the sample.
    std::optional<QUuid> selectedHostId;
    bool fixture = false;
    bool assistantReported = false;
    bool assistantCanRun = false;
    // The get-started card wants showing (its own rule; false until the card says otherwise).
    bool getStartedWanted = false;

    std::optional<DashboardStore::Snapshot> snapshot;
    bool loading = false;
    std::optional<QString> message;
    DashboardStore::ActiveWork activeWork = DashboardStore::NotRead{};
    bool activeWorkStale = false;
    std::optional<WorkUnfinished> unfinished;
    std::optional<bool> unfinishedSupported;
    bool canAct = false;
    std::optional<QString> actingOn;
    std::optional<QString> actionMessage;

    TodayQuestions questions = TodayQuestions::reading(false, 0, {});
    std::vector<NeedsYouItem> questionItems;
    std::vector<RunningSessionEntry> runningSessions;
    std::optional<std::int64_t> endOfDayCount;

    // The render date, and the instant the status summary is made for.
    QDateTime now;
    std::chrono::system_clock::time_point summaryNow{};
};

// The work section without a board: "Needs you" with its cards, and a notice about the board.
struct TodayQuestionsSection {
    std::optional<QString> emptyLine;
    NeedsYouListState list;
    std::optional<QString> notice;

    bool operator==(const TodayQuestionsSection&) const = default;
};

struct TodayViewState {
    enum class NoticeKind { info, warning, error };
    struct Problem {
        QString message;
        NoticeKind kind = NoticeKind::error;
        bool tryAgain = false;
        bool operator==(const Problem&) const = default;
    };
    struct Choice {
        QUuid id;
        QString name;
        bool operator==(const Choice&) const = default;
    };

    std::vector<Choice> computers;
    std::optional<QUuid> selectedComputer;
    TodayStatusState status;
    bool getStarted = false;
    bool assistantSetup = false;
    bool loading = false;
    std::optional<Problem> problem;
    // The info notice while there is no reading.
    std::optional<QString> placeholder;
    // With a reading: one of the two forms of the work section.
    std::optional<ActiveWorkBoardInputs> board;
    std::optional<TodayQuestionsSection> questions;
    // Above the board while the end-of-day notice shows.
    std::optional<std::int64_t> endOfDayCount;

    bool operator==(const TodayViewState&) const = default;

    static TodayViewState make(const TodayViewFacts& facts, const QLocale& locale = QLocale(),
                               const QTimeZone& zone = QTimeZone::systemTimeZone());
};

} // namespace pelorin
