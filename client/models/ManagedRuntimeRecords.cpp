/*
 * Holds the rules for managed sessions: which approvals are still open, how a request is
 * displayed, which answers it accepts, and what a launch may use and has created. Loose JSON
 * inside metadata, inputs and receipts goes through readAs, so nested data meets the same decoding
 * rules as a whole reply. For an approval, displayTruncated and questions both feed accepts, which
 * refuses as soon as either fails.
 */
#include "client/models/ManagedRuntimeRecords.h"

#include "client/models/CharacterText.h"
#include "client/models/JsonTextSink.h"
#include "client/models/RuntimeClientError.h"

#include <algorithm>
#include <cmath>
#include <set>

namespace pelorin {

using namespace Qt::StringLiterals;

namespace {

// A JSON value read as a record by writing it out and reading the text back, so the record's own
// decoding rules (required keys, exact types) decide.
template <class T>
Expected<T, DecodeError> readAs(const JSONValue& value)
{
    const auto text = writeJsonText(value);
    if (!text)
        return Unexpected{text.error()};
    return decodeJson<T>(*text);
}

bool contains(const auto& range, const QString& value)
{
    return std::find(range.begin(), range.end(), value) != range.end();
}

} // namespace

std::vector<QString> ManagedSessionGrant::lines() const
{
    std::vector<QString> lines = rules;
    lines.reserve(rules.size() + directories.size());
    for (const QString& directory : directories)
        lines.push_back(u"Use files in "_s + directory);
    return lines;
}

bool ManagedApproval::isCurrent(const RuntimeSession& record, double nowMs) const
{
    // Every condition must hold at once, because the record may have moved on since the approval
    // was listed. An approval that expires exactly at nowMs is already over, and the finite check
    // keeps an infinite expiry from staying open forever.
    return record.identity.provider == "managed-zorevu"_L1 && record.managedVerified() &&
           contains(record.actions(), u"approval.respond"_s) && record.turnId == turnId &&
           record.aliases().contains(sessionId) && std::isfinite(expiresAt) && expiresAt > nowMs;
}

Expected<std::vector<ManagedApproval>, DecodeError> managedApprovals(const RuntimeSession& session)
{
    const JSONValue* approvals = session.metadata.member(u"approvals"_s);
    // No "approvals" member means nothing is pending, which is not an error; a member that cannot
    // be read is, so callers can tell the two apart.
    if (!approvals)
        return std::vector<ManagedApproval>{};
    return readAs<std::vector<ManagedApproval>>(*approvals);
}

QString ManagedApprovalDetails::displayText() const
{
    const auto pretty = writePrettyJsonText(input);
    if (!pretty)
        return u"Request details could not be displayed."_s;
    // The writer escapes lone surrogates, so its bytes are always UTF-8.
    const QString text = QString::fromUtf8(*pretty);
    // The cut leaves no mark in the text, so displayTruncated must be asked whether this is
    // everything.
    return firstGraphemes(text, displayCharacters).toString();
}

bool ManagedApprovalDetails::displayTruncated() const
{
    // Judged by the compact size first, so an oversized input is never pretty-printed here.
    const auto compact = writeJsonText(input);
    // Counts UTF-8 bytes, not characters: 16,000 bytes pass and 16,001 count as truncated.
    if (!compact || compact->size() > compactBytes)
        return true;
    // Indentation can push a deeply nested input past the limit although its compact form was
    // small. displayText never exceeds 20,000 characters, so reaching that number is the only sign
    // of a cut, and a text of exactly that length counts as cut too.
    return graphemeCount(displayText()) >= displayCharacters;
}

std::optional<std::vector<ManagedQuestion>> ManagedApprovalDetails::questions() const
{
    const JSONValue* questions = input.member(u"questions"_s);
    if (!questions)
        return std::nullopt;
    auto read = readAs<std::vector<ManagedQuestion>>(*questions);
    if (!read)
        return std::nullopt;
    return std::move(*read);
}

bool ManagedApprovalDetails::accepts(const std::map<QString, QString>& answers) const
{
    if (approval.tool != "AskUserQuestion"_L1 || displayTruncated())
        return false;
    const auto asked = questions();
    if (!asked || asked->empty())
        return false;
    std::set<QString> texts;
    for (const ManagedQuestion& question : *asked)
        texts.insert(question.question);
    // Answers are keyed by question text, so two questions both reading "Which one?" collapse into
    // one entry (1 against 2) and the request is refused.
    if (texts.size() != asked->size() || answers.size() != texts.size())
        return false;
    // The counts already match and map keys are distinct, so if every key is an asked question, no
    // question is left unanswered.
    return std::all_of(answers.begin(), answers.end(), [&](const auto& answer) {
        return texts.contains(answer.first) && !answer.second.trimmed().isEmpty();
    });
}

namespace ManagedLaunch {

std::vector<QString> availableModels(const ManagedLaunchOptions& options, const QString& account)
{
    const auto found = std::find_if(options.accounts.begin(), options.accounts.end(),
                                    [&](const ManagedLaunchOptions::Account& a) { return a.name == account; });
    if (found == options.accounts.end())
        return {};
    // Tests for the presence of a list, not its contents, so an account's empty list is returned
    // as it is.
    return found->models ? *found->models : options.models;
}

Expected<RuntimeIdentity, QString> createdTarget(const std::optional<RuntimeReceipt>& receipt,
                                                 const RuntimeIdentity& launcher)
{
    const auto wrong = [] { return Unexpected{RuntimeClientError::wrongIdentity().description()}; };
    // The receipt must be for this exact launcher and action; otherwise an acknowledged receipt of
    // another operation could pass for a new session.
    if (!receipt || !receipt->acknowledged() || receipt->target != launcher || receipt->action != "session.start"_L1)
        return wrong();
    const JSONValue* member = receipt->result.member(u"identity"_s);
    if (!member)
        return wrong();
    auto identity = readAs<RuntimeIdentity>(*member);
    if (!identity)
        return Unexpected{identity.error().message()};
    // Decoding only proves that the keys exist. The host must match the launcher's, and empty
    // nativeId or generation strings, which decode without error, are refused here.
    if (identity->provider != "managed-zorevu"_L1 || identity->hostId != launcher.hostId ||
        identity->nativeId.isEmpty() || identity->generation.isEmpty())
        return wrong();
    return std::move(*identity);
}

} // namespace ManagedLaunch
} // namespace pelorin
