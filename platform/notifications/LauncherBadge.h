#pragma once

#include <QString>

#include <optional>

namespace pelorin {

// The count on the desk's launcher icon, announced on the session bus the way docks and task
// bars listen for it. A dock that does not listen shows nothing; nothing is reported back.
class LauncherBadge {
public:
    static constexpr QLatin1StringView applicationURI{"application://vantra-desktop.desktop"};
    static constexpr QLatin1StringView objectPath{"/com/lindqvale/vantra/desktop/launcherentry"};

    // `busAddress` is the session bus's address; without one the badge stays silent.
    explicit LauncherBadge(std::optional<QString> busAddress);
    ~LauncherBadge();
    LauncherBadge(const LauncherBadge&) = delete;
    LauncherBadge& operator=(const LauncherBadge&) = delete;

    // A count of 0 or less hides the badge.
    void setCount(int count);

private:
    QString connectionName_;
    bool connected_ = false;
};

} // namespace pelorin
