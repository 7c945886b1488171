#pragma once

#include "desktop/loginitem/AutostartEntry.h"
#include "desktop/loginitem/LoginServicePreference.h"

#include <QObject>

#include <functional>
#include <optional>

namespace pelorin {

// The switch behind "Start Pelorin Desk’s service when you log in": the owner's choice in the
// preferences, and the desk's own autostart entry as the means. The two can disagree (an entry
// that could not be removed, one the owner deleted); the sentence under the switch says so.
// Main thread only.
class DeskLoginItem : public QObject {
    Q_OBJECT
public:
    using Status = AutostartEntry::Status;

    struct Operations {
        std::function<Status()> status;
        // Failures are judged by the status that follows.
        std::function<void()> registerItem;
        std::function<void()> unregisterItem;
        // Shows the owner where the session's start-up programs are kept.
        std::function<void()> openSettings;
        std::function<void()> requestNotifications;

        static Operations live(AutostartEntry entry);
    };

    DeskLoginItem(LoginServicePreference preference, Operations operations, QObject* parent = nullptr);

    bool enabled() const { return enabled_; }
    bool needsApproval() const { return needsApproval_; }
    const std::optional<QString>& problem() const { return problem_; }
    const Operations& operations() const { return operations_; }

    void refresh();
    void turnOn();
    void turnOff();

    static QString notOpeningText();
    static QString turnOnFailedText();
    static QString keptText();

signals:
    void changed();

private:
    void read(Status status);

    LoginServicePreference preference_;
    Operations operations_;
    bool enabled_ = false;
    bool needsApproval_ = false;
    std::optional<QString> problem_;
};

} // namespace pelorin
