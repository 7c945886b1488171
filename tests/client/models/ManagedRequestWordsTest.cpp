/*
 * Checks the plain sentences made from a tool request and whether those sentences tell the whole
 * of it. plainRequest picks known text fields by tool name and gives no value when nothing usable
 * is left. wordsCoverRequest is stricter: it turns false as soon as a field is unmentioned,
 * unreadable or cut short.
 */
#include "client/models/ManagedRequestWords.h"

#include "tests/client/models/JsonText.h"

#include <gtest/gtest.h>

namespace pelorin::managed_words_test {

using test::json;

// Builds a one-key object directly, which spares the long generated texts from being escaped into
// JSON.
JSONValue objectWith(const char* key, const QString& value)
{
    return JSONValue(JSONValue::Object{{QString::fromUtf8(key), JSONValue(value)}});
}

TEST(ManagedRequestWordsTest, PlainRequest)
{
    const QString cutMarker = QStringLiteral(" … [cut: the rest is not shown here]");
    // One character past the limit of 2,000, so the expected text keeps 2,000 and adds the marker.
    const QString url2001 = QString(2001, QChar(u'u'));
    // 2,001 user-perceived characters, each written as e plus a combining accent.
    QString accents;
    for (int i = 0; i < 2001; ++i)
        accents += QStringLiteral("e\u0301");
    struct Case {
        const char* tool;
        JSONValue input;
        std::optional<QString> words;
    };
    // Text is trimmed, and a blank or non-string field is dropped without losing the others. Tool
    // names are case-sensitive, so read gives nothing. The accents row proves that the limit
    // counts visible characters: 2,000 of them take 4,000 UTF-16 units, hence left(4000).
    const Case cases[] = {
        {"Bash", json(R"({"command":"  npm test\n","description":"Run the tests"})"),
         QStringLiteral("Command: npm test\nWhat it is for: Run the tests")},
        {"Bash", json(R"({"description":"Run the tests","command":42})"), QStringLiteral("What it is for: Run the tests")},
        {"Bash", json(R"({"command":42})"), std::nullopt},
        {"Read", json(R"({"file_path":"  "})"), std::nullopt},
        {"Read", json(R"({"file_path":"/etc/hosts","limit":3})"), QStringLiteral("Read this file: /etc/hosts")},
        {"read", json(R"({"file_path":"/etc/hosts"})"), std::nullopt},
        {"AskUserQuestion", json(R"({"questions":"x"})"), std::nullopt},
        {"Read", json(R"(["file_path"])"), std::nullopt},
        {"Grep", json(R"({"path":"src","pattern":"TODO"})"), QStringLiteral("Search for: TODO\nIn: src")},
        {"NotebookEdit", json(R"({"notebook_path":"a.ipynb"})"), QStringLiteral("Edit this notebook: a.ipynb")},
        {"Agent", json(R"({"description":"Review"})"), QStringLiteral("Start a helper: Review")},
        {"WebFetch", objectWith("url", url2001), "Open this address: " + url2001.left(2000) + cutMarker},
        {"WebSearch", objectWith("query", accents), "Search the web for: " + accents.left(4000) + cutMarker},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.tool);
        EXPECT_EQ(ManagedRequestWords::plainRequest(QString::fromUtf8(c.tool), c.input), c.words);
    }
    // The ellipsis takes three bytes in UTF-8, so the 36-character marker measures 38 bytes.
    EXPECT_EQ(cutMarker.toUtf8().size(), 38);
}

TEST(ManagedRequestWordsTest, WordsCoverRequest)
{
    struct Case {
        const char* tool;
        JSONValue input;
        bool covered;
    };
    // A limit or content field that the words leave out breaks coverage, even though Read still
    // yields a sentence. A blank path counts as covered, but a path of 3 does not. The URL rows
    // pin the edge: 2,000 characters fit, 2,001 are cut.
    const Case cases[] = {
        {"Read", json(R"({"file_path":"a","limit":3})"), false},
        {"Grep", json(R"({"pattern":"TODO"})"), true},
        {"Grep", json(R"({"pattern":"TODO","path":"  "})"), true},
        {"Grep", json(R"({"pattern":"TODO","path":3})"), false},
        {"Write", json(R"({"file_path":"a","content":"b"})"), false},
        {"Read", json(R"({"file_path":" "})"), false},
        {"Other", json(R"({"file_path":"a"})"), false},
        {"WebFetch", objectWith("url", QString(2000, QChar(u'u'))), true},
        {"WebFetch", objectWith("url", QString(2001, QChar(u'u'))), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.tool);
        EXPECT_EQ(ManagedRequestWords::wordsCoverRequest(QString::fromUtf8(c.tool), c.input), c.covered);
    }
}

} // namespace pelorin::managed_words_test
