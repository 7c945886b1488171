#include "client/store/RuntimeOperationError.h"

namespace pelorin {

namespace {

struct Sentence {
    QString operator()(const RuntimeClientError& e) const { return e.description(); }
    QString operator()(const RavlinAPIError& e) const { return e.errorDescription(); }
    QString operator()(const FileError& e) const { return QString::fromStdString(e.description()); }
    QString operator()(const EncodeError& e) const { return e.message(); }
    QString operator()(const RuntimeOperationError::Interrupted&) const
    {
        return QStringLiteral("Pelorin Desk stopped before this action finished. Its status is checked the next "
                              "time this computer is read.");
    }
};

} // namespace

QString RuntimeOperationError::description() const
{
    return std::visit(Sentence{}, reason);
}

} // namespace pelorin
