#include "desktop/work/WorkTaskInputs.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace pelorin {
namespace {

using namespace Qt::StringLiterals;

const QString key = u"11111111-0000-4000-8000-000000000001/app"_s;

DeskPortfolioTask task(QString id, DeskTaskMotion motion)
{
    DeskPortfolioTask made;
    made.taskId = std::move(id);
    made.title = u"Task "_s + made.taskId;
    made.motion = motion;
    return made;
}

QList<DeskPortfolioTask> kept()
{
    return {task(u"t1"_s, DeskTaskMotion::running), task(u"t2"_s, DeskTaskMotion::queued)};
}

// Each road a project's rows take from one drawing to the next: the inputs are made again only
// for rows other than the ones kept, and always read as those rows.
TEST(WorkTaskInputsTest, InputsAreMadeAgainOnlyForOtherRows)
{
    const struct {
        const char* name;
        // The rows of the next drawing, given the rows of the first; whether they are swept between.
        std::function<QList<DeskPortfolioTask>(const QList<DeskPortfolioTask>&)> next;
        bool sweptTwice;
        bool madeAgain;
    } cases[] = {
        {"the same rows, after the first drawing's sweep", [](const auto& first) { return first; }, false, false},
        {"equal rows composed anew", [](const auto&) { return kept(); }, false, true},
        {"the rows written after they were kept",
         [](const auto& first) {
             QList<DeskPortfolioTask> written = first;
             written[0].title = u"Renamed"_s;
             return written;
         },
         false, true},
        {"rows grown by one",
         [](const auto& first) {
             QList<DeskPortfolioTask> grown = first;
             grown.push_back(task(u"t3"_s, DeskTaskMotion::blocked));
             return grown;
         },
         false, true},
        {"no rows", [](const auto&) { return QList<DeskPortfolioTask>(); }, false, true},
        {"the same rows once the project was not asked for", [](const auto& first) { return first; }, true, true},
    };
    for (const auto& c : cases) {
        // Made as asked, or ahead of the asking with other projects' (the call after it makes nothing).
        for (const bool ahead : {false, true}) {
            SCOPED_TRACE(std::string(c.name) + (ahead ? ", made ahead" : ", made as asked"));
            WorkTaskInputs inputs;
            const QList<DeskPortfolioTask> first = kept();
            inputs.of(key, first);
            inputs.sweep();
            if (c.sweptTwice)
                inputs.sweep();
            const qint64 before = inputs.made();
            const QList<DeskPortfolioTask> next = c.next(first);
            if (ahead) {
                inputs.makeAhead({{key + u"-other"_s, kept()}, {key, next}});
                EXPECT_EQ(inputs.made() - before, (c.madeAgain ? 1 : 0) + 1);
            }
            const qint64 asked = inputs.made();
            const std::vector<WorkList::TaskInput>& made = inputs.of(key, next);

            EXPECT_EQ(inputs.made() - before, (c.madeAgain ? 1 : 0) + (ahead ? 1 : 0));
            if (ahead)
                EXPECT_EQ(inputs.made(), asked) << "made again though made ahead";
            ASSERT_EQ(made.size(), std::size_t(next.size()));
            for (std::size_t index = 0; index < made.size(); ++index) {
                const DeskPortfolioTask& row = next[qsizetype(index)];
                EXPECT_EQ(made[index].projectID, key);
                EXPECT_EQ(made[index].taskID, row.taskId);
                EXPECT_EQ(made[index].title, row.title);
                EXPECT_EQ(made[index].motion, row.motion);
            }
        }
    }
}

// A project given twice to be made ahead is made once, and reads as its rows.
TEST(WorkTaskInputsTest, AProjectGivenTwiceAheadIsMadeOnce)
{
    WorkTaskInputs inputs;
    const QList<DeskPortfolioTask> rows = kept();
    inputs.makeAhead({{key, rows}, {key, rows}});
    EXPECT_EQ(inputs.made(), 1);
    const std::vector<WorkList::TaskInput>& made = inputs.of(key, rows);
    EXPECT_EQ(inputs.made(), 1);
    ASSERT_EQ(made.size(), 2u);
    EXPECT_EQ(made[1].taskID, u"t2"_s);
}

// Inputs given out stay where they are while the drawing asks for other projects.
TEST(WorkTaskInputsTest, InputsGivenOutStayWhileOtherProjectsAreAdded)
{
    WorkTaskInputs inputs;
    const QList<DeskPortfolioTask> rows = kept();
    const std::vector<WorkList::TaskInput>& first = inputs.of(key, rows);
    const WorkList::TaskInput* at = first.data();
    for (int project = 0; project < 200; ++project)
        inputs.of(key + QString::number(project), kept());
    EXPECT_EQ(inputs.of(key, rows).data(), at);
    EXPECT_EQ(at->taskID, u"t1"_s);
}

} // namespace
} // namespace pelorin
