/*
 * Builds a labelled menu of the appearances and ties it to the setting in both directions. A pick
 * goes to the setting, whose changed signal brings showSetting back to select the matching item.
 */
#include "design/PelorinAppearancePicker.h"

#include "design/AppearanceSetting.h"
#include "design/PelorinText.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QSignalBlocker>

namespace pelorin {

PelorinAppearancePicker::PelorinAppearancePicker(AppearanceSetting* setting, QWidget* parent)
    : QWidget(parent), setting_(setting)
{
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(8);

    label_ = new PelorinText(label(), PelorinTextRole::body, PelorinColorRole::textPrimary, this);
    menu_ = new QComboBox(this);
    menu_->setObjectName(QStringLiteral("settings.appearance"));
    menu_->setAccessibleName(label());
    // Items are added in array order, so an item's index is its index in allAppearances; the pick
    // handler and showSetting both rely on that.
    for (const PelorinAppearance appearance : allAppearances)
        menu_->addItem(appearanceTitle(appearance), appearanceRawValue(appearance));
    label_->setBuddy(menu_);

    row->addWidget(label_);
    row->addWidget(menu_);
    row->addStretch(1);

    showSetting();
    // Qt emits activated only for a user's pick, not for setCurrentIndex, so showing the setting
    // never writes it back.
    connect(menu_, &QComboBox::activated, this, [this](int index) {
        if (!setting_ || index < 0 || index >= static_cast<int>(allAppearances.size()))
            return;
        setting_->setAppearance(allAppearances[static_cast<std::size_t>(index)]);
    });
    if (setting)
        connect(setting, &AppearanceSetting::changed, this, &PelorinAppearancePicker::showSetting);
}

QString PelorinAppearancePicker::label()
{
    return QStringLiteral("Appearance");
}

void PelorinAppearancePicker::showSetting()
{
    const PelorinAppearance shown = setting_ ? setting_->appearance() : PelorinAppearance::dark;
    // Keeps listeners to the menu's currentIndexChanged from hearing this update.
    const QSignalBlocker quiet(menu_);
    for (std::size_t i = 0; i < allAppearances.size(); ++i) {
        if (allAppearances[i] == shown)
            menu_->setCurrentIndex(static_cast<int>(i));
    }
}

} // namespace pelorin
