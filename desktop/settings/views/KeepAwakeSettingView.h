#pragma once

#include "design/DeskAnnouncement.h"
#include "desktop/settings/KeepAwakeModel.h"

#include <QPointer>
#include <QWidget>

#include <memory>
#include <optional>

namespace pelorin {

class Announcer;
class PelorinSwitch;
class PelorinText;

// The keep-awake card: the switch with its explanation while the setting is known, and the
// problem text after a failure, announced once per failure (not on first appearance).
class KeepAwakeSettingView : public QWidget {
    Q_OBJECT
public:
    // The model and `announcer` must outlive the view; without an announcer the view posts its
    // announcements itself.
    explicit KeepAwakeSettingView(KeepAwakeModel& model, Announcer* announcer = nullptr, QWidget* parent = nullptr);
    ~KeepAwakeSettingView() override;

    PelorinSwitch* toggle() const { return toggle_; }
    PelorinText* explanationText() const { return explanation_; }
    PelorinText* problemText() const { return problem_; }

    // Draws what the model says now (otherwise done once per turn after it changes).
    void render();

private:
    void flipped(bool on);

    QPointer<KeepAwakeModel> model_;
    Announcer* announcer_ = nullptr;
    std::unique_ptr<Announcer> ownAnnouncer_;
    bool redrawPending_ = false;
    std::optional<DeskAnnouncement> announced_;

    QWidget* row_ = nullptr;
    PelorinSwitch* toggle_ = nullptr;
    PelorinText* explanation_ = nullptr;
    PelorinText* problem_ = nullptr;
};

} // namespace pelorin
