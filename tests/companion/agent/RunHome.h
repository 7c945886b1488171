#pragma once

// A home short enough for a socket's address, below root-owned folders only, as a real home
// lies: the journal and the installation walk from "/" and take no link or shared sticky folder
// on the way. Only root can make such a place; the home is the fixture's user's.

#include "JournalFixture.h"
#include "tests/base/RunStage.h"

#include <sys/stat.h>
#include <unistd.h>

#include <stdexcept>
#include <string>

// A test that needs a RunHome skips where no one but root could make it.
#define PELORIN_SKIP_WITHOUT_RUN_HOME()                                                                          \
    if (!::pelorin::test::JournalFixture::privileged())                                                          \
    GTEST_SKIP() << "only root can make a home below root-owned folders"

namespace pelorin::test {

class RunHome {
public:
    // `tag`: a few letters that tell the tests' folders in /run apart.
    explicit RunHome(const std::string& tag) : top_(tag), home_(top_.path() + "/h")
    {
        if (::mkdir(home_.c_str(), 0700) != 0)
            throw std::runtime_error("cannot make " + home_);
        ::lchown(home_.c_str(), JournalFixture::droppedUser, JournalFixture::droppedGroup);
    }

    // The root-owned folder above the home, for what the test keeps beside it.
    const std::string& top() const { return top_.path(); }
    const std::string& home() const { return home_; }

private:
    RunStage top_;
    std::string home_;
};

} // namespace pelorin::test
