/*
 * Gives tests a scratch directory that lives as long as its TempDir object, and small helpers to
 * fill and read files. The helpers take full paths, which tests build with the directory's `/`
 * operator.
 */
#include "tests/tools/support/TempDir.h"

#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <system_error>
#include <vector>

namespace pelorin::testing {

TempDir::TempDir()
{
    const char* base = std::getenv("TMPDIR");
    std::string pattern = std::string(base && *base ? base : "/tmp") + "/pelorin-tools-XXXXXX";
    // mkdtemp replaces the X's in place, so it needs a writable buffer that ends in a null byte.
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    if (!::mkdtemp(name.data()))
        throw std::runtime_error("cannot make a temporary directory");
    // The real path: a root reached through a link would be refused.
    path_ = std::filesystem::canonical(name.data()).string();
}

TempDir::~TempDir()
{
    // The error-code overloads keep filesystem errors from throwing out of the destructor.
    std::error_code ignored;
    // Make every directory writable again first: tests take permissions away.
    for (auto it = std::filesystem::recursive_directory_iterator(path_, ignored);
         it != std::filesystem::recursive_directory_iterator(); it.increment(ignored)) {
        // chmod follows links, so a linked directory is skipped; its target may lie outside this
        // tree.
        if (it->is_directory(ignored) && !it->is_symlink(ignored))
            ::chmod(it->path().c_str(), 0700);
    }
    std::filesystem::remove_all(path_, ignored);
}

void write_file(const std::string& path, const std::string& content)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(content.data(), static_cast<std::streamsize>(content.size()));
    if (!out)
        throw std::runtime_error("cannot write " + path);
}

// A file that cannot be opened gives the same empty string as an empty file.
std::string read_file(const std::string& path)
{
    std::ifstream in(path, std::ios::binary | std::ios::ate);
    if (!in)
        return {};
    std::string bytes(static_cast<std::size_t>(in.tellg()), '\0');
    in.seekg(0);
    in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    return bytes;
}

// Offset 25 and size 3 give "zab".
std::string pattern_bytes(std::size_t offset, std::size_t size)
{
    std::string bytes(size, '\0');
    for (std::size_t i = 0; i < size; ++i)
        bytes[i] = static_cast<char>('a' + (offset + i) % 26);
    return bytes;
}

void write_pattern_file(const std::string& path, std::size_t size)
{
    write_file(path, pattern_bytes(0, size));
}

void make_dirs(const std::string& path)
{
    std::filesystem::create_directories(path);
}

} // namespace pelorin::testing
