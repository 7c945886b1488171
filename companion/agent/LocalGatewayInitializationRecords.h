/*
 * Plain value types for what setup writes to disk, each listing its members once in a static
 * fields() tuple for the wire codec and comparing member by member. They build on one another:
 * file and directory identities sit inside the intent, the layout and saved files, while the
 * layout and the receipt name the intent by digest. The receipt embeds the whole layout, and
 * rotation links carry a newer saved token file on from there. Setup rebuilds these values from
 * the present disk state and compares them with the recorded ones, so a member that varied between
 * two runs would stop a resumed run.
 */
#pragma once

// The installation's records: small canonical JSON files that every procedure must find again
// after a crash. A record is written in exactly one byte form and read only when it encodes back
// to the very bytes read, so a stray space, another key order, an escaped "/", a null or a
// lower-case UUID are all refused.

#include "companion/agent/LocalGatewayInitialization.h"
#include "companion/agent/RecordInteger.h"
#include "companion/protocol/WireCodec.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <sys/stat.h>

namespace pelorin {

// Device and inode say which object it is, owner and mode who may use it. All four take part in
// ==, so a chmod or chown breaks a match even though the inode is the same.
struct LocalGatewayInitialization::Identity {
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    std::uint32_t owner = 0;
    std::uint16_t mode = 0;  // the whole mode word, file type included

    // The mode is narrowed to 16 bits without loss: type and permission bits reach at most 0177777
    // octal, or 65535. A directory with mode 0700 gives 040700 octal, stored as 16832.
    static Identity of(const struct stat& status)
    {
        return {static_cast<std::uint64_t>(status.st_dev), static_cast<std::uint64_t>(status.st_ino),
                static_cast<std::uint32_t>(status.st_uid), static_cast<std::uint16_t>(status.st_mode)};
    }

    bool operator==(const Identity&) const = default;
    // A member added to a struct but not to its fields() would still count in == yet be missing
    // from the recorded text.
    static auto fields()
    {
        return std::tuple{wire::required("device", &Identity::device),
                          wire::required("inode", &Identity::inode),
                          wire::required("owner", &Identity::owner, RecordInteger<std::uint32_t>{}),
                          wire::required("mode", &Identity::mode, RecordInteger<std::uint16_t>{})};
    }
};

// Setup fills one from the current call and disk and demands equality with the recorded one, so it
// holds no times or sizes, just values that stay put between attempts.
struct LocalGatewayInitialization::Intent {
    std::int64_t schema = 1;
    Uuid operationID;
    std::string home;
    std::vector<Identity> parents;  // "/" down to ~/.tessary
    Identity reservation;
    Identity lock;

    bool operator==(const Intent&) const = default;
    static auto fields()
    {
        return std::tuple{wire::required("schema", &Intent::schema),
                          wire::required("operationID", &Intent::operationID),
                          wire::required("home", &Intent::home),
                          wire::required("parents", &Intent::parents),
                          wire::required("reservation", &Intent::reservation),
                          wire::required("lock", &Intent::lock)};
    }
};

// The root is identified while it is still the stage. A rename keeps device and inode, so the same
// layout goes on describing the directory once it is published as the home.
struct LocalGatewayInitialization::Layout {
    std::int64_t schema = 1;
    std::string intentDigest;
    Identity root;
    Identity runtime;
    Identity tls;

    bool operator==(const Layout&) const = default;
    static auto fields()
    {
        return std::tuple{wire::required("schema", &Layout::schema),
                          wire::required("intentDigest", &Layout::intentDigest),
                          wire::required("root", &Layout::root),
                          wire::required("runtime", &Layout::runtime),
                          wire::required("tls", &Layout::tls)};
    }
};

// A small file as it was saved: its status after the flush and the digest of its bytes.
struct LocalGatewayInitialization::SavedFile {
    std::int64_t schema = 1;
    Identity identity;
    std::int64_t size = 0;
    std::int64_t modifiedSeconds = 0;
    std::int64_t modifiedNanos = 0;
    // Unlike the modification time, the change time cannot be set through utimensat, so a file
    // rewritten with equal bytes and its old modification time restored still compares unequal.
    std::int64_t changedSeconds = 0;
    std::int64_t changedNanos = 0;
    std::string sha256;

    bool operator==(const SavedFile&) const = default;
    static auto fields()
    {
        return std::tuple{wire::required("schema", &SavedFile::schema),
                          wire::required("identity", &SavedFile::identity),
                          wire::required("size", &SavedFile::size),
                          wire::required("modifiedSeconds", &SavedFile::modifiedSeconds),
                          wire::required("modifiedNanos", &SavedFile::modifiedNanos),
                          wire::required("changedSeconds", &SavedFile::changedSeconds),
                          wire::required("changedNanos", &SavedFile::changedNanos),
                          wire::required("sha256", &SavedFile::sha256)};
    }
};

// The layout is embedded whole, which lets setup encode it again and compare it byte for byte with
// the separate layout record.
struct LocalGatewayInitialization::Receipt {
    std::int64_t schema = 1;
    Uuid operationID;
    std::string intentDigest;
    Layout layout;
    // The token file as setup left it; once the chain has links, the last link's token takes its
    // place in checks.
    SavedFile token;
    SavedFile host;
    std::optional<std::string> adoptedCredentialSHA256;  // only for an adopted home

    bool operator==(const Receipt&) const = default;
    static auto fields()
    {
        return std::tuple{wire::required("schema", &Receipt::schema),
                          wire::required("operationID", &Receipt::operationID),
                          wire::required("intentDigest", &Receipt::intentDigest),
                          wire::required("layout", &Receipt::layout),
                          wire::required("token", &Receipt::token),
                          wire::required("host", &Receipt::host),
                          wire::optional("adoptedCredentialSHA256", &Receipt::adoptedCredentialSHA256)};
    }
};

// Carries the full saved state of the token file, so the last link alone is enough to check the
// file on disk.
struct LocalGatewayInitialization::RotationLink {
    std::int64_t schema = 1;
    std::int64_t sequence = 0;  // 1-based position in its chain
    Uuid rotationID;
    std::string previousDigest;
    std::string previousRevision;
    std::string revision;
    SavedFile token;

    bool operator==(const RotationLink&) const = default;
    static auto fields()
    {
        return std::tuple{wire::required("schema", &RotationLink::schema),
                          wire::required("sequence", &RotationLink::sequence),
                          wire::required("rotationID", &RotationLink::rotationID),
                          wire::required("previousDigest", &RotationLink::previousDigest),
                          wire::required("previousRevision", &RotationLink::previousRevision),
                          wire::required("revision", &RotationLink::revision),
                          wire::required("token", &RotationLink::token)};
    }
};

// Holds a whole link by value, so that link's sequence, revision and token can be read without the
// list, and RotationLink has to be defined above it.
struct LocalGatewayInitialization::RolledOver {
    std::int64_t schema = 1;
    std::string receiptDigest;
    std::int64_t generation = 1;
    RotationLink last;

    bool operator==(const RolledOver&) const = default;
    static auto fields()
    {
        return std::tuple{wire::required("schema", &RolledOver::schema),
                          wire::required("receiptDigest", &RolledOver::receiptDigest),
                          wire::required("generation", &RolledOver::generation),
                          wire::required("last", &RolledOver::last)};
    }
};

struct LocalGatewayInitialization::RotationChain {
    // The vector does not enforce this bound by itself.
    static constexpr std::size_t linkLimit = 64;

    std::int64_t schema = 1;
    std::vector<RotationLink> links;
    std::optional<RolledOver> rolledOver;

    bool operator==(const RotationChain&) const = default;
    static auto fields()
    {
        return std::tuple{wire::required("schema", &RotationChain::schema),
                          wire::required("links", &RotationChain::links),
                          wire::optional("rolledOver", &RotationChain::rolledOver)};
    }
};

} // namespace pelorin
