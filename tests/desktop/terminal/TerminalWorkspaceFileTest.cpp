/*
 * Checks the saved form of a terminal workspace in both directions: the exact text written for a
 * record, and which texts are read back, refused or tolerated. The tests start from one sample
 * workspace, encode it, and either change the record before encoding or replace a piece of the
 * encoded text afterwards. Reading returns the record or a sentence that explains the refusal, and
 * a file with one broken part is refused completely. Layouts, intents and directions are also
 * encoded and decoded on their own, where their JSON form is easier to see.
 */
#include "desktop/terminal/TerminalWorkspaceRecords.h"

#include <gtest/gtest.h>

#include <QTimeZone>

namespace pelorin {
namespace {

// These ids are given in lower case, while the written file has them in upper case. Replacements
// in the encoded text must therefore use the upper-case spelling.
const QUuid fileWorkspaceID = QUuid::fromString(QStringLiteral("01234567-89ab-cdef-0123-456789abcdef"));
const QUuid fileOwnerToken = QUuid::fromString(QStringLiteral("fedcba98-7654-3210-fedc-ba9876543210"));
const QUuid fileTabID = QUuid::fromString(QStringLiteral("aaaaaaaa-0000-4000-8000-000000000001"));
const QUuid filePaneA = QUuid::fromString(QStringLiteral("bbbbbbbb-0000-4000-8000-00000000000a"));
const QUuid filePaneB = QUuid::fromString(QStringLiteral("bbbbbbbb-0000-4000-8000-00000000000b"));

// Builds the times used in the sample. The second 1,800,000,000 is 2027-01-15T08:00:00Z, so adding
// 50 gives 08:00:50 and adding 100 gives 08:01:40 in the file.
QDateTime fileUtc(qint64 seconds) { return QDateTime::fromSecsSinceEpoch(seconds, Qt::UTC); }

// One tab of two panes split side by side, one confirmed session and one still intended.
TerminalWorkspaceRecord sampleFileWorkspace()
{
    TerminalWorkspaceRecord workspace;
    workspace.workspaceID = fileWorkspaceID;
    workspace.ownerToken = fileOwnerToken;
    workspace.socketFileName = QStringLiteral("c-01234567.sock");
    TerminalTabRecord tab;
    tab.id = fileTabID;
    tab.title = QStringLiteral("Build");
    tab.panes = {filePaneA, filePaneB};
    tab.layout = TerminalSplitNode::horizontal({TerminalSplitNode::pane(filePaneA), TerminalSplitNode::pane(filePaneB)});
    // The focus is on the second pane, so a reader that fell back to the first pane would not give
    // an equal record.
    tab.focusedPane = filePaneB;
    workspace.tabs = {tab};

    TerminalSessionRecord confirmed;
    // A session has the same id as the pane it runs in, which is how the two lists of the
    // workspace belong together.
    confirmed.id = filePaneA;
    confirmed.name = QStringLiteral("pel-build-a1b2");
    confirmed.title = QStringLiteral("Build");
    confirmed.workingDirectory = QStringLiteral("/home/owner/src");
    confirmed.createdAt = fileUtc(1'800'000'000);
    confirmed.intent = TerminalSessionIntent::confirmed;
    confirmed.receipt = TerminalSessionReceipt{QStringLiteral("$0"), 1'800'000'001, fileUtc(1'800'000'002)};
    // This session has all its optional fields set, including a closed flag that is false. It
    // makes a round trip cover them, and shows that false is stored and not treated as absent.
    confirmed.endedAt = fileUtc(1'800'000'100);
    confirmed.endedReason = QStringLiteral("exited");
    confirmed.closedFromWorkspace = false;

    // Only the required fields are filled in here. The intent stays at the record's default and
    // the optional fields stay empty, so their keys are left out of the file.
    TerminalSessionRecord intended;
    intended.id = filePaneB;
    intended.name = QStringLiteral("pel-term-c3d4");
    intended.title = QStringLiteral("Terminal");
    intended.workingDirectory = QStringLiteral("/");
    intended.createdAt = fileUtc(1'800'000'050);
    workspace.sessions = {confirmed, intended};
    return workspace;
}

// Encodes a workspace for the other tests. It has to use EXPECT because a failing ASSERT returns
// without a value, which only a void function can do. On failure it returns empty bytes, which the
// reader refuses, so the calling test fails too.
QByteArray encodedFile(const TerminalWorkspaceRecord& workspace)
{
    const auto bytes = encodeTerminalWorkspace(workspace);
    EXPECT_TRUE(bytes.has_value()) << (bytes ? "" : bytes.error().toStdString());
    return bytes ? *bytes : QByteArray();
}

TEST(TerminalWorkspaceFileTest, WritesSortedKeysTwoSpaceIndentsUpperCaseIDsAndEscapedSlashes)
{
    TerminalWorkspaceRecord workspace = sampleFileWorkspace();
    // Keeps the confirmed session, which comes first, and drops the intended one. Its optional end
    // fields are then cleared, so the text below also shows that an empty field leaves no key
    // behind.
    workspace.sessions.resize(1);
    workspace.sessions[0].endedAt.reset();
    workspace.sessions[0].endedReason.reset();
    workspace.sessions[0].closedFromWorkspace.reset();
    // The tab still lists both panes while the layout now shows one. Encoding writes the two as
    // they are and does not bring them into line.
    workspace.tabs[0].layout = TerminalSplitNode::pane(filePaneA);

    // In a raw string the backslashes before the slashes are real bytes of the file. The
    // comparison is exact, so the spaces on both sides of the colons, the order of the keys and
    // the line feed at the end are all part of the format.
    const QByteArray expected = R"({
  "ownerToken" : "FEDCBA98-7654-3210-FEDC-BA9876543210",
  "schemaVersion" : 2,
  "sessions" : [
    {
      "createdAt" : "2027-01-15T08:00:00Z",
      "id" : "BBBBBBBB-0000-4000-8000-00000000000A",
      "intent" : "confirmed",
      "name" : "pel-build-a1b2",
      "receipt" : {
        "confirmedAt" : "2027-01-15T08:00:02Z",
        "sessionCreatedEpoch" : 1800000001,
        "tmuxSessionID" : "$0"
      },
      "title" : "Build",
      "workingDirectory" : "\/home\/owner\/src"
    }
  ],
  "socketFileName" : "c-01234567.sock",
  "tabs" : [
    {
      "focusedPane" : "BBBBBBBB-0000-4000-8000-00000000000B",
      "id" : "AAAAAAAA-0000-4000-8000-000000000001",
      "layout" : {
        "pane" : {
          "_0" : "BBBBBBBB-0000-4000-8000-00000000000A"
        }
      },
      "panes" : [
        "BBBBBBBB-0000-4000-8000-00000000000A",
        "BBBBBBBB-0000-4000-8000-00000000000B"
      ],
      "title" : "Build"
    }
  ],
  "workspaceID" : "01234567-89AB-CDEF-0123-456789ABCDEF"
}
)";
    EXPECT_EQ(encodedFile(workspace), expected);
}

TEST(TerminalWorkspaceFileTest, ARecordReadsBackEqualAndStringsSurviveEscaping)
{
    TerminalWorkspaceRecord workspace = sampleFileWorkspace();
    // The title mixes what JSON must escape, such as quotes, backslashes and control characters,
    // with text beyond ASCII, including an emoji that takes two UTF-16 units. The space after \x07
    // is needed: a hex escape in C++ takes in all hex digits that follow, and the letters c, a and
    // f are hex digits.
    workspace.tabs[0].title = QStringLiteral("quote \" back\\slash tab\t nl\n bell\x07 caf\u00e9 \U0001F600 a/b");
    // The layout becomes v[h[A, B], h[], v[A]]. The empty split and the split with one child must
    // come back as they are, since reading does not collapse a tree the way removing a pane does.
    workspace.tabs[0].layout = TerminalSplitNode::vertical(
        {workspace.tabs[0].layout, TerminalSplitNode::horizontal({}), TerminalSplitNode::vertical({TerminalSplitNode::pane(filePaneA)})});
    const auto decoded = readStoredTerminalWorkspace(encodedFile(workspace));
    // GoogleTest evaluates the streamed message only when the check fails, so error() is not
    // called on a result that holds a workspace.
    ASSERT_TRUE(decoded.has_value()) << decoded.error().toStdString();
    EXPECT_EQ(*decoded, workspace);
    EXPECT_EQ(qHash(*decoded), qHash(workspace));
}

TEST(TerminalWorkspaceFileTest, TheLayoutTravelsUnderItsCaseKeyAndUnderscoreZero)
{
    // A node is an object whose key names its kind, and the payload sits one level further down
    // under _0: an id for a pane, an array of nodes for a split.
    const TerminalSplitNode layout = TerminalSplitNode::horizontal({TerminalSplitNode::pane(filePaneA), TerminalSplitNode::pane(filePaneB)});
    const auto json = encode(layout);
    ASSERT_TRUE(json.has_value());
    EXPECT_EQ(jsonText(*json),
              QByteArray(R"({"horizontal":{"_0":[{"pane":{"_0":"BBBBBBBB-0000-4000-8000-00000000000A"}},)"
                         R"({"pane":{"_0":"BBBBBBBB-0000-4000-8000-00000000000B"}}]}})"));
}

TEST(TerminalWorkspaceFileTest, SplitNodesReadOnlyWithExactlyOneCaseKey)
{
    // The quotes are part of the text, so it can stand in the place of %1 as a complete JSON
    // string.
    const QString a = QStringLiteral("\"bbbbbbbb-0000-4000-8000-00000000000a\"");
    struct Case {
        const char* name;
        QString json;
        std::optional<TerminalSplitNode> expected;
    };
    // Only the known keys pane, horizontal and vertical are counted, so zoomed beside pane is
    // ignored while pane beside vertical is refused. The keys are case-sensitive, and Pane counts
    // as unknown. QUuid itself can parse an id in braces, so refusing that spelling is a rule of
    // the reader. One bad child makes the whole split fail.
    const Case cases[] = {
        {"a pane in lower case", QStringLiteral(R"({"pane":{"_0":%1}})").arg(a), TerminalSplitNode::pane(filePaneA)},
        {"an unknown key beside the case key", QStringLiteral(R"({"pane":{"_0":%1},"zoomed":true})").arg(a),
         TerminalSplitNode::pane(filePaneA)},
        {"an extra key beside _0", QStringLiteral(R"({"vertical":{"_0":[],"_1":5}})"), TerminalSplitNode::vertical({})},
        {"a split of one", QStringLiteral(R"({"vertical":{"_0":[{"pane":{"_0":%1}}]}})").arg(a),
         TerminalSplitNode::vertical({TerminalSplitNode::pane(filePaneA)})},
        {"two case keys", QStringLiteral(R"({"pane":{"_0":%1},"vertical":{"_0":[]}})").arg(a), std::nullopt},
        {"no case key", QStringLiteral(R"({"Pane":{"_0":%1}})").arg(a), std::nullopt},
        {"an empty object", QStringLiteral("{}"), std::nullopt},
        {"a bare UUID payload", QStringLiteral(R"({"pane":%1})").arg(a), std::nullopt},
        {"no _0", QStringLiteral(R"({"horizontal":{"children":[]}})"), std::nullopt},
        {"a null case value", QStringLiteral(R"({"pane":null})"), std::nullopt},
        {"a braced UUID", QStringLiteral(R"({"pane":{"_0":"{bbbbbbbb-0000-4000-8000-00000000000a}"}})"), std::nullopt},
        {"a bad child", QStringLiteral(R"({"horizontal":{"_0":[{"pane":{"_0":%1}},{"side":{}}]}})").arg(a),
         std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto node = decodeJson<TerminalSplitNode>(c.json.toUtf8());
        // Both sides must agree on whether there is a node before either is dereferenced.
        ASSERT_EQ(node.has_value(), c.expected.has_value()) << (node ? "" : node.error().message().toStdString());
        if (node) {
            EXPECT_EQ(*node, *c.expected);
        }
    }
    const auto twoKeys = decodeJson<TerminalSplitNode>(QStringLiteral(R"({"pane":{"_0":%1},"horizontal":{"_0":[]}})").arg(a).toUtf8());
    ASSERT_FALSE(twoKeys.has_value());
    EXPECT_TRUE(twoKeys.error().message().contains(QStringLiteral("Invalid number of keys found, expected one.")));
}

// The sample file's text with one substitution, to show what a reader does with each change.
QByteArray sampleFileWith(const QByteArray& from, const QByteArray& to)
{
    // Starts from a fresh encoding each time, so the changes of one case do not reach the next.
    QByteArray bytes = encodedFile(sampleFileWorkspace());
    // A text that does not occur would leave the sample unchanged, and a case that expects the
    // file to read would then pass without testing anything.
    EXPECT_TRUE(bytes.contains(from)) << from.toStdString();
    // Each occurrence is replaced, not just the first. The id of pane A, for example, stands in
    // the pane list, in the layout and in its session, and they change together.
    return bytes.replace(from, to);
}

TEST(TerminalWorkspaceFileTest, AStoredFileIsRefusedAsAWholeForAnyBrokenRule)
{
    struct Case {
        const char* name;
        QByteArray bytes;
        QString refusal;  // the start of the sentence; empty when the file reads
    };
    // The sentence goes on with details of the decoding error, so the cases compare only its
    // beginning.
    const QString undecodable = QStringLiteral("The saved terminal workspace could not be decoded: ");
    // Four kinds of refusal have their own wording: an empty file, another schema version, an
    // invalid session name, and everything that cannot be decoded. Renaming socketFileName leaves
    // an unknown key, which is ignored, and a missing required one, which is not. February 30 has
    // the right form but is no real date. A version given as text or as 2.5 is a decoding error
    // and not a version mismatch.
    const Case cases[] = {
        {"the sample", encodedFile(sampleFileWorkspace()), {}},
        {"empty", QByteArray(), QStringLiteral("The saved terminal workspace is empty.")},
        {"not JSON", QByteArray("{\"schemaVersion\": 2,"), undecodable},
        {"not an object", QByteArray("[]"), undecodable},
        {"schema 1", sampleFileWith("\"schemaVersion\" : 2", "\"schemaVersion\" : 1"),
         QStringLiteral("The saved terminal workspace uses schema version 1; this version reads 2.")},
        {"schema 3", sampleFileWith("\"schemaVersion\" : 2", "\"schemaVersion\" : 3"),
         QStringLiteral("The saved terminal workspace uses schema version 3; this version reads 2.")},
        {"schema as text", sampleFileWith("\"schemaVersion\" : 2", "\"schemaVersion\" : \"2\""), undecodable},
        {"schema with a fraction", sampleFileWith("\"schemaVersion\" : 2", "\"schemaVersion\" : 2.5"), undecodable},
        {"an unknown intent", sampleFileWith("\"intent\" : \"confirmed\"", "\"intent\" : \"running\""), undecodable},
        {"an invalid session name", sampleFileWith("pel-term-c3d4", "pel-Term-c3d4"),
         QStringLiteral("A saved terminal session has an invalid name.")},
        {"a missing required key", sampleFileWith("\"socketFileName\"", "\"socketFile\""), undecodable},
        {"a null required key", sampleFileWith("\"c-01234567.sock\"", "null"), undecodable},
        {"a bad UUID", sampleFileWith("AAAAAAAA-0000-4000-8000-000000000001", "AAAAAAAA-0000-4000-8000-00000000000G"),
         undecodable},
        {"a bad date", sampleFileWith("2027-01-15T08:00:00Z", "2027-02-30T08:00:00Z"), undecodable},
        {"a date with a fraction", sampleFileWith("2027-01-15T08:00:00Z", "2027-01-15T08:00:00.250Z"), undecodable},
        {"a date without a zone", sampleFileWith("2027-01-15T08:00:00Z", "2027-01-15T08:00:00"), undecodable},
        {"a closed flag as text", sampleFileWith("\"closedFromWorkspace\" : false", "\"closedFromWorkspace\" : \"no\""),
         undecodable},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto read = readStoredTerminalWorkspace(c.bytes);
        if (c.refusal.isEmpty()) {
            EXPECT_TRUE(read.has_value()) << read.error().toStdString();
        } else {
            ASSERT_FALSE(read.has_value());
            EXPECT_TRUE(read.error().startsWith(c.refusal)) << read.error().toStdString();
        }
    }
}

TEST(TerminalWorkspaceFileTest, WhatAReaderAcceptsBeyondWhatIsWritten)
{
    const TerminalWorkspaceRecord sample = sampleFileWorkspace();
    struct Case {
        const char* name;
        QByteArray bytes;
    };
    // Each text differs from what is written but must give the same record. The date with an
    // offset names the same moment, since 10:00 at +02:00 is 08:00 in UTC. The last case parses
    // the sample and prints it again without indentation.
    const Case cases[] = {
        {"lower-case UUIDs", sampleFileWith("BBBBBBBB-0000-4000-8000-00000000000A", "bbbbbbbb-0000-4000-8000-00000000000a")},
        {"unescaped slashes", sampleFileWith("\\/home\\/owner\\/src", "/home/owner/src")},
        {"unknown keys", sampleFileWith("\"schemaVersion\" : 2", "\"schemaVersion\" : 2, \"theme\" : {\"x\" : [1]}")},
        {"a date with an offset", sampleFileWith("2027-01-15T08:00:00Z", "2027-01-15T10:00:00+02:00")},
        {"compact text", [&] {
             QByteArray compact = encodedFile(sample);
             return jsonText(*parseJson(compact));
         }()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto read = readStoredTerminalWorkspace(c.bytes);
        ASSERT_TRUE(read.has_value()) << read.error().toStdString();
        EXPECT_EQ(*read, sample);
    }
}

TEST(TerminalWorkspaceFileTest, AbsentAndNullOptionalsReadAlikeAndAreLeftOutWhenWritten)
{
    // The %1 stands directly after the last required value, so the optional keys can be added with
    // their own leading comma, or nothing at all.
    const QByteArray base = R"({"schemaVersion":2,"workspaceID":"01234567-89AB-CDEF-0123-456789ABCDEF",
        "ownerToken":"FEDCBA98-7654-3210-FEDC-BA9876543210","socketFileName":"c-01234567.sock","tabs":[],
        "sessions":[{"id":"BBBBBBBB-0000-4000-8000-00000000000B","name":"pel-term-c3d4","title":"Terminal",
        "workingDirectory":"/","createdAt":"2027-01-15T08:00:50Z","intent":"intended"%1}]})";
    const auto absent = readStoredTerminalWorkspace(QString::fromUtf8(base).arg(QString()).toUtf8());
    const auto nulls = readStoredTerminalWorkspace(
        QString::fromUtf8(base)
            .arg(QStringLiteral(R"(,"receipt":null,"endedAt":null,"endedReason":null,"closedFromWorkspace":null)"))
            .toUtf8());
    ASSERT_TRUE(absent.has_value()) << absent.error().toStdString();
    ASSERT_TRUE(nulls.has_value()) << nulls.error().toStdString();
    EXPECT_EQ(*absent, *nulls);
    const TerminalSessionRecord& session = absent->sessions.at(0);
    // The fields are tested for presence, not for their value. A closedFromWorkspace that is
    // stored as false would count as present and fail here.
    EXPECT_FALSE(session.receipt || session.endedAt || session.endedReason || session.closedFromWorkspace);
    EXPECT_TRUE(session.isAwaitingConfirmation());

    const QByteArray written = encodedFile(*nulls);
    // The word null is in the list as well, because an empty field must be left out and not
    // written as null.
    for (const char* key : {"receipt", "endedAt", "endedReason", "closedFromWorkspace", "null"})
        EXPECT_FALSE(written.contains(key)) << key;
}

TEST(TerminalWorkspaceFileTest, DatesKeepWholeSecondsSoAFractionDoesNotSurviveASave)
{
    TerminalWorkspaceRecord workspace = sampleFileWorkspace();
    workspace.sessions[1].createdAt = fileUtc(1'800'000'050).addMSecs(750);
    const auto read = readStoredTerminalWorkspace(encodedFile(workspace));
    ASSERT_TRUE(read.has_value()) << read.error().toStdString();
    // The 750 milliseconds are dropped and not rounded: 08:00:50.750 is written as 08:00:50. A
    // record with a fraction is therefore not equal to what is read back after saving it.
    EXPECT_NE(*read, workspace);
    EXPECT_EQ(read->sessions[1].createdAt, fileUtc(1'800'000'050));

    // A time given in another zone is written in UTC.
    workspace.sessions[1].createdAt = fileUtc(1'800'000'050).toTimeZone(QTimeZone(5 * 3600));
    // At an offset of five hours the clock shows 13:00:50, but the file has the same moment in
    // UTC.
    EXPECT_TRUE(encodedFile(workspace).contains("\"createdAt\" : \"2027-01-15T08:00:50Z\""));

    // A default QDateTime is invalid and has no text that could be stored. Encoding fails as a
    // whole, and the error names the field.
    workspace.sessions[1].createdAt = QDateTime();
    const auto invalid = encodeTerminalWorkspace(workspace);
    ASSERT_FALSE(invalid.has_value());
    EXPECT_TRUE(invalid.error().contains(QStringLiteral("createdAt"))) << invalid.error().toStdString();
}

TEST(TerminalWorkspaceFileTest, ReadingChecksNothingButTheRecordsShape)
{
    // Repeated ids, panes that do not match the layout, a focus outside the tab and any socket
    // name are all the store's concern, not the reader's.
    TerminalWorkspaceRecord workspace = sampleFileWorkspace();
    workspace.socketFileName = QStringLiteral("../elsewhere");
    // The copy has the same tab id as the first. The next two lines change only the copy, so the
    // first tab keeps its original panes and focus.
    workspace.tabs.push_back(workspace.tabs[0]);
    workspace.tabs[1].panes = {filePaneA, filePaneA};
    workspace.tabs[1].focusedPane = QUuid::createUuid();
    workspace.sessions.push_back(workspace.sessions[0]);
    const auto read = readStoredTerminalWorkspace(encodedFile(workspace));
    ASSERT_TRUE(read.has_value()) << read.error().toStdString();
    EXPECT_EQ(*read, workspace);
}

// A layout nested as deep as a file can express reads back; one deeper than the parser takes is
// refused as a whole rather than overflowing the stack.
TEST(TerminalWorkspaceFileTest, DeepLayoutsReadBackOrAreRefusedCleanly)
{
    // Wraps a pane the given number of times, alternating between a vertical split with a second
    // pane and a horizontal split of one child. A depth of 2 gives h[v[A, B]].
    const auto nested = [](int depth) {
        TerminalSplitNode node = TerminalSplitNode::pane(filePaneA);
        for (int i = 0; i < depth; ++i)
            node = i % 2 ? TerminalSplitNode::horizontal({node}) : TerminalSplitNode::vertical({node, TerminalSplitNode::pane(filePaneB)});
        return node;
    };
    TerminalWorkspaceRecord workspace = sampleFileWorkspace();
    workspace.tabs[0].layout = nested(100);
    const auto shallow = readStoredTerminalWorkspace(encodedFile(workspace));
    ASSERT_TRUE(shallow.has_value()) << shallow.error().toStdString();
    EXPECT_EQ(*shallow, workspace);

    // The deep layout is put together as text, so no tree of that depth has to be built, encoded
    // or destroyed by the test. Each split opens an object, a second object and an array, so 5,000
    // splits are 15,000 nested JSON levels.
    const QByteArray deep = QByteArray("{\"vertical\":{\"_0\":[").repeated(5000) +
                            "{\"pane\":{\"_0\":\"BBBBBBBB-0000-4000-8000-00000000000A\"}}" +
                            QByteArray("]}}").repeated(5000);
    // The old layout moves under the unknown key x, so the brackets still balance and the text
    // stays well-formed. As unknown keys are ignored, what is left to refuse is the depth of the
    // new layout.
    const auto refused = readStoredTerminalWorkspace(sampleFileWith(
        "\"layout\" : {\n        \"horizontal\"", "\"layout\" : " + deep + ", \"x\" : {\n        \"horizontal\""));
    ASSERT_FALSE(refused.has_value());
    EXPECT_TRUE(refused.error().startsWith(QStringLiteral("The saved terminal workspace could not be decoded: ")));
}

TEST(TerminalWorkspaceFileTest, EveryIntentAndDirectionHasItsText)
{
    // These texts are part of the stored format, so renaming one would make existing files
    // unreadable. Each is checked when written and when read, which also catches two intents that
    // share a text.
    for (const auto& [intent, text] : std::initializer_list<std::pair<TerminalSessionIntent, const char*>>{
             {TerminalSessionIntent::intended, "\"intended\""},
             {TerminalSessionIntent::confirmed, "\"confirmed\""},
             {TerminalSessionIntent::ended, "\"ended\""},
             {TerminalSessionIntent::failed, "\"failed\""}}) {
        EXPECT_EQ(jsonText(*encode(intent)), QByteArray(text));
        EXPECT_EQ(decodeJson<TerminalSessionIntent>(QByteArray(text)).value(),
                  intent);
    }
    // On its own a direction is a plain JSON string, while inside a layout the same word is the
    // key of the split object.
    EXPECT_EQ(jsonText(*encode(TerminalSplitDirection::vertical)), QByteArray("\"vertical\""));
    EXPECT_EQ(decodeJson<TerminalSplitDirection>(QByteArray("\"horizontal\"")).value(),
              TerminalSplitDirection::horizontal);
}

} // namespace
} // namespace pelorin
