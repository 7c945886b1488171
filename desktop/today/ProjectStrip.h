#pragma once

#include "client/models/ActiveWorkBoard.h"
#include "desktop/today/NeedsYouItem.h"

#include <QString>
#include <QUuid>

#include <optional>
#include <vector>

namespace pelorin {

// One card of the project strip: a project of the work board with its open tasks, the questions
// waiting on it and what was done today.
struct ProjectStripEntry {
    QString id;
    QString name;
    double weight = 0;
    int open = 0;
    int questions = 0;
    int doneToday = 0;

    bool operator==(const ProjectStripEntry&) const = default;

    // "3 open · 1 question · 0 done today".
    QString meta() const;
};

namespace ProjectStrip {

// One entry per project of the board, heaviest first, equal weights by id; `questionProjects`
// holds the project of each waiting question (absent for none), matched on the project id.
std::vector<ProjectStripEntry> make(const ActiveWorkBoard& board,
                                    const std::vector<std::optional<QString>>& questionProjects);

// The projects of the items asked on the board's computer, in the items' order.
std::vector<std::optional<QString>> questionProjects(const std::vector<NeedsYouItem>& items, const QUuid& boardHost);

} // namespace ProjectStrip

} // namespace pelorin
