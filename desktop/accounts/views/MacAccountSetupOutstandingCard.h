#pragma once

#include "client/core/async/OncePerTurn.h"
#include "design/PelorinCard.h"
#include "desktop/accounts/views/MacAccountSetupOutstandingCardState.h"

#include <QPointer>

#include <optional>

class QPushButton;
class QVBoxLayout;

namespace pelorin {

class MacAccountSetupStore;
class PelorinText;

// The card of changes this app noted before sending and whose outcome it still does not know: one
// entry per change, each with "Check again" and "Discard this pending change". Passive over the
// store like the attempt card: each button starts exactly one store operation.
class MacAccountSetupOutstandingCard : public PelorinCard {
    Q_OBJECT

public:
    explicit MacAccountSetupOutstandingCard(MacAccountSetupStore* store = nullptr, QWidget* parent = nullptr);
    ~MacAccountSetupOutstandingCard() override;

    void setState(const MacAccountSetupOutstandingCardState& state);
    const std::optional<MacAccountSetupOutstandingCardState>& state() const { return state_; }
    void render();

    PelorinText* titleText() const { return title_; }
    // The shown entries, in order; each is named after its operation id.
    std::vector<QWidget*> entries() const { return entries_; }
    int dividerCount() const;
    QPushButton* checkButton(const QString& operationId) const;
    QPushButton* discardButton(const QString& operationId) const;

private:
    void recheck(const MacAccountSetupPendingOperation& operation);
    void discard(const MacAccountSetupPendingOperation& operation);

    QPointer<MacAccountSetupStore> store_;
    std::optional<MacAccountSetupOutstandingCardState> state_;
    OncePerTurn redraw_;
    PelorinText* title_ = nullptr;
    QVBoxLayout* entriesColumn_ = nullptr;
    std::vector<QWidget*> entries_;
    std::vector<QWidget*> dividers_;
};

} // namespace pelorin
