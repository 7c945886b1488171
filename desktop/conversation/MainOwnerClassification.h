#pragma once

#include "client/models/LeadHistory.h"

#include <QString>

#include <optional>
#include <vector>

namespace pelorin {

// What the store knows of one classification exchange: the prompt it sent as a turn and where.
struct MainOwnerDisplayEvidence {
    QString receiptID;
    QString prompt;  // exactly as sent
    std::optional<QString> turnID;  // recorded for the sent turn
    std::optional<QString> historyTurnID;  // of the history turn the message stands in
    QString operationGeneration;  // of the provider when the turn was sent
    QString currentGeneration;  // of the history now shown

    bool operator==(const MainOwnerDisplayEvidence&) const = default;
};

// The prompt that wraps an owner's message to the main agent, asking for one JSON classification,
// and what the transcript shows in its place: the owner's own words for the prompt, and the reply
// alone for a valid answer. Version 4 is sent; versions 3 and 2 are still built so prompts an
// earlier desk sent are recognised. Anything that does not check out is shown as it came.
namespace MainOwnerClassification {

QString prompt(const QString& receiptID, const QString& original, const std::optional<QString>& projectID,
               const std::vector<QString>& attachments);
QString promptV3(const QString& receiptID, const QString& original, const std::optional<QString>& projectID,
                 const std::vector<QString>& attachments);
QString promptV2(const QString& receiptID, const QString& original, const std::optional<QString>& projectID,
                 const std::vector<QString>& attachments);

QString display(const QString& text, LeadMessageRole role, const std::optional<MainOwnerDisplayEvidence>& evidence);

} // namespace MainOwnerClassification
} // namespace pelorin
