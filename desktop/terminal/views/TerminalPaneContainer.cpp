/*
 * Shows one terminal pane as layers: the terminal renderer at the bottom, a card or cover for the
 * pane's state above it, and the focus ring on top. refresh() reads the store and brings these
 * layers, the status banner and the accessible label in line with it, rebuilding the renderer and
 * the state layer only when they differ from what is shown. Buttons on the state layer go through
 * run() to the store. Keyboard focus that lands on the container is passed on to the pane's
 * coordinator, or stays here until the pane can take it.
 */
#include "desktop/terminal/views/TerminalPaneContainer.h"

#include "client/core/async/TaskScope.h"
#include "design/PelorinAppStyle.h"
#include "design/PelorinSpinner.h"
#include "design/PelorinSymbol.h"
#include "design/PelorinText.h"
#include "desktop/terminal/TerminalWorkspaceStore.h"
#include "desktop/terminal/views/TerminalPaneViewCoordinator.h"
#include "desktop/terminal/views/TerminalStateBanner.h"
#include "desktop/terminal/views/TerminalWorkspaceViewSupport.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QStackedLayout>
#include <QVBoxLayout>

#include <algorithm>

namespace pelorin {

using namespace Qt::StringLiterals;

namespace {

// Caps the wrapped text of progress cards and of looks marked narrowText; other text may use the
// full width.
constexpr int cardTextWidth = 380;

using Kind = TerminalPaneState::Kind;
using Layer = TerminalPaneLook::Layer;

TerminalPaneButton paneButton(const QString& title, const QString& label, TerminalPaneAction action,
                              bool destructive = false)
{
    return {title, label, action, destructive};
}

// The ring of the tab's focused pane, drawn over everything and letting every click through.
class TerminalPaneRing : public QWidget {
public:
    explicit TerminalPaneRing(QWidget* parent) : QWidget(parent)
    {
        setAttribute(Qt::WA_TransparentForMouseEvents);
        // Without a background of its own the ring widget leaves the pane beneath it visible.
        setAttribute(Qt::WA_NoSystemBackground);
    }
    // Changing this does not repaint by itself; refresh() calls the ring's update() after setting
    // it.
    bool ringed = false;

protected:
    void paintEvent(QPaintEvent*) override
    {
        if (!ringed)
            return;
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(QPen(PelorinColors::of(this, PelorinColorRole::accent), 1.5));
        // The inset is half the pen width, so the whole stroke stays inside the widget: at width
        // 100 the line runs from 0.75 to 99.25 and its 1.5 pen covers 0 to 100.
        painter.drawRect(QRectF(rect()).adjusted(0.75, 0.75, -0.75, -0.75));
    }
};

// A rounded card at an opacity of the surface colour.
class TerminalPaneCardFace : public QWidget {
public:
    TerminalPaneCardFace(double opacity, qreal radius, QWidget* parent)
        : QWidget(parent), opacity_(opacity), radius_(radius)
    {
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QPainterPath face;
        face.addRoundedRect(QRectF(rect()), radius_, radius_);
        painter.fillPath(face, withOpacity(PelorinColors::of(this, PelorinColorRole::surface), opacity_));
    }

private:
    double opacity_;
    qreal radius_;
};

// The pointer and the ID are held by value so that the coroutine depends on no container, which
// may be removed while the store reconnects.
QCoro::Task<> reconnectPane(QPointer<TerminalWorkspaceStore> store, QUuid paneID)
{
    if (store)
        co_await store->reconnect(paneID);
}

QCoro::Task<> replacePaneSession(QPointer<TerminalWorkspaceStore> store, QUuid paneID)
{
    if (store)
        co_await store->createReplacement(paneID);
}

} // namespace

// Maps a state to everything the pane draws for it, without touching a widget, so looks can be
// compared before anything is rebuilt. State none returns the look as default-constructed.
TerminalPaneLook TerminalPaneLook::of(const std::optional<TerminalPaneState>& state)
{
    TerminalPaneLook look;
    if (!state)
        return look;
    // Shared by the detached and idle looks; unavailable offers the same action under its own
    // words.
    const auto reconnect = paneButton(u"Reconnect"_s, u"Reconnect terminal session"_s, TerminalPaneAction::reconnect);
    switch (state->kind) {
    case Kind::detached:
        // The renderer stays in place under the cover, so the last output can show faintly through
        // it.
        look.showsTerminal = true;
        look.layer = Layer::cover;
        look.title = u"Session keeps running"_s;
        look.text = state->message;
        look.buttons = {reconnect, paneButton(u"End Session…"_s, u"End terminal session"_s,
                                              TerminalPaneAction::endSession, true)};
        break;
    case Kind::unavailable:
        look.layer = Layer::card;
        look.icon = u"exclamationmark.triangle"_s;
        look.iconColor = PelorinColorRole::attention;
        look.title = u"Unavailable"_s;
        look.text = state->message;
        look.narrowText = true;
        look.buttons = {paneButton(u"Retry Reconnect"_s, u"Retry reconnect"_s, TerminalPaneAction::reconnect),
                        paneButton(u"Close Pane"_s, u"Remove this pane"_s, TerminalPaneAction::close)};
        break;
    case Kind::idle:
        look.layer = Layer::card;
        look.title = u"Not connected"_s;
        look.buttons = {reconnect};
        break;
    case Kind::checking:
        look.layer = Layer::progress;
        look.title = u"Checking…"_s;
        look.text = u"Looking for this session on this computer. Nothing is created or attached, and nothing is "
                    u"claimed about it until this answers."_s;
        break;
    case Kind::creating:
        // Creating and attaching ask for the renderer beneath the progress card, so it already
        // exists when the state turns to attached and the card goes.
        look.showsTerminal = true;
        look.layer = Layer::progress;
        look.title = u"Creating session…"_s;
        look.text = u"Pelorin Desk is creating this session on this computer. This stays open until it is ready."_s;
        break;
    case Kind::attaching:
        look.showsTerminal = true;
        look.layer = Layer::progress;
        look.title = u"Reconnecting…"_s;
        look.text = u"Confirming this session is the one Pelorin Desk created, then reconnecting to it."_s;
        break;
    case Kind::attached:
        look.showsTerminal = true;
        break;
    case Kind::missing:
        look.layer = Layer::card;
        look.icon = u"questionmark.folder"_s;
        look.iconColor = PelorinColorRole::attention;
        look.title = u"Session missing"_s;
        look.text = u"The terminal session that was open in this pane is no longer running on this computer. Desk "
                    u"did not re-create it; create a replacement, or close the pane."_s;
        look.narrowText = true;
        look.buttons = {paneButton(u"Create Replacement…"_s, u"Create a replacement terminal session"_s,
                                   TerminalPaneAction::replace),
                        paneButton(u"Close Pane"_s, u"Close the missing pane; the record stays in the journal"_s,
                                   TerminalPaneAction::close)};
        break;
    case Kind::ended:
        look.layer = Layer::card;
        look.icon = u"stop.circle"_s;
        look.iconColor = PelorinColorRole::textSecondary;
        look.title = u"Session ended"_s;
        look.text = u"This terminal session was ended by an explicit command."_s;
        // An ended session can only be closed here; neither reconnect nor replacement is offered.
        look.buttons = {paneButton(u"Close Pane"_s, u"Close the ended pane"_s, TerminalPaneAction::close)};
        break;
    }
    return look;
}

TerminalPaneContainer::TerminalPaneContainer(TerminalWorkspaceStore& store, const QUuid& paneID, bool active,
                                             TerminalViewServices services, QWidget* parent)
    : QWidget(parent), store_(store), paneID_(paneID), active_(active), services_(services)
{
    terminalIdentify(this, identifier(paneID_));
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    setMinimumSize(0, 0);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    layers_ = new QWidget(this);
    stack_ = new QStackedLayout(layers_);
    // StackAll keeps every layer visible at once, so a state layer lies over the terminal. The
    // default mode would show one and hide the other.
    stack_->setStackingMode(QStackedLayout::StackAll);
    terminalLayer_ = new QWidget(layers_);
    auto* terminalColumn = new QVBoxLayout(terminalLayer_);
    terminalColumn->setContentsMargins(0, 0, 0, 0);
    stack_->addWidget(terminalLayer_);
    column->addWidget(layers_, 1);

    // The ring belongs to no layout; resizeEvent() gives it its size and refresh() keeps it on
    // top.
    ring_ = new TerminalPaneRing(this);
    // Its own ring shows the pane that holds the keyboard.
    setProperty(PelorinAppStyle::ownFocusRing, true);
    // A request already pending when the pane appears is not this view's to answer.
    if (const auto& request = store_.keyboardFocusRequest())
        seenFocusRequest_ = request->id;
    refresh();
}

TerminalPaneContainer::~TerminalPaneContainer() = default;

// This name hides QWidget::update(), so a plain repaint of the container has to name the base
// class.
void TerminalPaneContainer::update(bool active)
{
    const bool wasActive = active_;
    active_ = active;
    // Focus is given up before refresh() sets the policy to NoFocus, since a change of policy does
    // not take focus away from a widget that already has it.
    if (wasActive && !active && hasFocus())
        clearFocus();
    refresh();
}

// Finds a button by the action stored on it, or null when no state layer is shown or the layer
// lacks that action. The result lasts only until the look changes, because showLook() then
// replaces the whole layer.
QPushButton* TerminalPaneContainer::button(TerminalPaneAction action) const
{
    if (!stateLayer_)
        return nullptr;
    for (QPushButton* candidate : stateLayer_->findChildren<QPushButton*>()) {
        if (candidate->property("paneAction").toInt() == static_cast<int>(action))
            return candidate;
    }
    return nullptr;
}

QString TerminalPaneContainer::identifier(const QUuid& paneID)
{
    return u"terminal.pane."_s + paneID.toString(QUuid::WithoutBraces).toUpper();
}

// Builds the spoken text from title and state: "build" with a detached state gives "Terminal pane
// build, detached, session still running". State none adds no suffix.
QString TerminalPaneContainer::description(const std::optional<QString>& sessionTitle,
                                           const std::optional<TerminalPaneState>& state)
{
    QString suffix;
    if (state) {
        switch (state->kind) {
        case Kind::unavailable:
            suffix = u", unavailable"_s;
            break;
        case Kind::detached:
            suffix = u", detached, session still running"_s;
            break;
        case Kind::idle:
            suffix = u", not connected"_s;
            break;
        case Kind::checking:
            suffix = u", checking whether the session is still running"_s;
            break;
        case Kind::creating:
            suffix = u", creating session"_s;
            break;
        case Kind::attaching:
            suffix = u", reconnecting"_s;
            break;
        case Kind::attached:
            suffix = u", connected"_s;
            break;
        case Kind::missing:
            suffix = u", session missing"_s;
            break;
        case Kind::ended:
            suffix = u", ended"_s;
            break;
        }
    }
    return u"Terminal pane "_s + sessionTitle.value_or(u"terminal pane"_s) + suffix;
}

// The two marks are independent: "focused" is the pane its tab has chosen, "keyboard focus" is Qt
// focus on this container, so either can appear without the other.
QString TerminalPaneContainer::label(const QString& description, bool focused, bool keyboardFocused)
{
    return description + (focused ? u", focused"_s : QString()) + (keyboardFocused ? u", keyboard focus"_s : QString());
}

// The ring follows the selected tab's record and not Qt focus, so a pane in another tab is never
// ringed, even if it is the focused pane there.
bool TerminalPaneContainer::isRinged(const std::vector<TerminalTabRecord>& tabs,
                                     const std::optional<QUuid>& selectedTabID, const QUuid& paneID)
{
    if (!selectedTabID)
        return false;
    const auto tab = std::find_if(tabs.begin(), tabs.end(), [&](const auto& t) { return t.id == *selectedTabID; });
    return tab != tabs.end() && tab->focusedPane == paneID;
}

// Reached by presses that no child accepted, such as those on the bare card of a state layer.
void TerminalPaneContainer::mousePressEvent(QMouseEvent* event)
{
    store_.focus(paneID_);
    QWidget::mousePressEvent(event);
}

void TerminalPaneContainer::focusInEvent(QFocusEvent* event)
{
    QWidget::focusInEvent(event);
    // The label is updated even for an inactive pane, before the early return, because it reports
    // whether this widget has focus.
    updateLabel();
    if (!active_)
        return;
    store_.focus(paneID_);
    // With no coordinator for the pane yet, the container keeps the keyboard, and refresh() tries
    // to pass it on later.
    if (auto coordinator = TerminalPaneClients::coordinator(store_.paneClients(), paneID_))
        coordinator->focusTerminal();
}

void TerminalPaneContainer::focusOutEvent(QFocusEvent* event)
{
    QWidget::focusOutEvent(event);
    updateLabel();
}

void TerminalPaneContainer::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    // No layout manages the ring, so it would keep its old size without this.
    ring_->setGeometry(rect());
    ring_->raise();
}

// None means that the store has no entry for this pane, which is different from an idle state.
std::optional<TerminalPaneState> TerminalPaneContainer::state() const
{
    const auto& states = store_.paneStates();
    const auto found = states.find(paneID_);
    if (found == states.end())
        return std::nullopt;
    return found->second;
}

// Can be called at any time and as often as needed. The renderer comes first and the state layer
// is stacked over it; the focus request is answered near the end, when the layers already match
// the current state.
void TerminalPaneContainer::refresh()
{
    // An inactive pane can then be reached neither by Tab nor by a click.
    setFocusPolicy(active_ ? Qt::StrongFocus : Qt::NoFocus);
    const std::optional<TerminalPaneState> current = state();
    const TerminalPaneLook look = TerminalPaneLook::of(current);
    showRenderer(look.showsTerminal);
    // The message is passed beside the look because only some states put it into their text.
    showLook(look, current ? current->message : QString());
    showStatus();

    const bool ringed = isRinged(store_.record().tabs, store_.selectedTabID(), paneID_);
    if (ringed != ringed_) {
        ringed_ = ringed;
        static_cast<TerminalPaneRing*>(ring_)->ringed = ringed;
        ring_->update();
    }
    // showStatus() may just have added a banner, and a new child lies above its older siblings, so
    // the ring is raised after it on every pass.
    ring_->raise();
    updateLabel();
    answerFocusRequest();
    // The container took the keyboard while its pane could not; typing goes to the shell once it can.
    if (active_ && hasFocus() && current && terminalPaneTakesKeyboard(*current)) {
        if (auto coordinator = TerminalPaneClients::coordinator(store_.paneClients(), paneID_))
            coordinator->focusTerminal();
    }
}

// A hidden renderer is deleted and its generation forgotten, so showing it again builds a new one.
// While shown, an unchanged generation keeps the widget; going from generation A to B deletes the
// old widget and builds another.
void TerminalPaneContainer::showRenderer(bool shown)
{
    // The renderer is built afresh only for a new renderer generation; the emulator view itself
    // comes back from the pane client cache.
    const std::optional<QUuid> generation = shown ? std::optional(store_.rendererGeneration(paneID_)) : std::nullopt;
    if (renderer_ && (!shown || generation != rendererGeneration_)) {
        delete renderer_;
        renderer_ = nullptr;
    }
    rendererGeneration_ = generation;
    if (shown && !renderer_) {
        renderer_ = new TerminalPaneRenderer(store_, paneID_, terminalLayer_);
        terminalLayer_->layout()->addWidget(renderer_);
    }
    // Runs on each refresh, since the pane can become active or inactive while its renderer stays
    // the same.
    if (renderer_)
        renderer_->setPaneVisible(active_);
}

void TerminalPaneContainer::showLook(const TerminalPaneLook& look, const QString& message)
{
    // Most refreshes change nothing here, and rebuilding would destroy a button the owner is about
    // to press. lookShown_ lets the first call through even when the look equals the initial value
    // of look_.
    if (lookShown_ && look == look_ && message == lookMessage_)
        return;
    lookShown_ = true;
    look_ = look;
    lookMessage_ = message;
    if (stateLayer_) {
        stack_->removeWidget(stateLayer_);
        stateLayer_->hide();
        stateLayer_->setParent(nullptr);
        // The change may come from a click on one of this layer's own buttons, whose signal is
        // still being delivered, so deletion waits for the event loop. The layer leaves the stack
        // and its parent at once.
        stateLayer_->deleteLater();
        stateLayer_ = nullptr;
    }
    if (look.layer == Layer::nothing)
        return;

    stateLayer_ = makeStateLayer(look, paneID_, layers_);
    // makeStateLayer() only marks each button with its action; the clicks are connected here,
    // where there is a container to run them.
    for (QPushButton* button : stateLayer_->findChildren<QPushButton*>()) {
        const auto action = static_cast<TerminalPaneAction>(button->property("paneAction").toInt());
        connect(button, &QPushButton::clicked, this, [this, action] { run(action); });
    }
    // A widget added after the first does not become the stack's current one, so without raise()
    // the new layer would lie beneath the terminal layer.
    stack_->addWidget(stateLayer_);
    stateLayer_->show();
    stateLayer_->raise();
    ring_->raise();
}

// Builds the widgets for a look from its arguments alone and returns them owned by the parent, or
// null for a look without a layer. Showing, stacking and connecting are left to the caller.
QWidget* TerminalPaneContainer::makeStateLayer(const TerminalPaneLook& look, const QUuid& paneID, QWidget* parent)
{
    if (look.layer == Layer::nothing)
        return nullptr;
    auto* layer = new QWidget(parent);
    layer->setObjectName(identifier(paneID) + u".state"_s);
    auto* centre = new QGridLayout(layer);
    centre->setContentsMargins(0, 0, 0, 0);

    QWidget* card = nullptr;
    QVBoxLayout* column = nullptr;
    switch (look.layer) {
    case Layer::progress: {
        // Over a terminal the card lets clicks through to it, and keeps its own size.
        layer->setAttribute(Qt::WA_TransparentForMouseEvents);
        card = new TerminalPaneCardFace(0.92, 12, layer);
        column = new QVBoxLayout(card);
        column->setContentsMargins(18, 18, 18, 18);
        column->setSpacing(10);
        column->addWidget(new PelorinSpinner(16, card), 0, Qt::AlignHCenter);
        auto* title = new PelorinText(look.title, terminalRoleFont(14, QFont::DemiBold), PelorinColorRole::textPrimary,
                                      card);
        title->setAlignment(Qt::AlignHCenter);
        column->addWidget(title, 0, Qt::AlignHCenter);
        if (look.text) {
            auto* text = new PelorinText(*look.text, terminalRoleFont(12, QFont::Normal),
                                         PelorinColorRole::textSecondary, card);
            text->setWrapping();
            text->setMaximumWidth(cardTextWidth);
            text->setAlignment(Qt::AlignHCenter);
            column->addWidget(text, 0, Qt::AlignHCenter);
        }
        centre->addWidget(card, 0, 0, Qt::AlignCenter);
        break;
    }
    case Layer::cover:
    case Layer::card: {
        const bool cover = look.layer == Layer::cover;
        // The cover is a square-cornered face at 96% opacity that dims the terminal; the card
        // draws no face because it has no terminal to hide.
        card = cover ? static_cast<QWidget*>(new TerminalPaneCardFace(0.96, 0, layer)) : new QWidget(layer);
        column = new QVBoxLayout(card);
        column->setContentsMargins(24, 24, 24, 24);
        column->setSpacing(12);
        // Together with the stretch added after the buttons, this centres the content vertically
        // in a cover that fills the pane.
        if (cover)
            column->addStretch(1);
        if (look.icon) {
            auto* icon = new PelorinSymbol(*look.icon, 26, look.iconColor.value_or(PelorinColorRole::textSecondary),
                                           card);
            column->addWidget(icon, 0, Qt::AlignHCenter);
        }
        auto* title = new PelorinText(look.title, terminalRoleFont(16, QFont::DemiBold), PelorinColorRole::textPrimary,
                                      card);
        title->setObjectName(identifier(paneID) + u".title"_s);
        column->addWidget(title, 0, Qt::AlignHCenter);
        if (look.text) {
            auto* text = new PelorinText(*look.text, terminalRoleFont(13, QFont::Normal),
                                         PelorinColorRole::textSecondary, card);
            text->setObjectName(identifier(paneID) + u".text"_s);
            text->setWrapping();
            // Narrow text is capped and centred. Cover text is centred but may run the full width,
            // and other text keeps its default alignment.
            if (look.narrowText) {
                text->setMaximumWidth(cardTextWidth);
                text->setAlignment(Qt::AlignHCenter);
            } else if (cover) {
                text->setAlignment(Qt::AlignHCenter);
            }
            column->addWidget(text, 0, Qt::AlignHCenter);
        }
        if (!look.buttons.empty()) {
            auto* row = new QHBoxLayout;
            row->setSpacing(10);
            for (const TerminalPaneButton& spec : look.buttons) {
                auto* button = new QPushButton(spec.title, card);
                button->setAccessibleName(spec.accessibleLabel);
                // The action travels as an int property, which button() and showLook() cast back;
                // a button without it would read as action 0.
                button->setProperty("paneAction", static_cast<int>(spec.action));
                button->setProperty("destructive", spec.destructive);
                                row->addWidget(button);
            }
            column->addLayout(row);
            column->setAlignment(row, Qt::AlignHCenter);
        }
        if (cover) {
            column->addStretch(1);
            // Without an alignment the cover fills the grid cell, and so the whole pane. The card
            // in the other branch keeps its own size in the middle.
            centre->addWidget(card, 0, 0);
        } else {
            centre->addWidget(card, 0, 0, Qt::AlignCenter);
        }
        break;
    }
    // Already returned at the top; the case is here to keep the switch complete.
    case Layer::nothing:
        break;
    }
    return layer;
}

// Shows the store's message for this pane in a banner, reuses the banner while messages change,
// and deletes it when the message is gone.
void TerminalPaneContainer::showStatus()
{
    const auto& messages = store_.paneStatusMessages();
    const auto found = messages.find(paneID_);
    if (found == messages.end()) {
        delete statusBanner_;
        statusBanner_ = nullptr;
        return;
    }
    TerminalStateBanner::Content content;
    content.kind = TerminalStateBanner::Kind::info;
    content.text = found->second;
    if (statusBanner_) {
        statusBanner_->setContent(std::move(content));
        return;
    }
    statusBanner_ = new TerminalStateBanner(std::move(content), services_.desktop, services_.announcer, this);
    // The container's layout is the column that holds the layers, so the banner sits below the
    // terminal and takes height from it instead of covering it.
    layout()->addWidget(statusBanner_);
}

// Handles each keyboard focus request once, by its ID. A request for another pane is only
// remembered as seen and left for that pane to consume.
void TerminalPaneContainer::answerFocusRequest()
{
    const auto& request = store_.keyboardFocusRequest();
    const std::optional<QUuid> id = request ? std::optional(request->id) : std::nullopt;
    // Also ends the usual case in which there is no request now and there was none before.
    if (id == seenFocusRequest_)
        return;
    // Recorded before acting, because moving the focus can change the store and bring refresh()
    // back here; the second call then stops at the comparison above.
    seenFocusRequest_ = id;
    if (!request || request->paneID != paneID_)
        return;
    // The request is a reference into the store, and the focus calls below may change what it
    // holds, so the ID is copied first.
    const QUuid requestID = request->id;
    if (active_ && store_.canNavigatePanes()) {
        const std::optional<TerminalPaneState> current = state();
        if (current && terminalPaneTakesKeyboard(*current)) {
            if (auto coordinator = TerminalPaneClients::coordinator(store_.paneClients(), paneID_))
                coordinator->applyKeyboardFocusRequest();
        } else {
            // The pane cannot take keys yet, so the container holds the focus until a later
            // refresh() finds that it can.
            setFocus(Qt::OtherFocusReason);
        }
    }
    // Consumed even when the pane is inactive or navigation is not allowed, so such a request is
    // dropped and does not move the focus later.
    store_.consumeKeyboardFocusRequest(requestID);
}

// A pane and its session share one ID, so the title is looked up by paneID_; with no such session
// it stays none and description() uses its fallback words.
void TerminalPaneContainer::updateLabel()
{
    std::optional<QString> title;
    for (const TerminalSessionRecord& session : store_.record().sessions) {
        if (session.id == paneID_) {
            title = session.title;
            break;
        }
    }
    const std::optional<TerminalTabRecord> selected = store_.selectedTab();
    // The same rule as isRinged(), so the spoken "focused" and the drawn ring agree.
    const bool focused = selected && selected->focusedPane == paneID_;
    setAccessibleName(label(description(title, state()), focused, hasFocus()));
}

// Reconnecting and replacing wait on the store and run as coroutines; closing and ending are
// direct calls.
void TerminalPaneContainer::run(TerminalPaneAction action)
{
    switch (action) {
    case TerminalPaneAction::reconnect:
        spawn(&reconnectPane, QPointer<TerminalWorkspaceStore>(&store_), paneID_);
        break;
    case TerminalPaneAction::replace:
        spawn(&replacePaneSession, QPointer<TerminalWorkspaceStore>(&store_), paneID_);
        break;
    case TerminalPaneAction::close:
        store_.closePane(paneID_);
        break;
    case TerminalPaneAction::endSession:
        // Ends nothing yet: it only records in the store which pane awaits confirmation.
        store_.setPendingEndConfirmation(paneID_);
        break;
    }
}

} // namespace pelorin
