#pragma once

// A running process as the companion records it: enough to tell, later and from another
// process, whether a pid still names the same program started at the same time by the same user.

#include "companion/agent/RecordInteger.h"
#include "companion/protocol/Uuid.h"
#include "companion/protocol/WireCodec.h"

#include <cstdint>
#include <string>
#include <tuple>

namespace pelorin {

class LocalGatewayProcessIdentity {
public:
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
};

} // namespace pelorin
