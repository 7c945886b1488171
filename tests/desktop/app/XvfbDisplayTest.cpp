// The test's own X server as the live desk tests use it: a client that connects as the last one
// goes is answered. The desk killed and started again is that client; an X server that starts over
// once its last client has gone leaves one that connected meanwhile waiting for ever.

#include "tests/desktop/app/XvfbDisplay.h"

#include <gtest/gtest.h>

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <cstddef>
#include <cstring>
#include <memory>
#include <string>

namespace pelorin::test {
namespace {

// A client's connection set up by hand, so that its wait for the server's answer has a bound:
// Xlib and xcb wait for ever.
class BareXClient {
public:
    // Connects to the display's socket, as xcb does (the abstract one first), and asks to be set up.
    explicit BareXClient(const QString& display)
    {
        const std::string path = "/tmp/.X11-unix/X" + display.mid(1).toStdString();
        for (const bool abstract : {true, false}) {
            fd_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
            sockaddr_un address{};
            address.sun_family = AF_UNIX;
            std::memcpy(address.sun_path + (abstract ? 1 : 0), path.data(), path.size());
            const auto size = socklen_t(offsetof(sockaddr_un, sun_path) + path.size() + (abstract ? 1 : 0));
            if (::connect(fd_, reinterpret_cast<const sockaddr*>(&address), size) == 0)
                break;
            ::close(fd_);
            fd_ = -1;
        }
        // Little-endian, protocol 11.0, no authorization.
        static constexpr unsigned char setup[12] = {'l', 0, 11, 0, 0, 0, 0, 0, 0, 0, 0, 0};
        sent_ = fd_ >= 0 && ::send(fd_, setup, sizeof setup, MSG_NOSIGNAL) == ssize_t(sizeof setup);
    }
    ~BareXClient()
    {
        if (fd_ >= 0)
            ::close(fd_);
    }
    BareXClient(const BareXClient&) = delete;
    BareXClient& operator=(const BareXClient&) = delete;

    bool sent() const { return sent_; }

    // Whether the server accepted the client within `limit`.
    bool accepted(std::chrono::milliseconds limit) const
    {
        pollfd ready{fd_, POLLIN, 0};
        unsigned char status = 0;
        return sent_ && ::poll(&ready, 1, int(limit.count())) == 1 && ::recv(fd_, &status, 1, 0) == 1 && status == 1;
    }

private:
    int fd_ = -1;
    bool sent_ = false;
};

TEST(XvfbDisplayTest, AClientThatConnectsJustAsTheLastOneGoesIsAccepted)
{
    XvfbDisplay display;
    ASSERT_TRUE(display.isRunning()) << display.error().toStdString();
    for (int round = 0; round < 40; ++round) {
        auto last = std::make_unique<BareXClient>(display.display());
        ASSERT_TRUE(last->accepted(std::chrono::seconds(10))) << "round " << round << ": the server never took its only client";
        // Gone as a killed client goes: its socket closed by the kernel, nothing said first.
        last.reset();
        const BareXClient next(display.display());
        ASSERT_TRUE(next.sent()) << "round " << round << ": the server's socket refused the next client";
        ASSERT_TRUE(next.accepted(std::chrono::seconds(10)))
            << "round " << round << ": the server never answered a client that connected as the last one went";
    }
}

} // namespace
} // namespace pelorin::test
