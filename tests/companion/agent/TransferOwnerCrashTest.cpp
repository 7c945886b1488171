// Prepare and cancel killed at every checkpoint and flush, and right after their systemctl
// switch, then called again: in the same boot they end exactly as an uninterrupted call does;
// after a restart, a transfer that was never prepared can only be cancelled, and the cancel puts
// the service back as it was.

#include "TransferOwnerWorld.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace pelorin {
namespace transfer_crash_test {

using test::JournalFixture;
using test::TransferOwner;
using test::TransferOwnerWorld;

const Uuid transferID = *Uuid::parse("C3A1F0E2-5B7D-4E69-8A1C-2D3E4F5A6B7C");
const auto always = [] { return true; };

std::string text(const TransferOwner::Result<TransferOwner::Status>& result)
{
    return test::resultText(result, {{transferID, "T"}});
}

TransferOwner::Result<TransferOwner::Status> prepare(TransferOwner& owner)
{
    return owner.prepare(transferID, test::currentSelection(), std::nullopt, always);
}

std::vector<std::string> lines(const std::string& text)
{
    std::vector<std::string> out;
    std::size_t start = 0;
    for (std::size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1)
        out.push_back(text.substr(start, end - start));
    return out;
}

// A prepare, then one uninterrupted cancel: its answer, then each step it took.
std::vector<std::string> cancelledWithSteps(TransferOwnerWorld& world)
{
    world.run([](TransferOwner& owner) { return text(prepare(owner)); });
    const auto out = world.run([&](TransferOwner& owner) {
        std::string said = text(owner.cancel(transferID, always)) + "\n";
        for (const auto& step : world.steps)
            said += step + "\n";
        return said;
    });
    EXPECT_TRUE(out.returned()) << out.output;
    return lines(out.output);
}

// In the child: the journal's files by name, and the transfer's records read back, live or
// archived: whether its intent is the one the owner admits in this home (whose unit file has an
// inode of its own), and which receipts it holds.
std::string shape(const TransferOwnerWorld& world)
{
    std::string out;
    for (const std::string& line : lines(test::transferTree(world.journalRoot())))
        out += line.substr(0, line.find('=')) + "\n";
    const test::TransferJournal journal(world.fixture.state());
    std::optional<test::TransferJournal::Inspection> transfer;
    if (const auto state = journal.inspect(); state && state->inspection)
        transfer = state->inspection;
    else if (const auto archived = journal.archived(transferID); archived && *archived)
        transfer = **archived;
    if (!transfer)
        return out + "no transfer";
    const auto plist = LocalGatewayFixedService(world.fixture.state(), world.fake.runner()).observePlist();
    out += plist && *plist && transfer->intent.plist == **plist ? "the intent of this home:" : "another intent:";
    for (const auto& [step, receipt] : transfer->receipts)
        out += " " + std::string(rawValue(step));
    return out;
}

// An owner call, then the shape it left.
std::string calledThenShape(const TransferOwnerWorld& world,
                            const std::function<TransferOwner::Result<TransferOwner::Status>(TransferOwner&)>& call)
{
    return world.run([&](TransferOwner& owner) {
        const std::string said = text(call(owner));
        return said + "\n" + shape(world);
    }).output;
}

// What one uninterrupted call did: every step it counted, by name, and what it answered.
struct Reference {
    std::vector<std::string> steps;
    std::string answer;  // the status, then the shape it left
};

const std::string waiting = "waitingForRestart transfer=T fixed=disabled loaded=true originallyDisabled=false "
                            "sameBoot=true selection=current";
const std::string cancelled = "none cancelled=T fixed=enabled loaded=true selection=current";

TEST(TransferOwnerCrash, APrepareKilledAtAnyStepIsFinishedByTheNextInTheSameBoot)
{
    Reference reference;
    {
        TransferOwnerWorld world;
        const auto out = world.run([&](TransferOwner& owner) {
            const std::string status = text(prepare(owner));
            std::string said = status + "\n";
            for (const auto& step : world.steps)
                said += step + "\n";
            return said;
        });
        ASSERT_TRUE(out.returned()) << out.output;
        auto all = lines(out.output);
        ASSERT_EQ(all.front(), waiting);
        reference.steps.assign(all.begin() + 1, all.end());
        ASSERT_GT(reference.steps.size(), 8u);
        // Called again, the same status: the shape every resumed call must leave.
        reference.answer = calledThenShape(world, prepare);
        ASSERT_TRUE(reference.answer.starts_with(waiting + "\n")) << reference.answer;
    }
    for (std::size_t n = 1; n <= reference.steps.size(); ++n) {
        SCOPED_TRACE("killed at step " + std::to_string(n) + ", " + reference.steps[n - 1]);
        TransferOwnerWorld world;
        world.crashAt = static_cast<int>(n);
        const auto killed = world.run([](TransferOwner& owner) { return text(prepare(owner)); });
        ASSERT_EQ(killed.exitCode(), JournalFixture::crashExit) << killed.output;
        world.crashAt = 0;
        EXPECT_EQ(calledThenShape(world, prepare), reference.answer);
        EXPECT_EQ(world.unitFileState(), "disabled");
    }
}

TEST(TransferOwnerCrash, ACancelKilledAtAnyStepIsFinishedByTheNext)
{
    Reference reference;
    {
        TransferOwnerWorld world;
        const auto all = cancelledWithSteps(world);
        ASSERT_FALSE(all.empty());
        ASSERT_EQ(all.front(), cancelled);
        reference.steps.assign(all.begin() + 1, all.end());
        reference.answer = calledThenShape(world, [](TransferOwner& owner) { return owner.cancel(transferID, always); });
        ASSERT_TRUE(reference.answer.starts_with(cancelled + "\n")) << reference.answer;
    }
    // Killed right after systemctl switched the service on, then at each durable step.
    for (std::size_t n = 0; n <= reference.steps.size(); ++n) {
        SCOPED_TRACE(n == 0 ? std::string("killed after enable")
                            : "killed at step " + std::to_string(n) + ", " + reference.steps[n - 1]);
        TransferOwnerWorld world;
        world.run([](TransferOwner& owner) { return text(prepare(owner)); });
        world.crashAt = static_cast<int>(n);
        if (n == 0)
            world.crashAfterCommand = "enable";
        const auto killed = world.run([](TransferOwner& owner) { return text(owner.cancel(transferID, always)); });
        ASSERT_EQ(killed.exitCode(), JournalFixture::crashExit) << killed.output;
        world.crashAt = 0;
        world.crashAfterCommand.reset();
        EXPECT_EQ(calledThenShape(world, [](TransferOwner& owner) { return owner.cancel(transferID, always); }),
                  reference.answer);
        EXPECT_EQ(world.unitFileState(), "enabled");
    }
}

// A cancel cut off once its receipt is published, and the computer restarted before the next
// call: the next cancel only archives, and the service stays as the cancel left it.
TEST(TransferOwnerCrash, ACancelRecordedBeforeARestartIsArchivedAfterIt)
{
    std::vector<std::string> steps;
    {
        TransferOwnerWorld world;
        const auto all = cancelledWithSteps(world);
        ASSERT_FALSE(all.empty());
        steps.assign(all.begin() + 1, all.end());
    }
    const auto published = std::find(steps.begin(), steps.end(), "published(cancelled.json)");
    ASSERT_NE(published, steps.end()) << "no step of the cancel publishes its receipt";
    // The restart started the service the cancel had switched on again.
    const std::string restartedCancelled = "none cancelled=T fixed=enabled loaded=true selection=current";
    for (auto step = published; step != steps.end(); ++step) {
        const auto n = static_cast<int>(step - steps.begin()) + 1;
        SCOPED_TRACE("killed at step " + std::to_string(n) + ", " + *step);
        TransferOwnerWorld world;
        world.run([](TransferOwner& owner) { return text(prepare(owner)); });
        world.crashAt = n;
        const auto killed = world.run([](TransferOwner& owner) { return text(owner.cancel(transferID, always)); });
        ASSERT_EQ(killed.exitCode(), JournalFixture::crashExit) << killed.output;
        world.crashAt = 0;
        world.reboot();
        for (const char* call : {"the next cancel", "a repeated cancel"})
            EXPECT_EQ(world.run([](TransferOwner& owner) { return text(owner.cancel(transferID, always)); }).output,
                      restartedCancelled)
                << call;
        EXPECT_EQ(world.unitFileState(), "enabled");
    }
}

// Killed at a step of prepare, the computer restarted before the next call.
TEST(TransferOwnerCrash, AfterARestartOnlyAPreparedTransferGoesOnAndAnUnpreparedOneOnlyCancels)
{
    struct Case {
        const char* name;
        std::optional<std::string> afterCommand;
        std::string atStep;  // the checkpoint at which it is killed
        std::string prepared;  // what prepare says after the restart
        std::string cancel;  // and then cancel
        std::string unitAfterCancel;
        bool unprepared = true;  // finish is refused too
    };
    const std::string bootChanged = "blocked transfer=T fixed=disabled loaded=false originallyDisabled=false "
                                    "sameBoot=false selection=current reason=bootChanged";
    const std::string restartedCancelled = "none cancelled=T fixed=enabled loaded=false selection=current";
    const Case cases[] = {
        {"between disable and its receipt", "disable", "", bootChanged, restartedCancelled, "enabled"},
        {"with the disabled receipt written but not in place", std::nullopt, "temporaryWritten(disabled.json)",
         bootChanged, restartedCancelled, "enabled"},
        {"with the prepared receipt written but not in place", std::nullopt, "temporaryWritten(prepared.json)",
         "readyToFinish transfer=T fixed=disabled loaded=false originallyDisabled=false sameBoot=false "
         "selection=current",
         "error held", "disabled", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TransferOwnerWorld world;
        world.crashAfterCommand = c.afterCommand;
        if (!c.atStep.empty()) {
            // The step's position in an uninterrupted prepare in another home.
            TransferOwnerWorld counting;
            const auto counted = counting.run([&](TransferOwner& owner) {
                (void)prepare(owner);
                for (std::size_t i = 0; i < counting.steps.size(); ++i)
                    if (counting.steps[i] == c.atStep)
                        return std::to_string(i + 1);
                return std::string("0");
            });
            world.crashAt = std::stoi(counted.output);
            ASSERT_GT(world.crashAt, 0);
        }
        const auto killed = world.run([](TransferOwner& owner) { return text(prepare(owner)); });
        ASSERT_EQ(killed.exitCode(), JournalFixture::crashExit) << killed.output;
        EXPECT_EQ(world.unitFileState(), "disabled");
        world.crashAt = 0;
        world.crashAfterCommand.reset();
        world.reboot();

        const auto out = world.run([&](TransferOwner& owner) {
            std::string said = text(prepare(owner));
            // The same again: still where it stands, nothing switched.
            said += " | " + text(prepare(owner));
            if (c.unprepared) {
                const std::string before = test::transferTree(world.journalRoot());
                said += " | finish " + std::string(owner.finish(transferID, std::nullopt, always) ? "went on" : "refused");
                if (test::transferTree(world.journalRoot()) != before)
                    said += " (the journal changed)";
            }
            said += " | " + text(owner.cancel(transferID, always));
            return said;
        });
        EXPECT_EQ(out.output, c.prepared + " | " + c.prepared + (c.unprepared ? " | finish refused" : "") + " | " + c.cancel);
        EXPECT_EQ(world.unitFileState(), c.unitAfterCancel);
    }
}

} // namespace transfer_crash_test
} // namespace pelorin
