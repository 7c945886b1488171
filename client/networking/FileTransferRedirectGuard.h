#pragma once

class QNetworkRequest;

namespace pelorin {

// Refuses every redirect of the one request it is attached to, whatever the status, target or
// headers: no second request is made and the redirect answer itself (its 3xx status, headers and
// body) becomes the request's reply. It holds no state; each request gets its own.
class FileTransferRedirectGuard {
public:
    void attach(QNetworkRequest& request) const;
};

} // namespace pelorin
