#pragma once

#include "client/core/async/OncePerTurn.h"
#include "design/PelorinCard.h"
#include "desktop/accounts/views/MacAccountSetupAttemptCardState.h"

#include <QPointer>

#include <array>

class QHBoxLayout;
class QPushButton;
class QShortcut;

namespace pelorin {

class PelorinSpinner;
class PelorinText;

// The card of the sign-in or account addition the account-setup store is handling: what the
// computer says of it, what the owner must do to finish it, and the actions that fit its state.
// Passive over the store: it redraws once per turn after the store changes, and each button
// starts exactly one store operation, which it neither waits for nor inspects.
class MacAccountSetupAttemptCard : public PelorinCard {
    Q_OBJECT

public:
    using Action = MacAccountSetupAttemptCardState::Action;

    // Without a store (or once it is gone) the card shows what it is given and starts nothing.
    explicit MacAccountSetupAttemptCard(MacAccountSetupStore* store = nullptr, QWidget* parent = nullptr);
    ~MacAccountSetupAttemptCard() override;

    void setState(const MacAccountSetupAttemptCardState& state);
    const std::optional<MacAccountSetupAttemptCardState>& state() const { return state_; }

    // Draws the store as it stands now (otherwise done on the turn after each change). Keeps the
    // last drawing while the store holds no attempt: the section takes the card away then.
    void render();

    PelorinText* titleText() const { return title_; }
    PelorinText* reasonText() const { return reason_; }
    PelorinText* unresolvedText() const { return unresolved_; }
    PelorinText* lostReplyText() const { return lostReply_; }
    PelorinText* stallText() const { return stall_; }
    QWidget* codeRow() const { return codeRow_; }
    PelorinText* codeText() const { return code_; }
    PelorinText* openFailedText() const { return openFailed_; }
    PelorinSpinner* spinner() const { return spinner_; }
    PelorinText* noCancelText() const { return noCancel_; }
    QPushButton* button(Action action) const { return buttons_[static_cast<std::size_t>(action)]; }
    // The buttons shown, in their order on screen (the open-page button first when shown).
    std::vector<QPushButton*> shownButtons() const;

    // Presses a button as the owner would: only a shown, enabled one acts.
    void press(Action action);

private:
    void act(Action action);
    void pressKey(MacAccountSetupAttemptCardState::Key key);

    QPointer<MacAccountSetupStore> store_;
    std::optional<MacAccountSetupAttemptCardState> state_;
    OncePerTurn redraw_;
    PelorinText* title_ = nullptr;
    PelorinText* reason_ = nullptr;
    PelorinText* unresolved_ = nullptr;
    PelorinText* lostReply_ = nullptr;
    PelorinText* stall_ = nullptr;
    QWidget* instruction_ = nullptr;
    QWidget* codeRow_ = nullptr;
    PelorinText* code_ = nullptr;
    PelorinText* openFailed_ = nullptr;
    QHBoxLayout* actionRow_ = nullptr;
    PelorinSpinner* spinner_ = nullptr;
    PelorinText* noCancel_ = nullptr;
    std::array<QPushButton*, 6> buttons_{};
};

} // namespace pelorin
