/*
 * Turns a tool name into the headline of an approval: approvalTitle asks action for a phrase and
 * drops back to the bare tool name when none comes.
 */
#include "client/models/ManagedSessionPhrasing.h"

#include <QLatin1StringView>

#include <array>

namespace pelorin::ManagedSessionPhrasing {

namespace {

struct ToolPhrase {
    const char* tool;
    const char* phrase;
};

constexpr std::array<ToolPhrase, 12> toolPhrases{{
    {"Bash", "run a command"},
    {"Edit", "edit a file"},
    {"MultiEdit", "edit a file"},
    {"Write", "write a file"},
    {"NotebookEdit", "edit a notebook"},
    {"Read", "read a file"},
    {"Glob", "search your files"},
    {"Grep", "search your files"},
    {"WebFetch", "open a web page"},
    {"WebSearch", "search the web"},
    {"Task", "start a helper"},
    {"Agent", "start a helper"},
}};

} // namespace

std::optional<QString> action(QStringView tool)
{
    // The table is searched before the prefix test, and the first equal row wins; "bash" matches
    // no row because the comparison is case-sensitive.
    for (const ToolPhrase& row : toolPhrases)
        if (tool == QLatin1StringView(row.tool))
            return QString::fromLatin1(row.phrase);
    // Tools of connected servers arrive under this prefix, each with a name of its own.
    if (tool.startsWith(QLatin1StringView("mcp__")))
        return QStringLiteral("use a connected tool");
    return std::nullopt;
}

QString approvalTitle(const QString& tool)
{
    // An unlisted name such as "Foo" gives "Zorevu wants to use Foo".
    return QStringLiteral("Zorevu wants to ") + action(tool).value_or(QStringLiteral("use ") + tool);
}

} // namespace pelorin::ManagedSessionPhrasing
