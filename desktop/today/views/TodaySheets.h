#pragma once

#include "client/models/Host.h"
#include "client/models/RuntimeIdentity.h"

#include <QString>
#include <QUuid>
#include <QWidget>

#include <functional>
#include <optional>

namespace pelorin {

// Makes the contents of the Today screen's two get-started sheets: starting a Zorevu session and
// connecting a phone. The screen presents what it gets and keeps its own flag of which sheet is
// open; a content that closes itself calls `close`. The desk gives the launch sheet and the phone
// sheet; without one, a placeholder with the title stands in.
class TodaySheets {
public:
    using Close = std::function<void()>;
    // The owner opened the session created on that computer.
    using Created = std::function<void(const Host& host, const RuntimeIdentity& target)>;
    using LaunchSheet =
        std::function<QWidget*(std::optional<QUuid> hostID, Created onCreated, Close close, QWidget* parent)>;
    using PhoneSheet = std::function<QWidget*(Close close, QWidget* parent)>;

    TodaySheets() = default;
    explicit TodaySheets(LaunchSheet launch, PhoneSheet phone = {})
        : launch_(std::move(launch)), phone_(std::move(phone))
    {
    }
    virtual ~TodaySheets() = default;

    // `hostID` is the computer chosen in advance, if any.
    virtual QWidget* startSession(std::optional<QUuid> hostID, Created onCreated, Close close,
                                  QWidget* parent) const;
    virtual QWidget* connectPhone(Close close, QWidget* parent) const;

    static QString startSessionTitle();
    static QString connectPhoneTitle();

private:
    LaunchSheet launch_;
    PhoneSheet phone_;
};

} // namespace pelorin
