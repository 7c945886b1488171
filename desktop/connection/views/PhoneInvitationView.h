#pragma once

#include "client/core/async/TaskScope.h"
#include "client/models/Host.h"
#include "client/core/async/OncePerTurn.h"
#include "desktop/coordinator/DeskKeyedTask.h"
#include "desktop/connection/PhoneInvitationStore.h"
#include "desktop/connection/views/PhoneInvitationViewState.h"
#include "desktop/connection/views/PhoneRestartReminder.h"
#include "desktop/coordinator/DeskPhoneInvitationSite.h"

#include <QDateTime>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QVBoxLayout;

namespace pelorin {

class Announcer;
class DeskLoginItem;
class DesktopServices;
class PelorinDisclosure;
class PelorinText;

// "Connect your iPhone": the sheet on which the owner creates one private invitation for the
// selected computer, shows it as a QR code and a link until it expires, and sees the phone that
// claims it. The store does every request; the screen decides for which computer and with which
// token, checks how a phone reaches the computer whenever the selection or the connection
// changes, and watches for the paired phone while an invitation is open. Main thread only.
class PhoneInvitationView : public QWidget {
    Q_OBJECT

public:
    // The identity of a reachability check: the selected computer and the connection revision.
    struct GuideKey {
        std::optional<QUuid> host;
        qint64 revision = 0;
        bool operator==(const GuideKey&) const = default;
    };

    // What the screen uses of the desk around it; every field may be left out.
    struct Surroundings {
        // Copying and opening links. Absent: the system's.
        DesktopServices* services = nullptr;
        // Spoken announcements. Absent: the accessibility announcer of the screen.
        Announcer* announcer = nullptr;
        // The app's one start-at-login item, for the restart reminder.
        DeskLoginItem* loginItem = nullptr;
        // The computer of this machine's own service, as the shell last read it.
        std::function<std::optional<QUuid>()> localHostID;
        PhoneRestartReminder::MakeSetting loginSetting;
        // Closes the sheet.
        std::function<void()> dismiss;
    };

    static constexpr int width = 500;
    static constexpr int minimumHeight = 600;
    static constexpr std::chrono::seconds watchInterval{3};
    static constexpr std::chrono::seconds watchAfterExpiry{30};

    // The coordinator must outlive the screen. Without `store` the screen makes its own, on the
    // coordinator's transport hub and wall clock, and keeps it for life. Without a coordinator the
    // screen only draws what setState() gives it.
    PhoneInvitationView(DeskPhoneInvitationSite* coordinator, PhoneInvitationStore* store, Surroundings surroundings,
                        QWidget* parent = nullptr);
    ~PhoneInvitationView() override;

    PhoneInvitationStore& store() const { return *store_; }
    PhoneInvitationInputs inputs() const;
    const PhoneInvitationViewState& state() const { return state_; }
    // Draws the store and the desk as they stand now (otherwise done once per turn).
    void render();
    void setState(const PhoneInvitationViewState& state);

    // The screen's own fields; each change runs its handler, as the owner's typing does.
    const QString& origin() const { return origin_; }
    const QString& name() const { return name_; }
    bool confirmed() const { return confirmed_; }
    bool differentAddress() const { return differentAddress_; }
    const std::optional<QString>& copied() const { return copied_; }
    void setOrigin(const QString& origin);
    void setName(const QString& name);
    void setConfirmed(bool confirmed);
    void setDifferentAddress(bool expanded);

    // Puts the text on the clipboard, remembers what was copied and says so.
    void copy(const QString& text, const QString& what);
    // Asks the selected computer how a phone reaches it, through the store.
    QCoro::Task<> checkReachability(bool restart, CancellationToken cancel = {});
    // The button's action: one creation task, or nothing when a precondition fails.
    void create();
    // One pairing check through the store, or nothing.
    QCoro::Task<> checkPaired(CancellationToken cancel = {});
    // Copies the usable invitation's link, as "Copy invitation link" does.
    void copyLink();

    GuideKey guideKey() const;
    bool watching() const { return watch_.isRunning(); }

    // The controls, for tests.
    QLineEdit* nameField() const { return nameField_; }
    QLineEdit* originField() const { return originField_; }
    QCheckBox* confirmToggle() const { return confirmToggle_; }
    PelorinDisclosure* differentAddressGroup() const { return differentGroup_; }
    QPushButton* createButton() const { return createButton_; }
    QPushButton* checkAgainButton() const { return checkAgain_; }
    QPushButton* doneButton() const { return done_; }
    QWidget* invitationBlock() const { return block_; }
    int evaluations() const { return evaluations_; }

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    using IsCurrent = PhoneInvitationStore::IsCurrent;

    void build();
    QWidget* buildForm();
    QWidget* buildManualAddress(QWidget* parent);
    void react();
    void changedSelection();
    std::optional<Host> selectedHost() const;
    std::optional<QString> tokenOf(const Host& host) const;
    IsCurrent currentCheck(const Host& host, std::optional<QString> token) const;
    void renderForm(const PhoneInvitationViewState& state);
    void renderGuide(const PhoneInvitationViewState& state);
    void renderBlock(const PhoneInvitationViewState& state);
    QWidget* buildBlock(const PhoneInvitationViewState& state);
    void announce(const QString& text);

    QCoro::Task<> runReachability(CancellationToken cancel);
    QCoro::Task<> runCheckAgain();
    QCoro::Task<> runCreate(PhoneInvitationStore::Admission admission, Host host, QString token, QString origin,
                            QString name, IsCurrent isCurrent);
    QCoro::Task<> watchForPairedPhone(CancellationToken cancel);
    QCoro::Task<> redrawAtDeadlines(std::optional<QDateTime> deadline, CancellationToken cancel);

    // What the guide panel and the invitation block were last built from; rebuilt only on a change.
    struct GuideDrawn {
        std::optional<QString> detail;
        bool ready = false;
        std::vector<PhoneInvitationViewState::Step> steps;
        bool operator==(const GuideDrawn&) const = default;
    };
    struct BlockDrawn {
        PhoneInvitationViewState::Block block = PhoneInvitationViewState::Block::empty;
        std::optional<QString> link;
        QString pairedText;
        bool reminder = false;
        bool operator==(const BlockDrawn&) const = default;
    };

    DeskSitePointer<DeskPhoneInvitationSite> coordinator_;
    std::unique_ptr<PhoneInvitationStore> ownStore_;
    QPointer<PhoneInvitationStore> store_;
    Surroundings surroundings_;
    std::unique_ptr<DesktopServices> ownServices_;
    std::unique_ptr<Announcer> ownAnnouncer_;

    QString origin_;
    QString name_;
    bool confirmed_ = false;
    bool differentAddress_ = false;
    std::optional<QString> copied_;

    // What the change handlers compare against.
    std::optional<QUuid> seenInvitation_;
    std::optional<bool> seenPairedConfirmed_;
    std::optional<QUuid> seenHost_;
    qint64 seenRevision_ = 0;
    PhoneSetupGuide seenGuide_ = PhoneSetupGuide::checking();

    PhoneInvitationViewState state_;
    bool shown_ = false;
    bool drawn_ = false;
    int evaluations_ = 0;
    OncePerTurn redraw_;
    DeskKeyedTask<GuideKey> reachability_;
    DeskKeyedTask<std::optional<QUuid>> watch_;
    DeskKeyedTask<std::optional<QDateTime>> deadlines_;
    TaskScope<PhoneInvitationView> scope_{this};

    QVBoxLayout* column_ = nullptr;
    QWidget* form_ = nullptr;
    PelorinText* intro_ = nullptr;
    QWidget* getTailscale_ = nullptr;
    PelorinText* selectedLine_ = nullptr;
    QLineEdit* nameField_ = nullptr;
    QWidget* manualHolder_ = nullptr;
    QVBoxLayout* manualSlot_ = nullptr;
    QWidget* manual_ = nullptr;
    QLineEdit* originField_ = nullptr;
    QCheckBox* confirmToggle_ = nullptr;
    QWidget* guideHolder_ = nullptr;
    QWidget* guideChecking_ = nullptr;
    QWidget* guideBody_ = nullptr;
    QVBoxLayout* guideColumn_ = nullptr;
    QPushButton* checkAgain_ = nullptr;
    QWidget* checkingIndicator_ = nullptr;
    PelorinDisclosure* differentGroup_ = nullptr;
    QVBoxLayout* differentSlot_ = nullptr;
    QPushButton* createButton_ = nullptr;
    QWidget* invitationHost_ = nullptr;
    PelorinText* invitationName_ = nullptr;
    PelorinText* invitationAddress_ = nullptr;
    QWidget* progress_ = nullptr;
    PelorinText* message_ = nullptr;
    QVBoxLayout* blockSlot_ = nullptr;
    QWidget* block_ = nullptr;
    PelorinDisclosure* linkGroup_ = nullptr;
    PelorinText* expires_ = nullptr;
    QWidget* linkNote_ = nullptr;
    std::optional<QString> shownLink_;
    std::optional<GuideDrawn> guideDrawn_;
    QWidget* guideContent_ = nullptr;
    std::optional<BlockDrawn> blockDrawn_;
    QPushButton* done_ = nullptr;
};

} // namespace pelorin
