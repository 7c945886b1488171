#pragma once

#include "client/models/Host.h"
#include "desktop/coordinator/DeskStore.h"

#include <QString>

#include <optional>

namespace pelorin {

// The questions of one project on one computer.
struct ProjectQuestionsDestination {
    Host host;
    QString projectSlug;

    bool operator==(const ProjectQuestionsDestination&) const = default;
};

// What a handoff or a board row asks of the question workspace. A questions store that takes
// part in navigation derives from this; one that does not is left alone.
class DeskQuestionWorkspace : public DeskStore {
    Q_OBJECT

public:
    using DeskStore::DeskStore;

    // An answer is being sent.
    virtual bool sending() const { return false; }
    // Selects the question with this key; without one, the project's questions when a project
    // is given, else the computer's questions as they stand.
    virtual void selectHandoff(const std::optional<QString>& key, std::optional<ProjectQuestionsDestination> project)
    {
        static_cast<void>(key);
        static_cast<void>(project);
    }
};

} // namespace pelorin
