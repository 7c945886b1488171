#pragma once

#include "desktop/coordinator/DeskQuestionFeed.h"
#include "desktop/coordinator/DeskQuestionWorkspace.h"
#include "desktop/coordinator/DeskWorkQuestionsSite.h"

#include <QPointer>
#include <QScrollArea>

#include <optional>
#include <vector>

class QPushButton;

namespace pelorin {

// The questions waiting on the chosen item, one card each with "Answer", which hands the question
// to the questions sheet over the Work place.
class WorkQuestionsTab : public QScrollArea {
    Q_OBJECT

public:
    WorkQuestionsTab(DeskWorkQuestionsSite& coordinator, std::vector<DeskQuestion> rows,
                     std::optional<ProjectQuestionsDestination> destination, QString emptyMessage,
                     QWidget* parent = nullptr);

    const std::vector<DeskQuestion>& rows() const { return rows_; }
    // Selects the row's computer, hands the question to the question workspace, then opens the
    // questions sheet over Work.
    void answer(const DeskQuestion& row);

    // The key the question workspace selects a question by: the computer's id and address, the
    // item's id and its revision, joined by "|".
    static QString handoffKey(const DeskQuestion& row);
    static QString staleText();

private:
    DeskSitePointer<DeskWorkQuestionsSite> coordinator_;
    std::vector<DeskQuestion> rows_;
    std::optional<ProjectQuestionsDestination> destination_;
};

} // namespace pelorin
