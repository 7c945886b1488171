/*
 * Turns a saved send operation into what the owner reads about one message. The constructor keeps
 * the operation and derives the state from its receipt and the text from its payload once, so
 * neither follows a later change to `operation`. The state then selects a sentence in detail(),
 * which adds one from the reason table for the two states that carry a reason. shortName() works
 * from the derived text and falls back to the receipt's time, then to a fixed phrase.
 */
#include "client/models/LeadDelivery.h"

#include "client/models/LeadText.h"

#include <QDateTime>
#include <QLatin1StringView>
#include <QLocale>
#include <QTextBoundaryFinder>

#include <array>

namespace pelorin {

namespace {

// Counted in graphemes, as cutAfterCharacters() steps, so an emoji built from several code points
// uses one place.
constexpr qsizetype shortNameCharacters = 72;

// Unconfirmed stands for no receipt at all. A receipt whose state is uncertain, or matches no
// case, leaves the switch and ends as Uncertain with its reason.
LeadDeliveryState stateOf(const std::optional<RuntimeReceipt>& receipt)
{
    using S = LeadDeliveryState;
    if (!receipt)
        return {S::Unconfirmed{}};
    switch (receipt->state) {
    case RuntimeOperationState::accepted:
        return {S::Accepted{}};
    case RuntimeOperationState::applied:
        return {S::Queued{}};
    case RuntimeOperationState::completed:
        return {S::Acknowledged{}};
    case RuntimeOperationState::rejected:
        return {S::Rejected{receipt->reason}};
    case RuntimeOperationState::uncertain:
        break;
    }
    return {S::Uncertain{receipt->reason}};
}

QString payloadText(const JSONValue& payload)
{
    // A payload without the member and one where it holds another JSON type both give an empty
    // text, which shortName() handles.
    if (const JSONValue* text = payload.member(QStringLiteral("text")); text && text->string())
        return *text->string();
    return {};
}

// The first `count` user-perceived characters, or the whole text when it is not longer.
std::optional<QString> cutAfterCharacters(const QString& text, qsizetype count)
{
    // A plain left(count) could split a surrogate pair or part a letter from its combining mark;
    // the finder stops only between whole characters.
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype seen = 0;
    while (finder.toNextBoundary() != -1) {
        ++seen;
        // Ending exactly at the limit is no cut: with a count of 72, a text of 72 characters
        // reaches position == size and gives nothing, while one of 73 gives its first 72. The walk
        // also ends here, so a long text is not scanned to its end.
        if (seen == count)
            return finder.position() < text.size() ? std::optional(text.left(finder.position())) : std::nullopt;
    }
    return std::nullopt;
}

struct ReasonSentence {
    // A row with fewer than four codes has the rest initialised to null, which explain() skips. A
    // fifth code for one row needs a larger array.
    std::array<const char*, 4> codes;  // unused places are null
    const char* sentence;
};

const ReasonSentence reasonSentences[] = {
    {{"lead_not_configured"}, "No assistant is set up on this computer."},
    {{"lead_not_running"}, "The assistant is not running on this computer right now."},
    {{"lead_replaced", "lead_target_changed", "execution_mismatch", "run_mismatch"},
     "The assistant was replaced between preparing and sending this message."},
    {{"lead_terminal_foreign"}, "The terminal named for this conversation is not the assistant's own."},
    {{"lead_thread_missing", "thread_mismatch"}, "This assistant has no current conversation to send to."},
    {{"lead_state_invalid", "lead_state_unreadable", "lead_execution_unreadable"},
     "This computer could not read its saved assistant state."},
    {{"lead_cli_unavailable"}, "The sending tool is not installed on this computer."},
    {{"account_mismatch", "home_mismatch"}, "The assistant changed account between preparing and sending this message."},
    {{"journal_full"}, "The computer's send journal is full. Nothing was written and nothing was sent."},
    {{"request_id_conflict"}, "This message ID already belongs to a different message."},
    {{"invalid_operation_id"}, "The computer rejected this message's ID."},
    {{"invalid_payload"}, "The computer rejected this message's contents."},
    {{"expired"}, "This message expired before it could be queued."},
    {{"stale_turn"}, "The conversation moved on before this message arrived. Send it again to reach the latest turn."},
    {{"provider_unavailable", "provider_changed"}, "The assistant was no longer available on this computer."},
    {{"caller_access_revoked"}, "This device's access was withdrawn."},
    {{"dispatch_claimed_elsewhere"}, "Another process is already sending this exact message."},
    {{"queue_outcome_unknown", "journal_unavailable"}, "The computer could not confirm what happened."},
};

} // namespace

QString LeadDeliveryState::detail() const
{
    // One overload per alternative of the variant: std::visit does not compile if a state is added
    // without its sentence here.
    struct Sentence {
        QString operator()(const Uncertain& s) const
        {
            return QStringLiteral("The queue outcome is unknown and is never retried automatically. ") +
                   LeadDelivery::explain(s.reason);
        }
        QString operator()(const Rejected& s) const
        {
            return QStringLiteral("Nothing was queued. ") + LeadDelivery::explain(s.reason);
        }
        QString operator()(const Unconfirmed&) const
        {
            return QStringLiteral(
                "This message has no receipt yet. Its status can be checked; it is never sent again on its own.");
        }
        QString operator()(const Accepted&) const
        {
            return QStringLiteral("The computer accepted this message and has not reported the queue outcome yet.");
        }
        QString operator()(const Queued&) const
        {
            return QStringLiteral("Queued for the assistant. Queued is not delivered and does not mean read.");
        }
        QString operator()(const Acknowledged&) const { return QStringLiteral("Your assistant received this message."); }
    };
    return std::visit(Sentence{}, value);
}

QString LeadDelivery::explain(const std::optional<QString>& reason)
{
    // Tested before the table, so an empty code reads as no reason given and not as an unknown
    // one.
    if (!reason || reason->isEmpty())
        return QStringLiteral("The computer did not give a reason.");
    for (const ReasonSentence& row : reasonSentences)
        for (const char* code : row.codes)
            if (code && *reason == QLatin1StringView(code))
                return QString::fromUtf8(row.sentence);
    return QStringLiteral("The computer gave a reason this app does not recognise.");
}

// `operation` must stay declared before `state` and `text`: members are initialised in declaration
// order, and both read from it once savedOperation has been moved away.
LeadDelivery::LeadDelivery(SavedRuntimeOperation savedOperation)
    : operation(std::move(savedOperation)), state(stateOf(operation.receipt)), text(payloadText(operation.request.payload))
{
}

QString LeadDelivery::shortName(const QLocale& locale) const
{
    // Cleaning comes first because it turns carriage returns into LF, which the next step makes
    // spaces. Trimming before the cut keeps leading blanks from using up the 72 characters. A text
    // of blanks alone ends up empty here and falls through to the time.
    QString shown = LeadText::display(text);
    shown.replace(QLatin1Char('\n'), QLatin1Char(' '));
    shown = shown.trimmed();
    if (const auto cut = cutAfterCharacters(shown, shortNameCharacters))
        shown = *cut + QStringLiteral("…");
    if (!shown.isEmpty())
        return QStringLiteral("that starts “") + shown + QStringLiteral("”");
    // A zero time counts as none. Otherwise it is read as milliseconds since the epoch and shown
    // as a local time of day, without the date.
    if (operation.receipt && operation.receipt->updatedAt > 0) {
        const QDateTime sent = QDateTime::fromMSecsSinceEpoch(qint64(operation.receipt->updatedAt));
        return QStringLiteral("sent at ") + locale.toString(sent.time(), QLocale::ShortFormat);
    }
    return QStringLiteral("that carried no text");
}

} // namespace pelorin
