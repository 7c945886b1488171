// A generic Qt plugin, found only through QT_PLUGIN_PATH, that marks the file
// PELORIN_LOAD_MARKER names when a program loads it.

#include <QGenericPlugin>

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

class MarkerQtPlugin : public QGenericPlugin {
    Q_OBJECT
    Q_PLUGIN_METADATA(IID QGenericPluginFactoryInterface_iid FILE "MarkerQtPlugin.json")

public:
    QObject* create(const QString&, const QString&) override { return nullptr; }
};

#include "MarkerQtPlugin.moc"
