#pragma once

#include "desktop/work/WorkDetailItem.h"
#include "desktop/work/WorkItem.h"
#include "desktop/coordinator/DeskWorkSite.h"

#include <QLocale>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

namespace pelorin {

class DeskPortfolioWork;
class DesktopServices;
class TerminalWorkspaceStore;
struct WorkPlaceModel;

// What the tab bodies work with: the pane's stores and its two ways of answering the place.
struct WorkDetailContext {
    DeskSitePointer<DeskWorkSite> coordinator;
    QPointer<DeskPortfolioWork> portfolio;
    QPointer<TerminalWorkspaceStore> terminal;
    std::shared_ptr<DesktopServices> services;
    QLocale locale;
    std::function<void(WorkDetailTab)> chooseTab;
    std::function<void(std::optional<WorkItemID>)> open;
};

// The content of one tab of one item. The pane keeps it while the item and the tab stay, and
// hands it each newer model: a body updates itself in place where it holds state of its own (an
// open editor, a session window, a terminal list) and rebuilds only the parts whose texts changed.
class WorkDetailBody : public QWidget {
    Q_OBJECT

public:
    using QWidget::QWidget;

    virtual void refresh(const WorkDetailItem& item, const WorkPlaceModel& model) = 0;

    // The body of `tab` for `item`.
    static WorkDetailBody* make(const WorkDetailContext& context, const WorkDetailItem& item,
                                const WorkPlaceModel& model, WorkDetailTab tab, QWidget* parent = nullptr);
};

// Takes a widget off screen and deletes it once control is back in the event loop: a button may
// be replacing the very widget it sits in.
void retireWidget(QWidget* widget);

// Dates of the terminal history: the locale's short date and short time.
QString workDetailDate(const QDateTime& date, const QLocale& locale);

// The label of a task's progress bar: the percentage clamped to 0…100 and rounded, halves away
// from zero, then "% complete"; and the bar's clamped value.
int workTaskPercent(double reported);
QString workTaskPercentLabel(double reported);

} // namespace pelorin
