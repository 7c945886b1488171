#include "client/models/RuntimeSavedStateText.h"

#include "client/models/JsonTextSink.h"

#include <QHash>
#include <QThreadPool>

#include <algorithm>
#include <cstring>
#include <tuple>

namespace pelorin {

namespace {

// The buffer and the document are put together by hand below, member by member; a member added
// to either table must be added there too.
static_assert(std::tuple_size_v<decltype(RuntimeReplayState::fields())> == 4);
static_assert(std::tuple_size_v<decltype(RuntimeSavedState::fields())> == 5);

template <class T>
QByteArray pieceText(const T& value)
{
    QByteArray text;
    JsonTextSink sink(text);
    jsontext::write(sink, codec::Coder<T>{}, value);
    // Kept for many saves and copied out at each: held tight, the pieces lie close together.
    text.squeeze();
    return text;
}

qsizetype totalSize(const std::vector<QByteArray>& texts)
{
    qsizetype size = 2;
    for (const QByteArray& text : texts)
        size += text.size() + 1;
    return size;
}

// "[a,b,…]" at the end of `out`, which grows once: appending thousands of pieces one by one
// costs more than copying their bytes.
void joined(QByteArray& out, const std::vector<QByteArray>& texts)
{
    const qsizetype start = out.size();
    out.resize(start + totalSize(texts) - (texts.empty() ? 0 : 1));
    char* p = out.data() + start;
    *p++ = '[';
    for (std::size_t i = 0; i < texts.size(); ++i) {
        if (i > 0)
            *p++ = ',';
        std::memcpy(p, texts[i].constData(), std::size_t(texts[i].size()));
        p += texts[i].size();
    }
    *p = ']';
}

} // namespace

struct RuntimeSavedStateText::Retired {
    QMap<QString, RuntimeReplayState> replay;
    QMap<QString, Buffer> replayTexts;
    QList<SavedRuntimeOperation> operations;
    std::vector<QByteArray> operationTexts;
};

RuntimeSavedStateText::Buffer RuntimeSavedStateText::bufferText(const RuntimeReplayState& state,
                                                                 const RuntimeReplayState* before,
                                                                 const Buffer* beforeText, int& written) const
{
    Buffer buffer;
    buffer.events.reserve(state.recent.size());
    // A buffer keeps its events in order of their numbers as it moves on: new ones come at the
    // end, old ones go from the front. So an event is looked for in the earlier buffer at the
    // same distance from the first shared number; anything out of that order is written afresh.
    const std::vector<RuntimeEvent>* earlier = before ? &before->recent : nullptr;
    std::ptrdiff_t shift = 0;
    if (earlier && !state.recent.empty()) {
        const qint64 first = state.recent.front().seq;
        const auto at = std::lower_bound(earlier->begin(), earlier->end(), first,
                                         [](const RuntimeEvent& e, qint64 seq) { return e.seq < seq; });
        shift = at - earlier->begin();
    }
    for (size_t i = 0; i < state.recent.size(); ++i) {
        const RuntimeEvent& event = state.recent[i];
        if (earlier) {
            const size_t j = i + size_t(shift);
            if (j < earlier->size() && (*earlier)[j] == event) {
                buffer.events.push_back(beforeText->events[j]);
                continue;
            }
        }
        try {
            buffer.events.push_back(pieceText(event));
        } catch (codec::Failure& f) {
            f.atIndex(qsizetype(i));
            f.underKey(QLatin1StringView("recent"));
            throw;
        }
        ++written;
    }

    JsonTextSink head(buffer.head);
    buffer.head.append('{');
    bool first = true;
    jsontext::member(head, first, QLatin1StringView("hostId"), codec::Coder<QString>{}, state.hostId);
    jsontext::member(head, first, QLatin1StringView("cursor"), codec::Coder<qint64>{}, state.cursor);
    buffer.head.append(",\"recent\":");
    JsonTextSink tail(buffer.tail);
    jsontext::member(tail, first, QLatin1StringView("gapMarkers"), codec::Coder<std::vector<GapMarker>>{},
                     state.gapMarkers);
    buffer.tail.append('}');
    return buffer;
}

Expected<QByteArray, EncodeError> RuntimeSavedStateText::encode(const RuntimeSavedState& state)
{
    int written = 0;
    try {
        // Replay buffers, by key.
        QMap<QString, Buffer> replayTexts;
        const bool replayKept = state.replay.isSharedWith(replay_);
        if (replayKept) {
            replayTexts = replayTexts_;
        } else {
            for (auto it = state.replay.cbegin(); it != state.replay.cend(); ++it) {
                const auto before = replay_.constFind(it.key());
                const bool known = before != replay_.cend();
                const auto beforeText = replayTexts_.constFind(it.key());
                try {
                    replayTexts.insert(it.key(), bufferText(it.value(), known ? &*before : nullptr,
                                                            known ? &*beforeText : nullptr, written));
                } catch (codec::Failure& f) {
                    f.underKey(it.key());
                    f.underKey(QLatin1StringView("replay"));
                    throw;
                }
            }
        }

        // Operations, matched by id with the ones of the last state.
        std::vector<QByteArray> operationTexts;
        if (state.operations.isSharedWith(operations_)) {
            operationTexts = operationTexts_;
        } else {
            // Operations stay in the order recorded: new ones are appended and pruned ones go
            // from anywhere, so the next earlier operation is tried first and the others are
            // looked up by id only when it is not the one.
            QHash<QString, qsizetype> earlier;
            const auto indexEarlier = [&] {
                if (earlier.isEmpty() && !operations_.isEmpty()) {
                    earlier.reserve(operations_.size());
                    for (qsizetype i = 0; i < operations_.size(); ++i)
                        earlier.insert(operations_.at(i).request.id, i);
                }
            };
            qsizetype next = 0;
            operationTexts.reserve(size_t(state.operations.size()));
            for (qsizetype i = 0; i < state.operations.size(); ++i) {
                const SavedRuntimeOperation& operation = state.operations.at(i);
                qsizetype before = -1;
                if (next < operations_.size() && operations_.at(next).request.id == operation.request.id) {
                    before = next;
                } else {
                    indexEarlier();
                    before = earlier.value(operation.request.id, -1);
                }
                if (before >= 0 && operations_.at(before) == operation) {
                    operationTexts.push_back(operationTexts_[size_t(before)]);
                    next = before + 1;
                    continue;
                }
                try {
                    operationTexts.push_back(pieceText(operation));
                } catch (codec::Failure& f) {
                    f.atIndex(i);
                    f.underKey(QLatin1StringView("operations"));
                    throw;
                }
                ++written;
            }
        }

        qsizetype size = 256 + totalSize(operationTexts);
        for (auto it = replayTexts.cbegin(); it != replayTexts.cend(); ++it)
            size += it.key().size() * 3 + it.value().head.size() + totalSize(it.value().events) +
                    it.value().tail.size() + 4;

        // The last text's memory, once its reader has let go of it: a fresh buffer of this size
        // costs a page fault every few kilobytes.
        // Most saves record an operation and leave the replay buffers as they were: their text,
        // most of the bytes, then stands at the start of the last text already and stays there.
        QByteArray out;
        if (lastText_.isDetached() && lastText_.capacity() >= size) {
            out = std::move(lastText_);
            out.truncate(replayKept && replayEnd_ <= out.size() ? replayEnd_ : 0);
        }
        lastText_ = QByteArray();
        out.reserve(size);
        JsonTextSink sink(out);
        if (out.isEmpty()) {
            out.append("{\"replay\":{");
            bool first = true;
            for (auto it = replayTexts.cbegin(); it != replayTexts.cend(); ++it) {
                if (!first)
                    out.append(',');
                first = false;
                sink.string(it.key());
                out.append(':');
                out.append(it.value().head);
                joined(out, it.value().events);
                out.append(it.value().tail);
            }
        }
        const qsizetype replayEnd = out.size();
        out.append("},\"operations\":");
        joined(out, operationTexts);
        bool first = false;  // a comma before each of the members that follow
        const SharedMapCoder<QString> texts;
        jsontext::member(sink, first, QLatin1StringView("drafts"), texts, state.drafts);
        if (state.selection)
            jsontext::member(sink, first, QLatin1StringView("selection"), codec::Coder<SessionDestination>{},
                             *state.selection);
        jsontext::member(sink, first, QLatin1StringView("readItems"), texts, state.readItems);
        out.append('}');

        // Only a state that was written whole becomes the base of the next. The containers it
        // replaces are often the last holders of an earlier state, whose release costs
        // milliseconds: that happens on another thread, off the path of the write.
        auto retired = std::make_shared<Retired>(Retired{std::move(replay_), std::move(replayTexts_),
                                                         std::move(operations_), std::move(operationTexts_)});
        replay_ = state.replay;
        replayTexts_ = std::move(replayTexts);
        operations_ = state.operations;
        operationTexts_ = std::move(operationTexts);
        piecesWritten_ = written;
        lastText_ = out;
        replayEnd_ = replayEnd;
        QThreadPool::globalInstance()->start([retired = std::move(retired)]() mutable { retired.reset(); });
        return out;
    } catch (codec::Failure& f) {
        return Unexpected{f.error()};
    }
}

} // namespace pelorin
