// A Qt platform plugin that marks the file PELORIN_LOAD_MARKER names when a program loads it, and
// makes no platform: found only in a folder that -platformpluginpath names.

#include <qpa/qplatformintegrationplugin.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>

namespace {

__attribute__((constructor)) void loaded()
{
    const char* path = std::getenv("PELORIN_LOAD_MARKER");
    const int fd = path ? ::open(path, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644) : -1;
    if (fd < 0)
        return;
    [[maybe_unused]] const auto written = ::write(fd, "loaded\n", 7);
    ::close(fd);
}

} // namespace

class MarkerQpaPlugin : public QPlatformIntegrationPlugin {
    Q_OBJECT
    Q_PLUGIN_METADATA(IID QPlatformIntegrationFactoryInterface_iid FILE "MarkerQpaPlugin.json")

public:
    QPlatformIntegration* create(const QString&, const QStringList&) override { return nullptr; }
};

#include "MarkerQpaPlugin.moc"
