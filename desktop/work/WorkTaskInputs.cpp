/*
 * Turns a project's task rows into the list's inputs and keeps them under the project's key. `of`
 * hands out the kept vector and makes it again only when the rows' storage is no longer shared
 * with the kept ones. `makeAhead` does the same making for several projects at once, before `of`
 * is called for them. `sweep` then drops entries whose used flag was not raised since the sweep
 * before.
 */
#include "desktop/work/WorkTaskInputs.h"

#include "client/core/async/SideBySide.h"
#include "client/models/WorkBoard.h"
#include "desktop/work/WorkDetailCopy.h"
#include "desktop/work/WorkJoinedText.h"

#include <QHash>
#include <QSet>

#include <utility>

namespace pelorin {
namespace {

// The owner texts of a project's tasks, read once per worker and model: most tasks share a few.
class OwnerTexts {
public:
    const QString& suffix(const std::optional<QString>& worker, const std::optional<QString>& model)
    {
        static const QString middleDot = QStringLiteral(" \u00B7 ");
        // Blank and absent read alike, so the key need not tell them apart.
        std::pair<QString, QString> key{worker.value_or(QString()), model.value_or(QString())};
        // A project's tasks mostly follow one another with one owner.
        if (last_ != suffixes_.end() && last_.key() == key)
            return *last_;
        last_ = suffixes_.find(key);
        if (last_ == suffixes_.end()) {
            QString suffix;
            for (const QString& part : WorkOwnerText::parts(worker, model))
                suffix += middleDot + part;
            // Inserting can rehash and void older iterators, so `last_` takes the one that insert
            // returns.
            last_ = suffixes_.insert(std::move(key), suffix);
        }
        return *last_;
    }

private:
    QHash<std::pair<QString, QString>, QString> suffixes_;
    QHash<std::pair<QString, QString>, QString>::iterator last_ = suffixes_.end();
};

QString taskDetail(const DeskPortfolioTask& task, OwnerTexts& owners)
{
    const QString motion = WorkDetailCopy::motionLabel(task.motion);
    if (!task.worker && !task.model)
        return motion;
    return joinedText({motion, owners.suffix(task.worker, task.model)});
}

} // namespace

bool WorkTaskInputs::Entry::holds(const QList<DeskPortfolioTask>& rows) const
{
    // Rows shared with the kept ones are the same rows; empty rows are always the same.
    return tasks.isSharedWith(rows) && inputs.size() == std::size_t(rows.size());
}

void WorkTaskInputs::make(Entry& entry, const QString& projectKey, const QList<DeskPortfolioTask>& tasks)
{
    entry.tasks = tasks;
    entry.inputs.clear();
    entry.inputs.reserve(std::size_t(tasks.size()));
    // One cache per call: makes running side by side share no hash.
    OwnerTexts owners;
    for (const DeskPortfolioTask& task : tasks) {
        WorkList::TaskInput input;
        input.projectID = projectKey;
        input.taskID = task.taskId;
        input.title = task.title;
        input.motion = task.motion;
        input.percent = task.reportedPercent;
        input.laneID = task.laneId;
        input.detail = taskDetail(task, owners);
        entry.inputs.push_back(std::move(input));
    }
}

const std::vector<WorkList::TaskInput>& WorkTaskInputs::of(const QString& projectKey,
                                                          const QList<DeskPortfolioTask>& tasks)
{
    Entry& entry = entries_[projectKey];
    entry.used = true;
    if (!entry.holds(tasks)) {
        ++made_;
        make(entry, projectKey, tasks);
    }
    return entry.inputs;
}

void WorkTaskInputs::makeAhead(const std::vector<Project>& projects)
{
    std::vector<std::pair<Entry*, const Project*>> due;
    // A key given twice is made once.
    QSet<const Entry*> taken;
    for (const Project& project : projects) {
        Entry& entry = entries_[project.key];
        // Map nodes do not move, so pointers gathered here outlive later insertions. No job
        // touches the map itself: it grows in this loop, before they start.
        if (!taken.contains(&entry) && !entry.holds(project.tasks)) {
            taken.insert(&entry);
            due.push_back({&entry, &project});
        }
    }
    // Each job writes its own entry, as `taken` let every entry in once; `made_` is raised
    // afterwards, outside the jobs.
    sideBySide(due.size(), [&](std::size_t at) { make(*due[at].first, due[at].second->key, due[at].second->tasks); });
    made_ += qint64(due.size());
}

void WorkTaskInputs::sweep()
{
    // An entry asked for in build 1 has its flag cleared by that build's sweep; if build 2 does
    // not ask, the next sweep erases it. References from `of` to it end there.
    for (auto it = entries_.begin(); it != entries_.end();) {
        if (!it->second.used) {
            it = entries_.erase(it);
        } else {
            it->second.used = false;
            ++it;
        }
    }
}

} // namespace pelorin
