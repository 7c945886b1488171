#pragma once

#include "client/core/async/OncePerTurn.h"
#include "desktop/setup/LocalBackgroundService.h"

#include <QPointer>
#include <QString>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

class QMessageBox;
class QPushButton;

namespace pelorin {

class Announcer;
class ConnectionLocalService;
class DeskLinkButton;
class DeskLoginItem;
class DesktopServices;
class PelorinText;
class SupportAddressRow;

// The background-service section of Settings › Computers & connection: whether this computer's
// background service (the companion agent the desktop session starts) runs, turning it off after a
// confirmation, and, when the session cannot confirm it, checking again and contacting support.
// It keeps nothing but whether the confirmation shows; everything else comes from the service, the
// setup model and the start-at-login item.
class BackgroundServiceSettingsView : public QWidget {
    Q_OBJECT
public:
    struct Parts {
        // The app's one start-at-login item; none: treated as off.
        DeskLoginItem* loginItem = nullptr;
        // A setup step is under way (busy, restarting, or held by a transfer). Absent: never.
        std::function<bool()> turnOffWouldInterrupt;
        // Absent: the desktop's own handlers.
        std::shared_ptr<DesktopServices> services;
        // Absent: the view posts its announcements itself. Must outlive the view.
        Announcer* announcer = nullptr;
    };

    // What the section shows, as a pure function of the service's state, the setup model and the
    // fixture flag.
    struct Look {
        QString status;
        bool turnOff = false;  // the button shows
        bool turnOffEnabled = false;
        bool waiting = false;  // the line that says why it is disabled
        bool checkAgain = false;
        bool checkAgainEnabled = false;
        bool support = false;  // the contact-support link and the address row

        bool operator==(const Look&) const = default;
    };
    static Look look(LocalBackgroundService::State state, bool turnOffWouldInterrupt, bool fixture);

    static QString title();
    static QString turnOffTitle();
    static QString statusText(LocalBackgroundService::State state);
    static QString waitingText();
    static QString confirmationTitle();
    static QString confirmationMessage(bool startsAtLogin);

    // The section for the computers pane's service: its registration and its setup model, redrawn
    // whenever either says it changed. None for a service that is not a registration's.
    static BackgroundServiceSettingsView* make(ConnectionLocalService& service, bool fixture, DeskLoginItem* loginItem,
                                               std::shared_ptr<DesktopServices> services, QWidget* parent);

    // The service must outlive the view.
    BackgroundServiceSettingsView(LocalBackgroundService& service, bool fixture, Parts parts,
                                  QWidget* parent = nullptr);
    ~BackgroundServiceSettingsView() override;

    // Draws what the service and the setup model say now (otherwise once per turn after a change).
    void render();
    // The turn-off steps the confirmation's "Turn Off" runs.
    void turnOff();

public slots:
    // Redraws on the next turn; for what the view does not watch itself (the setup model).
    void requestRender() { redraw_.request(); }

public:
    QPushButton* turnOffButton() const { return turnOff_; }
    PelorinText* statusLine() const { return status_; }
    PelorinText* waitingLine() const { return waiting_; }
    QPushButton* checkAgainButton() const { return checkAgain_; }
    DeskLinkButton* contactSupportLink() const { return contact_; }
    SupportAddressRow* supportAddressRow() const { return address_; }
    // The confirmation while it shows.
    QMessageBox* confirmation() const { return confirmation_; }
    bool confirming() const { return confirmation_ != nullptr; }

private:
    void confirm();
    bool interrupts() const;

    QPointer<LocalBackgroundService> service_;
    bool fixture_ = false;
    Parts parts_;
    std::unique_ptr<Announcer> ownAnnouncer_;
    Announcer* announcer_ = nullptr;
    OncePerTurn redraw_;
    std::optional<QString> shownStatus_;

    QPushButton* turnOff_ = nullptr;
    PelorinText* status_ = nullptr;
    PelorinText* waiting_ = nullptr;
    QPushButton* checkAgain_ = nullptr;
    QWidget* supportRows_ = nullptr;
    DeskLinkButton* contact_ = nullptr;
    SupportAddressRow* address_ = nullptr;
    QPointer<QMessageBox> confirmation_;
};

} // namespace pelorin
