#pragma once

#include "client/models/Host.h"
#include "desktop/projects/ProjectFolderServing.h"
#include "desktop/today/DashboardGetStarted.h"
#include "desktop/today/views/DashboardGetStartedCard.h"

#include <QString>

#include <array>
#include <functional>
#include <memory>
#include <optional>

namespace pelorin {

class Announcer;
class FolderChooser;
class PreferencesStore;

// Which control each open step of the get-started card offers, from what the desk knows of this
// computer and the selected one; and the controls themselves.
namespace TodayGetStartedControls {

enum class Kind { setUpFirst, addProjectFolder, newSession, connectPhone };

struct Facts {
    // The paired computer of this computer's own background service, if any.
    std::optional<Host> localHost;
    // The selected computer exists and is not the sample computer.
    bool selectedHostReal = false;
    bool connecting = false;
    bool fixture = false;

    bool operator==(const Facts&) const = default;
};

struct Choice {
    Kind kind = Kind::setUpFirst;
    QString label;  // empty for the add-project-folder control, which labels itself
    QString symbol;
    QString hint;
    QString identifier;
    bool enabled = true;
    // The computer the add-project-folder control registers on.
    std::optional<Host> host;

    bool operator==(const Choice&) const = default;
};

Choice choose(DashboardGetStarted::Step step, const Facts& facts);

// What the controls do; given by the screen that places the card.
struct Actions {
    // Settings, on the connection pane.
    std::function<void()> openConnectionSettings;
    std::function<void()> startSession;
    std::function<void()> connectPhone;
    // A folder was registered: read everything again.
    std::function<void()> folderAdded;
    ProjectFolderServingFactory projectFolderAPI;
    // Both must outlive every control made.
    FolderChooser* chooser = nullptr;
    Announcer* announcer = nullptr;
};

// The hide action's work once the screen has hidden the card: say so, and remember it on this
// computer unless in fixture mode.
void hidden(Announcer& announcer, PreferencesStore& defaults, bool fixture);
inline const QString hiddenAnnouncement = QStringLiteral("Checklist hidden");

QWidget* make(const Choice& choice, const Actions& actions, QWidget* parent);
// A builder for the card that makes the step's control as chosen now.
DashboardGetStartedCard::ControlBuilder builder(DashboardGetStarted::Step step, const Facts& facts,
                                                Actions actions);

// Keeps a card's controls on the facts of each render: a step whose choice changed gets its
// control made afresh (another computer for this one, "Connect iPhone" enabled again); the others
// keep theirs, and with it any state of their own.
class Keeper {
public:
    explicit Keeper(Actions actions) : actions_(std::move(actions)) {}

    // A card with the controls chosen for these facts.
    DashboardGetStartedCard* makeCard(const DashboardGetStarted::Progress& progress, const Facts& facts,
                                      QWidget* parent = nullptr);
    void update(DashboardGetStartedCard& card, const Facts& facts);

private:
    Actions actions_;
    std::array<std::optional<Choice>, 3> chosen_;
};

} // namespace TodayGetStartedControls

} // namespace pelorin
