#include "client/models/DriverRuntimeRecords.h"

#include <QUuid>

namespace pelorin {

bool DriverAccountCapability::permits(const DriverProfile&, const QDateTime&) const { return false; }

DriverRunDraft DriverRunDraft::make()
{
    DriverRunDraft draft;
    draft.taskID = QStringLiteral("phone-") + QUuid::createUuid().toString(QUuid::WithoutBraces).toLower();
    return draft;
}

Expected<JSONValue, RuntimeClientError> DriverRunDraft::payload(const DriverRuntimeOptions&,
                                                                const std::vector<DriverRuntimeRun>&) const
{
    return Unexpected{RuntimeClientError::unavailable(QString())};
}

QString DriverRunCopy::phase(const QString&) { return QStringLiteral("In progress"); }

} // namespace pelorin
