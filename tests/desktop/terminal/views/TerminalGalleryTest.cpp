// The terminal workspace's gallery draws every picture, dark and light, and none is blank.
// PELORIN_TERMINAL_GALLERY_OUT names a folder to keep the pictures in, for people to look at.

#include "desktop/terminal/views/TerminalWorkspaceGallery.h"

#include "client/core/async/VirtualClock.h"
#include "tests/design/GalleryPictures.h"

#include <gmock/gmock.h>

namespace pelorin::test {
namespace {

using namespace Qt::StringLiterals;

TEST(TerminalGalleryTest, EveryPictureShowsSomething)
{
    VirtualClock clock;
    const QStringList names = drawGalleryPictures(gallery::terminalWorkspaceGallery(clock), "PELORIN_TERMINAL_GALLERY_OUT");
    for (const char* expected : {"TerminalWorkspace.empty.dark.png", "TerminalWorkspace.journalAndTmux.light.png",
                                 "TerminalWorkspace.tabsWithSplit.dark.png", "TerminalWorkspace.closedSessions.light.png",
                                 "TerminalPaneCard.missing.dark.png", "TerminalQuestions.endConfirmation.light.png"})
        EXPECT_TRUE(names.contains(QString::fromLatin1(expected))) << expected;
}

} // namespace
} // namespace pelorin::test
