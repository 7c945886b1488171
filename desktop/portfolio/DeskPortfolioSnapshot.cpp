/*
 * Folds the results of reading several computers into a new snapshot, and turns a snapshot into
 * composer inputs and notices for the user. applying first reconciles with the saved hosts, which
 * drops readings of removed or changed records, and then merges each host's work, decisions and
 * summary. A failed work or decisions read records an error beside the earlier value instead of
 * replacing it. Work and decisions are kept per host id, while a single summary with one source
 * host serves the whole snapshot.
 */
#include "desktop/portfolio/DeskPortfolioSnapshot.h"

#include "client/models/UuidText.h"
#include "desktop/portfolio/DeskPortfolioComposer.h"

#include <algorithm>
#include <cmath>

namespace pelorin {

namespace {

QString snapshotMessage(const DeskPortfolioClientError& error)
{
    return error.message();
}

// A computer without a ledger is not failing: it has no summary to give.
bool snapshotFindsNoLedger(const DeskPortfolioClientError& error)
{
    return error.kind == DeskPortfolioClientError::Kind::brackwellNotInstalled;
}

// The saved record of each id: the first entry with it.
std::map<QUuid, const Host*> savedHosts(const std::vector<Host>& hosts)
{
    // The pointers lead into the caller's vector, so the map is valid only while that vector lives
    // unchanged. emplace leaves an existing key alone, which is what makes the first entry win.
    std::map<QUuid, const Host*> saved;
    for (const Host& host : hosts)
        saved.emplace(host.id, &host);
    return saved;
}

// A matching id is not enough: a host that differs from its saved record counts as unsaved, just
// like an unknown id.
bool isSavedRecord(const std::map<QUuid, const Host*>& saved, const Host& host)
{
    const auto found = saved.find(host.id);
    return found != saved.end() && *found->second == host;
}

// Where the first entry with the id stands in the list; the list's length when none has it.
size_t firstPosition(const std::vector<Host>& hosts, const QUuid& id)
{
    const auto found = std::find_if(hosts.begin(), hosts.end(), [&](const Host& host) { return host.id == id; });
    return size_t(found - hosts.begin());
}

template <class T>
void keepSaved(std::map<QUuid, T>& map, const std::map<QUuid, const Host*>& saved)
{
    std::erase_if(map, [&](const auto& entry) { return !saved.count(entry.first); });
}

} // namespace

DeskPortfolioSnapshot DeskPortfolioSnapshot::reconciling(const std::vector<Host>& hosts) const&
{
    // The temporary copy is an rvalue, so this call picks the && overload below and does not
    // recurse.
    return DeskPortfolioSnapshot(*this).reconciling(hosts);
}

DeskPortfolioSnapshot DeskPortfolioSnapshot::reconciling(const std::vector<Host>& hosts) &&
{
    DeskPortfolioSnapshot next = std::move(*this);
    const std::map<QUuid, const Host*> saved = savedHosts(hosts);

    // A board read from a record that has since changed is dropped together with its error,
    // because both belong to the old record. Erasing from workError inside the predicate is
    // allowed, since the map being walked is work.
    std::erase_if(next.work, [&](const auto& entry) {
        if (isSavedRecord(saved, entry.second.host))
            return false;
        next.workError.erase(entry.first);
        return true;
    });
    std::erase_if(next.decisions, [&](const auto& entry) {
        if (isSavedRecord(saved, entry.second.host))
            return false;
        next.decisionError.erase(entry.first);
        return true;
    });
    // An error holds no record to compare, so it stays while its computer is saved.
    keepSaved(next.workError, saved);
    keepSaved(next.decisionError, saved);
    std::erase_if(next.summaryAbsent, [&](const QUuid& id) { return !saved.count(id); });
    // Summary, host, time and error describe one source and go together. An error without a
    // summaryHost is left in place, as there is no record to compare.
    if (next.summaryHost && !isSavedRecord(saved, *next.summaryHost)) {
        next.summary.reset();
        next.summaryHost.reset();
        next.summaryReceivedAt.reset();
        next.summaryError.reset();
    }
    return next;
}

DeskPortfolioSnapshot DeskPortfolioSnapshot::applying(const std::vector<Host>& hosts,
                                                      std::map<QUuid, DeskHostRead> reads, const QDateTime& now) const&
{
    return DeskPortfolioSnapshot(*this).applying(hosts, std::move(reads), now);
}

DeskPortfolioSnapshot DeskPortfolioSnapshot::applying(const std::vector<Host>& hosts,
                                                      std::map<QUuid, DeskHostRead> reads, const QDateTime& now) &&
{
    DeskPortfolioSnapshot next = std::move(*this).reconciling(hosts);
    std::optional<QString> pendingMessage;

    const auto clearSummary = [&next] {
        next.summary.reset();
        next.summaryHost.reset();
        next.summaryReceivedAt.reset();
        next.summaryError.reset();
    };

    // Walking the hosts in list order decides which summary failure is noted first. A read whose
    // id is not in the list is ignored, and a host without a read keeps what reconciling left it.
    for (const Host& host : hosts) {
        const auto found = reads.find(host.id);
        if (found == reads.end())
            continue;
        DeskHostRead read = std::move(found->second);
        // A repeated id reads once, as its first (saved) record.
        reads.erase(found);

        if (read.work) {
            next.work.insert_or_assign(
                host.id, DeskHostWork{host, std::move(read.work.value()), now});
            next.workError.erase(host.id);
        } else {
            // The entry in work is left alone, so an earlier board can still be shown, with the
            // error telling that it is not current.
            next.workError.insert_or_assign(host.id, snapshotMessage(read.work.error()));
        }

        if (read.decisions) {
            next.decisions.insert_or_assign(host.id, DeskHostDecisions{host, std::move(read.decisions.value()), now});
            next.decisionError.erase(host.id);
        } else {
            next.decisionError.insert_or_assign(host.id, snapshotMessage(read.decisions.error()));
        }

        const bool fromSummaryHost = next.summaryHost && next.summaryHost->id == host.id;
        // This kind of failure is recorded as an absence, not as an error. If the host was the
        // source, clearing the summary here leaves the place free for a later host in the same
        // pass.
        if (!read.summary && snapshotFindsNoLedger(read.summary.error())) {
            next.summaryAbsent.insert(host.id);
            if (fromSummaryHost)
                clearSummary();
            continue;
        }
        next.summaryAbsent.erase(host.id);
        if (!read.summary) {
            const QString message = snapshotMessage(read.summary.error());
            // The first failure's text is held back, because a later host may still deliver a
            // summary that makes it irrelevant.
            if (!pendingMessage)
                pendingMessage = message;
            // A failure of the source marks its earlier summary as old without removing it. A
            // failure of another host does not touch that summary.
            if (fromSummaryHost) {
                next.summaryError = message;
                next.summaryHost = host;
            }
            continue;
        }
        // The earliest host in the list that delivers wins. With hosts A, B, C and B as the
        // source, a summary from A takes over (0 < 1), one from B replaces its own, and one from C
        // is ignored (2 < 1 is false).
        const bool takes = !next.summaryHost || fromSummaryHost ||
                           firstPosition(hosts, host.id) < firstPosition(hosts, next.summaryHost->id);
        if (takes) {
            next.summary = std::move(read.summary.value());
            next.summaryHost = host;
            next.summaryReceivedAt = now;
            next.summaryError.reset();
        }
    }

    // With a summary at hand, failures of hosts other than its source stay unreported; the held
    // text is used when there is nothing to show.
    if (!next.summary && pendingMessage)
        next.summaryError = pendingMessage;
    return next;
}

DeskPortfolioInputs DeskPortfolioSnapshot::inputs(const std::map<QUuid, HostInventoryConnection>& connections,
                                                  const std::map<QUuid, QDateTime>& inventoryUpdated) const
{
    DeskPortfolioInputs inputs;
    inputs.boards.reserve(work.size());
    // The map is ordered by id, so the boards come out in id order whatever the order of the host
    // list. Each copy shares the board through its pointer.
    for (const auto& [id, entry] : work) {
        inputs.boards.push_back(DeskHostBoard{entry.host, entry.board});
        inputs.workUpdatedAt.emplace(id, entry.receivedAt);
        inputs.trackedHosts.insert(id);
    }
    inputs.workErrors = workError;
    inputs.connectionStates = connections;
    inputs.inventoryUpdated = inventoryUpdated;
    inputs.summary = summary;
    inputs.summaryHost = summaryHost;
    // Counting first lets the flattened list of decisions be allocated once.
    size_t decisionCount = 0;
    for (const auto& entry : decisions)
        decisionCount += entry.second.decisions.size();
    inputs.decisions.reserve(decisionCount);
    for (const auto& [id, entry] : decisions) {
        for (const BrackwellDecision& decision : entry.decisions)
            inputs.decisions.push_back(DeskHostDecision{entry.host, decision});
        inputs.decisionUpdatedAt.emplace(id, entry.receivedAt);
        inputs.trackedHosts.insert(id);
    }
    inputs.summaryUpdatedAt = summaryReceivedAt;
    inputs.summaryError = summaryError;
    inputs.decisionErrors = decisionError;
    // Hosts known from a failed read alone are tracked too. trackedHosts thus becomes the union of
    // the ids in work, decisions and both error maps; a summary by itself adds none.
    for (const auto& entry : workError)
        inputs.trackedHosts.insert(entry.first);
    for (const auto& entry : decisionError)
        inputs.trackedHosts.insert(entry.first);
    inputs.summaryAbsent = summaryAbsent;
    return inputs;
}

std::vector<DeskPortfolioNotice> DeskPortfolioSnapshot::notices(const std::vector<Host>& hosts,
                                                                const QDateTime& now) const
{
    std::vector<DeskPortfolioNotice> notices;
    for (const Host& host : hosts) {
        const QString idText = upperUuidText(host.id);
        // Whether an earlier board exists picks the wording: old work is announced as not current,
        // otherwise the text says that none was read. Errors of computers outside the given list
        // produce no notice.
        if (const auto error = workError.find(host.id); error != workError.end()) {
            const QString middle = work.count(host.id)
                                       ? QStringLiteral(": showing the last work read. It is not current. ")
                                       : QStringLiteral(": no work has been read. ");
            notices.push_back({QStringLiteral("work/") + idText, host.name + middle + error->second});
        }
        if (const auto error = decisionError.find(host.id); error != decisionError.end()) {
            const QString middle =
                decisions.count(host.id)
                    ? QStringLiteral(": showing the questions read earlier. They may be out of date. ")
                    : QStringLiteral(": questions waiting for you couldn’t be read. ");
            notices.push_back({QStringLiteral("decisions/") + idText, host.name + middle + error->second});
        }
    }

    if (!summary && summaryError) {
        notices.push_back({QStringLiteral("summary"),
                           QStringLiteral("Notes from your project board couldn’t be read, so some items waiting for "
                                          "you may be missing. Desk will try again shortly. ") +
                               *summaryError});
    } else if (summary && summaryError) {
        notices.push_back(
            {QStringLiteral("summary"),
             QStringLiteral("Notes from your project board were read earlier and may be out of date. ") +
                 *summaryError});
    } else if (!summaryError && summaryReceivedAt) {
        // An invalid time gives NaN, which fails isfinite below and so counts as out of date. A
        // negative age does as well: received at 12:00:00 with now at 11:59:30 gives -30, as after
        // a clock was set back.
        const double age = summaryReceivedAt->isValid() && now.isValid()
                               ? double(summaryReceivedAt->msecsTo(now)) / 1000.0
                               : std::nan("");
        if (!std::isfinite(age) || age < 0 || age > DeskPortfolioFreshness::freshLimitSeconds)
            notices.push_back({QStringLiteral("summary"),
                               QStringLiteral("Notes from your project board were read earlier and may be out of "
                                              "date.")});
    }

    // With a single computer the source is obvious, so it is named from two on.
    if (hosts.size() >= 2 && summaryHost) {
        notices.push_back({QStringLiteral("summary-source"),
                           QStringLiteral("Project board notes and tasks ready to start are shown only for ") +
                               summaryHost->name + QStringLiteral(", the computer they came from.")});
    }
    return notices;
}

std::shared_ptr<const WorkBoard> DeskPortfolioSnapshot::sharedBoard(WorkBoard board)
{
    // QString shares its buffer between copies, so giving equal texts the same copy saves memory:
    // 500 cards with the same status end up holding one buffer instead of 500. The table can go at
    // the end of the call, since each string keeps its own reference.
    QHash<QString, QString> known;
    const auto share = [&known](std::optional<QString>& text) {
        if (!text)
            return;
        const auto found = known.constFind(*text);
        if (found != known.cend())
            *text = *found;
        else
            known.insert(*text, *text);
    };
    // The pool spans all projects and lanes of the board, and also all six fields, so a text found
    // as a worker in one card can serve as an account in another.
    for (WorkProject& project : board.projects) {
        for (std::vector<WorkCard>* lane : {&project.lanes.inFlight, &project.lanes.blocked, &project.lanes.ready,
                                            &project.lanes.doneToday}) {
            for (WorkCard& card : *lane) {
                share(card.taskStatus);
                share(card.priority);
                share(card.laneId);
                share(card.worker);
                share(card.model);
                share(card.account);
            }
        }
    }
    // The texts are shared before this step because the board is moved away here and comes back as
    // const.
    return DeskPortfolioComposer::withFacts(std::move(board));
}

} // namespace pelorin
