#pragma once

#include "desktop/accounts/views/MacAccountsBoardState.h"

#include <QWidget>

class QVBoxLayout;

namespace pelorin {

class PelorinCard;
class PelorinDisclosure;

// The lower half of the accounts screen, drawn from a board state: the account cards, the
// provider-support list and the usage limits card, top to bottom. Only shows: a new state
// (a new reading, or the next tick) redraws it whole.
//
// Accessibility identifiers: "accounts.board.codex", "accounts.board.zorevu",
// "accounts.board.provider.<id>", "accounts.board.providersNotice", "accounts.board.support",
// "accounts.board.fuel"; a usage block is "accounts.block.<row id>", a fuel block
// "accounts.fuel.<line id>".
class MacAccountsBoard : public QWidget {
    Q_OBJECT
public:
    explicit MacAccountsBoard(QWidget* parent = nullptr);
    explicit MacAccountsBoard(const MacAccountsBoardState& state, QWidget* parent = nullptr);

    void setState(const MacAccountsBoardState& state);
    const MacAccountsBoardState& state() const { return state_; }

    // The pieces the board is built from, for the screen's other sections to match.
    // A titled section card: the 17-point heading over the content, on a first-level card.
    static PelorinCard* card(const QString& title, QWidget* content, QWidget* parent = nullptr);
    static QWidget* accountStatus(const MacAccountsBoardState::AccountLine& line, QWidget* parent = nullptr);
    static PelorinDisclosure* setupDetails(const MacAccountsBoardState::SetupDetails& details,
                                           QWidget* parent = nullptr);

private:
    void rebuild();

    MacAccountsBoardState state_;
    QVBoxLayout* column_;
    QWidget* body_ = nullptr;
};

} // namespace pelorin
