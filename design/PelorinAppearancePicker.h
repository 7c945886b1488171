#pragma once

#include <QPointer>
#include <QWidget>

class QComboBox;
class QLabel;

namespace pelorin {

class AppearanceSetting;

// The menu that chooses the appearance: Dark, Light, System. It shows what the setting reads as
// (an unreadable stored value shows Dark) and writes only when the owner picks.
class PelorinAppearancePicker : public QWidget {
    Q_OBJECT
public:
    explicit PelorinAppearancePicker(AppearanceSetting* setting, QWidget* parent = nullptr);

    QComboBox* menu() const { return menu_; }

    static QString label();

private:
    void showSetting();

    QPointer<AppearanceSetting> setting_;
    QLabel* label_;
    QComboBox* menu_;
};

} // namespace pelorin
