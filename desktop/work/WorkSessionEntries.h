#pragma once

#include "client/models/Host.h"
#include "client/models/UnifiedSession.h"
#include "desktop/work/WorkList.h"

#include <QDateTime>
#include <QHash>
#include <QSet>
#include <QUuid>
#include <QVarLengthArray>

#include <cstddef>
#include <map>
#include <vector>

namespace pelorin {

// Each computer's sessions as the Work list takes them, kept from one drawing to the next while the
// computer's sessions are as they were: at fifty computers working out 10,200 entries was a good
// part of every drawing, though mostly one computer had changed.
class WorkSessionEntries {
public:
    // Entries kept for one drawing alone keep no lanes: its list looks up only the lanes its tasks
    // name, where taking every session's lanes into tables the drawing then dropped was a fifth of
    // it at fifty computers.
    enum class Lanes { kept, none };
    explicit WorkSessionEntries(Lanes lanes = Lanes::kept) : keepsLanes_(lanes == Lanes::kept) {}

    struct Listed {
        // In the list's order, of the paired computers only; each stays where it is until the next call.
        std::vector<const WorkList::SessionInput*> entries;
        // Each entry's place in the list.
        std::vector<std::size_t> taken;
    };

    // The entries of the paired computers' sessions. `revisions` names, for each computer it knows,
    // a number that grows whenever its sessions change in more than the times of their reads: a
    // computer whose number is the one of the last call keeps its entries, any other is worked out
    // anew. An entry whose words move with the time (a review still pending) is checked against `now`.
    Listed list(const std::vector<UnifiedSession>& sessions, const std::vector<Host>& pairedHosts,
                const std::map<QUuid, quint64>& revisions, const QDateTime& now);

    // The entry of the session serving a lane, of those the last call listed: the first in the list's
    // order that the desk controls (not a detected process) and that names the lane; none if none does.
    // Each computer's lanes are kept with its entries, so a drawing looks up only the lanes it asks for
    // rather than hashing every session's. Without lanes kept, none.
    const WorkList::SessionInput* serving(const QString& lane) const;
    bool keepsLanes() const { return keepsLanes_; }

    // Lets every entry go, each computer's side by side: a drawing alone at fifty computers spent a
    // tenth of its time freeing its 10,200 entries one after another.
    void clear();

    // One session's entry, worked out now.
    static WorkList::SessionInput entry(const UnifiedSession& session, const QDateTime& now, const QString& hostText);

    // How many entries the calls so far worked out; the others were kept.
    quint64 workedOut() const { return workedOut_; }
    // How many kept entries were checked against the time for a review still pending.
    quint64 reviewsChecked() const { return reviewsChecked_; }
    // How many lanes were taken into the computers' tables of lanes, as their entries were worked out.
    quint64 lanesIndexed() const { return lanesIndexed_; }

private:
    struct Computer {
        std::optional<quint64> revision;
        std::vector<WorkList::SessionInput> entries;
        // Whether each was worked out with a review pending, which is all of `now` an entry reads.
        std::vector<bool> pending;
        // Whether each has a lane whose review could be pending at some time: only those are checked.
        std::vector<bool> mayPend;
        QString hostText;
        // The lanes its sessions the desk controls name: each in `servers_` at the first of them.
        QSet<QString> lanes;
        // Each entry's place among those the last call listed.
        std::vector<std::size_t> listedAt;
    };
    // A computer's first session serving a lane.
    struct Server {
        QUuid computer;
        std::size_t place = 0;
    };
    void forgetLanes(const QUuid& id, Computer& computer);

    bool keepsLanes_ = true;
    QHash<QUuid, Computer> computers_;
    // Every lane the computers' tables hold, with the computers whose sessions serve it.
    // Mostly one computer a lane, held in place: at fifty computers some 10,000 lanes are taken in
    // as their entries are first worked out.
    QHash<QString, QVarLengthArray<Server, 1>> servers_;
    quint64 lanesIndexed_ = 0;
    quint64 workedOut_ = 0;
    quint64 reviewsChecked_ = 0;
};

} // namespace pelorin
