#pragma once

#include "client/models/Host.h"

#include <QString>

#include <vector>

namespace pelorin {

// When the Work place reads every paired computer's portfolio: the loop restarts whenever the key
// changes, reads at once, then every 60 s while every board is fresh and every 15 s otherwise.
namespace WorkPolling {

// "polling" or "paused", then "<id>@<base URL>" per computer, joined with "|". A rename alone
// keeps the key.
QString key(const std::vector<Host>& hosts, bool terminalInFront, bool windowVisible);

} // namespace WorkPolling

} // namespace pelorin
