#pragma once

#include "client/models/ActiveWorkBoard.h"
#include "client/models/RunningSessionEntry.h"
#include "client/models/WorkTaskActions.h"
#include "desktop/today/NeedsYouItem.h"
#include "desktop/today/ProjectStrip.h"

#include <QHash>
#include <QList>
#include <QString>
#include <QUrl>

#include <chrono>
#include <cstdint>
#include <optional>
#include <vector>

namespace pelorin {

// Everything the board shows, as the presenting screen gives it.
struct ActiveWorkBoardInputs {
    ActiveWorkBoard board;
    // Every age and duration is measured against it.
    std::chrono::system_clock::time_point now{};
    // The board is from an earlier reading: the computer did not answer the latest one.
    bool stale = false;
    // Questions waiting on this computer; absent when they could not all be checked.
    std::optional<int> waitingCount;
    std::vector<NeedsYouItem> questions;
    // The project of each waiting question for the project strip; absent takes them from
    // `questions`.
    std::optional<std::vector<std::optional<QString>>> questionProjects;
    // Without it no row shows a button.
    bool canAct = false;
    // The id of the row whose change is being sent; every button is disabled meanwhile.
    std::optional<QString> actingOn;
    // The confirmation of the last change that went through.
    std::optional<QString> actionMessage;
    // Absent hides the unfinished button.
    std::optional<std::int64_t> unfinishedCount;
    std::vector<RunningSessionEntry> runningSessions;

    bool operator==(const ActiveWorkBoardInputs&) const = default;
};


// The colours a board text is drawn in.
enum class ActiveWorkTone { primary, secondary, attention };
// The tones of a row's state chip.
enum class ActiveWorkChipTone { neutral, success, attention };
enum class ActiveWorkNoticeKind { info, warning };

struct ActiveWorkLine {
    QString text;
    ActiveWorkTone tone = ActiveWorkTone::secondary;

    bool operator==(const ActiveWorkLine&) const = default;
};

// A progress strip: the share drawn (0 to 1) and the whole percent it is labelled with.
struct ActiveWorkProgress {
    double fraction = 0;
    int percent = 0;

    bool operator==(const ActiveWorkProgress&) const = default;
};

// The evidence of a done row or the reason of a dropped one, collapsed at first.
struct ActiveWorkDisclosure {
    QString title;
    QStringList entries;
    QString identifier;

    bool operator==(const ActiveWorkDisclosure&) const = default;
};

struct ActiveWorkButton {
    WorkOwnerAction action = WorkOwnerAction::resume;
    QString label;
    QString identifier;
    bool enabled = true;

    bool operator==(const ActiveWorkButton&) const = default;
};

// Everything one row's card shows. Two equal states draw the same card, so a card is touched
// only when its state changed.
struct ActiveWorkCardState {
    QString rowId;
    QString identifier;
    QString openIdentifier;
    QString title;
    QString chip;
    ActiveWorkChipTone chipTone = ActiveWorkChipTone::neutral;
    QString subtitle;
    // Shared lists: a board redrawn keeps thousands of these, and copies must cost nothing.
    QList<ActiveWorkLine> lines;
    std::optional<ActiveWorkProgress> progress;
    QString progressIdentifier;
    std::optional<QUrl> pullRequest;
    std::optional<ActiveWorkDisclosure> disclosure;
    QList<ActiveWorkButton> buttons;
    // Only on the row whose change is being sent.
    bool sending = false;

    bool operator==(const ActiveWorkCardState&) const = default;
};

// A section of stopped, running, queued or finished rows: its cards, or its empty text.
struct ActiveWorkSectionState {
    QString title;
    QString detail;
    QString identifier;
    std::vector<ActiveWorkCardState> cards;
    // Shown only without cards.
    QString emptyText;
    // "Show all N" or "Show fewer" when the section folds.
    std::optional<QString> moreLabel;
    QString moreIdentifier;

    bool operator==(const ActiveWorkSectionState&) const = default;
};

struct ActiveWorkSessionState {
    QString id;
    QString title;
    QString running;
    QString detail;

    bool operator==(const ActiveWorkSessionState&) const = default;
};

struct ActiveWorkNotice {
    ActiveWorkNoticeKind kind = ActiveWorkNoticeKind::info;
    QString text;

    bool operator==(const ActiveWorkNotice&) const = default;
};

// What the board holds of its own: the owner's last resume answer and the two folds.
struct ActiveWorkBoardLocal {
    std::optional<QString> problem;
    bool queuedExpanded = false;
    bool sessionsExpanded = false;

    bool operator==(const ActiveWorkBoardLocal&) const = default;
};

// Card states kept from one drawing of a board to the next, by row id. A row whose values and
// surroundings are unchanged keeps its card state until one of its age phrases would read
// differently, so a board redrawn as time passes does not compute its cards again.
class ActiveWorkCardMemo {
public:
    using time_point = std::chrono::system_clock::time_point;

    // What a card depends on besides its row and the time.
    struct Context {
        int kind = 0;
        double generatedAt = 0;
        std::optional<double> stallAfterSeconds;
        bool canAct = false;
        bool acting = false;
        bool sending = false;

        bool operator==(const Context&) const = default;
    };
    struct Entry {
        ActiveWorkRow row;
        Context context;
        ActiveWorkCardState state;
        time_point from;
        time_point until;
        std::uint64_t pass = 0;
    };

    std::size_t size() const { return entries_.size(); }
    // How many card states the last drawing computed anew.
    std::size_t computed() const { return computed_; }

    // Rows are kept by project and task id, which is what their row id is made of.
    using Key = std::pair<QString, QString>;

    // For the board's own use.
    const Entry* find(const Key& key, const ActiveWorkRow& row, const Context& context, time_point now);
    void keep(const Key& key, Entry entry);
    void beginPass();
    void endPass();

private:
    QHash<Key, Entry> entries_;
    std::uint64_t pass_ = 0;
    std::size_t computed_ = 0;
};

// The whole board as it is drawn, top to bottom.
struct ActiveWorkBoardState {
    // "Unfinished (N)"; absent hides the button.
    std::optional<QString> unfinishedLabel;
    std::vector<ActiveWorkNotice> notices;

    QString waitingLine;
    QString questionsLabel;
    std::vector<NeedsYouItem> questions;
    // The rows waiting on the owner, then the merged rows to confirm.
    std::vector<ActiveWorkCardState> needsYou;

    ActiveWorkSectionState stopped;
    ActiveWorkSectionState inProgress;
    // Absent without running sessions.
    std::optional<ActiveWorkSectionState> sessionsFrame;
    std::vector<ActiveWorkSessionState> sessions;
    ActiveWorkSectionState queued;
    ActiveWorkSectionState finished;
    // Absent when the board lists no project.
    std::optional<std::vector<ProjectStripEntry>> projects;

    bool operator==(const ActiveWorkBoardState&) const = default;

    static ActiveWorkBoardState make(const ActiveWorkBoardInputs& inputs, const ActiveWorkBoardLocal& local,
                                     ActiveWorkCardMemo* memo = nullptr);
};

// The texts and rules of the board, one per decision.
namespace ActiveWorkBoardCopy {

inline constexpr int sessionsShown = 5;
inline constexpr int queuedShown = 3;

// "Nothing has moved on it for …", from the computer's stall threshold.
QString stallLine(std::optional<double> stallAfterSeconds);
// "time not reported", or the dashboard's age phrase starting in lower case.
QString ago(const std::optional<QDateTime>& time, std::chrono::system_clock::time_point now);
// The first instant after `now` at which `ago` reads differently; the end of time when it never
// will.
std::chrono::system_clock::time_point agoChanges(const std::optional<QDateTime>& time,
                                                 std::chrono::system_clock::time_point now);
// The count sentence of "Needs you"; `tasks` counts the rows waiting on the owner and the merged
// rows.
QString waitingLine(std::optional<int> waitingCount, int tasks);
ActiveWorkChipTone chipTone(WorkBoardState state);
QString actionLabel(WorkOwnerAction action);
QString actionWord(WorkOwnerAction action);
// What a row in this state may be asked to do, in order.
std::vector<WorkOwnerAction> allowedActions(WorkBoardState state);
// The buttons of a row: nothing without `canAct`, otherwise the allowed actions also `asked`,
// every one disabled while any row's change is being sent.
QList<ActiveWorkButton> buttons(const ActiveWorkRow& row, const std::vector<WorkOwnerAction>& asked,
                                      bool canAct, const std::optional<QString>& actingOn);
// No strip for an absent or infinite value; otherwise clamped to 0–100 %.
std::optional<ActiveWorkProgress> progress(std::optional<double> pct);
// Only an address whose scheme is exactly "https".
std::optional<QUrl> pullRequestLink(const std::optional<QString>& address);
QString queuedLine(const WorkCard& card);
QString cardTitle(const WorkCard& card);

} // namespace ActiveWorkBoardCopy

} // namespace pelorin
