/*
 * Recomputes the scheme of a window's content and sets it on that content, once at construction
 * and again whenever the setting or the system scheme signals a change.
 */
#include "design/PelorinAppearanceModifier.h"

#include "design/AppearanceSetting.h"
#include "design/SystemColorScheme.h"

#include <QWidget>

namespace pelorin {

// The content is also the QObject parent, so this object is deleted with it and content_ can be a
// plain pointer.
PelorinAppearanceModifier::PelorinAppearanceModifier(QWidget* content, AppearanceSetting* setting,
                                                     SystemColorScheme* system)
    : QObject(content), content_(content), setting_(setting), system_(system)
{
    if (setting)
        connect(setting, &AppearanceSetting::changed, this, &PelorinAppearanceModifier::apply);
    if (system)
        connect(system, &SystemColorScheme::changed, this, &PelorinAppearanceModifier::apply);
    apply();
}

ColorScheme PelorinAppearanceModifier::scheme() const
{
    // A setting that is null or already destroyed reads as dark, whatever the system says.
    const PelorinAppearance appearance = setting_ ? setting_->appearance() : PelorinAppearance::dark;
    return effectiveColorScheme(appearance, system_ ? system_->current() : std::nullopt);
}

void PelorinAppearanceModifier::apply()
{
    setColorScheme(content_, scheme());
}

PelorinAppearanceModifier* pelorinAppearance(QWidget* content, AppearanceSetting* setting, SystemColorScheme* system)
{
    return new PelorinAppearanceModifier(content, setting, system);
}

} // namespace pelorin
