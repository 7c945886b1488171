#pragma once

#include "base/Expected.h"
#include "base/FileError.h"
#include "client/core/Codec.h"
#include "client/core/SharedContainerCoders.h"
#include "client/models/RuntimeReplayState.h"
#include "client/models/SavedRuntimeOperation.h"
#include "client/models/SessionDestination.h"

#include <QList>
#include <QMap>
#include <QString>

#include <optional>

namespace pelorin {

// Everything the runtime client keeps across launches, the whole content of "runtime.json".
// The containers are Qt's, so the copy the UI thread hands to the writer costs next to nothing.
struct RuntimeSavedState {
    QMap<QString, RuntimeReplayState> replay;   // by replay key: scope, "|", runtime host id
    QList<SavedRuntimeOperation> operations;    // in the order recorded
    QMap<QString, QString> drafts;              // by a scope key the caller chooses
    std::optional<SessionDestination> selection;
    QMap<QString, QString> readItems;           // last read item id, by scope key

    bool operator==(const RuntimeSavedState&) const = default;
    static auto fields()
    {
        using S = RuntimeSavedState;
        // Every key but "selection" is required: a document without one cannot be trusted to hold
        // the operations it should, so it is refused whole.
        return std::tuple{field::required("replay", &S::replay, SharedMapCoder<RuntimeReplayState>{}),
                          field::required("operations", &S::operations, SharedListCoder<SavedRuntimeOperation>{}),
                          field::required("drafts", &S::drafts, SharedMapCoder<QString>{}),
                          field::optional("selection", &S::selection),
                          field::required("readItems", &S::readItems, SharedMapCoder<QString>{})};
    }
};

// Where the runtime client's saved state is kept. load() runs once, when the client is built;
// save() runs on the client's one serial writer, never two at a time.
class RuntimePersisting {
public:
    virtual ~RuntimePersisting() = default;

    virtual Expected<RuntimeSavedState, FileError> load() = 0;
    [[nodiscard]] virtual std::optional<FileError> save(const RuntimeSavedState& state) = 0;
};

} // namespace pelorin
