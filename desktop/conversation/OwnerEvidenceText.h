#pragma once

#include <QString>

#include <optional>

namespace pelorin {

// The texts by which the conversation store recognises an owner-classification exchange in a
// history page and remembers a proven prompt.
namespace OwnerEvidenceText {

// SHA-256 of the text's UTF-8 bytes, as 64 lower-case hexadecimal digits.
QString ownerPromptDigest(const QString& prompt);

// The "Receipt:" line of a version 2, 3 or 4 prompt, or none. A carriage return and line feed
// are one character, as for the owner, so they do not end the line.
std::optional<QString> classificationReceiptID(const QString& text);

// The non-empty "receiptId" of a reply that is one JSON object, or none.
std::optional<QString> classificationReplyReceiptID(const QString& text);

// The middle of "velka|<turn>|<part>", exactly three parts; none for any other identifier.
std::optional<QString> velkaHistoryTurnID(const QString& messageID);

} // namespace OwnerEvidenceText
} // namespace pelorin
