/*
 * Checks the small pure functions that word model names, approval requests and notification
 * delivery. Each test walks a table of inputs and expected results, with a trace naming the row
 * that failed. In the tables of strings a null pointer stands for an absent optional, which the
 * text helper converts, so absent and empty stay distinct on both the input and the expected side.
 */
#include "client/models/MainModelLabel.h"
#include "client/models/ManagedSessionPhrasing.h"
#include "client/models/ModelEvidenceText.h"
#include "client/models/NotificationPermission.h"

#include <gtest/gtest.h>

#include <optional>

namespace pelorin {
namespace {

// Null becomes no value, while "" becomes a string that is present but empty. The menu and
// evidence tables try both, since a blank name has to behave like a missing one.
std::optional<QString> text(const char* s)
{
    if (!s)
        return std::nullopt;
    return QString::fromUtf8(s);
}

// Puts quotes around a present string, so that in a trace an empty one reads "" and an absent one
// reads (none).
std::string shown(const std::optional<QString>& s) { return s ? '"' + s->toStdString() + '"' : "(none)"; }

TEST(MainModelLabelTest, ProductNames)
{
    struct Case {
        const char* identifier;
        const char* product;  // null: none
    };
    // The whole identifier has to match once case and outer whitespace are set aside.
    // "zorevu-opus-5-5" gives "Opus 5.5", but a suffix as in "opus-5.5-preview", a missing minor
    // number or an inner space gives no product at all.
    const Case cases[] = {
        {"gpt-6-velka", "Velka"},
        {"opus-5.5", "Opus 5.5"},
        {"opus-5-5", "Opus 5.5"},
        {"zorevu-opus-5-5", "Opus 5.5"},
        {"zorevu-opus-5.5", "Opus 5.5"},
        {"ondrel-5.1", "Ondrel 5.1"},
        {"ondrel-5-1", "Ondrel 5.1"},
        {"zorevu-ondrel-5-1", "Ondrel 5.1"},
        {"zorevu-ondrel-5.1", "Ondrel 5.1"},
        // Case and surrounding whitespace, line breaks and Unicode spaces included, do not matter.
        {"  ZoReVu-OPUS-5.5\n", "Opus 5.5"},
        {"\t\u00A0GPT-6-Velka\u2028", "Velka"},
        {"zorevu-opus-5", nullptr},
        {"opus 5.5", nullptr},
        {"opus-5.5-preview", nullptr},
        {"zorevu-opus-5.5x", nullptr},
        {"o pus-5.5", nullptr},
        {"", nullptr},
        {"   ", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.identifier);
        EXPECT_EQ(MainModelLabel::product(QString::fromUtf8(c.identifier)), text(c.product));
    }
}

TEST(MainModelLabelTest, MenuLabels)
{
    struct Case {
        const char* identifier;
        const char* advertised;  // null: not advertised
        const char* label;
    };
    // The advertised name is trimmed and wins unless it is blank or equal to the identifier.
    // Otherwise the product name is used, and failing that the identifier itself, untrimmed. So
    // "opus-5.5" advertised as " opus-5.5 " trims to the identifier and shows "Opus 5.5", while "
    // mystery-7 " has no product and keeps its spaces.
    const Case cases[] = {
        {"opus-5.5", nullptr, "Opus 5.5"},
        {"opus-5.5", "opus-5.5", "Opus 5.5"},
        {"opus-5.5", "   ", "Opus 5.5"},
        {"opus-5.5", "", "Opus 5.5"},
        {"opus-5.5", "  Opus (fast)  ", "Opus (fast)"},
        {"opus-5.5", "\nOpus 5.5 \t", "Opus 5.5"},
        // The identifier is compared as given, so a trimmed name that equals a padded identifier still wins.
        {" opus-5.5", "opus-5.5", "opus-5.5"},
        {"opus-5.5", " opus-5.5 ", "Opus 5.5"},
        {"mystery-7", nullptr, "mystery-7"},
        {"  mystery-7 ", nullptr, "  mystery-7 "},
        {"mystery-7", "Mystery", "Mystery"},
        {"", nullptr, ""},
        {"", " ", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.identifier) + " / " + shown(text(c.advertised)));
        EXPECT_EQ(MainModelLabel::menu(QString::fromUtf8(c.identifier), text(c.advertised)),
                  QString::fromUtf8(c.label));
    }
}

TEST(ModelEvidenceTextTest, Lines)
{
    struct Case {
        const char* requested;
        const char* observed;
        const char* line;
    };
    // Both sides are trimmed and a blank one counts as absent. One remaining name, or two equal
    // ones, gives just that name; "  opus-5.5 " against " ondrel-5.1\t" gives "asked for opus-5.5,
    // ran ondrel-5.1". The comparison respects case, so "Opus-5.5" counts as a different model.
    const Case cases[] = {
        {nullptr, nullptr, nullptr},
        {"", "  ", nullptr},
        {"opus-5.5", nullptr, "opus-5.5"},
        {"opus-5.5", "   ", "opus-5.5"},
        {nullptr, "gpt-6", "gpt-6"},
        {"\n", " gpt-6 ", "gpt-6"},
        {"opus-5.5", "opus-5.5", "opus-5.5"},
        {" opus-5.5", "opus-5.5\n", "opus-5.5"},
        {"opus-5.5", "Opus-5.5", "asked for opus-5.5, ran Opus-5.5"},
        {"  opus-5.5 ", " ondrel-5.1\t", "asked for opus-5.5, ran ondrel-5.1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(shown(text(c.requested)) + " / " + shown(text(c.observed)));
        // With nothing to report the result must be no value rather than an empty line, which is
        // why the expected line goes through the helper as well.
        EXPECT_EQ(ModelEvidenceText::text(text(c.requested), text(c.observed)), text(c.line));
    }
}

TEST(ManagedSessionPhrasingTest, ApprovalTitles)
{
    struct Case {
        const char* tool;
        const char* action;
        const char* title;
    };
    // A null action means the tool has no phrase, and the title then falls back to "use" and the
    // raw name. That name is inserted untouched, so " Bash" leaves two spaces and an empty name
    // leaves a trailing one. The prefix "mcp__" is enough on its own, but "mcp_x" with a single
    // underscore does not qualify.
    const Case cases[] = {
        {"Bash", "run a command", "Zorevu wants to run a command"},
        {"Edit", "edit a file", "Zorevu wants to edit a file"},
        {"MultiEdit", "edit a file", "Zorevu wants to edit a file"},
        {"Write", "write a file", "Zorevu wants to write a file"},
        {"NotebookEdit", "edit a notebook", "Zorevu wants to edit a notebook"},
        {"Read", "read a file", "Zorevu wants to read a file"},
        {"Glob", "search your files", "Zorevu wants to search your files"},
        {"Grep", "search your files", "Zorevu wants to search your files"},
        {"WebFetch", "open a web page", "Zorevu wants to open a web page"},
        {"WebSearch", "search the web", "Zorevu wants to search the web"},
        {"Task", "start a helper", "Zorevu wants to start a helper"},
        {"Agent", "start a helper", "Zorevu wants to start a helper"},
        {"mcp__tracker__create_issue", "use a connected tool", "Zorevu wants to use a connected tool"},
        {"mcp__", "use a connected tool", "Zorevu wants to use a connected tool"},
        // Exact names only: no folding of case, no trimming.
        {"bash", nullptr, "Zorevu wants to use bash"},
        {" Bash", nullptr, "Zorevu wants to use  Bash"},
        {"MCP__x", nullptr, "Zorevu wants to use MCP__x"},
        {"mcp_x", nullptr, "Zorevu wants to use mcp_x"},
        {"Deploy", nullptr, "Zorevu wants to use Deploy"},
        {"", nullptr, "Zorevu wants to use "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.tool);
        const QString tool = QString::fromUtf8(c.tool);
        EXPECT_EQ(ManagedSessionPhrasing::action(tool), text(c.action));
        EXPECT_EQ(ManagedSessionPhrasing::approvalTitle(tool), QString::fromUtf8(c.title));
    }
}

TEST(NotificationPermissionTest, DeliversFollowsTheAlertSettingAndStyle)
{
    struct Case {
        qint64 alertSetting;
        qint64 alertStyle;
        bool delivers;
    };
    // The style counts only when the setting is 2: {2, 0} does not deliver, yet {0, 0} does. An
    // unfamiliar style such as 7 still counts as a style, whereas an unfamiliar setting such as 3
    // or -1 refuses.
    const Case cases[] = {
        {2, 0, false}, {2, 1, true},  {2, 2, true},  {2, 7, true},   // enabled: any style but none
        {0, 0, true},  {0, 1, true},  {0, 2, true},                  // not supported: always
        {1, 0, false}, {1, 1, false}, {1, 2, false},                 // disabled: never
        {3, 2, false}, {-1, 2, false},                               // anything else: never
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "setting " << c.alertSetting << ", style " << c.alertStyle);
        // The authorization status has no say in it.
        for (qint64 status : {0, 1, 2, 3, 4}) {
            // All three members are given as qint64 by position, so swapping two of them would
            // still compile.
            const NotificationPermission reading{status, c.alertSetting, c.alertStyle};
            EXPECT_EQ(reading.delivers(), c.delivers) << "status " << status;
        }
    }
}

} // namespace
} // namespace pelorin
