/*
 * Builds the project strip by joining three sources on the project id: the board's project
 * summaries, its finished rows and the projects of waiting questions. questionProjects first
 * narrows the cards to the board's own computer, and make then counts its result per project.
 */
#include "desktop/today/ProjectStrip.h"

#include <QStringList>

#include <algorithm>
#include <map>

namespace pelorin {

using namespace Qt::StringLiterals;

QString ProjectStripEntry::meta() const
{
    const QString questionsPart = questions == 1 ? u"1 question"_s : QString::number(questions) + u" questions"_s;
    return QStringList{QString::number(open) + u" open"_s, questionsPart,
                       QString::number(doneToday) + u" done today"_s}
        .join(u" \u00B7 "_s);
}

namespace ProjectStrip {

std::vector<ProjectStripEntry> make(const ActiveWorkBoard& board,
                                    const std::vector<std::optional<QString>>& questionProjects)
{
    // A question whose project is not on the board is counted here but never looked up, so it
    // appears on no card.
    std::map<QString, int> questions;
    for (const auto& project : questionProjects)
        if (project)
            ++questions[*project];

    std::vector<ProjectStripEntry> entries;
    entries.reserve(board.projects.size());
    for (const ActiveWorkProjectSummary& summary : board.projects) {
        ProjectStripEntry entry{summary.id, summary.name, summary.weight, summary.open, 0, 0};
        if (const auto found = questions.find(summary.id); found != questions.end())
            entry.questions = found->second;
        // Finished rows in a state other than done are left out of this count.
        entry.doneToday = static_cast<int>(std::count_if(
            board.finished.begin(), board.finished.end(), [&](const ActiveWorkRow& row) {
                return row.projectId == summary.id && row.state == WorkBoardState::done;
            }));
        entries.push_back(std::move(entry));
    }
    // In UTF-16 order U+1F600 sorts before U+FF5E, since its first unit is 0xD83D; by code point
    // it sorts after.
    std::stable_sort(entries.begin(), entries.end(), [](const ProjectStripEntry& a, const ProjectStripEntry& b) {
        if (a.weight != b.weight)
            return a.weight > b.weight;
        // Code point order: UTF-16 order differs from it only past the basic plane.
        return a.id.toUcs4() < b.id.toUcs4();
    });
    return entries;
}

std::vector<std::optional<QString>> questionProjects(const std::vector<NeedsYouItem>& items, const QUuid& boardHost)
{
    std::vector<std::optional<QString>> projects;
    // Items with no computer are dropped, but an item with no project stays as an absent entry,
    // which make skips.
    for (const NeedsYouItem& item : items)
        if (item.hostID && *item.hostID == boardHost)
            projects.push_back(item.project);
    return projects;
}

} // namespace ProjectStrip

} // namespace pelorin
