// A generic Qt plugin, found only through QT_PLUGIN_PATH, that marks the file
// PELORIN_LOAD_MARKER names when a program loads it.

#include <QGenericPlugin>

#include "LoadMark.h"

namespace {

__attribute__((constructor)) void loaded()
{
    pelorin::test::markLoad("loaded\n");
}

} // namespace

class MarkerQtPlugin : public QGenericPlugin {
    Q_OBJECT
    Q_PLUGIN_METADATA(IID QGenericPluginFactoryInterface_iid FILE "MarkerQtPlugin.json")

public:
    QObject* create(const QString&, const QString&) override { return nullptr; }
};

#include "MarkerQtPlugin.moc"
