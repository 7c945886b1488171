#pragma once

#include "desktop/conversation/MainOffer.h"

#include <QString>

#include <optional>
#include <vector>

namespace pelorin {

// One short explanatory line of the control bar, in the caption style.
struct MainControlCaption {
    QString text;
    QString identifier;  // none for most lines

    bool operator==(const MainControlCaption&) const = default;
};

// What the captions read of the store.
struct MainControlCaptionsFacts {
    std::optional<MainOffer> selectedOffer;
    std::optional<MainChoice> mainChoice;
    bool velkaHistoryTruncated = false;
    std::optional<QString> startNotice;
    bool hasUnconfirmedDecisions = false;
    bool checkingDecisions = false;
};

// The captions below the bar's controls, top to bottom: remarks on the selected offer and the
// history warning, the store's notice, and the block of decisions never confirmed.
struct MainControlCaptionsState {
    static constexpr const char* historyTruncated = "Some earlier assistant history couldn’t be read.";
    static constexpr const char* neverConfirmed =
        "An answer, stop or effort change sent earlier was never confirmed. Nothing was sent again.";

    struct Unconfirmed {
        bool sentence = false;  // the never-confirmed sentence, while the store has no notice
        bool checking = false;

        bool operator==(const Unconfirmed&) const = default;
    };

    std::vector<MainControlCaption> lines;
    std::optional<QString> notice;
    std::optional<Unconfirmed> unconfirmed;

    static MainControlCaptionsState make(const MainControlCaptionsFacts& facts);

    bool operator==(const MainControlCaptionsState&) const = default;
};

namespace MainControlCaptions {

// Counts what the offer left unlisted: "2 more accounts are not listed. 3 more models are not
// listed."; empty when it listed everything.
QString unlisted(const MainOffer& offer);

} // namespace MainControlCaptions
} // namespace pelorin
