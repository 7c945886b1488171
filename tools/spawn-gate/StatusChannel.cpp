#include "tools/spawn-gate/StatusChannel.h"

#include "base/FdIo.h"

#include <sys/wait.h>

#include <cstdarg>
#include <cstdio>
#include <string>

namespace pelorin::spawngate {

namespace {

constexpr unsigned kMaxRecords = 8;
constexpr int kMaxLineBytes = 255;

const char* flag(bool value)
{
    return value ? "true" : "false";
}

} // namespace

bool StatusChannel::emit(const char* format, ...)
{
    if (failed_ || seq_ >= kMaxRecords)
        return false;
    char body[256];
    va_list args;
    va_start(args, format);
    const int bodyLength = std::vsnprintf(body, sizeof body, format, args);
    va_end(args);
    if (bodyLength < 0 || bodyLength >= static_cast<int>(sizeof body))
        return false;
    char line[kMaxLineBytes + 1];
    const int lineLength = std::snprintf(line, sizeof line, "{\"v\":%d,\"seq\":%u,%s}\n", 1, seq_ + 1, body);
    if (lineLength < 0 || lineLength > kMaxLineBytes)
        return false;
    // A full pipe counts as broken too: the tool never waits on its caller.
    if (!write_all(fd_, line, static_cast<std::size_t>(lineLength))) {
        failed_ = true;
        return false;
    }
    ++seq_;
    return true;
}

bool StatusChannel::spawned(int pid)
{
    return emit("\"record\":\"spawned\",\"pid\":%d", pid);
}

bool StatusChannel::verified(int pid, std::string_view cdhashHex)
{
    const std::string hex(cdhashHex);
    return emit("\"record\":\"verified\",\"pid\":%d,\"cdhash\":\"%s\"", pid, hex.c_str());
}

bool StatusChannel::stopping(int pid, std::string_view cause)
{
    const std::string text(cause);
    return emit("\"record\":\"stopping\",\"pid\":%d,\"cause\":\"%s\"", pid, text.c_str());
}

bool StatusChannel::failed(std::string_view reason, int error)
{
    const std::string text(reason);
    return emit("\"record\":\"failed\",\"reason\":\"%s\",\"errno\":%d", text.c_str(), error);
}

bool StatusChannel::refused(int pid, std::string_view reason, std::int32_t osstatus)
{
    const std::string text(reason);
    return emit("\"record\":\"refused\",\"pid\":%d,\"reason\":\"%s\",\"osstatus\":%d", pid, text.c_str(),
                static_cast<int>(osstatus));
}

bool StatusChannel::emit_uncertain(const ChildState& child, std::string_view reason)
{
    const std::string text(reason);
    return emit("\"record\":\"uncertain\",\"pid\":%d,\"resumed\":%s,\"termSent\":%s,\"killSent\":%s,\"reason\":\"%s\"",
                child.pid, flag(child.resumed), flag(child.termSent), flag(child.killSent), text.c_str());
}

bool StatusChannel::emit_settled(const ChildState& child, std::string_view cause)
{
    const std::string text(cause);
    const int status = child.waitStatus;
    const int low = status & 0x7f;
    const char* tailKey = low == 0 ? "exit" : low == 0x7f ? "waitStatus" : "signal";
    const int tailValue = low == 0 ? WEXITSTATUS(status) : low == 0x7f ? status : low;
    return emit("\"record\":\"settled\",\"pid\":%d,\"cause\":\"%s\",\"resumed\":%s,\"termSent\":%s,\"killSent\":%s,"
                "\"%s\":%d",
                child.pid, text.c_str(), flag(child.resumed), flag(child.termSent), flag(child.killSent), tailKey,
                tailValue);
}

} // namespace pelorin::spawngate
