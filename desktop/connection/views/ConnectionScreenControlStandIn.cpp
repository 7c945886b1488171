/*
 * Answers screen-control requests with tasks that finish without work; the launcher yields a
 * sentence for the card, so callers can await them as usual.
 */
#include "desktop/connection/views/ConnectionScreenControlStandIn.h"

namespace pelorin {

using namespace Qt::StringLiterals;

QCoro::Task<> ConnectionScreenControlStandIn::refreshKeepAwake()
{
    co_return;
}

QCoro::Task<> ConnectionScreenControlStandIn::checkPermissions(bool)
{
    co_return;
}

QCoro::Task<QString> ConnectionScreenControlStandIn::openLauncher()
{
    QString sentence = u"Screen control isn't installed with this version of Pelorin Desk."_s;
    co_return sentence;
}

} // namespace pelorin
