// Renders the desk window's screens, dark and light, to PNG files beside the design system's,
// and fails when a picture shows nothing. The pictures are for people to look at.

#include "client/core/async/VirtualClock.h"
#include "desktop/today/views/ActiveWorkGallery.h"
#include "desktop/devices/views/PairedDevicesGallery.h"
#include "desktop/automation/views/DriverHostControlsGallery.h"
#include "desktop/automation/views/DriverStatusGallery.h"
#include "desktop/sessions/views/MacManagedLaunchGallery.h"
#include "desktop/sessions/views/MacManagedSessionPartsGallery.h"
#include "design/gallery/GalleryProgram.h"
#include "desktop/conversation/views/AssistantChecklistGallery.h"
#include "desktop/conversation/views/AssistantPanelGallery.h"
#include "desktop/conversation/views/ConversationComposerGallery.h"
#include "desktop/conversation/views/ConversationHeaderGallery.h"
#include "desktop/conversation/views/ConversationPaneGallery.h"
#include "desktop/conversation/views/WorkProvenanceSheetGallery.h"
#include "desktop/conversation/views/ConversationRowsGallery.h"
#include "desktop/conversation/views/MainApprovalStripGallery.h"
#include "desktop/conversation/views/MainControlBarGallery.h"
#include "desktop/today/views/TodayGetStartedGallery.h"
#include "desktop/today/views/TodayViewGallery.h"
#include "desktop/gallery/ShellGallery.h"
#include "desktop/questions/views/QuestionQueueGallery.h"
#include "desktop/questions/views/QuestionDetailGallery.h"
#include "desktop/today/views/TodayGallery.h"
#include "desktop/questions/views/QuestionAlertsStatusGallery.h"
#include "desktop/today/views/ActiveWorkUnfinishedGallery.h"
#include "desktop/automation/views/DriverRunDetailGallery.h"
#include "desktop/sessions/views/MacManagedSessionGallery.h"
#include "desktop/terminal/views/TerminalWorkspaceGallery.h"
#include "desktop/accounts/views/CodexIdentityGallery.h"
#include "desktop/accounts/views/MacAccountsViewGallery.h"
#include "desktop/accounts/views/AccountSetupSectionGallery.h"
#include "desktop/accounts/views/AccountSetupGallery.h"
#include "desktop/accounts/views/AccountsBoardGallery.h"

using namespace pelorin;
using namespace pelorin::gallery;

// Gathers the entries of the separate galleries into one list and passes it to the program. A new
// gallery needs its header included and its entries appended before render is called; otherwise
// this program does not draw it.
int main(int argc, char** argv)
{
    // Declared first and therefore destroyed last, after the entries and the clock.
    GalleryProgram program(argc, argv, QStringLiteral("Renders the desk window's screens to PNG files."));
    // Declared before the entries, because locals are destroyed in reverse order: closures that
    // refer to the clock are gone before the clock is. Nothing in this function moves it on, so a
    // picture that sleeps on virtual time stays in its waiting state.
    VirtualClock clock;
    // The list starts with the shell's own entries. shellGallery keeps a reference to the clock in
    // an object that lasts for the whole run, so a clock from a narrower scope would not do here.
    std::vector<GalleryEntry> entries = shellGallery(clock);
    // A list returned by value lives until its loop ends, so its entries can be moved out instead
    // of copied along with their closures. The loop variable has to be a non-const reference:
    // through a const one, std::move would quietly copy.
    for (GalleryEntry& entry : conversationRowsGallery())
        entries.push_back(std::move(entry));
    // Appending keeps the order of these loops, so moving a block moves its pictures within the
    // list given to render.
    for (GalleryEntry& entry : conversationComposerGallery())
        entries.push_back(std::move(entry));
    for (GalleryEntry& entry : conversationHeaderGallery())
        entries.push_back(std::move(entry));
    for (GalleryEntry& entry : mainApprovalGallery())
        entries.push_back(std::move(entry));
    for (GalleryEntry& entry : conversationPaneGallery())
        entries.push_back(std::move(entry));
    for (GalleryEntry& entry : workProvenanceGallery())
        entries.push_back(std::move(entry));
    for (GalleryEntry& entry : assistantChecklistGallery())
        entries.push_back(std::move(entry));
    for (GalleryEntry& entry : assistantPanelGallery())
        entries.push_back(std::move(entry));
    for (GalleryEntry& entry : mainControlBarGallery())
        entries.push_back(std::move(entry));
    for (GalleryEntry& entry : questionQueueGallery())
        entries.push_back(std::move(entry));
    for (GalleryEntry& entry : questionDetailGallery())
        entries.push_back(std::move(entry));
    for (GalleryEntry& entry : todayGallery())
        entries.push_back(std::move(entry));
    for (GalleryEntry& entry : questionAlertsStatusGallery())
        entries.push_back(std::move(entry));
    for (GalleryEntry& entry : todayGetStartedGallery())
        entries.push_back(std::move(entry));
    for (GalleryEntry& entry : todayViewGallery())
        entries.push_back(std::move(entry));
    for (GalleryEntry& entry : activeWorkGallery())
        entries.push_back(std::move(entry));
    for (GalleryEntry& entry : activeWorkUnfinishedGallery())
        entries.push_back(std::move(entry));
    for (GalleryEntry& entry : driverHostControlsGallery())
        entries.push_back(std::move(entry));
    for (GalleryEntry& entry : driverViewsGallery())
        entries.push_back(std::move(entry));
    for (GalleryEntry& entry : driverStatusGallery())
        entries.push_back(std::move(entry));
    // Takes the same clock as the shell pictures, which puts both in one virtual time and keeps
    // the clock alive for closures that hold on to it.
    for (GalleryEntry& entry : managedSessionPartsGallery(clock))
        entries.push_back(std::move(entry));
    // The terminal pictures share the clock too, so a change to its time before rendering would
    // reach them as well as the shell's.
    for (GalleryEntry& entry : terminalWorkspaceGallery(clock))
        entries.push_back(std::move(entry));
    for (GalleryEntry& entry : managedLaunchGallery())
        entries.push_back(std::move(entry));
    for (GalleryEntry& entry : managedSessionGallery())
        entries.push_back(std::move(entry));
    for (GalleryEntry& entry : pairedDevicesGallery())
        entries.push_back(std::move(entry));
    for (GalleryEntry& entry : codexIdentityGallery())
        entries.push_back(std::move(entry));
    for (GalleryEntry& entry : macAccountsViewGallery())
        entries.push_back(std::move(entry));
    for (GalleryEntry& entry : accountSetupSectionGallery())
        entries.push_back(std::move(entry));
    for (GalleryEntry& entry : accountSetupGallery())
        entries.push_back(std::move(entry));
    for (GalleryEntry& entry : accountsBoardGallery())
        entries.push_back(std::move(entry));
    // The entries hold functions that build widgets, so the clock and the list must both still
    // exist while this runs. What render returns becomes the exit code, which is how a failed
    // picture reaches the calling script.
    return program.render(entries);
}
