// A Qt platform plugin that marks the file PELORIN_LOAD_MARKER names when a program loads it, and
// makes no platform: found only in a folder that -platformpluginpath names.

#include <qpa/qplatformintegrationplugin.h>

#include "LoadMark.h"

namespace {

__attribute__((constructor)) void loaded()
{
    pelorin::test::markLoad("loaded\n");
}

} // namespace

class MarkerQpaPlugin : public QPlatformIntegrationPlugin {
    Q_OBJECT
    Q_PLUGIN_METADATA(IID QPlatformIntegrationFactoryInterface_iid FILE "MarkerQpaPlugin.json")

public:
    QPlatformIntegration* create(const QString&, const QStringList&) override { return nullptr; }
};

#include "MarkerQpaPlugin.moc"
