/*
 * Feeds hand-built runtime events and gap markers through the activity projection and compares the
 * ids or the number of items that come out. feedEvent, feedGap and said build the input, and idsOf
 * reduces a result to its ids so that order and repeats can be checked together. The containment
 * test then runs the text search directly on plain strings. The last test covers the one-line
 * summary, taking the event wording from RuntimeEventCopy.
 */
#include "desktop/conversation/MainActivityProjection.h"
#include "desktop/conversation/TextContainment.h"

#include "client/models/RuntimeEventCopy.h"

#include "ConversationFixtures.h"

#include <gtest/gtest.h>

namespace pelorin {
namespace {

using test::jsonOf;

// The third part of the identity follows the provider's first letter: velka-main gets "main",
// while ondrel-lead and ravlin-lead get "s1". The host goes into both the event and its session,
// so an "h2" event differs from an "h1" event in both places.
RuntimeReplayItem feedEvent(const char* provider, const char* kind, qint64 seq, const char* payload = "{}",
                            const char* host = "h1")
{
    RuntimeEvent event;
    event.hostId = QString::fromUtf8(host);
    event.seq = seq;
    event.session = RuntimeIdentity{QString::fromUtf8(host), QString::fromUtf8(provider),
                                    QString::fromLatin1(provider[0] == 'v' ? "main" : "s1"), "g1"};
    event.kind = QString::fromUtf8(kind);
    event.payload = jsonOf(payload);
    return {event};
}

// The host is fixed to "h1" and the reason to eviction, so two calls with the same bounds build
// equal gaps.
RuntimeReplayItem feedGap(qint64 from, qint64 to)
{
    return {GapMarker{"h1", RuntimeEventGap{from, to, RuntimeEventGap::Reason::evicted}}};
}

// The first field holds "m-" and at most eight characters of the text, so two texts with the same
// beginning would get the same value there.
LeadHistoryMessage said(LeadMessageRole role, const QString& text)
{
    return {QStringLiteral("m-") + text.left(8), 1, role, text, std::nullopt, false};
}

std::vector<QString> idsOf(const std::vector<RuntimeReplayItem>& items)
{
    std::vector<QString> out;
    for (const auto& item : items)
        out.push_back(item.id());
    return out;
}

TEST(MainActivityProjectionTest, OrdersBySequenceAndShowsEachItemOnce)
{
    // Six items go in out of order, with the event at 6 on h1 and the gap at 7 each given twice.
    // Four remain, ordered 6, 6, 7, 8.
    const auto items = MainActivityProjection::items(
        {feedEvent("velka-main", "velka.turn.completed", 8), feedGap(7, 7),
         feedEvent("velka-main", "velka.turn.started", 6), feedEvent("velka-main", "velka.turn.started", 6),
         feedGap(7, 7), feedEvent("velka-main", "velka.turn.accepted", 6, "{}", "h2")},
        {});
    // The expected ids are rebuilt with the kind "x", so they match only while an id does not
    // depend on the kind. Both events at 6 stay because their hosts differ.
    EXPECT_EQ(idsOf(items), (std::vector<QString>{feedEvent("velka-main", "x", 6).id(),
                                                   feedEvent("velka-main", "x", 6, "{}", "h2").id(),
                                                   feedGap(7, 7).id(), feedEvent("velka-main", "x", 8).id()}));
}

TEST(MainActivityProjectionTest, EachProviderKeepsOnlyItsOwnKinds)
{
    struct Case {
        const char* provider;
        const char* kind;
        const char* payload;
        bool shown;
    };
    // The provider's prefix alone is not enough, as velka.unknown.kind shows. Payloads count too:
    // a thread id with a space hides a tool event, and a gap starting at 0 is hidden while one
    // starting at 1 is shown.
    const std::vector<Case> cases{
        {"velka-main", "velka.owner.stopped", "{}", true},
        {"velka-main", "velka.launch.failed", "{}", true},
        {"velka-main", "ondrel.turn.bound", "{}", false},
        {"ondrel-lead", "velka.turn.completed", "{}", false},
        {"ondrel-lead", "ondrel.approval.requested", "{}", true},
        {"ondrel-lead", "ondrel.output", R"({"text":"hello"})", true},
        {"ravlin-lead", "ondrel.output", R"({"text":"hello"})", false},
        {"velka-main", "velka.tool.started", R"({"threadId":"a","turnId":"b","callId":"c"})", true},
        {"velka-main", "velka.tool.started", R"({"threadId":"a b","turnId":"b","callId":"c"})", false},
        {"ondrel-lead", "ondrel.activity.gap", R"({"reason":"owner_retention","fromSeq":1,"toSeq":3})", true},
        {"ondrel-lead", "ondrel.activity.gap", R"({"reason":"owner_retention","fromSeq":0,"toSeq":3})", false},
        {"velka-main", "velka.unknown.kind", "{}", false},
    };
    // Each event is projected alone, so removal of repeats cannot affect the count and 1 or 0
    // means shown or hidden.
    for (const auto& c : cases)
        EXPECT_EQ(MainActivityProjection::items({feedEvent(c.provider, c.kind, 3, c.payload)}, {}).size(),
                  c.shown ? 1u : 0u)
            << c.provider << " " << c.kind << " " << c.payload;
}

TEST(MainActivityProjectionTest, OutputTheTranscriptShowsIsHidden)
{
    const std::vector<LeadHistoryMessage> messages{
        said(LeadMessageRole::assistant, "I ran the tests and all 42 passed on the first try."),
        said(LeadMessageRole::user, "Please deploy the staging build once the checks are green."),
    };
    struct Case {
        const char* text;
        bool shown;
    };
    // Output is hidden when it is one unbroken, case-sensitive part of a single assistant message.
    // The row ending in "Please" runs from the first message into the second, so it stays. Empty
    // text stays as well, although an empty string is contained in any string.
    const std::vector<Case> cases{
        {"all 42 passed", false},
        {"I ran the tests and all 42 passed on the first try.", false},
        {"the tests and all 42 passed on the first", false},
        {"ALL 42 PASSED", true},
        {"deploy the staging build", true},  // only a user message says it
        {"tests and all 42 passed on the first try. Please", true},
        {"", true},
    };
    for (const auto& c : cases) {
        // The text is pasted into the JSON unescaped, so a new case must not contain quotes or
        // backslashes.
        const QByteArray payload = QByteArray(R"({"text":")") + c.text + "\"}";
        EXPECT_EQ(MainActivityProjection::items({feedEvent("ondrel-lead", "ondrel.output", 2, payload.constData())},
                                                messages)
                      .size(),
                  c.shown ? 1u : 0u)
            << c.text;
    }
    // A hidden copy does not use up the key of a later one that is shown.
    const auto items = MainActivityProjection::items(
        {feedEvent("ondrel-lead", "ondrel.output", 2, R"({"text":"all 42 passed"})"),
         feedEvent("ondrel-lead", "ondrel.output", 2, R"({"text":"something new"})")},
        messages);
    EXPECT_EQ(items.size(), 1u);
}

TEST(TextContainmentTest, FindsTextsAtEveryPlace)
{
    const QString first = QStringLiteral("The quick brown fox jumps over the lazy dog, then naps in the warm sun.");
    const QString second = QStringLiteral("0123456789abcdefghijklmnopqrstuvwxyz");
    const std::vector<QStringView> texts{first, second};
    // These two lists grow in step: expected[i] is the answer for sought[i]. The first text has 71
    // characters, so the loops add 42 starts times 30 lengths, 1260 entries.
    std::vector<QString> sought;
    std::vector<bool> expected;
    // Every start and every length from 1 to 30 inside the first text, at every alignment.
    for (qsizetype start = 0; start + 30 <= first.size(); ++start)
        for (qsizetype length = 1; length <= 30; ++length) {
            sought.push_back(first.mid(start, length));
            expected.push_back(true);
        }
    sought.push_back(first);
    expected.push_back(true);
    // This match ends on the last character of the second text, which catches a search that stops
    // too early.
    sought.push_back(second.right(20));
    expected.push_back(true);
    sought.push_back(first.right(10) + second.left(10));  // across two texts is not inside one
    expected.push_back(false);
    sought.push_back(first + QStringLiteral("!"));
    expected.push_back(false);
    // The first text contains "the lazy " but continues with "dog", so matching only the beginning
    // would wrongly succeed here.
    sought.push_back(QStringLiteral("the lazy cat"));
    expected.push_back(false);
    sought.push_back(QStringLiteral("THE QUICK BROWN FOX JUMPS"));
    expected.push_back(false);
    sought.push_back(QStringLiteral("fox jumps over the lazy dog"));
    expected.push_back(true);

    // The views borrow the characters held by sought, so sought must stay alive and unchanged
    // while they are in use.
    std::vector<QStringView> views(sought.begin(), sought.end());
    const std::vector<bool> found = containedIn(views, texts);
    ASSERT_EQ(found.size(), expected.size());
    for (size_t i = 0; i < found.size(); ++i)
        EXPECT_EQ(found[i], expected[i]) << sought[i].toStdString();
    // With no texts to search, the result still has one entry per sought string.
    EXPECT_EQ(containedIn({QStringView(first)}, {}), std::vector<bool>{false});
}

TEST(MainActivityTextTest, TheLineNamesTheNewestEventAndTheCount)
{
    // The lambda returns the event by value, so it outlives the temporary item it is read from.
    const auto event = [](const char* kind, qint64 seq) { return *feedEvent("velka-main", kind, seq).event(); };
    const QString newest = RuntimeEventCopy::describe(u"velka.turn.completed");
    EXPECT_EQ(MainActivityText::line({event("velka.turn.completed", 4)}, false), newest);
    // Two events share the highest sequence, 9, and the one given first supplies the wording. The
    // count appears here for three events but not for the single event above.
    EXPECT_EQ(MainActivityText::line({event("velka.turn.started", 3), event("velka.turn.completed", 9),
                                      event("velka.turn.accepted", 9)},
                                     true),
              newest + QStringLiteral(" · 3 reports · some activity could not be read"));
    EXPECT_EQ(MainActivityText::line({}, false), std::nullopt);
    // With no events, the note stands alone without a leading separator.
    EXPECT_EQ(MainActivityText::line({}, true), QStringLiteral("some activity could not be read"));
}

} // namespace
} // namespace pelorin
