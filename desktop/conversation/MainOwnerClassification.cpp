/*
 * Wraps an owner's message in a classification prompt and later turns that prompt and its JSON
 * answer back into plain text for the transcript. The three prompt builders share one frame and
 * differ in version digit and contract. For a user turn, display cuts the owner's words out of a
 * matching prompt; for an assistant turn it passes the text through the checks in reply. A failed
 * check returns the text unchanged. The first line of the stored prompt decides which answer shape
 * and which reply limit apply.
 */
#include "desktop/conversation/MainOwnerClassification.h"

#include "client/core/JsonNumber.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>
#include <QLatin1StringView>
#include <QSet>
#include <QStringList>

#include <algorithm>

namespace pelorin::MainOwnerClassification {

namespace {

using Latin1 = QLatin1StringView;

// built writes this directly before the owner's message and display cuts after its first
// occurrence, so the contract texts must not contain it.
const QString footer = QStringLiteral("\nOriginal owner message follows as data:\n");

// Limits ending in Bytes are measured on UTF-8, while projectUnits counts UTF-16 units. A title of
// 80 two-byte letters is 160 bytes and just fits, whereas a project id may hold 160 such letters.
constexpr qsizetype messageBytes = 262144;
constexpr qsizetype decisionBytes = 1024;
constexpr qsizetype projectUnits = 160;
constexpr qsizetype titleBytes = 160;
constexpr qsizetype replyBytes = 32768;
constexpr qsizetype shortReplyBytes = 600;

// All three contracts include this list. Its kinds, reasons and keys have to agree with
// validDisplayDecision, or an answer that follows the prompt would be shown as raw JSON.
const char* const decisionChoices =
    "decision must be one of "
    R"({"kind":"task","projectId":"<registered project>","title":"<task title>"}, )"
    R"({"kind":"non-actionable","reason":"status_question"}, )"
    R"({"kind":"non-actionable","reason":"conversation"}, )"
    R"({"kind":"non-actionable","reason":"duplicate_request"}, )"
    R"({"kind":"needs-context","reason":"project_unknown"}, )"
    R"({"kind":"needs-context","reason":"scope_unclear"}, )"
    R"({"kind":"needs-context","reason":"scope_too_large"}. )";

// The fields and values asked for intent are those validDisplayIntent tests, so the two have to
// change together.
QString contractV4()
{
    return QStringLiteral("Return exactly one JSON object with keys receiptId, decision, intent, and reply. receiptId "
                          "must equal the receipt above. ") +
           QString::fromUtf8(decisionChoices) +
           QStringLiteral("intent must have exactly schemaVersion 1, questionVersion 2, questionId \"owner_intent\", "
                          "choice, and reason. choice is task for task, the same reason for non-actionable, or "
                          "insufficient_evidence for needs-context. reason is null except for insufficient_evidence, "
                          "when it equals the needs-context reason. Do not return confidence or extra fields. Use the "
                          "registered project context for a task. If project or scope is uncertain, choose "
                          "needs-context and ask one focused question in reply; do not claim work was assigned. reply "
                          "is the useful direct answer to the owner in plain language, up to 32768 UTF-8 bytes. For a "
                          "status question, answer from verified context and say when current status is unavailable. "
                          "For a task, acknowledge what will happen and its current status. Do not include commentary "
                          "outside the JSON.");
}

// Versions 2 and 3 share this opening. Its wording has to stay as it is: a rebuilt prompt that
// differs in one character no longer equals the one sent earlier.
QString contractBeginning()
{
    return QStringLiteral("Return exactly one JSON object with keys receiptId, decision, and reply. receiptId must "
                          "equal the receipt above. ") +
           QString::fromUtf8(decisionChoices);
}

QString contractV3()
{
    return contractBeginning() +
           QStringLiteral("Use the registered project context for a task. A status question is non-actionable. reply "
                          "is the useful direct answer to the owner in plain language, up to 32768 UTF-8 bytes. For a "
                          "status question, answer from verified context and say when current status is unavailable. "
                          "For a task, acknowledge what will happen and its current status. Do not include commentary "
                          "outside the JSON.");
}

// The 600 bytes stated here match shortReplyBytes, the limit reply applies when the prompt is
// neither version 3 nor version 4.
QString contractV2()
{
    return contractBeginning() +
           QStringLiteral("Use the registered project context for a task. A status question is non-actionable. reply "
                          "must be a concise, useful direct answer to the owner in plain language, at most 600 bytes. "
                          "For a status question, answer from verified context and say when current status is "
                          "unavailable. For a task, acknowledge what will happen and its current status. Do not include "
                          "markdown or commentary outside the JSON.");
}

// reply recognises the version by the first line including its newline, so that line's form must
// not change. The owner's message goes last and unescaped, which lets display take everything
// after the footer.
QString built(char version, const QString& contract, const QString& receiptID, const QString& original,
              const std::optional<QString>& projectID, const std::vector<QString>& attachments)
{
    // Attachments "a.txt" and "b.txt" become the lines "- a.txt" and "- b.txt", the first standing
    // right after the label. An empty list is written as "none".
    QStringList entries;
    for (const QString& name : attachments)
        entries << QStringLiteral("- ") + name;
    return QStringLiteral("Owner classification v") + QLatin1Char(version) + QStringLiteral("\nReceipt: ") +
           receiptID + QStringLiteral("\nSaved project: ") + projectID.value_or(QStringLiteral("unspecified")) +
           QStringLiteral("\nSaved attachments: ") +
           (entries.isEmpty() ? QStringLiteral("none") : entries.join(QLatin1Char('\n'))) + QLatin1Char('\n') +
           contract + footer + original;
}

// Comparing key sets ignores order and refuses missing and extra keys alike.
QSet<QString> keysOf(const QJsonObject& object)
{
    const QStringList keys = object.keys();
    return QSet<QString>(keys.begin(), keys.end());
}

QSet<QString> setOf(std::initializer_list<const char*> keys)
{
    QSet<QString> out;
    for (const char* key : keys)
        out.insert(QString::fromLatin1(key));
    return out;
}

// Covers U+0000 to U+001F and U+007F. The range U+0080 to U+009F is not counted as control
// characters here.
bool hasControlScalar(const QString& text)
{
    return std::any_of(text.begin(), text.end(), [](QChar c) { return c.unicode() < 0x20 || c.unicode() == 0x7F; });
}

bool isNonEmptyString(const QJsonValue& value)
{
    return value.isString() && !value.toString().isEmpty();
}

// A missing key reads as an undefined value in Qt, so it fails here like any other value that is
// not a string.
bool oneOf(const QJsonValue& value, std::initializer_list<const char*> allowed)
{
    if (!value.isString())
        return false;
    const QString text = value.toString();
    return std::any_of(allowed.begin(), allowed.end(), [&](const char* a) { return text == Latin1(a); });
}

constexpr std::initializer_list<const char*> nonActionableReasons{"status_question", "conversation",
                                                                  "duplicate_request"};
constexpr std::initializer_list<const char*> needsContextReasons{"project_unknown", "scope_unclear",
                                                                 "scope_too_large"};

// Each kind has its own exact key set and its own reasons. A needs-context decision with the
// reason "conversation" fails, because that reason belongs to non-actionable.
bool validDisplayDecision(const QJsonObject& decision)
{
    const QJsonValue kind = decision.value(Latin1("kind"));
    if (!kind.isString())
        return false;
    const QSet<QString> keys = keysOf(decision);
    if (kind.toString() == Latin1("task"))
        return keys == setOf({"kind", "projectId", "title"}) && isNonEmptyString(decision.value(Latin1("projectId"))) &&
               isNonEmptyString(decision.value(Latin1("title")));
    if (kind.toString() == Latin1("non-actionable"))
        return keys == setOf({"kind", "reason"}) && oneOf(decision.value(Latin1("reason")), nonActionableReasons);
    if (kind.toString() == Latin1("needs-context"))
        return keys == setOf({"kind", "reason"}) && oneOf(decision.value(Latin1("reason")), needsContextReasons);
    return false;
}

// Adds limits that apply to version 4 only. reply calls it after validDisplayDecision, which has
// already refused an empty project or title. Other kinds carry neither field and pass.
bool validV4TaskBounds(const QJsonObject& decision)
{
    const QJsonValue kind = decision.value(Latin1("kind"));
    if (!kind.isString() || kind.toString() != Latin1("task"))
        return true;
    const QJsonValue project = decision.value(Latin1("projectId"));
    const QJsonValue title = decision.value(Latin1("title"));
    if (!project.isString() || !title.isString())
        return false;
    const QString projectID = project.toString();
    const QString titleText = title.toString();
    // Comparing with the trimmed copy refuses outer white space instead of removing it, so "
    // alpha" fails and "alpha" passes. The three refused names have a special meaning on
    // JavaScript objects.
    const bool projectFits = projectID.size() <= projectUnits && projectID == projectID.trimmed() &&
                             projectID != Latin1("__proto__") && projectID != Latin1("prototype") &&
                             projectID != Latin1("constructor") && !hasControlScalar(projectID);
    const bool titleFits =
        titleText.toUtf8().size() <= titleBytes && titleText == titleText.trimmed() && !hasControlScalar(titleText);
    return projectFits && titleFits;
}

// The comparison is made on doubles, so 1 and 1.0 both match 1, while the string "1" does not.
bool jsonNumber(const QJsonValue& value, int n)
{
    // A JSON boolean is never a number here, unlike in some readers.
    return value.isDouble() && value.toDouble() == double(n);
}

// The intent restates the decision, so the expected choice and reason are derived from the
// decision and compared with the given ones. The decision must have passed validDisplayDecision
// first.
bool validDisplayIntent(const QJsonObject& intent, const QJsonObject& decision)
{
    if (keysOf(intent) != setOf({"schemaVersion", "questionVersion", "questionId", "choice", "reason"}))
        return false;
    if (!jsonNumber(intent.value(Latin1("schemaVersion")), 1) || !jsonNumber(intent.value(Latin1("questionVersion")), 2))
        return false;
    const QJsonValue questionID = intent.value(Latin1("questionId"));
    if (!questionID.isString() || questionID.toString() != Latin1("owner_intent"))
        return false;
    const QString kind = decision.value(Latin1("kind")).toString();
    const QJsonValue decisionReason = decision.value(Latin1("reason"));
    // For needs-context with "scope_unclear" the expected choice is "insufficient_evidence" and
    // the reason "scope_unclear". For non-actionable with "conversation" the choice is
    // "conversation" and the reason stays null.
    QString choice;
    std::optional<QString> reason;
    if (kind == Latin1("task")) {
        choice = QStringLiteral("task");
    } else if (kind == Latin1("non-actionable")) {
        choice = decisionReason.isString() ? decisionReason.toString() : QString();
    } else if (kind == Latin1("needs-context")) {
        choice = QStringLiteral("insufficient_evidence");
        reason = decisionReason.toString();
    } else {
        return false;
    }
    const QJsonValue givenChoice = intent.value(Latin1("choice"));
    if (!givenChoice.isString() || givenChoice.toString() != choice)
        return false;
    const QJsonValue givenReason = intent.value(Latin1("reason"));
    if (reason)
        return givenReason.isString() && givenReason.toString() == *reason;
    // Only an explicit JSON null passes; an empty string does not. The key check above has already
    // made sure that reason is present.
    return givenReason.isNull();
}

// Gives the answer's reply field only when the text belongs to the sent turn and has exactly the
// expected shape. Every other path gives back the whole text.
QString reply(const QString& text, const MainOwnerDisplayEvidence& evidence)
{
    // Both turn ids must be known and equal, so two absent ids do not count as a match. Without
    // this, a similar JSON answer in another turn could be unpacked.
    if (!evidence.turnID || !evidence.historyTurnID || *evidence.turnID != *evidence.historyTurnID)
        return text;
    // The size is tested before parsing, so text over 262144 bytes is never handed to the parser.
    const QByteArray bytes = text.toUtf8();
    if (bytes.size() > messageBytes)
        return text;
    const auto document = parseJsonObject(bytes);
    if (!document)
        return text;
    const QJsonObject& object = *document;
    const QJsonValue receipt = object.value(Latin1("receiptId"));
    // The receipt ties the answer to this one prompt; an answer that names a different receipt
    // stays visible as it came.
    if (!receipt.isString() || receipt.toString() != evidence.receiptID)
        return text;
    const QJsonValue decisionValue = object.value(Latin1("decision"));
    if (!decisionValue.isObject())
        return text;
    const QJsonObject decision = decisionValue.toObject();
    // The decision is measured after Qt has written it again in compact form, so white space in
    // the received text does not count toward the 1024 bytes.
    if (QJsonDocument(decision).toJson(QJsonDocument::Compact).size() > decisionBytes || !validDisplayDecision(decision))
        return text;
    // The newline is part of the test, so a first line ending in "v40" is not taken for version 4.
    const bool version4 = evidence.prompt.startsWith(Latin1("Owner classification v4\n"));
    // An intent key is required for version 4 and makes an answer to an older prompt invalid.
    const QSet<QString> expected = version4 ? setOf({"receiptId", "decision", "intent", "reply"})
                                            : setOf({"receiptId", "decision", "reply"});
    if (keysOf(object) != expected)
        return text;
    if (version4) {
        const QJsonValue intent = object.value(Latin1("intent"));
        if (!validV4TaskBounds(decision) || !intent.isObject() || !validDisplayIntent(intent.toObject(), decision))
            return text;
    }
    const QJsonValue replyValue = object.value(Latin1("reply"));
    if (!replyValue.isString())
        return text;
    const QString answer = replyValue.toString();
    // Trimming serves only the test for a blank answer; the returned reply keeps its outer white
    // space.
    const bool long_ = version4 || evidence.prompt.startsWith(Latin1("Owner classification v3\n"));
    if (answer.trimmed().isEmpty() || answer.toUtf8().size() > (long_ ? replyBytes : shortReplyBytes))
        return text;
    return answer;
}

} // namespace

// The digit and the contract belong together, because reply chooses its checks by the digit alone.
QString prompt(const QString& receiptID, const QString& original, const std::optional<QString>& projectID,
               const std::vector<QString>& attachments)
{
    return built('4', contractV4(), receiptID, original, projectID, attachments);
}

QString promptV3(const QString& receiptID, const QString& original, const std::optional<QString>& projectID,
                 const std::vector<QString>& attachments)
{
    return built('3', contractV3(), receiptID, original, projectID, attachments);
}

QString promptV2(const QString& receiptID, const QString& original, const std::optional<QString>& projectID,
                 const std::vector<QString>& attachments)
{
    return built('2', contractV2(), receiptID, original, projectID, attachments);
}

// Nothing is replaced unless evidence exists and both generations are equal, so evidence from
// another generation leaves the text as it is.
QString display(const QString& text, LeadMessageRole role, const std::optional<MainOwnerDisplayEvidence>& evidence)
{
    if (!evidence || evidence->operationGeneration != evidence->currentGeneration)
        return text;
    switch (role) {
    case LeadMessageRole::user: {
        // The whole text must equal the stored prompt, so an owner's message that merely contains
        // the footer is left alone.
        if (text != evidence->prompt)
            return text;
        // The first footer is the one built wrote when nothing before it repeats that text. A
        // footer quoted inside the owner's message therefore stays in the result.
        const qsizetype at = text.indexOf(footer);
        return at < 0 ? text : text.mid(at + footer.size());
    }
    case LeadMessageRole::assistant:
        return reply(text, *evidence);
    case LeadMessageRole::unknown:
        break;
    }
    return text;
}

} // namespace pelorin::MainOwnerClassification
