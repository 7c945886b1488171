#pragma once

#include "desktop/activework/ActiveWorkBoardState.h"

#include <QCoro/QCoroTask>
#include <QString>
#include <QWidget>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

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

    // How many row cards were built since the view was made; a card updated in place is not counted.
    std::int64_t cardsBuilt() const;
    // How many cards took new values in place since the view was made.
    std::int64_t cardsUpdated() const;

private:
    std::unique_ptr<ActiveWorkBoardViewParts> parts_;
};

} // namespace pelorin
