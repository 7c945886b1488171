/*
 * Decides whether a scope's document may be used as it stands, and derives from a single entry the
 * texts and flags its row shows. The two halves lean on each other: acceptance() lets through only
 * entries whose receipt is present exactly when the state is accepted, and the entry methods then
 * read state first and receipt second. Nothing here changes a document or keeps a result, so each
 * answer follows the entry's present fields.
 */
#include "client/store/OwnerOutboxDocument.h"

#include "client/models/UuidText.h"

#include <cmath>

namespace pelorin {

namespace {

const QLatin1StringView heldReason("predecessor_custody_unverified");

// False when there is no receipt, so a true result also means the caller may dereference it.
bool tracked(const std::optional<OwnerRequestReceipt>& receipt, const char* tracking)
{
    return receipt && receipt->tracking == QLatin1StringView(tracking);
}

bool hasReason(const OwnerRequestReceipt& receipt, QLatin1StringView reason)
{
    return receipt.reason && *receipt.reason == reason;
}

bool recoveryRequires(const OwnerRequestReceipt& receipt, const char* what)
{
    return receipt.recovery && receipt.recovery->requires_ == QLatin1StringView(what);
}

} // namespace

OwnerOutboxDocument OwnerOutboxDocument::empty(const QString& scope)
{
    OwnerOutboxDocument document;
    document.scope = scope;
    return document;
}

// A linear scan that returns the first match. acceptance() refuses duplicate ids, so an accepted
// document has at most one match; in one with duplicates the later entry could not be reached by
// id.
std::optional<std::size_t> OwnerOutboxDocument::indexOf(const QString& clientRequestId) const
{
    for (std::size_t i = 0; i < entries.size(); ++i) {
        if (sameOwnerText(entries[i].request.clientRequestId, clientRequestId))
            return i;
    }
    return std::nullopt;
}

std::optional<OwnerOutboxError> OwnerOutboxDocument::acceptance(const QString& asked) const
{
    const auto refused = std::optional<OwnerOutboxError>(OwnerOutboxError::storage);
    // The entry limit is tested before the pairwise comparison below, which it keeps to at most
    // 100 * 99 / 2 = 4950 comparisons.
    if (version != currentVersion || !sameOwnerText(scope, asked) || entries.size() > maximumEntries)
        return refused;
    for (std::size_t i = 0; i < entries.size(); ++i) {
        for (std::size_t j = 0; j < i; ++j) {
            if (sameOwnerText(entries[i].request.clientRequestId, entries[j].request.clientRequestId))
                return refused;
        }
    }
    if (compositions.size() > 2)
        return refused;
    for (const auto& [kind, composition] : compositions) {
        // The limit counts UTF-8 bytes, not QString units: an "é" held as one unit counts as two.
        if (!enumFromRaw<OwnerComposerKind>(kind) || !uuidFromText(composition.id)
            || composition.text.toUtf8().size() > OwnerSubmitRequest::maximumTextBytes)
            return refused;
    }
    for (const OwnerOutboxEntry& entry : entries) {
        // validate() gives a value when it refuses, so a true result here means failure.
        if (entry.request.validate() || !std::isfinite(entry.createdAt))
            return refused;
        // Refuses both mismatches: an accepted entry without a receipt, and a saved or unconfirmed
        // one that carries a receipt.
        if (entry.receipt.has_value() != (entry.state == OwnerOutboxEntry::State::accepted))
            return refused;
        // The receipt is checked against this entry's own request, so one that is valid only for
        // another request does not pass.
        if (entry.receipt && entry.receipt->validate(entry.request))
            return refused;
    }
    return std::nullopt;
}

// ---- one entry ----------------------------------------------------------------------------------
// Whether it is settled, and its row texts, from its state and receipt alone.

bool OwnerOutboxEntry::settled() const
{
    // Either mark is enough and an absent mark counts as false. Marks on an entry that is not
    // accepted have no effect.
    return state == State::accepted && (forwarded.value_or(false) || turnRefused.value_or(false));
}

QString OwnerOutboxEntry::title() const
{
    switch (state) {
    case State::saved:
        // The desk keeps the request on this computer, not on a phone.
        return QStringLiteral("Saved on this computer");
    case State::unconfirmed:
        return QStringLiteral("Delivery unconfirmed");
    case State::updateRequired:
        return QStringLiteral("Update needed on this computer");
    case State::accepted:
        break;
    }
    // acceptance() rules this out for a loaded document, but an entry can be built without passing
    // it, and the code below dereferences the receipt.
    if (!receipt)
        return QStringLiteral("Saved for classification");
    if (tracked(receipt, "canonical-task-linked"))
        return QStringLiteral("Linked to task ") + receipt->taskId.value_or(QString());
    if (tracked(receipt, "non-actionable"))
        return QStringLiteral("Saved as a message");
    if (tracked(receipt, "needs-context"))
        return QStringLiteral("Needs project context");
    if (tracked(receipt, "failed"))
        return QStringLiteral("Assignment needs attention");
    if (tracked(receipt, "uncertain"))
        return hasReason(*receipt, heldReason) ? QStringLiteral("Project session on hold")
                                               : QStringLiteral("Checking assignment");
    // Tracking values not matched above end here, with the same text as a missing receipt.
    return QStringLiteral("Saved for classification");
}

std::optional<QString> OwnerOutboxEntry::detail() const
{
    // Depends on the receipt alone, not on state, so entries not yet accepted have no detail line.
    if (!receipt)
        return std::nullopt;
    const OwnerRequestReceipt& r = *receipt;
    // The first pair whose reason matches wins; an absent or unlisted reason gives `otherwise`.
    // With needs-context and "scope_unclear", the first pair fails, the second matches, and the
    // row reads "What exactly to do is needed."
    const auto byReason = [&r](std::initializer_list<std::pair<const char*, const char*>> texts,
                               const char* otherwise) {
        for (const auto& [reason, text] : texts) {
            if (hasReason(r, QLatin1StringView(reason)))
                return QString::fromUtf8(text);
        }
        return QString::fromUtf8(otherwise);
    };

    if (tracked(receipt, "canonical-task-linked")) {
        // The separator appears only when both parts exist. With neither, the result is an empty
        // string rather than nullopt.
        QStringList parts;
        if (r.projectId)
            parts << *r.projectId;
        if (r.taskTitle)
            parts << *r.taskTitle;
        return parts.join(QStringLiteral(" \u00b7 "));
    }
    if (tracked(receipt, "non-actionable"))
        return QStringLiteral("No task created.");
    if (tracked(receipt, "needs-context"))
        return byReason({{"project_unknown", "Which project this belongs to is needed."},
                         {"scope_unclear", "What exactly to do is needed."},
                         {"scope_too_large", "This should be split into smaller requests."}},
                        "More project or scope context is needed.");
    if (tracked(receipt, "failed"))
        return byReason({{"main_turn_rejected", "The assistant rejected this request."},
                         {"main_session_stale", "The assistant session ended before this could be classified."},
                         {"model_output_incomplete", "The assistant's answer was cut off."},
                         {"model_output_oversized", "The assistant's answer was too long to use."},
                         {"model_output_invalid", "The assistant's answer could not be understood."}},
                        "This request could not be assigned.");
    if (tracked(receipt, "uncertain")) {
        if (!hasReason(r, heldReason))
            return QStringLiteral("Checking what happened to the original request.");
        QString text = QStringLiteral("This project's session couldn't be confirmed after a restart, so new work is on "
                                      "hold to avoid running it twice. Your request is saved.");
        // Added only for "owner_review". For "owner_setting" the text stays as above and
        // offersRecoverySetting() turns true instead.
        if (recoveryRequires(r, "owner_review"))
            text += QStringLiteral(" Recovery after restarts is on; if this stays on hold, the earlier session could "
                                   "not be confirmed as ended.");
        return text;
    }
    return QStringLiteral("Your request is saved and waiting for a decision.");
}

bool OwnerOutboxEntry::heldAfterRestart() const
{
    // tracked() must come before hasReason(), because it is what proves the receipt exists.
    return state == State::accepted && tracked(receipt, "uncertain") && hasReason(*receipt, heldReason);
}

bool OwnerOutboxEntry::offersRecoverySetting() const
{
    // heldAfterRestart() has to be tested first for the same reason: it is false without a
    // receipt.
    return heldAfterRestart() && recoveryRequires(*receipt, "owner_setting");
}

} // namespace pelorin
