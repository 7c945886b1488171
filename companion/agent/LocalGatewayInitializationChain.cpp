#include "companion/agent/LocalGatewayInitializationChain.h"

#include <sys/stat.h>

namespace pelorin {

LocalGatewayInitialization::Chain& LocalGatewayInitialization::Chain::operator=(Chain&& other) noexcept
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

LocalGatewayInitialization::Chain::~Chain() { close(); }

void LocalGatewayInitialization::Chain::close()
{
    while (!fds_.empty())
        fds_.pop_back();
    names_.clear();
    identities_.clear();
    privateACLs_.clear();
}

void LocalGatewayInitialization::Chain::add(UniqueFd fd, const std::string& name, const Identity& identity,
                                            bool privateACL)
{
    if (!fds_.empty())
        names_.push_back(name);
    fds_.push_back(std::move(fd));
    identities_.push_back(identity);
    privateACLs_.push_back(privateACL);
}

LocalGatewayInitialization::Result<LocalGatewayInitialization::Done> LocalGatewayInitialization::Chain::validate() const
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

} // namespace pelorin
