#pragma once

#include "desktop/work/WorkItem.h"
#include "desktop/coordinator/DeskWorkSite.h"

#include <QLocale>
#include <QPointer>
#include <QWidget>

#include <memory>
#include <optional>

class QVBoxLayout;

namespace pelorin {

class DeskPortfolioWork;
class DesktopServices;
class TerminalWorkspaceStore;
struct WorkPlaceModel;

// The right-hand pane of the Work place: the chosen project, session, task or terminal with its
// header, its four tabs and the open tab's content. It keeps no selection of its own: the place
// hands it the model and the selection, and hears back through tabChosen and openRequested.
// A new model for the same item and tab updates the shown widgets in place, so an open editor,
// a session window or a typed draft lives on across the place's periodic redraws.
class WorkDetailView : public QWidget {
    Q_OBJECT

public:
    // Null portfolio or terminal: the tabs that need them show nothing of theirs.
    WorkDetailView(DeskWorkSite& coordinator, DeskPortfolioWork* portfolio, TerminalWorkspaceStore* terminal,
                   std::shared_ptr<DesktopServices> services, QWidget* parent = nullptr);
    ~WorkDetailView() override;

    void setModel(std::shared_ptr<const WorkPlaceModel> model);
    void setSelection(WorkSelection selection);
    const WorkSelection& selection() const { return selection_; }

    // The dates of the terminal history are written in this locale (tests).
    void setLocale(const QLocale& locale);

    // What is on screen, for tests and the gallery; null when not shown.
    QWidget* header() const;
    QWidget* tabBar() const;
    QWidget* content() const;

signals:
    void tabChosen(pelorin::WorkDetailTab tab);
    void openRequested(std::optional<pelorin::WorkItemID> item);

private:
    struct Shown;

    void redraw();

    DeskSitePointer<DeskWorkSite> coordinator_;
    QPointer<DeskPortfolioWork> portfolio_;
    QPointer<TerminalWorkspaceStore> terminal_;
    std::shared_ptr<DesktopServices> services_;
    std::shared_ptr<const WorkPlaceModel> model_;
    WorkSelection selection_;
    QLocale locale_;
    QVBoxLayout* column_ = nullptr;
    std::unique_ptr<Shown> shown_;
};

} // namespace pelorin
