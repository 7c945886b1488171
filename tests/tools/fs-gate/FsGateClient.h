#pragma once

// The caller's side of fs-gate's wire, written independently of the tool's own frame code so
// that the tests check the bytes rather than agree with themselves.

#include "tests/tools/support/TempDir.h"
#include "tests/tools/support/ToolProcess.h"

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace pelorin::testing {

enum WireStatus : std::uint8_t { complete = 0, truncated = 1, refused = 2, protocol_error = 4 };

enum WireCounter : std::size_t {
    entries_seen,
    directories_opened,
    files_opened,
    bytes_read,
    symlinks,
    special_files,
    hard_links,
    device_crossings,
    depth_limited,
    errors,
    path_too_long,
    scan_file_limited,
};

std::string be32(std::uint32_t v);
std::string be64(std::uint64_t v);
std::uint32_t get32(const std::string& bytes, std::size_t at);
std::uint64_t get64(const std::string& bytes, std::size_t at);

// Builds one request body; `frame()` puts the length in front.
class RequestBuilder {
public:
    RequestBuilder(std::uint8_t op, std::uint32_t id);
    static RequestBuilder read(std::uint32_t id, const std::string& path) { return RequestBuilder(1, id).path(path); }
    static RequestBuilder list(std::uint32_t id) { return RequestBuilder(2, id); }
    static RequestBuilder search(std::uint32_t id, const std::string& needle) { return RequestBuilder(3, id).needle(needle); }
    static RequestBuilder status(std::uint32_t id) { return RequestBuilder(4, id); }

    RequestBuilder& field(std::uint8_t type, const std::string& value);
    RequestBuilder& path(const std::string& p) { return field(1, p); }
    RequestBuilder& offset(std::uint64_t v) { return field(2, be64(v)); }
    RequestBuilder& length(std::uint32_t v) { return field(3, be32(v)); }
    RequestBuilder& needle(const std::string& n) { return field(4, n); }
    RequestBuilder& depth(std::uint32_t v) { return field(5, be32(v)); }
    RequestBuilder& results(std::uint32_t v) { return field(6, be32(v)); }
    RequestBuilder& raw(const std::string& bytes);

    const std::string& body() const { return body_; }
    std::string frame() const { return be32(static_cast<std::uint32_t>(body_.size())) + body_; }

private:
    std::string body_;
};

struct Entry {
    char kind;
    std::string path;
    bool operator==(const Entry&) const = default;
};

struct Match {
    std::uint64_t offset;
    std::uint64_t line;
    std::string path;
    std::string snippet;
};

struct Reply {
    std::uint32_t length = 0;  // as announced by the frame
    std::uint8_t version = 0;
    std::uint32_t id = 0;
    std::uint8_t status = 0;
    std::vector<std::pair<std::uint8_t, std::string>> fields;

    std::vector<std::uint8_t> fieldTypes() const;
    std::optional<std::string> field(std::uint8_t type) const;
    std::string reason() const;
    std::optional<std::array<std::uint64_t, 12>> trailer() const;
    std::uint64_t counter(WireCounter c) const;
    std::string data() const;
    std::pair<std::uint64_t, std::uint64_t> size() const;
    std::vector<Entry> entries() const;
    std::vector<Match> matches() const;
    std::array<std::uint64_t, 3> statusValues() const;
    std::size_t wireBytes() const { return 4 + length; }
};

// Root options for a directory, as the caller would look them up.
std::vector<std::string> root_args(const std::string& root);
std::string fs_gate_path();

// One fs-gate session as a real process.
class FsGate {
public:
    // `program` is the tool itself unless a test runs a copy of it.
    explicit FsGate(std::vector<std::string> args, std::function<int()> inChild = {},
                    std::string program = fs_gate_path());
    // A session on `root` with these extra options.
    static std::unique_ptr<FsGate> on(const std::string& root, std::vector<std::string> extra = {});

    ToolProcess& process() { return *process_; }

    // The next reply frame; nothing at end of output.
    std::optional<Reply> next();
    // The hello, checked to be a plain one.
    Reply hello();
    void send(const std::string& bytes);
    Reply ask(const RequestBuilder& request);
    // Ends the input and gives the exit status.
    int finish();

private:
    std::unique_ptr<ToolProcess> process_;
};

} // namespace pelorin::testing
