#pragma once

#include "client/core/async/OncePerTurn.h"
#include "desktop/devices/views/PairedDevicesView.h"
#include "desktop/coordinator/DeskPairedDevicesPaneSite.h"

#include <QPointer>
#include <QWidget>

#include <QUuid>

#include <optional>

class QStackedLayout;

namespace pelorin {

class Announcer;

// Where the computers-and-connection settings keep the paired devices: the view while the
// selected computer is a real one reached with owner access, the given stand-in otherwise. The
// view is made when it becomes due and deleted when it stops being due, so the next computer
// starts from nothing.
class PairedDevicesPane : public QWidget {
    Q_OBJECT

public:
    // The coordinator and the announcer must outlive the pane; the pane takes `standIn`.
    PairedDevicesPane(DeskPairedDevicesPaneSite& coordinator, Announcer& announcer, QWidget* standIn,
                      QWidget* parent = nullptr);

    // The view shown now; none while the stand-in is.
    PairedDevicesView* view() const { return view_; }
    // The selected computer is not the sample computer and its verified access is the owner's.
    static bool showsDevices(const DeskPairedDevicesPaneSite& coordinator);

protected:
    void showEvent(QShowEvent* event) override;

private:
    void update();
    void verifyIfUnknown();

    DeskSitePointer<DeskPairedDevicesPaneSite> coordinator_;
    Announcer& announcer_;
    QStackedLayout* stack_ = nullptr;
    QWidget* standIn_ = nullptr;
    QPointer<PairedDevicesView> view_;
    QPointer<QWidget> shown_;  // the view's scroll area
    std::optional<QUuid> verifyAsked_;
    OncePerTurn redraw_;
};

} // namespace pelorin
