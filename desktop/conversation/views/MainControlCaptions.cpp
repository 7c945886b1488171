/*
 * Gathers the texts below the control bar from the selected offer, the current choice and the
 * store's warnings. Remarks are appended in a fixed order, which is the order they are drawn in,
 * and each one appears only when its own condition holds. The store's notice and the block of
 * unconfirmed decisions are kept apart from these lines, and the notice decides whether that block
 * repeats its sentence.
 */
#include "desktop/conversation/views/MainControlCaptions.h"

#include "client/models/LeadText.h"

#include <QStringList>

#include <algorithm>

namespace pelorin {

using namespace Qt::StringLiterals;

MainControlCaptionsState MainControlCaptionsState::make(const MainControlCaptionsFacts& f)
{
    MainControlCaptionsState s;
    if (const auto& offer = f.selectedOffer) {
        if (offer->sessionProvider == "velka-main"_L1)
            s.lines.push_back(
                {u"Configured choices are checked when starting; availability is unknown until then."_s, {}});
        if (offer->startAmbiguous)
            s.lines.push_back({u"This computer offered more than one way to start, so nothing was chosen. Pick an "
                               u"assistant and model above."_s,
                               {}});
        // Without a choice, or with a choice that names no account yet, there is no account
        // remark.
        const std::optional<QString> accountID = f.mainChoice ? f.mainChoice->accountID : std::nullopt;
        if (accountID) {
            // Only the first account of that id counts.
            const auto account = std::find_if(offer->accounts.begin(), offer->accounts.end(),
                                              [&](const MainAccount& a) { return a.id == *accountID; });
            // The reason is shown whenever the account carries one; whether the account is marked
            // available is not asked here.
            if (account != offer->accounts.end() && account->reason)
                s.lines.push_back({LeadText::display(*account->reason), u"conversation.accountReason"_s});
        }
        // Works as for the account: an id the offer no longer lists simply adds no line.
        const std::optional<QString> modelID = f.mainChoice ? f.mainChoice->modelID : std::nullopt;
        if (modelID) {
            const auto model = std::find_if(offer->models.begin(), offer->models.end(),
                                            [&](const MainModel& m) { return m.id == *modelID; });
            if (model != offer->models.end() && model->reason)
                s.lines.push_back({LeadText::display(*model->reason), {}});
        }
        if (offer->unlistedAccounts > 0 || offer->unlistedModels > 0)
            s.lines.push_back({MainControlCaptions::unlisted(*offer), {}});
    }
    // Stands outside the offer's block, so the warning appears even when no offer is selected.
    if (f.velkaHistoryTruncated)
        s.lines.push_back({QString::fromUtf8(historyTruncated), {}});
    // A notice may carry a computer's words (a refusal's reason, a model's title).
    if (f.startNotice)
        s.notice = LeadText::display(*f.startNotice);
    // With a notice present the block still exists, but its sentence is off, so the bar shows the
    // notice without the general sentence beside it. The checking flag is passed on either way.
    if (f.hasUnconfirmedDecisions)
        s.unconfirmed = Unconfirmed{!f.startNotice.has_value(), f.checkingDecisions};
    return s;
}

namespace MainControlCaptions {

QString unlisted(const MainOffer& offer)
{
    // The parts carry no full stop of their own; the join and the last character add them. With 0
    // accounts and 3 models the result is "3 more models are not listed."
    QStringList parts;
    if (offer.unlistedAccounts >= 1)
        parts << QString::number(offer.unlistedAccounts) + u" more accounts are not listed"_s;
    if (offer.unlistedModels >= 1)
        parts << QString::number(offer.unlistedModels) + u" more models are not listed"_s;
    if (parts.isEmpty())
        return {};
    return parts.join(u". "_s) + u'.';
}

} // namespace MainControlCaptions
} // namespace pelorin
