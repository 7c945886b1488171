/*
 * Builds hosts, cards, projects, boards and decisions for portfolio tests, timed against one fixed
 * instant instead of the real clock. Small builders feed larger ones: projects go into a board, a
 * board is joined to its host, and freshInputs adds the time at which the work was read.
 */
#pragma once

#include "desktop/portfolio/DeskPortfolioRows.h"

#include <QDateTime>
#include <QUuid>

#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace pelorin::test {

// A fixed "now" and the instants around it, to the millisecond.
inline QDateTime boardNow()
{
    return QDateTime::fromMSecsSinceEpoch(1'800'000'000'000, Qt::UTC);
}

inline QDateTime secondsAgo(double seconds)
{
    // The cast drops fractions of a millisecond. A negative argument gives an instant after now:
    // -5 is five seconds ahead.
    return boardNow().addMSecs(-qint64(seconds * 1000));
}

// generatedAt of a board made this many seconds before now.
inline double generatedSecondsAgo(double seconds)
{
    // Milliseconds since the epoch as a double, so 10 gives 1799999990000; unlike in secondsAgo, a
    // fraction of a millisecond is not cut off.
    return double(boardNow().toMSecsSinceEpoch()) - seconds * 1000.0;
}

inline Host studioHost()
{
    return {QUuid(QStringLiteral("{6a1c0c1e-0000-4000-8000-00000000000a}")), QStringLiteral("Studio"),
            QStringLiteral("https://studio.example:8443")};
}

inline Host laptopHost()
{
    return {QUuid(QStringLiteral("{6a1c0c1e-0000-4000-8000-00000000000b}")), QStringLiteral("Laptop"),
            QStringLiteral("https://laptop.example:8443")};
}

// Works on a copy, so the caller's host keeps its name; the id stays the same, which makes it the
// same computer under another name.
inline Host renamed(Host host, const QString& name)
{
    host.name = name;
    return host;
}

// An argument left out stays unset, which is not the same as a heartbeat age of 0.
inline WorkCard card(const QString& taskId, std::optional<QString> status = std::nullopt,
                     std::optional<double> heartbeatAgeSec = std::nullopt, std::optional<QString> laneId = std::nullopt)
{
    WorkCard card;
    card.taskId = taskId;
    card.title = QStringLiteral("Task ") + taskId;
    card.taskStatus = std::move(status);
    card.heartbeatAgeSec = heartbeatAgeSec;
    card.laneId = std::move(laneId);
    return card;
}

inline WorkProject workProject(const QString& id, double weight = 3, bool enabled = true, WorkLanes lanes = {})
{
    WorkProject project;
    project.id = id;
    project.name = id;
    project.weight = weight;
    project.enabled = enabled;
    project.lanes = std::move(lanes);
    return project;
}

inline WorkBoard workBoard(double generatedAt, std::vector<WorkProject> projects = {})
{
    WorkBoard board;
    board.generatedAt = generatedAt;
    board.projects = std::move(projects);
    return board;
}

inline DeskHostBoard hostBoard(const Host& host, WorkBoard board)
{
    // The board is moved into a shared const object, so copies of the result share one board that
    // cannot be changed through them.
    return {host, std::make_shared<const WorkBoard>(std::move(board))};
}

inline BrackwellDecision question(const QString& id, const QString& project, std::optional<double> askedAt = {})
{
    BrackwellDecision decision;
    decision.id = id;
    decision.project = project;
    decision.q = QStringLiteral("Question ") + id;
    decision.blocks = QStringLiteral("Blocks ") + id;
    decision.askedAt = askedAt;
    decision.priority = 2;
    decision.requiresOwnerDirection = true;
    return decision;
}

// Inputs with one computer whose work read and board are `age` seconds old.
inline DeskPortfolioInputs freshInputs(const Host& host, std::vector<WorkProject> projects, double age = 10)
{
    DeskPortfolioInputs inputs;
    // Both times come from the same age: with 10, the board was generated and the work read ten
    // seconds before now. A test that needs them apart has to change one afterwards.
    inputs.boards.push_back(hostBoard(host, workBoard(generatedSecondsAgo(age), std::move(projects))));
    inputs.workUpdatedAt[host.id] = secondsAgo(age);
    return inputs;
}

} // namespace pelorin::test
