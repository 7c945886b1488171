// A stand-in companion agent for the desk client's tests. The desk starts it as it starts the
// real agent, with nothing but HOME, LANG and PATH, so everything it needs is in $HOME/agent-double:
//
//   socket   the path to listen on
//   script   one line: what to answer to every request
//              reply <bytes>          a document of that many bytes
//              echo                   the request's own document
//              late <ms> <bytes>      the same as reply, that much later
//              close                  close without a word
//              stranger <bytes>       a reply to another request id
//              group                  reply 2 bytes; first start a member of its process group
//              slow <ms> <bytes>      the same as reply, its package verified and listening
//                                     only that long after it claimed the session
//              gone                   end at its start, listening nowhere
//              refuse <words>...      the same, once its package is verified saying why on
//                                     standard error and failing, as the agent does when it
//                                     cannot serve the session
//
// It writes what it does beside them: "starts" (one pid per start), "log" (one line per
// connection and per request: "connect", "<method> <bytes>"), "member" (the group member's pid)
// and "ready" once it listens. It serves one connection at a time until it is killed. As the
// agent does, it tells the stages of its start on its standard output when that is a pipe.

#include "companion/protocol/CompanionSocketFrame.h"
#include "companion/protocol/CompanionStartStages.h"

#include <fcntl.h>
#include <signal.h>

#include <cstdio>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

std::string folder()
{
    const char* home = std::getenv("HOME");
    return std::string(home ? home : ".") + "/agent-double";
}

void append(const std::string& name, const std::string& line)
{
    const int fd = ::open((folder() + "/" + name).c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    if (fd < 0)
        return;
    const std::string text = line + "\n";
    [[maybe_unused]] const auto written = ::write(fd, text.data(), text.size());
    ::close(fd);
}

std::string slurp(const std::string& name)
{
    std::ifstream in(folder() + "/" + name);
    std::stringstream text;
    text << in.rdbuf();
    std::string out = text.str();
    while (!out.empty() && (out.back() == '\n' || out.back() == ' '))
        out.pop_back();
    return out;
}

void serve(int connection, const std::vector<std::string>& script)
{
    std::vector<char> buffer(pelorin::CompanionFrame::datagramLimit);
    for (;;) {
        const ssize_t n = ::recv(connection, buffer.data(), buffer.size(), 0);
        if (n <= 0)
            return;
        auto frame = pelorin::CompanionFrame::decode(std::string_view(buffer.data(), static_cast<std::size_t>(n)));
        if (!frame)
            return;
        append("log", std::to_string(frame->method) + " " + std::to_string(frame->document.size()));
        const std::string& mode = script.at(0);
        std::string document;
        if (mode == "close")
            return;
        if (mode == "echo") {
            document = frame->document;
        } else if (mode == "late") {
            std::this_thread::sleep_for(std::chrono::milliseconds(std::stol(script.at(1))));
            document.assign(std::stoul(script.at(2)), 'x');
        } else if (mode == "group") {
            document = "ok";
        } else {
            document.assign(std::stoul(script.at(1)), 'x');
        }
        if (mode == "stranger")
            frame->requestID += 1;
        const std::string datagram =
            pelorin::CompanionFrame{frame->requestID, frame->method, std::move(document)}.encode();
        if (::send(connection, datagram.data(), datagram.size(), MSG_NOSIGNAL) < 0)
            return;
    }
}

} // namespace

int main()
{
    using pelorin::CompanionStartStage;
    ::signal(SIGPIPE, SIG_IGN);
    pelorin::CompanionStartStages stages(STDOUT_FILENO);
    append("starts", std::to_string(::getpid()));
    std::vector<std::string> script;
    {
        std::istringstream words(slurp("script"));
        for (std::string word; words >> word;)
            script.push_back(word);
    }
    if (script.empty())
        return 2;
    if (script[0] == "gone")
        return 0;
    if (script[0] == "refuse") {
        stages.reached(CompanionStartStage::packageVerified);
        std::string why;
        for (std::size_t i = 1; i < script.size(); ++i)
            why += (i > 1 ? " " : "") + script[i];
        std::fprintf(stderr, "PelorinCompanionAgent %s\n", why.c_str());
        return 1;
    }
    stages.reached(CompanionStartStage::claimed);
    if (script[0] == "slow") {
        std::this_thread::sleep_for(std::chrono::milliseconds(std::stol(script.at(1))));
        script.erase(script.begin() + 1);
    }
    stages.reached(CompanionStartStage::packageVerified);
    if (script[0] == "group") {
        const pid_t member = ::fork();
        if (member == 0) {
            for (;;)
                ::pause();
        }
        append("member", std::to_string(member));
    }

    ::umask(077);
    const std::string path = slurp("socket");
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (path.empty() || path.size() >= sizeof address.sun_path)
        return 3;
    std::memcpy(address.sun_path, path.data(), path.size());
    // As the agent does, it makes its socket's folder when no agent has made it yet.
    ::mkdir(std::filesystem::path(path).parent_path().c_str(), 0700);
    ::unlink(path.c_str());
    const int listening = ::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
    if (listening < 0 || ::bind(listening, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0
        || ::listen(listening, 16) != 0)
        return 4;
    stages.reached(CompanionStartStage::listening);
    append("ready", "listening");
    for (;;) {
        const int connection = ::accept4(listening, nullptr, nullptr, SOCK_CLOEXEC);
        if (connection < 0)
            continue;
        append("log", "connect");
        serve(connection, script);
        ::close(connection);
    }
}
