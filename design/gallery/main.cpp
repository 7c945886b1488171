// Renders every entry of the gallery, dark and light, to PNG files, and fails when a picture
// shows nothing. The pictures themselves are for people to look at.

#include "client/core/async/VirtualClock.h"
#include "design/AppearanceSetting.h"
#include "design/gallery/DesignGallery.h"
#include "design/gallery/GalleryProgram.h"
#include "platform/preferences/InMemoryPreferencesStore.h"

using namespace pelorin;
using namespace pelorin::gallery;

int main(int argc, char** argv)
{
    GalleryProgram program(argc, argv, QStringLiteral("Renders the desk's components and screens to PNG files."));
    VirtualClock clock;
    InMemoryPreferencesStore preferences;
    AppearanceSetting appearance(preferences);
    DesignGalleryResources resources{clock, appearance};
    return program.render(designGallery(resources));
}
