/*
 * Describes the snapshot as plain value structs that nest inside one another, with the whole held
 * by the last struct. Each struct pairs wire keys with its members in fields(), and each enum
 * pairs its values with wire words in enumCases, for Codec.h to read. Defaulted equality compares
 * every member, nested ones included, so two snapshots can be compared whole. A new member needs
 * its own entry in fields() as well, because nothing here derives that list from the declarations.
 */
#pragma once

// The snapshot of one computer that the gateway pushes on the live socket, and the alert and
// session status values it shares with other live events. Strict records: no defaults, and a
// value of the wrong type anywhere fails the whole overview.

#include "client/core/Codec.h"

#include <QString>

#include <map>
#include <optional>
#include <vector>

namespace pelorin {

enum class SessionKind { tower, tmux, managed, unknown };

constexpr auto enumCases(SessionKind)
{
    using K = SessionKind;
    // to_array takes the length from the rows, so an enumerator added without a row still compiles
    // but has no wire word here.
    return std::to_array<EnumCase<K>>(
        {{K::tower, "tower"}, {K::tmux, "tmux"}, {K::managed, "managed"}, {K::unknown, "unknown"}});
}

enum class SessionStatus {
    working,
    connected,
    needsPermission,
    needsDecision,
    idleAtPrompt,
    unknown,
    running,
    done,
    error
};

constexpr auto enumCases(SessionStatus)
{
    using S = SessionStatus;
    // The wire words are upper case and hyphenated, unlike those of SessionKind. UNKNOWN is a word
    // of its own; this table does not turn an unlisted word into it.
    return std::to_array<EnumCase<S>>({{S::working, "WORKING"},
                                        {S::connected, "CONNECTED"},
                                        {S::needsPermission, "NEEDS-PERMISSION"},
                                        {S::needsDecision, "NEEDS-DECISION"},
                                        {S::idleAtPrompt, "IDLE-AT-PROMPT"},
                                        {S::unknown, "UNKNOWN"},
                                        {S::running, "RUNNING"},
                                        {S::done, "DONE"},
                                        {S::error, "ERROR"}});
}

struct OverviewProjectCounts {
    qint64 total = 0;
    qint64 doing = 0;
    qint64 alerts = 0;

    bool operator==(const OverviewProjectCounts&) const = default;
    static auto fields()
    {
        // Key and member are paired by hand: swapping two members of the same type, such as doing
        // and alerts, would compile and fill the wrong counts.
        return std::tuple{field::required("total", &OverviewProjectCounts::total),
                          field::required("doing", &OverviewProjectCounts::doing),
                          field::required("alerts", &OverviewProjectCounts::alerts)};
    }
};

// The figures are carried as received: nothing in the desk gives them a unit.
struct Account {
    QString name;
    QString email;
    QString plan;
    // Three states: absent, false and true. Test for presence before reading the value, since an
    // absent key is not the same as false.
    std::optional<bool> ondrel;
    // The initial values only give a struct built in code a defined state; the keys below are
    // required, so a missing figure does not become 0.
    double fh = 0;
    double wk = 0;
    double scoped = 0;
    bool blocked = false;
    double age = 0;

    bool operator==(const Account&) const = default;
    static auto fields()
    {
        return std::tuple{field::required("name", &Account::name),
                          field::required("email", &Account::email),
                          field::required("plan", &Account::plan),
                          field::optional("ondrel", &Account::ondrel),
                          field::required("fh", &Account::fh),
                          field::required("wk", &Account::wk),
                          field::required("scoped", &Account::scoped),
                          field::required("blocked", &Account::blocked),
                          field::required("age", &Account::age)};
    }
};

struct DiskInfo {
    QString mount;
    // Nothing here relates the two sizes or keeps the total above zero, so check it before
    // dividing.
    double freeGb = 0;
    double totalGb = 0;

    bool operator==(const DiskInfo&) const = default;
    static auto fields()
    {
        return std::tuple{field::required("mount", &DiskInfo::mount),
                          field::required("freeGb", &DiskInfo::freeGb),
                          field::required("totalGb", &DiskInfo::totalGb)};
    }
};

struct SystemInfo {
    // The length is not fixed here, so check it before indexing.
    std::vector<double> load;
    qint64 cores = 0;
    double memUsedGb = 0;
    double memTotalGb = 0;
    std::vector<DiskInfo> disks;
    // Kept sorted by key, so iteration order does not depend on the order received; each key holds
    // one number.
    std::map<QString, qint64> procs;

    bool operator==(const SystemInfo&) const = default;
    static auto fields()
    {
        return std::tuple{field::required("load", &SystemInfo::load),
                          field::required("cores", &SystemInfo::cores),
                          field::required("memUsedGb", &SystemInfo::memUsedGb),
                          field::required("memTotalGb", &SystemInfo::memTotalGb),
                          field::required("disks", &SystemInfo::disks),
                          field::required("procs", &SystemInfo::procs)};
    }
};

// Listed in an overview, or pushed alone by the "alert" event.
struct Alert {
    QString tty;
    QString project;
    // Kept as raw text, not as SessionStatus, so a word outside that enum's table still fits here.
    QString status;
    QString context;

    bool operator==(const Alert&) const = default;
    static auto fields()
    {
        return std::tuple{field::required("tty", &Alert::tty),
                          field::required("project", &Alert::project),
                          field::required("status", &Alert::status),
                          field::required("context", &Alert::context)};
    }
};

// Identified by `id` where summaries are listed.
struct SessionSummary {
    QString id;
    SessionKind kind = SessionKind::unknown;
    QString title;
    std::optional<QString> project;
    SessionStatus status = SessionStatus::unknown;
    std::optional<QString> account;
    // Absent and 0 are different: 0 is a reported idle time of zero, and the two compare unequal.
    std::optional<double> idleSec;

    bool operator==(const SessionSummary&) const = default;
    static auto fields()
    {
        return std::tuple{field::required("id", &SessionSummary::id),
                          field::required("kind", &SessionSummary::kind),
                          field::required("title", &SessionSummary::title),
                          field::optional("project", &SessionSummary::project),
                          field::required("status", &SessionSummary::status),
                          field::optional("account", &SessionSummary::account),
                          field::optional("idleSec", &SessionSummary::idleSec)};
    }
};

struct Overview {
    QString host;
    // Part of equality, so two snapshots that differ only in ts are unequal; compare the other
    // members to find out whether anything else changed.
    double ts = 0;
    std::vector<Account> accounts;
    SystemInfo system;
    std::vector<Alert> alerts;
    std::vector<SessionSummary> sessions;
    OverviewProjectCounts projects;

    bool operator==(const Overview&) const = default;
    static auto fields()
    {
        return std::tuple{field::required("host", &Overview::host),
                          field::required("ts", &Overview::ts),
                          field::required("accounts", &Overview::accounts),
                          field::required("system", &Overview::system),
                          field::required("alerts", &Overview::alerts),
                          field::required("sessions", &Overview::sessions),
                          field::required("projects", &Overview::projects)};
    }
};

} // namespace pelorin
