/*
 * Checks that RuntimeSavedStateText, which writes a saved state as JSON and reuses pieces of
 * earlier texts, gives the same value as encodeJson. The builders derive varied but repeatable
 * data from an index by cycling through two tables of awkward texts and numbers, and variedState
 * joins it into a whole state. Tests encode a state, read it back through decoded and compare;
 * where bytes matter they compare with Qt's writer or a fresh encoder. The caching tests keep one
 * encoder across several encodes, change the state in between and check piecesWritten.
 */
#include "client/models/JsonTextSink.h"
#include "client/models/RuntimeSavedStateText.h"

#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QUuid>

#include <cmath>
#include <functional>
#include <limits>

namespace pelorin {
namespace {

const QUuid computer = QUuid::fromString(QStringLiteral("6f1c2a3b-4d5e-4f60-8a7b-9c0d1e2f3a4b"));

// Texts that exercise every escape and every UTF-8 length.
const QString oddTexts[] = {
    QString(),
    QStringLiteral("plain"),
    QStringLiteral("quote \" backslash \\ slash /"),
    QStringLiteral("controls \n\r\t\b\f and \x01\x1f end"),
    QString::fromUtf8("Grüße · “typographic” — ✓"),
    QString::fromUtf8("astral 🚀 𝄞 mixed"),
    QStringLiteral("nul ") + QChar(0) + QStringLiteral(" inside"),
    QString::fromUtf8("\u007f\u0080\u07ff\u0800\uffff"),
};

// Doubles that careless printing or parsing would alter: 4.9e-324 is the smallest positive double
// and 1.7976931348623157e308 the largest finite one. NaN and infinity must stay out, because
// variedState feeds these values to encodes that have to succeed.
const double oddNumbers[] = {0.0,     -0.0,   1.0,     -1.0,   0.1,   1.7e12 + 0.5, 9007199254740992.0,
                             1e-300, 1e300,  -2.5e-7, 123456789.125, 4.9e-324, 1.7976931348623157e308};

// Builds the same JSON object each time for the same index. For i = 5 the list is oddNumbers[5],
// null and false, the text is oddTexts[5], and the second key is oddTexts[(5 + 3) % 8] plus "key",
// which is just "key" because entry 0 is empty.
JSONValue payload(int i)
{
    JSONValue::Array list;
    for (int k = 0; k < i % 4; ++k)
        list.push_back(JSONValue(oddNumbers[(i + k) % std::size(oddNumbers)]));
    list.push_back(JSONValue(nullptr));
    list.push_back(JSONValue(i % 2 == 0));
    return JSONValue::objectOf({{QStringLiteral("text"), oddTexts[i % std::size(oddTexts)]},
                                {oddTexts[(i + 3) % std::size(oddTexts)] + QStringLiteral("key"), JSONValue(list)},
                                {QStringLiteral("nested"),
                                 JSONValue::objectOf({{QStringLiteral("n"), oddNumbers[i % std::size(oddNumbers)]},
                                                      {QStringLiteral("empty"), JSONValue(JSONValue::Object{})},
                                                      {QStringLiteral("none"), JSONValue(JSONValue::Array{})}})}});
}

RuntimeIdentity identity(int i)
{
    return {QStringLiteral("host-%1").arg(i % 3), QStringLiteral("managed-zorevu"), oddTexts[i % std::size(oddTexts)],
            QString::number(i % 2)};
}

// Builds a saved operation whose optional parts come and go with the index. Index 5 has the action
// history.read, a receipt with state 0 and no message; index 6 has turn.send, a receipt and the
// message oddTexts[7]; index 8 has no receipt.
SavedRuntimeOperation operation(int i)
{
    SavedRuntimeOperation saved;
    saved.hostID = computer;
    saved.baseURL = QStringLiteral("https://computer.example:7443");
    const QString id = QStringLiteral("op-%1").arg(i);
    saved.request = RuntimeOperation{id,
                                     identity(i),
                                     i % 3 == 0 ? QStringLiteral("turn.send") : QStringLiteral("history.read"),
                                     i % 2 ? std::optional<QString>(oddTexts[i % std::size(oddTexts)]) : std::nullopt,
                                     oddNumbers[i % std::size(oddNumbers)],
                                     payload(i)};
    if (i % 4 != 0) {
        // The receipt repeats the request's id, target and action. The plain 8 below is the length
        // of oddTexts and must not exceed it.
        saved.receipt = RuntimeReceipt{id,
                                       identity(i),
                                       saved.request.action,
                                       RuntimeOperationState(i % 5),
                                       i % 2 ? std::optional<QString>(QStringLiteral("why ") + oddTexts[i % 8]) : std::nullopt,
                                       i % 3 ? payload(i + 1) : JSONValue(),
                                       1.7e12 + i,
                                       1.7e12 + i * 1.5};
    }
    if (i % 5 == 1)
        saved.message = oddTexts[(i + 1) % std::size(oddTexts)];
    return saved;
}

// Builds three replay buffers, each with its own host and events numbered from 1, so recent[17]
// holds number 18. The step test relies on the default sizes: it reaches recent[17] and
// operations[9], and writes through the receipt of operations[5].
RuntimeSavedState variedState(int events = 40, int operations = 30)
{
    RuntimeSavedState state;
    for (int c = 0; c < 3; ++c) {
        const QString hostId = QStringLiteral("host-%1").arg(c);
        RuntimeReplayState replay = RuntimeReplayState::started(hostId);
        for (int i = 1; i <= events; ++i) {
            replay.recent.push_back(RuntimeEvent{hostId, i, identity(i), QStringLiteral("managed.turn.completed"),
                                                 oddNumbers[i % std::size(oddNumbers)], payload(i),
                                                 i % 2 ? std::optional<QString>(QStringLiteral("attempt")) : std::nullopt,
                                                 i % 3 ? std::optional<QString>(oddTexts[i % 8]) : std::nullopt});
        }
        replay.gapMarkers.push_back(GapMarker{hostId, RuntimeEventGap{4, 6, RuntimeEventGapReason::evicted}});
        replay.gapMarkers.push_back(GapMarker{hostId, RuntimeEventGap{9, 9, RuntimeEventGapReason::unknown}});
        replay.cursor = events + c;
        state.replay.insert(RuntimeReplayState::key(computer, QStringLiteral("https://c%1.example").arg(c), hostId) +
                                oddTexts[c + 3],
                            replay);
    }
    for (int i = 0; i < operations; ++i)
        state.operations.append(operation(i));
    for (const QString& text : oddTexts)
        state.drafts.insert(QStringLiteral("scope ") + text, text);
    state.readItems.insert(QString::fromUtf8("scope 🚀"), QStringLiteral("item-7"));
    state.selection = SessionDestination{computer, {QStringLiteral("b"), oddTexts[4]}, true};
    return state;
}

RuntimeEvent operationEvent()
{
    return RuntimeEvent{QStringLiteral("host-9"), 1, identity(1), QStringLiteral("k"), 1, JSONValue(), {}, {}};
}

// Reads a text back and records a failure with the codec's message if that doesn't work. The empty
// state returned then lets the caller go on, and the recorded failure still counts where an empty
// state was expected.
RuntimeSavedState decoded(const QByteArray& text)
{
    auto state = decodeJson<RuntimeSavedState>(text);
    EXPECT_TRUE(state.has_value()) << (state ? "" : state.error().message().toStdString());
    return state ? *state : RuntimeSavedState{};
}

TEST(RuntimeSavedStateText, DecodesToTheSameStateAsTheCodecsOwnText)
{
    const RuntimeSavedState state = variedState();
    RuntimeSavedStateText text;
    const auto written = text.encode(state);
    ASSERT_TRUE(written.has_value());
    const auto reference = encodeJson(state);
    ASSERT_TRUE(reference.has_value());

    EXPECT_EQ(decoded(*written), state);
    EXPECT_EQ(decoded(*written), decoded(*reference));
    // Strict JSON that Qt's own reader takes as a whole document.
    QJsonParseError error;
    QJsonDocument::fromJson(*written, &error);
    EXPECT_EQ(error.error, QJsonParseError::NoError) << error.errorString().toStdString();
}

// With nothing to write, the four containers still appear as empty objects or an empty array,
// while the missing selection leaves no key. The exact bytes also fix the key order.
TEST(RuntimeSavedStateText, TextWithoutSelectionAndEmptyContainersIsTheCodecsValue)
{
    RuntimeSavedStateText text;
    const RuntimeSavedState empty;
    const auto written = text.encode(empty);
    ASSERT_TRUE(written.has_value());
    EXPECT_EQ(*written, QByteArray(R"({"replay":{},"operations":[],"drafts":{},"readItems":{}})"));
    EXPECT_EQ(decoded(*written), empty);
}

// Plain ASCII goes in blocks of sixteen units: every kind of unit, at every place of a text in and
// around a block, is written as Qt's own writer writes it.
TEST(RuntimeSavedStateText, EveryUnitIsWrittenAsQtWritesItWhereverItStands)
{
    // Quotes, control characters, each UTF-8 length, a surrogate pair, lone surrogates, and units
    // with the top bit set, which turn negative if compared as signed 16-bit numbers.
    const QString odd[] = {
        QStringLiteral("\""), QStringLiteral("\\"), QStringLiteral("\n"), QStringLiteral("\x01"),
        QStringLiteral("\x1f"), QString(QChar(0)), QString::fromUtf8("\u007f"), QString::fromUtf8("\u0080"),
        QString::fromUtf8("\u00e9"), QString::fromUtf8("\u20ac"), QString::fromUtf8("\U0001F680"),
        QString(QChar(0xd800)), QString(QChar(0xdfff)), QString(QChar(0x8000)), QString(QChar(0xffff)),
    };
    for (const QString& unit : odd) {
        // Most lengths lie just below, at or just above a multiple of sixteen, so the odd unit
        // falls inside a block, at a block's edge and in the rest after the last block. With 15
        // units this makes 17,370 texts.
        for (const int length : {15, 16, 17, 31, 32, 33, 48, 63, 64, 65, 79, 80, 81, 127, 128, 129, 150}) {
            for (int at = 0; at < length; ++at) {
                QString text(length, QChar(u'a'));
                // The rocket is two units, so replacing one letter with it makes the text one
                // longer. Put at 15 of 16, its halves land at 15 and 16, on the two sides of a
                // block's edge.
                text.replace(at, 1, unit);
                QByteArray written;
                JsonTextSink(written).string(text);
                // The document's root is an array, so the text goes in as its one item and mid
                // drops the two brackets: ["aaa"] becomes "aaa".
                const QByteArray qt = QJsonDocument(QJsonArray{text}).toJson(QJsonDocument::Compact);
                ASSERT_EQ(written, qt.mid(1, qt.size() - 2)) << "unit " << unit.toStdString() << " at " << at
                                                            << " of " << length;
            }
        }
    }
}

TEST(RuntimeSavedStateText, LoneSurrogatesReadBackUnchanged)
{
    RuntimeSavedState state;
    // The letter b keeps the high and the low half apart; side by side they would form one valid
    // character. A lone half has no valid UTF-8 form, so plain conversion to UTF-8 would lose it.
    const QString lone = QStringLiteral("a") + QChar(0xd800) + QStringLiteral("b") + QChar(0xdc00);
    state.drafts.insert(lone, lone);
    RuntimeSavedStateText text;
    const auto written = text.encode(state);
    ASSERT_TRUE(written.has_value());
    EXPECT_EQ(decoded(*written), state);
    EXPECT_EQ(decoded(*written), decoded(*encodeJson(state)));
}

TEST(RuntimeSavedStateText, NumbersReadBackExactly)
{
    for (const double n : oddNumbers) {
        const auto written = writeJsonText(JSONValue(n));
        ASSERT_TRUE(written.has_value());
        const auto back = decodeJson<JSONValue>(*written);
        ASSERT_TRUE(back.has_value()) << written->toStdString();
        ASSERT_TRUE(back->number());
        EXPECT_EQ(*back->number(), n) << written->toStdString();
    }
    // The largest qint64, 9223372036854775807, has no exact double, so a sequence number that
    // passed through one would come back changed. It has to be written and read as an integer.
    const auto big = writeJsonText(RuntimeEvent{QStringLiteral("h"), std::numeric_limits<qint64>::max(), {},
                                                 QStringLiteral("k"), 1, JSONValue(), {}, {}});
    ASSERT_TRUE(big.has_value());
    EXPECT_EQ(decodeJson<RuntimeEvent>(*big)->seq, std::numeric_limits<qint64>::max());
}

TEST(RuntimeSavedStateText, RefusesWhatTheCodecRefusesUnderTheSamePath)
{
    const double notFinite[] = {std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity()};
    for (const double bad : notFinite) {
        RuntimeSavedState state = variedState(3, 3);
        // Item 0 is a good number and item 1 the bad one, so the path must end in list[1] and not
        // name the list alone.
        state.operations[2].request.payload = JSONValue::objectOf({{QStringLiteral("list"), JSONValue::Array{1, bad}}});
        RuntimeSavedStateText text;
        const auto written = text.encode(state);
        ASSERT_FALSE(written.has_value());
        const auto reference = encodeJson(state);
        ASSERT_FALSE(reference.has_value());
        EXPECT_EQ(written.error().path, reference.error().path);
        EXPECT_EQ(written.error().path, QStringLiteral("operations[2].request.payload.list[1]"));

        // There are no operations here, so the bad event time is the one thing that can fail. The
        // expected path is taken from encodeJson instead of being spelled out.
        RuntimeSavedState inReplay = variedState(3, 0);
        const QString key = inReplay.replay.firstKey();
        inReplay.replay[key].recent[1].at = bad;
        EXPECT_EQ(text.encode(inReplay).error().path, encodeJson(inReplay).error().path);

        // A failed encode leaves nothing behind: the next good state is written whole and right.
        state.operations[2].request.payload = JSONValue(1);
        const auto after = text.encode(state);
        ASSERT_TRUE(after.has_value());
        EXPECT_EQ(decoded(*after), state);
    }
}

// Every change must show in the next text, however it was made: a cached piece is never reused
// for a value that differs from the one it was written from.
TEST(RuntimeSavedStateText, AChangedPieceIsNeverWrittenFromItsOldText)
{
    // One change and the number of pieces the next encode may write afresh. By the counts below, a
    // piece is one event or one operation; drafts, cursors, gap markers and the selection add
    // nothing to the count.
    struct Step {
        const char* name;
        std::function<void(RuntimeSavedState&)> change;
        int piecesWritten;
    };
    const auto firstKey = [](RuntimeSavedState& s) { return s.replay.firstKey(); };
    const Step steps[] = {
        {"nothing", [](RuntimeSavedState&) {}, 0},
        {"a draft", [](RuntimeSavedState& s) { s.drafts.insert(QStringLiteral("new"), QStringLiteral("x")); }, 0},
        {"one event's payload deep inside a buffer",
         [&](RuntimeSavedState& s) {
             s.replay[firstKey(s)].recent[17].payload = JSONValue::objectOf({{QStringLiteral("text"), QStringLiteral("y")}});
         },
         1},
        {"a buffer's cursor only", [&](RuntimeSavedState& s) { s.replay[firstKey(s)].cursor += 1; }, 0},
        {"a gap marker's reason",
         [&](RuntimeSavedState& s) { s.replay[firstKey(s)].gapMarkers[0].gap.reason = RuntimeEventGapReason::unknown; },
         0},
        {"events appended and the earliest dropped",
         [&](RuntimeSavedState& s) {
             auto& recent = s.replay[firstKey(s)].recent;
             // Events 1 to 5 go, and copies of event 40 arrive as 41, 42 and 43. The events that
             // stay move five places forward and must still be reused, so reuse can't depend on
             // position.
             recent.erase(recent.begin(), recent.begin() + 5);
             for (int i = 0; i < 3; ++i) {
                 RuntimeEvent next = recent.back();
                 next.seq += 1;
                 recent.push_back(next);
             }
         },
         3},
        {"an event replaced under the same number",
         [&](RuntimeSavedState& s) {
             RuntimeEvent& event = s.replay[firstKey(s)].recent[3];
             event.session.generation = QStringLiteral("other");
         },
         1},
        {"a receipt stored under the same id",
         [](RuntimeSavedState& s) {
             s.operations[5].receipt->state = RuntimeOperationState::completed;
             s.operations[5].receipt->updatedAt += 1;
         },
         1},
        {"an operation's message only", [](RuntimeSavedState& s) { s.operations[7].message = QStringLiteral("Seen"); }, 1},
        {"a number changed to a different double that prints close",
         [](RuntimeSavedState& s) { s.operations[9].request.expiresAt = std::nextafter(s.operations[9].request.expiresAt, 1e300); },
         1},
        {"the earliest operations pruned", [](RuntimeSavedState& s) { s.operations.remove(0, 3); }, 0},
        {"an operation appended", [](RuntimeSavedState& s) { s.operations.append(operation(1000)); }, 1},
        {"an operation replaced by another under a reused id",
         [](RuntimeSavedState& s) {
             // Three operations were pruned before this step, so index 2 now holds op-5. The
             // replacement keeps that id but has other contents and no receipt, since 2000 % 4 is
             // 0.
             SavedRuntimeOperation other = operation(2000);
             other.request.id = s.operations[2].request.id;
             s.operations[2] = other;
         },
         1},
        {"two operations swapped", [](RuntimeSavedState& s) { s.operations.swapItemsAt(0, 1); }, 0},
        {"a buffer removed and another added under a new host id",
         [](RuntimeSavedState& s) {
             // One buffer goes and one comes, so their number stays the same and a check of the
             // size alone would miss the change.
             s.replay.remove(s.replay.lastKey());
             RuntimeReplayState added = RuntimeReplayState::started(QStringLiteral("host-9"));
             added.recent.push_back(operationEvent());
             s.replay.insert(QStringLiteral("new|key|host-9"), added);
         },
         1},
        {"a buffer put back under a key it had before, with other content",
         [&](RuntimeSavedState& s) {
             const QString key = firstKey(s);
             RuntimeReplayState replaced = s.replay.value(key);
             // Two events remain and the second is changed. The first must still come from the
             // cache, although its buffer was removed and inserted again.
             replaced.recent.resize(2);
             replaced.recent[1].payload = JSONValue(QStringLiteral("other"));
             s.replay.remove(key);
             s.replay.insert(key, replaced);
         },
         1},
        {"the selection cleared", [](RuntimeSavedState& s) { s.selection.reset(); }, 0},
    };

    RuntimeSavedState state = variedState();
    RuntimeSavedStateText text;
    ASSERT_TRUE(text.encode(state).has_value());
    // The changes add up on one state and one encoder, so the indexes and expected counts of a
    // step depend on the steps before it.
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        step.change(state);
        const auto written = text.encode(state);
        ASSERT_TRUE(written.has_value());
        EXPECT_EQ(decoded(*written), state);
        EXPECT_EQ(text.piecesWritten(), step.piecesWritten);
        // The last text was dropped, as a writer drops it: what it reuses of it changes no byte.
        EXPECT_EQ(*written, *RuntimeSavedStateText().encode(state));
    }
}

// The same with no other holder of the state's containers than the caller: a change in place
// must still be seen, since the text keeps its own copies.
TEST(RuntimeSavedStateText, ChangesMadeInPlaceAfterAnEncodeAreSeen)
{
    RuntimeSavedStateText text;
    RuntimeSavedState state = variedState(5, 5);
    ASSERT_TRUE(text.encode(state).has_value());
    // One operation and one event change, which makes the two pieces expected below.
    state.operations.first().message = QStringLiteral("changed in place");
    (*state.replay.begin()).recent.front().kind = QStringLiteral("changed.kind");
    const auto written = text.encode(state);
    ASSERT_TRUE(written.has_value());
    EXPECT_EQ(decoded(*written), state);
    EXPECT_EQ(text.piecesWritten(), 2);
    // Unchanged since: nothing written afresh, the same text.
    const auto again = text.encode(state);
    EXPECT_EQ(text.piecesWritten(), 0);
    EXPECT_EQ(*again, *written);
}

} // namespace
} // namespace pelorin
