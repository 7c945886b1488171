/*
 * Answers yes or no to whether decoded dashboard data keeps its limits, stopping at the first rule
 * that fails. overview() tests the versions and the spend, runs computer() on each computer, then
 * hands recent work to work(), which runs workRow() on its rows with the same receipt host id.
 * Nothing here changes the data or keeps state between calls.
 */
#include "client/models/DashboardAcceptance.h"

#include "client/models/CharacterText.h"
#include "client/models/UuidText.h"

#include <set>

namespace pelorin::DashboardAcceptance {

namespace {

bool oneOf(const QString& word, std::initializer_list<const char*> words)
{
    for (const char* candidate : words) {
        if (word == QLatin1String(candidate))
            return true;
    }
    return false;
}

// Both ends are inclusive. The count is in graphemes, so an "e" followed by a combining accent is
// one character although it takes two QChars.
bool characterCountWithin(const QString& text, qsizetype lowest, qsizetype highest)
{
    const qsizetype count = graphemeCount(text);
    return count >= lowest && count <= highest;
}

bool revisionInRange(qint64 revision) { return revision >= 1 && revision <= maximumRevision; }

bool knownStatus(const QString& status) { return oneOf(status, {"available", "partial", "unavailable"}); }

// A missing revision passes here, because whether one must be present depends on the row's kind,
// which workRow() decides.
bool executionHostWellFormed(const DashboardOverview::Work::Row::ExecutionHost& host)
{
    return uuidFromText(host.id) && characterCountWithin(host.label, 1, maximumLabelCharacters) &&
           (!host.revision || revisionInRange(*host.revision));
}

} // namespace

bool computer(const ComputeHost& computer)
{
    return uuidFromText(computer.id) && revisionInRange(computer.revision) &&
           characterCountWithin(computer.label, 1, maximumLabelCharacters) &&
           oneOf(computer.disposition.kind, {"available", "reserved", "excluded"});
}

bool workRow(const DashboardOverview::Work::Row& row, QStringView receiptHostId)
{
    // An id needs at least one character, but a status has only an upper limit, so an empty one
    // passes.
    if (!characterCountWithin(row.id, 1, maximumRowIdCharacters) ||
        graphemeCount(row.status) > maximumStatusCharacters || !dashboardTimeIsValid(row.sourceAt))
        return false;
    if (row.taskId && !characterCountWithin(*row.taskId, 1, maximumTaskIdCharacters))
        return false;
    if (row.executionHost && !executionHostWellFormed(*row.executionHost))
        return false;

    const auto& host = row.executionHost;
    // Current evidence needs a host: with evidenceCurrent true and no host, the last bracket is
    // false and the row is refused.
    if (row.kind == QLatin1String("remote-diagnostic"))
        return (!host || host->revision) && (!row.evidenceCurrent || host);
    // A host on a native run must equal the receipt's, letter case included, and must lack the
    // revision that a remote diagnostic's host has to carry.
    if (row.kind == QLatin1String("native-run"))
        return (!host || (host->id == receiptHostId && !host->revision)) && (!row.evidenceCurrent || host);
    if (row.kind == QLatin1String("api-run"))
        return !host && !row.evidenceCurrent;
    return false;
}

bool work(const DashboardOverview::Work& work, QStringView receiptHostId)
{
    if (qsizetype(work.rows.size()) > maximumWorkRows || !knownStatus(work.status))
        return false;
    // A repeated id makes insert() report false, which refuses the whole section.
    std::set<QString> ids;
    for (const auto& row : work.rows) {
        if (!ids.insert(row.id).second || !workRow(row, receiptHostId))
            return false;
    }
    return true;
}

bool overview(const DashboardOverview& overview, QStringView receiptHostId)
{
    const auto& spend = overview.spend;
    if (overview.schemaVersion != 1 || spend.schemaVersion != 1 || spend.currency != QLatin1String("USD") ||
        !knownStatus(spend.status))
        return false;
    if (qsizetype(overview.computers.rows.size()) > maximumComputers)
        return false;
    for (const auto& row : overview.computers.rows) {
        if (!computer(row))
            return false;
    }
    return !overview.work || work(*overview.work, receiptHostId);
}

bool capacity(const DashboardCapacityResponse& capacity)
{
    return capacity.schemaVersion == 1 && qsizetype(capacity.accounts.size()) <= maximumAccounts;
}

bool codex(const CodexAccountsResponse& codex, QStringView receiptHostId)
{
    return codex.protocolVersion == 1 && codex.hostId == receiptHostId;
}

} // namespace pelorin::DashboardAcceptance
