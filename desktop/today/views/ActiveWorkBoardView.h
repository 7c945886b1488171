#pragma once

#include "desktop/today/ActiveWorkBoardState.h"

#include <QCoro/QCoroTask>
#include <QString>
#include <QWidget>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

class QAbstractScrollArea;
class QPushButton;

namespace pelorin {

// What the owner asks of the board, carried out by the presenting screen. The three task actions
// give nothing when the change went through, or the sentence to show.
struct ActiveWorkBoardCallbacks {
    using Answer = QCoro::Task<std::optional<QString>>;

    std::function<void()> openQuestions;
    std::function<void(const NeedsYouItem&)> openQuestion;
    std::function<void()> openProjects;
    std::function<void(const QString& projectID)> openProject;
    std::function<void(const ActiveWorkRow&)> openRow;
    std::function<void(const QString& sessionID)> openSession;
    std::function<void()> showUnfinished;
    // Sends a row back to work, or reopens a finished one.
    std::function<Answer(ActiveWorkRow)> resume;
    std::function<Answer(ActiveWorkRow, QString evidence)> markDone;
    std::function<Answer(ActiveWorkRow, QString reason)> drop;
};

class ActiveWorkBoardViewParts;
class ActiveWorkBuildBudget;
class ActiveWorkCardColumn;
class ActiveWorkFinishSheet;
class ActiveWorkRowCard;
class ActiveWorkSectionView;
class DeskLinkButton;
class NeedsYouList;
class PelorinNotice;
class PelorinText;
class ProjectStripView;

// One computer's active work board: the notices, "Needs you", the stopped, running, queued and
// finished sections, the running sessions and the projects. It holds no store: everything comes
// in through `setInputs` and goes out through the callbacks. Cards are kept by row id and only a
// card whose shown values changed is touched.
class ActiveWorkBoardView : public QWidget {
    Q_OBJECT
public:
    explicit ActiveWorkBoardView(ActiveWorkBoardCallbacks callbacks, QWidget* parent = nullptr);
    ~ActiveWorkBoardView() override;

    void setInputs(const ActiveWorkBoardInputs& inputs);
    const ActiveWorkBoardInputs& inputs() const;
    void setCallbacks(ActiveWorkBoardCallbacks callbacks);

    // What is drawn now, from the inputs and the board's own state.
    const ActiveWorkBoardState& state() const;
    const ActiveWorkBoardLocal& local() const;

    // Null while hidden.
    QPushButton* unfinishedButton() const;
    std::vector<PelorinNotice*> notices() const;
    PelorinText* waitingLine() const;
    DeskLinkButton* questionsButton() const;
    NeedsYouList* questionList() const;
    // The rows waiting on the owner, then the merged ones.
    std::vector<ActiveWorkRowCard*> needsYouCards() const;
    ActiveWorkSectionView* stoppedSection() const;
    ActiveWorkSectionView* inProgressSection() const;
    // Hidden without running sessions.
    ActiveWorkSectionView* sessionsSection() const;
    ActiveWorkSectionView* queuedSection() const;
    ActiveWorkSectionView* finishedSection() const;
    // Hidden without projects.
    QWidget* projects() const;
    ProjectStripView* projectStrip() const;
    // The finish sheet open over the board, if any.
    ActiveWorkFinishSheet* finishSheet() const;
    // Every row card, wherever it stands.
    ActiveWorkRowCard* card(const QString& rowId) const;

    // Whether every card is built and every one within reach of what is in sight is shown: a board
    // too large for one turn of the loop shows its first screenful at once and builds the rest in
    // the turns that follow, each card hidden until it stands within a screenful above or below
    // what the owner sees; scrolling shows those it brings within reach at once. Out of sight it
    // builds the rest a turn now and then, and shows what is within reach once in sight again.
    bool complete() const;

    // How many row cards were built since the view was made; a card updated in place is not counted.
    std::int64_t cardsBuilt() const;
    // How many cards took new values in place since the view was made.
    std::int64_t cardsUpdated() const;
    // How many times a column placed its cards again since the view was made.
    std::int64_t cardPlacings() const;
    // How many new inputs since the view was made drew what was already drawn.
    std::int64_t rendersUnchanged() const;

protected:
    bool event(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    friend class ActiveWorkBoardViewParts;
    void render();
    void place();
    void placeMore(ActiveWorkBuildBudget& budget);
    // A later turn of building the board, and what it builds while another place of the window
    // is shown.
    void buildRest();
    void buildOutOfSight();
    bool outOfSight() const;
    // The scroll area the board is read in, if any, and the band of the board the owner may see
    // soon: a screenful above what is in sight down to one below it, in the board's coordinates.
    QAbstractScrollArea* scrollArea() const;
    std::pair<int, int> reach() const;
    // Shows the hidden cards within reach, as far as the budget goes; false while some still wait.
    bool showInReach(ActiveWorkBuildBudget& budget);
    void followSight();
    void watchSight();
    // As the board goes out of sight, notes its cards past one more screenful below what was in
    // sight; then hides them, a few on each of its turns out of sight.
    void noteSight();
    void hideBelowSight();
    // The columns of cards, from "Needs you" down.
    std::vector<ActiveWorkCardColumn*> columns() const;
    void placeTop();
    void placeSections(bool reached, ActiveWorkBuildBudget& budget, bool more);
    void perform(WorkOwnerAction action, const QString& rowId);
    void openSheet(const ActiveWorkRow& row, bool markDone);
    void setProblem(std::optional<QString> problem);

    std::unique_ptr<ActiveWorkBoardViewParts> parts_;
};

} // namespace pelorin
