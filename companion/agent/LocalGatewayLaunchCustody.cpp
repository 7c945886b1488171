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

LocalGatewayLaunchCustody::~LocalGatewayLaunchCustody() { drop(); }

std::shared_ptr<LocalGatewayChildProcess> LocalGatewayLaunchCustody::child(const Uuid& operationID) const
{
    if (!child_ || child_->operationID != operationID)
        return nullptr;
    return child_->process;
}

bool LocalGatewayLaunchCustody::childExited(const Uuid& operationID) const
{
    const auto process = child(operationID);
    return process && process->result().isExit();
}

std::optional<std::int32_t> LocalGatewayLaunchCustody::unreapedChild() const
{
    if (!child_ || !child_->process->holdsPid())
        return std::nullopt;
    return static_cast<std::int32_t>(child_->process->pid());
}

bool LocalGatewayLaunchCustody::holdsCopies(const Uuid& operationID) const
{
    return descriptors_ && descriptors_->operationID == operationID;
}

bool LocalGatewayLaunchCustody::exitWritten(const Uuid& operationID) const { return written_.contains(operationID); }

bool LocalGatewayLaunchCustody::exitUnwritten(const Uuid& operationID) const
{
    return unwritten_.contains(operationID);
}

std::optional<LocalGatewayLaunchJournal::ChildExit>
LocalGatewayLaunchCustody::exitRecord(const LocalGatewayLaunchJournal::Intent& intent, std::string attemptDigest) const
{
    const auto process = child(intent.operationID);
    if (!process)
        return std::nullopt;
    return childExitRecord(intent, std::move(attemptDigest), process->pid(), process->result());
}

void LocalGatewayLaunchCustody::keep(const Uuid& operationID, std::shared_ptr<LocalGatewayChildProcess> process)
{
    child_ = Child{operationID, std::move(process)};
}

void LocalGatewayLaunchCustody::hold(Descriptors descriptors)
{
    if (descriptors_ && descriptors_->operationID != descriptors.operationID)
        descriptors_->close();
    descriptors_ = std::move(descriptors);
}

void LocalGatewayLaunchCustody::drop()
{
    if (descriptors_) {
        descriptors_->close();
        descriptors_.reset();
    }
}

void LocalGatewayLaunchCustody::closeCopies(const Uuid& operationID)
{
    if (holdsCopies(operationID))
        drop();
}

void LocalGatewayLaunchCustody::noteExitWritten(const Uuid& operationID)
{
    written_.insert(operationID);
    unwritten_.erase(operationID);
}

void LocalGatewayLaunchCustody::noteExitUnwritten(const Uuid& operationID) { unwritten_.insert(operationID); }

void LocalGatewayLaunchCustody::forget(const Uuid& operationID)
{
    closeCopies(operationID);
    if (child_ && child_->operationID == operationID)
        child_.reset();
    written_.erase(operationID);
    unwritten_.erase(operationID);
}

} // namespace pelorin
