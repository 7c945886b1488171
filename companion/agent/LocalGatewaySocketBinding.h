#pragma once

// The listening unix socket of the gateway, as the companion records it when it hands the socket
// to the gateway child: the socket file and every directory from "/" down to the state directory.

#include "companion/agent/RecordInteger.h"
#include "companion/protocol/WireCodec.h"

#include <cstdint>
#include <string>
#include <tuple>
#include <vector>

struct stat;

namespace pelorin {

class LocalGatewaySocketBinding {
public:
    // One file or directory as it was seen. Written with its keys sorted: device, inode, links,
    // mode, owner. The device number is recorded whole (64 bits here).
    struct Identity {
        std::uint64_t device = 0;
        std::uint64_t inode = 0;
        std::uint16_t mode = 0;  // the whole mode word, file type included
        std::uint32_t owner = 0;
        std::uint16_t links = 0;

        static Identity of(const struct stat& status);

        bool operator==(const Identity&) const = default;
        static auto fields()
        {
            using I = Identity;
            return std::tuple{
                wire::required("device", &I::device),
                wire::required("inode", &I::inode),
                wire::required("mode", &I::mode, RecordInteger<std::uint16_t>{}),
                wire::required("owner", &I::owner, RecordInteger<std::uint32_t>{}),
                wire::required("links", &I::links, RecordInteger<std::uint16_t>{}),
            };
        }
    };

    // The recorded socket. Written with its keys sorted: parents, path, schema, socketIdentity.
    struct Snapshot {
        std::int64_t schema = 1;
        std::string path;  // absolute path of "local-gateway.sock" in the state directory
        std::vector<Identity> parents;  // "/" first, down to the state directory
        Identity socketIdentity;

        bool operator==(const Snapshot&) const = default;
        static auto fields()
        {
            using S = Snapshot;
            return std::tuple{
                wire::required("schema", &S::schema),
                wire::required("path", &S::path),
                wire::required("parents", &S::parents),
                wire::required("socketIdentity", &S::socketIdentity),
            };
        }
    };
};

} // namespace pelorin
