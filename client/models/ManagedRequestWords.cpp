/*
 * Words a tool request as labelled lines taken from a fixed table of tools and their fields.
 * plainRequest builds the lines, and wordsCoverRequest walks the same table from the input's side
 * to tell whether anything was left out. Both share the table and the length limit, so a change to
 * either affects what is shown and what is claimed to be complete.
 */
#include "client/models/ManagedRequestWords.h"

#include "client/models/CharacterText.h"

#include <QStringList>

#include <vector>

namespace pelorin {

namespace {

struct WordedField {
    const char16_t* field;
    const char16_t* label;
};

// Tool and field names match exactly, letter case included.
const std::vector<WordedField>* wordedFields(const QString& tool)
{
    static const std::vector<std::pair<const char16_t*, std::vector<WordedField>>> table{
        {u"Bash", {{u"command", u"Command: "}, {u"description", u"What it is for: "}}},
        {u"Read", {{u"file_path", u"Read this file: "}}},
        {u"Edit", {{u"file_path", u"Edit this file: "}}},
        {u"MultiEdit", {{u"file_path", u"Edit this file: "}}},
        {u"Write", {{u"file_path", u"Write this file: "}}},
        {u"NotebookEdit", {{u"notebook_path", u"Edit this notebook: "}}},
        {u"Glob", {{u"pattern", u"Search for: "}, {u"path", u"In: "}}},
        {u"Grep", {{u"pattern", u"Search for: "}, {u"path", u"In: "}}},
        {u"WebFetch", {{u"url", u"Open this address: "}}},
        {u"WebSearch", {{u"query", u"Search the web for: "}}},
        {u"Task", {{u"description", u"Start a helper: "}}},
        {u"Agent", {{u"description", u"Start a helper: "}}},
    };
    // The table is static, so the returned pointer stays valid after the call. A null result means
    // the tool is not worded.
    for (const auto& [name, fields] : table)
        if (tool == QStringView(name))
            return &fields;
    return nullptr;
}

constexpr qsizetype wordedLimit = 2000;  // user-perceived characters

} // namespace

namespace ManagedRequestWords {

std::optional<QString> plainRequest(const QString& tool, const JSONValue& input)
{
    const auto* fields = wordedFields(tool);
    if (!fields || !input.object())
        return std::nullopt;
    QStringList lines;
    for (const WordedField& field : *fields) {
        const JSONValue* member = input.member(QString::fromUtf16(field.field));
        // A missing field or one that is not text gets no line; the others are still worded.
        if (!member || !member->string())
            continue;
        QString text = member->string()->trimmed();
        if (text.isEmpty())
            continue;
        // Exactly 2000 characters pass whole; 2001 are cut to the first 2000 and the note is
        // added, so a cut is never silent.
        if (graphemeCount(text) > wordedLimit)
            text = firstGraphemes(text, wordedLimit).toString() + QStringLiteral(" … [cut: the rest is not shown here]");
        lines.append(QString::fromUtf16(field.label) + text);
    }
    if (lines.isEmpty())
        return std::nullopt;
    return lines.join(QLatin1Char('\n'));
}

bool wordsCoverRequest(const QString& tool, const JSONValue& input)
{
    const auto* fields = wordedFields(tool);
    if (!fields || !input.object() || !plainRequest(tool, input))
        return false;
    // Checked from the input's members, since the table alone cannot reveal extra ones. Bash with
    // "command" and "description" as text is covered; adding "timeout": 5 makes it false. An Edit
    // that carries more than "file_path" is not covered either.
    for (const auto& [name, value] : *input.object()) {
        bool listed = false;
        for (const WordedField& field : *fields)
            listed = listed || name == QStringView(field.field);
        // The same trimmed length and limit as in plainRequest, so a text that was cut there never
        // counts as covered.
        if (!listed || !value.string() || graphemeCount(value.string()->trimmed()) > wordedLimit)
            return false;
    }
    return true;
}

} // namespace ManagedRequestWords
} // namespace pelorin
