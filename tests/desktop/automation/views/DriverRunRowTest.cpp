/*
 * Checks how one run appears as a row, first as plain state from DriverRunRowState::make and then
 * as a live DriverRunRow widget. The state tests cover the title, the run line, the phase words
 * and the reason. The widget test sends a real mouse press and then changes the selection through
 * setRun.
 */
#include "desktop/automation/views/DriverRunRow.h"

#include "client/models/AutomationCopy.h"
#include "design/PelorinSymbol.h"

#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

namespace pelorin {
namespace {

using namespace Qt::StringLiterals;

// Without a label, requested stays unset, which is what makes the title fall back to the task or
// the project.
DriverRuntimeRun run(const QString& taskId, std::optional<QString> requestedLabel = std::nullopt)
{
    DriverRuntimeRun r;
    r.id = u"run-1"_s;
    r.bootId = u"boot-1"_s;
    r.projectId = u"site"_s;
    r.taskId = taskId;
    r.attempt = 2;
    r.phase = u"running"_s;
    r.identity = {u"gw-1"_s, u"driver-run"_s, u"run-1"_s, u"boot-1"_s};
    if (requestedLabel) {
        DriverProfile profile;
        profile.label = *requestedLabel;
        r.requested = profile;
    }
    return r;
}

TEST(DriverRunRowTest, TitleAndRunLineName)
{
    struct Case {
        const char* name;
        DriverRuntimeRun run;
        QString title;
        QString runLine;
    };
    // The title takes the requested label first, then the task id, then the project. An id of
    // either desk form is left out of both title and run line, so "desk-2026-12-17-1015-0a9f"
    // gives "site" and "site · Attempt 2". A requested label changes the title alone.
    const std::vector<Case> cases{
        {"desk task id, no profile", run(u"desk-2026-12-17-1015-0a9f"_s), u"site"_s, u"site \u00B7 Attempt 2"_s},
        {"desk uuid task id", run(u"desk-123e4567-e89b-12d3-a456-426614174000"_s), u"site"_s,
         u"site \u00B7 Attempt 2"_s},
        {"named task, no profile", run(u"fix-login-bug"_s), u"fix-login-bug"_s,
         u"site \u00B7 fix-login-bug \u00B7 Attempt 2"_s},
        {"requested profile wins", run(u"fix-login-bug"_s, u"Night builder"_s), u"Night builder"_s,
         u"site \u00B7 fix-login-bug \u00B7 Attempt 2"_s},
    };
    for (const Case& c : cases) {
        const DriverRunRowState state = DriverRunRowState::make(c.run, false);
        EXPECT_EQ(state.title, c.title) << c.name;
        EXPECT_EQ(state.runLine, c.runLine) << c.name;
        // The tooltip keeps the full task id in each case, including the desk ids that the visible
        // lines drop.
        EXPECT_EQ(state.tooltip, u"Task ID: "_s + c.run.taskId) << c.name;
    }
}

TEST(DriverRunRowTest, PhaseWords)
{
    struct Case {
        QString phase;
        QString words;
        bool attention;
    };
    // Underscores become spaces and each word gets one capital, so "RUNNING" reads "Running".
    // Attention is decided on the raw phase: "Uncertain" shows the same words as "uncertain" but
    // does not ask for attention.
    const std::vector<Case> cases{
        {u"waiting_on_lane"_s, u"Waiting On Lane"_s, false},
        {u"uncertain"_s, u"Uncertain"_s, true},
        {u"RUNNING"_s, u"Running"_s, false},
        {u"Uncertain"_s, u"Uncertain"_s, false},
        {QString(), QString(), false},
    };
    for (const Case& c : cases) {
        DriverRuntimeRun r = run(u"t"_s);
        r.phase = c.phase;
        const DriverRunRowState state = DriverRunRowState::make(r, false);
        EXPECT_EQ(state.phase, c.words) << c.phase.toStdString();
        EXPECT_EQ(state.phaseNeedsAttention, c.attention) << c.phase.toStdString();
    }
}

TEST(DriverRunRowTest, ReasonLineOnlyWhenTheReasonReadsAsASentence)
{
    struct Case {
        std::optional<QString> reason;
        bool shown;
    };
    for (const Case& c : std::vector<Case>{{std::nullopt, false}, {u""_s, false}, {u"remote_lost"_s, true}}) {
        DriverRuntimeRun r = run(u"t"_s);
        r.reason = c.reason;
        const DriverRunRowState state = DriverRunRowState::make(r, false);
        EXPECT_EQ(state.reason.has_value(), c.shown);
        EXPECT_EQ(state.reason, AutomationCopy::runReason(c.reason));
    }
    DriverRuntimeRun remote = run(u"t"_s);
    remote.reason = u"remote_lost"_s;
    // The loop compares the row with AutomationCopy; this literal also pins the sentence itself,
    // so a changed text there is noticed.
    EXPECT_EQ(DriverRunRowState::make(remote, false).reason,
              u"This run ran on another computer; its outcome there still needs checking."_s);
}

TEST(DriverRunRowTest, TheWholeRowTakesThePressAndTheChevronFollowsTheSelection)
{
    DriverRunRow row(run(u"fix-login-bug"_s), false);
    row.resize(480, row.sizeHint().height());
    row.show();
    QSignalSpy clicked(&row, &QAbstractButton::clicked);
    // On the title text, which lets the press through to the row.
    QTest::mouseClick(&row, Qt::LeftButton, {}, QPoint(20, 16));
    EXPECT_EQ(clicked.count(), 1);

    // Looks the symbol up again on each call, so no pointer is kept across setRun.
    const auto chevron = [&row] { return row.findChild<PelorinSymbol*>()->symbolName(); };
    EXPECT_EQ(chevron(), u"chevron.down"_s);
    row.setRun(row.run(), true);
    EXPECT_TRUE(row.state().selected);
    EXPECT_EQ(chevron(), u"chevron.up"_s);
    // Updating the row must leave one chevron, not add a second beside the old one.
    EXPECT_EQ(row.findChildren<PelorinSymbol*>().size(), 1);
    EXPECT_EQ(row.toolTip(), u"Task ID: fix-login-bug"_s);
}

} // namespace
} // namespace pelorin
