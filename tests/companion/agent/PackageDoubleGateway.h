#pragma once

// The gateway package double as a real node process serving the private socket of an existing
// state directory, as the fixture's unprivileged user. It reads its faults file on every request
// and logs every request it sees.

#include "JournalTree.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstddef>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace pelorin::test {

// A file's bytes; empty for a missing one.
inline std::string slurp(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

class PackageDoubleGateway {
public:
    // `listener`: an already listening socket at the state directory's path, or -1 to bind one.
    // Returns once the socket is served.
    PackageDoubleGateway(const std::string& home, const std::string& faults, int listener = -1)
        : vantra_(home + "/.tessary/vantra")
    {
        setFaults(faults);
        // The script and the routes it takes, where the fixture's user can read them.
        const std::string dist = home + "/dist";
        makeFolder(dist, 0755);
        makeFile(dist + "/index.js", 0644, slurp(std::string(PELORIN_PACKAGE_DOUBLE) + "/gateway/dist/index.js"));
        makeFile(dist + "/local-owner-routes.js", 0644,
                 slurp(std::string(PELORIN_GATEWAY_DOUBLE) + "/local-owner-routes.js"));

        if (listener < 0)
            listener = bindSocket(vantra_ + "/local-gateway.sock");
        const int lock = ::open((vantra_ + "/session-runtime/host-id").c_str(), O_RDONLY | O_CLOEXEC);
        std::vector<std::string> environment = {
            "VANTRA_LOCAL_STATE_DIRECTORY=" + vantra_, "VANTRA_LOCAL_OWNER_FD=3",
            "VANTRA_LOCAL_TLS_PORT=" + std::to_string(freePort()), "VANTRA_LOCAL_LAUNCH_BINDING={}",
            "PATH=/usr/bin:/bin"};
        std::vector<char*> envp;
        for (auto& entry : environment)
            envp.push_back(entry.data());
        envp.push_back(nullptr);
        const std::string script = dist + "/index.js";
        node_ = ::fork();
        if (node_ == 0) {
            // Moved clear of 3 and 4 first: dup2 onto itself would keep close-on-exec.
            const int socketCopy = ::fcntl(listener, F_DUPFD_CLOEXEC, 10);
            const int lockCopy = ::fcntl(lock, F_DUPFD_CLOEXEC, 10);
            if (socketCopy < 0 || lockCopy < 0 || ::dup2(socketCopy, 3) < 0 || ::dup2(lockCopy, 4) < 0)
                ::_exit(126);
            ::execle("/usr/bin/node", "node", script.c_str(), static_cast<char*>(nullptr), envp.data());
            ::_exit(127);
        }
        ::close(listener);
        ::close(lock);
        waitUntilServing();
    }
    ~PackageDoubleGateway()
    {
        ::kill(node_, SIGKILL);
        ::waitpid(node_, nullptr, 0);
    }
    PackageDoubleGateway(const PackageDoubleGateway&) = delete;
    PackageDoubleGateway& operator=(const PackageDoubleGateway&) = delete;

    // The faults the next requests meet; none for "".
    void setFaults(const std::string& faults) const
    {
        const std::string path = vantra_ + "/package-double-faults.json";
        std::filesystem::remove(path);
        if (!faults.empty())
            makeFile(path, 0600, faults);
    }

    // Every request the double saw, one "METHOD /v1/path" a line, the probe included.
    std::string requestLog() const { return slurp(vantra_ + "/package-double-requests.log"); }

private:
    static int bindSocket(const std::string& path)
    {
        const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        if (path.size() >= sizeof address.sun_path)
            throw std::runtime_error("socket path too long: " + path);
        path.copy(address.sun_path, sizeof address.sun_path - 1);
        if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(fd, 8) != 0
            || ::chmod(path.c_str(), 0600) != 0)
            throw std::runtime_error("cannot bind " + path);
        return fd;
    }

    static int freePort()
    {
        const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t size = sizeof address;
        if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0
            || ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size) != 0)
            throw std::runtime_error("no free port");
        ::close(fd);
        return ntohs(address.sin_port);
    }

    // One request the double answers 401 (it carries no token): once an answer comes back, the
    // socket is served.
    void waitUntilServing() const
    {
        const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        (vantra_ + "/local-gateway.sock").copy(address.sun_path, sizeof address.sun_path - 1);
        const std::string probe = "GET /v1/probe HTTP/1.1\r\nHost: localhost\r\nConnection: close\r\n\r\n";
        if (fd < 0 || ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0
            || ::write(fd, probe.data(), probe.size()) != static_cast<ssize_t>(probe.size()))
            throw std::runtime_error("cannot probe the double");
        std::string answer;
        char buffer[512];
        for (ssize_t got; (got = ::read(fd, buffer, sizeof buffer)) > 0;)
            answer.append(buffer, static_cast<std::size_t>(got));
        ::close(fd);
        if (answer.rfind("HTTP/1.1 401", 0) != 0)
            throw std::runtime_error("the double did not start");
    }

    std::string vantra_;
    pid_t node_ = -1;
};

} // namespace pelorin::test
