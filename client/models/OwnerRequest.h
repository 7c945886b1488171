/*
 * Holds the request the desk posts, the receipt the gateway answers with and the queue pages,
 * together with the keys that Codec.h uses for their members. A request's own validate tells
 * whether it may be sent; its receipt is then checked against that same request, so the caller
 * must keep the request until the answer arrives. Decoding settles the shape, while lengths,
 * allowed words and matches are left to validate. Equality by == is exact, whereas the sameOwner
 * functions and sameAs accept canonically equivalent text.
 */
#pragma once

#include "client/core/Codec.h"

#include <QString>

#include <optional>
#include <vector>

namespace pelorin {

// Why the owner outbox refused or stopped; each has one sentence for the owner.
enum class OwnerOutboxError { invalidPayload, wrongReceipt, storage, full };

QString ownerOutboxErrorDescription(OwnerOutboxError error);

// Owner texts compare as Unicode text: canonically equivalent strings are equal.
bool sameOwnerText(const QString& a, const QString& b);
// Order counts and lengths must be equal: {a, b} does not match {b, a}.
bool sameOwnerTexts(const std::vector<QString>& a, const std::vector<QString>& b);
// Absent matches only absent, so a missing value and an empty string differ.
bool sameOwnerText(const std::optional<QString>& a, const std::optional<QString>& b);

// A new owner request as the desk posts it to `chat/requests`; the only record here with
// snake_case keys.
struct OwnerSubmitRequest {
    // In UTF-8 bytes, with the limit itself allowed: 32768 passes and 32769 is refused.
    static constexpr qsizetype maximumTextBytes = 32768;
    static constexpr std::size_t maximumAttachments = 20;
    static constexpr qsizetype maximumAttachmentIdBytes = 512;
    // The receipt's task title and reason are held to this limit as well.
    static constexpr qsizetype maximumProjectIdBytes = 160;

    QString clientRequestId;  // a UUID text; upper case when the desk makes it
    QString text;             // exactly as typed, not trimmed
    // Holds no duplicates in a valid request; each id takes 1 to 512 bytes.
    std::vector<QString> attachmentUploadIds;
    // Absent means no project was named; an empty string is not a substitute and fails validate.
    std::optional<QString> projectId;

    // Nothing when the request may be sent, else invalidPayload.
    std::optional<OwnerOutboxError> validate() const;
    // Field by field, texts as Unicode text.
    bool sameAs(const OwnerSubmitRequest& other) const;

    // Compares code units, so "é" as one code point and as e plus a combining accent differ here
    // but match in sameAs.
    bool operator==(const OwnerSubmitRequest&) const = default;
    static auto fields()
    {
        using R = OwnerSubmitRequest;
        // attachment_upload_ids is the one entry with a default, an empty list, so a request
        // without attachments needs no special value.
        return std::tuple{field::required("client_request_id", &R::clientRequestId),
                          field::required("text", &R::text),
                          field::defaultedOmitted("attachment_upload_ids", &R::attachmentUploadIds, {}),
                          field::optional("project_id", &R::projectId)};
    }
};

// The gateway's record of one owner request.
struct OwnerRequestReceipt {
    struct Message {
        qint64 seq = 0;
        QString role;
        QString text;
        std::optional<std::vector<QString>> cards;
        // One path for each uploaded attachment in a valid receipt; absent counts as none.
        std::optional<std::vector<QString>> attachmentPaths;
        double createdAt = 0;
        // This and readByOwnerAt may be absent or 0 in a valid receipt, while createdAt must be
        // above 0.
        std::optional<double> deliveredToLeadAt;
        std::optional<double> readByOwnerAt;

        bool operator==(const Message&) const = default;
        static auto fields()
        {
            using M = Message;
            return std::tuple{field::required("seq", &M::seq),
                              field::required("role", &M::role),
                              field::required("text", &M::text),
                              field::optional("cards", &M::cards),
                              field::optional("attachmentPaths", &M::attachmentPaths),
                              field::required("createdAt", &M::createdAt),
                              field::optional("deliveredToLeadAt", &M::deliveredToLeadAt),
                              field::optional("readByOwnerAt", &M::readByOwnerAt)};
        }
    };

    struct Recovery {
        // The trailing underscore is needed because requires is a keyword since C++20; the wire
        // key has none.
        QString requires_;  // "owner_setting", "owner_review", …

        bool operator==(const Recovery&) const = default;
        static auto fields() { return std::tuple{field::required("requires", &Recovery::requires_)}; }
    };

    QString id;
    QString clientRequestId;
    QString origin;
    // Kept as text, so a word outside the seven known ones still fits the record; validate then
    // refuses the receipt.
    QString tracking;
    std::optional<QString> projectId;
    // In a valid receipt, present exactly when tracking is canonical-task-linked, which also needs
    // projectId and taskTitle and forbids reason.
    std::optional<QString> taskId;
    std::optional<QString> taskTitle;
    std::optional<QString> reason;
    std::optional<double> updatedAt;
    // validate does not look at this flag, at nativeAttempted or at recovery, so a passing receipt
    // says nothing about them.
    std::optional<bool> canonicalAttempted;
    std::optional<bool> nativeAttempted;
    std::optional<std::vector<QString>> attachmentUploadIds;
    Message message;
    std::optional<Recovery> recovery;

    // Nothing when this receipt is the gateway's answer to `request`; invalidPayload when the
    // request itself is invalid, else wrongReceipt.
    std::optional<OwnerOutboxError> validate(const OwnerSubmitRequest& request) const;

    bool operator==(const OwnerRequestReceipt&) const = default;
    static auto fields()
    {
        using R = OwnerRequestReceipt;
        return std::tuple{field::required("id", &R::id),
                          field::required("clientRequestId", &R::clientRequestId),
                          field::required("origin", &R::origin),
                          field::required("tracking", &R::tracking),
                          field::optional("projectId", &R::projectId),
                          field::optional("taskId", &R::taskId),
                          field::optional("taskTitle", &R::taskTitle),
                          field::optional("reason", &R::reason),
                          field::optional("updatedAt", &R::updatedAt),
                          field::optional("canonicalAttempted", &R::canonicalAttempted),
                          field::optional("nativeAttempted", &R::nativeAttempted),
                          field::optional("attachmentUploadIds", &R::attachmentUploadIds),
                          field::required("message", &R::message),
                          field::optional("recovery", &R::recovery)};
    }
};

// {"request": receipt}, as every `chat/requests` reply carries a receipt.
struct OwnerRequestResponse {
    OwnerRequestReceipt request;

    bool operator==(const OwnerRequestResponse&) const = default;
    static auto fields() { return std::tuple{field::required("request", &OwnerRequestResponse::request)}; }
};

// A shorter record than the receipt: it carries no clientRequestId, so an item cannot be tied to a
// submitted request through that id, and it has no validate of its own.
struct OwnerRequestQueueItem {
    struct Message {
        qint64 seq = 0;
        QString text;
        std::optional<std::vector<QString>> attachmentPaths;

        bool operator==(const Message&) const = default;
        static auto fields()
        {
            return std::tuple{field::required("seq", &Message::seq), field::required("text", &Message::text),
                              field::optional("attachmentPaths", &Message::attachmentPaths)};
        }
    };

    QString id;
    QString origin;
    QString tracking;
    std::optional<QString> projectId;
    std::optional<QString> reason;
    Message message;

    bool operator==(const OwnerRequestQueueItem&) const = default;
    static auto fields()
    {
        using I = OwnerRequestQueueItem;
        return std::tuple{field::required("id", &I::id),
                          field::required("origin", &I::origin),
                          field::required("tracking", &I::tracking),
                          field::optional("projectId", &I::projectId),
                          field::optional("reason", &I::reason),
                          field::required("message", &I::message)};
    }
};

// One page of the gateway's owner-request queue.
struct OwnerRequestQueuePage {
    std::vector<OwnerRequestQueueItem> requests;
    // Required even when no page follows, so read hasMore, not the cursor, to learn whether to go
    // on.
    qint64 nextCursor = 0;
    bool hasMore = false;

    bool operator==(const OwnerRequestQueuePage&) const = default;
    static auto fields()
    {
        using P = OwnerRequestQueuePage;
        return std::tuple{field::required("requests", &P::requests),
                          field::required("nextCursor", &P::nextCursor),
                          field::required("hasMore", &P::hasMore)};
    }
};

} // namespace pelorin
