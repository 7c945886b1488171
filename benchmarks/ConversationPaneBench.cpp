// The conversation pane as the owner meets it: the real ConversationView over a real conversation
// store holding 2,000 messages of mixed length and 500 tool steps under "All activity", in a shown
// window on the offscreen platform at scale 1. Each measure is the main thread's whole work for one
// thing the owner sees: a frame of wheel scrolling, one message arriving while following, 100
// earlier messages loaded with the reading place kept, the pane 20 pixels wider or narrower. Time
// is a virtual clock's, so the 34 ms layout delivery and the settling window cost no real waiting;
// what is measured is the work done while it turns.

#include "BenchGoals.h"

#include "client/core/IsoDateTime.h"
#include "client/core/async/VirtualClock.h"
#include "client/store/DecisionInboxStore.h"
#include "client/store/MultiHostStore.h"
#include "client/store/RuntimeStore.h"
#include "desktop/conversation/LeadConversationStore.h"
#include "desktop/conversation/views/ConversationView.h"
#include "desktop/conversation/views/ConversationViewRowPlace.h"
#include "tests/client/store/RuntimeStoreTestSeam.h"
#include "tests/desktop/conversation/LeadConversationTimelineSeam.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>
#include <QWheelEvent>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>
#include <vector>

namespace pelorin {

// Sets what the history part writes, so the transcript can go back below the message limit between
// two loads of earlier messages.
struct LeadConversationViewportSeam {
    static LeadTranscript& transcript(LeadConversationStore& store) { return store.history_.transcript(); }
};

namespace {

using namespace std::chrono_literals;

constexpr qint64 shownMessages = 2000;
constexpr int toolRows = 500;
constexpr qint64 olderPage = 100;
constexpr int paneWidth = 440;
constexpr int paneHeight = 900;

const QDateTime historyStart = QDateTime::fromMSecsSinceEpoch(1'796'000'000'000, Qt::UTC);

Host paneComputer()
{
    return Host{QUuid::fromString(QStringLiteral("00000000-0000-4000-8000-000000000001")), QStringLiteral("Studio"),
                QStringLiteral("https://studio.example:7443")};
}

RuntimeSession leadSession()
{
    RuntimeSession s;
    s.identity = RuntimeIdentity{QStringLiteral("gw"), QStringLiteral("ravlin-lead"), QStringLiteral("lead"),
                                 QStringLiteral("1")};
    s.metadata = decodeJson<JSONValue>(QByteArray(R"({"account":"acct","threadId":"t1","state":"running",
        "sendEnabled":true,"actions":["lead.send"],"title":"Lead"})"))
                     .value();
    return s;
}

// Messages of the lengths a conversation has: a word, a line, paragraphs, a list and a long answer.
QString messageText(qint64 ordinal)
{
    static const QString sentence =
        QStringLiteral("The importer reads each file once, keeps the rows it understood and reports the others. ");
    switch (ordinal % 6) {
    case 0:
        return QStringLiteral("Done.");
    case 1:
        return QStringLiteral("Can you look at the failing import from last night, number %1?").arg(ordinal);
    case 2:
        return sentence.repeated(3).trimmed();
    case 3:
        return QStringLiteral("Three things changed:\n- the reader keeps its place\n- the writer syncs once\n"
                              "- the report names each skipped row\n\n") +
               sentence.repeated(2).trimmed();
    case 4:
        return sentence.repeated(12).trimmed();
    default:
        return QStringLiteral("Yes, go ahead with message %1.").arg(ordinal);
    }
}

QString timeText(qint64 halfMinutes)
{
    return isoDateTimeText(historyStart.addSecs(halfMinutes * 30));
}

LeadHistoryMessage message(qint64 ordinal)
{
    LeadHistoryMessage m;
    m.id = QStringLiteral("m%1").arg(ordinal);
    m.ordinal = ordinal;
    m.role = ordinal % 3 == 1 ? LeadMessageRole::user : LeadMessageRole::assistant;
    m.text = messageText(ordinal);
    m.at = timeText(ordinal * 3);
    return m;
}

// One tool step among every four messages of the first 2,000, a third of them with a preview.
std::vector<LeadActivityEvent> toolSteps(qint64 firstOrdinal)
{
    std::vector<LeadActivityEvent> steps;
    for (int i = 0; i < toolRows; ++i) {
        LeadActivityEvent e;
        e.kind = QStringLiteral("tool");
        e.id = QStringLiteral("tool-%1").arg(i);
        e.at = timeText((firstOrdinal + 4 * i + 1) * 3 + 1);
        e.tool = i % 2 ? QStringLiteral("read") : QStringLiteral("shell");
        e.phase = QStringLiteral("completed");
        if (i % 3 == 0)
            e.preview = LeadActivityPreview{QStringLiteral("$ make check\n%1 tests passed").arg(i), false, false};
        steps.push_back(std::move(e));
    }
    return steps;
}

// The computer's history: every ordinal up to `newest`; the newest page holds `latestCount`.
class PaneHistory final : public LeadHistoryServing {
public:
    QCoro::Task<Expected<LeadHistoryResponse, GatewayFailure>> leadHistory(qint64, std::optional<QString> before,
                                                                           CancellationToken) override
    {
        qint64 last = newest;
        qint64 count = latestCount;
        if (before) {
            last = before->section(QLatin1Char('-'), 1).toLongLong() - 1;
            count = olderPage;
        }
        LeadHistoryResponse page;
        page.source = QStringLiteral("lead");
        page.account = QStringLiteral("acct");
        page.threadId = QStringLiteral("t1");
        const qint64 first = std::max<qint64>(1, last - count + 1);
        for (qint64 i = first; i <= last; ++i)
            page.messages.push_back(message(i));
        if (first > 1)
            page.olderCursor = QStringLiteral("before-%1").arg(first);
        co_return page;
    }

    qint64 newest = 3000;
    qint64 latestCount = shownMessages;
};

class NoSavedState final : public RuntimePersisting {
public:
    Expected<RuntimeSavedState, FileError> load() override { return RuntimeSavedState{}; }
    std::optional<FileError> save(const RuntimeSavedState&) override { return std::nullopt; }
};

// Counts what the transcript's viewport paints, so a measure that painted nothing is refused.
class PaintCount final : public QObject {
public:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Paint)
            ++paints;
        return QObject::eventFilter(watched, event);
    }
    qint64 paints = 0;
};

// The one pane every benchmark shares: building 2,500 rows is the costly part of a run.
class Pane {
public:
    Pane()
    {
        store.setMonotonicClock(clock.monotonic());
        RuntimeStoreTestSeam::setRows(runtime, {{paneComputer(), leadSession(), {}, false}});
        store.setHostSelection(paneComputer().id);
        store.synchronize();
        LeadConversationTimelineSeam::setActivity(store, true, toolSteps(history->newest - shownMessages + 1));
        run(store.refreshLatest(false));
        history->latestCount = 50;

        QElapsedTimer built;
        built.start();
        ConversationView::Environment environment;
        environment.monotonic = &clock.monotonic();
        environment.continuous = &clock.continuous();
        environment.placeLoopsRun = [] { return false; };
        view = new ConversationView(store, std::move(environment), &window);
        (new QVBoxLayout(&window))->addWidget(view);
        window.resize(paneWidth, paneHeight);
        window.show();
        clock.advance(1s);
        paint();
        buildMilliseconds = double(built.nsecsElapsed()) / 1e6;
        // Rows away from the viewport are measured between frames after that; the measures below
        // are of a pane that has finished.
        measuredMilliseconds = settleRows();
        viewport()->installEventFilter(&painted);
        content()->installEventFilter(&painted);
    }

    ~Pane()
    {
        delete view;
        clock.settle();
    }

    // Turns the event loop until every row has its exact height; the milliseconds it took.
    double settleRows()
    {
        auto* const rows = view->findChild<ConversationViewRowPlace*>();
        QElapsedTimer waited;
        waited.start();
        // Laid out at its own width first: a layout's what-if says nothing of what is left to measure.
        const auto measuring = [rows] { return rows && (rows->frames(), rows->hasStandIns()); };
        while (measuring() && waited.elapsed() < 60'000)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
        if (measuring())
            std::fprintf(stderr, "The rows were still being measured after a minute.\n");
        return double(waited.nsecsElapsed()) / 1e6;
    }

    QScrollBar* bar() const { return view->scrollArea()->verticalScrollBar(); }
    QWidget* viewport() const { return view->scrollArea()->viewport(); }
    QWidget* content() const { return view->scrollArea()->widget(); }

    qsizetype rowCount() const
    {
        return qsizetype(store.transcript().messages.size() + store.leadActivity().size());
    }

    // Runs one store step to its end with everything it sets off in the view.
    void run(QCoro::Task<> task)
    {
        clock.advance(100ms);
        if (!task.isReady())
            clock.settle();
        paint();
    }

    // What the event loop does next: the window paints what changed. Delivered at once, so each
    // measure ends with its frame on screen. (An update request sent to the platform window instead
    // would repaint the whole window, header and composer included, which no frame of the desk does.)
    void paint() { QCoreApplication::sendPostedEvents(&window, QEvent::UpdateRequest); }

    // One notch of the wheel over the transcript, as the owner's hand gives it.
    void wheel(int notches)
    {
        const QPointF at(viewport()->width() / 2.0, viewport()->height() / 2.0);
        QWheelEvent event(at, viewport()->mapToGlobal(at), QPoint(), QPoint(0, 120 * notches), Qt::NoButton,
                          Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(viewport(), &event);
    }

    // The first row still in sight at the top of the visible area.
    std::optional<QString> rowAtTop() const
    {
        for (const ConversationViewRow& row : view->state().rows) {
            QWidget* widget = view->row(row.id);
            if (widget && widget->mapTo(viewport(), QPoint(0, widget->height())).y() > 0)
                return row.id;
        }
        return std::nullopt;
    }

    // Where a row stands in the visible area, if it is drawn.
    std::optional<int> anchorTop(const QString& id) const
    {
        QWidget* row = view->row(id);
        if (!row)
            return std::nullopt;
        return row->mapTo(viewport(), QPoint(0, 0)).y();
    }

    VirtualClock clock;
    std::shared_ptr<PaneHistory> history = std::make_shared<PaneHistory>();
    RuntimeStore runtime{std::make_shared<NoSavedState>(), [](const Host&) { return nullptr; }, clock.monotonic()};
    DecisionInboxStore inbox{runtime, [](const Host&) -> std::shared_ptr<AttentionServing> { return nullptr; },
                             clock.wall(), clock.continuous()};
    MultiHostStore inventory{[](const Host&) -> std::shared_ptr<AgentsServing> { return nullptr; }, nullptr,
                             [](const Host&) -> std::shared_ptr<InventoryServing> { return nullptr; }, clock.wall()};
    LeadConversationStore store{runtime, inbox, inventory, [] { return QDateTime::currentDateTimeUtc(); },
                                [this](const Host&) -> std::shared_ptr<LeadHistoryServing> { return history; }};
    QWidget window;
    ConversationView* view = nullptr;
    PaintCount painted;
    double buildMilliseconds = 0;
    double measuredMilliseconds = 0;
};

std::unique_ptr<Pane> sharedPane;

Pane& pane()
{
    if (!sharedPane)
        sharedPane = std::make_unique<Pane>();
    return *sharedPane;
}

// Each iteration's time as measured, with the rows the pane held.
class Frames : public IterationSamples {
public:
    void report(benchmark::State& state)
    {
        if (IterationSamples::report(state))
            state.counters["rows"] = double(pane().rowCount());
    }
};

void followLatest(Pane& p)
{
    if (p.store.isFollowingLatest() && p.bar()->value() == p.bar()->maximum())
        return;
    p.store.jumpToLatest();
    p.clock.advance(1s);
}

// Layout and paint of one frame of wheel scrolling: up through the transcript, down again at its top.
void wheelScrollFrame(benchmark::State& state)
{
    Pane& p = pane();
    static int direction = 1;  // 1: towards older messages
    const qint64 paintsBefore = p.painted.paints;
    Frames frames;
    QElapsedTimer timer;
    for (auto _ : state) {
        if (p.bar()->value() <= p.bar()->minimum())
            direction = -1;
        else if (p.bar()->value() >= p.bar()->maximum())
            direction = 1;
        timer.start();
        p.wheel(direction);
        p.clock.advance(16ms);
        p.paint();
        frames.add(state, timer.nsecsElapsed());
    }
    if (p.painted.paints == paintsBefore)
        state.SkipWithError("the transcript painted nothing while scrolling");
    frames.report(state);
}
BENCHMARK(wheelScrollFrame)->UseManualTime()->Iterations(200)->Unit(benchmark::kMillisecond);

// One new message while following: the page read, its row added, the oldest let go, the view
// kept at the newest message and painted.
void appendWhileFollowing(benchmark::State& state)
{
    Pane& p = pane();
    followLatest(p);
    Frames frames;
    QElapsedTimer timer;
    for (auto _ : state) {
        ++p.history->newest;
        const QString id = QStringLiteral("m%1").arg(p.history->newest);
        timer.start();
        p.run(p.store.refreshLatest(false));
        frames.add(state, timer.nsecsElapsed());
        if (!p.view->row(id) || p.bar()->value() != p.bar()->maximum() || !p.store.isFollowingLatest()) {
            state.SkipWithError("the new message is not shown at the end");
            break;
        }
    }
    frames.report(state);
}
BENCHMARK(appendWhileFollowing)->UseManualTime()->Iterations(20)->Unit(benchmark::kMillisecond);

// 100 earlier messages above the place being read, which stays where it was on screen.
void prependKeepingPlace(benchmark::State& state)
{
    Pane& p = pane();
    Frames frames;
    QElapsedTimer timer;
    for (auto _ : state) {
        // Back to 100 below the limit, as after reading further on, then a few pages up.
        p.settleRows();
        LeadTranscript& transcript = LeadConversationViewportSeam::transcript(p.store);
        const auto keep = qsizetype(shownMessages - olderPage);
        if (qsizetype(transcript.messages.size()) > keep)
            transcript.messages.erase(transcript.messages.begin(), transcript.messages.end() - keep);
        transcript.olderCursor = QStringLiteral("before-%1").arg(transcript.messages.front().ordinal);
        transcript.pagedBack = false;
        transcript.reachedStart = false;
        p.store.jumpToLatest();
        p.clock.advance(1s);
        for (int page = 0; page < 8; ++page) {
            p.bar()->triggerAction(QAbstractSlider::SliderPageStepSub);
            p.clock.advance(16ms);
        }
        p.clock.advance(3s);
        const auto anchor = p.rowAtTop();
        const std::optional<int> before = anchor ? p.anchorTop(*anchor) : std::nullopt;
        if (p.store.isFollowingLatest() || !before) {
            const std::string why = "the reader is not reading back: following " +
                                    std::to_string(p.store.isFollowingLatest()) + ", at " +
                                    std::to_string(p.bar()->value()) + " of " + std::to_string(p.bar()->maximum());
            state.SkipWithError(why.c_str());
            break;
        }

        timer.start();
        p.run(p.store.loadOlder());
        frames.add(state, timer.nsecsElapsed());
        if (qint64(p.store.transcript().messages.size()) != shownMessages || p.anchorTop(*anchor) != before) {
            const std::string why = "the earlier messages did not load with the place kept: " +
                                    std::to_string(p.store.transcript().messages.size()) + " messages, row " +
                                    anchor->toStdString() + " at " + std::to_string(*before) + " then " +
                                    std::to_string(p.anchorTop(*anchor).value_or(-1));
            state.SkipWithError(why.c_str());
            break;
        }
    }
    frames.report(state);
}
BENCHMARK(prependKeepingPlace)->UseManualTime()->Iterations(8)->Unit(benchmark::kMillisecond);

// The pane 20 pixels wider at each step up to 200 more, then narrower again: every wrapped row takes
// its height at a width it has not had lately.
void widthChange(benchmark::State& state)
{
    Pane& p = pane();
    static int step = 0;
    Frames frames;
    QElapsedTimer timer;
    for (auto _ : state) {
        step = (step + 1) % 20;
        const int width = paneWidth + 20 * (step <= 10 ? step : 20 - step);
        const int contentWidth = p.content()->width();
        timer.start();
        p.window.resize(width, paneHeight);
        p.clock.advance(50ms);
        p.paint();
        frames.add(state, timer.nsecsElapsed());
        if (p.content()->width() == contentWidth) {
            state.SkipWithError("the content did not take the new width");
            break;
        }
    }
    frames.report(state);
}
BENCHMARK(widthChange)->UseManualTime()->Iterations(10)->Unit(benchmark::kMillisecond);

const std::vector<Goal> goals = {
    Goal::below("wheel scrolling, one frame, median (ms)", "wheelScrollFrame/iterations:200/manual_time", "median_ms", 8),
    Goal::below("wheel scrolling, one frame, 95th percentile (ms)", "wheelScrollFrame/iterations:200/manual_time",
                "p95_ms", 8),
    Goal::below("one message appended while following, median (ms)", "appendWhileFollowing/iterations:20/manual_time",
                "median_ms", 16),
    Goal::below("one message appended while following, 95th percentile (ms)",
                "appendWhileFollowing/iterations:20/manual_time", "p95_ms", 16),
    Goal::below("100 earlier messages, place kept, median (ms)", "prependKeepingPlace/iterations:8/manual_time",
                "median_ms", 50),
    Goal::below("100 earlier messages, place kept, 95th percentile (ms)",
                "prependKeepingPlace/iterations:8/manual_time", "p95_ms", 50),
    Goal::below("20-pixel width change, median (ms)", "widthChange/iterations:10/manual_time", "median_ms", 100),
    Goal::below("20-pixel width change, 95th percentile (ms)", "widthChange/iterations:10/manual_time", "p95_ms", 100),
};

} // namespace
} // namespace pelorin

int main(int argc, char** argv)
{
    // The goals hold offscreen at scale 1.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    qputenv("QT_SCALE_FACTOR", "1");
    QApplication app(argc, argv);
    const int code = pelorin::runWithGoals(argc, argv, pelorin::goals);
    if (pelorin::sharedPane)
        std::printf("\nThe pane of %lld rows was built and shown in %.0f ms; its rows away from the viewport were "
                    "measured in %.0f ms more.\n",
                    static_cast<long long>(pelorin::sharedPane->rowCount()), pelorin::sharedPane->buildMilliseconds,
                    pelorin::sharedPane->measuredMilliseconds);
    pelorin::sharedPane.reset();
    return code;
}
