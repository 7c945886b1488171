/*
 * Reads the approvals waiting in a session's metadata, words what can be shown of each, and
 * decides whether an Allow may go ahead. MainApprovals::list() validates the entries and keeps a
 * small input inline, or marks it as cut. That pair, the inline input and its cut mark, then
 * drives the notice, the review content and the refusal. For a full review, fromReply() first
 * turns the computer's reply into a read, and review() combines that read with the inline copy,
 * which serves as the fallback.
 */
#include "desktop/conversation/MainApproval.h"

#include "client/core/Codec.h"
#include "client/models/ExecutionText.h"
#include "client/models/ManagedRequestWords.h"
#include "desktop/conversation/LeadConversationText.h"

#include <cmath>
#include <map>

namespace pelorin {

using namespace Qt::StringLiterals;

namespace {

const QString partsSentence = u"I understand parts of this request are not shown, and I still want to allow it."_s;
const QString nothingSentence = u"I understand nothing of this request is shown, and I still want to allow it."_s;

// Limits count encoded bytes, not QString's UTF-16 units: 100 "é" are 200 bytes and fail a limit
// of 160.
qsizetype utf8Bytes(const QString& text)
{
    return text.toUtf8().size();
}

bool boundedText(const QString* text, qsizetype most)
{
    if (!text)
        return false;
    const qsizetype bytes = utf8Bytes(*text);
    return bytes >= 1 && bytes <= most;
}

// A missing key and a value that is not a string both give null. The pointer refers into the
// entry, so it must not outlive the session's metadata.
const QString* textOf(const JSONValue::Object& entry, const QString& key)
{
    const auto found = entry.find(key);
    return found == entry.end() ? nullptr : found->second.string();
}

MainApproval::ReviewContent whole(const JSONValue& shown)
{
    return {shown, true, std::nullopt, std::nullopt};
}

MainApproval::ReviewContent partial(std::optional<JSONValue> shown, const QString& notice)
{
    const QString& acknowledgement = shown ? partsSentence : nothingSentence;
    return {std::move(shown), false, notice, acknowledgement};
}

} // namespace

// False also when there is no inline input, so a caller must test for the input itself before
// reading false as "nothing found".
bool MainApproval::hasUnsafeExecutionText() const
{
    return input && ExecutionText::hasUnsafeCharactersIn(*input, true);
}

std::optional<QString> MainApproval::notShownReason(const std::optional<QString>&) const
{
    if (toolName == MainApprovals::askUserQuestion)
        return std::nullopt;
    if (!input)
        return u"This request is too large to show here. Open Review details to read it before allowing, or deny it."_s;
    // Hidden characters are reported ahead of a cut when both apply, because they can mislead
    // about the part that is shown. The last sentence is left for input that is complete and
    // readable but not covered by the plain wording.
    const bool unsafe = hasUnsafeExecutionText();
    if (!inputTruncated && !unsafe && ManagedRequestWords::wordsCoverRequest(toolName, *input))
        return std::nullopt;
    if (unsafe)
        return u"This request has hidden or control characters that can make it read as something it is not. Open "
               u"Review details to read it before allowing, or deny it."_s;
    if (inputTruncated)
        return u"Only part of this request could be shown here. Open Review details to read the rest before "
               u"allowing, or deny it."_s;
    return u"Review this request's details before allowing."_s;
}

// The copy read for the review wins over the inline one. When that copy has no input, or the read
// was unavailable, the inline input stands in, and it still counts as whole if it was not cut. The
// two fallbacks differ only in their notices: too large to show, or could not be sent.
MainApproval::ReviewContent MainApproval::review(const MainApprovalReviewRead& read) const
{
    if (const MainApprovalReviewRead::Copy* copy = read.copied()) {
        if (copy->input) {
            if (!copy->inputTruncated)
                return whole(*copy->input);
            return partial(copy->input, u"Parts of this request are not shown here: anything that looked like a "
                                        u"password or key was removed, and anything too large was cut where it is "
                                        u"marked."_s);
        }
        if (!input)
            return partial(std::nullopt, u"Nothing of this request could be shown: it is too large to show, even "
                                         u"here."_s);
        if (!inputTruncated)
            return whole(*input);
        return partial(input, u"This request is too large to show whole, even here, so what is shown is the "
                              u"shorter copy sent with it and parts of it are not shown."_s);
    }
    if (!input)
        return partial(std::nullopt, u"Nothing of this request could be shown: the computer could not send it."_s);
    if (!inputTruncated)
        return whole(*input);
    return partial(input, u"The computer could not send the whole request, so parts of it are not shown here."_s);
}

// The expiry is part of the identity, so an entry listed again with the same id but a new
// expiresAt is another request. The cut mark is left out along with the input.
bool MainApproval::sameRequest(const MainApproval& other) const
{
    using LeadConversationText::same;
    return same(id, other.id) && same(agentID, other.agentID) && same(turnID, other.turnID) &&
           LeadConversationText::sameIdentity(target, other.target) && same(hostScope, other.hostScope) &&
           same(account, other.account) && same(toolName, other.toolName) && expiresAt == other.expiresAt;
}

namespace MainApprovals {

std::optional<qsizetype> compactSize(const JSONValue& value)
{
    const auto text = encodeJson(value);
    if (!text)
        return std::nullopt;
    return text->size();
}

std::optional<JSONValue> inlineInput(const JSONValue* input)
{
    if (!input || !input->object())
        return std::nullopt;
    // A size of exactly 8,192 bytes is kept. Input that is absent, not an object, unwritable or
    // too big all ends as none, so list() notes separately whether any was sent.
    const auto size = compactSize(*input);
    if (!size || *size > inlineInputBytes)
        return std::nullopt;
    return *input;
}

std::vector<MainApproval> list(const Host& host, const RuntimeSession& session, const QString& account, double nowMs)
{
    std::vector<MainApproval> out;
    const JSONValue* pending = session.metadata.member(u"pendingApprovals"_s);
    if (!pending || !pending->array() || !session.turnId)
        return out;
    const JSONValue::Array& all = *pending->array();
    // The cap counts raw entries before validation: of 40, the last 8 are not looked at, even if
    // earlier ones turn out malformed.
    const std::size_t considered = std::min<std::size_t>(all.size(), entriesConsidered);

    // An id given twice names no one approval: every copy goes, valid or not.
    std::map<QString, int> seen;
    for (std::size_t i = 0; i < considered; ++i)
        if (const JSONValue::Object* entry = all[i].object())
            if (const QString* id = textOf(*entry, u"approvalId"_s))
                ++seen[*id];

    const QString scope = LeadConversationText::hostScope(host);
    for (std::size_t i = 0; i < considered; ++i) {
        const JSONValue::Object* entry = all[i].object();
        if (!entry)
            continue;
        const QString* id = textOf(*entry, u"approvalId"_s);
        // The bounds check comes first because it also rejects a null id, which the count lookup
        // would dereference.
        if (!boundedText(id, 160) || seen[*id] > 1)
            continue;
        const QString* turn = textOf(*entry, u"turnId"_s);
        if (!turn || !LeadConversationText::same(*turn, *session.turnId))
            continue;
        const QString* tool = textOf(*entry, u"toolName"_s);
        if (!boundedText(tool, 128))
            continue;
        // The key must be present: an explicit null means no agent, while a missing key or a value
        // of another type drops the entry.
        const auto agent = entry->find(u"agentId"_s);
        if (agent == entry->end() || (!agent->second.isNull() && !boundedText(agent->second.string(), 160)))
            continue;
        const auto expires = entry->find(u"expiresAt"_s);
        const double* expiresAt = expires == entry->end() ? nullptr : expires->second.number();
        // An approval expiring exactly now is already gone: at nowMs 5000, an expiry of 5000 is
        // dropped and 5001 is kept.
        if (!expiresAt || !std::isfinite(*expiresAt) || !(*expiresAt > nowMs))
            continue;

        MainApproval approval;
        approval.id = *id;
        if (const QString* agentID = agent->second.string())
            approval.agentID = *agentID;
        approval.turnID = *turn;
        approval.toolName = *tool;
        approval.expiresAt = *expiresAt;
        approval.target = session.identity;
        approval.hostScope = scope;
        approval.account = account;
        const auto input = entry->find(u"input"_s);
        const bool sentInput = input != entry->end();
        approval.input = sentInput ? inlineInput(&input->second) : std::nullopt;
        const auto cut = entry->find(u"inputTruncated"_s);
        const bool markedCut = cut != entry->end() && cut->second.boolean() && *cut->second.boolean();
        // Input that was sent but not kept counts as cut even without the computer's mark: a
        // 9,000-byte object leaves no input and a true flag. Input that was not sent leaves the
        // flag to the mark alone.
        approval.inputTruncated = markedCut || (sentInput && !approval.input);
        out.push_back(std::move(approval));
    }
    return out;
}

MainApprovalReviewRead fromReply(const MainApproval& approval, const MainApprovalInput& reply)
{
    if (!LeadConversationText::same(reply.approvalId, approval.id))
        return MainApprovalReviewRead::unavailable();
    // A reply without input is still a copy, not unavailable, so review() can tell "too large"
    // from "could not be sent".
    if (!reply.input)
        return MainApprovalReviewRead::copy(std::nullopt, true);
    if (!reply.input->object())
        return MainApprovalReviewRead::unavailable();
    const auto size = compactSize(*reply.input);
    if (!size || *size > wholeInputBytes)
        return MainApprovalReviewRead::unavailable();
    return MainApprovalReviewRead::copy(reply.input, reply.inputTruncated);
}

bool allowableWithoutReview(const MainApproval& approval)
{
    return approval.input && !approval.inputTruncated && !approval.hasUnsafeExecutionText();
}

// Questions are refused first, so having reviewed one does not unlock Allow. For other tools,
// `reviewed` lifts the need for complete inline input and is taken as the caller gives it.
std::optional<QString> allowRefusal(const MainApproval& approval, bool reviewed)
{
    if (approval.toolName == askUserQuestion)
        return questionRefused;
    if (!reviewed && !allowableWithoutReview(approval))
        return notInFullRefused;
    return std::nullopt;
}

} // namespace MainApprovals
} // namespace pelorin
