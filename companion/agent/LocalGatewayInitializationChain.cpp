#include "companion/agent/LocalGatewayInitializationChain.h"

#include "base/Utf8Text.h"
#include "companion/agent/LocalGatewayJournalChain.h"
#include "companion/agent/LocalGatewayLaunchJournal.h"
#include "companion/protocol/CompanionWire.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace pelorin {

namespace {

using Init = LocalGatewayInitialization;

constexpr int chainDirectoryFlags = O_RDONLY | O_NOFOLLOW | O_DIRECTORY | O_CLOEXEC;
constexpr std::size_t homePathLimit = 4096;

} // namespace

Init::Chain& Init::Chain::operator=(Chain&& other) noexcept
{
    if (this != &other) {
        close();
        fds_ = std::move(other.fds_);
        names_ = std::move(other.names_);
        identities_ = std::move(other.identities_);
        privateACLs_ = std::move(other.privateACLs_);
    }
    return *this;
}

Init::Chain::~Chain() { close(); }

void Init::Chain::close()
{
    while (!fds_.empty())
        fds_.pop_back();
    names_.clear();
    identities_.clear();
    privateACLs_.clear();
}

void Init::Chain::add(UniqueFd fd, const std::string& name, const Identity& identity, bool privateACL)
{
    if (!fds_.empty())
        names_.push_back(name);
    fds_.push_back(std::move(fd));
    identities_.push_back(identity);
    privateACLs_.push_back(privateACL);
}

Init::Result<Init::Done> Init::Chain::validate() const
{
    for (std::size_t i = 0; i < fds_.size(); ++i) {
        struct stat status {};
        if (::fstat(fds_[i].get(), &status) != 0 || Identity::of(status) != identities_[i])
            return Unexpected{CompanionFailure::localStateChanged};
        if (auto acl = verifyACL(fds_[i].get(), !privateACLs_[i]); !acl)
            return Unexpected{acl.error()};
        // A level moved away and replaced keeps its descriptor valid; only its name tells.
        if (i > 0)
            if (auto same = verifyPath(fds_[i - 1].get(), names_[i - 1], identities_[i]); !same)
                return Unexpected{CompanionFailure::localStateChanged};
    }
    return Done{};
}

Init::Result<Init::Chain> Init::openHome() const
{
    const std::string& home = state.home;
    if (home.size() > homePathLimit || !isWellFormedUtf8(home))
        return Unexpected{CompanionFailure::unsafeLocalState};
    const auto pieces = LocalGatewayLaunchJournal::homeComponents(home);
    if (!pieces)
        return Unexpected{CompanionFailure::unsafeLocalState};

    Chain chain;
    {
        UniqueFd top(::open("/", chainDirectoryFlags));
        if (!top)
            return Unexpected{CompanionFailure::unavailable};
        const auto checked = identity(top.get(), false, false);
        if (!checked)
            return Unexpected{checked.error()};
        chain.add(std::move(top), {}, *checked, false);
    }

    const uid_t user = ::getuid();
    for (std::size_t i = 0; i < pieces->size(); ++i) {
        const std::string& name = (*pieces)[i];
        UniqueFd level(::openat(chain.last(), name.c_str(), chainDirectoryFlags));
        struct stat status {};
        if (!level || ::fstat(level.get(), &status) != 0 || !S_ISDIR(status.st_mode))
            return Unexpected{CompanionFailure::unsafeLocalState};
        const bool last = i + 1 == pieces->size();
        // Root may own the levels above the home, never the home itself.
        if (status.st_uid != user && (last || status.st_uid != 0))
            return Unexpected{CompanionFailure::unsafeLocalState};
        if ((status.st_mode & 07722) != 0700)
            return Unexpected{CompanionFailure::unsafeLocalState};
        if (auto acl = verifyACL(level.get(), true); !acl)
            return Unexpected{acl.error()};
        chain.add(std::move(level), name, Identity::of(status), false);
    }
    if (auto valid = chain.validate(); !valid)
        return Unexpected{valid.error()};
    return chain;
}

Init::Result<int> Init::openTessary(Chain& chain) const
{
    const std::string name(tessaryName);
    auto opened = directory(chain.last(), name, false, false, false);
    if (!opened)
        return Unexpected{opened.error()};
    const auto checked = identity(opened->get(), false, true);
    if (!checked)
        return Unexpected{checked.error()};
    const int fd = opened->get();
    chain.add(std::move(*opened), name, *checked, false);
    if (auto valid = chain.validate(); !valid)
        return Unexpected{valid.error()};
    return fd;
}

Init::Result<Init::Done> Init::validateCredential(std::string_view bytes, std::string_view name)
{
    if (!isWellFormedUtf8(bytes))
        return Unexpected{CompanionFailure::unsafeLocalState};
    if (name == tokenName) {
        if (!CompanionWire::validRevision(bytes))
            return Unexpected{CompanionFailure::unsafeLocalState};
        return Done{};
    }
    const auto uuid = Uuid::parse(bytes);
    if (bytes.size() != 36 || !uuid || uuid->lowerText() != bytes || bytes[14] != '4'
        || std::string_view("89ab").find(bytes[19]) == std::string_view::npos)
        return Unexpected{CompanionFailure::unsafeLocalState};
    return Done{};
}

} // namespace pelorin
