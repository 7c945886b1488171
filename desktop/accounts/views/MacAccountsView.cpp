/*
 * Builds the accounts page as one scrolling column and keeps it in step with the desk and three
 * stores owned by `read_`. Store signals ask `redraw_` for a redraw, which runs `render()` on a
 * later turn: it gathers facts, derives a `MacAccountsViewState` and touches the widgets only if
 * that state or the snapshot changed. The board is drawn separately, because a timer also redraws
 * it while the page is on screen. Show and hide events start and end that period, and desk changes
 * start a new reading only within it. Coroutines that can outlast the view hold guarded pointers
 * and test them after each wait.
 */
#include "desktop/accounts/views/MacAccountsView.h"

#include "client/store/HostStore.h"
#include "design/ColorScheme.h"
#include "design/DeskScreenHeader.h"
#include "client/core/async/OncePerTurn.h"
#include "design/PelorinActionStyle.h"
#include "design/PelorinColors.h"
#include "design/PelorinDisclosure.h"
#include "design/PelorinNotice.h"
#include "design/PelorinSpinner.h"
#include "design/PelorinText.h"
#include "design/PelorinTypography.h"
#include "design/SymbolTable.h"
#include "desktop/accounts/MacAccountSetupPending.h"
#include "desktop/accounts/views/CodexIdentitySection.h"
#include "desktop/accounts/views/MacAccountSetupSection.h"
#include "desktop/accounts/views/MacAccountUsageBlock.h"
#include "desktop/accounts/views/MacAccountsBoard.h"

#include <QComboBox>
#include <QDesktopServices>
#include <QDir>
#include <QEvent>
#include <QHBoxLayout>
#include <QHideEvent>
#include <QShowEvent>
#include <QMessageBox>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

namespace pelorin {

using namespace Qt::StringLiterals;

namespace {

// Limits the inner column only; the scroll area itself still takes the full width it is given.
constexpr int pageWidth = 880;

// The Refresh button's symbol follows the scheme it is drawn in.
class AccountsRefreshButton : public QPushButton {
public:
    using QPushButton::QPushButton;

protected:
    bool event(QEvent* event) override
    {
        // The colour and pixel ratio are baked into the pixmap, so the icon has to be made again
        // on each restyle. Polish covers the first time the button gets its style, before any
        // restyle has happened.
        if (isRestyleEvent(event) || event->type() == QEvent::Polish)
            setIcon(QIcon(SymbolTable::pixmap(u"arrow.clockwise"_s, {14, 14},
                                              PelorinColors::of(this, PelorinColorRole::textPrimary),
                                              devicePixelRatioF())));
        return QPushButton::event(event);
    }
};

QFont sized(double size)
{
    return PelorinTypography::font(size, QFont::Normal);
}

// A notice that is made again whenever its text changes, in place of the old one.
PelorinNotice* replaceNotice(PelorinNotice* shown, const std::optional<QString>& text, PelorinNotice::Kind kind,
                             const QString& name, QVBoxLayout* column, QWidget* before)
{
    // The old notice is deleted here, so the caller must overwrite its pointer with the result.
    // With "A" shown, text "A" gives the same widget back, "B" gives a new one, and no text gives
    // null. Only the message is compared, so a change of `kind` alone would not rebuild the
    // notice.
    if (shown && (!text || shown->message() != *text)) {
        delete shown;
        shown = nullptr;
    }
    if (text && !shown) {
        shown = new PelorinNotice(*text, kind, column->parentWidget());
        shown->setObjectName(name);
        // `before` must already be in the column: for a widget it doesn't hold, `indexOf` gives -1
        // and the notice would land at the very end, under the stretch.
        column->insertWidget(column->indexOf(before), shown);
    }
    return shown;
}

std::unique_ptr<MacAccountSetupStore> standardSetupStore(DeskAccountsSite& coordinator)
{
    // The sample desk writes nothing: its notes have nowhere to go.
    const bool fixture = coordinator.fixture();
    const QString dataHome = fixture ? QString() : qEnvironmentVariable("XDG_DATA_HOME");
    const QString home = fixture ? QString() : QDir::homePath();
    std::shared_ptr<MacAccountSetupPendingStoring> pending =
        MacAccountSetupPending::standard(coordinator.connectionDefaults(), dataHome, home, coordinator.wall());
    // Opening a link is passed in as a function, so the store itself needs no knowledge of the
    // desktop services.
    return std::make_unique<MacAccountSetupStore>(
        coordinator.wall(), coordinator.continuous(), std::chrono::seconds(2), 300, std::move(pending),
        [](const QUrl& url) { return QDesktopServices::openUrl(url); });
}

} // namespace

MacAccountsView::MacAccountsView(DeskAccountsSite& coordinator, Options options, QWidget* parent)
    : QWidget(parent)
{
    // The functions in `desk_` may be called after the desk has gone, so each goes through this
    // guarded pointer and then answers with an empty list, no selection or no action.
    const DeskSitePointer<DeskAccountsSite> desk(coordinator);
    const QPointer<MacAccountsView> self(this);
    desk_.read = MacAccountsScreenRead::deskOf(coordinator);
    desk_.pairedHosts = [desk] { return desk ? desk->pairedHosts() : std::vector<Host>{}; };
    desk_.selectedHostId = [desk] { return desk ? desk->hosts().selectedHostId() : std::nullopt; };
    desk_.select = [desk](const Host& host) {
        if (desk)
            desk->hosts().select(host);
    };
    // Answers from the view's own field, which stays empty until `readLocalHostID` finishes; the
    // redraw requested there picks up the new value.
    desk_.localHostID = [self] { return self ? self->localHostID_ : std::nullopt; };
    desk_.wall = &coordinator.wall();
    // A store handed in through the options wins; the app's own is made only where none was given.
    if (!options.store)
        options.store = std::make_unique<MacAccountsStore>(coordinator.wall());
    if (!options.setupStore)
        options.setupStore = standardSetupStore(coordinator);
    // Has to be noted before the factory is moved into `read_` below, since a moved-from function
    // no longer tells whether one was given.
    identityInjected_ = bool(options.makeIdentityAPI);
    read_ = std::make_unique<MacAccountsScreenRead>(
        desk_.read, std::move(options.store), std::move(options.setupStore),
        MacAccountsScreenRead::Clients{std::move(options.makeAPI), std::move(options.makeSetupAPI),
                                       std::move(options.makeIdentityAPI)});
    // Needs `read_`, whose stores it connects to, and creates `redraw_`, which `deskChanged` and
    // `readLocalHostID` use. Both are therefore hooked up only after this call.
    build();
    coordinator.followChanges(this, [this] { deskChanged(); });
    connect(&coordinator.hosts(), &HostStore::changed, this, &MacAccountsView::deskChanged);
    // The local-setup journal answers asynchronously; until it has, every computer is another one.
    spawn(&MacAccountsView::readLocalHostID, self, desk);
}

// Unlike the other constructor, this one follows no desk signals: the caller reports changes
// through `deskChanged()`. `desk_.wall` must be set if `options.store` is empty, because the
// default store is built on it.
MacAccountsView::MacAccountsView(Desk desk, Options options, QWidget* parent) : QWidget(parent), desk_(std::move(desk))
{
    identityInjected_ = bool(options.makeIdentityAPI);
    if (!options.store)
        options.store = std::make_unique<MacAccountsStore>(*desk_.wall);
    read_ = std::make_unique<MacAccountsScreenRead>(
        desk_.read, std::move(options.store), std::move(options.setupStore),
        MacAccountsScreenRead::Clients{std::move(options.makeAPI), std::move(options.makeSetupAPI),
                                       std::move(options.makeIdentityAPI)});
    build();
}

// Cancelling ends the board's timer loop. The dialog is a child of the window and not of this
// view, so it can still be open when the view goes; its signals are cut before the members its
// handlers use are destroyed.
MacAccountsView::~MacAccountsView()
{
    if (timeline_)
        timeline_->cancel();
    if (confirmation_)
        confirmation_->disconnect(this);
}

// Static, with both pointers passed by value, so that the coroutine's frame owns what it needs
// even if the view or the desk goes during the wait.
QCoro::Task<> MacAccountsView::readLocalHostID(QPointer<MacAccountsView> self, DeskSitePointer<DeskAccountsSite> desk)
{
    if (!desk)
        co_return;
    QCoro::Task<std::optional<QUuid>> reading = desk->localHostID();
    const std::optional<QUuid> id = co_await std::move(reading);
    // The view may have been destroyed while the answer was on its way, so it is tested before any
    // member is read. An unchanged id needs no redraw.
    if (!self || self->localHostID_ == id)
        co_return;
    self->localHostID_ = id;
    self->redraw_->request();
}

void MacAccountsView::build()
{
    setObjectName(u"settings.accounts"_s);
    // Takes the present selection and revision as the starting point, so that the first desk
    // signal counts as a move only if something really differs.
    seenSelection_ = desk_.selectedHostId ? desk_.selectedHostId() : std::nullopt;
    seenRevision_ = desk_.read.connectionRevision ? desk_.read.connectionRevision() : 0;

    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* scroll = new QScrollArea(this);
    scroll->setObjectName(u"accounts.scroll"_s);
    // The controls it holds take the keyboard; the page itself is no stop of its own.
    scroll->setFocusPolicy(Qt::NoFocus);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    outer->addWidget(scroll);

    // The column keeps to the leading edge and stops growing at the page width.
    auto* page = new QWidget;
    auto* row = new QHBoxLayout(page);
    row->setContentsMargins(32, 28, 32, 32);
    auto* screen = new QWidget(page);
    screen->setObjectName(u"accounts.screen"_s);
    screen->setMaximumWidth(pageWidth);
    row->addWidget(screen, 1);
    row->addStretch(0);
    column_ = new QVBoxLayout(screen);
    column_->setContentsMargins(0, 0, 0, 0);
    column_->setSpacing(24);

    auto* trailing = new QWidget;
    auto* controls = new QHBoxLayout(trailing);
    controls->setContentsMargins(0, 0, 0, 0);
    controls->setSpacing(8);
    picker_ = new QComboBox(trailing);
    picker_->setObjectName(u"accounts.computer"_s);
    picker_->setAccessibleName(u"Computer"_s);
    picker_->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    refresh_ = new AccountsRefreshButton(u"Refresh"_s, trailing);
    refresh_->setObjectName(u"accounts.refresh"_s);
    refresh_->setToolTip(u"Refresh accounts"_s);
    pelorinSecondaryAction(refresh_);
    controls->addWidget(picker_, 0, Qt::AlignVCenter);
    controls->addWidget(refresh_, 0, Qt::AlignVCenter);
    auto* header = new DeskScreenHeader(MacAccountsViewState::title(), MacAccountsViewState::subtitle(), trailing,
                                        screen);
    header->setObjectName(u"accounts.header"_s);
    column_->addWidget(header);

    progress_ = new QWidget(screen);
    progress_->setObjectName(u"accounts.progress"_s);
    auto* progressRow = new QHBoxLayout(progress_);
    progressRow->setContentsMargins(0, 0, 0, 0);
    progressRow->setSpacing(8);
    progressRow->addWidget(new PelorinSpinner(16, progress_));
    progressText_ = new PelorinText({}, PelorinTextRole::body, PelorinColorRole::textSecondary, progress_);
    progressRow->addWidget(progressText_, 1);
    progress_->hide();
    column_->addWidget(progress_);

    // `readingLine_` and `board_` also serve as anchors: `render()` places the notices and the
    // setup section relative to them. Both must therefore stay in the column even when hidden,
    // with the line above the board.
    readingLine_ = new PelorinText({}, sized(12), PelorinColorRole::textSecondary, screen);
    readingLine_->setObjectName(u"accounts.readingLine"_s);
    readingLine_->setWrapping();
    readingLine_->hide();
    column_->addWidget(readingLine_);

    board_ = new MacAccountsBoard(screen);
    board_->setObjectName(u"accounts.board"_s);
    board_->hide();
    column_->addWidget(board_);

    identity_ = new CodexIdentitySection(&read_->identity(), screen);
    identity_->setObjectName(u"accounts.identity"_s);
    identity_->hide();
    connect(identity_, &CodexIdentitySection::removalRequested, this, &MacAccountsView::askRemoval);
    column_->addWidget(identity_);

    footer_ = new PelorinText(MacAccountsViewState::providersNote(), sized(12), PelorinColorRole::textSecondary, screen);
    footer_->setObjectName(u"accounts.providersNote"_s);
    footer_->setWrapping();
    footer_->hide();
    column_->addWidget(footer_);

    auto* chosenText =
        new PelorinText(MacAccountsViewState::chosenText(), sized(12), PelorinColorRole::textSecondary);
    chosenText->setWrapping();
    chosen_ = new PelorinDisclosure(MacAccountsViewState::chosenHeading(), chosenText, 8, screen);
    chosen_->setObjectName(u"accounts.howChosen"_s);
    chosen_->setTitleFont(sized(13));
    chosen_->hide();
    column_->addWidget(chosen_);
    column_->addStretch(1);
    scroll->setWidget(page);

    // `activated` comes only from the user's own choice, so setting the index in `updatePicker`
    // can't lead back to `select`.
    connect(picker_, &QComboBox::activated, this, [this](int index) {
        if (index < 0 || index >= int(pickerIds_.size()) || !desk_.pairedHosts || !desk_.select)
            return;
        // The row is turned into an id, and the id is looked up in the current list, because the
        // paired computers may have changed since the picker was filled. If the computer is no
        // longer paired, nothing is selected.
        const QUuid id = pickerIds_[std::size_t(index)];
        for (const Host& host : desk_.pairedHosts()) {
            if (host.id == id) {
                desk_.select(host);
                return;
            }
        }
    });
    connect(refresh_, &QPushButton::clicked, this, [this] { read_->refresh(true); });

    // Several store changes within one turn lead to a single `render()`. This must exist before
    // the connections below, whose handler uses it.
    redraw_ = std::make_unique<OncePerTurn>(this, [this] { render(); });
    const auto request = [this] { redraw_->request(); };
    connect(&read_->accounts(), &MacAccountsStore::changed, this, request);
    connect(&read_->setup(), &MacAccountSetupStore::changed, this, request);
    connect(&read_->identity(), &CodexIdentityStore::changed, this, request);
    // Draws at once instead of waiting for a turn, so the widgets and `state()` are already filled
    // in when the constructor returns.
    render();
}

void MacAccountsView::deskChanged()
{
    const std::optional<QUuid> selection = desk_.selectedHostId ? desk_.selectedHostId() : std::nullopt;
    const qint64 revision = desk_.read.connectionRevision ? desk_.read.connectionRevision() : 0;
    // Going from revision 4 to 5 on the same computer counts as a move, while a second signal at
    // revision 5 does not.
    const bool moved = selection != seenSelection_ || revision != seenRevision_;
    // Recorded even while off screen. Such a change starts no reading here, since `showEvent`
    // calls on the read when the page comes back.
    seenSelection_ = selection;
    seenRevision_ = revision;
    if (moved && onScreen_)
        read_->refresh(true);
    // Requested even without a move, because the list of computers or their names may have
    // changed.
    redraw_->request();
}

// Restoring a minimised window also sends a show event, but `onScreen_` is still true then, so
// neither a new reading nor a second timer starts.
void MacAccountsView::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    if (onScreen_)
        return;
    onScreen_ = true;
    // Brings the seen values up to date before the read starts, so a later desk signal with the
    // same values doesn't refresh a second time.
    seenSelection_ = desk_.selectedHostId ? desk_.selectedHostId() : std::nullopt;
    seenRevision_ = desk_.read.connectionRevision ? desk_.read.connectionRevision() : 0;
    read_->shown();
    startTimeline();
    render();
}

void MacAccountsView::hideEvent(QHideEvent* event)
{
    QWidget::hideEvent(event);
    // Hidden with its window (minimised) is not leaving the screen.
    if (!onScreen_ || event->spontaneous())
        return;
    onScreen_ = false;
    if (timeline_)
        timeline_->cancel();
    timeline_.reset();
    pendingClear_.reset();
    // Disconnected before closing, so that the dialog's `finished` signal doesn't reach a view
    // that has already dropped the pending account.
    if (confirmation_) {
        confirmation_->disconnect(this);
        confirmation_->close();
    }
    read_->hidden();
    // Drawn on the next turn: the hide may come from a window that is being taken down.
    redraw_->request();
}

// Each run gets its own cancellation source, and the previous one is cancelled first, so no two
// loops tick side by side. Without a clock no loop starts, and the board is then redrawn only by
// `render()`.
void MacAccountsView::startTimeline()
{
    if (timeline_)
        timeline_->cancel();
    timeline_.emplace();
    if (desk_.wall)
        scope_.spawn(&MacAccountsView::timeline, timeline_->token());
}

QCoro::Task<> MacAccountsView::timeline(CancellationToken cancel)
{
    const QPointer self(this);
    WallClock* const wall = desk_.wall;
    while (true) {
        const Slept slept = co_await wall->sleepFor(boardInterval, cancel);
        // The view is tested before it is used, since it may have gone during the sleep. The token
        // is asked as well, for a cancellation that comes after the sleep ended normally but
        // before this line runs.
        if (slept == Slept::cancelled || !self || cancel.isCancelled())
            co_return;
        // Only the board is composed again, from the snapshot already held; a tick starts no
        // reading.
        self->drawBoard();
    }
}

void MacAccountsView::render()
{
    MacAccountsViewFacts facts;
    const MacAccountsStore& accounts = read_->accounts();
    facts.loading = accounts.loading();
    facts.snapshot = accounts.snapshot();
    facts.message = accounts.message();
    facts.fixture = read_->fixture();
    facts.localHostID = desk_.localHostID ? desk_.localHostID() : std::nullopt;
    facts.identityClientInjected = identityInjected_;
    MacAccountsViewState state = MacAccountsViewState::make(facts);
    // Runs before the early return below, because the picker's contents are not part of the
    // compared state.
    updatePicker();

    // `drawn_` forces the first pass through, even if the first state equals a default one. Later,
    // with state and snapshot unchanged, only the board is drawn, as its content also depends on
    // the time and the setup overview.
    if (drawn_ && state == state_ && facts.snapshot == drawnSnapshot_) {
        drawBoard();
        return;
    }
    drawn_ = true;
    state_ = std::move(state);

    refresh_->setEnabled(state_.refreshEnabled);
    progress_->setVisible(state_.progress != MacAccountsViewState::Progress::none);
    progressText_->setText(MacAccountsViewState::progressText(state_.progress));
    progressText_->setFont(state_.progress == MacAccountsViewState::Progress::refreshing
                               ? sized(11)
                               : PelorinTypography::font(PelorinTextRole::body));

    message_ = replaceNotice(message_, state_.storeMessage, PelorinNotice::Kind::warning, u"accounts.message"_s,
                             column_, readingLine_);
    empty_ = replaceNotice(empty_, state_.emptyNotice, PelorinNotice::Kind::info, u"accounts.empty"_s, column_,
                           readingLine_);

    readingLine_->setVisible(state_.readingLine.has_value());
    readingLine_->setText(state_.readingLine.value_or(QString()));
    // Right below the reading line, above the setup section.
    QWidget* const belowLine = column_->itemAt(column_->indexOf(readingLine_) + 1)->widget();
    // Done before the setup section is replaced below, because `belowLine` may be that very
    // section and must still exist. Once the notice is shown it is itself the widget below the
    // line, so the anchor matters only when it is first inserted.
    stale_ = replaceNotice(stale_,
                           state_.staleNotice ? std::optional(MacAccountsViewState::staleText()) : std::nullopt,
                           PelorinNotice::Kind::warning, u"accounts.stale"_s, column_, stale_ ? stale_ : belowLine);

    const bool section = state_.setup == MacAccountsViewState::Setup::section;
    // The section takes `credentialsProtected` in its constructor, so a changed value means
    // building a new one.
    if (setup_ && (!section || setupProtected_ != state_.credentialsProtected)) {
        delete setup_;
        setup_ = nullptr;
    }
    if (section && !setup_) {
        // Dereferences the clock, so a desk whose state calls for the setup section must supply
        // one.
        setup_ = new MacAccountSetupSection(&read_->setup(), state_.credentialsProtected, *desk_.wall,
                                            column_->parentWidget());
        setup_->setObjectName(u"accounts.setup"_s);
        setup_->setUsageBlockFactory(
            [](const MacAccountUsage::Row& row, QWidget* parent) -> QWidget* { return new MacAccountUsageBlock(row, parent); });
        setupProtected_ = state_.credentialsProtected;
        column_->insertWidget(column_->indexOf(board_), setup_);
    }
    // `setup` holds one value at a time, so this notice and the setup section are never shown
    // together.
    device_ = replaceNotice(device_,
                            state_.setup == MacAccountsViewState::Setup::deviceNotice
                                ? std::optional(MacAccountsViewState::deviceText())
                                : std::nullopt,
                            PelorinNotice::Kind::info, u"accounts.deviceConnection"_s, column_, board_);

    // Comes after `state_` has been replaced, because `drawBoard` reads `state_.board`.
    drawBoard();
    identity_->setVisible(state_.identity);
    footer_->setVisible(state_.footer);
    chosen_->setVisible(state_.footer);
}

void MacAccountsView::drawBoard()
{
    const std::optional<MacAccountsSnapshot>& snapshot = read_->accounts().snapshot();
    // Recorded even when the board stays hidden, so that `render()` can tell the next snapshot
    // from this one.
    drawnSnapshot_ = snapshot;
    if (!snapshot || !state_.board) {
        board_->hide();
        return;
    }
    // The desk's clock is preferred, so ages on the board follow the same time as the timer. It is
    // cut to whole milliseconds and read as UTC: 1500 ms after the epoch becomes 00:00:01.500 on 1
    // January 1970.
    const QDateTime now =
        desk_.wall ? QDateTime::fromMSecsSinceEpoch(std::chrono::duration_cast<std::chrono::milliseconds>(
                                                        desk_.wall->now().time_since_epoch())
                                                        .count(),
                                                    Qt::UTC)
                   : QDateTime::currentDateTimeUtc();
    MacAccountsBoardState board = MacAccountsBoardState::make(*snapshot, read_->setup().overview(), now);
    // An equal state is not set again while the board is visible. `isVisible()` is also false
    // while a parent is hidden, so in that case the state is always set.
    if (!board_->isVisible() || !(board == board_->state()))
        board_->setState(board);
    board_->show();
}

void MacAccountsView::updatePicker()
{
    std::vector<QUuid> ids;
    std::vector<QString> names;
    if (desk_.pairedHosts) {
        for (const Host& host : desk_.pairedHosts()) {
            ids.push_back(host.id);
            names.push_back(host.displayName());
        }
    }
    // Names are compared as well as ids, so a renamed computer refills the list. `pickerIds_`
    // keeps the same order as the rows, which the picker's handler relies on to turn a row into an
    // id.
    if (ids != pickerIds_ || names != pickerNames_) {
        const QSignalBlocker quiet(picker_);
        picker_->clear();
        for (const QString& name : names)
            picker_->addItem(name);
        pickerIds_ = std::move(ids);
        pickerNames_ = std::move(names);
    }
    const std::optional<QUuid> selected = desk_.selectedHostId ? desk_.selectedHostId() : std::nullopt;
    // With ids A, B, C, selecting B gives 1; no selection, or one that is not in the list, leaves
    // -1 and the picker shows no current entry.
    int index = -1;
    for (std::size_t i = 0; selected && i < pickerIds_.size(); ++i) {
        if (pickerIds_[i] == *selected) {
            index = int(i);
            break;
        }
    }
    const QSignalBlocker quiet(picker_);
    picker_->setCurrentIndex(index);
}

void MacAccountsView::askRemoval(const QString& accountID)
{
    // Set before the check for an open dialog: a request made meanwhile replaces the account the
    // answer will apply to, and no second dialog opens.
    pendingClear_ = accountID;
    if (confirmation_)
        return;
    auto* dialog = new QMessageBox(QMessageBox::Warning, MacAccountsViewState::removalTitle(),
                                   MacAccountsViewState::removalTitle(), QMessageBox::NoButton, window());
    dialog->setObjectName(u"accounts.removalConfirmation"_s);
    dialog->setInformativeText(MacAccountsViewState::removalText());
    makePlainText(dialog);
    QPushButton* remove = dialog->addButton(u"Remove verification"_s, QMessageBox::DestructiveRole);
    remove->setObjectName(u"accounts.removalConfirmation.remove"_s);
    QPushButton* keep = dialog->addButton(u"Keep verification"_s, QMessageBox::AcceptRole);
    keep->setObjectName(u"accounts.removalConfirmation.keep"_s);
    QPushButton* cancel = dialog->addButton(u"Cancel"_s, QMessageBox::RejectRole);
    cancel->setObjectName(u"accounts.removalConfirmation.cancel"_s);
    // Return keeps the verification; only the explicit choice removes it.
    dialog->setDefaultButton(keep);
    dialog->setEscapeButton(cancel);
    dialog->setWindowModality(Qt::WindowModal);
    // Closing deletes the dialog, which clears the guarded `confirmation_` and so lets the next
    // request open a new one.
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    // The answer has to arrive before `finished`, whose handler clears the pending account; in the
    // other order there would be nothing left to remove.
    connect(dialog, &QMessageBox::buttonClicked, this,
            [this, remove](QAbstractButton* clicked) { answerRemoval(clicked == remove); });
    // Any other way out of the dialog keeps the verification too.
    connect(dialog, &QMessageBox::finished, this, [this] { pendingClear_.reset(); });
    confirmation_ = dialog;
    // Returns at once instead of running a nested event loop, so the answer arrives later through
    // the signals connected above.
    dialog->open();
}

void MacAccountsView::answerRemoval(bool remove)
{
    // Takes the account out in the same step, so one confirmation can start at most one removal.
    // Keep and Cancel discard it here too.
    const std::optional<QString> account = std::exchange(pendingClear_, std::nullopt);
    // The task is given the store and the id, not the view, so a removal once confirmed doesn't
    // depend on the page staying open.
    if (remove && account)
        spawn(&MacAccountsView::removeVerification, QPointer<CodexIdentityStore>(&read_->identity()), *account);
}

// The id is passed by value because the string it came from is a local of `answerRemoval`, which
// may return while the change is still running.
QCoro::Task<> MacAccountsView::removeVerification(QPointer<CodexIdentityStore> identity, QString accountID)
{
    if (!identity)
        co_return;
    QCoro::Task<> change = identity->change(accountID, true);
    co_await std::move(change);
}

} // namespace pelorin
