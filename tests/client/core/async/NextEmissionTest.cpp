// Awaiting a signal: the waiter resumes on a later turn with the emission it takes, and what else
// is emitted, in the same turn or after the waiter is gone, touches nothing (the sanitizers would
// see it).

#include "client/core/async/NextEmission.h"
#include "tests/client/core/async/AsyncTestSupport.h"

#include <QCoreApplication>
#include <QObject>

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace pelorin {
namespace {

class Speaker : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    int listeners() const { return receivers(SIGNAL(said(QString, int))); }
signals:
    void said(const QString& word, int count);
};

// Takes the first emission `wanted` takes (every one without it); `meanwhile` runs between the
// start of the watch and the await.
QCoro::Task<QString> heard(Speaker* speaker, std::function<bool(const QString&, int)> wanted,
                           std::function<void()> meanwhile)
{
    NextEmission next(speaker, &Speaker::said, std::move(wanted));
    meanwhile();
    const auto [word, count] = co_await std::move(next);
    co_return word + QString::number(count);
}

TEST(NextEmission, TheWaiterTakesTheEmissionItWantsOnALaterTurnAndNothingElseTouchesIt)
{
    struct Case {
        const char* name;
        std::function<bool(const QString&, int)> wanted;
        std::vector<std::pair<QString, int>> before;  // emitted once watched, before the await
        std::vector<std::pair<QString, int>> after;   // emitted in one later turn
        QString taken;                                 // empty: still waiting
    };
    const auto only = [](const char* word) {
        return std::function<bool(const QString&, int)>([word](const QString& said, int) { return said == word; });
    };
    const std::vector<Case> cases{
        {"one emission", {}, {}, {{"a", 1}}, "a1"},
        {"two in one turn: the first", {}, {}, {{"a", 1}, {"b", 2}}, "a1"},
        {"the one wanted after another in the same turn", only("b"), {}, {{"a", 1}, {"b", 2}, {"b", 3}}, "b2"},
        {"emitted once watched, before the await", {}, {{"a", 1}}, {}, "a1"},
        {"none wanted", only("z"), {}, {{"a", 1}, {"b", 2}}, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Speaker speaker;
        auto out = test::started(heard(&speaker, c.wanted, [&] {
            for (const auto& [word, count] : c.before)
                emit speaker.said(word, count);
        }));
        for (const auto& [word, count] : c.after)
            emit speaker.said(word, count);
        EXPECT_FALSE(out->done) << "never resumed inside the emit";
        QCoreApplication::processEvents();
        QCoreApplication::processEvents();
        EXPECT_EQ(out->done, !c.taken.isEmpty());
        if (out->done)
            EXPECT_EQ(out->value, c.taken);
        // A later emission reaches nothing of an ended waiter, and ends one still waiting for it.
        const QString taken = out->done ? *out->value : QStringLiteral("z9");
        emit speaker.said(QStringLiteral("z"), 9);
        QCoreApplication::processEvents();
        EXPECT_TRUE(out->done);
        EXPECT_EQ(out->value, taken);
    }
}

TEST(NextEmission, AnAwaiterDroppedBeforeItsSignalLeavesNothingBehind)
{
    Speaker speaker;
    {
        NextEmission next(&speaker, &Speaker::said);
    }
    emit speaker.said(QStringLiteral("a"), 1);
    QCoreApplication::processEvents();
    EXPECT_EQ(speaker.listeners(), 0);
}

} // namespace
} // namespace pelorin

#include "NextEmissionTest.moc"
