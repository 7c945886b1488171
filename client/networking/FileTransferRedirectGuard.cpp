#include "client/networking/FileTransferRedirectGuard.h"

#include <QNetworkRequest>

namespace pelorin {

void FileTransferRedirectGuard::attach(QNetworkRequest& request) const
{
    // Qt's default policy follows a 307 to another port and forwards Authorization with it.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
}

} // namespace pelorin
