#include "client/models/JsonTextSink.h"
#include "client/models/RuntimeSavedStateText.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

// A runtime saved state that decodes is written by the direct text writer into text that reads
// back as the same state, and refused under the same key path as the codec's own encoder when
// that refuses it. The same holds for the writer's second text, after a change to the state, so
// nothing kept from the first text can leak into the second.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    using namespace pelorin;
    auto state = decodeJson<RuntimeSavedState>(QByteArrayView(data, qsizetype(size)));
    if (!state)
        return 0;

    RuntimeSavedStateText text;
    const auto check = [&](const RuntimeSavedState& value) {
        const auto written = text.encode(value);
        const auto reference = encodeJson(value);
        if (written.has_value() != reference.has_value())
            std::abort();
        if (!written) {
            if (written.error().path != reference.error().path)
                std::abort();
            return;
        }
        const auto back = decodeJson<RuntimeSavedState>(*written);
        if (!back || !(*back == value))
            std::abort();
    };
    check(*state);

    // A change in every part the writer keeps text of.
    RuntimeSavedState changed = *state;
    for (auto it = changed.replay.begin(); it != changed.replay.end(); ++it) {
        if (!it->recent.empty())
            it->recent.back().kind += QStringLiteral(".changed");
        it->cursor += 1;
    }
    if (!changed.operations.isEmpty())
        changed.operations.first().message = QStringLiteral("changed");
    if (changed.operations.size() > 1)
        changed.operations.removeAt(1);
    check(changed);
    check(*state);
    return 0;
}
