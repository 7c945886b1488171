#pragma once

#include "base/Expected.h"
#include "client/core/CodecError.h"
#include "client/models/RuntimeSavedState.h"

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QString>

#include <vector>

namespace pelorin {

// The JSON text of a runtime saved state, for a writer that saves one state after another.
//
// Most of a large state (the events of the replay buffers and the recorded operations) is the
// same from one save to the next, so the text of each event and each operation is kept and
// reused while it is unchanged; only what changed is written again, straight from its field
// table. A text is reused only for a value equal to the one it was written from: the last
// state's containers are held, so a container still shared with them is unchanged as a whole,
// and any other event or operation is compared by value with the one behind its text.
//
// Not thread-safe: one writer owns it.
class RuntimeSavedStateText {
public:
    Expected<QByteArray, EncodeError> encode(const RuntimeSavedState& state);

    // How many events and operations the last encode wrote afresh.
    int piecesWritten() const { return piecesWritten_; }

private:
    struct Buffer {
        QByteArray head;                 // from the opening brace to the events' opening bracket
        std::vector<QByteArray> events;  // one per event of the held buffer, in order
        QByteArray tail;                 // from the events' closing bracket to the closing brace
    };

    struct Retired;

    Buffer bufferText(const RuntimeReplayState& state, const RuntimeReplayState* before, const Buffer* beforeText,
                      int& written) const;

    // Each text is valid for the element at the same place of the held container.
    QMap<QString, RuntimeReplayState> replay_;
    QMap<QString, Buffer> replayTexts_;
    QList<SavedRuntimeOperation> operations_;
    std::vector<QByteArray> operationTexts_;
    QByteArray lastText_;  // shares the text handed out, to reuse its memory once that is dropped
    qsizetype replayEnd_ = 0;  // where the replay buffers' text ends in it
    int piecesWritten_ = 0;
};

} // namespace pelorin
