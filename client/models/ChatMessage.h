#pragma once

// The conversation between the owner and the lead agent, one numbered message at a time.
// Reading is lenient: only a message without a whole sequence number, or with a role, text or
// creation time of the wrong type, is refused; everything else falls back.

#include "client/core/Codec.h"

#include <QString>

#include <optional>
#include <vector>

namespace pelorin {

enum class ChatRole { owner, lead, system, unknown };

constexpr auto enumCases(ChatRole)
{
    using R = ChatRole;
    return std::to_array<EnumCase<R>>(
        {{R::owner, "owner"}, {R::lead, "lead"}, {R::system, "system"}, {R::unknown, "unknown"}});
}

// Once it is an object, a card never fails: each key that does not read is simply left out.
struct ChatCard {
    QString type = QStringLiteral("unknown");
    std::optional<QString> title;
    std::optional<QString> url;
    std::optional<QString> label;
    std::optional<QString> path;
    std::optional<QString> name;

    bool operator==(const ChatCard&) const = default;
    static auto fields()
    {
        return std::tuple{field::forgivingDefault("type", &ChatCard::type, QStringLiteral("unknown")),
                          field::forgiving("title", &ChatCard::title),
                          field::forgiving("url", &ChatCard::url),
                          field::forgiving("label", &ChatCard::label),
                          field::forgiving("path", &ChatCard::path),
                          field::forgiving("name", &ChatCard::name)};
    }
};

// Identified by `seq` where messages are listed. The unit of the times is the gateway's own.
struct ChatMessage {
    qint64 seq = 0;
    ChatRole role = ChatRole::unknown;
    QString text;
    // One unreadable element drops the whole list, never just that element.
    std::optional<std::vector<ChatCard>> cards;
    std::optional<std::vector<QString>> attachmentPaths;
    double createdAt = 0;
    std::optional<double> deliveredToLeadAt;
    std::optional<double> readByOwnerAt;

    bool operator==(const ChatMessage&) const = default;
    static auto fields()
    {
        return std::tuple{field::required("seq", &ChatMessage::seq),
                          field::defaulted("role", &ChatMessage::role, ChatRole::unknown),
                          field::defaulted("text", &ChatMessage::text, QString()),
                          field::forgiving("cards", &ChatMessage::cards),
                          field::forgiving("attachmentPaths", &ChatMessage::attachmentPaths),
                          field::defaulted("createdAt", &ChatMessage::createdAt, 0.0),
                          field::forgiving("deliveredToLeadAt", &ChatMessage::deliveredToLeadAt),
                          field::forgiving("readByOwnerAt", &ChatMessage::readByOwnerAt)};
    }
};

} // namespace pelorin
