#pragma once

#include "client/core/async/Clock.h"
#include "design/KeyedWidgets.h"
#include "client/core/async/OncePerTurn.h"
#include "desktop/accounts/MacAccountSetupRequest.h"
#include "desktop/accounts/views/AccountUsageBlockFactory.h"
#include "desktop/accounts/views/MacAccountSetupSectionState.h"
#include "desktop/accounts/views/MacAccountSetupSheet.h"

#include <QPointer>
#include <QString>
#include <QWidget>

#include <optional>

class QPushButton;
class QVBoxLayout;

namespace pelorin {

class MacAccountSetupAttemptCard;
class MacAccountSetupOutstandingCard;
class PelorinNotice;
class PelorinSpinner;
class PelorinText;

// The accounts one computer's background service holds, on that computer's accounts screen: a
// header with "Add account", the store's progress, sentence and note-keeping obstruction, the
// attempt and outstanding-changes cards, one card per account, and the sign-in methods the
// computer does not offer. Passive over the account-setup store: it redraws once per turn after
// the store changes, and each button starts exactly one store operation in a task of its own
// with an admission taken when it starts. Its one state is the open setup sheet's request.
class MacAccountSetupSection : public QWidget {
    Q_OBJECT

public:
    // Without a store (or once it is gone) the section shows what it is given and its buttons
    // start nothing. `credentialsProtected` is only handed on to the sheet.
    MacAccountSetupSection(MacAccountSetupStore* store, bool credentialsProtected, WallClock& wall,
                           QWidget* parent = nullptr);
    ~MacAccountSetupSection() override;

    // Each account card draws its usage row through this; the default draws two facts.
    void setUsageBlockFactory(AccountUsageBlockFactory factory);

    void setState(const MacAccountSetupSectionState& state);
    const MacAccountSetupSectionState& state() const { return state_; }

    // Draws the store as it stands now (otherwise done on the turn after each change).
    void render();

    // Every usage block is redrawn at this interval from the time its card was built.
    static constexpr std::chrono::seconds usageRedrawInterval{30};

    PelorinText* headingText() const { return heading_; }
    QPushButton* addButton() const { return add_; }
    QWidget* progressLine() const { return progress_; }
    PelorinText* progressText() const { return progressText_; }
    PelorinNotice* messageNotice() const { return message_; }
    PelorinNotice* obstructionNotice() const { return obstructionNotice_; }
    QPushButton* setAsideButton() const { return setAside_; }
    MacAccountSetupAttemptCard* attemptCard() const { return attemptCard_; }
    MacAccountSetupOutstandingCard* outstandingCard() const { return outstandingCard_; }
    // The shown account cards, in order.
    std::vector<QWidget*> accountCards() const;
    // The request of the open setup sheet, and the sheet; none while it is closed.
    const std::optional<MacAccountSetupRequest>& request() const { return request_; }
    MacAccountSetupSheet* sheet() const { return sheet_; }

private:
    class AccountCard;

    void act(const QString& accountId, MacAccountSetupSectionState::Action::Kind kind);
    void finishChange(const QString& accountId);
    void setAsideRecord();
    // Shows the setup sheet for a new request, in place of any open one.
    void openSheet(MacAccountSetupRequest request);
    // The row of the account's usage block as of now; none when the account is no longer shown.
    std::optional<MacAccountUsage::Row> usageRow(const QString& accountId) const;
    QDateTime now() const;
    const MacAccountSetupSectionState::AccountCard* shownCard(const QString& accountId) const;

    QPointer<MacAccountSetupStore> store_;
    bool credentialsProtected_;
    WallClock& wall_;
    AccountUsageBlockFactory usageBlock_;
    MacAccountSetupSectionState state_;
    bool drawn_ = false;
    OncePerTurn redraw_;
    QVBoxLayout* column_ = nullptr;
    PelorinText* heading_ = nullptr;
    QPushButton* add_ = nullptr;
    QWidget* progress_ = nullptr;
    PelorinText* progressText_ = nullptr;
    PelorinSpinner* readingSpinner_ = nullptr;
    PelorinSpinner* refreshingSpinner_ = nullptr;
    PelorinNotice* message_ = nullptr;
    QWidget* obstruction_ = nullptr;
    PelorinNotice* obstructionNotice_ = nullptr;
    QPushButton* setAside_ = nullptr;
    MacAccountSetupAttemptCard* attemptCard_ = nullptr;
    MacAccountSetupOutstandingCard* outstandingCard_ = nullptr;
    PelorinNotice* noMethod_ = nullptr;
    PelorinNotice* emptyNotice_ = nullptr;
    PelorinText* intro_ = nullptr;
    QVBoxLayout* accountsColumn_ = nullptr;
    QWidget* unsupported_ = nullptr;
    QVBoxLayout* unsupportedColumn_ = nullptr;
    bool drawnUnsupported_ = false;
    KeyedWidgets<AccountCard> cards_;
    std::optional<MacAccountSetupRequest> request_;
    QPointer<MacAccountSetupSheet> sheet_;
};

} // namespace pelorin
