// The live socket's frame reader under arbitrary input from a gateway: the first bytes choose a
// message limit and where the stream is cut, the rest is the stream. Whatever the cuts, the same
// messages and control frames come out; no message passes the limit, every text is UTF-8 that
// Qt reads back to the same bytes, and nothing comes out after a failure or a close.

#include "client/networking/WebSocketFrames.h"

#include "tests/fuzz/FuzzBytes.h"

#include <QString>

#include <algorithm>
#include <vector>

using namespace pelorin;

namespace {

void require(bool condition)
{
    if (!condition)
        __builtin_trap();
}

using Received = WebSocketFrames::Received;

std::vector<Received> readAll(QByteArrayView stream, qint64 limit, const std::vector<qsizetype>& cuts)
{
    WebSocketFrames frames(limit);
    std::vector<Received> out;
    qsizetype at = 0;
    bool over = false;
    for (size_t i = 0; i <= cuts.size(); ++i) {
        const qsizetype end = i < cuts.size() ? std::min(cuts[i], stream.size()) : stream.size();
        if (end < at)
            continue;
        frames.feed(stream.sliced(at, end - at));
        at = end;
        require(frames.heldBytes() <= limit + stream.size());
        while (auto received = frames.next()) {
            require(!over);
            over = received->kind == Received::Kind::failure || received->kind == Received::Kind::close;
            out.push_back(std::move(*received));
        }
    }
    return out;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzz::Bytes choices{data, std::min<size_t>(size, 8)};
    const qint64 limit = 1 + choices.word() % 4096;
    std::vector<qsizetype> cuts;
    for (int i = 0; i < 3; ++i)
        cuts.push_back(static_cast<qsizetype>(choices.word() % 512));
    std::sort(cuts.begin(), cuts.end());
    const QByteArrayView stream(reinterpret_cast<const char*>(data) + choices.at, static_cast<qsizetype>(size - choices.at));

    const auto whole = readAll(stream, limit, {});
    require(readAll(stream, limit, cuts) == whole);
    for (const Received& received : whole) {
        switch (received.kind) {
        case Received::Kind::message:
            require(received.payload.size() <= limit);
            if (received.text)
                require(QString::fromUtf8(received.payload).toUtf8() == received.payload);
            break;
        case Received::Kind::ping:
        case Received::Kind::pong:
            require(received.payload.size() <= WebSocketFrames::maximumControlPayload);
            break;
        case Received::Kind::close:
            require(received.code == WebSocketClose::noStatus || (received.code >= 1000 && received.code < 5000));
            require(QString::fromUtf8(received.payload).toUtf8() == received.payload);
            break;
        case Received::Kind::failure:
            require(received.code == WebSocketClose::protocolError || received.code == WebSocketClose::invalidPayload ||
                    received.code == WebSocketClose::messageTooBig);
            break;
        }
    }
    return 0;
}
