/*
 * Times four pieces of conversation work on generated data: merging a page into a transcript,
 * merging a page into a history window, projecting activity items and preparing text for display.
 * Each benchmark builds its input before its loop or with the timer paused, so building it does
 * not count. The two merge benchmarks also check the size of their state and report an error
 * instead of a time when it is not the intended one. main hands the goal list to runWithGoals, and
 * the goals find their results by benchmark name, so renaming a function or changing an argument
 * means changing its goal too.
 */
#include "benchmarks/BenchGoals.h"
#include "client/models/LeadText.h"
#include "client/models/LeadTranscript.h"
#include "desktop/conversation/MainActivityProjection.h"
#include "desktop/conversation/VelkaHistoryWindow.h"

#include <benchmark/benchmark.h>

namespace pelorin {
namespace {

const LeadConversationKey benchConversation{QUuid("{3f1c2b7a-8e9d-4c0b-a1f2-6d5e4c3b2a19}"),
                                            QStringLiteral("https://mac.example:8443"), QStringLiteral("main"),
                                            QStringLiteral("thread")};

// Covers ordinals from first up to but not including first + count: (6501, 100) gives 6501 to
// 6600. The id comes from the ordinal, so the same ordinal always makes the same message. count
// must not be negative, because the reserve casts it to an unsigned size.
std::vector<LeadHistoryMessage> benchMessages(qint64 first, qint64 count)
{
    std::vector<LeadHistoryMessage> out;
    out.reserve(size_t(count));
    for (qint64 ordinal = first; ordinal < first + count; ++ordinal)
        out.push_back({QStringLiteral("msg-%1").arg(ordinal), ordinal, LeadMessageRole::assistant,
                       QStringLiteral("A message of ordinary length from the assistant."), std::nullopt, false});
    return out;
}

LeadHistoryResponse benchPage(std::vector<LeadHistoryMessage> messages)
{
    // Thread and account come from the key that apply is also given, so page and conversation
    // agree.
    return {QStringLiteral("local-rollout"), benchConversation.threadID, benchConversation.account,
            std::move(messages), QStringLiteral("older"), false, {}, false};
}

// A full transcript: 2,000 in view, 500 held back and 4,000 ordinals let go in between, as the
// owner reads back; then a newest page of 100 messages arrives.
void leadTranscriptApply(benchmark::State& state)
{
    LeadTranscript full;
    full.rebind(benchConversation);
    full.apply(benchPage(benchMessages(1, 6500)), benchConversation, false, false);
    // The three sizes add up to the 6,500 messages applied: 2000 + 500 + 4000. If the limits in
    // LeadTranscript change, these numbers and the page above must change with them.
    if (full.messages.size() != 2000 || full.pendingLatest.size() != 500 || full.droppedOrdinals.size() != 4000)
        state.SkipWithError("the transcript is not full");
    const LeadHistoryResponse next = benchPage(benchMessages(6501, 100));
    for (auto _ : state) {
        state.PauseTiming();
        // apply changes the transcript, so each iteration starts from a fresh copy. Without it,
        // every iteration after the first would meet a page whose messages had already arrived.
        LeadTranscript transcript = full;
        state.ResumeTiming();
        benchmark::DoNotOptimize(transcript.apply(next, benchConversation, false, false));
    }
}
BENCHMARK(leadTranscriptApply)->Unit(benchmark::kMillisecond);

VelkaHistoryPage velkaBenchPage(int firstTurn, int turns, int messagesPerTurn)
{
    VelkaHistoryPage page;
    page.threadId = QStringLiteral("thread");
    page.providerGeneration = QStringLiteral("g1");
    for (int t = firstTurn; t < firstTurn + turns; ++t) {
        VelkaHistoryPage::Turn turn{QStringLiteral("turn-%1").arg(t), QStringLiteral("completed"), std::nullopt, {}};
        for (int m = 0; m < messagesPerTurn; ++m)
            turn.messages.push_back({m % 2 ? QStringLiteral("assistant") : QStringLiteral("user"),
                                     QStringLiteral("Message text of the main agent."), false});
        page.turns.push_back(std::move(turn));
    }
    return page;
}

// 400 turns of 40 messages (16,000 ordinals); each newest page brings 20 turns, the first of them
// known, so the window stays full and prunes as it goes.
void velkaHistoryWindowApply(benchmark::State& state)
{
    VelkaHistoryWindow window;
    window.apply(velkaBenchPage(0, 400, 40), QStringLiteral("acct"), false);
    // Turn 399 is the last one of the first page. The first timed page therefore holds turns 399
    // to 418, one known and 19 new; adding 19 makes the next one start at 418, again the newest
    // turn known.
    int next = 399;
    for (auto _ : state) {
        state.PauseTiming();
        const VelkaHistoryPage page = velkaBenchPage(next, 20, 40);
        next += 19;
        state.ResumeTiming();
        const LeadHistoryResponse response = window.apply(page, QStringLiteral("acct"), false);
        state.PauseTiming();
        // Checked with the timer paused, after every page: 400 turns of 40 messages are 16,000
        // ordinals.
        if (window.turns.size() != 400 || window.ordinals.size() != 16000 || response.cursorReset)
            state.SkipWithError("the window is not full");
        benchmark::DoNotOptimize(response);
        state.ResumeTiming();
    }
}
BENCHMARK(velkaHistoryWindowApply)->Unit(benchmark::kMillisecond);

// 2,000 replay items, half of them lead output, against 2,000 assistant messages of 4 KiB. Most
// output appears in some message, as it does when the transcript has caught up.
void mainActivityItems(benchmark::State& state)
{
    std::vector<LeadHistoryMessage> messages;
    for (int m = 0; m < 2000; ++m) {
        QString text;
        text.reserve(4096);
        // The current length goes into each line, so the lines of one message differ from each
        // other. The last line overshoots and is cut to exactly 4,096 characters.
        while (text.size() < 4096)
            text += QStringLiteral("Message %1 line %2: the importer retried the upload. ").arg(m).arg(text.size());
        text.truncate(4096);
        messages.push_back({QStringLiteral("m%1").arg(m), m, LeadMessageRole::assistant, text, std::nullopt, false});
    }
    std::vector<RuntimeReplayItem> items;
    for (int i = 0; i < 2000; ++i) {
        RuntimeEvent event;
        event.hostId = QStringLiteral("h1");
        event.seq = i + 1;
        event.session = RuntimeIdentity{QStringLiteral("h1"), QStringLiteral("ondrel-lead"), QStringLiteral("s1"),
                                        QStringLiteral("g1")};
        if (i % 2) {
            event.kind = QStringLiteral("ondrel.turn.enqueued");
            event.payload = JSONValue(JSONValue::Object{});
        } else {
            // Only even i get here, and 7 shares no factor with 2,000, so each output draws on a
            // different message. For i = 302 that is message 114, with 200 characters from offset
            // 926. Offsets stay below 3,000, so an excerpt always fits within the 4,096.
            const QString& source = messages[size_t((i * 7) % 2000)].text;
            // One in ten is output the transcript never showed.
            const QString text = i % 20 == 0 ? QStringLiteral("output %1 that no message holds").arg(i)
                                             : source.mid((i * 13) % 3000, 200);
            event.kind = QStringLiteral("ondrel.output");
            event.payload = JSONValue::objectOf({{QStringLiteral("text"), text}});
        }
        items.push_back({event});
    }
    for (auto _ : state)
        benchmark::DoNotOptimize(MainActivityProjection::items(items, messages));
}
BENCHMARK(mainActivityItems)->Unit(benchmark::kMillisecond);

// Display stops after what it keeps, so 16 MiB costs about what 100 KiB does.
void leadTextDisplay(benchmark::State& state)
{
    // Built once per size, outside the loop, so only display is timed.
    const QString text(state.range(0), QLatin1Char('w'));
    for (auto _ : state)
        benchmark::DoNotOptimize(LeadText::display(text));
}
BENCHMARK(leadTextDisplay)->Arg(100 * 1024)->Arg(16 * 1024 * 1024)->Unit(benchmark::kMicrosecond);

const std::vector<Goal> goals = {
    Goal::below("LeadTranscript.apply of a 100-message page into a full transcript (ms)", "leadTranscriptApply",
                "real_ms", 2),
    Goal::below("VelkaHistoryWindow.apply of a 20-turn page into 400 turns (ms)", "velkaHistoryWindowApply",
                "real_ms", 2),
    Goal::below("MainActivityProjection.items over 2,000 replay items (ms)", "mainActivityItems", "real_ms", 20),
    Goal::ratioAtMost("LeadText.display of 16 MiB, against 100 KiB (ratio of times)", "leadTextDisplay/16777216",
                      "leadTextDisplay/102400", "real_ms", 1.2),
};

} // namespace
} // namespace pelorin

int main(int argc, char** argv)
{
    return pelorin::runWithGoals(argc, argv, pelorin::goals);
}
