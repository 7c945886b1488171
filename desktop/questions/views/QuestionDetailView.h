#pragma once

#include <QWidget>

namespace pelorin {

class QuestionWorkspace;

// The detail pane of the questions sheet: the chosen question with its options, recommendation,
// free-text answer, delivery card and the send and refresh actions. Everything it shows comes
// from the workspace; it redraws on the workspace's changes and just after each of its deadlines
// on the workspace's clock.
class QuestionDetailView : public QWidget {
    Q_OBJECT

public:
    // The workspace must outlive the view.
    explicit QuestionDetailView(QuestionWorkspace& workspace, QWidget* parent = nullptr);
};

} // namespace pelorin
