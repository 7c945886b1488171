#pragma once

#include "client/core/Codec.h"

#include <QString>

#include <optional>
#include <vector>

namespace pelorin {

// One page of a conversation's history, as a computer sends it (GET lead/history,
// lead/provider-history) or as the desk builds it from the main agent's history. Only what
// identifies the page and its messages is required; every other field falls back to a default
// when it is missing, null or of the wrong type, so a newer computer never breaks a page.

enum class LeadMessageRole { user, assistant, unknown };

constexpr auto enumCases(LeadMessageRole)
{
    using R = LeadMessageRole;
    return std::to_array<EnumCase<R>>({{R::user, "user"}, {R::assistant, "assistant"}, {R::unknown, "unknown"}});
}

struct LeadHistoryMessage {
    QString id;  // the message's identity across pages
    qint64 ordinal = 0;  // orders the conversation; older pages may go below zero
    LeadMessageRole role = LeadMessageRole::unknown;
    QString text;
    std::optional<QString> at;  // the computer's own time text
    bool truncated = false;  // the computer shortened `text`

    bool operator==(const LeadHistoryMessage&) const = default;
    static auto fields()
    {
        using M = LeadHistoryMessage;
        return std::tuple{field::required("id", &M::id),
                          field::required("ordinal", &M::ordinal),
                          field::required("role", &M::role),
                          field::required("text", &M::text),
                          field::forgiving("at", &M::at),
                          field::forgivingDefault("truncated", &M::truncated, false)};
    }
};

enum class LeadHistoryGapKind {
    recordTooLarge,
    unparsableRecord,
    incompleteRecord,
    windowExhausted,
    sourceReplaced,
    localBoundReached,
    unknown,
};

constexpr auto enumCases(LeadHistoryGapKind)
{
    using K = LeadHistoryGapKind;
    return std::to_array<EnumCase<K>>({{K::recordTooLarge, "record_too_large"},
                                       {K::unparsableRecord, "unparsable_record"},
                                       {K::incompleteRecord, "incomplete_record"},
                                       {K::windowExhausted, "window_exhausted"},
                                       {K::sourceReplaced, "source_replaced"},
                                       {K::localBoundReached, "local_bound_reached"},
                                       {K::unknown, "unknown"}});
}

// A place in the computer's own stored history that it could not serve.
struct LeadHistoryGap {
    using Kind = LeadHistoryGapKind;

    Kind kind = Kind::unknown;
    double atOffset = 0;  // only ordered and compared, never interpreted

    // "window_exhausted|12.0": the kind and the offset's shortest round-trip text.
    QString id() const;

    bool operator==(const LeadHistoryGap&) const = default;
    static auto fields()
    {
        return std::tuple{field::required("kind", &LeadHistoryGap::kind),
                          field::forgivingDefault("atOffset", &LeadHistoryGap::atOffset, 0.0)};
    }
};

struct LeadHistoryResponse {
    QString source = QStringLiteral("unknown");
    QString threadId;
    QString account;
    std::vector<LeadHistoryMessage> messages;
    std::optional<QString> olderCursor;  // sent as `before` for the next older page; none at the start
    bool partial = false;
    std::vector<LeadHistoryGap> gaps;  // one unreadable gap empties the list, never the page
    bool cursorReset = false;  // earlier pages no longer continue into this one

    bool operator==(const LeadHistoryResponse&) const = default;
    static auto fields()
    {
        using R = LeadHistoryResponse;
        return std::tuple{field::forgivingDefault("source", &R::source, QStringLiteral("unknown")),
                          field::required("threadId", &R::threadId),
                          field::required("account", &R::account),
                          field::required("messages", &R::messages),
                          field::forgiving("olderCursor", &R::olderCursor),
                          field::forgivingDefault("partial", &R::partial, false),
                          field::forgivingDefault("gaps", &R::gaps, {}),
                          field::forgivingDefault("cursorReset", &R::cursorReset, false)};
    }
};

} // namespace pelorin
