/*
 * Turns runtime events of two providers into activity feed rows, and reported gaps into one-line
 * labels. Both entry points first check the provider, the event kind, the host and that the
 * payload is an object. A row is then built by one of two builders, which test the payload fields
 * before they fill anything, so a row is either complete or absent. Previews pass through one size
 * limit and one display step, and a missing preview leaves a notice in its place. No state is kept
 * between calls.
 */
#include "desktop/conversation/ManagedToolActivity.h"

#include "client/models/LeadText.h"

#include <QLatin1StringView>
#include <QStringList>

#include <cmath>

namespace pelorin {

namespace {

using Latin1 = QLatin1StringView;

constexpr qsizetype identityBytes = 128;
constexpr qsizetype toolNameBytes = 64;
constexpr qsizetype previewBytes = 2048;
constexpr double exitCodeLimit = 1'000'000;

const JSONValue* memberOf(const JSONValue::Object& payload, const char* key)
{
    const auto it = payload.find(QString::fromLatin1(key));
    return it == payload.end() ? nullptr : &it->second;
}

// An explicit JSON null counts the same as a missing member, so optional fields may be left out
// either way.
bool absentOrNull(const JSONValue* value)
{
    return !value || value->isNull();
}

// The result is a count of bytes, not of characters: "a" is 1, "é" is 2 and "€" is 3. A surrogate
// without its partner falls to the last branch and counts as 3.
qsizetype utf8Length(QStringView text)
{
    // Counted without making a copy: two units for a pair, which is four bytes.
    qsizetype bytes = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t c = text[i].unicode();
        if (c < 0x80)
            bytes += 1;
        else if (c < 0x800)
            bytes += 2;
        else if (QChar::isHighSurrogate(c) && i + 1 < text.size() && QChar::isLowSurrogate(text[i + 1].unicode())) {
            bytes += 4;
            // Steps over the low half of the pair, which would otherwise be counted again as three
            // more bytes.
            ++i;
        } else
            bytes += 3;
    }
    return bytes;
}

bool isIdentityText(const QString& text)
{
    // Checking the length first keeps the loop below to at most 128 units, however long the input
    // is.
    if (text.isEmpty() || text.size() > identityBytes)
        return false;
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        const bool allowed = (u >= u'0' && u <= u'9') || (u >= u'a' && u <= u'z') || (u >= u'A' && u <= u'Z') ||
                             u == u'-' || u == u'.' || u == u':' || u == u'_';
        if (!allowed)
            return false;
    }
    return true;  // ASCII only, so the length in units is the length in bytes
}

std::optional<QString> identity(const JSONValue::Object& payload, const char* key)
{
    const JSONValue* value = memberOf(payload, key);
    if (!value || !value->string() || !isIdentityText(*value->string()))
        return std::nullopt;
    return *value->string();
}

bool validOptionalString(const JSONValue::Object& payload, const char* key)
{
    const JSONValue* value = memberOf(payload, key);
    return absentOrNull(value) || value->string();
}

bool validOptionalBoolean(const JSONValue::Object& payload, const char* key)
{
    const JSONValue* value = memberOf(payload, key);
    return absentOrNull(value) || value->boolean();
}

// Accepts a JSON number only if it has no fraction: 3.0 gives 3, while 3.5, NaN and infinity give
// none. The range test must come before the cast, because converting a double that does not fit is
// undefined behaviour.
std::optional<qint64> wholeNumber(const JSONValue* value)
{
    if (!value || !value->number())
        return std::nullopt;
    const double n = *value->number();
    // Doubles at or beyond 2^63 do not fit, and -2^63 is the lowest that does.
    if (!std::isfinite(n) || std::trunc(n) != n || n < -9223372036854775808.0 || n >= 9223372036854775808.0)
        return std::nullopt;
    return qint64(n);
}

bool validOptionalInteger(const JSONValue::Object& payload, const char* key)
{
    const JSONValue* value = memberOf(payload, key);
    if (absentOrNull(value))
        return true;
    const auto n = wholeNumber(value);
    // The magnitude is taken as a double because the lowest qint64 has no positive counterpart, so
    // an integer abs would overflow on it. The limit is inclusive: 1000000 and -1000000 both pass.
    return n && std::abs(double(*n)) <= exitCodeLimit;
}

bool validOptionalIdentity(const JSONValue::Object& payload, const char* key)
{
    const JSONValue* value = memberOf(payload, key);
    return absentOrNull(value) || identity(payload, key).has_value();
}

std::optional<QString> boundedPreview(const QString* source)
{
    // The limit applies to the raw text, before the display step. A text of 2048 bytes is kept and
    // one of 2049 is dropped whole, not cut.
    if (!source || source->isEmpty() || utf8Length(*source) > previewBytes)
        return std::nullopt;
    QString shown = LeadText::display(*source);
    if (shown.isEmpty())
        return std::nullopt;
    return shown;
}

const QString* stringOf(const JSONValue::Object& payload, const char* key)
{
    const JSONValue* value = memberOf(payload, key);
    return value ? value->string() : nullptr;
}

// Three outcomes stay apart: true, false, and none for a member that is missing or not a boolean.
// Callers rely on this to tell a reported false from no report.
std::optional<bool> booleanOf(const JSONValue::Object& payload, const char* key)
{
    const JSONValue* value = memberOf(payload, key);
    return value && value->boolean() ? std::optional(*value->boolean()) : std::nullopt;
}

std::optional<QString> joinedNotices(const QStringList& notices)
{
    return notices.isEmpty() ? std::nullopt : std::optional(notices.join(QStringLiteral(" · ")));
}

// Called once the preview is known to be missing. Only an oversized source gets the "over limit"
// wording; an absent or empty one, or one that displays as nothing, gets the plain wording.
QString omittedNotice(const QString* source)
{
    return source && utf8Length(*source) > previewBytes ? QStringLiteral("Preview omitted (over limit)")
                                                         : QStringLiteral("Preview omitted");
}

bool sameHost(const RuntimeEvent& event)
{
    return event.hostId == event.session.hostId && event.seq >= 1;
}

std::optional<ManagedToolActivity> mainAgentTool(const RuntimeEvent& event, const JSONValue::Object& payload)
{
    const bool started = event.kind == Latin1("velka.tool.started");
    const bool completed = event.kind == Latin1("velka.tool.completed");
    // Both "command" and "text" are checked for every kind, though a row shows only one of them. A
    // wrongly typed "text" therefore drops even a started row.
    if (event.session.nativeId != Latin1("main") || !identity(payload, "threadId") || !identity(payload, "turnId") ||
        !identity(payload, "callId") || !validOptionalString(payload, "command") || !validOptionalString(payload, "text") ||
        !validOptionalBoolean(payload, "truncated") || !validOptionalInteger(payload, "exitCode"))
        return std::nullopt;
    ManagedToolActivity row;
    row.title = QStringLiteral("Command");
    if (completed) {
        // The exit code has already passed its type and range check, so none here means it was
        // absent or null. Any non-zero code is a failure, negative ones included: 127 gives
        // "Failed (exit 127)".
        const auto exitCode = wholeNumber(memberOf(payload, "exitCode"));
        if (!exitCode)
            row.status = QStringLiteral("Finished · exit unknown");
        else if (*exitCode == 0)
            row.status = QStringLiteral("Completed");
        else
            row.status = QStringLiteral("Failed (exit ") + QString::number(*exitCode) + QLatin1Char(')');
    } else {
        // Reached for output events as well as started ones, since neither ends the command.
        row.status = QStringLiteral("Running");
    }
    row.previewLabel = started ? QStringLiteral("Command") : QStringLiteral("Output");
    const QString* source = stringOf(payload, started ? "command" : "text");
    row.preview = boundedPreview(source);
    QStringList notices;
    if (!row.preview)
        notices << omittedNotice(source);
    // An empty optional does not equal true, so a missing flag adds no notice. An oversized
    // preview with the flag set reads "Preview omitted (over limit) · Truncated by computer".
    if (booleanOf(payload, "truncated") == true)
        notices << QStringLiteral("Truncated by computer");
    row.previewNotice = joinedNotices(notices);
    return row;
}

std::optional<ManagedToolActivity> leadPersonaTool(const RuntimeEvent& event, const JSONValue::Object& payload)
{
    const bool started = event.kind == Latin1("ondrel.tool.started");
    const QString* toolName = stringOf(payload, "toolName");
    // The null test on the tool name must stay ahead of the tests that dereference it. "requestId"
    // may be missing, but if present it must be a well-formed identity.
    if (!identity(payload, "turnId") || !identity(payload, "toolUseId") || !validOptionalIdentity(payload, "requestId") ||
        !toolName || toolName->isEmpty() || utf8Length(*toolName) > toolNameBytes ||
        !validOptionalString(payload, "text") || !validOptionalBoolean(payload, "complete") ||
        !validOptionalBoolean(payload, "success"))
        return std::nullopt;
    // Walks whole code points, not UTF-16 units. A single control character, such as a tab or line
    // feed, rejects the event.
    for (const char32_t scalar : toolName->toUcs4())
        if (QChar::category(scalar) == QChar::Other_Control)
            return std::nullopt;
    const QString title = LeadText::display(*toolName);
    // Trimming serves only this test for a blank name; the title itself is kept untrimmed.
    if (title.trimmed().isEmpty())
        return std::nullopt;
    ManagedToolActivity row;
    row.title = title;
    if (started) {
        row.status = QStringLiteral("Running");
    } else {
        const auto success = booleanOf(payload, "success");
        row.status = !success ? QStringLiteral("Finished · result unknown")
                     : *success ? QStringLiteral("Completed")
                                : QStringLiteral("Failed");
    }
    row.previewLabel = started ? QStringLiteral("Input preview") : QStringLiteral("Output preview");
    const QString* source = stringOf(payload, "text");
    row.preview = boundedPreview(source);
    QStringList notices;
    if (!row.preview)
        notices << omittedNotice(source);
    // Only an explicit false marks the preview as incomplete; a missing flag says nothing.
    if (booleanOf(payload, "complete") == false)
        notices << QStringLiteral("Preview incomplete");
    row.previewNotice = joinedNotices(notices);
    return row;
}

} // namespace

std::optional<ManagedToolActivity> ManagedToolActivity::present(const RuntimeEvent& event)
{
    const JSONValue::Object* payload = event.payload.object();
    // The builders take the payload by reference, so it must be known to be an object before
    // either is called.
    if (!sameHost(event) || !payload)
        return std::nullopt;
    const QString& provider = event.session.provider;
    // Provider and kind must match as a pair: a "velka.tool.started" event from "ondrel-lead"
    // gives no row.
    if (provider == Latin1("velka-main") &&
        (event.kind == Latin1("velka.tool.started") || event.kind == Latin1("velka.tool.output") ||
         event.kind == Latin1("velka.tool.completed")))
        return mainAgentTool(event, *payload);
    if (provider == Latin1("ondrel-lead") &&
        (event.kind == Latin1("ondrel.tool.started") || event.kind == Latin1("ondrel.tool.finished")))
        return leadPersonaTool(event, *payload);
    return std::nullopt;
}

std::optional<QString> ManagedActivityGap::label(const RuntimeEvent& event)
{
    const QString& provider = event.session.provider;
    // The "velka-main" provider must also name the session "main", as its tool rows require;
    // "ondrel-lead" has no such condition.
    const bool report = (provider == Latin1("velka-main") && event.session.nativeId == Latin1("main") &&
                         event.kind == Latin1("velka.activity.gap")) ||
                        (provider == Latin1("ondrel-lead") && event.kind == Latin1("ondrel.activity.gap"));
    const JSONValue::Object* payload = event.payload.object();
    if (!report || !sameHost(event) || !payload)
        return std::nullopt;
    const QString* reason = stringOf(*payload, "reason");
    const auto from = wholeNumber(memberOf(*payload, "fromSeq"));
    const auto to = wholeNumber(memberOf(*payload, "toSeq"));
    // Sequence numbers start at 1 and the range may not run backwards. Equal ends are valid and
    // describe a gap of one event.
    if (!reason || !from || *from <= 0 || !to || *to < *from)
        return std::nullopt;
    QString text;
    // Only these two reasons have a wording; any other gives no label.
    if (*reason == Latin1("malformed_activity"))
        text = QStringLiteral("Some activity could not be read");
    else if (*reason == Latin1("owner_retention"))
        text = QStringLiteral("Earlier activity unavailable");
    else
        return std::nullopt;
    // Both ends are printed, even when equal. With "owner_retention", 4 and 9, the label is
    // "Earlier activity unavailable · events 4–9".
    return text + QStringLiteral(" · events ") + QString::number(*from) + QChar(0x2013) + QString::number(*to);
}

} // namespace pelorin
