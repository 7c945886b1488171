#pragma once

// A running process as the companion records it: enough to tell, later and from another
// process, whether a pid still names the same program started at the same time by the same user.

#include "companion/agent/RecordInteger.h"
#include "companion/protocol/Uuid.h"
#include "companion/protocol/WireCodec.h"

#include <cstdint>
#include <functional>
#include <iosfwd>
#include <optional>
#include <string>
#include <tuple>
#include <variant>

namespace pelorin {

//
// Every fact is read at least twice, so that a process that starts, ends or changes while it is
// being observed is reported as changed instead of being described wrongly. The kernel is read
// through four readers; the live ones read /proc, and tests give scripted ones.
class LocalGatewayProcessIdentity {
public:
    // A value read from the kernel, or the errno of the call that failed (EINVAL where the call
    // worked but its answer was unusable).
    template <class T>
    struct Read {
        std::variant<T, std::int32_t> result;

        static Read value(T v) { return {std::variant<T, std::int32_t>(std::in_place_index<0>, std::move(v))}; }
        static Read failure(std::int32_t code) { return {std::variant<T, std::int32_t>(std::in_place_index<1>, code)}; }
        const T* get() const { return std::get_if<0>(&result); }
    };

    // What the kernel tells of one process: /proc/<pid>/stat and the user ids of /status.
    struct Fields {
        std::uint32_t pid = 0;
        std::uint32_t userID = 0;  // effective
        std::uint32_t realUserID = 0;
        std::uint64_t startSeconds = 0;  // since boot
        std::uint64_t startMicroseconds = 0;
        std::uint32_t status = 0;  // 2 running, 3 sleeping, 4 stopped, 5 zombie, 0 anything else
    };
    // byteCount is the size of the stat record read, 0 or negative when the read failed;
    // errorNumber is errno after the read (ESRCH when there is no such process).
    struct ProcessRead {
        std::int32_t byteCount = 0;
        std::int32_t errorNumber = 0;
        Fields fields;
    };

    // This process and its audit session, as the kernel set them at login.
    struct SelfAudit {
        std::int32_t pid = 0;
        std::uint32_t userID = 0;  // loginuid
        std::int32_t sessionID = 0;
        bool operator==(const SelfAudit&) const = default;
    };

    struct Readers {
        std::function<Read<std::string>()> boot;  // the boot id text
        std::function<ProcessRead(std::int32_t)> process;
        std::function<Read<std::string>(std::int32_t)> path;  // the executable path
        std::function<Read<SelfAudit>()> selfAudit;
    };

    // One running process. Written with its keys sorted: bootID, executablePath, pid, realUserID,
    // startMicroseconds, startSeconds, userID.
    struct Snapshot {
        Uuid bootID;  // the boot session
        std::int32_t pid = 0;
        std::uint64_t startSeconds = 0;
        std::uint64_t startMicroseconds = 0;
        std::uint32_t userID = 0;  // effective
        std::uint32_t realUserID = 0;
        std::string executablePath;

        bool operator==(const Snapshot&) const = default;
        static auto fields()
        {
            using S = Snapshot;
            return std::tuple{
                wire::required("bootID", &S::bootID),
                wire::required("pid", &S::pid, RecordInteger<std::int32_t>{}),
                wire::required("startSeconds", &S::startSeconds),
                wire::required("startMicroseconds", &S::startMicroseconds),
                wire::required("userID", &S::userID, RecordInteger<std::uint32_t>{}),
                wire::required("realUserID", &S::realUserID, RecordInteger<std::uint32_t>{}),
                wire::required("executablePath", &S::executablePath),
            };
        }
    };

    // The answer about one pid.
    struct Observation {
        enum class Kind {
            present,  // a live, fully readable process, equal to the snapshot asked to match
            absent,  // no process has the pid, and the boot did not change meanwhile
            unreadable,  // facts missing or unacceptable while the process looked stable
            changed,  // not the process of the given snapshot, or it or the boot changed meanwhile
        };
        Kind kind = Kind::unreadable;
        std::optional<Snapshot> snapshot;  // with present only

        static Observation present(Snapshot s) { return {Kind::present, std::move(s)}; }
        static Observation absent() { return {Kind::absent, std::nullopt}; }
        static Observation unreadable() { return {Kind::unreadable, std::nullopt}; }
        static Observation changed() { return {Kind::changed, std::nullopt}; }
        bool operator==(const Observation&) const = default;
    };

    struct SelfAuditObservation {
        enum class Kind { present, unreadable, changed };
        Kind kind = Kind::unreadable;
        std::optional<SelfAudit> audit;  // with present only
        bool operator==(const SelfAuditObservation&) const = default;
    };

    LocalGatewayProcessIdentity();  // the live readers
    explicit LocalGatewayProcessIdentity(Readers readers) : readers(std::move(readers)) {}

    Observation observe(std::int32_t pid, const std::optional<Snapshot>& matching = std::nullopt) const;
    // One read of the executable `pid` runs, for a caller that knows the process by other means;
    // nothing when unusable or deleted.
    std::optional<std::string> program(std::int32_t pid) const;
    SelfAuditObservation observeSelfAudit() const;

    Readers readers;

    // The live readers, each on its own.
    static Read<std::string> readBoot();
    static ProcessRead readProcess(std::int32_t pid);
    static Read<std::string> readPath(std::int32_t pid);
    static Read<SelfAudit> readSelfAudit();

    // A boot id only in its canonical hyphenated form, either letter case, never all zero.
    static std::optional<Uuid> bootUUID(const std::string& text);
    static bool valid(const ProcessRead& read, std::int32_t pid);
    static bool validPath(const std::string& path);
};

std::ostream& operator<<(std::ostream& out, LocalGatewayProcessIdentity::Observation::Kind kind);

} // namespace pelorin
