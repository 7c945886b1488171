#pragma once

// The cold storage's file primitives: the checked state directory, the walk of its regular files,
// bounded and streamed reads, and private folders and files published under exclusive names.

#include "companion/agent/LocalGatewayColdStoragePart.h"

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace pelorin {

class LocalGatewayColdStorageFiles : public LocalGatewayColdStoragePart {
public:
    using LocalGatewayColdStoragePart::LocalGatewayColdStoragePart;

    // The state directory, checked level by level; the caller owns the descriptor.
    Result<UniqueFd> openRoot() const;
    // The regular files of the state directory, subtrees listed where they are found.
    Result<std::vector<Observed>> observe(int root) const;
    // Reads one file of a tree from its first byte to its end in pieces, hashing them and handing
    // each to `sink` and `beside`. It is checked before and after, against `expected` when given:
    // any change meanwhile is `changed`.
    Result<Streamed> readWhole(int base, const std::string& path, const std::optional<Identity>& expected,
                               const Sink& sink = {}, const Beside& beside = {}) const;
    // The folder that holds the path's last component, and that component.
    Result<std::pair<UniqueFd, std::string>> openParent(int base, const std::string& path, bool create) const;
    // A new file under an exclusive name: ".<name>.pending" written, flushed, renamed without
    // replacing, its folder flushed.
    Result<Done> publish(std::string_view bytes, int parent, const std::string& name) const;
    // One live file of the walk published at the same path under `files` as publish() does,
    // streamed straight from the live file, which must keep its observed identity throughout.
    // The copy is read back piece by piece as it is written and must hold the same bytes, so its
    // digest and length are those of the live file; what was read of the live file is returned.
    Result<Streamed> copy(int root, const Observed& file, int files) const;

    // The names in a folder but "." and "..", in directory order; tooLarge past folderNameLimit.
    static Result<std::vector<std::string>> entries(int folder);
    // A small file of a folder read whole; nothing when it does not exist.
    static Result<std::optional<std::string>> readBounded(int folder, const std::string& name, std::size_t limit);
    // One private folder of a parent, made 0700 when missing and `create` is set.
    static Result<UniqueFd> directory(int parent, const std::string& name, bool create, const Synchronize& synchronize);
    static Result<Done> writeAll(int fd, const char* data, std::size_t size);
    // Not empty, at most 1,024 bytes of well-formed UTF-8, no leading "/" and no NUL, at most 7
    // components split at "/", each neither empty nor "." nor "..".
    static bool validRelativePath(std::string_view path);

private:
    Result<Done> walk(int folder, const std::string& prefix, int depth, std::int64_t& total,
                      std::vector<Observed>& found) const;
};

} // namespace pelorin
