/*
 * Checks text functions by comparing their whole output with expected strings: the key made from
 * the paired computers and whether polling is paused, and the detail pane's words for ages, task
 * motions and recent work on another computer. The tests call static functions with plain values,
 * so they need no window, clock or store. They share only two constant hosts, which each test
 * copies before changing. A change of wording or of the key's make-up has to be made here too.
 */
#include "desktop/work/WorkDetailCopy.h"
#include "desktop/work/WorkPolling.h"

#include "tests/platform/support/QtPrinters.h"

#include <gtest/gtest.h>

#include <limits>

using namespace pelorin;

namespace {

// The ids are in lower case, and the second address has a capital and a closing slash. The
// expected keys show what becomes of each: the id is put in upper case, the address is carried
// exactly as it was saved.
const Host textsStudio{QUuid("{0a0a0a0a-1111-4111-8111-111111111111}"), "Studio", "https://studio.local:7443"};
const Host textsLaptop{QUuid("{0b0b0b0b-2222-4222-8222-222222222222}"), "Laptop", "https://Laptop.local:7443/"};

TEST(WorkPollingKeyTest, NamesTheStateAndEveryComputersAddress)
{
    const QString studio = "0A0A0A0A-1111-4111-8111-111111111111@https://studio.local:7443";
    const QString laptop = "0B0B0B0B-2222-4222-8222-222222222222@https://Laptop.local:7443/";
    // Either a terminal in front or a hidden window is enough for "paused". The computers follow
    // in the order given, so the last case, with the laptop first, puts the laptop first in its
    // key too.
    const struct {
        std::vector<Host> hosts;
        bool terminalInFront;
        bool windowVisible;
        QString key;
    } cases[] = {
        {{}, false, true, "polling"},
        {{}, true, true, "paused"},
        {{}, false, false, "paused"},
        {{textsStudio}, false, true, "polling|" + studio},
        {{textsStudio, textsLaptop}, false, true, "polling|" + studio + "|" + laptop},
        {{textsLaptop, textsStudio}, true, false, "paused|" + laptop + "|" + studio},
    };
    for (const auto& c : cases)
        EXPECT_EQ(WorkPolling::key(c.hosts, c.terminalInFront, c.windowVisible), c.key);
}

TEST(WorkPollingKeyTest, ARenameKeepsTheKeyAndAMoveChangesIt)
{
    const QString before = WorkPolling::key({textsStudio, textsLaptop}, false, true);
    Host renamed = textsStudio;
    // The name has no part in the key, so a rename must leave it equal. A new port, another order
    // or one computer fewer must each change it.
    renamed.name = "Studio upstairs";
    EXPECT_EQ(WorkPolling::key({renamed, textsLaptop}, false, true), before);
    Host moved = textsStudio;
    moved.baseURL = "https://studio.local:7444";
    EXPECT_NE(WorkPolling::key({moved, textsLaptop}, false, true), before);
    EXPECT_NE(WorkPolling::key({textsLaptop, textsStudio}, false, true), before);
    EXPECT_NE(WorkPolling::key({textsStudio}, false, true), before);
}

TEST(WorkDetailCopyTest, AgeAtItsBoundaries)
{
    // Each unit is cut down to a whole number and never rounded up: 3599 seconds is 59.98 minutes
    // and reads "59 min", and 172799 seconds is just under two days and reads "1 day". Negative
    // ages and not-a-number take the shortest wording; the latter fails every comparison, so it
    // needs a case of its own here.
    const struct {
        double seconds;
        QString text;
    } cases[] = {
        {-5, "under a minute"},
        {std::numeric_limits<double>::quiet_NaN(), "under a minute"},
        {-std::numeric_limits<double>::infinity(), "under a minute"},
        {0, "under a minute"},
        {59.9, "under a minute"},
        {60, "1 min"},
        {3599, "59 min"},
        {3600, "1 h"},
        {86399, "23 h"},
        {86400, "1 day"},
        {172799, "1 day"},
        {172800, "2 days"},
        {86400.0 * 12345, "12345 days"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(WorkDetailCopy::age(c.seconds), c.text) << c.seconds;
    // Too many days for a 64-bit count still gives a day count, not a wrapped number.
    for (const double huge : {1e300, std::numeric_limits<double>::infinity()}) {
        // The exact count is left open for these sizes; only the unit and the missing minus sign
        // are held to.
        const QString text = WorkDetailCopy::age(huge);
        EXPECT_TRUE(text.endsWith(" days")) << text.toStdString();
        EXPECT_FALSE(text.startsWith('-')) << text.toStdString();
    }
}

TEST(WorkDetailCopyTest, RecentWorkElsewhereNamesBothComputers)
{
    EXPECT_EQ(WorkDetailCopy::recentWorkElsewhere("Tower", QString("Studio")),
              "Recent work is shown for the selected computer, Studio. This project is on Tower.");
    EXPECT_EQ(WorkDetailCopy::recentWorkElsewhere("Tower", std::nullopt),
              "Recent work is shown for the selected computer. This project is on Tower.");
    // Names may hold placeholder marks themselves. Filling the sentence one name at a time would
    // put the second name into the "%1" of the first, so both must come out untouched.
    EXPECT_EQ(WorkDetailCopy::recentWorkElsewhere("50% %1", QString("%2 box")),
              "Recent work is shown for the selected computer, %2 box. This project is on 50% %1.");
}

TEST(WorkDetailCopyTest, MotionLabels)
{
    const struct {
        DeskTaskMotion motion;
        QString label;
    } cases[] = {
        {DeskTaskMotion::running, "Running"},         {DeskTaskMotion::queued, "Queued"},
        {DeskTaskMotion::review, "Needs review"},     {DeskTaskMotion::done, "Reported done"},
        {DeskTaskMotion::verified, "Verified"},       {DeskTaskMotion::cancelled, "Cancelled"},
        {DeskTaskMotion::blocked, "Blocked"},         {DeskTaskMotion::needsChecking, "Needs checking"},
        {DeskTaskMotion::lastKnown, "Last known"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(WorkDetailCopy::motionLabel(c.motion), c.label);
}

} // namespace
