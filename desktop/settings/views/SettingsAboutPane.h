#pragma once

#include <QScrollArea>

namespace pelorin {

class AboutSettingsView;
class Announcer;
class AppearanceSetting;
class DesktopServices;
class PelorinAppearancePicker;
class PelorinWordmark;

// Settings › About & support: the wordmark, the version and support block, and the appearance
// choice, scrolling.
class SettingsAboutPane : public QScrollArea {
    Q_OBJECT
public:
    // `services`, `announcer` and `appearance` must outlive the pane; without an appearance
    // setting there is no appearance row.
    SettingsAboutPane(DesktopServices& services, Announcer& announcer, AppearanceSetting* appearance,
                      QWidget* parent = nullptr);

    PelorinWordmark* wordmark() const { return wordmark_; }
    AboutSettingsView* about() const { return about_; }
    // Null without an appearance setting.
    PelorinAppearancePicker* appearancePicker() const { return picker_; }

private:
    PelorinWordmark* wordmark_ = nullptr;
    AboutSettingsView* about_ = nullptr;
    PelorinAppearancePicker* picker_ = nullptr;
};

} // namespace pelorin
