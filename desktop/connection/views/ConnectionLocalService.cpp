/*
 * Holds the one notice object, made on first use and never deleted, so it outlasts static
 * destruction.
 */
#include "desktop/connection/views/ConnectionLocalService.h"

namespace pelorin {

LocalServiceNotices& LocalServiceNotices::shared()
{
    static LocalServiceNotices* notices = new LocalServiceNotices;
    return *notices;
}

} // namespace pelorin
