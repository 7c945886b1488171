/*
 * Builds the header texts from the bound session when there is one, and otherwise from the start
 * offer or the owner's choice. The functions keep no state and read the session's metadata anew on
 * each call, with blank values treated as missing. Title and assistant name share one model lookup
 * that prefers the observed model to the requested one, while the model line combines both with
 * the effort and a pending choice.
 */
#include "desktop/conversation/MainConversationPresentation.h"

#include "client/models/MainModelLabel.h"
#include "client/models/NonBlank.h"
#include "desktop/conversation/WorkModelPresentation.h"

#include <QLatin1StringView>
#include <QStringList>

#include <cmath>

namespace pelorin {

namespace {

constexpr int approvalCountLimit = 99;

std::optional<QString> metadataText(const RuntimeSession& session, const char* key)
{
    return nonBlank(session.value(QString::fromLatin1(key)));
}

std::optional<QString> productOf(const std::optional<QString>& model)
{
    return model ? MainModelLabel::product(*model) : std::nullopt;
}

// An observed model without a product name does not end the search; the requested model is tried
// next. None means that neither has one.
std::optional<QString> modelLabel(const RuntimeSession& session)
{
    if (auto observed = productOf(metadataText(session, "observedModel")))
        return observed;
    return productOf(metadataText(session, "requestedModel"));
}

// Falls back to the raw id, so an unfamiliar model still has a text.
QString chosenModel(const QString& modelID)
{
    return MainModelLabel::product(modelID).value_or(modelID);
}

} // namespace

// With a bound session the offer is ignored, even if the session has neither a model label nor a
// title.
QString MainConversationPresentation::titleOf(const LeadTarget* target, const MainOffer* offer)
{
    if (!target)
        return offer ? offer->title : QStringLiteral("Conversation");
    if (auto label = modelLabel(target->session))
        return *label;
    return metadataText(target->session, "title").value_or(QStringLiteral("Assistant"));
}

// Leaves out the session's own title, so a session without a known model can show that title in
// the header and still be named "Assistant" here.
QString MainConversationPresentation::assistantNameOf(const LeadTarget* target)
{
    if (!target)
        return QStringLiteral("Assistant");
    return modelLabel(target->session).value_or(QStringLiteral("Assistant"));
}

QString MainConversationPresentation::identityLineOf(const LeadTarget* target, const MainOffer* offer)
{
    if (target)
        return target->host.displayName();
    if (offer) {
        if (offer->state && !offer->state->isEmpty())
            return offer->hostName + QStringLiteral(" · ") + *offer->state;
        return offer->hostName;
    }
    return QStringLiteral("No conversation selected");
}

// The actual effort leads and the requested one is added only when it differs: requested high and
// actual low give "low effort · requested high", and high for both gives "high effort".
QString MainConversationPresentation::effortText(const std::optional<QString>& requested,
                                                 const std::optional<QString>& actual)
{
    if (!actual)
        return requested ? QStringLiteral("effort not reported · requested ") + *requested
                         : QStringLiteral("effort not reported");
    if (!requested || *requested == *actual)
        return *actual + QStringLiteral(" effort");
    return *actual + QStringLiteral(" effort · requested ") + *requested;
}

std::optional<QString> MainConversationPresentation::modelLineOf(const LeadTarget* target, const MainChoice* choice)
{
    const std::optional<QString> chosen = choice ? choice->modelID : std::nullopt;
    if (!target)
        return chosen ? std::optional(QStringLiteral("Start with ") + chosenModel(*chosen)) : std::nullopt;

    const RuntimeSession& session = target->session;
    const auto requested = metadataText(session, "requestedModel");
    const auto observed = metadataText(session, "observedModel");
    const QString modelText = WorkObservationRow::ModelPresentation::present(requested, observed).text();
    // This provider reports requested and actual effort separately, so its line ends here with an
    // effort text in every case. The owner's choice is not shown.
    if (session.identity.provider == QLatin1StringView("velka-main"))
        return modelText + QStringLiteral(" · ") +
               effortText(metadataText(session, "requestedEffort"), metadataText(session, "actualEffort"));

    const auto effort = metadataText(session, "effort");
    QStringList parts;
    // With no model known, the choice takes the place of the model text, which is left out.
    if (!requested && !observed) {
        if (chosen)
            parts << QStringLiteral("Start with ") + chosenModel(*chosen);
        if (effort)
            parts << *effort + QStringLiteral(" effort");
    } else {
        parts << modelText;
        if (effort)
            parts << *effort + QStringLiteral(" effort");
        // A missing requested or observed model compares as different, so the choice is hidden
        // only when it equals one that is known.
        if (chosen && chosen != requested && chosen != observed)
            parts << QStringLiteral("start with ") + chosenModel(*chosen);
    }
    if (parts.isEmpty())
        return std::nullopt;
    return parts.join(QStringLiteral(" · "));
}

int MainConversationPresentation::approvalCount(const RuntimeSession* session)
{
    if (!session || !session->metadata.object())
        return 0;
    // An approvals array settles the count even when empty; pendingApprovals is then not read. An
    // array of 150 gives 99.
    if (const JSONValue* approvals = session->metadata.member(QStringLiteral("approvals")); approvals && approvals->array())
        return int(std::min<size_t>(approvals->array()->size(), approvalCountLimit));
    const JSONValue* pending = session->metadata.member(QStringLiteral("pendingApprovals"));
    if (!pending)
        return 0;
    if (pending->array())
        return int(std::min<size_t>(pending->array()->size(), approvalCountLimit));
    // Only a whole number from 1 to 99 is taken, so 2.5 and 120 both give 0, where an array of 120
    // entries would give 99. The range test also keeps the conversion to int within bounds.
    if (const double* n = pending->number(); n && std::trunc(*n) == *n && *n >= 1 && *n <= approvalCountLimit)
        return int(*n);
    return 0;
}

} // namespace pelorin
