#pragma once

#include "client/models/AccountSetupOverview.h"
#include "client/models/AccountSetupReceipt.h"
#include "desktop/accounts/MacAccountSetupRecords.h"
#include "desktop/accounts/MacAccountSetupRequest.h"

#include <QString>

#include <optional>
#include <vector>

namespace pelorin {

class MacAccountSetupStore;

// What the setup sheet reads of the account-setup store, as plain values.
struct MacAccountSetupSheetFacts {
    std::optional<AccountSetupOverview> overview;
    bool working = false;
    std::optional<AccountSetupReceipt> attempt;
    std::optional<QString> message;
    bool recovering = false;

    static MacAccountSetupSheetFacts of(const MacAccountSetupStore& store);

    bool operator==(const MacAccountSetupSheetFacts&) const = default;
};

// What the owner has entered in the sheet. The key itself never enters a state: only whether
// one is typed (trimmed, not empty) decides anything.
struct MacAccountSetupSheetInput {
    QString method;  // identifier of the chosen method; empty: none
    bool keyTyped = false;

    bool operator==(const MacAccountSetupSheetInput&) const = default;
};

// What the setup sheet shows: a pure function of the request, the connection, the store and what
// the owner entered, recomputed on every change.
struct MacAccountSetupSheetState {
    struct Method {
        QString id;
        QString label;
        bool operator==(const Method&) const = default;
    };

    QString title;
    QString explanation;
    // Stands in for the whole form when no method is offered.
    std::optional<QString> unavailableNotice;
    std::vector<Method> methods;  // in the order the computer reported them
    std::optional<QString> selected;  // the chosen method's identifier, when it is offered
    std::optional<QString> selectedReason;
    bool keyField = false;          // with its small print
    bool unprotectedNotice = false;
    bool identityChangeBox = false;
    std::optional<QString> message;  // the store's sentence
    bool inProgressNotice = false;
    QString confirmTitle;
    bool ready = false;

    bool operator==(const MacAccountSetupSheetState&) const = default;

    static MacAccountSetupSheetState make(const MacAccountSetupRequest& request, bool credentialsProtected,
                                          const MacAccountSetupSheetFacts& facts,
                                          const MacAccountSetupSheetInput& input);

    // The supported methods of the overview, or none while there is no overview.
    static std::vector<AccountSetupMethod> offered(const std::optional<AccountSetupOverview>& overview);
    // The offered method named exactly by the identifier.
    static std::optional<AccountSetupMethod> selectedMethod(const std::optional<AccountSetupOverview>& overview,
                                                            const QString& method);
    // Whether Continue is enabled: the first rule that decides wins.
    static bool isReady(bool credentialsProtected, const MacAccountSetupSheetFacts& facts,
                        const MacAccountSetupSheetInput& input);
    // An attempt the computer still works on; any state outside the settled five.
    static bool underWay(const std::optional<AccountSetupReceipt>& attempt);

    // The request Continue sends, or none without a selected method. The key is sent exactly as
    // typed, and only for a method that needs one; the name only when it holds more than blanks.
    static std::optional<MacAccountSetupBeginRequest> beginRequest(const MacAccountSetupRequest& request,
                                                                   const MacAccountSetupSheetFacts& facts,
                                                                   const QString& method, const QString& label,
                                                                   const QString& apiKey, bool allowIdentityChange,
                                                                   const QString& operationId);

    // The preselected method when the sheet is shown: the first offered, or none.
    static QString initialMethod(const std::optional<AccountSetupOverview>& overview);
    static QString initialLabel(const MacAccountSetupRequest& request);

    static QString methodLabel(const QString& method);
    static QString titleFor(const MacAccountSetupRequest& request);
    static QString explanationFor(const QString& intent);
    static QString pickerTitle();
    static QString labelPlaceholder();
    static QString keyPlaceholder();
    static QString keySmallPrint();
    static QString identityChangeTitle();
    static QString identityChangeHint();
    static QString noOverviewNotice();
    static QString unprotectedNoticeText();
    static QString inProgressNoticeText();
    static QString cancelTitle();
    static QString confirmTitleFor(bool working);
};

} // namespace pelorin
