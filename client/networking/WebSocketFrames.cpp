#include "client/networking/WebSocketFrames.h"

#include <QCryptographicHash>

#include <algorithm>

namespace pelorin {

namespace {

constexpr char acceptGuid[] = "258EAFA5-E914-47DA-95CA-C5AB0DC85B11";

// Input already read is dropped once it is worth the copy.
constexpr qsizetype compactAfter = 64 * 1024;

bool isControl(quint8 opcode)
{
    return (opcode & 0x8) != 0;
}

bool isKnown(quint8 opcode)
{
    return opcode <= 0x2 || (opcode >= 0x8 && opcode <= 0xA);
}

// Codes a peer may send in a close frame: the defined ones that are not reserved for local use,
// and those of registered or private use.
bool isSendableCloseCode(quint16 code)
{
    if (code >= 3000 && code <= 4999)
        return true;
    switch (code) {
    case 1000:
    case 1001:
    case 1002:
    case 1003:
    case 1007:
    case 1008:
    case 1009:
    case 1010:
    case 1011:
    case 1012:
    case 1013:
    case 1014:
        return true;
    default:
        return false;
    }
}

quint8 byteAt(const QByteArray& bytes, qsizetype at)
{
    return static_cast<quint8>(bytes[at]);
}

} // namespace

bool Utf8Validator::feed(QByteArrayView bytes)
{
    if (failed_)
        return false;
    for (const char c : bytes) {
        const auto byte = static_cast<unsigned char>(c);
        if (needed_ > 0) {
            if (byte < lower_ || byte > upper_) {
                failed_ = true;
                return false;
            }
            lower_ = 0x80;
            upper_ = 0xBF;
            --needed_;
            continue;
        }
        if (byte < 0x80)
            continue;
        if (byte >= 0xC2 && byte <= 0xDF) {
            needed_ = 1;
        } else if (byte >= 0xE0 && byte <= 0xEF) {
            needed_ = 2;
            if (byte == 0xE0)
                lower_ = 0xA0;  // overlong
            else if (byte == 0xED)
                upper_ = 0x9F;  // surrogates
        } else if (byte >= 0xF0 && byte <= 0xF4) {
            needed_ = 3;
            if (byte == 0xF0)
                lower_ = 0x90;  // overlong
            else if (byte == 0xF4)
                upper_ = 0x8F;  // past U+10FFFF
        } else {
            failed_ = true;
            return false;
        }
    }
    return true;
}

QByteArray WebSocketFrames::encode(Opcode opcode, QByteArrayView payload, std::array<quint8, 4> mask)
{
    const auto length = static_cast<quint64>(payload.size());
    QByteArray frame;
    frame.reserve(14 + payload.size());
    frame.append(static_cast<char>(0x80 | static_cast<quint8>(opcode)));
    if (length < 126) {
        frame.append(static_cast<char>(0x80 | length));
    } else if (length <= 0xFFFF) {
        frame.append(static_cast<char>(0x80 | 126));
        frame.append(static_cast<char>(length >> 8));
        frame.append(static_cast<char>(length & 0xFF));
    } else {
        frame.append(static_cast<char>(0x80 | 127));
        for (int shift = 56; shift >= 0; shift -= 8)
            frame.append(static_cast<char>((length >> shift) & 0xFF));
    }
    for (const quint8 byte : mask)
        frame.append(static_cast<char>(byte));
    const qsizetype start = frame.size();
    frame.append(payload.data(), payload.size());
    for (qsizetype i = 0; i < payload.size(); ++i)
        frame[start + i] = static_cast<char>(byteAt(frame, start + i) ^ mask[static_cast<size_t>(i % 4)]);
    return frame;
}

QByteArray WebSocketFrames::closePayload(quint16 code)
{
    QByteArray payload;
    payload.append(static_cast<char>(code >> 8));
    payload.append(static_cast<char>(code & 0xFF));
    return payload;
}

QByteArray WebSocketFrames::acceptFor(QByteArrayView key)
{
    QCryptographicHash hash(QCryptographicHash::Sha1);
    hash.addData(key);
    hash.addData(QByteArrayView(acceptGuid));
    return hash.result().toBase64();
}

WebSocketFrames::WebSocketFrames(qint64 maximumMessageBytes) : maximumMessageBytes_(maximumMessageBytes) {}

void WebSocketFrames::feed(QByteArrayView bytes)
{
    if (stopped_)
        return;
    input_.append(bytes.data(), bytes.size());
}

std::optional<WebSocketFrames::Received> WebSocketFrames::next()
{
    while (!stopped_) {
        if (inFrame_) {
            const qint64 available = input_.size() - at_;
            const qint64 taken = std::min(available, frameLeft_);
            if (taken > 0) {
                const QByteArrayView piece(input_.constData() + at_, taken);
                if (messageText_ && !utf8_.feed(piece))
                    return fail(WebSocketClose::invalidPayload);
                message_.append(piece.data(), piece.size());
                at_ += taken;
                frameLeft_ -= taken;
            }
            if (frameLeft_ > 0) {
                compact();
                return std::nullopt;
            }
            inFrame_ = false;
            if (!frameFinal_)
                continue;
            if (messageText_ && !utf8_.atCharacterBoundary())
                return fail(WebSocketClose::invalidPayload);
            inMessage_ = false;
            Received message{Received::Kind::message, std::exchange(message_, {}), 0, messageText_};
            compact();
            return message;
        }

        const qint64 available = input_.size() - at_;
        if (available < 2) {
            compact();
            return std::nullopt;
        }
        const quint8 first = byteAt(input_, at_);
        const quint8 second = byteAt(input_, at_ + 1);
        const bool final = (first & 0x80) != 0;
        const auto opcode = static_cast<quint8>(first & 0x0F);
        // No extension was agreed, so no reserved bit may be set; a server never masks.
        if ((first & 0x70) != 0 || (second & 0x80) != 0 || !isKnown(opcode))
            return fail(WebSocketClose::protocolError);
        const quint8 shortLength = second & 0x7F;
        if (isControl(opcode) && (!final || shortLength > maximumControlPayload))
            return fail(WebSocketClose::protocolError);
        qsizetype headerBytes = 2;
        quint64 length = shortLength;
        if (shortLength == 126) {
            headerBytes = 4;
            if (available < headerBytes)
                return std::nullopt;
            length = (quint64(byteAt(input_, at_ + 2)) << 8) | byteAt(input_, at_ + 3);
        } else if (shortLength == 127) {
            headerBytes = 10;
            if (available < headerBytes)
                return std::nullopt;
            length = 0;
            for (int i = 0; i < 8; ++i)
                length = (length << 8) | byteAt(input_, at_ + 2 + i);
            if ((length >> 63) != 0)
                return fail(WebSocketClose::protocolError);
        }

        if (isControl(opcode)) {
            // Small enough to wait for whole; it may come between the fragments of a message.
            if (available < headerBytes + static_cast<qint64>(length))
                return std::nullopt;
            QByteArray payload(input_.constData() + at_ + headerBytes, static_cast<qsizetype>(length));
            at_ += headerBytes + static_cast<qsizetype>(length);
            compact();
            return controlFrame(static_cast<Opcode>(opcode), std::move(payload));
        }

        if (opcode == static_cast<quint8>(Opcode::continuation) ? !inMessage_ : inMessage_)
            return fail(WebSocketClose::protocolError);
        if (!inMessage_) {
            inMessage_ = true;
            messageText_ = opcode == static_cast<quint8>(Opcode::text);
            message_.clear();
            utf8_ = Utf8Validator{};
        }
        // Refused at the header, before any of its payload is held.
        if (length > static_cast<quint64>(maximumMessageBytes_ - message_.size()))
            return fail(WebSocketClose::messageTooBig);
        at_ += headerBytes;
        inFrame_ = true;
        frameFinal_ = final;
        frameLeft_ = static_cast<qint64>(length);
    }
    return std::nullopt;
}

std::optional<WebSocketFrames::Received> WebSocketFrames::controlFrame(Opcode opcode, QByteArray payload)
{
    switch (opcode) {
    case Opcode::ping:
        return Received{Received::Kind::ping, std::move(payload)};
    case Opcode::pong:
        return Received{Received::Kind::pong, std::move(payload)};
    case Opcode::close: {
        if (payload.isEmpty()) {
            stopped_ = true;
            return Received{Received::Kind::close, {}, WebSocketClose::noStatus};
        }
        if (payload.size() == 1)
            return fail(WebSocketClose::protocolError);
        const auto code = static_cast<quint16>((byteAt(payload, 0) << 8) | byteAt(payload, 1));
        if (!isSendableCloseCode(code))
            return fail(WebSocketClose::protocolError);
        QByteArray reason = payload.mid(2);
        Utf8Validator check;
        if (!check.feed(reason) || !check.atCharacterBoundary())
            return fail(WebSocketClose::invalidPayload);
        stopped_ = true;
        return Received{Received::Kind::close, std::move(reason), code};
    }
    default:
        return fail(WebSocketClose::protocolError);
    }
}

std::optional<WebSocketFrames::Received> WebSocketFrames::fail(quint16 code)
{
    stopped_ = true;
    input_.clear();
    at_ = 0;
    message_.clear();
    return Received{Received::Kind::failure, {}, code};
}

void WebSocketFrames::compact()
{
    if (at_ == input_.size()) {
        input_.resize(0);
        at_ = 0;
    } else if (at_ >= compactAfter) {
        input_.remove(0, at_);
        at_ = 0;
    }
}

} // namespace pelorin
