#pragma once

#include "desktop/setup/LoginServiceSettingState.h"

#include <QPointer>
#include <QWidget>

#include <memory>
#include <optional>

class QCheckBox;
class QPushButton;

namespace pelorin {

class Announcer;
class DeskLoginItem;
class PelorinText;

// The switch "Start Pelorin Desk’s service when you log in" over the desk's one login item, with
// the approval the session may wait for and the item's problem, read out when they appear. A
// fixture instance only shows the item: nothing it offers runs, and showing it reads nothing.
class LoginServiceSettingView final : public QWidget {
    Q_OBJECT
public:
    // The item and the announcer must outlive the view; without an announcer the view posts its
    // announcements itself.
    LoginServiceSettingView(DeskLoginItem& loginItem, bool fixture, Announcer* announcer = nullptr,
                            QWidget* parent = nullptr);
    ~LoginServiceSettingView() override;

    const LoginServiceSettingState& state() const { return state_; }
    QCheckBox* switchControl() const { return switch_; }
    QPushButton* openSettingsButton() const { return openSettings_; }
    QPushButton* checkAgainButton() const { return checkAgain_; }

    void render();

protected:
    void showEvent(QShowEvent* event) override;

private:
    QPointer<DeskLoginItem> loginItem_;
    bool fixture_;
    Announcer* announcer_;
    std::unique_ptr<Announcer> ownAnnouncer_;
    LoginServiceSettingState state_;
    bool drawn_ = false;
    QCheckBox* switch_ = nullptr;
    QWidget* approvalBlock_ = nullptr;
    PelorinText* approval_ = nullptr;
    QPushButton* openSettings_ = nullptr;
    QPushButton* checkAgain_ = nullptr;
    PelorinText* problem_ = nullptr;
};

} // namespace pelorin
