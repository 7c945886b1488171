/*
 * Checks a WebSocket frame codec on plain bytes, without a socket: the layout of encoded client
 * frames, the handshake answer, and what decoding makes of valid, faulty and oversized input.
 * Helpers build server frames, feed them to a decoder whole or in pieces, drain it after each
 * piece and turn each result into one line of text. The table-driven decoding tests compare those
 * lines with the exact sequence expected. The last two tests also read heldBytes to see what the
 * decoder keeps between feeds.
 */
#include "client/networking/WebSocketFrames.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace pelorin {
namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using Opcode = WebSocketFrames::Opcode;

// One frame as a server sends it: unmasked, with the shortest length field unless `lengthField`
// asks for another (7, 16 or 64 bits), `first` carrying FIN, RSV and the opcode.
QByteArray serverFrame(quint8 first, const QByteArray& payload, int lengthField = 0)
{
    const auto length = static_cast<quint64>(payload.size());
    // The 7-bit field holds lengths up to 125 only, since 126 and 127 in it announce the longer
    // fields. So 125 stays at 7 bits, 126 and 65535 take 16, and 65536 takes 64.
    if (lengthField == 0)
        lengthField = length < 126 ? 7 : length <= 0xFFFF ? 16 : 64;
    QByteArray frame;
    frame.append(static_cast<char>(first));
    if (lengthField == 7) {
        frame.append(static_cast<char>(length));
    } else if (lengthField == 16) {
        // The length goes high byte first: 300 is 0x012C and gives 7E 01 2C. The cast keeps just
        // the low eight bits of each part.
        frame.append(static_cast<char>(126));
        frame.append(static_cast<char>(length >> 8));
        frame.append(static_cast<char>(length & 0xFF));
    } else {
        frame.append(static_cast<char>(127));
        // Eight bytes, most significant first: 70000 is 0x11170 and ends in 01 11 70 after five
        // zero bytes.
        for (int shift = 56; shift >= 0; shift -= 8)
            frame.append(static_cast<char>((length >> shift) & 0xFF));
    }
    return frame + payload;
}

// FIN is the top bit of the first byte and is combined with an opcode: `fin | text` is 0x81, a
// whole message, while `text` alone opens a fragmented one that `fin | continuation` ends.
constexpr quint8 fin = 0x80;
constexpr quint8 text = 0x1;
constexpr quint8 binary = 0x2;
constexpr quint8 continuation = 0x0;
constexpr quint8 closeOp = 0x8;
constexpr quint8 pingOp = 0x9;
constexpr quint8 pongOp = 0xA;

// The code takes the first two bytes and the reason follows directly. Codes that a peer may not
// send go through here as well, for the fault cases.
QByteArray closeBody(quint16 code, const QByteArray& reason = {})
{
    return WebSocketFrames::closePayload(code) + reason;
}

// What came out, one line each, so that a list of them reads in a failure message.
std::string outcome(const WebSocketFrames::Received& received)
{
    using Kind = WebSocketFrames::Received::Kind;
    // Payloads over 64 bytes appear only as their size, so a case with a long message checks its
    // length and kind but not its content.
    const std::string payload = received.payload.size() <= 64
                                    ? received.payload.toStdString()
                                    : std::to_string(received.payload.size()) + " bytes";
    switch (received.kind) {
    case Kind::message:
        return (received.text ? "text " : "binary ") + payload;
    case Kind::ping:
        return "ping " + payload;
    case Kind::pong:
        return "pong " + payload;
    case Kind::close:
        // The separating space is added only when there is a reason, so a bare code reads "close
        // 4000" without a trailing blank.
        return "close " + std::to_string(received.code) + (payload.empty() ? "" : " " + payload);
    case Kind::failure:
        return "failure " + std::to_string(received.code);
    }
    return "?";
}

std::vector<std::string> drainFrames(WebSocketFrames& frames)
{
    std::vector<std::string> out;
    // One feed can complete several frames or none, so next() is called until it has nothing more
    // to give.
    while (auto received = frames.next())
        out.push_back(outcome(*received));
    return out;
}

// Everything the bytes give, fed in pieces of `piece` bytes (0: all at once).
std::vector<std::string> decodeFrames(const QByteArray& bytes, qint64 limit, qsizetype piece = 0)
{
    WebSocketFrames frames(limit);
    std::vector<std::string> out;
    // Fed whole, the step is the full size, and at least 1 so that it is never zero. With `piece`
    // 3, seven bytes go in as 3, 3 and 1.
    const qsizetype step = piece == 0 ? std::max<qsizetype>(bytes.size(), 1) : piece;
    for (qsizetype at = 0; at < bytes.size(); at += step) {
        // sliced() needs its range to lie inside the data, so the last piece is cut to what is
        // left. Feeding goes on after a close or a failure, which shows that later bytes give no
        // further lines.
        frames.feed(QByteArrayView(bytes).sliced(at, std::min(step, bytes.size() - at)));
        for (auto& line : drainFrames(frames))
            out.push_back(std::move(line));
    }
    return out;
}

TEST(WebSocketFramesTest, AClientFrameIsFinalMaskedAndUsesTheShortestLength)
{
    struct Case {
        qsizetype size;
        QByteArray lengthBytes;  // after the first byte, mask bit included
    };
    // The mask bit adds 0x80 to the first length byte: 125 is 7d and becomes fd, the marker 126
    // becomes fe, and 127 becomes ff. The sizes sit on both sides of each change of field width.
    const Case cases[] = {
        {0, QByteArray::fromHex("80")},
        {125, QByteArray::fromHex("fd")},
        {126, QByteArray::fromHex("fe007e")},
        {65535, QByteArray::fromHex("feffff")},
        {65536, QByteArray::fromHex("ff0000000000010000")},
    };
    const std::array<quint8, 4> mask{0x12, 0x34, 0x56, 0x78};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.size);
        QByteArray payload(c.size, Qt::Uninitialized);
        // Multiplying by 7 gives a byte pattern that repeats only after 256 positions, so shifted
        // or swapped payload bytes do not go unnoticed.
        for (qsizetype i = 0; i < c.size; ++i)
            payload[i] = static_cast<char>(i * 7);
        const QByteArray frame = WebSocketFrames::encode(Opcode::ping, payload, mask);
        // Opcode byte, length bytes, four mask bytes, payload: for 126 bytes that is 1 + 3 + 4 +
        // 126 = 134.
        ASSERT_EQ(frame.size(), 1 + c.lengthBytes.size() + 4 + c.size);
        EXPECT_EQ(static_cast<quint8>(frame[0]), 0x89);
        EXPECT_EQ(frame.mid(1, c.lengthBytes.size()), c.lengthBytes);
        const qsizetype maskAt = 1 + c.lengthBytes.size();
        EXPECT_EQ(frame.mid(maskAt, 4), QByteArray::fromHex("12345678"));
        QByteArray unmasked = frame.mid(maskAt + 4);
        // Masking is an XOR with the mask byte at position i modulo 4, counted from the start of
        // the payload, so the same step undoes it.
        for (qsizetype i = 0; i < unmasked.size(); ++i)
            unmasked[i] = static_cast<char>(static_cast<quint8>(unmasked[i]) ^ mask[static_cast<size_t>(i % 4)]);
        EXPECT_EQ(unmasked, payload);
    }
    // 88 is FIN with the close opcode, 82 the mask bit with length 2, then come four mask bytes,
    // and 03e9 is 1001, high byte first.
    EXPECT_EQ(WebSocketFrames::encode(Opcode::close, WebSocketFrames::closePayload(1001), {0, 0, 0, 0}),
              QByteArray::fromHex("88820000000003e9"));
}

TEST(WebSocketFramesTest, TheAcceptAnswersTheKey)
{
    // The example handshake of RFC 6455, section 1.3.
    EXPECT_EQ(WebSocketFrames::acceptFor("dGhlIHNhbXBsZSBub25jZQ=="), "s3pPLMBiTxaQ9kYGzzhZRbK+xOo=");
}

// However the bytes are cut on their way, the same messages and control frames come out.
TEST(WebSocketFramesTest, MessagesComeOutWholeHoweverTheBytesArrive)
{
    // Both special characters start at byte 6, after a word and a space. The euro sign fills bytes
    // 6 to 8, so left(7) ends after its first byte; the emoji fills bytes 6 to 9. The fragments
    // cut there are not valid UTF-8 by themselves, so the check has to carry over from one
    // fragment to the next.
    const QByteArray euro = "price \xE2\x82\xAC 5";
    const QByteArray grin = "smile \xF0\x9F\x98\x80!";
    const QByteArray big(70000, 'b');
    struct Case {
        const char* name;
        QByteArray bytes;
        std::vector<std::string> expected;
    };
    // Control frames come out as soon as they are complete, ahead of the message they interrupt,
    // and the empty continuation leaves the half-read character open. A close with no body is
    // reported as 1005, the code that stands for "none given".
    const Case cases[] = {
        {"one text frame", serverFrame(fin | text, "hello"), {"text hello"}},
        {"an empty text", serverFrame(fin | text, ""), {"text "}},
        {"a 16-bit length", serverFrame(fin | binary, QByteArray(300, 'a')), {"binary 300 bytes"}},
        {"a 64-bit length", serverFrame(fin | binary, big), {"binary 70000 bytes"}},
        {"a longer length field than needed", serverFrame(fin | text, "ok", 64), {"text ok"}},
        {"binary need not be UTF-8", serverFrame(fin | binary, "\xFF\xFE"), {"binary \xFF\xFE"}},
        {"split inside a three-byte character",
         serverFrame(text, euro.left(7)) + serverFrame(continuation, euro.mid(7, 1)) +
             serverFrame(fin | continuation, euro.mid(8)),
         {"text " + euro.toStdString()}},
        {"split inside a four-byte character",
         serverFrame(text, grin.left(7)) + serverFrame(continuation, grin.mid(7, 2)) +
             serverFrame(fin | continuation, grin.mid(9)),
         {"text " + grin.toStdString()}},
        {"control frames between fragments",
         serverFrame(text, euro.left(7)) + serverFrame(fin | pingOp, "p1") + serverFrame(continuation, "") +
             serverFrame(fin | pongOp, "p2") + serverFrame(fin | continuation, euro.mid(7)),
         {"ping p1", "pong p2", "text " + euro.toStdString()}},
        {"a ping of 125 bytes", serverFrame(fin | pingOp, QByteArray(125, 'p')), {"ping 125 bytes"}},
        {"two messages in a row", serverFrame(fin | text, "a") + serverFrame(fin | binary, "b"), {"text a", "binary b"}},
        {"a close with code and reason", serverFrame(fin | closeOp, closeBody(1000, "bye \xE2\x82\xAC")),
         {"close 1000 bye \xE2\x82\xAC"}},
        {"a close of private use", serverFrame(fin | closeOp, closeBody(4000)), {"close 4000"}},
        {"a close without a code", serverFrame(fin | closeOp, ""), {"close 1005"}},
        {"nothing after a close", serverFrame(fin | closeOp, closeBody(1001)) + serverFrame(fin | text, "late"),
         {"close 1001"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The limit of 1048576 bytes is far above the largest payload here, so size plays no part.
        // Single bytes cut every header and character at each possible place; steps of three make
        // pieces that span the end of one field and the start of the next.
        EXPECT_THAT(decodeFrames(c.bytes, 1 << 20), ElementsAreArray(c.expected));
        EXPECT_THAT(decodeFrames(c.bytes, 1 << 20, 1), ElementsAreArray(c.expected));
        EXPECT_THAT(decodeFrames(c.bytes, 1 << 20, 3), ElementsAreArray(c.expected));
    }
}

// Each fault of the peer ends the stream with the close code due for it, and nothing after it
// is read as frames.
TEST(WebSocketFramesTest, EachFaultOfThePeerGivesItsCloseCode)
{
    const QByteArray euro = "\xE2\x82\xAC";
    // 81 is a final text frame and 7f announces a 64-bit length without a mask, whose first byte,
    // 80, sets the top bit. No payload is needed, as the header alone is the fault.
    QByteArray tooLong = QByteArray::fromHex("817f8000000000000000");
    struct Case {
        const char* name;
        QByteArray bytes;
        const char* expected;
    };
    // Broken framing gives 1002 and bad UTF-8 gives 1007, in close reasons too. C0 AF is a
    // two-byte spelling of "/", ED A0 80 is U+D800 and F4 90 80 80 is U+110000. A first fragment
    // that stops inside a character is no fault yet; it becomes one when the next byte does not
    // fit or the message ends.
    const Case cases[] = {
        {"a reserved bit", serverFrame(fin | 0x40 | text, "x"), "failure 1002"},
        {"a masked frame", QByteArray::fromHex("818100000000") + "x", "failure 1002"},
        {"a reserved data opcode", serverFrame(fin | 0x3, "x"), "failure 1002"},
        {"a reserved control opcode", serverFrame(fin | 0xB, "x"), "failure 1002"},
        {"a fragmented ping", serverFrame(pingOp, "x"), "failure 1002"},
        {"a ping over 125 bytes", serverFrame(fin | pingOp, QByteArray(126, 'p')), "failure 1002"},
        {"a continuation without a message", serverFrame(fin | continuation, "x"), "failure 1002"},
        {"a new message inside another", serverFrame(text, "a") + serverFrame(fin | text, "b"), "failure 1002"},
        {"a length with its top bit set", tooLong, "failure 1002"},
        {"a close of one byte", serverFrame(fin | closeOp, "\x03"), "failure 1002"},
        {"a close with a code never sent", serverFrame(fin | closeOp, closeBody(1005)), "failure 1002"},
        {"a close with a code below 1000", serverFrame(fin | closeOp, closeBody(999)), "failure 1002"},
        {"a close with an unassigned code", serverFrame(fin | closeOp, closeBody(2000)), "failure 1002"},
        {"a close reason that is not UTF-8", serverFrame(fin | closeOp, closeBody(1000, "\xC3")), "failure 1007"},
        {"an overlong form", serverFrame(fin | text, "\xC0\xAF"), "failure 1007"},
        {"a surrogate", serverFrame(fin | text, "\xED\xA0\x80"), "failure 1007"},
        {"a code point past U+10FFFF", serverFrame(fin | text, "\xF4\x90\x80\x80"), "failure 1007"},
        {"a bad byte in the next fragment",
         serverFrame(text, euro.left(2)) + serverFrame(fin | continuation, "("), "failure 1007"},
        {"a text that ends inside a character",
         serverFrame(text, "a" + euro.left(1)) + serverFrame(fin | continuation, euro.mid(1, 1)), "failure 1007"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // What follows a fault is never read, even a valid message.
        const QByteArray bytes = c.bytes + serverFrame(fin | text, "after");
        // Exactly one line is expected, so neither an earlier unfinished fragment nor the valid
        // text behind the fault may produce another.
        EXPECT_THAT(decodeFrames(bytes, 1 << 20), ElementsAre(c.expected));
        EXPECT_THAT(decodeFrames(bytes, 1 << 20, 1), ElementsAre(c.expected));
    }
}

TEST(WebSocketFramesTest, AMessageOverTheLimitIsRefusedAtTheHeaderThatPassesIt)
{
    constexpr qint64 limit = 16;
    struct Case {
        const char* name;
        QByteArray bytes;
        const char* expected;
    };
    // The limit counts the whole message, not each frame: 10 + 6 = 16 passes, while 10 + 7 = 17 is
    // refused although both fragments are under 16.
    const Case cases[] = {
        {"one frame at the limit", serverFrame(fin | binary, QByteArray(16, 'a')), "binary aaaaaaaaaaaaaaaa"},
        {"fragments at the limit", serverFrame(text, QByteArray(10, 'a')) + serverFrame(fin | continuation, "bbbbbb"),
         "text aaaaaaaaaabbbbbb"},
        {"one frame a byte over", serverFrame(fin | text, QByteArray(17, 'a')), "failure 1009"},
        {"a binary frame a byte over", serverFrame(fin | binary, QByteArray(17, 'a')), "failure 1009"},
        {"the second fragment passes it",
         serverFrame(text, QByteArray(10, 'a')) + serverFrame(fin | continuation, QByteArray(7, 'b')), "failure 1009"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_THAT(decodeFrames(c.bytes, limit), ElementsAre(c.expected));
        EXPECT_THAT(decodeFrames(c.bytes, limit, 1), ElementsAre(c.expected));
    }

    // Only the header has come: the refusal does not wait for, or hold, the payload.
    WebSocketFrames frames(16 * 1024 * 1024);
    // A final binary frame announcing 0x01000001 bytes, which is 16777217, one more than the limit
    // of 16 MiB.
    frames.feed(QByteArray::fromHex("827f0000000001000001"));
    EXPECT_THAT(drainFrames(frames), ElementsAre("failure 1009"));
    EXPECT_EQ(frames.heldBytes(), 0);
}

TEST(WebSocketFramesTest, OnlyTheMessageBeingPutTogetherIsHeld)
{
    WebSocketFrames frames(1 << 20);
    const QByteArray bytes = serverFrame(text, QByteArray(1000, 'a')) + serverFrame(fin | continuation, "b");
    frames.feed(QByteArrayView(bytes).first(600));
    EXPECT_THAT(drainFrames(frames), ::testing::IsEmpty());
    // The first frame has a 4-byte header, as 1000 needs the 16-bit length, so 600 bytes bring 596
    // of payload. The header itself is not counted as held.
    EXPECT_EQ(frames.heldBytes(), 596);
    frames.feed(QByteArrayView(bytes).sliced(600));
    EXPECT_THAT(drainFrames(frames), ElementsAre("text 1001 bytes"));
    // Taking the finished message out leaves nothing behind, neither its payload nor the headers
    // of its frames.
    EXPECT_EQ(frames.heldBytes(), 0);
}

} // namespace
} // namespace pelorin
