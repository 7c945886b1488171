#pragma once

#include "platform/secrets/LibSecret.h"

#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <vector>

namespace pelorin::test {

// The method calls this process sends on its session bus, the one the stores use, while a
// recording is on. Installed once and never removed: a filter may still be running on the bus's
// thread after it was removed.
class BusCalls {
public:
    static BusCalls& instance()
    {
        static BusCalls* const calls = new BusCalls;
        return *calls;
    }

    void start()
    {
        const std::lock_guard lock(mutex_);
        members_.clear();
        recording_ = true;
    }
    std::vector<std::string> stop()
    {
        const std::lock_guard lock(mutex_);
        recording_ = false;
        return members_;
    }

private:
    BusCalls()
    {
        GDBusConnection* const bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
        if (!bus) {
            ADD_FAILURE() << "no session bus to watch";
            return;
        }
        g_dbus_connection_add_filter(bus, record, this, nullptr);
    }

    static GDBusMessage* record(GDBusConnection*, GDBusMessage* message, gboolean incoming, gpointer data)
    {
        auto* self = static_cast<BusCalls*>(data);
        if (!incoming && g_dbus_message_get_message_type(message) == G_DBUS_MESSAGE_TYPE_METHOD_CALL) {
            const std::lock_guard lock(self->mutex_);
            if (self->recording_)
                self->members_.push_back(g_dbus_message_get_member(message));
        }
        return message;
    }

    std::mutex mutex_;
    bool recording_ = false;
    std::vector<std::string> members_;
};

} // namespace pelorin::test
