#pragma once

#include <QWidget>

#include <functional>

namespace pelorin {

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

    static QString text();

    // The stand-in until the local service setup gives its own: the switch "Start Pelorin Desk’s
    // service when you log in" bound to the login item, with its explanation and problems.
    static QWidget* standInSetting(DeskLoginItem& loginItem, bool fixture, QWidget* parent);
    static QString switchTitle();
    static QString explanation();
    static QString approvalText();
};

} // namespace pelorin
