/*
 * Derives ids, labels and timeline positions from the stored host id and numbers. A
 * RuntimeReplayItem forwards to the event or marker it holds.
 */
#include "client/models/RuntimeEvents.h"

#include <limits>

namespace pelorin {

QString RuntimeEvent::id() const
{
    return hostId + u':' + QString::number(seq);
}

QString GapMarker::id() const
{
    return hostId + QStringLiteral(":gap:") + QString::number(gap.fromSeq) + u':' + QString::number(gap.toSeq);
}

QString GapMarker::label() const
{
    const bool one = gap.fromSeq == gap.toSeq;
    // A marker read back from disk may hold any two numbers; a count beyond range reads as the largest.
    qint64 count = 0;
    // Both ends count, hence the added 1: 11 to 14 gives 3 + 1 = 4. The addition needs its own
    // check, since 0 to the largest qint64 subtracts without overflow and only then exceeds the
    // range.
    if (__builtin_sub_overflow(gap.toSeq, gap.fromSeq, &count) || __builtin_add_overflow(count, 1, &count))
        count = std::numeric_limits<qint64>::max();
    const QString reports = one ? QStringLiteral("1 earlier report")
                                : QString::number(count) + QStringLiteral(" earlier reports");
    if (gap.reason == RuntimeEventGapReason::evicted)
        return reports + (one ? QStringLiteral(" was removed to save space") : QStringLiteral(" were removed to save space"));
    return reports + QStringLiteral(" could not be read");
}

QString RuntimeReplayItem::id() const
{
    return std::visit([](const auto& payload) { return payload.id(); }, value);
}

qint64 RuntimeReplayItem::position() const
{
    if (const RuntimeEvent* e = event())
        return e->seq;
    // With no event held, the variant holds the marker, so this get finds it.
    return std::get<GapMarker>(value).gap.fromSeq;
}

} // namespace pelorin
