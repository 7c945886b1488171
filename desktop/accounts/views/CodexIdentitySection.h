#pragma once

#include "design/KeyedWidgets.h"
#include "client/core/async/OncePerTurn.h"
#include "desktop/accounts/views/CodexIdentitySectionState.h"

#include <QPointer>
#include <QString>
#include <QWidget>

class QPushButton;
class QVBoxLayout;

namespace pelorin {

class PelorinNotice;
class PelorinText;

// The card "Confirm your Codex plan" of one computer's accounts: each connected Codex account
// with whether its subscription is verified for scheduling, and only the actions that fit it.
// Passive over the identity store: it redraws once per turn after the store changes, and each
// button starts one store operation that it neither waits for nor cancels. Removing a
// verification is the accounts screen's to confirm: the section only asks for it.
class CodexIdentitySection : public QWidget {
    Q_OBJECT

public:
    // Without a store (or once it is gone) the section shows what it is given and its buttons
    // start nothing.
    explicit CodexIdentitySection(CodexIdentityStore* store = nullptr, QWidget* parent = nullptr);
    ~CodexIdentitySection() override;

    void setState(const CodexIdentitySectionState& state);
    const CodexIdentitySectionState& state() const { return state_; }

    // Draws the store as it stands now (otherwise done on the turn after each change).
    void render();

    PelorinText* headingText() const { return heading_; }
    PelorinText* explanationText() const { return explanation_; }
    QWidget* progressLine() const { return progress_; }
    PelorinNotice* notice() const { return notice_; }
    QPushButton* refreshButton() const { return refresh_; }
    // The shown account cards, in order.
    std::vector<QWidget*> accountCards() const;

signals:
    // The owner asked to remove this account's verification; the screen confirms it and sets
    // its pending removal back.
    void removalRequested(QString accountID);

private:
    class AccountCard;

    void act(const QString& accountID, CodexIdentitySectionState::Action::Kind kind);
    void refresh();

    QPointer<CodexIdentityStore> store_;
    CodexIdentitySectionState state_;
    bool drawn_ = false;
    OncePerTurn redraw_;
    QVBoxLayout* column_ = nullptr;
    PelorinText* heading_ = nullptr;
    PelorinText* explanation_ = nullptr;
    QWidget* progress_ = nullptr;
    PelorinNotice* notice_ = nullptr;
    QVBoxLayout* accountsColumn_ = nullptr;
    QPushButton* refresh_ = nullptr;
    KeyedWidgets<AccountCard> cards_;
};

} // namespace pelorin
