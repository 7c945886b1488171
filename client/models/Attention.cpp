/*
 * Applies the rules that give decoded attention records their meaning: whether a proof is still
 * current, whether an approval has lapsed, who asked, and whether an owner direction holds
 * together. The records carry plain strings, so words are compared exactly and an unlisted one
 * ends in a refusal or a general default. No clock is read here; the caller passes the time, and
 * the same record can get a different answer later.
 */
#include "client/models/Attention.h"

#include <QRegularExpression>
#include <QSet>

#include <algorithm>
#include <cmath>
#include <iterator>

namespace pelorin {

namespace {

bool isOneOf(const QString& value, std::initializer_list<const char16_t*> words)
{
    for (const char16_t* word : words)
        if (value == QStringView(word))
            return true;
    return false;
}

// Non-blank, within `limit` UTF-8 bytes, and free of control characters other than tab and line feed.
bool validDirectionText(const QString& text, qsizetype limit)
{
    // Trimming serves the blank test only; the limit counts the bytes of the whole text. With a
    // limit of 160, eighty two-byte letters fit and eighty-one do not.
    if (text.trimmed().isEmpty() || text.toUtf8().size() > limit)
        return false;
    for (const char32_t scalar : text.toUcs4()) {
        // The gap between the ranges lets 0x09 and 0x0A through. Carriage return, 0x0D, is
        // refused, so text with CRLF line ends fails.
        if ((scalar <= 0x08) || (scalar >= 0x0B && scalar <= 0x1F) || scalar == 0x7F)
            return false;
    }
    return true;
}

// `hasMatch` is also true for a match inside the text. The match is whole only because the
// patterns passed in are anchored with `\A` and `\z`.
bool wholeMatch(const QRegularExpression& pattern, const QString& text)
{
    return pattern.match(text).hasMatch();
}

} // namespace

bool verifiesLive(const AttentionProvenance& provenance, double nowMs)
{
    // Asked of every row whenever the inbox is read: the words' lengths are known when compiled.
    static constexpr QStringView liveScope = u"live-session";
    static constexpr QStringView liveBases[] = {u"owned-provider-request", u"process-bound-hook",
                                                u"process-bound-rollout"};
    if (provenance.scope != liveScope)
        return false;
    if (std::find(std::begin(liveBases), std::end(liveBases), QStringView(provenance.basis)) == std::end(liveBases))
        return false;
    if (!provenance.verifiedAt || !std::isfinite(*provenance.verifiedAt))
        return false;
    // Verified at 1,000, a proof holds at 31,000 (age 30,000) but not at 31,001, nor at 999, where
    // the age is -1.
    const double age = nowMs - *provenance.verifiedAt;
    return age >= 0 && age <= attentionProofWindowMs;
}

bool lapsedManagedApproval(const AttentionRow& row, double nowMs)
{
    if (row.source != u"managed" || row.kind != u"approval")
        return false;
    if (row.status == u"expired")
        return true;
    // Counts as lapsed from the very millisecond of `expiresAt`, even while the status still says
    // waiting. Without an expiry a waiting approval never lapses here.
    return row.status == u"waiting" && row.expiresAt && nowMs >= *row.expiresAt;
}

QString provider(const AttentionRow& row)
{
    if (isOneOf(row.source, {u"codex", u"codex-external"}))
        return QStringLiteral("Codex");
    if (isOneOf(row.source, {u"managed", u"zorevu-hook"}))
        return QStringLiteral("Zorevu");
    if (row.source == u"owner")
        return QStringLiteral("Project board");
    if (isOneOf(row.source, {u"dropdir", u"tower"}))
        return QStringLiteral("Agent");
    return QStringLiteral("Session");
}

bool isSavedProjectRequest(const AttentionRow& row)
{
    // Provenance, when present, decides alone: a row from "owner" whose scope is "live-session" is
    // not a saved request. The source counts only when there is no provenance.
    if (row.provenance)
        return row.provenance->scope == u"saved-project" &&
               isOneOf(row.provenance->basis, {u"saved-owner-file", u"saved-dropdir-file"});
    return isOneOf(row.source, {u"owner", u"dropdir"});
}

QString sourceQuestionHeadline(const AttentionRow& row)
{
    if (row.kind == u"question" && !row.summary.trimmed().isEmpty())
        return row.summary;
    return row.title;
}

bool isValid(const AttentionDirection& direction, double nowMs)
{
    // Leading zeros are refused, so each number has one spelling: "choice-0" and "choice-12" pass,
    // "choice-01" does not.
    static const QRegularExpression choiceId(QStringLiteral("\\Achoice-(0|[1-9][0-9]*)\\z"));
    static const QRegularExpression adviceRequestId(QStringLiteral("\\A[A-Za-z0-9._:-]{1,256}\\z"));

    if (!isOneOf(direction.status, {u"required", u"informational", u"needs-review", u"resolved"}))
        return false;
    if (!isOneOf(direction.basis, {u"explicit-request", u"source-review"}))
        return false;
    if (!validDirectionText(direction.question, 2000) || !validDirectionText(direction.why, 2000))
        return false;
    if (direction.options) {
        const auto& options = *direction.options;
        if (direction.status != u"required" || direction.basis != u"source-review")
            return false;
        // An empty list is refused here, unlike an absent one, which skips the whole block.
        if (options.size() < 2 || options.size() > 4)
            return false;
        QSet<QString> seen;
        for (const AttentionDirectionOption& option : options) {
            if (seen.contains(option.choiceId))
                return false;
            seen.insert(option.choiceId);
        }
        for (const AttentionDirectionOption& option : options) {
            if (!wholeMatch(choiceId, option.choiceId) || !validDirectionText(option.label, 160) ||
                !validDirectionText(option.description, 1000))
                return false;
        }
    }
    // An explicit request involves no review, so a review time or an advice id contradicts its
    // basis.
    if (direction.basis == u"explicit-request")
        return !direction.reviewedAt && !direction.adviceRequestId;
    if (!direction.reviewedAt || !std::isfinite(*direction.reviewedAt) || !(*direction.reviewedAt > 0))
        return false;
    if (*direction.reviewedAt > nowMs)
        return false;
    if (!direction.adviceRequestId)
        return true;
    // An advice id is optional, but one that is present is accepted only on a direction that is
    // still required.
    return direction.status == u"required" && wholeMatch(adviceRequestId, *direction.adviceRequestId);
}

} // namespace pelorin
