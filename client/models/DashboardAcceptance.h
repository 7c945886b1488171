#pragma once

#include "client/models/CodexAccounts.h"
#include "client/models/DashboardCapacityResponse.h"
#include "client/models/DashboardOverview.h"

#include <QStringView>

namespace pelorin {

// Whether the sections of one dashboard reading may be shown. A reading whose section breaks any
// of these is refused whole, so no row of it is shown. `receiptHostId` is the host id of the
// access receipt the reading was verified with. Characters are counted as a reader counts them.
namespace DashboardAcceptance {

inline constexpr qsizetype maximumComputers = 128;
inline constexpr qsizetype maximumAccounts = 256;
inline constexpr qsizetype maximumWorkRows = 32;
inline constexpr qint64 maximumRevision = 1'000'000;
inline constexpr qsizetype maximumLabelCharacters = 80;
inline constexpr qsizetype maximumRowIdCharacters = 300;
inline constexpr qsizetype maximumTaskIdCharacters = 256;
inline constexpr qsizetype maximumStatusCharacters = 32;

// Version 1, spend in US dollars with a known status, at most 128 well-formed computers, and the
// recent work, when present, within its rules.
bool overview(const DashboardOverview& overview, QStringView receiptHostId);
// Version 1 and at most 256 accounts.
bool capacity(const DashboardCapacityResponse& capacity);
// Version 1, and the receipt's host.
bool codex(const CodexAccountsResponse& codex, QStringView receiptHostId);

bool computer(const ComputeHost& computer);
bool work(const DashboardOverview::Work& work, QStringView receiptHostId);
bool workRow(const DashboardOverview::Work::Row& row, QStringView receiptHostId);

} // namespace DashboardAcceptance
} // namespace pelorin
