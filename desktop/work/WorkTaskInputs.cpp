#include "desktop/work/WorkTaskInputs.h"

#include "client/models/WorkBoard.h"
#include "desktop/work/WorkDetailCopy.h"
#include "desktop/work/WorkJoinedText.h"

#include <QHash>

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

const std::vector<WorkList::TaskInput>& WorkTaskInputs::of(const QString& projectKey,
                                                          const QList<DeskPortfolioTask>& tasks)
{
    Entry& entry = entries_[projectKey];
    entry.used = true;
    // Rows shared with the kept ones are the same rows; empty rows are always the same.
    if (entry.tasks.isSharedWith(tasks) && entry.inputs.size() == std::size_t(tasks.size()))
        return entry.inputs;

    ++made_;
    entry.tasks = tasks;
    entry.inputs.clear();
    entry.inputs.reserve(std::size_t(tasks.size()));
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
    return entry.inputs;
}

void WorkTaskInputs::sweep()
{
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
