#pragma once

#include "desktop/accounts/MacAccountSetupPendingOperation.h"

#include <QLocale>
#include <QString>
#include <QTimeZone>

#include <vector>

namespace pelorin {

struct MacAccountSetupOutstanding;

// What the card of changes the desk noted but whose outcome it does not know shows: one entry per
// noted change, in the store's order. Nothing is assumed about whether any of them was made.
struct MacAccountSetupOutstandingCardState {
    struct Entry {
        MacAccountSetupPendingOperation operation;  // what both buttons act on, as drawn
        QString title;
        QString explanation;
        bool divider = false;  // every entry but the first stands under a line
        bool checkEnabled = true;

        bool operator==(const Entry&) const = default;
    };

    std::vector<Entry> entries;

    bool operator==(const MacAccountSetupOutstandingCardState&) const = default;

    static MacAccountSetupOutstandingCardState make(const std::vector<MacAccountSetupOutstanding>& items, bool working,
                                                    const QLocale& locale = QLocale::system(),
                                                    const QTimeZone& zone = QTimeZone::systemTimeZone());

    static QString title();
    static QString explanation();
    static QString checkTitle();
    static QString discardTitle();
    static QString discardHint();
};

} // namespace pelorin
