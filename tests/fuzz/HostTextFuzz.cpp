#include "client/models/Host.h"
#include "client/models/HostEndpoint.h"

#include <cstddef>
#include <cstdint>

// Addresses come from the owner's typing and names and saved lists from invitations and older
// preferences: whatever they hold must be judged, shown or refused, never crash or hang.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArrayView bytes(data, qsizetype(size));
    const QString text = QString::fromUtf8(bytes);

    (void)pelorin::HostEndpoint::validationMessage(text);

    const pelorin::Host host{QUuid(), text, text};
    if (!text.isEmpty() && host.displayName().isEmpty())
        __builtin_trap();

    // A saved list that reads writes back to a list of the same computers. (Names may not come
    // back byte for byte: text with a lone surrogate escape is not valid UTF-8 when written.)
    const auto hosts = pelorin::decodeJson<std::vector<pelorin::Host>>(bytes);
    if (hosts) {
        const auto written = pelorin::encodeJson(*hosts);
        if (!written)
            __builtin_trap();
        const auto again = pelorin::decodeJson<std::vector<pelorin::Host>>(*written);
        if (!again || again->size() != hosts->size())
            __builtin_trap();
        for (size_t i = 0; i < hosts->size(); ++i) {
            if ((*again)[i].id != (*hosts)[i].id)
                __builtin_trap();
        }
    }
    return 0;
}
