#include "desktop/shell/DeskFocusKeeper.h"

#include <QApplication>
#include <QEvent>
#include <QKeyEvent>
#include <QWidget>

#include <memory>
#include <utility>

namespace pelorin {

namespace {

constexpr const char* paneProperty = "pelorinKeyboardPane";

bool canHoldKeyboard(const QWidget* widget)
{
    return widget && widget->isVisible() && widget->isEnabled();
}

// What is typed into the control: text and the keys that edit it. Chords, Tab and Escape are
// commands, which act as they do for the pane.
bool typedInto(const QKeyEvent& key)
{
    if (key.modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier))
        return false;
    switch (key.key()) {
    case Qt::Key_Tab:
    case Qt::Key_Backtab:
    case Qt::Key_Escape:
        return false;
    case Qt::Key_Left:
    case Qt::Key_Right:
    case Qt::Key_Up:
    case Qt::Key_Down:
    case Qt::Key_Home:
    case Qt::Key_End:
    case Qt::Key_Delete:
        return true;
    default:
        return !key.text().isEmpty();
    }
}

} // namespace

DeskFocusKeeper::DeskFocusKeeper(QWidget* scope, std::function<void(QWidget*)> refocus)
    : QObject(scope), scope_(scope), refocus_(std::move(refocus))
{
    connect(qApp, &QApplication::focusChanged, this, &DeskFocusKeeper::focusChanged);
    // A key typed before the keeper's turn would reach Qt's pick (a space presses its button).
    qApp->installEventFilter(this);
}

DeskFocusKeeper::~DeskFocusKeeper() = default;

void DeskFocusKeeper::markPane(QWidget* pane)
{
    if (pane)
        pane->setProperty(paneProperty, true);
}

QWidget* DeskFocusKeeper::paneOf(QWidget* widget)
{
    for (QWidget* part = widget; part && !part->isWindow(); part = part->parentWidget()) {
        if (part->property(paneProperty).toBool())
            return part;
    }
    return nullptr;
}

void DeskFocusKeeper::hold(QWidget* now)
{
    holder_ = now;
    holderName_ = now ? now->objectName() : QString();
    pane_ = paneOf(now);
    held_ = true;
}

QWidget* DeskFocusKeeper::drawnAgain(QWidget* within, const QString& name)
{
    if (!within || name.isEmpty())
        return nullptr;
    for (QWidget* control : within->findChildren<QWidget*>(name)) {
        // Just added to a shown layout, it shows on a later turn.
        const bool showing = control->isVisible() || (!control->testAttribute(Qt::WA_WState_ExplicitShowHide) &&
                                                      control->parentWidget() && control->parentWidget()->isVisible());
        if (showing && control->isEnabled() && control->focusPolicy() != Qt::NoFocus)
            return control;
    }
    return nullptr;
}

void DeskFocusKeeper::focusChanged(QWidget* old, QWidget* now)
{
    if (!scope_)
        return;
    if (now && scope_->isAncestorOf(now)) {
        if (refocusing_) {
            hold(now);
            return;
        }
        // The first focus of the window is Qt's pick.
        if (!held_) {
            hold(now);
            later([this] { refocus_(nullptr); });
            return;
        }
        if (holder_ != now && !canHoldKeyboard(holder_)) {
            holderWent(now);
            return;
        }
        // Given to the control awaiting its return (its view asked for it): what was typed for it
        // follows. Moved elsewhere by the owner: that control no longer gets the keyboard back.
        if (now == returning_)
            giveBackLater();
        else if (now != returnPane_)
            awaitReturn(nullptr, nullptr);
        hold(now);
        return;
    }
    // The holder was destroyed, or went with its whole part, and nothing of the window holds the
    // keyboard now (the window itself still being active: not the whole desk going behind
    // another program).
    if (!now && old && scope_->isAncestorOf(old))
        holderWent(nullptr);
}

void DeskFocusKeeper::holderWent(QWidget* now)
{
    QPointer<QWidget> went = holder_;
    QPointer<QWidget> pane = pane_;
    const QString name = holderName_;
    if (now) {
        hold(now);
    } else {
        // No holder, and no name to find it by when the window gets the keyboard back.
        holder_ = nullptr;
        holderName_.clear();
    }
    const bool paneStays = canHoldKeyboard(pane);
    if (went && went->isVisible() && !went->isEnabled() && paneStays) {
        // Disabled for a moment: the pane keeps the keyboard for it, pressing nothing meanwhile.
        later([this, went, pane] {
            if (!went || !pane)
                return;
            pane->setFocus(Qt::OtherFocusReason);
            awaitReturn(went, pane);
            // Enabled again before this turn came.
            if (canHoldKeyboard(went))
                giveBackLater();
        });
        return;
    }
    // Hidden or destroyed. Drawn anew under its name by the turn the keeper acts on (a list drawn
    // from a computer's next read): the same control as the pane draws it now; else its next
    // control within the pane, when Qt's pick is one, or what the owner acts on next there.
    later([this, went, pane, name] {
        if (!went || !went->isVisible()) {
            if (QWidget* again = drawnAgain(pane, name)) {
                if (again->isVisible()) {
                    again->setFocus(Qt::OtherFocusReason);
                    return;
                }
                pane->setFocus(Qt::OtherFocusReason);
                awaitReturn(again, pane);
                return;
            }
        }
        const bool stays = canHoldKeyboard(pane);
        if (QWidget* focused = windowHolder(); focused && stays && paneOf(focused) == pane)
            return;
        // The pane holds it, pressing nothing, until what it gives the keyboard to can take it
        // (a terminal's shell takes it once its view is bound).
        if (stays)
            pane->setFocus(Qt::OtherFocusReason);
        refocus_(stays ? pane.data() : nullptr);
    });
}

void DeskFocusKeeper::later(std::function<void()> step)
{
    if (step_)
        return;
    step_ = std::move(step);
    QMetaObject::invokeMethod(this, &DeskFocusKeeper::takeStep, Qt::QueuedConnection);
}

void DeskFocusKeeper::takeStep()
{
    const std::function<void()> step = std::exchange(step_, nullptr);
    if (!step || !scope_)
        return;
    // Moved on meanwhile by the owner within this window: left there. A sheet or another program
    // that took the keyboard leaves the window's own holder, which the window gives it back to
    // once it is active again.
    QWidget* focused = windowHolder();
    if (focused && (!scope_->isAncestorOf(focused) || focused != holder_))
        return;
    if (!focused && !scope_->isActiveWindow())
        return;
    // A window closed meanwhile gives the keyboard to none of its controls.
    if (!scope_->window()->isVisible())
        return;
    refocusing_ = true;
    step();
    refocusing_ = false;
}

QWidget* DeskFocusKeeper::windowHolder() const
{
    // What holds the window's keyboard, or would hold it once the window is active again.
    return scope_ ? scope_->window()->focusWidget() : nullptr;
}

void DeskFocusKeeper::awaitReturn(QWidget* control, QWidget* pane)
{
    returning_ = control;
    returnPane_ = pane;
}

bool DeskFocusKeeper::eventFilter(QObject* watched, QEvent* event)
{
    // The keeper watches the whole application: the controls it waits for are among what it sees.
    if ((event->type() == QEvent::EnabledChange || event->type() == QEvent::Show) && watched &&
        (watched == returning_ || watched == keysFor_))
        giveBackLater();
    const bool key = event->type() == QEvent::ShortcutOverride || event->type() == QEvent::KeyPress;
    if (step_ && key)
        return keyBeforeStep(watched, static_cast<QKeyEvent*>(event));
    if (returning_ && key)
        return keyForReturning(watched, static_cast<QKeyEvent*>(event));
    return QObject::eventFilter(watched, event);
}

bool DeskFocusKeeper::keyForReturning(QObject* watched, QKeyEvent* event)
{
    // Only what reaches the pane as the holder of its window's keyboard, while it holds it for
    // the control.
    if (!returnPane_ || watched != returnPane_ || windowHolder() != returnPane_ || !typedInto(*event))
        return false;
    if (event->type() == QEvent::ShortcutOverride) {
        // A letter typed into the control is its own, as the control would claim it from the
        // window's shortcuts.
        if (event->text().isEmpty() || !event->text().front().isPrint())
            return false;
        event->accept();
        return true;
    }
    // One control's keys at a time: the keys of one never reach another.
    if (keysFor_ != returning_) {
        heldKeys_.clear();
        keysFor_ = returning_;
    }
    if (heldKeys_.size() < maximumHeldKeys)
        heldKeys_.emplace_back(event->clone());
    event->accept();
    return true;
}

bool DeskFocusKeeper::keyBeforeStep(QObject* watched, QKeyEvent* event)
{
    auto* receiver = qobject_cast<QWidget*>(watched);
    if (!scope_ || !receiver || receiver->window() != scope_->window())
        return false;
    // Typed before the keeper's turn: the turn comes first, so the key lands where it puts the
    // keyboard and not on Qt's pick. What would have asked Qt's pick (whether a shortcut is its to
    // take, or the key itself) asks the holder instead.
    takeStep();
    QWidget* holder = windowHolder();
    if (!holder || holder == receiver)
        return false;
    const std::unique_ptr<QEvent> again(event->clone());
    QCoreApplication::sendEvent(holder, again.get());
    event->setAccepted(again->isAccepted());
    return true;
}

void DeskFocusKeeper::giveBackLater()
{
    // Enabled while the pane still holds the keyboard for it: given back on the next turn, once
    // whatever enabled it has finished (a composer's draft is set before it takes typing again).
    QMetaObject::invokeMethod(this, &DeskFocusKeeper::giveBack, Qt::QueuedConnection);
}

void DeskFocusKeeper::giveBack()
{
    // The keyboard goes back while the pane still holds it for the control; the owner moved it
    // elsewhere meanwhile, it stays there.
    QWidget* focused = windowHolder();
    if (canHoldKeyboard(returning_) && returnPane_ && (focused == returnPane_ || focused == returning_)) {
        QPointer<QWidget> control = returning_;
        awaitReturn(nullptr, nullptr);
        if (focused != control) {
            refocusing_ = true;
            control->setFocus(Qt::OtherFocusReason);
            refocusing_ = false;
        }
    }
    // What was typed for the control reaches it once it can take it, wherever the keyboard is now
    // (also after the owner closed its pane and opened it again): it was typed into that control.
    if (!canHoldKeyboard(keysFor_))
        return;
    QPointer<QWidget> control = std::exchange(keysFor_, nullptr);
    const std::vector<std::unique_ptr<QKeyEvent>> keys = std::exchange(heldKeys_, {});
    for (const std::unique_ptr<QKeyEvent>& key : keys) {
        if (!canHoldKeyboard(control))
            return;
        QCoreApplication::sendEvent(control, key.get());
    }
}

} // namespace pelorin
