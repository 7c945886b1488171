#pragma once

#include "client/core/Codec.h"
#include "client/models/LeadHistory.h"

#include <QString>

#include <optional>
#include <vector>

namespace pelorin {

// One page of the lead's activity feed (GET lead/activity): the tools the lead ran and the messages
// it wrote, after an opaque cursor. Every key of a page is required; a malformed event fails it.

struct LeadActivityPreview {
    QString text;
    bool truncated = false;
    bool redacted = false;  // the computer withheld part of what the tool showed

    bool operator==(const LeadActivityPreview&) const = default;
    static auto fields()
    {
        using P = LeadActivityPreview;
        return std::tuple{field::required("text", &P::text), field::required("truncated", &P::truncated),
                          field::required("redacted", &P::redacted)};
    }
};

struct LeadActivityEvent {
    static constexpr qsizetype idByteLimit = 128;
    static constexpr qsizetype toolByteLimit = 64;

    QString kind;  // "tool" or "message"; others are ignored
    QString id;
    std::optional<QString> at;  // internet date-time text
    std::optional<LeadHistoryMessage> message;
    std::optional<QString> tool;
    std::optional<QString> phase;  // "started" or "completed"
    std::optional<LeadActivityPreview> preview;

    // A message event carrying its message, or a named tool step that started or completed.
    bool usable() const;
    bool isTool() const;

    bool operator==(const LeadActivityEvent&) const = default;
    static auto fields()
    {
        using E = LeadActivityEvent;
        return std::tuple{field::required("kind", &E::kind),       field::required("id", &E::id),
                          field::optional("at", &E::at),           field::optional("message", &E::message),
                          field::optional("tool", &E::tool),       field::optional("phase", &E::phase),
                          field::optional("preview", &E::preview)};
    }
};

struct LeadActivityPage {
    static inline const QString localSource = QStringLiteral("local-rollout");

    QString source;
    QString threadId;
    QString account;
    std::vector<LeadActivityEvent> events;
    QString cursor;  // sent back as `after`
    bool cursorReset = false;  // what was read before no longer counts
    bool partial = false;
    bool hasMore = false;
    bool gapsTruncated = false;  // `gaps` lists only some omissions
    std::vector<LeadHistoryGap> gaps;

    // Read from the local record, of this conversation, and with a cursor to go on from. Thread
    // and account are compared as canonically equivalent texts.
    bool belongsTo(const QString& threadId, const QString& account) const;

    bool operator==(const LeadActivityPage&) const = default;
    static auto fields()
    {
        using P = LeadActivityPage;
        return std::tuple{field::required("source", &P::source),
                          field::required("threadId", &P::threadId),
                          field::required("account", &P::account),
                          field::required("events", &P::events),
                          field::required("cursor", &P::cursor),
                          field::required("cursorReset", &P::cursorReset),
                          field::required("partial", &P::partial),
                          field::required("hasMore", &P::hasMore),
                          field::required("gapsTruncated", &P::gapsTruncated),
                          field::required("gaps", &P::gaps)};
    }
};

// Why a read of the activity feed gave no page. The computer no longer knows the cursor (it
// answered 400), or anything else: no answer, another status, a body too large or unreadable.
enum class LeadActivityReadError { invalidCursor, unavailable };

} // namespace pelorin
