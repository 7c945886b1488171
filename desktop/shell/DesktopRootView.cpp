/*
 * Builds the content of a desk window, a handoff row above either the landing or the split view,
 * and keeps it in step with the coordinator. The constructor lays out the frame and queues the
 * remaining pieces in parts_, which run in order, in one go or in turns, with finish() last. From
 * then on a coordinator change requests an update, update() makes a new DesktopRootState, and
 * apply() hands its fields to the widgets. Navigation clicks go to the coordinator and come back
 * as a new state. The landing and Settings are created only when a state first needs them.
 */
#include "desktop/shell/DesktopRootView.h"

#include "design/AccessibleEventAnnouncer.h"
#include "design/DesignAccessibility.h"
#include "design/DesktopNotice.h"
#include "design/PelorinActionStyle.h"
#include "design/PelorinColors.h"
#include "design/PelorinScreen.h"
#include "design/PelorinSheetKeys.h"
#include "design/PelorinSurface.h"
#include "design/PelorinSymbol.h"
#include "design/PelorinText.h"
#include "design/SymbolTable.h"
#include "desktop/shell/AssistantPanelHost.h"
#include "desktop/shell/DeskFocusKeeper.h"
#include "desktop/shell/DeskManagedLaunch.h"
#include "desktop/shell/DeskPlaceStack.h"
#include "desktop/shell/DeskScreens.h"
#include "desktop/shell/DeskShellCoordinator.h"
#include "desktop/shell/DeskSheetView.h"
#include "desktop/shell/DeskSidebarBinder.h"
#include "desktop/shell/DeskSidebarView.h"
#include "desktop/shell/DeskUnpairedLanding.h"
#include "desktop/shell/DeskWindowRegistration.h"
#include "desktop/coordinator/DesktopCoordinator.h"
#include "desktop/support/DeskLinkButton.h"
#include "desktop/support/DesktopServices.h"
#include "desktop/support/SupportAddressRow.h"
#include "desktop/support/SupportLinks.h"

#include <QDialog>
#include <QEvent>
#include <QHBoxLayout>
#include <QPushButton>
#include <QSplitter>
#include <QStackedLayout>
#include <QStackedWidget>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>

namespace pelorin {

namespace {

// Creates the window's registration once the view first comes on screen inside its window, two
// turns later: attaching starts the desk's first read of every computer, which then neither waits
// on the turn that built the whole view nor on the next one, which paints it, nor makes either
// longer. A window closed by then attaches when it is next shown (see DeskWindowRegistration).
class RegistrationOnShow : public QObject {
public:
    RegistrationOnShow(QWidget* view, std::function<void()> onShow) : QObject(view), onShow_(std::move(onShow))
    {
        // The filter object is a child of the view, so it goes with the view, and calls still
        // posted to it are then dropped.
        view->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        // The callback is moved out on the first show, so a later show finds onShow_ empty and
        // posts nothing.
        if (event->type() == QEvent::Show && onShow_) {
            // Posted during a turn, a call runs on the next one.
            QMetaObject::invokeMethod(
                this,
                [this, onShow = std::exchange(onShow_, nullptr)] {
                    QMetaObject::invokeMethod(this, onShow, Qt::QueuedConnection);
                },
                Qt::QueuedConnection);
        }
        // The base class answers false, so the view still receives the event.
        return QObject::eventFilter(watched, event);
    }

private:
    std::function<void()> onShow_;
};

} // namespace

DesktopRootView::DesktopRootView(DeskShellCoordinator& coordinator, const DeskShellContext& context,
                                 QWidget* parent, Build build)
    : QWidget(parent), coordinator_(&coordinator), wall_(context.wall), screens_(&context.screens),
      services_(&context.services), build_(build)
{
    setObjectName(QStringLiteral("desktop.root"));
    // The context may carry no announcer. The view then owns one, and announcer_ is set either way
    // before the parts that dereference it run.
    if (context.announcer) {
        announcer_ = context.announcer;
    } else {
        ownAnnouncer_ = std::make_unique<AccessibleEventAnnouncer>(this);
        announcer_ = ownAnnouncer_.get();
    }

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    // Above either face, pushing it down rather than covering it.
    handoffRow_ = new PelorinSurface(this);
    handoffRow_->setObjectName(QStringLiteral("handoff.row"));
    auto* handoffLayout = new QHBoxLayout(handoffRow_);
    handoffLayout->setContentsMargins(12, 12, 12, 12);
    handoffLayout->setSpacing(12);
    dismiss_ = new QToolButton(handoffRow_);
    dismiss_->setObjectName(QStringLiteral("handoff.dismiss"));
    dismiss_->setAutoRaise(true);
    dismiss_->setAccessibleName(QStringLiteral("Dismiss phone handoff notice"));
    // showHandoffNotice() later inserts the notice at index 0, ahead of this stretch, with a
    // stretch factor of 1, so the dismiss button stays last in the row.
    handoffLayout->addStretch(0);
    handoffLayout->addWidget(dismiss_, 0, Qt::AlignTop);
    connect(dismiss_, &QToolButton::clicked, this, [this] {
        if (coordinator_)
            coordinator_->setHandoffNotice(std::nullopt);
    });
    handoffRow_->hide();
    column->addWidget(handoffRow_);

    faces_ = new QStackedWidget(this);
    faces_->addWidget(buildSplit(context));
    column->addWidget(faces_, 1);
    // Queued after buildSplit() has queued its own parts, so finish() runs when the sidebar
    // binding, the detail, Work, the panel and the sheet are in place.
    parts_.push_back([this] { finish(); });

    if (build_ == Build::inTurns) {
        nextPart_.request();
        return;
    }
    while (!isBuilt())
        buildNextPart();
}

void DesktopRootView::buildNextPart()
{
    // A coordinator that goes away between two turns ends the building here: later parts
    // dereference it, and no further turn is requested.
    if (isBuilt() || !coordinator_)
        return;
    // Taken off the queue before it runs: finish(), the last part, calls update(), which does
    // nothing until isBuilt() holds.
    std::function<void()> part = std::move(parts_.front());
    parts_.pop_front();
    part();
    if (isBuilt())
        emit built();
    else if (build_ == Build::inTurns)
        nextPart_.request();
}

void DesktopRootView::finish()
{
    pelorinScreen(this);

    new DeskFocusKeeper(this, [this](QWidget* pane) { giveKeyboardIn(pane); });

    new RegistrationOnShow(this, [this] {
        if (coordinator_)
            registration_ = new DeskWindowRegistration(this, *coordinator_);
    });

    // Connected only now, when the widgets that apply() touches exist. Changes announced during
    // the building are not lost, because the update() below reads the coordinator's current
    // answers.
    connect(coordinator_.data(), &DeskShellCoordinator::changed, this, &DesktopRootView::scheduleUpdate);
    recolourSymbols();
    update();
}

bool DesktopRootView::event(QEvent* event)
{
    if (isRestyleEvent(event))
        recolourSymbols();
    return QWidget::event(event);
}

// The icons are pixmaps drawn in a fixed colour for one pixel ratio, so they do not follow a new
// style by themselves. They are drawn again on a restyle event and once from finish().
void DesktopRootView::recolourSymbols()
{
    // Events arrive while the view is still being built.
    if (!dismiss_ || !refresh_)
        return;
    const qreal ratio = devicePixelRatioF();
    dismiss_->setIcon(QIcon(SymbolTable::pixmap(QStringLiteral("xmark"), {14, 14},
                                                PelorinColors::of(this, PelorinColorRole::textSecondary), ratio)));
    refresh_->setIcon(QIcon(SymbolTable::pixmap(QStringLiteral("arrow.clockwise"), {16, 16},
                                                PelorinColors::of(this, PelorinColorRole::accent), ratio)));
}

DesktopRootView::~DesktopRootView()
{
    // Detach before the parts go.
    delete registration_;
    // From here on windowID() answers with the null id instead of asking a deleted registration.
    registration_ = nullptr;
}

// The null id until the registration exists, which is at the earliest two turns after the first
// show. It is a static because the method returns a reference.
const QUuid& DesktopRootView::windowID() const
{
    static const QUuid none;
    return registration_ ? registration_->windowID() : none;
}

QWidget* DesktopRootView::placeLayer() const
{
    return places_;
}

QWidget* DesktopRootView::landingFace() const
{
    return landing_;
}

void DesktopRootView::buildLanding()
{
    // Built when first shown: a desk that starts paired never builds its setup screen, nor
    // redraws it hidden at every change.
    if (landing_ || !coordinator_)
        return;
    landing_ = new DeskUnpairedLanding(screens_->connection(*coordinator_, nullptr),
                                       screens_->terminal(*coordinator_, nullptr), faces_);
    connect(landing_, &DeskUnpairedLanding::terminalRequested, this, [this] {
        if (coordinator_)
            coordinator_->showTerminal();
    });
    connect(landing_, &DeskUnpairedLanding::backToSetupRequested, this, [this] {
        if (coordinator_)
            coordinator_->go(DeskLocation{DeskPlace::settings, std::nullopt, DeskSettingsPane::connection,
                                          std::nullopt});
    });
    DesktopServices* services = services_;
    connect(landing_, &DeskUnpairedLanding::getStartedRequested, this,
            [services] { services->openUrl(SupportLinks::help()); });
    // The landing stays in the stack once built. If the desk is paired later, apply() only
    // switches to the split view, and switching back reuses this widget.
    faces_->addWidget(landing_);
    DeskFocusKeeper::markPane(landing_);
}

// Makes the toolbar, the sidebar and an empty detail side at once, and queues the costlier
// content. The order of the queued parts matters: buildDetail() creates places_, which the Work
// part adds to, and fills the row before the assistant column is put after it. The symbols come
// last so that those of all earlier parts are found.
QWidget* DesktopRootView::buildSplit(const DeskShellContext& context)
{
    DeskShellCoordinator& coordinator = *coordinator_;
    split_ = new QWidget(faces_);
    split_->setObjectName(QStringLiteral("desktop.split"));
    auto* column = new QVBoxLayout(split_);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    toolbar_ = new QToolBar(split_);
    toolbar_->setObjectName(QStringLiteral("desktop.toolbar"));
    toolbar_->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    toolbar_->setMovable(false);
    // The expanding spacer takes the free width and pushes the buttons after it to the far end of
    // the toolbar.
    auto* spacer = new QWidget(toolbar_);
    spacer->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    toolbar_->addWidget(spacer);
    toolbar_->addWidget(context.screens.assistantToolbarButton(coordinator, toolbar_));
    refresh_ = new QToolButton(toolbar_);
    refresh_->setObjectName(QStringLiteral("desktop.refresh"));
    refresh_->setText(QStringLiteral("Refresh"));
    refresh_->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    connect(refresh_, &QToolButton::clicked, this, [this] {
        if (coordinator_)
            coordinator_->refreshEverything();
    });
    toolbar_->addWidget(refresh_);
    column->addWidget(toolbar_);
    // A pane that holds the keyboard while its control is disabled (Refresh while it refreshes):
    // heard by a name, not as a bare role.
    toolbar_->setAccessibleName(QStringLiteral("Toolbar"));
    DeskFocusKeeper::markPane(toolbar_);

    auto* splitter = new QSplitter(Qt::Horizontal, split_);
    splitter->setChildrenCollapsible(false);
    sidebar_ = new DeskSidebarView(splitter);
    splitter->addWidget(sidebar_);
    DeskFocusKeeper::markPane(sidebar_);

    auto* detailWithPanel = new QWidget(splitter);
    auto* beside = new QHBoxLayout(detailWithPanel);
    beside->setContentsMargins(0, 0, 0, 0);
    beside->setSpacing(0);
    splitter->addWidget(detailWithPanel);
    // With factors 0 and 1, width gained by a growing window goes to the detail side and the
    // sidebar keeps its own.
    splitter->setStretchFactor(0, 0);
    splitter->setStretchFactor(1, 1);
    splitter->setSizes({DeskSidebarView::columnIdealWidth, 1000});
    column->addWidget(splitter, 1);

    parts_.push_back([this] { new DeskSidebarBinder(*coordinator_, *sidebar_, wall_, *announcer_); });
    // The context is copied, since in turns this runs after the constructor has returned. Its
    // screens and services are references, so the objects behind them must outlive the view's use
    // of them.
    parts_.push_back([this, context, beside, detailWithPanel] {
        beside->addWidget(buildDetail(context, detailWithPanel), 1);
    });
    parts_.push_back([this, context] {
        work_ = context.screens.work(*coordinator_, places_);
        places_->addPlace(work_);
    });
    parts_.push_back([this, context, beside] { buildPanelAndSheet(context, *beside); });
    parts_.push_back([this] {
        SymbolTable::readTheme();
        // Only symbols that exist by now are reached; the landing and Settings are built later, on
        // demand, and are not among them.
        for (const PelorinSymbol* symbol : findChildren<PelorinSymbol*>())
            symbol->prepare();
    });
    return split_;
}

void DesktopRootView::buildPanelAndSheet(const DeskShellContext& context, QHBoxLayout& beside)
{
    DeskShellCoordinator& coordinator = *coordinator_;
    DeskScreens* screens = &context.screens;
    // The panel is made by a callback that is given its parent. It tests the coordinator at the
    // time of the call and returns null when that is gone.
    assistantHost_ = new AssistantPanelHost(coordinator, split_, this, [this, screens](QWidget* parent) -> QWidget* {
        return coordinator_ ? screens->assistantPanel(*coordinator_, parent) : nullptr;
    });
    beside.addWidget(assistantHost_->column());
    // Holds the keyboard while its composer cannot: heard by the panel's own title.
    assistantHost_->column()->setAccessibleName(QStringLiteral("Assistant"));
    DeskFocusKeeper::markPane(assistantHost_->column());

    sheetView_ = new DeskSheetView(context.screens.questionQueue(coordinator, nullptr));
    sheet_ = new QDialog(this, Qt::Sheet);
    sheet_->setObjectName(QStringLiteral("desk.sheet.window"));
    sheet_->setWindowTitle(QStringLiteral("Questions"));
    // Blocks only the window the sheet belongs to; other desk windows stay usable.
    sheet_->setWindowModality(Qt::WindowModal);
    pelorinSheetKeys(sheet_);
    auto* sheetLayout = new QVBoxLayout(sheet_);
    sheetLayout->setContentsMargins(0, 0, 0, 0);
    sheetView_->setParent(sheet_);
    sheetLayout->addWidget(sheetView_);
    sheet_->resize(DeskSheetView::idealSheetSize);
    pelorinScreen(sheet_);
    // Goes to the place and panes already shown, with no sheet, so that only the sheet changes.
    // The dialog itself is closed by presentSheet() once the new state arrives.
    connect(sheetView_, &DeskSheetView::doneRequested, this, [this] {
        if (coordinator_)
            coordinator_->go(DeskLocation{coordinator_->place(), coordinator_->workPane(),
                                          coordinator_->settingsPane(), std::nullopt});
    });
    // The sheet went away by other means (the window manager, Escape): only the questions sheet
    // is cleared.
    connect(sheet_, &QDialog::finished, this, [this] {
        // The signal also comes when presentSheet(false) closes the dialog, but apply() has stored
        // the new state by then, so questionsSheet is false and nothing is cleared. After Escape
        // state_ still says true, and the binding is cleared so that the coordinator agrees with
        // the screen.
        if (coordinator_ && state_.questionsSheet)
            coordinator_->setQuestionSheetBinding(std::nullopt);
    });
}

// Stacks the storage notice, the local service notice, the pane bar and the place area from top to
// bottom. The first three start hidden and are shown by apply() alone. Runs as one of the queued
// parts, and must come before the Work part.
QWidget* DesktopRootView::buildDetail(const DeskShellContext& context, QWidget* parent)
{
    DeskShellCoordinator& coordinator = *coordinator_;
    auto* detail = new QWidget(parent);
    detail->setObjectName(QStringLiteral("desktop.detail"));
    auto* column = new QVBoxLayout(detail);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    storageRow_ = new QWidget(detail);
    storageRow_->setObjectName(QStringLiteral("desktop.storageNotice"));
    auto* storageLayout = new QHBoxLayout(storageRow_);
    storageLayout->setContentsMargins(12, 12, 12, 12);
    storageLayout->addWidget(
        new DesktopNotice(DesktopRootState::storageMessage(), PelorinNotice::Kind::error, storageRow_), 1);
    auto* support = new QVBoxLayout;
    support->setSpacing(6);
    auto* contact = new DeskLinkButton(QStringLiteral("Contact support"), DeskLinkButton::linkFont(), storageRow_);
    contact->setObjectName(QStringLiteral("desktop.storageNotice.contactSupport"));
    DesktopServices& services = context.services;
    // Capturing the reference binds to the services object itself, not to this local or to the
    // context copy, which is gone once the part has run.
    connect(contact, &QPushButton::clicked, this, [&services] { services.openUrl(SupportLinks::support()); });
    support->addWidget(contact, 0, Qt::AlignLeft);
    support->addWidget(new SupportAddressRow(services, *announcer_, storageRow_));
    storageLayout->addLayout(support);
    storageRow_->hide();
    column->addWidget(storageRow_);

    localRow_ = new QWidget(detail);
    localRow_->setObjectName(QStringLiteral("desktop.localServiceOffline"));
    auto* localLayout = new QHBoxLayout(localRow_);
    localLayout->setContentsMargins(12, 12, 12, 12);
    localLayout->addWidget(
        new DesktopNotice(DesktopRootState::localServiceMessage(), PelorinNotice::Kind::warning, localRow_), 1);
    // "&&": a single ampersand would mark a mnemonic.
    auto* open = new QPushButton(QStringLiteral("Open Computers && connection"), localRow_);
    open->setObjectName(QStringLiteral("desktop.localServiceOffline.openConnection"));
    pelorinSecondaryAction(open);
    connect(open, &QPushButton::clicked, this, [this] {
        if (coordinator_)
            coordinator_->go(DeskLocation{DeskPlace::settings, std::nullopt, DeskSettingsPane::connection,
                                          std::nullopt});
    });
    localLayout->addWidget(open);
    localRow_->hide();
    column->addWidget(localRow_);

    paneBar_ = context.screens.workPaneBar(coordinator, detail);
    paneBar_->hide();
    column->addWidget(paneBar_);

    // New Zorevu sessions start here; a created one is waited for above the place until the Work
    // place takes the waiting pane into its detail pane.
    if (DesktopCoordinator* desk = coordinator.desk()) {
        // The callback asks for the id at each call instead of keeping a copy, because the shell
        // reads it asynchronously and it can change. The QPointer gives an empty answer once the
        // coordinator is gone.
        const QPointer<DeskShellCoordinator> cached(&coordinator);
        auto* launch = new DeskManagedLaunch(
            *desk, [cached] { return cached ? cached->localHostID() : std::nullopt; }, *announcer_,
            *this);
        column->addWidget(launch->waitingPane());
    }

    // Both layers always exist; the one behind is hidden, which keeps all it holds.
    auto* area = new QWidget(detail);
    area->setObjectName(QStringLiteral("desktop.placeArea"));
    layers_ = new QStackedLayout(area);
    places_ = new DeskPlaceStack(area);
    places_->setObjectName(QStringLiteral("desktop.places.content"));
    today_ = context.screens.today(coordinator, places_);
    places_->addPlace(today_);
    layers_->addWidget(places_);
    terminal_ = context.screens.terminal(coordinator, area);
    layers_->addWidget(terminal_);
    // The casts give the entries one common type, which a range-for over a braced list requires.
    // The handoff row is marked here too, although the constructor made it.
    for (QWidget* pane : {handoffRow_, storageRow_, localRow_, paneBar_, static_cast<QWidget*>(places_),
                          static_cast<QWidget*>(terminal_)})
        DeskFocusKeeper::markPane(pane);
    column->addWidget(area, 1);
    return detail;
}

// Only looks up and never builds, so Settings gives null until shownPlace() has made it.
QWidget* DesktopRootView::placeContent(DeskPlace place) const
{
    switch (place) {
    case DeskPlace::today:
        return today_;
    case DeskPlace::work:
        return work_;
    case DeskPlace::settings:
        return settings_;
    }
    return nullptr;
}

QWidget* DesktopRootView::shownPlace(DeskPlace place)
{
    // Settings is built when first shown: it lists every computer, and hidden it would be built
    // at the start and redrawn at every change for nothing.
    if (place == DeskPlace::settings && !settings_ && coordinator_) {
        settings_ = screens_->settings(*coordinator_, places_);
        places_->addPlace(settings_);
    }
    return placeContent(place);
}

void DesktopRootView::scheduleUpdate()
{
    updates_.request();
}

// Does nothing before the last part has run, since apply() uses widgets from all of them. The name
// hides QWidget::update(), so a plain repaint of this view has to be asked for as
// QWidget::update().
void DesktopRootView::update()
{
    if (!coordinator_ || !isBuilt())
        return;
    apply(DesktopRootState::make(*coordinator_, wall_.now()));
}

void DesktopRootView::apply(const DesktopRootState& state)
{
    // The first state is applied whatever state_ holds, since nothing has been shown from it yet.
    // After that an equal state ends here and touches no widget.
    const bool first = std::exchange(first_, false);
    if (!first && state == state_)
        return;
    // Has to be read before state_ is replaced, because focusedTerminal() answers from state_.
    DeskTerminalSurface* const focusedBefore = first ? nullptr : focusedTerminal();
    const bool landing = state.face == DesktopRootState::Face::landing;
    if (landing)
        buildLanding();
    // Stored before the widgets change: closing the sheet below sends finished(), whose slot reads
    // state_.questionsSheet and must see the new value.
    state_ = state;

    showHandoffNotice(state.handoffNotice);
    faces_->setCurrentWidget(landing && landing_ ? static_cast<QWidget*>(landing_) : split_);
    // Also told when the split view is shown: it then gets false, so a terminal on the hidden
    // landing does not count as in front.
    if (landing_)
        landing_->setTerminalInFront(landing && state.terminalInFront);

    storageRow_->setVisible(state.storageNotice);
    localRow_->setVisible(state.localServiceNotice);
    paneBar_->setVisible(state.workPaneBar);
    places_->setCurrent(shownPlace(state.place));
    // The split view's terminal is in front only when its face is shown. With terminalInFront set,
    // moving from the landing to the split view turns this from false to true while the landing
    // gets false.
    const bool terminalFront = !landing && state.terminalInFront;
    layers_->setCurrentWidget(terminalFront ? static_cast<QWidget*>(terminal_) : places_);
    terminal_->setActive(terminalFront);
    refresh_->setEnabled(state.refreshEnabled);
    refresh_->setToolTip(plainToolTip(state.refreshHelp));
    assistantHost_->setOpen(state.assistantPanel);
    presentSheet(state.questionsSheet);
    // Compares the terminals themselves. Moving from Today to Work without a terminal is null
    // before and after and stays silent; a change of face with the terminal in front swaps one
    // terminal for another and is announced.
    if (focusedTerminal() != focusedBefore)
        emit focusedTerminalChanged();
}

void DesktopRootView::showHandoffNotice(const std::optional<QString>& text)
{
    // A notice with the same text is kept, so unrelated changes do not replace the widget. From
    // "A" to "B" the old one is deleted and a new one made below; from "A" to no text it is
    // deleted and the row hidden.
    if (handoffNotice_ && (!text || handoffNotice_->message() != *text)) {
        delete handoffNotice_;
        handoffNotice_ = nullptr;
    }
    if (text && !handoffNotice_) {
        handoffNotice_ = new DesktopNotice(*text, PelorinNotice::Kind::info, handoffRow_);
        handoffNotice_->setObjectName(QStringLiteral("handoff.notice"));
        handoffNotice_->setAccessibleName(*text);
        setAccessibleTreatment(handoffNotice_, AccessibleTreatment::combined);
        // The cast relies on the constructor having given this row a QHBoxLayout.
        static_cast<QHBoxLayout*>(handoffRow_->layout())->insertWidget(0, handoffNotice_, 1);
    }
    handoffRow_->setVisible(text.has_value());
}

void DesktopRootView::presentSheet(bool present)
{
    // Compared with what is on screen, not with the last state: after Escape the dialog is already
    // hidden, so the state that follows finds nothing to do.
    if (present == sheet_->isVisible())
        return;
    // open() returns at once instead of running a nested event loop as exec() would. done() hides
    // the dialog and sends finished().
    if (present)
        sheet_->open();
    else
        sheet_->done(QDialog::Accepted);
}

namespace {

// The part's first control in the window's tab order.
QWidget* firstControlIn(QWidget* part)
{
    // The focus chain is a ring through the whole window, so the walk ends when it is back at the
    // part, and widgets outside the part are passed over. The part itself is never returned, and a
    // null part gives null.
    for (QWidget* next = part ? part->nextInFocusChain() : nullptr; next && next != part;
         next = next->nextInFocusChain()) {
        if (part->isAncestorOf(next) && (next->focusPolicy() & Qt::TabFocus) && next->isVisible() && next->isEnabled())
            return next;
    }
    return nullptr;
}

} // namespace

// Gives the keyboard to the terminal if one is in front, otherwise to the first usable control of
// the landing or the current place. When there is no such control, the focus stays where it is.
void DesktopRootView::giveKeyboardToPlace()
{
    if (DeskTerminalSurface* terminal = focusedTerminal()) {
        // Its shell takes the keyboard once its pane answers; meanwhile the terminal holds it and a
        // key typed then presses nothing elsewhere.
        if (!terminal->isAncestorOf(window()->focusWidget()))
            terminal->setFocus(Qt::OtherFocusReason);
        terminal->takeKeyboard();
        return;
    }
    QWidget* place = state_.face == DesktopRootState::Face::landing ? static_cast<QWidget*>(landing_)
                                                                      : places_->current();
    if (QWidget* first = firstControlIn(place))
        first->setFocus(Qt::OtherFocusReason);
}

void DesktopRootView::giveKeyboardIn(QWidget* pane)
{
    // The place stack, either terminal layer and the landing share one rule, which depends on what
    // is in front now and not on the pane that was named. A null pane is treated the same way.
    if (!pane || pane == places_ || pane == terminal_ || pane == landing_) {
        giveKeyboardToPlace();
        return;
    }
    // A pane without a usable control takes the keyboard itself, which is why the toolbar and the
    // assistant column were given accessible names.
    QWidget* first = firstControlIn(pane);
    (first ? first : pane)->setFocus(Qt::OtherFocusReason);
}

// Answers from the applied state, not from Qt's keyboard focus: it is the terminal in front on the
// shown face, even while another widget has the keyboard.
DeskTerminalSurface* DesktopRootView::focusedTerminal() const
{
    if (!state_.terminalInFront)
        return nullptr;
    if (state_.face == DesktopRootState::Face::landing)
        return landing_ ? landing_->focusedTerminal() : nullptr;
    return terminal_;
}

QList<QWidget*> DesktopRootView::shownNotices() const
{
    QList<QWidget*> shown;
    if (state_.face != DesktopRootState::Face::split)
        return shown;
    for (QWidget* notice : {storageRow_, localRow_, paneBar_}) {
        // isHidden() looks at the notice's own flag, so a notice counts even while the window
        // itself is not on screen, where isVisible() would be false.
        if (!notice->isHidden())
            shown.append(notice);
    }
    return shown;
}

} // namespace pelorin
