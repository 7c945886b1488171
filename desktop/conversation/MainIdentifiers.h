#pragma once

#include <QStringView>

namespace pelorin {

// The identifier shapes of the main conversation, each checked against the whole text.

// Session providers, account ids and effort-table keys: a letter or digit, then up to 63 letters,
// digits, ".", "_" or "-".
bool isAccountIdentifier(QStringView text);
// Conversation ids and Velka model ids: as accounts, with ":" too and up to 128 characters.
bool isConversationIdentifier(QStringView text);
// Account names sent with "lead.start": 1 to 64 letters, digits, "_" or "-".
bool isLeadStartAccountName(QStringView text);
// Velka efforts: a lower-case letter, then up to 30 lower-case letters, digits, "_" or "-".
bool isVelkaEffort(QStringView text);

} // namespace pelorin
