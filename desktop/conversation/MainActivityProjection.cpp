/*
 * Turns a session's replay items into the rows of the activity feed, and a batch of events into
 * one line of text. The projection works in stages over pointers into its input: sort by position,
 * drop what shownEvent() rejects, mark lead output that an assistant message already contains,
 * then copy out the rest once per key. Hiding is recorded by candidate index, so the candidate
 * list must not change between marking and copying. The summary line is built apart from these
 * stages, and neither part keeps state between calls.
 */
#include "desktop/conversation/MainActivityProjection.h"

#include "client/models/RuntimeEventCopy.h"
#include "desktop/conversation/ManagedToolActivity.h"
#include "desktop/conversation/TextContainment.h"

#include <QLatin1StringView>
#include <QSet>
#include <QStringList>

#include <algorithm>
#include <array>

namespace pelorin {

namespace {

using Latin1 = QLatin1StringView;

// Kinds are matched whole and case-sensitively, so an event of this provider with a kind absent
// here stays out of the feed unless it is a tool row or labelled gap.
constexpr std::array<const char*, 10> mainAgentKinds{
    "velka.turn.started",     "velka.turn.accepted",      "velka.turn.completed", "velka.approval.pending",
    "velka.approval.accepted", "velka.approval.resolved", "velka.provider.disconnected", "velka.launch.failed",
    "velka.effect.unresolved", "velka.owner.stopped"};
constexpr std::array<const char*, 7> leadPersonaKinds{
    "ondrel.output",         "ondrel.turn.bound",     "ondrel.turn.enqueued",     "ondrel.session.started",
    "ondrel.turn.completed", "ondrel.approval.requested", "ondrel.approval.resolved"};

template <size_t N>
bool listed(const std::array<const char*, N>& kinds, const QString& kind)
{
    return std::any_of(kinds.begin(), kinds.end(), [&](const char* known) { return kind == Latin1(known); });
}

bool shownEvent(const RuntimeEvent& event)
{
    // Tool rows and labelled gaps pass before the provider is looked at, so they show even for a
    // provider without a kind list below.
    if (ManagedToolActivity::present(event) || ManagedActivityGap::label(event))
        return true;
    const QString& provider = event.session.provider;
    if (provider == Latin1("ondrel-lead"))
        return listed(leadPersonaKinds, event.kind);
    if (provider == Latin1("velka-main"))
        return listed(mainAgentKinds, event.kind);
    return false;
}

// The text an "ondrel.output" event carries, when it could be hidden behind a transcript message.
const QString* outputText(const RuntimeEvent& event)
{
    if (event.kind != Latin1("ondrel.output"))
        return nullptr;
    const JSONValue* text = event.payload.member(QStringLiteral("text"));
    return text && text->string() && !text->string()->isEmpty() ? text->string() : nullptr;
}

} // namespace

std::vector<RuntimeReplayItem> MainActivityProjection::items(const std::vector<RuntimeReplayItem>& input,
                                                             const std::vector<LeadHistoryMessage>& messages)
{
    std::vector<const RuntimeReplayItem*> sorted;
    sorted.reserve(input.size());
    for (const RuntimeReplayItem& item : input)
        sorted.push_back(&item);
    // Items at equal positions keep their input order, so of two such copies with one key, the
    // earlier in the input survives the duplicate check.
    std::stable_sort(sorted.begin(), sorted.end(), [](const RuntimeReplayItem* a, const RuntimeReplayItem* b) {
        return a->position() < b->position();
    });

    std::vector<const RuntimeReplayItem*> candidates;
    candidates.reserve(sorted.size());
    for (const RuntimeReplayItem* item : sorted)
        if (item->gap() || shownEvent(*item->event()))
            candidates.push_back(item);

    // Output the transcript already shows is found in one pass over the assistant's messages.
    std::vector<QStringView> outputs;
    // Leads from an output back to its candidate: for a gap, an output, a turn event and another
    // output, this holds 1 and 3, so shown[1] decides hidden[3].
    std::vector<size_t> outputOf;
    for (size_t i = 0; i < candidates.size(); ++i)
        if (const RuntimeEvent* event = candidates[i]->event())
            if (const QString* text = outputText(*event); text && event->session.provider == Latin1("ondrel-lead")) {
                outputOf.push_back(i);
                outputs.push_back(*text);
            }
    std::vector<bool> hidden(candidates.size(), false);
    if (!outputs.empty()) {
        std::vector<QStringView> assistantTexts;
        for (const LeadHistoryMessage& message : messages)
            if (message.role == LeadMessageRole::assistant)
                assistantTexts.push_back(message.text);
        const std::vector<bool> shown = containedIn(outputs, assistantTexts);
        for (size_t k = 0; k < outputs.size(); ++k)
            hidden[outputOf[k]] = shown[k];
    }

    std::vector<RuntimeReplayItem> result;
    QSet<QString> seen;
    for (size_t i = 0; i < candidates.size(); ++i) {
        if (hidden[i])
            continue;
        const RuntimeReplayItem& item = *candidates[i];
        // Host and sequence number together name an event: number 7 from two hosts gives two rows,
        // while a repeat of the same pair is skipped.
        const QString key = item.gap() ? item.gap()->id()
                                       : item.event()->hostId + QLatin1Char(':') + QString::number(item.event()->seq);
        if (seen.contains(key))
            continue;
        seen.insert(key);
        result.push_back(item);
    }
    return result;
}

// The highest seq supplies the wording wherever it stands in the list: seqs 4, 9 and 7 give the
// description of 9, then "3 reports". A single event gets no count.
std::optional<QString> MainActivityText::line(const std::vector<RuntimeEvent>& events, bool hasGap)
{
    QStringList parts;
    if (!events.empty()) {
        const RuntimeEvent* newest = &events.front();
        for (const RuntimeEvent& event : events)
            if (event.seq > newest->seq)
                newest = &event;
        parts << RuntimeEventCopy::describe(newest->kind);
        if (events.size() > 1)
            parts << QString::number(events.size()) + QStringLiteral(" reports");
    }
    if (hasGap)
        parts << QStringLiteral("some activity could not be read");
    if (parts.isEmpty())
        return std::nullopt;
    return parts.join(QStringLiteral(" · "));
}

} // namespace pelorin
