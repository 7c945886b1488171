/*
 * Turns an error into the sentence shown to the owner. description() visits the variant with
 * Sentence, which returns fixed text for most cases, hands on the stored message for Unavailable,
 * and asks refusalSentence for the reason of a preflight refusal.
 */
#include "client/models/RuntimeClientError.h"

namespace pelorin {

namespace {

QString refusalSentence(AttentionPreflightRefusal refusal)
{
    switch (refusal) {
    case AttentionPreflightRefusal::invalidExpiry:
        return QStringLiteral("This request's reply window is no longer valid. Refresh the question and answer again.");
    case AttentionPreflightRefusal::invalidAnswers:
        return QStringLiteral(
            "Your answer no longer matches this question's current choices. Refresh and answer again.");
    case AttentionPreflightRefusal::invalidText:
        return QStringLiteral("Your answer's text was refused. Refresh the question and try again.");
    }
    // Reached only by a value outside the three enumerators. The switch has no default, so a
    // compiler can warn when a new reason lacks a sentence.
    return {};
}

// There is no catch-all overload: a new alternative in the variant does not compile until it gets
// its sentence here.
struct Sentence {
    QString operator()(const RuntimeClientError::Unavailable& e) const { return e.message; }
    QString operator()(const RuntimeClientError::AttentionPreflightRefused& e) const
    {
        return refusalSentence(e.refusal);
    }
    QString operator()(const RuntimeClientError::InvalidReplay&) const
    {
        return QStringLiteral("Session updates are incomplete. The replay cursor was preserved; refresh to recover "
                              "the missing updates.");
    }
    QString operator()(const RuntimeClientError::WrongIdentity&) const
    {
        return QStringLiteral(
            "The computer or session identity changed. Return to Sessions and reopen the current session.");
    }
    QString operator()(const RuntimeClientError::HistoryTooLarge&) const
    {
        return QStringLiteral("This part of the conversation is too large to show here. Nothing was changed.");
    }
    QString operator()(const RuntimeClientError::Unsupported&) const
    {
        return QStringLiteral("This computer does not support native session control. Existing terminal and "
                              "history views remain available.");
    }
    QString operator()(const RuntimeClientError::Expired&) const
    {
        return QStringLiteral("This request expired or its turn changed. Refresh the session before answering.");
    }
};

} // namespace

QString RuntimeClientError::description() const
{
    // Unavailable is the first alternative, so a default-constructed error holds it with an empty
    // message and gives an empty sentence.
    return std::visit(Sentence{}, value);
}

} // namespace pelorin
