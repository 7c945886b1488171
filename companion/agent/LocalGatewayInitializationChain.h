#pragma once

// The held directory chain of one installation operation: "/" down to the home directory and
// later ~/.tessary, each level opened relative to the one before without following links, with
// the identity it had when it was added. validate() proves before each irreversible step that no
// level was swapped, moved, re-owned or loosened meanwhile.

#include "companion/agent/LocalGatewayInitialization.h"
#include "companion/agent/LocalGatewayInitializationRecords.h"

#include "base/UniqueFd.h"

#include <string>
#include <vector>

namespace pelorin {

class LocalGatewayInitialization::Chain {
public:
    Chain() = default;
    Chain(Chain&&) noexcept = default;
    Chain& operator=(Chain&& other) noexcept;
    Chain(const Chain&) = delete;
    Chain& operator=(const Chain&) = delete;
    ~Chain();  // closes the deepest level first

    // Takes the descriptor; `name` is left out for the first level.
    void add(UniqueFd fd, const std::string& name, const Identity& identity, bool privateACL);

    // Every level still has its identity and ACL rule, and still has its name in its parent.
    Result<Done> validate() const;

    int last() const { return fds_.back().get(); }
    std::size_t size() const { return fds_.size(); }
    const std::vector<Identity>& identities() const { return identities_; }
    const std::vector<std::string>& names() const { return names_; }

    void close();

private:
    std::vector<UniqueFd> fds_;
    std::vector<std::string> names_;  // names_[i - 1] names fds_[i] in fds_[i - 1]
    std::vector<Identity> identities_;
    std::vector<bool> privateACLs_;
};

// What the published-receipt scope hands its body.
struct LocalGatewayInitialization::PublishedReceipt {
    Receipt receipt;
    std::string receiptBytes;
    std::vector<RotationLink> links;
    std::optional<RolledOver> rolledOver;
    int reservation = -1;
    int root = -1;  // ~/.tessary/vantra
};

// A reservation (or an adoption's staging directory) whose lock this operation holds.
struct LocalGatewayInitialization::HeldReservation {
    int tessary = -1;
    std::string name;  // in ".tessary"
    int directory = -1;
    Identity identity;
    int lock = -1;
    Identity lockIdentity;
};

} // namespace pelorin
