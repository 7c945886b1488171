#include "JournalFixture.h"

#include "companion/agent/LocalGatewayLaunchJournalStorage.h"

#include <gtest/gtest.h>

namespace pelorin {
namespace {

using Journal = LocalGatewayLaunchJournal;

TEST(JournalStorage, DigestTextIsLowerCaseHexOfSha256)
{
    EXPECT_EQ(Journal::digest("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    EXPECT_TRUE(Journal::validDigest(Journal::digest("")));
}

} // namespace
} // namespace pelorin
