#pragma once

#include "base/Expected.h"
#include "client/core/Codec.h"
#include "client/models/JSONValue.h"
#include "client/models/ManagedLaunchOptions.h"
#include "client/models/RuntimeIdentity.h"
#include "client/models/RuntimeOperation.h"
#include "client/models/RuntimeSession.h"

#include <QString>

#include <map>
#include <optional>
#include <vector>

namespace pelorin {

// What a computer's managed runtime reports of a managed Zorevu session: its transcript, page by
// page, and the tool requests Zorevu waits on. Keys are the field names exactly; a missing
// required key or a value of the wrong type refuses the whole reply. Times are epoch
// milliseconds and may have a fraction.

// One transcript message; lists know a message by its id.
struct ManagedMessage {
    qint64 seq = 0;
    QString id;
    QString role;  // "user" is the owner; anything else is Zorevu
    QString text;
    std::optional<QString> turnId;
    double at = 0;

    bool operator==(const ManagedMessage&) const = default;
    static auto fields()
    {
        using M = ManagedMessage;
        return std::tuple{field::required("seq", &M::seq),      field::required("id", &M::id),
                          field::required("role", &M::role),    field::required("text", &M::text),
                          field::optional("turnId", &M::turnId), field::required("at", &M::at)};
    }
};

// One page of a session's transcript (GET runtime/managed/history).
struct ManagedHistoryPage {
    RuntimeIdentity identity;
    std::vector<ManagedMessage> messages;
    std::optional<qint64> nextCursor;  // sent back as before_seq for the page before this one
    bool hasMore = false;

    bool operator==(const ManagedHistoryPage&) const = default;
    static auto fields()
    {
        using P = ManagedHistoryPage;
        return std::tuple{field::required("identity", &P::identity), field::required("messages", &P::messages),
                          field::optional("nextCursor", &P::nextCursor), field::required("hasMore", &P::hasMore)};
    }
};

// What "Allow for This Session" would grant.
struct ManagedSessionGrant {
    std::vector<QString> rules;  // each already worded
    std::vector<QString> directories;
    std::optional<QString> title;
    std::optional<QString> description;

    // The rules, then "Use files in <directory>" per directory, in order.
    std::vector<QString> lines() const;

    bool operator==(const ManagedSessionGrant&) const = default;
    static auto fields()
    {
        using G = ManagedSessionGrant;
        return std::tuple{field::required("rules", &G::rules), field::required("directories", &G::directories),
                          field::optional("title", &G::title), field::optional("description", &G::description)};
    }
};

// One tool request Zorevu waits on, as listed in a session record's metadata "approvals".
struct ManagedApproval {
    QString aid;
    QString sessionId;  // one of the asking session's alias keys
    std::optional<QString> agentId;
    QString turnId;
    QString tool;
    QString toolUseId;
    double expiresAt = 0;
    std::optional<bool> canAllowForSession;
    std::optional<ManagedSessionGrant> sessionGrant;

    // Whether the request can still be answered against the session's current record at
    // `nowMs` (epoch milliseconds): a verified, controlled managed session offering
    // "approval.respond", on this turn, known by this alias, before a finite expiry.
    bool isCurrent(const RuntimeSession& record, double nowMs) const;

    bool operator==(const ManagedApproval&) const = default;
    static auto fields()
    {
        using A = ManagedApproval;
        return std::tuple{field::required("aid", &A::aid),
                          field::required("sessionId", &A::sessionId),
                          field::optional("agentId", &A::agentId),
                          field::required("turnId", &A::turnId),
                          field::required("tool", &A::tool),
                          field::required("toolUseId", &A::toolUseId),
                          field::required("expiresAt", &A::expiresAt),
                          field::optional("canAllowForSession", &A::canAllowForSession),
                          field::optional("sessionGrant", &A::sessionGrant)};
    }
};

// The session record's pending approvals, read from its metadata member "approvals": empty
// without one; the decoding error when it does not read as a whole list.
Expected<std::vector<ManagedApproval>, DecodeError> managedApprovals(const RuntimeSession& session);

// One question of an "AskUserQuestion" request; its answer is keyed by `question`.
struct ManagedQuestion {
    struct Option {
        QString label;
        std::optional<QString> description;

        bool operator==(const Option&) const = default;
        static auto fields()
        {
            return std::tuple{field::required("label", &Option::label),
                              field::optional("description", &Option::description)};
        }
    };

    QString question;
    std::optional<QString> header;
    std::optional<bool> multiSelect;
    std::optional<std::vector<Option>> options;

    bool operator==(const ManagedQuestion&) const = default;
    static auto fields()
    {
        using Q = ManagedQuestion;
        return std::tuple{field::required("question", &Q::question), field::optional("header", &Q::header),
                          field::optional("multiSelect", &Q::multiSelect), field::optional("options", &Q::options)};
    }
};

// The whole request behind one approval (GET runtime/managed/approvals/<aid>).
struct ManagedApprovalDetails {
    static constexpr qsizetype displayCharacters = 20000;
    static constexpr qsizetype compactBytes = 16000;

    RuntimeIdentity identity;
    QString turnId;
    ManagedApproval approval;
    JSONValue input;

    // The input pretty-printed with sorted keys and "/" unescaped, at most 20,000 characters;
    // "Request details could not be displayed." when it cannot be written.
    QString displayText() const;
    // Too large, or not writable, to be shown whole: then it may only be denied.
    bool displayTruncated() const;
    // The input's "questions", read whole; absent on any failure.
    std::optional<std::vector<ManagedQuestion>> questions() const;
    // An "AskUserQuestion" request shown whole, with distinct questions, each answered by a
    // non-blank text and nothing else.
    bool accepts(const std::map<QString, QString>& answers) const;

    bool operator==(const ManagedApprovalDetails&) const = default;
    static auto fields()
    {
        using D = ManagedApprovalDetails;
        return std::tuple{field::required("identity", &D::identity), field::required("turnId", &D::turnId),
                          field::required("approval", &D::approval), field::required("input", &D::input)};
    }
};

// The two rules of starting a managed session.
namespace ManagedLaunch {

// The models `account` may use: its own list when it has one (even empty), else the options'
// models; empty for a name no account has.
std::vector<QString> availableModels(const ManagedLaunchOptions& options, const QString& account);

// The session an acknowledged "session.start" of `launcher` created, from its receipt's result.
// The error is the owner's sentence: the wrong-identity sentence for a receipt that proves no
// managed session of the launcher's computer, or the decoding error of a malformed identity.
Expected<RuntimeIdentity, QString> createdTarget(const std::optional<RuntimeReceipt>& receipt,
                                                 const RuntimeIdentity& launcher);

} // namespace ManagedLaunch

} // namespace pelorin
