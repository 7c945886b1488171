#pragma once

#include <QString>

#include <optional>

namespace pelorin {

// What connecting by hand, pairing and this computer's own service share: one of them runs at a
// time, and the owner sees one line about the last of them.
struct DeskConnectionState {
    bool connecting = false;
    std::optional<QString> message;
};

} // namespace pelorin
