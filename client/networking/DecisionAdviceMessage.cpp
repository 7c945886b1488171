#include "client/networking/DecisionAdviceMessage.h"

#include "client/core/JsonNumber.h"


namespace pelorin::DecisionAdviceMessage {

QString text(const std::optional<QString>& code)
{
    const QString general =
        QStringLiteral("A recommendation couldn't be made. You can still review the choices and answer.");
    if (!code)
        return general;
    const QString& c = *code;
    if (c == u"advice_busy" || c == u"capacity")
        return QStringLiteral("Another recommendation is in progress. Try again shortly.");
    if (c == u"velka_profile_unconfigured")
        return QStringLiteral("Recommendations aren't set up on this computer yet. You can still choose an answer.");
    if (c == u"more_context_needed")
        return QStringLiteral(
            "More context is needed to recommend an option. Review the original question and choose an answer.");
    if (c == u"question_changed")
        return QStringLiteral("This question has changed. Refresh to review the current choices.");
    if (c == u"gateway_restarted")
        return QStringLiteral(
            "The computer restarted while preparing this recommendation. Try again after reconnecting.");
    if (c.contains(QLatin1StringView("windows_sandbox")))
        return QStringLiteral(
            "Recommendations are unavailable in this Windows environment. You can still choose an answer.");
    if (c == u"secret_question" || c == u"contains_secret")
        return QStringLiteral("Private questions cannot be sent for a recommendation.");
    if (c == u"question_truncated" || c == u"truncated")
        return QStringLiteral("The full question is needed for a recommendation. Review it on the computer.");
    if (c == u"stale")
        return QStringLiteral("This recommendation is no longer current. Refresh the question.");
    return general;
}

std::optional<QString> code(const RavlinAPIError& error)
{
    const auto* http = std::get_if<RavlinAPIError::Http>(&error.reason);
    if (!http)
        return std::nullopt;
    return jsonStringMember(http->body.toUtf8(), QLatin1StringView("error"));
}

} // namespace pelorin::DecisionAdviceMessage
