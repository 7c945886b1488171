#include "desktop/conversation/VelkaHistoryWindow.h"
#include "tests/fuzz/FuzzBytes.h"

#include <QHash>
#include <QSet>

#include <cstddef>
#include <cstdint>

namespace {

using pelorin::VelkaHistoryPage;
using pelorin::VelkaHistoryWindow;
using pelorin::fuzz::Bytes;

// Up to 30 turns drawn from 700 names, each with up to 49 messages; a spread of 0 names one turn
// again and again, as a faulty computer might.
VelkaHistoryPage page(Bytes& in)
{
    VelkaHistoryPage result;
    result.threadId = QStringLiteral("thread");
    result.providerGeneration = QStringLiteral("g1");
    const unsigned turns = in.byte() % 31;
    const unsigned base = in.word() % 700;
    const unsigned spread = in.byte() % 5;
    for (unsigned i = 0; i < turns; ++i) {
        const QString id = QStringLiteral("t%1").arg((base + i * spread) % 700);
        VelkaHistoryPage::Turn turn{id, QStringLiteral("completed"), std::nullopt, {}};
        const unsigned messages = in.byte() % 50;
        for (unsigned m = 0; m < messages; ++m)
            turn.messages.push_back({m % 2 ? QStringLiteral("assistant") : QStringLiteral("user"), QStringLiteral("x"),
                                     false});
        result.turns.push_back(std::move(turn));
    }
    const unsigned flags = in.byte();
    if (flags & 1)
        result.nextCursor = QStringLiteral("c%1").arg(base);
    result.truncated = flags & 2;
    return result;
}

void require(bool holds)
{
    if (!holds)
        __builtin_trap();
}

} // namespace

// Newest and older pages in any order: the bounds hold, every message is numbered once, and an
// ordinal once given stays while the window remembers it.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    Bytes in{data, size};
    VelkaHistoryWindow window;
    QHash<QString, qint64> given;
    for (int step = 0; step < 48 && in.more(); ++step) {
        const bool older = in.byte() & 1;
        const auto response = window.apply(page(in), QStringLiteral("acct"), older);
        require(qsizetype(window.turns.size()) <= VelkaHistoryWindow::turnLimit);
        require(response.cursorReset == false || !older);
        if (response.cursorReset)
            given.clear();

        qsizetype inWindow = 0;
        QSet<QString> turnIDs;
        for (const auto& turn : window.turns) {
            require(!turnIDs.contains(turn.id));
            turnIDs.insert(turn.id);
            inWindow += qsizetype(turn.messages.size());
        }
        require(qsizetype(response.messages.size()) == inWindow);
        QSet<QString> ids;
        QSet<qint64> ordinals;
        for (const auto& message : response.messages) {
            require(!ids.contains(message.id) && !ordinals.contains(message.ordinal));
            ids.insert(message.id);
            ordinals.insert(message.ordinal);
            const auto earlier = given.constFind(message.id);
            require(earlier == given.cend() || *earlier == message.ordinal);
            given.insert(message.id, message.ordinal);
        }
        require(window.ordinals.size() <= std::max<qsizetype>(VelkaHistoryWindow::ordinalLimit, inWindow));
        // A pruned message may be numbered again when it comes back; until then nothing is promised.
        for (auto it = given.begin(); it != given.end();)
            it = window.ordinals.contains(it.key()) ? std::next(it) : given.erase(it);
    }
    return 0;
}
