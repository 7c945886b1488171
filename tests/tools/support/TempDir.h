#pragma once

#include <cstddef>
#include <string>

namespace pelorin::testing {

// A private directory under the system's temporary folder, removed with everything in it.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::string& path() const { return path_; }
    std::string operator/(const std::string& relative) const { return path_ + "/" + relative; }

private:
    std::string path_;
};

void write_file(const std::string& path, const std::string& content);
std::string read_file(const std::string& path);
// A file of `size` bytes whose byte i is 'a' + i % 26, so any slice shows where it came from.
void write_pattern_file(const std::string& path, std::size_t size);
std::string pattern_bytes(std::size_t offset, std::size_t size);
void make_dirs(const std::string& path);

} // namespace pelorin::testing
