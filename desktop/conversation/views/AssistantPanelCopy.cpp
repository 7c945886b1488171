#include "desktop/conversation/views/AssistantPanelCopy.h"

namespace pelorin::AssistantPanelCopy {

std::optional<QString> questionsWaiting(int count)
{
    if (count < 1)
        return std::nullopt;
    if (count == 1)
        return QStringLiteral("1 question waiting");
    return QString::number(count) + QStringLiteral(" questions waiting");
}

} // namespace pelorin::AssistantPanelCopy
