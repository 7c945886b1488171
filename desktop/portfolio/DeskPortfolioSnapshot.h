#pragma once

#include "base/Expected.h"
#include "client/models/Host.h"
#include "client/models/LedgerDecisions.h"
#include "client/models/LedgerSummary.h"
#include "client/models/WorkBoard.h"
#include "client/networking/DeskPortfolioClientError.h"
#include "client/store/HostInventoryConnection.h"
#include "desktop/portfolio/DeskPortfolioRows.h"

#include <QDateTime>
#include <QString>
#include <QUuid>

#include <map>
#include <memory>
#include <optional>
#include <set>
#include <vector>

namespace pelorin {

// The last work board received from one computer. Shared with the inputs of the board, never
// changed.
struct DeskHostWork {
    Host host;
    std::shared_ptr<const WorkBoard> board;
    QDateTime receivedAt;

    friend bool operator==(const DeskHostWork& a, const DeskHostWork& b)
    {
        const bool sameBoard = a.board == b.board || (a.board && b.board && *a.board == *b.board);
        return a.host == b.host && sameBoard && a.receivedAt == b.receivedAt;
    }
};

// The last ledger decisions received from one computer, in the order received.
struct DeskHostDecisions {
    Host host;
    std::vector<BrackwellDecision> decisions;
    QDateTime receivedAt;

    bool operator==(const DeskHostDecisions&) const = default;
};

// The outcome of one read of one computer: each reading, or the error in its place. The board is
// already as the snapshot keeps it (sharedBoard).
struct DeskHostRead {
    Expected<std::shared_ptr<const WorkBoard>, DeskPortfolioClientError> work;
    Expected<BrackwellSummary, DeskPortfolioClientError> summary;
    Expected<std::vector<BrackwellDecision>, DeskPortfolioClientError> decisions;
};

// A warning shown above the board about readings that failed or are old.
struct DeskPortfolioNotice {
    QString id;
    QString text;

    bool operator==(const DeskPortfolioNotice&) const = default;
};

// The last readings of every computer's ledger endpoints: per computer its work board and its
// decisions, each with the message of a later read that failed beside it; once for all computers
// the one ledger summary the board uses; and the computers without a ledger. A failed read never
// removes a good reading. Every operation is pure and leaves this value as it is.
struct DeskPortfolioSnapshot {
    std::map<QUuid, DeskHostWork> work;
    // Present only while the computer's last work-board read failed.
    std::map<QUuid, QString> workError;
    std::map<QUuid, DeskHostDecisions> decisions;
    std::map<QUuid, QString> decisionError;
    // The summary, its computer and its time are set and cleared together.
    std::optional<BrackwellSummary> summary;
    std::optional<Host> summaryHost;
    std::optional<QDateTime> summaryReceivedAt;
    std::optional<QString> summaryError;
    // Computers whose last summary read found no ledger.
    std::set<QUuid> summaryAbsent;

    // Drops the readings of computers no longer saved, or saved under another record.
    DeskPortfolioSnapshot reconciling(const std::vector<Host>& hosts) const&;
    // Merges finished reads, one per computer id, stamping what is received with `now`. Reads of
    // computers that are not in `hosts` are ignored.
    DeskPortfolioSnapshot applying(const std::vector<Host>& hosts, std::map<QUuid, DeskHostRead> reads,
                                   const QDateTime& now) const&;
    // The same, taking this snapshot's readings instead of copying them, for a holder that replaces
    // its own: at fifty computers the copy of every reading for each board read took longer than
    // the merge.
    DeskPortfolioSnapshot reconciling(const std::vector<Host>& hosts) &&;
    DeskPortfolioSnapshot applying(const std::vector<Host>& hosts, std::map<QUuid, DeskHostRead> reads,
                                   const QDateTime& now) &&;
    // What the composer reads; the two maps are passed through unchanged.
    DeskPortfolioInputs inputs(const std::map<QUuid, HostInventoryConnection>& connections,
                               const std::map<QUuid, QDateTime>& inventoryUpdated) const;
    // Warnings about failed and old readings, computers in the order given.
    std::vector<DeskPortfolioNotice> notices(const std::vector<Host>& hosts, const QDateTime& now) const;

    // A board as the snapshot keeps it, shared by every composition. Its cards' repeated texts
    // (statuses, priorities, lanes, workers, models, accounts) become one copy each: the board is
    // composed on every model build, and copying a text touches its memory. It also carries what
    // the composer reads of its cards alone (see DeskPortfolioComposer::withFacts). Pure: the
    // store makes it on a worker, as fifty computers' boards took the main loop 0.1-0.2 ms each.
    static std::shared_ptr<const WorkBoard> sharedBoard(WorkBoard board);

    bool operator==(const DeskPortfolioSnapshot&) const = default;
};

} // namespace pelorin
