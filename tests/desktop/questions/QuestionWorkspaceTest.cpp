// The question workspace's own rules that need no computer: the project filter, handoffs and
// choosing a question the inbox does not hold. The stores under it read nothing here.

#include "desktop/questions/QuestionWorkspace.h"

#include "client/core/async/VirtualClock.h"
#include "tests/client/core/async/AsyncTestSupport.h"
#include "tests/client/store/RecordingPersistence.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

#include <memory>

namespace pelorin::workspace_test {

// Drives a real QuestionWorkspace over real runtime, inbox and advice stores whose service
// factories return null pointers, so only the workspace's own state moves. The inbox is never
// filled; the filter test makes its rows with rowOf() and passes them straight to visible(). The
// other tests call the workspace and read its accessors back, or count its changed() signal. This
// journal loads an empty list and reports no error on saving, so the advice store has nothing
// saved to start from.
class NoAdviceJournal final : public DecisionAdvicePersisting {
public:
    Expected<std::vector<SavedDecisionAdvice>, FileError> load() override
    {
        return std::vector<SavedDecisionAdvice>{};
    }
    std::optional<FileError> save(const std::vector<SavedDecisionAdvice>&) override { return std::nullopt; }
};

// Carries the host and project that the filter compares, and the id by which a test recognises the
// row. A project of nullopt is a question that belongs to no project.
HostedAttention rowOf(const Host& host, const QString& id, std::optional<QString> project)
{
    HostedAttention row;
    row.host = host;
    row.item.id = id;
    row.item.revision = QStringLiteral("r1");
    row.item.project = std::move(project);
    return row;
}

class QuestionWorkspaceTest : public ::testing::Test {
protected:
    // Keeps the order of the rows, so comparing the result also shows that the filter does not
    // reorder them.
    std::vector<QString> ids(const std::vector<HostedAttention>& rows) const
    {
        std::vector<QString> out;
        for (const HostedAttention& row : rows)
            out.push_back(row.item.id);
        return out;
    }

    // The order of these members matters, since they are built from top to bottom and destroyed in
    // reverse. The inbox takes the runtime store, and the workspace takes the inbox and the
    // advice; placed above them, the workspace would be handed objects not yet built and would
    // outlive them.
    VirtualClock time;
    RuntimeStore runtime{std::make_shared<test::RecordingPersistence>(),
                         [](const Host&) { return std::shared_ptr<RuntimeServing>(); }, time.monotonic()};
    DecisionInboxStore inbox{runtime, [](const Host&) { return std::shared_ptr<AttentionServing>(); }, time.wall(),
                             time.continuous()};
    DecisionAdviceStore advice{std::make_shared<NoAdviceJournal>(),
                               [](const Host&) { return std::shared_ptr<DecisionAdviceServing>(); }, time.wall()};
    QuestionWorkspace workspace{inbox, advice, time.wall()};

    const Host studio{QUuid::createUuid(), QStringLiteral("Studio"), QStringLiteral("https://studio.example:7443")};
    const Host laptop{QUuid::createUuid(), QStringLiteral("Laptop"), QStringLiteral("https://laptop.example:7443")};
};

TEST_F(QuestionWorkspaceTest, AProjectDestinationShowsOnlyThatProjectOnThatVeryComputer)
{
    // Both variants keep the studio's id and change one other field, the name here and the address
    // below. They show that the filter compares the host as a whole and not by its id alone.
    const Host studioRenamed{studio.id, QStringLiteral("Studio (old name)"), studio.baseURL};
    const Host studioMoved{studio.id, studio.name, QStringLiteral("https://studio.example:9443")};
    const std::vector<HostedAttention> rows{
        rowOf(studio, "s-web", QStringLiteral("web")),       rowOf(studio, "s-api", QStringLiteral("api")),
        rowOf(studio, "s-none", std::nullopt),               rowOf(laptop, "l-web", QStringLiteral("web")),
        rowOf(studioRenamed, "r-web", QStringLiteral("web")), rowOf(studio, "s-web-2", QStringLiteral("web")),
    };
    struct Case {
        const char* name;
        std::optional<ProjectQuestionsDestination> destination;
        std::vector<QString> visible;
    };
    // For web on the studio, s-api and s-none drop out by project, l-web by its computer and r-web
    // by the host's name, which leaves s-web and s-web-2. The moved studio finds nothing because
    // no row carries port 9443.
    const Case cases[] = {
        {"no destination", std::nullopt, {"s-web", "s-api", "s-none", "l-web", "r-web", "s-web-2"}},
        {"web on the studio", ProjectQuestionsDestination{studio, "web"}, {"s-web", "s-web-2"}},
        {"web on the laptop", ProjectQuestionsDestination{laptop, "web"}, {"l-web"}},
        {"web on the studio under its other name", ProjectQuestionsDestination{studioRenamed, "web"}, {"r-web"}},
        {"web on the studio at another address", ProjectQuestionsDestination{studioMoved, "web"}, {}},
        {"a project with no questions", ProjectQuestionsDestination{studio, "docs"}, {}},
        {"a slug differing only in case", ProjectQuestionsDestination{studio, "Web"}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // One workspace serves the cases in turn, so each call has to replace the destination left
        // by the case before.
        workspace.setProjectDestination(c.destination);
        EXPECT_EQ(ids(workspace.visible(rows)), c.visible);
    }
}

TEST_F(QuestionWorkspaceTest, AHandoffSetsTheDestinationAndClearsTheChoiceOnlyWhenItChanges)
{
    const ProjectQuestionsDestination web{studio, QStringLiteral("web")};

    // Nothing chosen, nothing named: only the destination moves.
    QSignalSpy changed(&workspace, &QuestionWorkspace::changed);
    workspace.selectHandoff(std::nullopt, web);
    EXPECT_EQ(workspace.projectDestination(), web);
    EXPECT_FALSE(workspace.selectedID());
    // At least one signal is asked for, not an exact number, so a handoff may announce its changes
    // in more than one step.
    EXPECT_GE(changed.count(), 1);

    // A destination of nullopt clears the web filter set above; it does not mean "leave as it is".
    // The id is recorded although the inbox has no such row, and nothing starts to load.
    workspace.selectHandoff(QStringLiteral("A|h|q1|r1"), std::nullopt);
    EXPECT_EQ(workspace.selectedID(), QStringLiteral("A|h|q1|r1"));
    EXPECT_FALSE(workspace.projectDestination());
    EXPECT_FALSE(workspace.loading());
    EXPECT_FALSE(workspace.detail());

    // The same question again: only the destination is taken, the step stays.
    workspace.setStep(2);
    workspace.selectHandoff(QStringLiteral("A|h|q1|r1"), web);
    EXPECT_EQ(workspace.projectDestination(), web);
    // Step 2 serves as a marker: a choice that started over would have put it back to 0, as the
    // next handoff does with its other id.
    EXPECT_EQ(workspace.step(), 2);

    // Another one: the choice starts over.
    workspace.selectHandoff(QStringLiteral("A|h|q2|r1"), web);
    EXPECT_EQ(workspace.step(), 0);
    EXPECT_EQ(workspace.draft(), AttentionDraft{});
}

TEST_F(QuestionWorkspaceTest, ChoosingAQuestionTheInboxDoesNotHoldReadsNothing)
{
    // Moved off 0 first, so that the 0 expected below proves a reset by select() and is not just
    // the initial value.
    workspace.setStep(3);
    const auto chosen = test::started(workspace.select(QStringLiteral("A|h|gone|r1")));
    // Done straight after the start: the task did not wait for a reply or for the clock, which
    // nothing in this test moves forward.
    ASSERT_TRUE(chosen->done);
    // The choice itself is kept. What needs a row, a detail or verified advice stays empty, and
    // sending stays impossible.
    EXPECT_EQ(workspace.selectedID(), QStringLiteral("A|h|gone|r1"));
    EXPECT_EQ(workspace.step(), 0);
    EXPECT_FALSE(workspace.detail());
    EXPECT_FALSE(workspace.loading());
    EXPECT_FALSE(workspace.message());
    EXPECT_FALSE(workspace.row());
    EXPECT_FALSE(workspace.current());
    EXPECT_FALSE(workspace.canSend());
    EXPECT_FALSE(workspace.question());
    EXPECT_FALSE(workspace.questionHeading());
    EXPECT_FALSE(workspace.verifiedAdvice());
    EXPECT_TRUE(workspace.lapsed().empty());

    // Nothing to read, ask or check: each returns at once.
    EXPECT_TRUE(test::started(workspace.reload())->done);
    EXPECT_TRUE(test::started(workspace.requestAdvice())->done);
    EXPECT_TRUE(test::started(workspace.submit())->done);
    EXPECT_TRUE(test::started(workspace.reconcile())->done);
}

TEST_F(QuestionWorkspaceTest, EveryChangeOfEitherStoreIsAChangeOfTheWorkspace)
{
    QSignalSpy changed(&workspace, &QuestionWorkspace::changed);
    emit inbox.changed();
    emit advice.changed();
    // The exact count catches a lost connection as well as a doubled one: with one store
    // unconnected it would be 1, with one connected twice it would be 3.
    EXPECT_EQ(changed.count(), 2);
}

} // namespace pelorin::workspace_test
