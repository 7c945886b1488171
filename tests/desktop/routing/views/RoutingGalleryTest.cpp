// The routing pane's gallery draws every picture, dark and light, and none is blank.
// PELORIN_ROUTING_GALLERY_OUT names a folder to keep the pictures in, for people to look at.

#include "desktop/routing/views/RoutingGallery.h"

#include "tests/design/GalleryPictures.h"

#include <gmock/gmock.h>

namespace pelorin::test {
namespace {

TEST(RoutingGalleryTest, EveryPictureShowsSomething)
{
    const QStringList names = drawGalleryPictures(gallery::routingGallery(), "PELORIN_ROUTING_GALLERY_OUT");
    for (const char* expected : {"SettingsRouting.policy.dark.png", "SettingsRouting.policy.light.png",
                                 "SettingsRouting.conflict.dark.png", "SettingsRouting.conflict.light.png",
                                 "SettingsRouting.unsupported.dark.png", "SettingsRouting.unsupported.light.png"})
        EXPECT_TRUE(names.contains(QString::fromLatin1(expected))) << expected;
}

} // namespace
} // namespace pelorin::test
