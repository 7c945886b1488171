#pragma once

#include "desktop/accounts/MacAccountsSnapshot.h"

#include <QLocale>
#include <QString>
#include <QTimeZone>
#include <QUuid>

#include <optional>

namespace pelorin {

// What the accounts screen reads of its stores and the desk for one drawing.
struct MacAccountsViewFacts {
    bool loading = false;
    std::optional<MacAccountsSnapshot> snapshot;
    std::optional<QString> message;
    bool fixture = false;
    // This computer's own saved computer, when known.
    std::optional<QUuid> localHostID;
    // The screen was given its own identity client (tests, the gallery).
    bool identityClientInjected = false;
};

// The accounts screen below its header, as plain values: which lines, notices and sections show.
struct MacAccountsViewState {
    enum class Progress { none, reading, refreshing };
    // Where the account-setup section stands: the owner's section, or why there is none.
    enum class Setup { none, section, deviceNotice };

    Progress progress = Progress::none;
    bool refreshEnabled = true;
    std::optional<QString> storeMessage;
    std::optional<QString> emptyNotice;
    // Shown with a reading only.
    std::optional<QString> readingLine;
    bool staleNotice = false;
    Setup setup = Setup::none;
    bool credentialsProtected = false;
    bool board = false;
    bool identity = false;
    bool footer = false;

    bool operator==(const MacAccountsViewState&) const = default;

    static MacAccountsViewState make(const MacAccountsViewFacts& facts, const QLocale& locale = QLocale(),
                                     const QTimeZone& zone = QTimeZone::systemTimeZone());

    static QString progressText(Progress progress);
    static QString readingLineOf(const MacAccountsSnapshot& snapshot, const std::optional<QUuid>& localHostID,
                                 const QLocale& locale, const QTimeZone& zone);

    static QString title();
    static QString subtitle();
    static QString fixtureText();
    static QString chooseComputerText();
    static QString staleText();
    static QString deviceText();
    static QString providersNote();
    static QString chosenHeading();
    static QString chosenText();
    static QString removalTitle();
    static QString removalText();
};

} // namespace pelorin
