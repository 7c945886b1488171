/*
 * Builds request frames, runs fs-gate as a child process and takes its reply frames apart for the
 * tests. A frame is a big-endian 32-bit length followed by that many body bytes, and a body is a
 * short header followed by fields of type, length and value. FsGate::next() splits a reply into
 * raw fields, and the Reply accessors decode those on demand. The tool speaks first, so hello()
 * has to be read before ask(), which takes the next frame as its answer. Malformed replies are
 * recorded as gtest failures.
 */
#include "tests/tools/fs-gate/FsGateClient.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <stdexcept>

namespace pelorin::testing {

std::string fs_gate_path()
{
    return FS_GATE_PATH;
}

std::string be32(std::uint32_t v)
{
    std::string s(4, '\0');
    // The most significant byte goes first, with shifts of 24, 16, 8 and 0: 256 becomes 00 00 01
    // 00.
    for (int i = 0; i < 4; ++i)
        s[static_cast<std::size_t>(i)] = static_cast<char>(v >> (24 - 8 * i));
    return s;
}

std::string be64(std::uint64_t v)
{
    return be32(static_cast<std::uint32_t>(v >> 32)) + be32(static_cast<std::uint32_t>(v));
}

std::uint32_t get32(const std::string& bytes, std::size_t at)
{
    std::uint32_t v = 0;
    // The cast to an unsigned byte keeps a char of 0x80 or more from sign-extending over the bytes
    // already gathered. at() throws if fewer than four bytes are left.
    for (std::size_t i = 0; i < 4; ++i)
        v = v << 8 | static_cast<std::uint8_t>(bytes.at(at + i));
    return v;
}

std::uint64_t get64(const std::string& bytes, std::size_t at)
{
    return std::uint64_t(get32(bytes, at)) << 32 | get32(bytes, at + 4);
}

// The header is six bytes: a 1, the op and the id. The id therefore starts at offset 2, where
// ask() reads it back.
RequestBuilder::RequestBuilder(std::uint8_t op, std::uint32_t id)
{
    body_ += '\x01';
    body_ += static_cast<char>(op);
    body_ += be32(id);
}

RequestBuilder& RequestBuilder::field(std::uint8_t type, const std::string& value)
{
    body_ += static_cast<char>(type);
    body_ += be32(static_cast<std::uint32_t>(value.size()));
    body_ += value;
    return *this;
}

// Adds no type or length, so a test can build bodies that field() cannot. frame() still counts
// these bytes in its length.
RequestBuilder& RequestBuilder::raw(const std::string& bytes)
{
    body_ += bytes;
    return *this;
}

std::vector<std::uint8_t> Reply::fieldTypes() const
{
    std::vector<std::uint8_t> types;
    for (const auto& [type, value] : fields)
        types.push_back(type);
    return types;
}

// The first field of the type wins; entries() and matches() walk the list themselves because their
// types may repeat.
std::optional<std::string> Reply::field(std::uint8_t type) const
{
    for (const auto& [t, value] : fields) {
        if (t == type)
            return value;
    }
    return std::nullopt;
}

std::string Reply::reason() const
{
    return field(1).value_or("");
}

std::optional<std::array<std::uint64_t, 12>> Reply::trailer() const
{
    const auto value = field(2);
    // Twelve 64-bit counters take 96 bytes, and WireCounter gives their order.
    if (!value || value->size() != 96)
        return std::nullopt;
    std::array<std::uint64_t, 12> counters{};
    for (std::size_t i = 0; i < 12; ++i)
        counters[i] = get64(*value, 8 * i);
    return counters;
}

std::uint64_t Reply::counter(WireCounter c) const
{
    const auto counters = trailer();
    if (!counters) {
        ADD_FAILURE() << "reply without a trailer";
        // The largest value stands in for the missing counter, so a comparison with a real count
        // fails as well.
        return ~0ULL;
    }
    return (*counters)[c];
}

std::string Reply::data() const
{
    // The placeholder lets a test tell a missing data field from one that is present and empty.
    return field(16).value_or("<no data field>");
}

std::pair<std::uint64_t, std::uint64_t> Reply::size() const
{
    const auto value = field(17);
    if (!value || value->size() != 16) {
        ADD_FAILURE() << "reply without a size field";
        return {~0ULL, ~0ULL};
    }
    return {get64(*value, 0), get64(*value, 8)};
}

std::vector<Entry> Reply::entries() const
{
    std::vector<Entry> out;
    for (const auto& [type, value] : fields) {
        // The first byte is the kind and the rest is the path; at(0) throws on an empty value.
        if (type == 32)
            out.push_back({value.at(0), value.substr(1)});
    }
    return out;
}

std::vector<Match> Reply::matches() const
{
    std::vector<Match> out;
    for (const auto& [type, value] : fields) {
        if (type != 48)
            continue;
        // Offset and line fill bytes 0 to 15 and the path length bytes 16 to 19. With a length of
        // 5 the path is bytes 20 to 24 and the snippet starts at 25.
        const std::uint32_t pathLength = get32(value, 16);
        out.push_back({get64(value, 0), get64(value, 8), value.substr(20, pathLength), value.substr(20 + pathLength)});
    }
    return out;
}

std::array<std::uint64_t, 3> Reply::statusValues() const
{
    const auto value = field(6);
    if (!value || value->size() != 24) {
        ADD_FAILURE() << "reply without a status field";
        return {};
    }
    return {get64(*value, 0), get64(*value, 8), get64(*value, 16)};
}

std::vector<std::string> root_args(const std::string& root)
{
    struct stat st {};
    // stat() follows symbolic links, so the numbers are those of the directory a link leads to.
    if (::stat(root.c_str(), &st) != 0)
        throw std::runtime_error("cannot stat " + root);
    return {"--root", root, "--root-dev", std::to_string(st.st_dev), "--root-ino", std::to_string(st.st_ino)};
}

FsGate::FsGate(std::vector<std::string> args, std::function<int()> inChild, std::string program)
{
    Launch launch;
    launch.program = std::move(program);
    launch.args = std::move(args);
    launch.inChild = std::move(inChild);
    process_ = std::make_unique<ToolProcess>(launch);
}

std::unique_ptr<FsGate> FsGate::on(const std::string& root, std::vector<std::string> extra)
{
    auto args = root_args(root);
    args.insert(args.end(), extra.begin(), extra.end());
    return std::make_unique<FsGate>(std::move(args));
}

std::optional<Reply> FsGate::next()
{
    std::string prefix(4, '\0');
    // Failing to read the prefix records no test failure, so a caller can use the empty result to
    // check that the output has ended.
    if (!read_exact(process_->out(), prefix.data(), 4))
        return std::nullopt;
    Reply reply;
    reply.length = get32(prefix, 0);
    std::string body(reply.length, '\0');
    if (!read_exact(process_->out(), body.data(), body.size())) {
        ADD_FAILURE() << "reply cut short";
        return std::nullopt;
    }
    if (body.size() < 6) {
        ADD_FAILURE() << "reply body shorter than its header";
        return std::nullopt;
    }
    reply.version = static_cast<std::uint8_t>(body[0]);
    reply.id = get32(body, 1);
    reply.status = static_cast<std::uint8_t>(body[5]);
    std::size_t at = 6;
    while (at < body.size()) {
        if (body.size() - at < 5) {
            ADD_FAILURE() << "field header cut short in a reply";
            break;
        }
        const auto type = static_cast<std::uint8_t>(body[at]);
        const std::uint32_t length = get32(body, at + 1);
        // The check above guarantees five bytes for the field header, so this subtraction cannot
        // wrap. In a 20-byte body the first field starts at 6 and can hold at most 9 bytes of
        // value.
        if (length > body.size() - at - 5) {
            ADD_FAILURE() << "field value runs past the reply";
            break;
        }
        reply.fields.emplace_back(type, body.substr(at + 5, length));
        at += 5 + length;
    }
    return reply;
}

Reply FsGate::hello()
{
    auto reply = next();
    if (!reply) {
        ADD_FAILURE() << "no hello";
        // An empty Reply has status 0, which equals complete; the recorded failure is what marks
        // the test as failed.
        return {};
    }
    EXPECT_EQ(reply->status, complete) << reply->reason();
    EXPECT_EQ(reply->id, 0u);
    return *reply;
}

void FsGate::send(const std::string& bytes)
{
    // A failed ASSERT returns from this function only, so ask() still goes on to read a reply.
    ASSERT_TRUE(write_exact(process_->in(), bytes));
}

Reply FsGate::ask(const RequestBuilder& request)
{
    send(request.frame());
    auto reply = next();
    if (!reply) {
        ADD_FAILURE() << "no reply";
        return {};
    }
    EXPECT_EQ(reply->id, get32(request.body(), 2));
    return *reply;
}

int FsGate::finish()
{
    // Input is closed before waiting so that a session reading up to the end of its input can
    // finish.
    process_->closeIn();
    return process_->wait();
}

} // namespace pelorin::testing
