#pragma once

#include "design/ColorScheme.h"

#include <QObject>
#include <QPointer>

class QWidget;

namespace pelorin {

class AppearanceSetting;
class SystemColorScheme;

// Keeps a window's content in the scheme the owner's appearance asks for, following changes of
// the setting (made in any window) and, for `system`, of the desktop's preference.
class PelorinAppearanceModifier : public QObject {
    Q_OBJECT
public:
    PelorinAppearanceModifier(QWidget* content, AppearanceSetting* setting, SystemColorScheme* system);

    ColorScheme scheme() const;

private:
    void apply();

    QWidget* content_;
    QPointer<AppearanceSetting> setting_;
    QPointer<SystemColorScheme> system_;
};

// Applied once at the root of a window's content. The modifier is a child of the content.
PelorinAppearanceModifier* pelorinAppearance(QWidget* content, AppearanceSetting* setting, SystemColorScheme* system);

} // namespace pelorin
