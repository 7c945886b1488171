/*
 * Checks how the list of unfinished work is read from JSON and written back, by decoding small
 * texts and comparing the results. listWith() wraps task text in a list and taskWith() builds one
 * task, so a case spells out just the members it is about. The tests share no state. Together they
 * separate input that is tolerated, giving an unknown or absent value, from input that makes the
 * whole decode fail.
 */
#include "client/models/UnfinishedWork.h"

#include <gtest/gtest.h>

#include <QJsonObject>

namespace pelorin {
namespace {

QByteArray listWith(const QByteArray& members, const QByteArray& tasks = "[]")
{
    QByteArray text = R"({"generatedAt":0,"stallAfterSeconds":900,"tasks":)" + tasks;
    // Callers pass the members without a leading comma. It is added here just when there are some,
    // so an empty argument still gives valid JSON.
    if (!members.isEmpty())
        text += "," + members;
    return text + "}";
}

// Leaves state and nextStep to the caller: a task lacking either one does not decode, as the
// presence cases show.
QByteArray taskWith(const QByteArray& members)
{
    QByteArray text = R"({"projectId":"p","taskId":"t")";
    if (!members.isEmpty())
        text += "," + members;
    return text + "}";
}

TEST(UnfinishedWorkTest, EmptyListWithoutObligations)
{
    const auto list = decodeJson<WorkUnfinished>(listWith(R"("source":"board")"));
    ASSERT_TRUE(list);
    EXPECT_EQ(*list, (WorkUnfinished{0, 900, WorkUnfinishedSource::board, std::nullopt, {}}));
}

TEST(UnfinishedWorkTest, ListEnumerations)
{
    using S = WorkUnfinishedSource;
    using O = WorkObligationsStatus;
    struct Case {
        QByteArray members;
        std::optional<S> source;  // no value: fails
        std::optional<O> obligations;
    };
    // A missing source fails the decode, yet null, a number or an unlisted word gives unknown.
    // Null differs for obligations: it reads as absent, while 2 or "fresh" gives unknown.
    const Case cases[] = {
        {R"("source":"obligations-only","obligations":"stale")", S::obligationsOnly, O::stale},
        {R"("source":"partial")", S::unknown, std::nullopt},
        {R"("source":null,"obligations":null)", S::unknown, std::nullopt},
        {R"("source":1,"obligations":"fresh")", S::unknown, O::unknown},
        {R"("source":"board","obligations":2)", S::board, O::unknown},
        {R"("obligations":"available")", std::nullopt, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.members.toStdString());
        const auto list = decodeJson<WorkUnfinished>(listWith(c.members));
        ASSERT_EQ(list.has_value(), c.source.has_value());
        if (!list)
            continue;
        EXPECT_EQ(list->source, *c.source);
        EXPECT_EQ(list->obligations, c.obligations);
    }
}

TEST(UnfinishedWorkTest, TaskPresenceAndState)
{
    using B = WorkBoardState;
    struct Case {
        QByteArray members;
        const char* failsAt;  // null: decodes
        B state = B::unknown;
    };
    const Case cases[] = {
        {R"("state":"merged-not-live","nextStep":"Mark it live")", nullptr, B::mergedNotLive},
        {R"("state":null,"nextStep":"Look")", nullptr, B::unknown},
        {R"("state":"paused","nextStep":"Look")", nullptr, B::unknown},
        {R"("state":5,"nextStep":"Look")", nullptr, B::unknown},
        {R"("nextStep":"Look")", "tasks[1].state"},
        {R"("state":"stalled")", "tasks[1].nextStep"},
        {R"("state":"stalled","nextStep":null)", "tasks[1].nextStep"},
        {R"("state":"stalled","nextStep":"Look","ageSec":"5")", "tasks[1].ageSec"},
        {R"("state":"stalled","nextStep":"Look","owner":"zorevu")", "tasks[1].owner"},
    };
    // A valid task goes first, so the one under test has index 1 and the expected "tasks[1]" shows
    // that the error path names the right element.
    const QByteArray good = taskWith(R"("state":"working","nextStep":"Wait")");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.members.toStdString());
        const auto list =
            decodeJson<WorkUnfinished>(listWith(R"("source":"board")", "[" + good + "," + taskWith(c.members) + "]"));
        if (c.failsAt) {
            ASSERT_FALSE(list);
            EXPECT_EQ(list.error().path, c.failsAt);
            continue;
        }
        ASSERT_TRUE(list) << list.error().message().toStdString();
        EXPECT_EQ(list->tasks.at(1).state, c.state);
    }
}

TEST(UnfinishedWorkTest, TaskKeepsItsNumbersAndTexts)
{
    // Values are kept as they stand: -5 is not clamped and "yesterday" need not be a date. An
    // empty owner object gives a present, default WorkOwner, whereas null for projectName gives no
    // value.
    const auto task = decodeJson<WorkUnfinishedTask>(taskWith(
        R"("state":"worker-stopped","nextStep":"Resume","ageSec":-5,"lastMovedAt":"yesterday","owner":{},"projectName":null)"));
    ASSERT_TRUE(task) << task.error().message().toStdString();
    EXPECT_EQ(task->ageSec, -5);
    EXPECT_EQ(task->lastMovedAt, "yesterday");
    EXPECT_EQ(task->owner, WorkOwner{});
    EXPECT_EQ(task->projectName, std::nullopt);
}

TEST(UnfinishedWorkTest, EncodingWritesTheSourceBackAndLeavesOutAbsentObligations)
{
    const auto list = decodeJson<WorkUnfinished>(
        listWith(R"("source":"obligations-only")", "[" + taskWith(R"("state":"done","nextStep":"None")") + "]"));
    ASSERT_TRUE(list);
    const QJsonObject written = encode(*list).value().toObject();
    EXPECT_EQ(written.value("source"), QJsonValue("obligations-only"));
    EXPECT_FALSE(written.contains("obligations"));
    // QJsonObject::keys() comes back sorted, hence the alphabetical list. The exact match also
    // shows that optional members the task lacks, such as owner, are left out and not written as
    // null.
    EXPECT_EQ(written["tasks"][0].toObject().keys(), (QStringList{"nextStep", "projectId", "state", "taskId"}));
    EXPECT_EQ(decode<WorkUnfinished>(written).value(), *list);
}

} // namespace
} // namespace pelorin
