#pragma once

#include <QByteArray>
#include <QByteArrayView>

#include <array>
#include <cstdint>
#include <optional>

namespace pelorin {

// Close codes the client sends or tells apart.
namespace WebSocketClose {
inline constexpr quint16 normal = 1000;
inline constexpr quint16 goingAway = 1001;
inline constexpr quint16 protocolError = 1002;
// Stands for a close frame that carried no code; never sent.
inline constexpr quint16 noStatus = 1005;
inline constexpr quint16 invalidPayload = 1007;
inline constexpr quint16 messageTooBig = 1009;
} // namespace WebSocketClose

// UTF-8 checked a piece at a time, so that a character may span two pieces: what counts is the
// whole text. Overlong forms, surrogates and code points past U+10FFFF are refused.
class Utf8Validator {
public:
    // False from the first byte that cannot continue well-formed UTF-8 on.
    bool feed(QByteArrayView bytes);
    // True when no character is left half read.
    bool atCharacterBoundary() const { return !failed_ && needed_ == 0; }
    bool failed() const { return failed_; }

private:
    int needed_ = 0;
    unsigned char lower_ = 0x80;
    unsigned char upper_ = 0xBF;
    bool failed_ = false;
};

// The client's side of the WebSocket framing, on bytes alone: frames to send are final and
// masked; frames received are read as they arrive, however they are cut, and come out as whole
// messages and control frames. A message is checked as a whole: its size against the limit as
// soon as a frame header announces it, text as UTF-8 across its fragments.
class WebSocketFrames {
public:
    enum class Opcode : quint8 { continuation = 0x0, text = 0x1, binary = 0x2, close = 0x8, ping = 0x9, pong = 0xA };
    static constexpr qint64 maximumControlPayload = 125;

    struct Received {
        enum class Kind { message, ping, pong, close, failure };
        Kind kind;
        // A message's bytes, a ping's or pong's payload, a close's reason.
        QByteArray payload;
        // A close's code (noStatus when it had none); for a failure, the code to close with.
        quint16 code = 0;
        bool text = false;

        bool operator==(const Received&) const = default;
    };

    // One final frame as a client sends it, masked with `mask`.
    static QByteArray encode(Opcode opcode, QByteArrayView payload, std::array<quint8, 4> mask);
    static QByteArray closePayload(quint16 code);
    // The Sec-WebSocket-Accept answer due for a Sec-WebSocket-Key.
    static QByteArray acceptFor(QByteArrayView key);

    // `maximumMessageBytes` is inclusive; a longer message fails with messageTooBig.
    explicit WebSocketFrames(qint64 maximumMessageBytes);

    void feed(QByteArrayView bytes);
    // The next complete message or control frame, or none until more bytes come. After a failure
    // or the peer's close, nothing more comes out.
    std::optional<Received> next();

    // Bytes held: fed and not yet read, and the message being put together.
    qint64 heldBytes() const { return input_.size() - at_ + message_.size(); }

private:
    std::optional<Received> fail(quint16 code);
    std::optional<Received> controlFrame(Opcode opcode, QByteArray payload);
    void compact();

    qint64 maximumMessageBytes_;
    QByteArray input_;
    qsizetype at_ = 0;
    // The data frame whose payload is being read.
    bool inFrame_ = false;
    bool frameFinal_ = false;
    qint64 frameLeft_ = 0;
    // The message being put together from its frames.
    bool inMessage_ = false;
    bool messageText_ = false;
    QByteArray message_;
    Utf8Validator utf8_;
    bool stopped_ = false;
};

} // namespace pelorin
