/*
 * Reduces a permission reply to its report or an error; an ok reply without a value becomes an
 * error too.
 */
#include "client/models/HandsPermission.h"

namespace pelorin {

Expected<HandsPermissionReport, HandsResponseError> handsPermissionReport(const HandsPermissionResult& result)
{
    if (result.ok && result.value)
        return *result.value;
    return Unexpected{HandsResponseError{result.error.value_or(QStringLiteral("The computer rejected this action."))}};
}

} // namespace pelorin
