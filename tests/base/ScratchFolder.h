#pragma once

#include <string>

namespace pelorin::test {

// A fresh folder under the system's temporary folder, removed with everything in it.
class ScratchFolder {
public:
    ScratchFolder();
    ~ScratchFolder();
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;

    const std::string& path() const { return path_; }
    std::string operator/(const std::string& relative) const { return path_ + "/" + relative; }

private:
    std::string path_;
};

void writeFile(const std::string& path, const std::string& content, unsigned mode = 0600);
std::string readFile(const std::string& path);
unsigned modeOf(const std::string& path);  // of the path itself, a link not followed

} // namespace pelorin::test
