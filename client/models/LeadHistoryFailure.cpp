/*
 * Chooses the sentence the owner sees after a failed history read. message() asks code() for the
 * refusal code in the failure's body, looks it up in a fixed table and otherwise falls back to one
 * of two general sentences.
 */
#include "client/models/LeadHistoryFailure.h"

#include "client/core/JsonNumber.h"

#include <QLatin1StringView>

#include <array>
#include <utility>

namespace pelorin::LeadHistoryFailure {

namespace {

// Codes may share a sentence, as the identity and path rows do. The size 9 is written out, so it
// has to change together with the rows.
constexpr std::array<std::pair<const char*, const char*>, 9> codeSentences{{
    {"lead_source_unavailable", "No assistant is set up on this computer."},
    {"lead_not_configured", "This computer has no saved assistant to read."},
    {"lead_thread_missing", "This assistant has no conversation yet."},
    {"lead_history_state_unsupported", "This computer stores its conversation in a form this app does not read."},
    {"lead_history_identity_mismatch", "The stored conversation no longer matches this assistant."},
    {"lead_history_path_rejected", "The stored conversation no longer matches this assistant."},
    {"lead_history_cursor_invalid",
     "The conversation request was refused. Refreshing starts from the latest messages."},
    {"lead_history_limit_invalid",
     "The conversation request was refused. Refreshing starts from the latest messages."},
    {"caller_access_revoked", "This device's access to that computer was withdrawn."},
}};

} // namespace

std::optional<QString> code(const GatewayFailure& failure)
{
    // Without an HTTP status there was no answer from the computer, so the body is not searched
    // for a code.
    if (!failure.httpStatus)
        return std::nullopt;
    return jsonStringMember(failure.body.toUtf8(), QLatin1StringView("code"));
}

QString message(const GatewayFailure& failure)
{
    const auto refusal = code(failure);
    if (!refusal)
        return QStringLiteral("Pelorin Desk couldn’t read this conversation from that computer.");
    for (const auto& [known, sentence] : codeSentences)
        if (*refusal == QLatin1StringView(known))
            return QString::fromUtf8(sentence);
    // Reached by a code that matches no row; the owner gets a next step instead of the raw code.
    return QStringLiteral("Pelorin Desk couldn’t read this conversation. Choose Try again. If it keeps happening, "
                          "choose Copy Diagnostics in Help and contact support.");
}

} // namespace pelorin::LeadHistoryFailure
