// The transcript's rows as plain states: message text in pieces, speakers, times, tool titles and
// previews, and replay items.

#include "desktop/conversation/views/ConversationRows.h"

#include "client/models/LeadText.h"
#include "client/models/RuntimeEventCopy.h"
#include "tests/desktop/conversation/ConversationFixtures.h"

#include <gtest/gtest.h>

namespace pelorin {
namespace {

// One locale and one zone for the whole file. With UTC, a stamp of 23:41:05+01:00 reads 10:41 PM
// wherever the tests run.
ConversationRowClock rowsTestClock()
{
    return ConversationRowClock{QLocale(QLocale::English, QLocale::UnitedStates), QTimeZone::utc()};
}

// Only the role has to be given. The number 42 is what the accessible name must repeat; the id m-7
// does not appear in it.
LeadHistoryMessage rowMessage(LeadMessageRole role, QString text = QStringLiteral("Hello"),
                           std::optional<QString> at = std::nullopt, bool truncated = false)
{
    return LeadHistoryMessage{QStringLiteral("m-7"), 42, role, std::move(text), std::move(at), truncated};
}

// QString::size() counts UTF-16 units, but the bounds tested here are in UTF-8 bytes: "é" is one
// unit and two bytes.
qsizetype utf8ByteCount(const QString& text)
{
    return text.toUtf8().size();
}

// ---- Message text -------------------------------------------------------------------------

// The cleaner keeps at most 20,000 scalars: a text that may be sent must still be shown whole.
TEST(ConversationMessageText, BoundariesOfThePiecewiseClean)
{
    // The shown count is compared with QString::size(), which works because each letter used here
    // is one scalar and one UTF-16 unit.
    struct Case {
        const char* name;
        qsizetype bytes;
        qsizetype shownScalars;
    };
    // Two-byte letters ("é") make byte and scalar counts differ, so each bound is tested as bytes.
    const Case cases[] = {
        {"20,000 bytes: one clean", 20000, 10000},
        {"20,001 bytes: in pieces", 20001, 10001},
        {"32,768 bytes: in pieces", 32768, 16384},
        {"40,000 bytes: whole, so cut by the cleaner", 40000, 20000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The division rounds down, and the one-byte "a" makes up an odd count: 20,001 bytes
        // become 10,000 two-byte letters and one "a", which is 10,001 scalars.
        QString text(c.bytes / 2, QChar(0x00E9));
        if (c.bytes % 2)
            text += u'a';
        ASSERT_EQ(utf8ByteCount(text), c.bytes);
        // The last case is past the 32,768 bytes that may be sent, yet holds exactly 20,000
        // scalars, so the single clean it gets shortens nothing.
        EXPECT_EQ(ConversationRowText::messageText(text).size(), c.shownScalars);
    }
}

// One-byte letters: 32,768 scalars would be cut at 20,000 by one clean; in pieces every one shows.
TEST(ConversationMessageText, ASendableTextOfMoreThanTheCleanersLimitShowsWhole)
{
    // The letters cycle from a to z, so a lost or repeated piece would change the text and not
    // just its length.
    QString text;
    for (int i = 0; i < 32768; ++i)
        text += QChar(u'a' + i % 26);
    const QString shown = ConversationRowText::messageText(text);
    EXPECT_EQ(shown, text);
    // The contrast that gives the test its point: the cleaner alone, given the same text, stops at
    // its limit.
    EXPECT_EQ(LeadText::display(text).size(), LeadText::displayLimit);

    // One byte more than may be sent is passed whole, so the cleaner's bound applies.
    EXPECT_EQ(ConversationRowText::messageText(text + u'z').size(), LeadText::displayLimit);
}

// Each piece is cleaned (controls dropped, CR LF made LF) and the pieces join with no separator.
TEST(ConversationMessageText, PiecesAreCleanedAndJoinedWithoutSeparator)
{
    // 24,000 scalars: one piece of 16,000 and one of 8,000. A control character sits in each.
    QString text = QString(15999, u'a') + QChar(0x0007) + QString(7999, u'b') + QChar(0x202E);
    // U+202E takes three bytes in UTF-8, so the text is 24,002 bytes: above 20,000, which sends it
    // through the pieces. U+0007 is the last scalar of the first piece and U+202E the last of the
    // second, so a control at either end must vanish without leaving a gap.
    ASSERT_EQ(utf8ByteCount(text), 15999 + 1 + 7999 + 3);
    EXPECT_EQ(ConversationRowText::messageText(text), QString(15999, u'a') + QString(7999, u'b'));
}

// A CR LF pair that falls across a piece's end is still one line break.
TEST(ConversationMessageText, ACarriageReturnLineFeedAcrossAPieceEndIsOneBreak)
{
    // The CR is scalar 16,000, the last one a full piece can hold, and the LF is the next.
    // Cleaning the two sides apart would hide the pair from the cleaner. At 21,001 bytes the text
    // is long enough to go in pieces.
    QString text = QString(15999, u'a') + QStringLiteral("\r\n") + QString(5000, u'b');
    EXPECT_EQ(ConversationRowText::messageText(text), QString(15999, u'a') + u'\n' + QString(5000, u'b'));
}

// Scalars, not UTF-16 units: a piece never splits a surrogate pair.
TEST(ConversationMessageText, PiecesCountScalarsAndKeepSurrogatePairs)
{
    const QString face = QString::fromUcs4(U"\U0001F600");
    QString text;
    for (int i = 0; i < 6000; ++i)  // 24,000 bytes, 6,000 scalars, 12,000 units
        text += face;
    EXPECT_EQ(ConversationRowText::messageText(text), text);
    // Here the emoji is scalar 16,000, but its two UTF-16 units are numbers 16,000 and 16,001. A
    // cut counted in units would fall between them and break the character; the text of emoji
    // alone would not show this, as 16,000 units are exactly 8,000 pairs. The total of 20,003
    // bytes is just enough to go in pieces.
    QString mixed = QString(15999, u'a') + face + QString(4000, u'b');
    EXPECT_EQ(ConversationRowText::messageText(mixed), mixed);
}

// ---- Message row --------------------------------------------------------------------------

TEST(ConversationMessageRowState, SpeakerSymbolAndSpokenLabelByRole)
{
    // The verified flag matters for the user role alone, where it chooses between "You" and
    // "User". The assistant reads the same with or without it, and an unknown role stays
    // "Unattributed" even when it is set.
    struct Case {
        LeadMessageRole role;
        bool verified;
        const char* speaker;
        const char* symbol;
        PelorinColorRole tint;
        bool raised;
    };
    using R = LeadMessageRole;
    using C = PelorinColorRole;
    const Case cases[] = {
        {R::user, true, "You", "person.crop.circle", C::textSecondary, false},
        {R::user, false, "User", "person.crop.circle", C::textSecondary, false},
        {R::assistant, false, "Lead", "sparkle", C::accent, true},
        {R::assistant, true, "Lead", "sparkle", C::accent, true},
        {R::unknown, true, "Unattributed", "questionmark.circle", C::textSecondary, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.speaker);
        // The assistant's speaker is the name passed in here, not a fixed word; it equals "Lead"
        // because that is the argument.
        const auto state =
            ConversationMessageRowState::make(rowMessage(c.role), QStringLiteral("Lead"), c.verified, rowsTestClock());
        EXPECT_EQ(state.speaker, c.speaker);
        EXPECT_EQ(state.symbol, c.symbol);
        EXPECT_EQ(state.symbolColor, c.tint);
        EXPECT_EQ(state.raised, c.raised);
        // Built from the speaker as shown, so an unverified user is also spoken as "User".
        EXPECT_EQ(state.accessibleName, QString::fromUtf8(c.speaker) + ", message 42");
    }
}

TEST(ConversationMessageRowState, TimeIsReadWithOrWithoutFractionAndNeverFails)
{
    // An offset is converted to the clock's zone: 23:41:05+01:00 is 22:41:05 UTC and shows the
    // same as the Z stamps. Seconds and fractions are accepted but not shown. Text that is not
    // such a stamp, an empty string and no value all give no time.
    struct Case {
        std::optional<QString> at;
        std::optional<QString> shown;
    };
    const Case cases[] = {
        {QStringLiteral("2026-12-16T22:41:05.123Z"), QStringLiteral("Dec 16, 2026, 10:41 PM")},
        {QStringLiteral("2026-12-16T22:41:05Z"), QStringLiteral("Dec 16, 2026, 10:41 PM")},
        {QStringLiteral("2026-12-16T23:41:05+01:00"), QStringLiteral("Dec 16, 2026, 10:41 PM")},
        {QStringLiteral("16/12/2026 22:41"), std::nullopt},
        {QStringLiteral(""), std::nullopt},
        {std::nullopt, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.at.value_or("(none)").toStdString());
        const auto state = ConversationMessageRowState::make(rowMessage(LeadMessageRole::user, "x", c.at),
                                                             QStringLiteral("Lead"), false, rowsTestClock());
        EXPECT_EQ(state.time, c.shown);
    }
}

TEST(ConversationMessageRowState, ShortenedTextAndCleanedNames)
{
    // U+202E is a bidirectional override that can reverse the text shown after it. It is put in
    // both the message and the assistant's name, because both are shown and so both must be
    // cleaned.
    auto m = rowMessage(LeadMessageRole::assistant, QStringLiteral("one\r\ntwo\u202E"),
                     QStringLiteral("2026-12-16T22:41:05Z"), true);
    const auto state = ConversationMessageRowState::make(m, QStringLiteral("Le\u202Ead"), false, rowsTestClock());
    EXPECT_TRUE(state.shortened);
    EXPECT_EQ(state.text, "one\ntwo");
    EXPECT_EQ(state.speaker, "Lead");
}

// ---- Lead tool row ------------------------------------------------------------------------

LeadActivityEvent leadToolEvent(std::optional<QString> tool, std::optional<QString> phase,
                            std::optional<LeadActivityPreview> preview = std::nullopt,
                            std::optional<QString> at = std::nullopt)
{
    // An absent tool or phase is passed on as absent, so the tests can reach the fallbacks for
    // titles and spoken names.
    LeadActivityEvent event;
    event.kind = QStringLiteral("tool");
    event.id = QStringLiteral("act-9");
    event.tool = std::move(tool);
    event.phase = std::move(phase);
    event.preview = std::move(preview);
    event.at = std::move(at);
    return event;
}

TEST(LeadToolActivityRowState, TitleByPhaseAndTool)
{
    struct Case {
        std::optional<QString> tool;
        std::optional<QString> phase;
        const char* title;
    };
    // Both words are matched with their exact case. "tool" is the generic name and becomes "a
    // tool", while "Tool" is kept as a name. Only "completed" gives "Ran"; "Completed", "started"
    // and no phase all give "Running".
    const Case cases[] = {
        {QStringLiteral("tool"), QStringLiteral("completed"), "Ran a tool"},
        {std::nullopt, QStringLiteral("completed"), "Ran a tool"},
        {QStringLiteral("git"), std::nullopt, "Running git"},
        {QStringLiteral("git"), QStringLiteral("started"), "Running git"},
        {QStringLiteral("git"), QStringLiteral("Completed"), "Running git"},
        {QStringLiteral("Tool"), QStringLiteral("completed"), "Ran Tool"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title);
        EXPECT_EQ(LeadToolActivityRowState::titleOf(leadToolEvent(c.tool, c.phase)), c.title);
    }
}

TEST(LeadToolActivityRowState, PreviewNoticeToggleAndSpokenNames)
{
    struct Case {
        bool redacted;
        bool truncated;
        std::optional<QString> notice;
    };
    const Case cases[] = {
        {true, true, QStringLiteral("Preview redacted and truncated")},
        {true, false, QStringLiteral("Preview redacted")},
        {false, true, QStringLiteral("Preview truncated")},
        {false, false, std::nullopt},
    };
    for (const Case& c : cases) {
        // LeadActivityPreview takes truncated before redacted, the reverse of the order in Case.
        // Swapping them would exchange the results of the two cases that set a single flag.
        const auto state = LeadToolActivityRowState::make(
            leadToolEvent(QStringLiteral("git"), QStringLiteral("completed"),
                      LeadActivityPreview{QStringLiteral("a\r\nb"), c.truncated, c.redacted}),
            rowsTestClock());
        ASSERT_TRUE(state.preview);
        EXPECT_EQ(state.preview->notice, c.notice);
        // Preview text goes through cleaning as message text does: CR LF arrives and one LF is
        // shown.
        EXPECT_EQ(state.preview->text, "a\nb");
    }

    const auto named = LeadToolActivityRowState::make(
        leadToolEvent(QStringLiteral("git"), QStringLiteral("completed"), LeadActivityPreview{"x", false, false}));
    // The argument says whether the preview is open now, and the title names what a click would do
    // next: false gives "Show", true gives "Hide".
    EXPECT_EQ(named.toggleTitle(false), "Show preview");
    EXPECT_EQ(named.toggleTitle(true), "Hide preview");
    EXPECT_EQ(named.toggleAccessibleName(false), "Show git completed preview");
    EXPECT_EQ(named.toggleAccessibleName(true), "Hide git completed preview");
    // With neither tool nor phase, the spoken name falls back to "tool activity", so the words
    // around it still make a sentence.
    const auto anonymous = LeadToolActivityRowState::make(
        leadToolEvent(std::nullopt, std::nullopt, LeadActivityPreview{"x", false, false}));
    EXPECT_EQ(anonymous.toggleAccessibleName(false), "Show tool activity preview");
    EXPECT_EQ(anonymous.identifier, "conversation.activityRow.act-9");
}

TEST(LeadToolActivityRowState, NoPreviewNoToggleAndTheTimeAlone)
{
    const auto state = LeadToolActivityRowState::make(
        leadToolEvent(QStringLiteral("git"), QStringLiteral("completed"), std::nullopt,
                  QStringLiteral("2026-12-16T08:05:00Z")),
        rowsTestClock());
    EXPECT_FALSE(state.preview);
    // Tool and phase are both known here, but without a preview there is no button to name, so the
    // name is empty.
    EXPECT_EQ(state.toggleAccessibleName(false), "");
    // Tool rows show the time of day alone, whereas a message row puts the date before it.
    EXPECT_EQ(state.time, "8:05 AM");
    // Unreadable time text gives no time, just as for messages. The clock argument is left out,
    // which makes no difference as there is nothing to format.
    EXPECT_FALSE(LeadToolActivityRowState::make(leadToolEvent("git", "completed", std::nullopt, "yesterday")).time);
}

// ---- Replay row ---------------------------------------------------------------------------

RuntimeReplayItem replayEventOf(const char* kind, JSONValue payload = JSONValue::objectOf({}),
                              const char* provider = "ondrel-lead")
{
    // Host H and sequence 12 are fixed for each event built here, which is why the test can expect
    // H:12 in the identifier whatever the kind and payload.
    RuntimeEvent event;
    event.hostId = QStringLiteral("H");
    event.seq = 12;
    event.session = RuntimeIdentity{QStringLiteral("H"), QString::fromUtf8(provider), QStringLiteral("s1"),
                                    QStringLiteral("g1")};
    event.kind = QString::fromUtf8(kind);
    event.at = 1'797'453'900'000;  // 2026-12-16 20:45 UTC
    event.payload = std::move(payload);
    return RuntimeReplayItem{event};
}

TEST(ConversationActivityRowState, HeadingOutputAndTimeOfEachKindOfEvent)
{
    using H = ConversationActivityRowState::Heading;
    // Preview and output are separate places for a payload's text: a tool step fills the first and
    // an output event the second, and no case here fills both.
    struct Case {
        const char* name;
        RuntimeReplayItem item;
        H heading;
        QString headingText;
        std::optional<QString> preview;
        std::optional<QString> output;
    };
    // An output event whose text is missing, empty or not a string, or whose payload is not an
    // object, still gets a row with its heading and simply has no output. Cleaning turns
    // "done\r\n" into "done\n", so the final line break is kept and not trimmed. The "any other
    // kind" case takes its expected heading from RuntimeEventCopy, so new wording there needs no
    // change here. A gap of one event is still written as a range, 5–5.
    const Case cases[] = {
        {"output with text", replayEventOf("ondrel.output", test::jsonOf(R"({"text":"done\r\n"})")), H::plain,
         "Assistant output", std::nullopt, QStringLiteral("done\n")},
        {"output without text", replayEventOf("ondrel.output"), H::plain, "Assistant output", std::nullopt,
         std::nullopt},
        {"output with empty text", replayEventOf("ondrel.output", test::jsonOf(R"({"text":""})")), H::plain,
         "Assistant output", std::nullopt, std::nullopt},
        {"output text not a string", replayEventOf("ondrel.output", test::jsonOf(R"({"text":3})")), H::plain,
         "Assistant output", std::nullopt, std::nullopt},
        {"output payload not an object", replayEventOf("ondrel.output", JSONValue("text")), H::plain,
         "Assistant output", std::nullopt, std::nullopt},
        {"any other kind", replayEventOf("managed.turn.completed"), H::plain,
         RuntimeEventCopy::describe(u"managed.turn.completed"), std::nullopt, std::nullopt},
        {"a persona's tool step",
         replayEventOf("ondrel.tool.finished",
                       test::jsonOf(R"({"turnId":"t1","toolUseId":"u1","toolName":"grep","text":"a.txt",)"
                                    R"("success":true})")),
         H::tool, QStringLiteral("grep · Completed"), QStringLiteral("a.txt"), std::nullopt},
        {"a reported gap",
         replayEventOf("ondrel.activity.gap", test::jsonOf(R"({"reason":"malformed_activity","fromSeq":5,"toSeq":5})")),
         H::warning, QStringLiteral("Some activity could not be read · events 5–5"), std::nullopt, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto state = ConversationActivityRowState::make(c.item, rowsTestClock());
        // Checked outside the table because host, sequence and time are the same in all cases. The
        // reported gap is an ordinary event that arrived as number 12, so it is named after that
        // and not after the range 5 to 5 it reports.
        EXPECT_EQ(state.identifier, "conversation.activityRow.H:12");
        EXPECT_EQ(state.heading, c.heading);
        EXPECT_EQ(state.headingText, c.headingText);
        EXPECT_EQ(state.preview, c.preview);
        EXPECT_EQ(state.output, c.output);
        EXPECT_EQ(state.time, "8:45 PM");
    }
}

TEST(ConversationActivityRowState, AGapMarkerShowsOnlyItsWarning)
{
    // This gap is a marker and not an event, the other thing a replay item can hold. It has its
    // own id and no moment of its own, so no time is shown, unlike the gap reported by an event
    // above.
    GapMarker marker;
    marker.hostId = QStringLiteral("H");
    marker.gap.fromSeq = 11;
    marker.gap.toSeq = 14;
    const auto state = ConversationActivityRowState::make(RuntimeReplayItem{marker}, rowsTestClock());
    EXPECT_EQ(state.identifier, "conversation.activityRow." + marker.id());
    EXPECT_EQ(state.heading, ConversationActivityRowState::Heading::warning);
    // Compared with the marker's own label, so this test holds the row to that text without fixing
    // the wording.
    EXPECT_EQ(state.headingText, marker.label());
    EXPECT_FALSE(state.time);
    EXPECT_FALSE(state.preview);
    EXPECT_FALSE(state.output);
}

} // namespace
} // namespace pelorin
