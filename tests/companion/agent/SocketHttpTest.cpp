/*
 * Drives LocalGatewayUnixHTTP against a scripted gateway on a real unix socket and compares the
 * outcome as text. Usually one child of the fixture holds both sides: it makes the state folders,
 * binds the listener, starts a thread that serves a connection, sends the request and then joins
 * the thread. The listener has to exist before the client starts, since its backlog holds a
 * connection that nobody has accepted yet. A client refused before it connects leaves that thread
 * in accept, so tests that expect such a refusal shut the listener down before the join.
 */
#include "JournalFixture.h"
#include "JournalTree.h"
#include "ShortHome.h"

#include "base/FdIo.h"
#include "companion/agent/LocalGatewayUnixHTTP.h"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <sstream>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace pelorin {
namespace socket_http_test {

using test::JournalFixture;
using test::ShortHome;
using test::makeFolder;

// Both are 64 lower-case letters, a form the client takes: 63 letters, or a capital among the 64,
// are refused further down. They differ because a rotation to the same token is refused too.
const std::string tokenA(64, 'a');
const std::string tokenB(64, 'b');

std::string name(const LocalGatewayUnixHTTP::Body& body)
{
    if (body)
        return "ok:" + *body;
    std::ostringstream out;
    out << body.error();
    return out.str();
}

// Each header line passed in ends with its own line break, so the one added here is the empty line
// that ends the head.
std::string response(std::string_view headers, std::string_view body)
{
    return std::string(headers) + "\r\n" + std::string(body);
}

const std::string jsonHeaders = "Content-Type: application/json\r\n";

// A listening gateway socket in the state directory of `home`.
int bindGateway(const std::string& home)
{
    const std::string path = home + "/.tessary/vantra/local-gateway.sock";
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // The zeroed address keeps a closing zero after at most 107 copied bytes. A longer path would
    // be cut and bound under another name, so callers pass the home of a ShortHome.
    path.copy(address.sun_path, sizeof address.sun_path - 1);
    if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(fd, 4) != 0
        || ::chmod(path.c_str(), 0600) != 0)
        throw std::runtime_error("cannot bind " + path);
    return fd;
}

void makeState(const std::string& home, mode_t shared = 0700, mode_t state = 0700)
{
    makeFolder(home + "/.tessary", shared);
    makeFolder(home + "/.tessary/vantra", state);
}

// What the in-test gateway does with one connection.
struct Script {
    std::string answer;
    std::size_t piece = 0;  // bytes per write; 0 writes all at once
    bool holdOpen = false;  // keep the connection until the client leaves
    bool closeAtOnce = false;  // close without reading or answering
};

// Accepts one connection on `listener`, reads the request head (and its announced body),
// answers as scripted and closes. Returns the request seen.
std::string serveOnce(int listener, const Script& script, std::atomic<bool>* closed = nullptr)
{
    const int fd = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0)
        return {};
    std::string request;
    // The flag is raised after the close, so a thread that sees it true knows that the connection
    // is gone.
    if (script.closeAtOnce) {
        ::close(fd);
        if (closed)
            closed->store(true);
        return {};
    }
    char buffer[4096];
    for (;;) {
        const auto head = request.find("\r\n\r\n");
        if (head != std::string::npos) {
            const auto at = request.find("Content-Length: ");
            // The header name with its colon and space is 16 characters long, and stoul stops at
            // the line break after the digits. A GET announces no length and counts as 0; a
            // rotation announces 76, so reading goes on until 76 bytes have followed the empty
            // line.
            const std::size_t length = at == std::string::npos ? 0 : std::stoul(request.substr(at + 16));
            if (request.size() >= head + 4 + length)
                break;
        }
        const auto got = ::read(fd, buffer, sizeof buffer);
        if (got <= 0)
            break;
        request.append(buffer, static_cast<std::size_t>(got));
    }
    const std::size_t piece = script.piece ? script.piece : script.answer.size();
    // A client may refuse the answer and leave before all of it is sent. MSG_NOSIGNAL turns that
    // into a failed send, which ends the loop instead of the whole process.
    for (std::size_t at = 0; at < script.answer.size(); at += piece)
        if (::send(fd, script.answer.data() + at, std::min(piece, script.answer.size() - at), MSG_NOSIGNAL) < 0)
            break;
    if (script.holdOpen)
        while (::read(fd, buffer, sizeof buffer) > 0) {
        }
    ::close(fd);
    return request;
}

LocalGatewayUnixHTTP::Configuration settings(const std::string& home, double timeout = 8)
{
    LocalGatewayUnixHTTP::Configuration c;
    c.state = {home};
    c.timeout = timeout;
    // Admission passes by default. Tests replace this callback to act in the middle of a request,
    // as its second call comes once the client is connected and before it sends.
    c.validateAdmission = [] { return checkPassed(); };
    return c;
}

// One GET of "runtime/status" against a scripted gateway, run as the fixture's user; the result's
// name, then the request the gateway saw.
std::string exchangeOnce(const Script& script, double timeout = 8)
{
    ShortHome fixture;
    const auto outcome = fixture.run([&] {
        makeState(fixture.home());
        const int listener = bindGateway(fixture.home());
        std::string seen;
        std::thread gateway([&] { seen = serveOnce(listener, script); });
        const auto body = LocalGatewayUnixHTTP(settings(fixture.home(), timeout)).read("runtime/status", tokenA).get();
        gateway.join();
        ::close(listener);
        return name(body);
    });
    return outcome.returned() ? outcome.output : "child ended " + std::to_string(outcome.status);
}

TEST(SocketHttpTest, AcceptsOnlyTheOneShapeOfAnswer)
{
    // 65,536 bytes is the largest body taken. One row announces exactly that and is accepted; the
    // next announces and sends 65,537 and is refused.
    const std::string big(65536, 'x');
    // The rows set near misses beside what is tolerated: capitals in the media type, its charset
    // and "close" pass, as do spaces and leading zeros before a length, while a plus sign, an
    // inner space or a repeated equal length is refused. A body has to match its length both ways,
    // so 2 bytes fail against an announced 3 and against an announced 1.
    const struct {
        const char* label;
        std::string answer;
        std::string expected;
    } cases[] = {
        {"plain", response("HTTP/1.1 200 OK\r\n" + jsonHeaders + "Content-Length: 2\r\nConnection: close\r\n", "{}"), "ok:{}"},
        {"status 200 and a lone space", response("HTTP/1.1 200 \r\n" + jsonHeaders + "Content-Length: 2\r\n", "{}"), "ok:{}"},
        {"no space after 200", response("HTTP/1.1 200\r\n" + jsonHeaders + "Content-Length: 2\r\n", "{}"), "gatewayUnverified"},
        {"status 401", response("HTTP/1.1 401 No\r\n" + jsonHeaders + "Content-Length: 2\r\n", "{}"), "gatewayUnverified"},
        {"status 201", response("HTTP/1.1 201 Made\r\n" + jsonHeaders + "Content-Length: 2\r\n", "{}"), "gatewayUnverified"},
        {"version 1.0", response("HTTP/1.0 200 OK\r\n" + jsonHeaders + "Content-Length: 2\r\n", "{}"), "gatewayUnverified"},
        {"empty body", response("HTTP/1.1 200 OK\r\n" + jsonHeaders + "Content-Length: 0\r\n", ""), "gatewayUnverified"},
        {"largest body", response("HTTP/1.1 200 OK\r\n" + jsonHeaders + "Content-Length: 65536\r\n", big), "ok:" + big},
        {"body past the limit", response("HTTP/1.1 200 OK\r\n" + jsonHeaders + "Content-Length: 65537\r\n", big + "x"), "gatewayUnverified"},
        {"length with a plus", response("HTTP/1.1 200 OK\r\n" + jsonHeaders + "Content-Length: +2\r\n", "{}"), "gatewayUnverified"},
        {"length split by a space", response("HTTP/1.1 200 OK\r\n" + jsonHeaders + "Content-Length: 1 2\r\n", "{}"), "gatewayUnverified"},
        {"length padded and zero-led", response("HTTP/1.1 200 OK\r\n" + jsonHeaders + "Content-Length:   002  \r\n", "{}"), "ok:{}"},
        {"two equal lengths", response("HTTP/1.1 200 OK\r\n" + jsonHeaders + "Content-Length: 2\r\nContent-Length: 2\r\n", "{}"), "gatewayUnverified"},
        {"no length", response("HTTP/1.1 200 OK\r\n" + jsonHeaders, "{}"), "gatewayUnverified"},
        {"chunked", response("HTTP/1.1 200 OK\r\n" + jsonHeaders + "Transfer-Encoding: chunked\r\n", "2\r\n{}\r\n0\r\n\r\n"), "gatewayUnverified"},
        {"type in capitals", response("HTTP/1.1 200 OK\r\nContent-Type: Application/JSON; Charset=UTF-8\r\nContent-Length: 2\r\n", "{}"), "ok:{}"},
        {"charset without hyphen", response("HTTP/1.1 200 OK\r\nContent-Type: application/json; charset=utf8\r\nContent-Length: 2\r\n", "{}"), "gatewayUnverified"},
        {"other media type", response("HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nContent-Length: 2\r\n", "{}"), "gatewayUnverified"},
        {"close in capitals", response("HTTP/1.1 200 OK\r\n" + jsonHeaders + "Content-Length: 2\r\nConnection: CLOSE\r\n", "{}"), "ok:{}"},
        {"keep-alive", response("HTTP/1.1 200 OK\r\n" + jsonHeaders + "Content-Length: 2\r\nConnection: keep-alive\r\n", "{}"), "gatewayUnverified"},
        {"underscore in a name", response("HTTP/1.1 200 OK\r\n" + jsonHeaders + "Content-Length: 2\r\nX_Y: 1\r\n", "{}"), "gatewayUnverified"},
        {"tab in a line", response("HTTP/1.1 200 OK\r\n" + jsonHeaders + "Content-Length:\t2\r\n", "{}"), "gatewayUnverified"},
        {"line without colon", response("HTTP/1.1 200 OK\r\n" + jsonHeaders + "Content-Length: 2\r\nbroken\r\n", "{}"), "gatewayUnverified"},
        {"body one short", response("HTTP/1.1 200 OK\r\n" + jsonHeaders + "Content-Length: 3\r\n", "{}"), "gatewayUnverified"},
        {"body one long", response("HTTP/1.1 200 OK\r\n" + jsonHeaders + "Content-Length: 1\r\n", "{}"), "gatewayUnverified"},
        {"closed mid-header", "HTTP/1.1 200 OK\r\nContent-Ty", "gatewayUnverified"},
        {"header past 8,192 bytes", response("HTTP/1.1 200 OK\r\n" + jsonHeaders + "Content-Length: 2\r\nx-pad: " + std::string(8200, 'p') + "\r\n", "{}"), "gatewayUnverified"},
    };
    // Script gets the answer alone here, so it is sent in one piece and the connection closes
    // after it. The comparison stops at 80 characters, which keeps a failure readable: the largest
    // body is compared as "ok:" and 77 letters.
    for (const auto& c : cases)
        EXPECT_EQ(exchangeOnce({c.answer}).substr(0, 80), c.expected.substr(0, 80)) << c.label;
}

TEST(SocketHttpTest, TakesAnAnswerOneByteAtATime)
{
    const auto answer = response("HTTP/1.1 200 OK\r\n" + jsonHeaders + "Content-Length: 7\r\n", "{\"a\":1}");
    EXPECT_EQ(exchangeOnce({answer, 1}), "ok:{\"a\":1}");
}

TEST(SocketHttpTest, AGatewayThatKeepsTheConnectionFailsAtTheDeadline)
{
    // The whole announced body arrives, yet the client does not report success while the
    // connection stays open; it waits for the end until its timeout of 0.3 runs out. Once it
    // leaves, the gateway's read loop ends and the join returns.
    const auto answer = response("HTTP/1.1 200 OK\r\n" + jsonHeaders + "Content-Length: 2\r\n", "{}");
    EXPECT_EQ(exchangeOnce({answer, 0, true}, 0.3), "unavailable");
}

TEST(SocketHttpTest, SendsTheExactRequests)
{
    ShortHome fixture;
    const auto outcome = fixture.run([&] {
        makeState(fixture.home());
        const int listener = bindGateway(fixture.home());
        const auto ok = response("HTTP/1.1 200 OK\r\n" + jsonHeaders + "Content-Length: 2\r\n", "{}");
        std::string get, post;
        // One thread serves both requests in order, one connection each. The client waits for the
        // first result before it starts the second, so get and post cannot be swapped, and the
        // join comes before they are read.
        std::thread gateway([&] {
            get = serveOnce(listener, {ok});
            post = serveOnce(listener, {ok});
        });
        LocalGatewayUnixHTTP client(settings(fixture.home()));
        const auto first = client.read("setup/local-transport", tokenA).get();
        const auto second = client.rotateOwnerCredential(tokenA, tokenB).get();
        gateway.join();
        ::close(listener);
        return name(first) + "|" + name(second) + "|" + std::to_string(get.size()) + "|" + get + "|" + post;
    });
    ASSERT_TRUE(outcome.returned()) << outcome.status;
    // The wrapping around the token adds 12 characters to its 64, which gives the 76 announced in
    // Content-Length.
    const std::string body = "{\"token\":\"" + tokenB + "\"}";
    EXPECT_EQ(body.size(), 76u);
    // The GET is 192 bytes: 40 for its first line, 17 for Host, 88 for Authorization with the
    // 64-letter token, 26 for Accept, 19 for Connection and 2 for the empty line.
    EXPECT_EQ(outcome.output,
              "ok:{}|ok:{}|192|GET /v1/setup/local-transport HTTP/1.1\r\nHost: localhost\r\nAuthorization: Bearer " + tokenA
                  + "\r\nAccept: application/json\r\nConnection: close\r\n\r\n|POST /v1/setup/owner-credential/rotate "
                    "HTTP/1.1\r\nHost: localhost\r\nAuthorization: Bearer " + tokenA
                  + "\r\nAccept: application/json\r\nContent-Type: application/json\r\nContent-Length: 76\r\nConnection: "
                    "close\r\n\r\n" + body);
}

TEST(SocketHttpTest, RefusesBadArgumentsBeforeAnyInputOrOutput)
{
    // No state directory exists: a request that got as far as the walk would fail otherwise.
    LocalGatewayUnixHTTP client(settings("/nonexistent-home"));
    for (const char* path : {"/devices/self", "devices/self/", "Devices/self", "setup/owner-credential/rotate", ""})
        EXPECT_EQ(name(client.read(path, tokenA).get()), "invalidRequest") << path;
    EXPECT_EQ(name(client.read("devices/self", std::string(63, 'a')).get()), "invalidRequest");
    EXPECT_EQ(name(client.read("devices/self", std::string(63, 'a') + "A").get()), "invalidRequest");
    EXPECT_EQ(name(client.rotateOwnerCredential(tokenA, tokenA).get()), "invalidRequest");
    EXPECT_EQ(name(client.rotateOwnerCredential(tokenA, "").get()), "invalidRequest");

    auto late = settings("/nonexistent-home");
    // The fixed clock stands exactly at the deadline, and that already counts as too late.
    late.now = [] { return std::uint64_t{1000}; };
    late.absoluteDeadline = 1000;
    EXPECT_EQ(name(LocalGatewayUnixHTTP(late).read("devices/self", tokenA).get()), "unavailable");

    auto half = settings("/nonexistent-home");
    half.validateOriginal = [] { return checkPassed(); };
    EXPECT_EQ(name(LocalGatewayUnixHTTP(half).read("devices/self", tokenA).get()), "invalidRequest");
}

TEST(SocketHttpTest, TheOriginalSocketIsCheckedByTheBindingsOwnWalkUnlessATestSaysOtherwise)
{
    // A snapshot that no real walk can match: only an injected check lets the request through.
    const struct {
        bool inject;
        const char* expected;
    } cases[] = {{true, "ok:{}|1"}, {false, "refused|0"}};
    for (const auto& c : cases) {
        ShortHome fixture;
        const auto outcome = fixture.run([&] {
            makeState(fixture.home());
            const int listener = bindGateway(fixture.home());
            auto settings_ = settings(fixture.home());
            settings_.originalSocket =
                LocalGatewaySocketBinding::Snapshot{1, fixture.home() + "/.tessary/vantra/local-gateway.sock", {}, {}};
            settings_.validateOriginal = [] { return checkPassed(); };
            if (c.inject)
                settings_.validatePath = [](const auto&, const auto&) { return checkPassed(); };
            const auto ok = response("HTTP/1.1 200 OK\r\n" + jsonHeaders + "Content-Length: 2\r\n", "{}");
            std::string seen;
            std::thread gateway([&] { seen = serveOnce(listener, {ok}); });
            const auto body = LocalGatewayUnixHTTP(settings_).read("devices/self", tokenA).get();
            // A refused client may not have connected, and then nothing else would bring the
            // gateway out of accept; without the shutdown the join would wait forever.
            if (!body)
                ::shutdown(listener, SHUT_RDWR);
            gateway.join();
            ::close(listener);
            // invalidRequest keeps its own name, because it would mean that the settings were
            // turned down and not the socket. Any other failure is reduced to "refused", and the 0
            // after it shows that the gateway saw no request.
            const bool refusedByWalk = !body && body.error() != CompanionFailure::invalidRequest;
            return (body ? name(body) : refusedByWalk ? std::string("refused") : name(body)) + "|"
                + std::to_string(!seen.empty());
        });
        EXPECT_EQ(outcome.output, c.expected) << c.inject;
    }
}

TEST(SocketHttpTest, ChecksTheDirectoriesOnTheWay)
{
    const struct {
        // shared is the mode of .tessary and state that of vantra. 0755 passes for the first,
        // while the group's write bit in 0770, the missing owner read in 0300 and the sticky bit
        // in 01700 fail. vantra fails at 0750 although nobody else may write to it.
        mode_t shared, state;
        const char* expected;
    } cases[] = {
        {0700, 0700, "ok:{}"},
        {0755, 0700, "ok:{}"},
        {0770, 0700, "unsafeLocalState"},
        {0300, 0700, "unsafeLocalState"},  // no owner read
        {01700, 0700, "unsafeLocalState"},
        {0700, 0750, "unsafeLocalState"},
    };
    for (const auto& c : cases) {
        ShortHome fixture;
        const auto outcome = fixture.run([&] {
            // The folders start at 0700 for the set-up, and the modes of the case are applied
            // after the bind, so it is the client that meets them.
            makeState(fixture.home(), 0700, 0700);
            const int listener = bindGateway(fixture.home());
            ::chmod((fixture.home() + "/.tessary").c_str(), c.shared);
            ::chmod((fixture.home() + "/.tessary/vantra").c_str(), c.state);
            const auto ok = response("HTTP/1.1 200 OK\r\n" + jsonHeaders + "Content-Length: 2\r\n", "{}");
            std::thread gateway([&] { serveOnce(listener, {ok}); });
            const auto body = LocalGatewayUnixHTTP(settings(fixture.home())).read("devices/self", tokenA).get();
            if (!body)  // nothing connected: wake the gateway's accept
                ::shutdown(listener, SHUT_RDWR);
            gateway.join();
            ::close(listener);
            return name(body);
        });
        EXPECT_EQ(outcome.output, c.expected) << std::oct << c.shared << " " << c.state;
    }
}

TEST(SocketHttpTest, ASocketReplacedDuringTheRequestIsAChange)
{
    ShortHome fixture;
    const auto outcome = fixture.run([&] {
        makeState(fixture.home());
        const int listener = bindGateway(fixture.home());
        int replacement = -1;
        int calls = 0;
        auto c = settings(fixture.home());
        c.validateAdmission = [&] {
            // The old listener keeps the connection it already has, so the exchange could go on;
            // only the file at the path is a different one now. That alone has to turn the result
            // into localStateChanged.
            if (++calls == 2) {  // connected, request not yet sent
                ::unlink((fixture.home() + "/.tessary/vantra/local-gateway.sock").c_str());
                replacement = bindGateway(fixture.home());
            }
            return checkPassed();
        };
        const auto ok = response("HTTP/1.1 200 OK\r\n" + jsonHeaders + "Content-Length: 2\r\n", "{}");
        std::thread gateway([&] { serveOnce(listener, {ok}); });
        const auto body = LocalGatewayUnixHTTP(c).read("devices/self", tokenA).get();
        gateway.join();
        ::close(listener);
        ::close(replacement);
        return name(body);
    });
    EXPECT_EQ(outcome.output, "localStateChanged");
}

TEST(SocketHttpTest, AGatewayGoneBeforeTheRequestDoesNotEndTheProcess)
{
    ShortHome fixture;
    const auto outcome = fixture.run([&] {
        makeState(fixture.home());
        const int listener = bindGateway(fixture.home());
        std::atomic<bool> closed{false};
        int calls = 0;
        auto c = settings(fixture.home());
        c.validateAdmission = [&] {
            // Waiting here places the send after the gateway's close, instead of leaving the two
            // to race. Writing to a closed peer raises SIGPIPE by default, which would end the
            // child.
            if (++calls == 2)
                while (!closed.load())
                    std::this_thread::yield();
            return checkPassed();
        };
        Script gone;
        gone.closeAtOnce = true;
        std::thread gateway([&] { serveOnce(listener, gone, &closed); });
        const auto body = LocalGatewayUnixHTTP(c).read("devices/self", tokenA).get();
        gateway.join();
        ::close(listener);
        return name(body);
    });
    ASSERT_TRUE(outcome.returned()) << "ended by signal " << (outcome.status & 0x7f);
    EXPECT_EQ(outcome.output, "unavailable");
}

TEST(SocketHttpTest, RefusesAPeerOfAnotherUserOrTheCallersChoice)
{
    {
        ShortHome fixture;
        const auto outcome = fixture.run([&] {
            makeState(fixture.home());
            const int listener = bindGateway(fixture.home());
            auto c = settings(fixture.home());
            // This gateway runs as the same user as the client, so the refusal has to come from
            // this callback.
            c.additionalPeerCheck = [](std::uint32_t) { return false; };
            std::thread gateway([&] { serveOnce(listener, {"HTTP/1.1 200 OK\r\n"}); });
            const auto body = LocalGatewayUnixHTTP(c).read("devices/self", tokenA).get();
            gateway.join();
            ::close(listener);
            return name(body);
        });
        EXPECT_EQ(outcome.output, "untrustedPeer");
    }
    if (!JournalFixture::privileged())
        GTEST_SKIP() << "a root gateway needs root";
    ShortHome fixture;
    makeState(fixture.home());
    fixture.giveBack();
    // Once handed over, the file belongs to the user as the path checks expect, but the kernel
    // reports the peer's credentials from the time of the listen call, and those are root's.
    const int listener = bindGateway(fixture.home());  // bound by root, handed to the user
    fixture.handOver("/.tessary/vantra/local-gateway.sock");
    // The root gateway is a process of its own: the fixture forks its child, and a fork while a
    // serving thread holds a lock of the runtime can leave that child waiting forever.
    const pid_t gateway = ::fork();
    // A failed fork has to end the test here: with -1, the kill further down would signal every
    // process the caller may reach.
    ASSERT_GE(gateway, 0);
    // _exit leaves without running destructors, so the child does not remove the fixture's folders
    // while the parent still uses them.
    if (gateway == 0) {
        serveOnce(listener, {"HTTP/1.1 200 OK\r\n"});
        ::_exit(0);
    }
    const auto outcome = fixture.run(
        [&] { return name(LocalGatewayUnixHTTP(settings(fixture.home())).read("devices/self", tokenA).get()); });
    ::close(listener);
    // Its answer no longer matters, and a client refused before it connected leaves it waiting.
    ::kill(gateway, SIGKILL);
    int status = 0;
    ::waitpid(gateway, &status, 0);
    EXPECT_EQ(outcome.output, "untrustedPeer");
}

} // namespace socket_http_test
} // namespace pelorin
