#pragma once

#include <QString>

namespace pelorin {

// The two text rules of the conversation with the lead: whether a text may be sent at all, and
// how any text from the conversation is cleaned before it is shown.
struct LeadText {
    static constexpr qsizetype maximumBytes = 32768;  // UTF-8, the text exactly as typed
    static constexpr qsizetype displayLimit = 20000;  // scalars kept by display()

    LeadText() = delete;

    // Not blank once white space and line breaks are trimmed, and at most maximumBytes untrimmed.
    static bool isSendable(const QString& text);
    // One pass over the scalars: CR LF and a lone CR become LF; the bidirectional embedding,
    // override and isolate controls and every other control but tab and LF are dropped; stops after
    // displayLimit scalars, so a huge text costs no more than that.
    static QString display(const QString& text);
};

} // namespace pelorin
