#pragma once

#include <cstdint>
#include <string_view>

namespace pelorin::spawngate {

// What the tool knows of its child when it reports how the child ended.
struct ChildState {
    int pid = -1;
    bool reaped = false;
    bool resumed = false;
    bool exitSeen = false;
    bool termSent = false;
    bool killSent = false;
    int waitStatus = 0;
};

// The status records, one JSON line each, written to the caller's status descriptor. Once a
// write fails the channel is broken and stays silent; only written records advance `seq`.
class StatusChannel {
public:
    explicit StatusChannel(int fd) : fd_(fd) {}

    bool spawned(int pid);
    bool verified(int pid, std::string_view cdhashHex);
    bool stopping(int pid, std::string_view cause);
    bool failed(std::string_view reason, int error);
    bool refused(int pid, std::string_view reason, std::int32_t osstatus);
    bool emit_uncertain(const ChildState& child, std::string_view reason);
    bool emit_settled(const ChildState& child, std::string_view cause);

    bool broken() const { return failed_; }
    unsigned written() const { return seq_; }

private:
    bool emit(const char* format, ...) __attribute__((format(printf, 2, 3)));

    int fd_;
    bool failed_ = false;
    unsigned seq_ = 0;
};

} // namespace pelorin::spawngate
