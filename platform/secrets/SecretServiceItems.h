#pragma once

#include <string>
#include <string_view>

namespace pelorin {

// The Secret Service items of the desk: one item per service and account, found by those two
// attributes alone, written to the default collection. Every call blocks on D-Bus, so only the
// secrets worker calls them. No Qt here: GLib's headers and Qt's keywords do not mix.
//
// No call ever shows a prompt: an operation that would need one (a locked collection, a missing
// default collection) fails instead, so a call never waits on the owner and the worker never
// stalls behind a dialog.
class SecretServiceItems {
public:
    enum class Status {
        found,
        missing,
        locked,  // the item exists in a locked collection
        failed,  // the service refused or could not be reached
    };

    struct Reading {
        Status status = Status::failed;
        std::string secret;  // the item's bytes, when found
    };

    // At most two calls to the service: the matching items' paths, then the secret of an unlocked
    // one when there is one. A read that finds the daemon it last spoke to gone (restarted, say)
    // is made once more through a proxy opened afresh.
    static Reading read(std::string_view service, std::string_view account);

    // Replaces the secret of every item of the account in place, or creates the item when there is
    // none; true on success. An item in a locked collection refuses the write.
    static bool write(std::string_view service, std::string_view account, std::string_view secret);

    // True when no item is left: deleted, or there was none. An item in a locked collection is
    // refused before anything is deleted.
    static bool remove(std::string_view service, std::string_view account);
};

} // namespace pelorin
