#pragma once

#include "desktop/portfolio/DeskPortfolioRows.h"
#include "desktop/work/WorkList.h"

#include <QList>
#include <QString>

#include <map>
#include <vector>

namespace pelorin {

// Each project's list inputs of its task rows, kept while the rows are the very ones the task memo
// kept: at fifty computers the twenty thousand inputs and detail texts made again for each model
// were a third of making it. What it gives is always what the rows make.
class WorkTaskInputs {
public:
    // The inputs of a project's rows, valid until the next sweep.
    const std::vector<WorkList::TaskInput>& of(const QString& projectKey, const QList<DeskPortfolioTask>& tasks);
    // Makes, side by side, the inputs that `of` would make anew for these projects, so that its
    // calls for them find the inputs kept: at fifty computers a day's first boards were 20,000 tasks.
    struct Project {
        QString key;
        QList<DeskPortfolioTask> tasks;
    };
    void makeAhead(const std::vector<Project>& projects);
    // Forgets the projects not asked for since the last sweep; called once per model build.
    void sweep();

    // Projects whose inputs were made afresh since the memo was made (tests read it).
    qint64 made() const { return made_; }

private:
    struct Entry {
        // Held so that the rows' storage cannot be taken by other rows while the entry lives.
        QList<DeskPortfolioTask> tasks;
        std::vector<WorkList::TaskInput> inputs;
        bool used = true;
        bool holds(const QList<DeskPortfolioTask>& rows) const;
    };
    static void make(Entry& entry, const QString& projectKey, const QList<DeskPortfolioTask>& tasks);
    // Node-based: the inputs given out stay where they are while other projects are added.
    std::map<QString, Entry> entries_;
    qint64 made_ = 0;
};

} // namespace pelorin
