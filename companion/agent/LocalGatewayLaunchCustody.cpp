#include "companion/agent/LocalGatewayLaunchCustody.h"

#include "companion/agent/LocalGatewayChildExit.h"

#include <utility>

namespace pelorin {

void LocalGatewayLaunchCustody::Descriptors::close()
{
    if (auto socket = std::exchange(closeSocket, nullptr))
        socket();
    if (lifetime)
        lifetime->close();
}

LocalGatewayLaunchCustody::~LocalGatewayLaunchCustody() { dropDescriptors(); }

std::shared_ptr<LocalGatewayChildProcess> LocalGatewayLaunchCustody::heldChild(const Uuid& operationID) const
{
    if (!child_ || child_->operationID != operationID)
        return nullptr;
    return child_->process;
}

bool LocalGatewayLaunchCustody::actualChildExited(const Uuid& operationID) const
{
    const auto process = heldChild(operationID);
    return process && process->result().isExit();
}

std::optional<std::int32_t> LocalGatewayLaunchCustody::unreapedChild() const
{
    if (!child_ || !child_->process->holdsPid())
        return std::nullopt;
    return static_cast<std::int32_t>(child_->process->pid());
}

bool LocalGatewayLaunchCustody::holdsDescriptors(const Uuid& operationID) const
{
    return descriptors_ && descriptors_->operationID == operationID;
}

bool LocalGatewayLaunchCustody::exitConfirmed(const Uuid& operationID) const
{
    return confirmedExits_.contains(operationID);
}

bool LocalGatewayLaunchCustody::exitUnconfirmed(const Uuid& operationID) const
{
    return unconfirmedExits_.contains(operationID);
}

std::optional<LocalGatewayLaunchJournal::ChildExit>
LocalGatewayLaunchCustody::exitRecord(const LocalGatewayLaunchJournal::Intent& intent, std::string attemptDigest) const
{
    const auto process = heldChild(intent.operationID);
    if (!process)
        return std::nullopt;
    return childExitRecord(intent, std::move(attemptDigest), process->pid(), process->result());
}

void LocalGatewayLaunchCustody::holdChild(const Uuid& operationID, std::shared_ptr<LocalGatewayChildProcess> process)
{
    child_ = Child{operationID, std::move(process)};
}

void LocalGatewayLaunchCustody::holdDescriptors(Descriptors descriptors)
{
    if (descriptors_ && descriptors_->operationID != descriptors.operationID)
        descriptors_->close();
    descriptors_ = std::move(descriptors);
}

void LocalGatewayLaunchCustody::dropDescriptors()
{
    if (descriptors_) {
        descriptors_->close();
        descriptors_.reset();
    }
}

void LocalGatewayLaunchCustody::closeParentCopies(const Uuid& operationID)
{
    if (holdsDescriptors(operationID))
        dropDescriptors();
}

void LocalGatewayLaunchCustody::confirmExit(const Uuid& operationID)
{
    confirmedExits_.insert(operationID);
    unconfirmedExits_.erase(operationID);
}

void LocalGatewayLaunchCustody::rememberUnwrittenExit(const Uuid& operationID)
{
    unconfirmedExits_.insert(operationID);
}

void LocalGatewayLaunchCustody::forgetRetiredOperation(const Uuid& operationID)
{
    closeParentCopies(operationID);
    if (child_ && child_->operationID == operationID)
        child_.reset();
    confirmedExits_.erase(operationID);
    unconfirmedExits_.erase(operationID);
}

} // namespace pelorin
