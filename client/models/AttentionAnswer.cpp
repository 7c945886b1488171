#include "client/models/AttentionAnswer.h"

#include <QSet>

#include <cmath>

namespace pelorin {

namespace {

bool idsAreUnique(const std::vector<AttentionQuestion>& questions)
{
    QSet<QString> questionIds;
    for (const AttentionQuestion& question : questions) {
        if (questionIds.contains(question.id))
            return false;
        questionIds.insert(question.id);
        QSet<QString> choiceIds;
        for (const AttentionChoice& choice : question.choices) {
            if (choiceIds.contains(choice.id))
                return false;
            choiceIds.insert(choice.id);
        }
    }
    return true;
}

} // namespace

bool canAnswer(const AttentionDetail& detail, double nowMs)
{
    const AttentionRow& item = detail.item;
    const AttentionReply& reply = detail.reply;
    if (item.status != u"waiting" || item.kind == u"notice")
        return false;
    if (item.expiresAt && !(*item.expiresAt > nowMs))
        return false;
    if (detail.truncated || !detail.transient)
        return false;
    if (reply.kind != u"attention" || reply.action != QStringLiteral("attention.answer"))
        return false;
    if (!reply.target || reply.target->hostId != item.hostId || reply.target->provider != u"attention" ||
        reply.target->nativeId != item.id || reply.target->generation != item.revision)
        return false;
    if (reply.revision != item.revision || reply.transientRequired != true)
        return false;
    if (!reply.expiresAt || !std::isfinite(*reply.expiresAt) || !(*reply.expiresAt > nowMs))
        return false;
    return !detail.questions.empty() && idsAreUnique(detail.questions);
}

} // namespace pelorin
