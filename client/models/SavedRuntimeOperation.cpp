/*
 * Judges a saved operation by its newest receipt, its target's provider and its action.
 * needsReconciliation() builds on unresolved(), so an operation counted as open there is also read
 * again, history reads excepted.
 */
#include "client/models/SavedRuntimeOperation.h"

namespace pelorin {

bool SavedRuntimeOperation::unresolved() const
{
    if (!receipt)
        return true;
    const QString& provider = request.target.provider;
    const QString& action = request.action;
    switch (receipt->state) {
    case RuntimeOperationState::accepted:
    case RuntimeOperationState::uncertain:
        return true;
    case RuntimeOperationState::applied:
        // For these targets "applied" is only a step: the effect they promise comes later.
        return provider == u"away-control" ||
               (action == u"session.start" && provider == u"managed-zorevu-launcher") ||
               (action == u"lead.send" && provider == u"ravlin-lead");
    case RuntimeOperationState::completed:
    case RuntimeOperationState::rejected:
        return false;
    }
    // A state that no case names counts as open.
    return true;
}

bool SavedRuntimeOperation::needsReconciliation() const
{
    if (request.action == u"history.read")
        return false;
    if (unresolved())
        return true;
    const QString& provider = request.target.provider;
    // The receipt is set here, because unresolved() returns true without one. An applied launcher
    // receipt gets this far only for actions other than session.start.
    return receipt->state == RuntimeOperationState::applied &&
           (provider == u"managed-zorevu" || provider == u"managed-zorevu-launcher" || provider == u"acp");
}

QString SavedRuntimeOperation::label() const
{
    if (!receipt)
        return QStringLiteral("Uncertain");
    QString word = QString(rawString(receipt->state));
    if (!word.isEmpty())
        word[0] = word[0].toUpper();
    return word;
}

} // namespace pelorin
