#pragma once

// The launch journal's walk from "/" to its root through the shared journal chain
// (LocalGatewayJournalChain), and its first-use preparation.

#include "companion/agent/LocalGatewayJournalChain.h"
#include "companion/agent/LocalGatewayLaunchJournal.h"

#include "base/UniqueFd.h"

#include <optional>
#include <string>
#include <vector>
