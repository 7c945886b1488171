#include "client/models/ManagedSessionMessages.h"

namespace pelorin::ManagedSessionMessages {

// Stand-in until the table lands.
QString text(const QString& codeOrMessage, const std::optional<QString>&)
{
    return codeOrMessage;
}

bool isCode(const QString&)
{
    return false;
}

const std::set<QString>& answersNoLongerWaiting()
{
    static const std::set<QString> codes;
    return codes;
}

} // namespace pelorin::ManagedSessionMessages
