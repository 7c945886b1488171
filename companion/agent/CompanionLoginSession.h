#pragma once

// Whether the login session the agent serves goes on. The agent outlives its desk on purpose, but
// not its login: where logind keeps a session's processes after logout, or where no logind runs,
// nothing else ends it then.
//
// Where logind knows the session (its file in the sessions folder is named by the agent's audit
// session), the session has ended once logind says it is closing, or the file is gone. Elsewhere
// it has ended once no process of the agent's audit session runs outside the agent's own: the
// agent, what descends from it (what it adopted among it), and the members of a process session
// one of those leads. One such process stands witness, watched through its pidfd; only when it
// ends is the process folder read again for the next.

#include "base/UniqueFd.h"

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <set>

namespace pelorin {

class CompanionLoginSession {
public:
    struct Roots {
        std::filesystem::path proc = "/proc";
        std::filesystem::path sessions = "/run/systemd/sessions";
    };
    enum class Source {
        logind,     // the session's file in the sessions folder
        processes,  // the audit session's processes outside the agent's own
    };

    // The login session of the process `self` (its audit session in <proc>/<self>/sessionid);
    // nothing when it belongs to none, or nothing can be watched.
    static std::unique_ptr<CompanionLoginSession> watch(pid_t self, Roots roots);
    static std::unique_ptr<CompanionLoginSession> watch(pid_t self) { return watch(self, Roots{}); }
    ~CompanionLoginSession();
    CompanionLoginSession(const CompanionLoginSession&) = delete;
    CompanionLoginSession& operator=(const CompanionLoginSession&) = delete;

    // Readable (for epoll) whenever the session may have ended; quiet again once ended() has looked.
    int descriptor() const { return epoll_.get(); }
    // Whether the session has ended; once it has, always.
    bool ended();

    Source source() const { return source_; }
    std::uint32_t auditSession() const { return audit_; }
    // The process standing witness that the session goes on, while one does.
    std::optional<pid_t> witness() const { return witness_; }

private:
    CompanionLoginSession(pid_t self, std::uint32_t audit, Roots roots);
    // What the sessions folder says of the session: absent when logind does not know it.
    enum class LogindState { absent, goesOn, closing };
    LogindState logindState() const;
    // Reads the process folder again and holds the next witness; false when none is left.
    bool findWitness();
    void markEnded();

    pid_t self_;
    std::uint32_t audit_;
    Roots roots_;
    Source source_ = Source::processes;
    UniqueFd epoll_;
    UniqueFd sessionsWatch_;  // inotify on the sessions folder
    UniqueFd witnessFd_;      // pidfd of the witness
    UniqueFd endedAtStart_;   // an eventfd, written when there was no session to watch from the start
    std::optional<pid_t> witness_;
    // Process sessions led by the agent's own processes, kept while any member is seen, so that
    // their members stay the agent's own after the leader ended.
    std::set<pid_t> ownSessions_;
    bool ended_ = false;
};

} // namespace pelorin
