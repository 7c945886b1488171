/*
 * Turns a history result into a page and lets it through only when no check refuses it. `read`
 * encodes the JSON value to text, decodes the page from that text, and hands both the page and the
 * text's size to `check`. That goes from the whole page to its turns, its approvals and its
 * cursor, and stops at the first refusal; an empty `Refusal` means accepted. The two methods of
 * `Approval` look at one approval on its own and change nothing.
 */
#include "client/models/VelkaHistoryPage.h"

#include "client/models/ExecutionText.h"

#include <cmath>
#include <set>

namespace pelorin {

namespace {

// Limits typed qsizetype count list entries. Those for ids, texts and the cursor are inclusive and
// count UTF-8 bytes, not characters: 512 holds 512 ASCII letters but only 256 letters of two bytes
// each.
constexpr qint64 pageTextLimit = 524'288;
constexpr qint64 idLimit = 512;
constexpr qsizetype turnLimit = 10;
constexpr qsizetype approvalLimit = 4;
constexpr qint64 messageTextLimit = 262'144;
constexpr qint64 approvalTextLimit = 16'384;
constexpr qint64 commandLimit = 4'096;
constexpr qint64 toolLimit = 512;
constexpr qint64 inputLimit = 4'096;
constexpr qint64 reasonLimit = 2'048;
constexpr qsizetype decisionLimit = 4;
constexpr qsizetype questionLimit = 16;
constexpr qint64 cursorLimit = 4'096;

qint64 bytes(const QString& text)
{
    return text.toUtf8().size();
}

// An absent text counts as 0 bytes, so it passes any limit and adds nothing to a sum.
qint64 bytes(const std::optional<QString>& text)
{
    return text ? bytes(*text) : 0;
}

bool within(const std::optional<QString>& text, qint64 limit)
{
    return bytes(text) <= limit;
}

bool knownDecision(const QString& decision)
{
    return decision == u"accept" || decision == u"acceptForSession" || decision == u"decline" ||
           decision == u"cancel";
}

// Space (32) and DEL (127) are both outside the range. Empty text passes, so the caller tests for
// that first.
bool printableAscii(const QString& text)
{
    for (const QChar c : text)
        if (c.unicode() < 33 || c.unicode() > 126)
            return false;
    return true;
}

using Refusal = std::optional<RuntimeClientError>;

Refusal tooLarge()
{
    return RuntimeClientError::historyTooLarge();
}

Refusal foreign()
{
    return RuntimeClientError::wrongIdentity();
}

// An id the page names: present, and not beyond its limit.
Refusal checkId(const QString& id)
{
    if (id.isEmpty())
        return foreign();
    if (bytes(id) > idLimit)
        return tooLarge();
    return std::nullopt;
}

Refusal checkApproval(const VelkaHistoryPage::Approval& a)
{
    for (const QString* id : {&a.promptId, &a.threadId, &a.turnId, &a.generation, &a.method})
        if (auto refusal = checkId(*id))
            return refusal;
    if (!std::isfinite(a.expiresAt))
        return foreign();
    if (!within(a.command, commandLimit))
        return tooLarge();
    if (qsizetype(a.availableDecisions.size()) > decisionLimit)
        return tooLarge();
    std::set<QString> seen;
    // `insert` gives false for a word already seen, so "accept" listed twice is refused; an empty
    // list passes.
    for (const QString& decision : a.availableDecisions)
        if (!knownDecision(decision) || !seen.insert(decision).second)
            return foreign();
    if (!within(a.tool, toolLimit) || !within(a.input, inputLimit) || !within(a.reason, reasonLimit))
        return tooLarge();
    if (a.questions && qsizetype(a.questions->size()) > questionLimit)
        return tooLarge();
    return std::nullopt;
}

Refusal check(const VelkaHistoryPage& page, qint64 textBytes, const QString& threadId,
              const QString& providerGeneration)
{
    // The order of the checks decides which error is reported: a page that is both too large and
    // for another thread comes back as `historyTooLarge`.
    if (textBytes > pageTextLimit)
        return tooLarge();
    if (page.threadId != threadId || page.providerGeneration != providerGeneration)
        return foreign();
    // Both ids equal the caller's by now, so this refuses over-long ids that the caller itself
    // asked with.
    if (bytes(page.threadId) > idLimit || bytes(page.providerGeneration) > idLimit)
        return tooLarge();
    if (qsizetype(page.turns.size()) > turnLimit || qsizetype(page.pendingApprovals.size()) > approvalLimit)
        return tooLarge();

    std::set<QString> turnIds;
    qint64 messageBytes = 0;
    for (const VelkaHistoryPage::Turn& turn : page.turns) {
        if (auto refusal = checkId(turn.id))
            return refusal;
        if (!turnIds.insert(turn.id).second)
            return foreign();
        if (!within(turn.requestId, idLimit))
            return tooLarge();
        for (const VelkaHistoryPage::Message& message : turn.messages) {
            if (message.role != u"user" && message.role != u"assistant")
                return foreign();
            // Summed over all turns: ten turns of 26,214 bytes each pass (262,140), ten of 26,215
            // do not (262,150).
            messageBytes += bytes(message.text);
        }
    }
    if (messageBytes > messageTextLimit)
        return tooLarge();

    // The total is tighter than the single limits together: one approval with all four texts full
    // takes 10,752 bytes, so two such exceed 16,384. Question texts are limited only here.
    qint64 approvalBytes = 0;
    for (const VelkaHistoryPage::Approval& a : page.pendingApprovals) {
        approvalBytes += bytes(a.command) + bytes(a.tool) + bytes(a.input) + bytes(a.reason);
        if (a.questions)
            for (const VelkaHistoryPage::Question& q : *a.questions)
                approvalBytes += bytes(q.id) + bytes(q.header) + bytes(q.question);
    }
    if (approvalBytes > approvalTextLimit)
        return tooLarge();
    for (const VelkaHistoryPage::Approval& a : page.pendingApprovals)
        if (auto refusal = checkApproval(a))
            return refusal;

    // No cursor is accepted, but an empty one is not.
    if (page.nextCursor) {
        if (page.nextCursor->isEmpty())
            return foreign();
        if (bytes(*page.nextCursor) > cursorLimit)
            return tooLarge();
        if (!printableAscii(*page.nextCursor))
            return foreign();
    }
    return std::nullopt;
}

} // namespace

Expected<VelkaHistoryPage, VelkaHistoryPage::ReadError> VelkaHistoryPage::read(const JSONValue& result,
                                                                             const QString& threadId,
                                                                             const QString& providerGeneration)
{
    const auto text = encodeJson(result);
    if (!text)
        return Unexpected{ReadError{text.error()}};
    auto page = decodeJson<VelkaHistoryPage>(*text);
    if (!page)
        return Unexpected{ReadError{page.error()}};
    if (auto refusal = check(*page, text->size(), threadId, providerGeneration))
        return Unexpected{ReadError{*refusal}};
    // `*page` is an lvalue, so without the move the whole page would be copied.
    return std::move(*page);
}

bool VelkaHistoryPage::Approval::hasDisplayablePreview() const
{
    // `questions` is tested for presence, so even an empty list rules out a preview.
    if (truncated || questions)
        return false;
    const auto nonBlank = [](const std::optional<QString>& text) { return text && !text->trimmed().isEmpty(); };
    if (!nonBlank(command) && !nonBlank(tool))
        return false;
    // `checkApproval` applies the same four limits, so this matters for an approval that did not
    // come through `read`.
    return within(command, commandLimit) && within(tool, toolLimit) && within(reason, reasonLimit) &&
           within(input, inputLimit);
}

bool VelkaHistoryPage::Approval::hasUnsafeExecutionText() const
{
    for (const std::optional<QString>* text : {&command, &tool, &input})
        if (*text && ExecutionText::hasUnsafeCharacters(**text, false))
            return true;
    return false;
}

} // namespace pelorin
