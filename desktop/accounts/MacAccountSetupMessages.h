#pragma once

#include "desktop/accounts/MacAccountSetupRecords.h"

#include <QString>

#include <optional>

namespace pelorin {

// The one sentence the owner reads for a failed account-setup call.
namespace MacAccountSetupMessages {

// A read that failed or a change the computer refused. Absent and unrecognised errors give
// "This action has not been confirmed. …": nothing is claimed that the desk does not know.
QString refusal(const std::optional<MacAccountSetupFailure>& error);

// A change that was sent but whose answer never came; it is followed up by its identifier.
QString lostReply(const std::optional<MacAccountSetupFailure>& error);

// The sentences other parts point to by name.
QString unconfirmed();
QString ownerConnection();
QString noRecord();
QString unreachable();
QString unprotectedKey();
QString cancelled();

} // namespace MacAccountSetupMessages

} // namespace pelorin
