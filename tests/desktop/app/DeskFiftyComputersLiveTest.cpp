// The desk as it ships with fifty computers of the gateway double paired, each a busy machine of its
// own (204 sessions, 21 questions), driven through the X server: the sidebar keeps every computer's
// row whole and scrolls them below the places, which stay in view; Work, listing the 10,200
// sessions, draws only the lines in and near its view, and the arrows walk its list past the
// bottom of the view. The main loop's longest turn around each place switch is printed for the
// record (a sanitizer build's figures are no measure of the shipped desk's).

#include "benchmarks/DeskRunReport.h"
#include "client/models/UuidText.h"
#include "tests/desktop/app/LiveDesk.h"
#include "tests/desktop/app/XvfbDisplay.h"
#include "tests/desktop/try/TryDesk.h"

#include <QStandardPaths>

#include <time.h>

#include <iostream>

namespace pelorin::test::live {
namespace {

constexpr GatewayDouble::Load fiftyLoad{.sessions = 200, .questions = 20, .cards = 0, .eventEveryMs = 0};

qint64 monotonicNow()
{
    timespec now{};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    return qint64(now.tv_sec) * 1'000'000'000 + now.tv_nsec;
}

struct Shown {
    QString name;
    QString accessibleName;
    QRect area;
};

class DeskFiftyComputersLiveTest : public testing::Test {
protected:
    void SetUp() override
    {
        if (QStandardPaths::findExecutable(QStringLiteral("xdotool")).isEmpty())
            GTEST_SKIP() << "xdotool is not installed (scripts/setup installs it)";
        ASSERT_TRUE(display.isRunning()) << display.error().toStdString();
        world = std::make_unique<TryDesk>(TryDesk::Options{.computers = 1,
                                                           .ownComputers = 50,
                                                           .load = fiftyLoad,
                                                           .display = display.display(),
                                                           .xauthority = {},
                                                           .probe = true,
                                                           .quiet = true});
        ASSERT_TRUE(world->isReady()) << world->error().toStdString();
        report = QDir(world->root()).filePath(QStringLiteral("start-report"));
    }

    void TearDown() override
    {
        if (world && HasFailure() && world->desk() && world->desk()->state() == QProcess::Running)
            keepPicture(QStringLiteral("fifty-computers-failed.png"));
        if (world)
            world->endDesk();
    }

    std::vector<Shown> shown() const
    {
        std::vector<Shown> out;
        for (const QJsonValue value : probedWindow(world->probeFolder()).value("widgets").toArray()) {
            const QJsonObject widget = value.toObject();
            const QJsonArray area = widget.value("geometry").toArray();
            out.push_back({widget.value("name").toString(), widget.value("accessibleName").toString(),
                           QRect(area[0].toInt(), area[1].toInt(), area[2].toInt(), area[3].toInt())});
        }
        return out;
    }

    std::optional<Shown> named(const QString& name) const
    {
        for (const Shown& widget : shown()) {
            if (widget.name == name)
                return widget;
        }
        return std::nullopt;
    }

    // How many times the desk's probe has looked at its window (twice a second while it keeps up).
    quint64 looks() const
    {
        QFile written(QDir(world->probeFolder()).filePath(QStringLiteral("looks")));
        return written.open(QIODevice::ReadOnly) ? written.readAll().toULongLong() : 0;
    }

    QSize windowSize() const
    {
        const QJsonArray size = probedWindow(world->probeFolder()).value("size").toArray();
        return size.size() == 2 ? QSize(size[0].toInt(), size[1].toInt()) : QSize();
    }

    // Until `met`, looking every tenth of a second; the limit only guards against a hang.
    // One that runs out of the limit says how the desk's loop turned meanwhile and how busy the
    // computer was.
    testing::AssertionResult eventually(const std::function<bool()>& met,
                                        std::chrono::seconds limit = std::chrono::seconds(180))
    {
        const DeskTurns turns(report);
        BoundedWait wait(limit, &turns);
        bool ended = false;
        if (wait.until([&] { return met() || (ended = world->desk()->state() != QProcess::Running); }) && !ended)
            return testing::AssertionSuccess();
        if (ended) {
            ADD_FAILURE() << "the desk ended";
            return testing::AssertionFailure() << wait.failure("the desk ended while it was awaited");
        }
        return testing::AssertionFailure() << wait.failure("what was awaited");
    }

    void keys(const QString& chord) const
    {
        xdotool(display.display(), {QStringLiteral("key"), chord});
    }

    // A place switch by its key: from the press to the first and to the last paint of the window in
    // the three seconds after it (no live events arrive, but the probe's pictures paint it too), and
    // the longest turn of the main loop over those seconds.
    std::pair<double, double> switchTo(const QString& chord, const QByteArray& place)
    {
        const qint64 pressed = monotonicNow();
        keys(chord);
        const qint64 noted = pressed + 3'200'000'000;
        std::optional<qint64> counted;
        if (!eventually([&] { return (counted = DeskRunReport::read(report).turnsCountedAfter(noted)).has_value(); })) {
            ADD_FAILURE() << "the desk's report stopped";
            return {};
        }
        // For the record only: a sanitizer build may take longer than those seconds.
        const DeskRunReport seen = DeskRunReport::read(report);
        const std::optional<qint64> painted = seen.lastBetween("place", place, pressed, noted);
        const double switched = painted ? double(*painted - pressed) / 1e6 : -1;
        std::optional<qint64> first;
        for (const DeskRunReport::Line& line : seen.lines) {
            if (!first && line.word == "place" && line.subject == place && line.at > pressed)
                first = line.at;
        }
        const LoopTurns turns = seen.turnsBetween(pressed, *counted);
        const double longest = seen.longestTurnUnderWay(pressed, noted, *counted);
        std::cout << "[ to " << place.toStdString() << ": first paint after "
                  << (first ? double(*first - pressed) / 1e6 : -1) << " ms, last paint after " << switched
                  << " ms (-1: none in 3 s; the probe's pictures paint too), "
                  << "longest turn " << longest << " ms, the most CPU in one turn " << turns.longestCpuMilliseconds()
                  << " ms ]\n";
        return {switched, longest};
    }

    void keepPicture(const QString& as) const
    {
        const QString folder = QStringLiteral(PELORIN_DESKTOP_PICTURES);
        QDir().mkpath(folder);
        const QString target = QDir(folder).filePath(as);
        QFile::remove(target);
        EXPECT_TRUE(QFile::copy(QDir(world->probeFolder()).filePath(QStringLiteral("window.png")), target));
    }

    XvfbDisplay display;
    std::unique_ptr<TryDesk> world;
    QString report;
};

TEST_F(DeskFiftyComputersLiveTest, TheSidebarScrollsTheComputersAndWorkDrawsWhatIsInView)
{
    QProcessEnvironment extra;
    extra.insert(QStringLiteral("PELORIN_TEST_START_REPORT"), report);
    ASSERT_TRUE(world->startDesk(QStringLiteral(PELORIN_DESKTOP_PROGRAM), extra)) << world->error().toStdString();
    ASSERT_TRUE(eventually([&] {
        return std::ranges::all_of(world->computers(), [&](const Host& host) { return world->showsConnected(host); });
    })) << "not every computer read as connected";

    // The places whole and in the window, the computers below them one under another, each as
    // high as the others, their column ending inside the window.
    const QSize window = windowSize();
    ASSERT_TRUE(window.isValid());
    const auto settings = named(QStringLiteral("desk.place.settings"));
    const auto column = named(QStringLiteral("desktop.computers.scroll"));
    ASSERT_TRUE(settings);
    ASSERT_TRUE(column) << "the computers do not scroll";
    EXPECT_TRUE(QRect(QPoint(), window).contains(settings->area)) << "Settings is out of the window";
    EXPECT_GT(column->area.top(), settings->area.bottom());
    EXPECT_LE(column->area.bottom(), window.height());
    std::vector<Shown> rows;
    for (const Shown& widget : shown()) {
        if (widget.name.startsWith(QStringLiteral("desktop.hostRow.")))
            rows.push_back(widget);
    }
    ASSERT_EQ(rows.size(), 50u);
    std::ranges::sort(rows, {}, [](const Shown& row) { return row.area.top(); });
    for (std::size_t i = 0; i < rows.size(); ++i) {
        SCOPED_TRACE(rows[i].accessibleName.toStdString());
        EXPECT_EQ(rows[i].area.height(), rows.front().area.height());
        EXPECT_GE(rows[i].area.height(), 30) << "squeezed below its two lines";
        if (i > 0)
            EXPECT_GT(rows[i].area.top(), rows[i - 1].area.bottom()) << "over the row above";
    }
    EXPECT_GT(rows.back().area.bottom(), column->area.bottom()) << "fifty rows fit without scrolling?";
    keepPicture(QStringLiteral("fifty-computers-sidebar.png"));

    // Work, its list of every computer's sessions: only the lines in and near its view are drawn.
    const QString desk = focusDeskWindow(display.display());
    ASSERT_FALSE(desk.isEmpty());
    switchTo(QStringLiteral("ctrl+alt+2"), "Work");
    const auto sessionLines = [&] {
        return std::ranges::count_if(shown(), [](const Shown& widget) {
            return widget.name.startsWith(QStringLiteral("workplace.row.session|"));
        });
    };
    ASSERT_TRUE(eventually([&] { return sessionLines() > 10; })) << "Work never listed the sessions";
    EXPECT_LT(sessionLines(), 200) << "lines drawn far out of view";
    keepPicture(QStringLiteral("fifty-computers-work.png"));

    // The first session chosen, the arrows walk down past the view's bottom: the chosen line is
    // drawn and in view.
    std::vector<Shown> lines;
    for (const Shown& widget : shown()) {
        if (widget.name.startsWith(QStringLiteral("workplace.row.session|")))
            lines.push_back(widget);
    }
    std::ranges::sort(lines, {}, [](const Shown& line) { return line.area.top(); });
    const auto list = named(QStringLiteral("workplace.list.column"));
    ASSERT_TRUE(list);
    const Shown first = lines.front();
    clickDescribed(display.display(), desk,
                   QJsonObject{{"geometry", QJsonArray{first.area.x(), first.area.y(), first.area.width(),
                                                       first.area.height()}}});
    for (int press = 0; press < 30; ++press)
        xdotool(display.display(), {QStringLiteral("key"), QStringLiteral("--delay"), QStringLiteral("40"),
                                    QStringLiteral("Down")});
    ASSERT_TRUE(eventually([&] {
        const auto top = named(first.name);
        return !top || top->area.bottom() < list->area.top();
    })) << "the list never scrolled with the arrows";
    // Every press answered: the probe looks again only once the presses before it are read.
    const quint64 looked = looks();
    ASSERT_TRUE(eventually([&] { return looks() >= looked + 4; }));
    keepPicture(QStringLiteral("fifty-computers-work-scrolled.png"));

    // Today and Settings, and back to Work.
    for (const auto& [chord, place] :
         {std::pair{"ctrl+alt+1", "Today"}, std::pair{"ctrl+alt+3", "Settings"}, std::pair{"ctrl+alt+2", "Work"}})
        switchTo(QString::fromLatin1(chord), place);
    EXPECT_TRUE(eventually([&] { return sessionLines() > 10; })) << "Work no longer lists the sessions";
}

} // namespace
} // namespace pelorin::test::live
