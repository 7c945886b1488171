#pragma once

#include <QWidget>

#include <functional>

namespace pelorin {

class ConnectionLocalService;
class DeskLoginItem;

// Shown once a phone connected to this computer's own service: the note that the phone cannot
// connect after a restart until the desk starts the service again, and the start-at-login
// setting that makes the desk do so by itself.
class PhoneRestartReminder : public QWidget {
    Q_OBJECT
public:
    // Makes the start-at-login setting over the app's login item; the setting belongs to the
    // local service setup. `fixture`: the switch is disabled and changes nothing.
    using MakeSetting = std::function<QWidget*(DeskLoginItem& loginItem, bool fixture, QWidget* parent)>;

    // Without a login item only the note shows; without a maker, the plain switch stands in.
    PhoneRestartReminder(DeskLoginItem* loginItem, bool fixture, MakeSetting makeSetting = {},
                         QWidget* parent = nullptr);

    // The setting as this computer's background service makes it for the connection pane, over
    // the same login item; none without a service. The service must outlive the settings made.
    static MakeSetting serviceSetting(ConnectionLocalService* service);

    static QString text();

    // The plain switch "Start Pelorin Desk’s service when you log in" bound to the login item, with
    // its explanation and problems, where no service gives its own.
    static QWidget* standInSetting(DeskLoginItem& loginItem, bool fixture, QWidget* parent);
    static QString switchTitle();
    static QString explanation();
    static QString approvalText();
};

} // namespace pelorin
