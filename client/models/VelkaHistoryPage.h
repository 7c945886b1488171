#pragma once

#include "base/Expected.h"
#include "client/core/Codec.h"
#include "client/models/JSONValue.h"
#include "client/models/RuntimeClientError.h"

#include <QString>

#include <optional>
#include <variant>
#include <vector>

namespace pelorin {

// One page of the Velka main session's history, read out of the result of a "history.read"
// receipt. `read` checks it against strict size, identity and vocabulary limits before anything
// uses it.
struct VelkaHistoryPage {
    struct Message {
        QString role;  // "user" or "assistant"
        QString text;
        bool truncated = false;

        bool operator==(const Message&) const = default;
        static auto fields()
        {
            return std::tuple{field::required("role", &Message::role),
                              field::required("text", &Message::text),
                              field::required("truncated", &Message::truncated)};
        }
    };

    struct Turn {
        QString id;
        QString status;
        std::optional<QString> requestId;
        std::vector<Message> messages;

        bool operator==(const Turn&) const = default;
        static auto fields()
        {
            return std::tuple{field::required("id", &Turn::id),
                              field::required("status", &Turn::status),
                              field::optional("requestId", &Turn::requestId),
                              field::required("messages", &Turn::messages)};
        }
    };

    struct Question {
        QString id;
        QString header;
        QString question;
        bool isSecret = false;

        bool operator==(const Question&) const = default;
        static auto fields()
        {
            return std::tuple{field::required("id", &Question::id),
                              field::required("header", &Question::header),
                              field::required("question", &Question::question),
                              field::required("isSecret", &Question::isSecret)};
        }
    };

    // A tool use waiting for the owner's decision.
    struct Approval {
        QString promptId;
        QString threadId;
        QString turnId;
        QString generation;
        QString method;
        double expiresAt = 0;
        std::vector<QString> availableDecisions;  // of "accept", "acceptForSession", "decline", "cancel"
        std::optional<QString> command;
        std::optional<QString> tool;
        std::optional<QString> input;
        std::optional<QString> reason;
        std::optional<std::vector<Question>> questions;
        bool truncated = false;

        // Whether what the approval would run can be shown: not cut, asks no questions, names a
        // command or tool that is not blank, and every text within its limit.
        bool hasDisplayablePreview() const;
        // Whether the command, tool or input holds a character that could disguise it.
        bool hasUnsafeExecutionText() const;

        bool operator==(const Approval&) const = default;
        static auto fields()
        {
            using A = Approval;
            return std::tuple{field::required("promptId", &A::promptId),
                              field::required("threadId", &A::threadId),
                              field::required("turnId", &A::turnId),
                              field::required("generation", &A::generation),
                              field::required("method", &A::method),
                              field::required("expiresAt", &A::expiresAt),
                              field::required("availableDecisions", &A::availableDecisions),
                              field::optional("command", &A::command),
                              field::optional("tool", &A::tool),
                              field::optional("input", &A::input),
                              field::optional("reason", &A::reason),
                              field::optional("questions", &A::questions),
                              field::required("truncated", &A::truncated)};
        }
    };

    // Why a result was not accepted as a page: it did not decode, or it broke a limit. A page
    // too large is refused as such (`historyTooLarge`); one for another thread or generation, or
    // with words outside the vocabulary, as `wrongIdentity`.
    using ReadError = std::variant<DecodeError, RuntimeClientError>;

    QString threadId;
    QString providerGeneration;
    std::vector<Turn> turns;
    std::optional<QString> nextCursor;
    bool truncated = false;
    std::vector<Approval> pendingApprovals;

    static Expected<VelkaHistoryPage, ReadError> read(const JSONValue& result, const QString& threadId,
                                                      const QString& providerGeneration);

    bool operator==(const VelkaHistoryPage&) const = default;
    static auto fields()
    {
        using P = VelkaHistoryPage;
        return std::tuple{field::required("threadId", &P::threadId),
                          field::required("providerGeneration", &P::providerGeneration),
                          field::required("turns", &P::turns),
                          field::optional("nextCursor", &P::nextCursor),
                          field::required("truncated", &P::truncated),
                          field::required("pendingApprovals", &P::pendingApprovals)};
    }
};

} // namespace pelorin
