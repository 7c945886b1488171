#pragma once

#include <QString>
#include <QUuid>
#include <QWidget>

#include <functional>
#include <optional>

namespace pelorin {

// Makes the contents of the Today screen's two get-started sheets: starting a Zorevu session and
// connecting a phone. The screen presents what it gets and keeps its own flag of which sheet is
// open; a content that closes itself calls `close`. Until the real sheets exist these are
// placeholders with their titles.
class DashboardSheets {
public:
    using Close = std::function<void()>;
    // A session was started on the computer with that id.
    using Created = std::function<void(const QUuid& hostID)>;

    virtual ~DashboardSheets() = default;

    // `hostID` is the computer chosen in advance, if any.
    virtual QWidget* startSession(std::optional<QUuid> hostID, Created onCreated, Close close,
                                  QWidget* parent) const;
    virtual QWidget* connectPhone(Close close, QWidget* parent) const;

    static QString startSessionTitle();
    static QString connectPhoneTitle();
};

} // namespace pelorin
