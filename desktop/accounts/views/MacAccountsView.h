#pragma once

#include "client/core/async/Cancellation.h"
#include "client/core/async/Clock.h"
#include "client/core/async/TaskScope.h"
#include "client/models/Host.h"
#include "desktop/accounts/MacAccountsScreenRead.h"
#include "desktop/accounts/views/MacAccountsViewState.h"

#include <QCoro/QCoroTask>
#include <QMessageBox>
#include <QPointer>
#include <QString>
#include <QUuid>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QComboBox;

class QPushButton;
class QVBoxLayout;

namespace pelorin {

class CodexIdentitySection;
class MacAccountSetupSection;
class MacAccountsBoard;
class OncePerTurn;
class PelorinDisclosure;
class PelorinNotice;
class PelorinText;

// Settings › Accounts: the selected computer's coding accounts, how they are set up and the usage
// they last reported. It owns its read (and through it the accounts, setup and identity stores),
// reads when it comes on screen, when the computer or its connection changes and on Refresh, and
// empties every store when it goes. Apart from choosing the computer, the one change it makes is
// removing a Codex subscription verification, after the owner confirms it.
class MacAccountsView : public QWidget {
    Q_OBJECT

public:
    // What a test or the gallery puts in place of the app's own stores and clients.
    struct Options {
        std::unique_ptr<MacAccountsStore> store;
        MacAccountsScreenRead::MakeAccountsAPI makeAPI;
        std::unique_ptr<MacAccountSetupStore> setupStore;
        MacAccountsScreenRead::MakeSetupAPI makeSetupAPI;
        MacAccountsScreenRead::MakeIdentityAPI makeIdentityAPI;
    };

    // What the screen takes of the desk besides its read. The coordinator's, or a test's.
    struct Desk {
        MacAccountsScreenRead::Desk read;
        std::function<std::vector<Host>()> pairedHosts;
        std::function<std::optional<QUuid>()> selectedHostId;
        std::function<void(const Host&)> select;
        // This computer's saved computer as last read; none while unknown.
        std::function<std::optional<QUuid>()> localHostID;
        WallClock* wall = nullptr;
    };

    // The app's screen: every store and client its own. The desk must outlive the view, or go
    // first.
    explicit MacAccountsView(DeskAccountsSite& coordinator, Options options = {}, QWidget* parent = nullptr);
    // Over a desk of the caller's; `options.setupStore` is required.
    MacAccountsView(Desk desk, Options options, QWidget* parent = nullptr);
    ~MacAccountsView() override;

    // The desk published a change: a new computer or connection revision refreshes with setup.
    void deskChanged();

    // The board's timeline.
    static constexpr std::chrono::seconds boardInterval{30};

    MacAccountsScreenRead& read() const { return *read_; }
    const MacAccountsViewState& state() const { return state_; }
    // Draws the stores as they stand now (otherwise done on the turn after each change).
    void render();

    QComboBox* computerPicker() const { return picker_; }
    QPushButton* refreshButton() const { return refresh_; }
    PelorinText* progressText() const { return progressText_; }
    PelorinNotice* messageNotice() const { return message_; }
    PelorinNotice* emptyNotice() const { return empty_; }
    PelorinText* readingLine() const { return readingLine_; }
    PelorinNotice* staleNotice() const { return stale_; }
    MacAccountSetupSection* setupSection() const { return setup_; }
    PelorinNotice* deviceNotice() const { return device_; }
    MacAccountsBoard* board() const { return board_; }
    CodexIdentitySection* identitySection() const { return identity_; }
    // The account whose verification removal awaits the owner's answer, and its dialog.
    const std::optional<QString>& pendingClear() const { return pendingClear_; }
    QMessageBox* removalConfirmation() const { return confirmation_; }

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void build();
    void updatePicker();
    void drawBoard();
    void askRemoval(const QString& accountID);
    void answerRemoval(bool remove);
    void startTimeline();
    QCoro::Task<> timeline(CancellationToken cancel);
    static QCoro::Task<> readLocalHostID(QPointer<MacAccountsView> self, DeskSitePointer<DeskAccountsSite> desk);
    static QCoro::Task<> removeVerification(QPointer<CodexIdentityStore> identity, QString accountID);

    Desk desk_;
    bool identityInjected_ = false;
    std::unique_ptr<MacAccountsScreenRead> read_;
    std::unique_ptr<OncePerTurn> redraw_;
    MacAccountsViewState state_;
    bool drawn_ = false;
    bool onScreen_ = false;
    std::optional<QUuid> seenSelection_;
    qint64 seenRevision_ = 0;
    std::optional<MacAccountsSnapshot> drawnSnapshot_;
    std::optional<CancellationSource> timeline_;
    std::optional<QString> pendingClear_;
    QPointer<QMessageBox> confirmation_;
    std::vector<QUuid> pickerIds_;
    std::vector<QString> pickerNames_;

    QVBoxLayout* column_ = nullptr;
    QComboBox* picker_ = nullptr;
    QPushButton* refresh_ = nullptr;
    QWidget* progress_ = nullptr;
    PelorinText* progressText_ = nullptr;
    PelorinNotice* message_ = nullptr;
    PelorinNotice* empty_ = nullptr;
    PelorinText* readingLine_ = nullptr;
    PelorinNotice* stale_ = nullptr;
    MacAccountSetupSection* setup_ = nullptr;
    bool setupProtected_ = false;
    PelorinNotice* device_ = nullptr;
    MacAccountsBoard* board_ = nullptr;
    CodexIdentitySection* identity_ = nullptr;
    PelorinText* footer_ = nullptr;
    PelorinDisclosure* chosen_ = nullptr;

    // The coordinator's own view: its last reading of this computer's id.
    std::optional<QUuid> localHostID_;
    TaskScope<MacAccountsView> scope_{this};
};

} // namespace pelorin
