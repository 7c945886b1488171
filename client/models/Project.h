/*
 * Describes a project folder with its git facts and task counts as nested values, each listing its
 * keys in fields() for Codec.h. Members declared optional may be missing; the others are required.
 */
#pragma once

#include "client/core/Codec.h"

#include <QString>

#include <optional>

namespace pelorin {

// Git facts of a project folder. Nothing reads the unit of "lastCommitAge".
struct ProjectGit {
    QString branch;
    qint64 dirty = 0;
    // Absent is distinct from 0, so test for presence before formatting it.
    std::optional<double> lastCommitAge;
    std::optional<QString> lastCommitMsg;
    qint64 worktrees = 0;

    bool operator==(const ProjectGit&) const = default;
    static auto fields()
    {
        using G = ProjectGit;
        return std::tuple{field::required("branch", &G::branch),
                          field::required("dirty", &G::dirty),
                          field::optional("lastCommitAge", &G::lastCommitAge),
                          field::optional("lastCommitMsg", &G::lastCommitMsg),
                          field::required("worktrees", &G::worktrees)};
    }
};

struct TaskCounts {
    // Four separate numbers: no total is carried, and nothing here says whether tested tasks are
    // also counted in done.
    qint64 todo = 0;
    qint64 doing = 0;
    qint64 done = 0;
    qint64 tested = 0;

    bool operator==(const TaskCounts&) const = default;
    static auto fields()
    {
        return std::tuple{field::required("todo", &TaskCounts::todo),
                          field::required("doing", &TaskCounts::doing),
                          field::required("done", &TaskCounts::done),
                          field::required("tested", &TaskCounts::tested)};
    }
};

// A project folder registered on a computer, identified by its slug.
struct Project {
    QString slug;
    QString name;
    QString path;
    std::optional<QString> purpose;
    std::optional<QString> stack;
    // Absent as a whole when no git facts came; when present, branch, dirty and worktrees must all
    // be there.
    std::optional<ProjectGit> git;
    TaskCounts taskCounts;

    // Compares all members, not just the slug, so a changed count makes the same project unequal;
    // compare slugs to test identity.
    bool operator==(const Project&) const = default;
    static auto fields()
    {
        using P = Project;
        return std::tuple{field::required("slug", &P::slug),
                          field::required("name", &P::name),
                          field::required("path", &P::path),
                          field::optional("purpose", &P::purpose),
                          field::optional("stack", &P::stack),
                          field::optional("git", &P::git),
                          field::required("taskCounts", &P::taskCounts)};
    }
};

} // namespace pelorin
