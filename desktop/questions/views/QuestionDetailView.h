#pragma once

#include "client/core/async/Cancellation.h"
#include "client/core/async/TaskScope.h"
#include "client/core/async/OncePerTurn.h"
#include "desktop/questions/views/QuestionDetailState.h"

#include <QPointer>
#include <QWidget>

#include <memory>
#include <optional>

namespace pelorin {

class Announcer;
class QuestionDetailPane;
class QuestionWorkspace;

// The detail pane of the questions sheet: the chosen question with its options, recommendation,
// free-text answer, delivery card and the send and refresh actions. Everything it shows comes
// from the workspace; it redraws on the workspace's changes (once per turn) and just after each
// of its deadlines on the workspace's clock, and at least every 15 seconds. Each control is one
// workspace call or one edit of its draft or step; a move to another step is announced.
class QuestionDetailView : public QWidget {
    Q_OBJECT

public:
    // The workspace must outlive the view. Announcements go through an element of the view's own.
    explicit QuestionDetailView(QuestionWorkspace& workspace, QWidget* parent = nullptr);
    // The announcer must outlive the view as well.
    QuestionDetailView(QuestionWorkspace& workspace, Announcer& announcer, QWidget* parent = nullptr);
    ~QuestionDetailView() override;

    QuestionDetailPane* pane() const { return pane_; }

    // Computes and shows the state now.
    void update();

    // The redraws of the pane's moments, at most this far apart.
    static constexpr double backstopSeconds = 15;

private:
    void bind();
    void scheduleUpdate();
    void restartTicks(const std::vector<std::optional<QuestionDetailState::time_point>>& deadlines);
    QCoro::Task<> tick(QuestionDetailState::time_point from,
                       std::vector<std::optional<QuestionDetailState::time_point>> deadlines,
                       CancellationToken token);
    double nowMs() const;

    // The owner's edits, each applied only while the detail is current and nothing is being sent.
    void choose(const QString& choiceId);
    void chooseSuggestion(const QString& suggestionId);
    void write(const QString& text);
    void moveStep(int by);

    QPointer<QuestionWorkspace> workspace_;
    std::unique_ptr<Announcer> ownAnnouncer_;
    Announcer* announcer_;
    QuestionDetailPane* pane_;
    std::optional<int> shownStep_;
    std::optional<std::vector<std::optional<QuestionDetailState::time_point>>> armed_;
    OncePerTurn updates_{this, [this] { update(); }};
    std::optional<CancellationSource> ticks_;
    TaskScope<QuestionDetailView> scope_{this};
};

} // namespace pelorin
