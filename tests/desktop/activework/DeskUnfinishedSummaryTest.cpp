/*
 * Checks that a request for one unfinished thing is titled in the singular, with its count in
 * front.
 */
#include "desktop/activework/DeskUnfinishedSummary.h"
#include "platform/preferences/InMemoryPreferencesStore.h"

#include <gmock/gmock.h>

namespace pelorin {
namespace {

TEST(DeskUnfinishedSummary, ANoticeNamesItsCount)
{
    EXPECT_EQ(DeskUnfinishedSummary::request(1).title, QStringLiteral("1 thing isn\u2019t finished"));
}

} // namespace
} // namespace pelorin
