/*
 * Runs a permission check against the gateway client and turns its outcome into a state, then into
 * at most one spoken or focus delivery. check() moves the state to Checking, waits for the client
 * and ends in a report or an Unavailable text. The owner of the model listens to changed(), reads
 * the state and calls takeDelivery() to learn whether there is something to say.
 */
#include "desktop/settings/HandsPermissionStatusModel.h"

#include "desktop/settings/HandsPermissionPresentation.h"

#include <QPointer>

namespace pelorin {

using namespace Qt::StringLiterals;

HandsPermissionStatusModel::HandsPermissionStatusModel(Checker checker, QObject* parent)
    : QObject(parent), checker_(std::move(checker))
{
}

void HandsPermissionStatusModel::setSetupMessage(std::optional<QString> message)
{
    if (message == setupMessage_)
        return;
    setupMessage_ = std::move(message);
    emit changed();
}

void HandsPermissionStatusModel::setState(State state)
{
    state_ = std::move(state);
    emit changed();
}

QCoro::Task<> HandsPermissionStatusModel::check(bool restart)
{
    // The only guard against overlapping checks: a second one is dropped, not queued.
    if (isChecking())
        co_return;
    // The local shared pointer keeps the client alive in the coroutine frame until the call has
    // finished.
    const std::shared_ptr<HandsPermissionChecking> client = checker_ ? checker_() : nullptr;
    if (!client) {
        setState(Unavailable{notConnectedMessage()});
        co_return;
    }
    // The model can be destroyed while the call is pending, so members are touched after it only
    // if this pointer is still set.
    const QPointer self(this);
    setState(Checking{restart});
    const Expected<HandsPermissionReport, HandsPermissionsFailure> result = co_await client->handsPermissions(restart);
    if (!self)
        co_return;
    if (result)
        setState(*result);
    else
        setState(Unavailable{failure(result.error(), restart)});
}

bool HandsPermissionStatusModel::showsRestart() const
{
    // During a check the restart action shows only if that check is itself a restart; with a
    // report, only if a row is off and no restart was reported.
    if (const auto* checking = std::get_if<Checking>(&state_))
        return checking->restarting;
    if (const auto* report = std::get_if<HandsPermissionReport>(&state_))
        return !HandsPermissionPresentation::ready(*report) && report->restarted != true;
    return false;
}

std::optional<HandsPermissionStatusModel::Delivery> HandsPermissionStatusModel::takeDelivery()
{
    // Idle and Checking return before the flags are touched, so a request made ahead of a check
    // lasts until its outcome.
    QString text;
    if (const auto* report = std::get_if<HandsPermissionReport>(&state_))
        text = HandsPermissionPresentation::spokenSummary(*report);
    else if (const auto* unavailable = std::get_if<Unavailable>(&state_))
        text = unavailable->text;
    else
        return std::nullopt;
    // The first outcome is delivered since nothing was spoken before. The same text again yields
    // nothing, unless requested_ was set, which is used up here either way.
    const bool changed = !lastSpoken_ || *lastSpoken_ != text;
    const bool wasRequested = requested_;
    requested_ = false;
    lastSpoken_ = text;
    if (!changed && !wasRequested)
        return std::nullopt;
    // Cleared only when a delivery is made, so an unchanged, unrequested outcome leaves the focus
    // move pending.
    if (focusAfterCheck_) {
        focusAfterCheck_ = false;
        return Delivery{FocusStatus{}};
    }
    return Delivery{Announce{text}};
}

QString HandsPermissionStatusModel::failure(const HandsPermissionsFailure& error, bool restarting)
{
    if (const auto* api = std::get_if<RavlinAPIError>(&error)) {
        if (const auto* http = std::get_if<RavlinAPIError::Http>(&api->reason); http && http->status == 403)
            return u"Pelorin Desk is connected to this computer as a paired device, not as its owner, so it can't "
                   u"check screen control. Connect with this computer's own connection, then check again."_s;
    }
    // A response error is explained as a refused restart only if a restart was asked for; a plain
    // check falls through to the general text.
    if (restarting && std::holds_alternative<HandsResponseError>(error))
        return u"Screen control didn't restart. If someone is controlling this computer from another device, or it "
               u"restarted in the last 30 seconds, wait a moment and try again."_s;
    return u"Couldn't check screen control on this computer. Make sure it's connected, then check again."_s;
}

QString HandsPermissionStatusModel::notConnectedMessage()
{
    return u"Connect Pelorin Desk to this computer first, then check again."_s;
}

} // namespace pelorin
