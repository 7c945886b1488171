#pragma once

#include "client/models/Host.h"
#include "client/models/ManagedLaunchOptions.h"
#include "client/models/UnifiedSession.h"

#include <QDateTime>
#include <QString>
#include <QUrl>
#include <QUuid>

#include <array>
#include <map>
#include <optional>
#include <vector>

namespace pelorin {

class PreferencesStore;

// The get-started checklist of the Today screen: which of its three steps are done, still to do,
// or not yet known, judged from what the desk has already read. A step that cannot be judged yet
// is unknown, never to do, so a slow first reading does not flash the card.
namespace DashboardGetStarted {

enum class Step { addFolder, startSession, connectPhone };
// The card's steps, in the card's order.
inline constexpr std::array<Step, 3> allSteps{Step::addFolder, Step::startSession, Step::connectPhone};

enum class Status { done, todo, unknown };

struct Progress {
    Status addFolder = Status::unknown;
    Status startSession = Status::unknown;
    Status connectPhone = Status::unknown;

    Status of(Step step) const;
    int doneCount() const;
    bool anyTodo() const;

    bool operator==(const Progress&) const = default;
};

// What the progress is judged from.
struct Facts {
    // Paired computers, the sample computer left out.
    int pairedComputers = 0;
    // The projects of the reading's launch options; absent without a reading or without that section.
    std::optional<qsizetype> launchProjects;
    // Some session of a paired computer is a Zorevu session and not only a detected process.
    bool zorevuSession = false;
    // The session inventory of at least one paired computer has been read.
    bool inventoryRead = false;
    // Live paired devices of the selected computer; absent until read.
    std::optional<int> pairedDevices;

    bool operator==(const Facts&) const = default;
};

Progress progress(const Facts& facts);

// The facts from what the desk holds: the reading's launch options (none without a reading or
// without that section), the paired computers, every computer's sessions, when each computer's
// inventory was last read, and the paired-phone count.
Facts gather(const std::optional<ManagedLaunchOptions>& launchOptions, const std::vector<Host>& pairedHosts,
             const std::vector<UnifiedSession>& sessions, const std::map<QUuid, QDateTime>& inventoryUpdated,
             std::optional<int> pairedDevices);

// The provider is compared exactly: "zorevu" is not it.
bool hasZorevuSession(const std::vector<UnifiedSession>& sessions, const std::vector<Host>& pairedHosts);
bool anyInventoryRead(const std::map<QUuid, QDateTime>& inventoryUpdated, const std::vector<Host>& pairedHosts);

// The card shows while a step is to do and the owner has not hidden it; open steps that are all
// unknown keep it away.
bool showsCard(const Progress& progress, bool hidden);

// True once the owner hid the card on this computer.
inline const QString hiddenKey = QStringLiteral("desktop.dashboard.get-started-hidden.v1");
// Whether the card starts hidden: the stored flag, except in fixture mode, which never reads it.
bool startsHidden(const PreferencesStore& defaults, bool fixture);
// Remembers the hiding, except in fixture mode, which hides it for that screen only.
void rememberHidden(PreferencesStore& defaults, bool fixture);

// Zorevu Code's install page (a setting of the build) and how the second step reads it.
QUrl installPage();
QString installPageText();  // the address without its scheme
QString startSessionDetail();

} // namespace DashboardGetStarted

} // namespace pelorin
