// The detail pane's gallery draws every picture, dark and light, and none is blank.
// PELORIN_WORK_DETAIL_GALLERY_OUT names a folder to keep the pictures in, for people to look at.

#include "desktop/work/views/WorkDetailGallery.h"

#include "tests/desktop/coordinator/CoordinatorHarness.h"
#include "tests/design/GalleryPictures.h"

#include <gmock/gmock.h>

namespace pelorin::test {
namespace {

using namespace Qt::StringLiterals;

class WorkDetailGalleryTest : public CoordinatorHarness {};

TEST_F(WorkDetailGalleryTest, EveryPictureShowsSomething)
{
    DesktopCoordinator& desk = build();
    const QStringList names = drawGalleryPictures(gallery::workDetailGallery(desk, clock), "PELORIN_WORK_DETAIL_GALLERY_OUT");
    for (const char* expected : {"WorkDetailView.empty.dark.png", "WorkDetailView.missing.light.png",
                                 "WorkDetailView.project.progress.dark.png", "WorkDetailView.session.terminal.light.png",
                                 "WorkDetailView.task.history.dark.png", "WorkDetailView.terminal.questions.light.png"})
        EXPECT_TRUE(names.contains(QString::fromLatin1(expected))) << expected;
}

} // namespace
} // namespace pelorin::test
