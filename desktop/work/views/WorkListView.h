#pragma once

#include "desktop/work/WorkItem.h"
#include "desktop/work/WorkList.h"
#include "desktop/work/views/WorkListViewState.h"

#include <QMetaType>
#include <QString>
#include <QWidget>

#include <memory>
#include <optional>
#include <vector>

class QLabel;
class QLineEdit;
class QScrollArea;
class QVBoxLayout;

namespace pelorin {

class PelorinText;
class WorkListChip;
class WorkListRows;

// The list column of the Work place: the search field, the filter chips and the grouped list of
// projects with their sessions, tasks and terminals, or the sentence saying why it is empty.
// It shows only its input and keeps nothing of its own: what the owner types, picks or chooses
// goes out through the signals, and the owner's next input shows it.
class WorkListView : public QWidget {
    Q_OBJECT
public:
    struct Input {
        // Already filtered, searched and ordered.
        std::vector<WorkList::Group> groups;
        // Read in place of `groups` when given: the list shown unfiltered need not be copied row by row.
        std::shared_ptr<const std::vector<WorkList::Group>> shownGroups;
        QString query;
        WorkFilter filter = WorkFilter::all;
        std::optional<WorkItemID> selection;
        std::vector<QString> unreadComputers;
    };

    explicit WorkListView(QWidget* parent = nullptr);
    ~WorkListView() override;

    // The width at which every filter chip is in sight.
    int fittingWidth() const;

    // Line widgets are kept by their key: only lines that changed are touched.
    void setInput(Input input);
    // Shows a state made elsewhere for `query`, and gives back the one it replaces.
    WorkListViewState setState(WorkListViewState state, const QString& query);
    // Marks the lines of `selection` chosen, and no other, in the state shown: the arrows read the
    // choice from the lines, so it shows at once while the state it belongs to is made elsewhere.
    void showSelection(const std::optional<WorkItemID>& selection);
    const WorkListViewState& state() const { return state_; }

    static QString spoken(const WorkList::Group& group);
    static QString spoken(const WorkList::Row& row);
    // The whole percentage followed by "%": 0 at or below 0, at most 100, halves away from zero.
    static QString percentText(double percent);
    static int wholePercent(double percent);

    QLineEdit* searchField() const { return search_; }
    PelorinText* emptyText() const { return empty_; }
    // The line widget with this identifier ("workplace.row.<key>", "workplace.unassigned"), if shown.
    QWidget* line(const QString& identifier) const;

signals:
    void queryEdited(QString query);
    void filterChosen(pelorin::WorkFilter filter);
    void selectionChosen(std::optional<pelorin::WorkItemID> selection);

private:
    QLineEdit* search_;
    std::vector<WorkListChip*> chips_;
    QWidget* chipRow_ = nullptr;
    PelorinText* empty_;
    QScrollArea* scroll_;
    QVBoxLayout* column_;
    WorkListRows* rows_;
    WorkListViewState state_;
};

} // namespace pelorin

Q_DECLARE_METATYPE(pelorin::WorkFilter)
