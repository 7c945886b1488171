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

} // namespace

DeskFocusKeeper::DeskFocusKeeper(QWidget* scope, std::function<void(QWidget*)> refocus)
    : QObject(scope), scope_(scope), refocus_(std::move(refocus))
{
    connect(qApp, &QApplication::focusChanged, this, &DeskFocusKeeper::focusChanged);
    // A key typed before the keeper's turn would reach Qt's pick (a space presses its button).
    qApp->installEventFilter(this);
}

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
        // The owner moved it: a control awaiting its return no longer gets it.
        if (now != returnPane_)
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
    if (returning_ && returning_ != control)
        returning_->removeEventFilter(this);
    returning_ = control;
    returnPane_ = pane;
    if (control)
        control->installEventFilter(this);
}

bool DeskFocusKeeper::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == returning_ && (event->type() == QEvent::EnabledChange || event->type() == QEvent::Show))
        giveBackLater();
    if (step_ && (event->type() == QEvent::ShortcutOverride || event->type() == QEvent::KeyPress))
        return keyBeforeStep(watched, static_cast<QKeyEvent*>(event));
    return QObject::eventFilter(watched, event);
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
    // whatever enabled it has finished.
    QMetaObject::invokeMethod(
        this,
        [this] {
            if (!returning_ || !canHoldKeyboard(returning_) || !returnPane_ || windowHolder() != returnPane_)
                return;
            QPointer<QWidget> control = returning_;
            awaitReturn(nullptr, nullptr);
            refocusing_ = true;
            control->setFocus(Qt::OtherFocusReason);
            refocusing_ = false;
        },
        Qt::QueuedConnection);
}

} // namespace pelorin
