/*
 * Shows a terminal store as a column of banners, an empty state or a tab strip with its contents,
 * and a bar of closed sessions, with two window-modal questions on top. refresh() derives state_
 * from the store, and the show methods then bring the widgets in line with it, reusing banners by
 * slot and tabs by id. Clicks go the other way: they call the store or spawn one of the coroutines
 * below, and the store's changed signal asks for the next refresh. While the view itself closes a
 * question, closingFromStore_ keeps the dialog's finished handler from treating that as the
 * owner's answer.
 */
#include "desktop/terminal/views/TerminalWorkspaceView.h"

#include "client/core/async/TaskScope.h"
#include "design/DesktopEmpty.h"
#include "design/PelorinActionStyle.h"
#include "design/PelorinSymbol.h"
#include "design/PelorinText.h"
#include "design/SymbolTable.h"
#include "desktop/support/DeskLinkButton.h"
#include "desktop/support/DesktopServices.h"
#include "desktop/terminal/TerminalWorkspaceStore.h"
#include "desktop/terminal/views/TerminalNewSessionSheet.h"
#include "desktop/terminal/views/TerminalSplitLayout.h"
#include "desktop/terminal/views/TerminalStateBanner.h"
#include "desktop/terminal/views/TerminalTabItem.h"
#include "desktop/terminal/views/TerminalWorkspaceViewSupport.h"

#include <QHBoxLayout>
#include <QIcon>
#include <QMenu>
#include <QMessageBox>
#include <QPainter>
#include <QPushButton>
#include <QStackedWidget>
#include <QToolButton>
#include <QVBoxLayout>

namespace pelorin {

using namespace Qt::StringLiterals;

namespace {

using StorePointer = QPointer<TerminalWorkspaceStore>;

// This and the coroutines below take a guarded pointer by value and hold the store, not the view.
// If the store is already gone when one starts, it does nothing.
QCoro::Task<> awaitRestore(StorePointer store)
{
    if (store)
        co_await store->restore();
}

QCoro::Task<> refreshTmux(StorePointer store)
{
    if (store)
        co_await store->refreshTmuxDependency();
}

QCoro::Task<> resetWorkspace(StorePointer store)
{
    if (store)
        co_await store->resetSavedWorkspace();
}

QCoro::Task<> newTabQuickly(StorePointer store)
{
    if (store)
        co_await store->quickNewTab();
}

QCoro::Task<> splitQuickly(StorePointer store, TerminalSplitDirection direction)
{
    if (store)
        co_await store->quickSplit(direction);
}

// Serves both links of the closed bar: reopening a confirmed session and looking for one not
// confirmed yet.
QCoro::Task<> reopenSession(StorePointer store, QUuid sessionID)
{
    if (store)
        co_await store->reopenClosedSession(sessionID);
}

QCoro::Task<> endSession(StorePointer store, QUuid sessionID)
{
    if (store)
        co_await store->endSession(sessionID);
}

// The pixmap is fixed to the colour and pixel ratio the widget has now, so the icon has to be made
// again when either changes. showTabs() does that on each refresh.
QIcon symbolIcon(const QWidget* widget, const QString& symbol, int size, PelorinColorRole role)
{
    return QIcon(SymbolTable::pixmap(symbol, QSize(size, size), PelorinColors::of(widget, role),
                                     widget->devicePixelRatioF()));
}

QToolButton* stripButton(QWidget* parent)
{
    auto* button = new QToolButton(parent);
    button->setAutoRaise(true);
    button->setIconSize(QSize(16, 16));
    button->setMinimumSize(28, 28);
    return button;
}

// A link of the closed-sessions bar is as wide as its title; a push button's minimum would
// spread the bar's items apart.
DeskLinkButton* barLink(const QString& title, const QFont& font, QWidget* parent)
{
    // The width is the title's own advance plus 8: a title 40 wide gives a link 48 wide.
    auto* link = new DeskLinkButton(title, font, parent);
    link->setFixedWidth(QFontMetrics(font).horizontalAdvance(title) + 8);
    link->setCursor(Qt::PointingHandCursor);
    return link;
}

// takeAt() hands over the layout item but leaves the widget to its parent, so the two are disposed
// of separately. The widget leaves the bar at once and is deleted later, which lets one that is
// still handling an event finish. Widgets inside it go with it.
void removeAll(QLayout* layout)
{
    while (QLayoutItem* item = layout->takeAt(0)) {
        if (QWidget* widget = item->widget()) {
            widget->hide();
            widget->setParent(nullptr);
            widget->deleteLater();
        }
        delete item;
    }
}

} // namespace

// Builds the lasting frame once; what depends on the store is filled in by the refresh() at the
// end. The empty state and the tab contents both stretch, and they share one place in the column
// because showTabs() shows the contents only when the empty state is not shown.
TerminalWorkspaceView::TerminalWorkspaceView(TerminalWorkspaceStore& store, TerminalViewServices services,
                                             QWidget* parent)
    : QWidget(parent), store_(store), services_(services), refreshLater_(this, [this] { refresh(); })
{
    setObjectName(u"terminal.workspace"_s);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto* bannerArea = new QWidget(this);
    bannerColumn_ = new QVBoxLayout(bannerArea);
    bannerColumn_->setContentsMargins(0, 0, 0, 0);
    bannerColumn_->setSpacing(0);
    column->addWidget(bannerArea);

    emptyButton_ = new QPushButton(u"New Terminal Tab"_s);
    emptyButton_->setObjectName(u"terminal.empty.newTab"_s);
    emptyButton_->setAccessibleName(u"New Terminal Tab"_s);
    emptyButton_->setAccessibleDescription(u"Creates a durable terminal session in a folder you choose."_s);
    emptyButton_->setToolTip(u"Creates a durable terminal session in a folder you choose."_s);
    pelorinPrimaryAction(emptyButton_);
    // Goes through requestNewTab(), while the strip's plus button calls quickNewTab().
    connect(emptyButton_, &QPushButton::clicked, this, [this] { store_.requestNewTab(); });
    empty_ = new DesktopEmpty(u"Open a terminal"_s,
                              u"A shell on this computer that keeps running when you close the window."_s,
                              u"terminal"_s, false, u"terminal.empty"_s, emptyButton_, this);
    empty_->setObjectName(u"terminal.empty"_s);
    column->addWidget(empty_, 1);

    strip_ = new QWidget(this);
    strip_->setObjectName(u"terminal.tabs"_s);
    stripRow_ = new QHBoxLayout(strip_);
    stripRow_->setContentsMargins(12, 8, 12, 8);
    stripRow_->setSpacing(6);
    // showTabs() inserts the tab items from position 0, ahead of this gap and the stretch. The
    // stretch keeps the split and new-tab buttons at the far end.
    stripRow_->addSpacing(8);
    stripRow_->addStretch(1);
    split_ = stripButton(strip_);
    split_->setObjectName(u"terminal.split"_s);
    split_->setPopupMode(QToolButton::InstantPopup);
    split_->setAccessibleName(u"Split terminal pane"_s);
    split_->setToolTip(u"Split the focused pane into a new durable session"_s);
    auto* splitMenu = new QMenu(split_);
    QAction* below = splitMenu->addAction(u"Split Horizontally"_s);
    below->setObjectName(u"terminal.split.horizontally"_s);
    below->setToolTip(u"Split focused pane horizontally"_s);
    // The strip's horizontal split stacks the new pane under the focused one.
    connect(below, &QAction::triggered, this, [this] {
        spawn(&splitQuickly, StorePointer(&store_), TerminalSplitDirection::vertical);
    });
    QAction* beside = splitMenu->addAction(u"Split Vertically"_s);
    beside->setObjectName(u"terminal.split.vertically"_s);
    beside->setToolTip(u"Split focused pane vertically"_s);
    // The mirror of the entry above: the menu names the line between the panes, the store the
    // direction in which they are laid out. "Split Vertically" puts the new pane beside the
    // focused one, which the store calls horizontal.
    connect(beside, &QAction::triggered, this, [this] {
        spawn(&splitQuickly, StorePointer(&store_), TerminalSplitDirection::horizontal);
    });
    split_->setMenu(splitMenu);
    stripRow_->addWidget(split_);
    newTab_ = stripButton(strip_);
    newTab_->setObjectName(u"terminal.newTab"_s);
    newTab_->setAccessibleName(u"New Terminal Tab"_s);
    newTab_->setToolTip(u"New terminal tab"_s);
    connect(newTab_, &QToolButton::clicked, this, [this] { spawn(&newTabQuickly, StorePointer(&store_)); });
    stripRow_->addWidget(newTab_);
    column->addWidget(strip_);
    stripDivider_ = terminalDivider(this);
    column->addWidget(stripDivider_);

    contents_ = new QStackedWidget(this);
    // The page for when no tab is selected, so the stack has something to show in that case too.
    noTabShown_ = new QWidget(contents_);
    contents_->addWidget(noTabShown_);
    column->addWidget(contents_, 1);

    closedBar_ = new QWidget(this);
    closedBar_->setObjectName(u"terminal.closedSessions"_s);
    auto* closedColumn = new QVBoxLayout(closedBar_);
    closedColumn->setContentsMargins(0, 0, 0, 0);
    closedColumn->setSpacing(0);
    column->addWidget(closedBar_);

    // Connected before the first refresh. The signal goes through refreshLater_, whose callback is
    // refresh(), instead of rebuilding widgets directly in the handler.
    connect(&store_, &TerminalWorkspaceStore::changed, this, [this] { refreshLater_.request(); });
    refresh();
}

TerminalWorkspaceView::~TerminalWorkspaceView()
{
    // The questions close with the view without answering for the owner.
    closingFromStore_ = true;
    // Deleted here, while the view's members still exist; QWidget's own clean-up of children would
    // come after they are gone. Either pointer may be null.
    delete sheet_;
    delete confirmation_;
}

// The first call counts as a change even when it passes false, the value active_ starts with;
// activeKnown_ tells the two apart. Later calls with an unchanged value do nothing.
void TerminalWorkspaceView::setActive(bool active)
{
    const bool changed = !activeKnown_ || active != active_;
    activeKnown_ = true;
    active_ = active;
    if (!changed)
        return;
    // The store runs its one restore; a later call joins it or finds it done.
    if (active)
        spawn(&awaitRestore, StorePointer(&store_));
    // Needed when the view goes inactive too: this closes its questions and disables its tab
    // contents. The questions stay pending in the store, so they come back when a view over it is
    // active.
    refresh();
    // What is typed once the terminal shows goes to the terminal, not to whatever held the
    // keyboard in the place it covers.
    if (active)
        takeKeyboardLater();
}

// Often runs queued, so it checks again that the view is still active. With a selected tab the
// request goes to the store for that tab's focused pane; otherwise the empty state's button takes
// the keyboard, if it can be seen and used. When neither applies, the keyboard stays where it is.
void TerminalWorkspaceView::takeKeyboard()
{
    if (!active_)
        return;
    if (const std::optional<TerminalTabRecord> tab = store_.selectedTab()) {
        store_.requestKeyboardFocus(tab->focusedPane);
        return;
    }
    if (empty_->isVisible() && emptyButton_->isEnabled())
        emptyButton_->setFocus(Qt::OtherFocusReason);
}

// The view is the context of the queued call, so Qt drops the call if the view is destroyed first.
void TerminalWorkspaceView::takeKeyboardLater()
{
    // After the panes made or shown in this turn have bound their views (queued as they were made).
    QMetaObject::invokeMethod(this, &TerminalWorkspaceView::takeKeyboard, Qt::QueuedConnection);
}

// Null for a tab the last refresh did not show. The pointer is good until a refresh finds the tab
// gone and deletes its item; tabContent() follows the same rule.
TerminalTabItem* TerminalWorkspaceView::tabItem(const QUuid& tabID) const
{
    const auto found = tabItems_.find(tabID);
    return found == tabItems_.end() ? nullptr : found->second;
}

TerminalTabContentView* TerminalWorkspaceView::tabContent(const QUuid& tabID) const
{
    const auto found = tabContents_.find(tabID);
    return found == tabContents_.end() ? nullptr : found->second;
}

void TerminalWorkspaceView::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.fillRect(rect(), PelorinColors::of(this, PelorinColorRole::canvas));
}

// state_ must be made first, since the show methods read it. showTabs() also pairs
// state_.tabSelected with the store's tabs by index, so the two have to come from the same moment.
void TerminalWorkspaceView::refresh()
{
    // Only the desk's own journal is shown here, and it can always move its file aside.
    state_ = TerminalWorkspaceViewState::make(TerminalWorkspaceFacts::of(store_, true));
    showBanners();
    empty_->setVisible(state_.showsEmptyState);
    emptyButton_->setEnabled(state_.canCreate);
    showTabs();
    showClosedSessions();
    showNewSessionSheet();
    showEndConfirmation();
}

void TerminalWorkspaceView::showBanners()
{
    // Banners that stay move from banners_ to `kept`, so whatever is left in banners_ after the
    // loop has no place in the new state. A banner whose slot is still in use keeps its widget and
    // just gets new content.
    std::map<TerminalBannerSlot, TerminalStateBanner*> kept;
    for (const TerminalWorkspaceBanner& banner : state_.banners) {
        TerminalStateBanner::Content content;
        content.kind = banner.kind;
        content.text = banner.text;
        content.identifier = banner.identifier;
        content.commands = banner.commands;
        content.actionTitle = banner.actionTitle;
        // With `none`, the content's action stays empty.
        switch (banner.action) {
        case TerminalBannerAction::none:
            break;
        case TerminalBannerAction::resetSavedWorkspace:
            content.action = [this] { spawn(&resetWorkspace, StorePointer(&store_)); };
            break;
        case TerminalBannerAction::checkTmuxAgain:
            content.action = [this] { spawn(&refreshTmux, StorePointer(&store_)); };
            break;
        case TerminalBannerAction::dismissStatus:
            content.action = [this] { store_.setStatusMessage(std::nullopt); };
            break;
        }
        // Whatever its title says, the second action opens the desktop's terminal.
        if (banner.secondaryActionTitle) {
            content.secondaryActionTitle = banner.secondaryActionTitle;
            content.secondaryAction = [this] { services_.desktop.openTerminal(); };
        }
        TerminalStateBanner* shown = nullptr;
        if (const auto found = banners_.find(banner.slot); found != banners_.end()) {
            shown = found->second;
            shown->setContent(std::move(content));
            banners_.erase(found);
        } else {
            shown = new TerminalStateBanner(std::move(content), services_.desktop, services_.announcer);
        }
        kept.emplace(banner.slot, shown);
    }
    // A banner that goes forgets what was copied from it.
    for (auto& [slot, gone] : banners_) {
        gone->hide();
        gone->setParent(nullptr);
        gone->deleteLater();
    }
    banners_ = std::move(kept);
    // The map runs in slot order, so the banners stand by slot whatever their order in state_.
    // Inserting a widget that is already in this layout moves it.
    int index = 0;
    for (auto& [slot, banner] : banners_)
        bannerColumn_->insertWidget(index++, banner);
}

// Items and contents are matched by tab id in the same way as banners by slot. A tab that is
// renamed or moved therefore keeps its content view, and with it the panes inside.
void TerminalWorkspaceView::showTabs()
{
    const bool hasTabs = !state_.showsEmptyState;
    strip_->setVisible(hasTabs);
    stripDivider_->setVisible(hasTabs);
    contents_->setVisible(hasTabs);
    split_->setEnabled(state_.canCreate);
    newTab_->setEnabled(state_.canCreate);
    // Drawn in the scheme the strip is shown in now.
    split_->setIcon(symbolIcon(strip_, u"rectangle.split.2x1"_s, 16, PelorinColorRole::textPrimary));
    newTab_->setIcon(symbolIcon(strip_, u"plus"_s, 16, PelorinColorRole::textPrimary));

    const std::vector<TerminalTabRecord>& tabs = store_.record().tabs;
    std::map<QUuid, TerminalTabItem*> items;
    std::map<QUuid, TerminalTabContentView*> contents;
    QWidget* shown = noTabShown_;
    for (size_t index = 0; index < tabs.size(); ++index) {
        const TerminalTabRecord& tab = tabs[index];
        const bool selected = state_.tabSelected[index];
        // Only the selected tab of an active view is live. With two tabs and the first selected
        // this gives true and false; once the view is inactive, both are false.
        const bool contentActive = active_ && selected;

        TerminalTabItem* item = nullptr;
        if (const auto found = tabItems_.find(tab.id); found != tabItems_.end()) {
            item = found->second;
            tabItems_.erase(found);
            // The item is told whether the view is active, not whether its tab is selected; it
            // reads the store for itself.
            item->update(tab, active_);
        } else {
            item = new TerminalTabItem(store_, tab, active_, strip_);
        }
        // Items sit before the flexible space, in record order.
        stripRow_->insertWidget(static_cast<int>(index), item);
        items.emplace(tab.id, item);

        TerminalTabContentView* content = nullptr;
        if (const auto found = tabContents_.find(tab.id); found != tabContents_.end()) {
            content = found->second;
            tabContents_.erase(found);
            content->update(tab, contentActive);
        } else {
            content = new TerminalTabContentView(store_, tab, contentActive, services_);
            contents_->addWidget(content);
        }
        // A disabled page takes no keyboard or mouse input, so neither a hidden tab nor an
        // inactive view can receive what is typed.
        content->setEnabled(contentActive);
        content->setObjectName(u"terminal.tabContent."_s + tab.id.toString(QUuid::WithoutBraces).toUpper());
        contents.emplace(tab.id, content);
        if (selected)
            shown = content;
    }
    // What is left belongs to tabs no longer in the record. Deleting an item also takes it out of
    // the strip's row.
    for (auto& [id, item] : tabItems_)
        delete item;
    for (auto& [id, content] : tabContents_) {
        contents_->removeWidget(content);
        delete content;
    }
    tabItems_ = std::move(items);
    tabContents_ = std::move(contents);
    // Set last: removing the page on show makes the stack pick another by itself, and this settles
    // on the selected tab or the blank page.
    contents_->setCurrentWidget(shown);
}

// Unlike the tabs, the bar is rebuilt as a whole, but only when the list differs from
// closedShown_. Other refreshes leave its links in place, so they do not lose focus or a press
// under way. closedShown_ must therefore describe what the bar holds.
void TerminalWorkspaceView::showClosedSessions()
{
    closedBar_->setVisible(!state_.closedSessions.empty());
    if (state_.closedSessions == closedShown_)
        return;
    closedShown_ = state_.closedSessions;
    removeAll(closedBar_->layout());
    if (closedShown_.empty())
        return;
    auto* column = static_cast<QVBoxLayout*>(closedBar_->layout());
    column->addWidget(terminalDivider(closedBar_));
    auto* rowWidget = new QWidget(closedBar_);
    auto* row = new QHBoxLayout(rowWidget);
    row->setContentsMargins(12, 6, 12, 6);
    row->setSpacing(10);
    const QFont small = terminalSystemFont(11);
    auto* clock = new PelorinSymbol(u"clock.arrow.circlepath"_s, 12, PelorinColorRole::textSecondary, rowWidget);
    row->addWidget(clock);
    auto* label = new PelorinText(u"Still running in the background:"_s, small, PelorinColorRole::textSecondary,
                                  rowWidget);
    label->setObjectName(u"terminal.closedSessions.label"_s);
    row->addWidget(label);
    for (const TerminalClosedSessionItem& item : closedShown_) {
        const QString id = item.id.toString(QUuid::WithoutBraces).toUpper();
        // An unconfirmed session has a plain title and one link to look for it, with no way to end
        // it. In the gallery's closed sessions, "watcher" reads "watcher (not confirmed yet)" with
        // "Find it", while "deploy" is itself the link that reopens and is followed by "End".
        if (item.awaitingConfirmation) {
            auto* title = new PelorinText(item.title + u" (not confirmed yet)"_s, small,
                                          PelorinColorRole::textSecondary, rowWidget);
            title->setObjectName(u"terminal.closedSessions.title."_s + id);
            row->addWidget(title);
            auto* find = barLink(u"Find it"_s, small, rowWidget);
            find->setObjectName(u"terminal.closedSessions.find."_s + id);
            terminalDescribe(find, u"Check whether "_s + item.title + u" was created"_s,
                             u"Look for this session without creating anything"_s);
            // The id is copied, because `item` refers into closedShown_, which a later refresh
            // replaces while the link may still exist.
            connect(find, &QPushButton::clicked, this,
                    [this, sessionID = item.id] { spawn(&reopenSession, StorePointer(&store_), sessionID); });
            row->addWidget(find);
            continue;
        }
        auto* reopen = barLink(item.title, small, rowWidget);
        reopen->setObjectName(u"terminal.closedSessions.reopen."_s + id);
        terminalDescribe(reopen, u"Reopen "_s + item.title + u" in a new tab"_s,
                         u"Attach to the still-running session (verified first, attach-only)"_s);
        connect(reopen, &QPushButton::clicked, this,
                [this, sessionID = item.id] { spawn(&reopenSession, StorePointer(&store_), sessionID); });
        row->addWidget(reopen);
        auto* end = barLink(u"End"_s, small, rowWidget);
        end->setObjectName(u"terminal.closedSessions.end."_s + id);
        terminalDescribe(end, u"End still-running session "_s + item.title,
                         u"End the still-running session after confirmation"_s);
        // Ends nothing yet: it only leaves the question in the store, and showEndConfirmation()
        // puts it to the owner at a later refresh.
        connect(end, &QPushButton::clicked, this,
                [this, sessionID = item.id] { store_.setPendingEndConfirmation(sessionID); });
        row->addWidget(end);
    }
    row->addStretch(1);
    column->addWidget(rowWidget);
}

void TerminalWorkspaceView::showNewSessionSheet()
{
    // Only the view on screen asks: a desk window's other face holds a view over the same store.
    const std::optional<TerminalNewSessionRequest> request =
        active_ ? store_.newSessionRequest() : std::optional<TerminalNewSessionRequest>{};
    // Requests are told apart by id. If request A is open and the store now holds B, A's sheet is
    // closed here and B's is opened further down in the same call. If the store holds none, the
    // sheet just closes; if it still holds A, nothing happens.
    if (sheet_ && (!request || sheet_->request().id != request->id)) {
        // The store's question changed: the old sheet goes without answering.
        closingFromStore_ = true;
        // reject() emits finished before it returns. Without the flag the handler would set sheet_
        // to null, and the line after this one would call through that null pointer.
        sheet_->reject();
        sheet_->deleteLater();
        sheet_ = nullptr;
        closingFromStore_ = false;
        takeKeyboardLater();
    }
    if (!request || sheet_)
        return;
    sheet_ = new TerminalNewSessionSheet(store_, *request, services_.folders, this);
    sheet_->setWindowModality(Qt::WindowModal);
    const QUuid requestID = request->id;
    // The handler keeps the request's id, not a reference to the request, so it can tell whether
    // the store has moved on. deleteLater() is needed because the sheet is still emitting this
    // signal.
    connect(sheet_, &QDialog::finished, this, [this, requestID] {
        if (closingFromStore_)
            return;
        if (sheet_) {
            sheet_->deleteLater();
            sheet_ = nullptr;
        }
        // Closing the sheet by any means clears its question, unless a newer one took its place.
        const auto& pending = store_.newSessionRequest();
        if (pending && pending->id == requestID)
            store_.setNewSessionRequest(std::nullopt);
        // The keyboard goes back to the terminal, to the pane the sheet made when it made one.
        takeKeyboardLater();
    });
    // open() returns at once, unlike exec(); the answer comes through the finished handler.
    sheet_->open();
}

// The question is on screen only while the store has one pending and this view is active. Going
// inactive takes the box away but leaves the store's question as it is.
void TerminalWorkspaceView::showEndConfirmation()
{
    if (!state_.endConfirmationTitle || !active_) {
        if (confirmation_) {
            // As with the sheet, done() emits finished at once, and the flag keeps that handler
            // from clearing the store's question and the pointer still in use here.
            closingFromStore_ = true;
            confirmation_->done(QMessageBox::Cancel);
            confirmation_->deleteLater();
            confirmation_ = nullptr;
            closingFromStore_ = false;
            takeKeyboardLater();
        }
        return;
    }
    if (confirmation_) {
        // A box already open is given the new title instead of being replaced. The session to end
        // is read from the store at the click, so the answer goes to the question now pending.
        confirmation_->setText(*state_.endConfirmationTitle);
        return;
    }
    confirmation_ = makeEndConfirmation(*state_.endConfirmationTitle, this);
    // QMessageBox emits buttonClicked before finished. answerEndConfirmation() therefore still
    // finds the pending session, which the finished handler then clears.
    connect(confirmation_, &QMessageBox::buttonClicked, this, &TerminalWorkspaceView::answerEndConfirmation);
    connect(confirmation_, &QDialog::finished, this, [this] {
        if (closingFromStore_)
            return;
        if (confirmation_) {
            confirmation_->deleteLater();
            confirmation_ = nullptr;
        }
        // Closed without choosing to end: the session keeps running.
        store_.setPendingEndConfirmation(std::nullopt);
        takeKeyboardLater();
    });
    confirmation_->open();
}

// Only builds the box; the caller connects it and opens it. The default button keeps the session
// running and Escape cancels, so ending takes a deliberate choice of "End Session".
QMessageBox* TerminalWorkspaceView::makeEndConfirmation(const QString& title, QWidget* parent)
{
    auto* confirmation = new QMessageBox(parent);
    confirmation->setObjectName(u"terminal.endConfirmation"_s);
    confirmation->setWindowModality(Qt::WindowModal);
    confirmation->setIcon(QMessageBox::Warning);
    confirmation->setText(title);
    makePlainText(confirmation);
    QPushButton* end = confirmation->addButton(u"End Session"_s, QMessageBox::DestructiveRole);
    // answerEndConfirmation() recognises the button by this name, so the two must stay the same.
    end->setObjectName(u"terminal.endConfirmation.end"_s);
    QPushButton* keep = confirmation->addButton(u"Keep Running"_s, QMessageBox::AcceptRole);
    keep->setObjectName(u"terminal.endConfirmation.keep"_s);
    QPushButton* cancel = confirmation->addButton(u"Cancel"_s, QMessageBox::RejectRole);
    cancel->setObjectName(u"terminal.endConfirmation.cancel"_s);
    confirmation->setDefaultButton(keep);
    confirmation->setEscapeButton(cancel);
    return confirmation;
}

// Acts on "End Session" alone. The other buttons need nothing here, because the finished handler
// clears the question when the box closes.
void TerminalWorkspaceView::answerEndConfirmation(QAbstractButton* button)
{
    if (!confirmation_ || button->objectName() != u"terminal.endConfirmation.end"_s)
        return;
    // The store clears the question itself before it ends anything.
    if (const std::optional<QUuid> sessionID = store_.pendingEndConfirmation())
        spawn(&endSession, StorePointer(&store_), *sessionID);
}

} // namespace pelorin
