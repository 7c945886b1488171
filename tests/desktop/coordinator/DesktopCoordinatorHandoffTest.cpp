/*
 * Drives a DesktopCoordinator over fakes and checks where the desk ends up: first for handoffs
 * that name a gateway, then for opened sessions, board rows and panes. A handoff test seeds its
 * stored state, calls build() and sends a route before or after firstRead(), since a route may
 * have to wait for that read. Gateway ids are matched to computers through a record in the
 * preferences, which outlives a coordinator. The outcome shows in the coordinator's place, panes,
 * sheet, selection and notice, and in the selections the fake question store logs. Handoff tables
 * that run several cases drop the old coordinator before seeding the next.
 */
#include "client/models/UuidText.h"
#include "tests/desktop/coordinator/CoordinatorHarness.h"

#include <QJsonObject>

namespace pelorin::test {
namespace {

using P = DeskPlace;
using W = DeskWorkPane;
using S = DeskSettingsPane;

// The digits are lower case on purpose: upperUuidText() gives the upper-case form that the record
// and the questions carry, so a comparison of raw text would tell the two apart.
const QUuid gatewayA = QUuid::fromString(QLatin1StringView("a0000000-0000-4000-8000-00000000000a"));
const QUuid gatewayB = QUuid::fromString(QLatin1StringView("b0000000-0000-4000-8000-00000000000b"));
// No test pairs a computer with this id beforehand; it serves as the unknown gateway, and once as
// the new id a computer reports.
const QUuid gatewayGone = QUuid::fromString(QLatin1StringView("c0000000-0000-4000-8000-00000000000c"));

// The gateway record is keyed by id and address together. The same computer under a new address
// therefore has a new key, and an entry under the old address no longer speaks for it; moveAway()
// relies on this.
QString key(const Host& host)
{
    return upperUuidText(host.id) + u'|' + host.baseURL;
}

// Builds a question that a handoff can land on: kind "question", status "waiting", and the gateway
// in upper-case text. Tests that need one that can't be opened change a single field afterwards,
// so that field alone explains the result.
DeskQuestion question(const Host& host, const QUuid& gateway, const char* id, const char* revision,
                      const char* status = "waiting")
{
    DeskQuestion q;
    q.host = host;
    q.item.id = QString::fromLatin1(id);
    q.item.revision = QString::fromLatin1(revision);
    // The item names the gateway and not host.id. The two ids differ, and a handoff knows just the
    // gateway's.
    q.item.hostId = upperUuidText(gateway);
    q.item.status = QString::fromLatin1(status);
    q.item.kind = QStringLiteral("question");
    q.provider = QStringLiteral("Codex");
    return q;
}

// Spells out the key the question store is expected to be given: computer id, address, question id
// and revision, joined by '|'. The revision is part of it, so a revised question has another key.
QString questionKey(const DeskQuestion& q)
{
    return key(q.host) + u'|' + q.item.id + u'|' + q.item.revision;
}

// make() returns an optional, so building a route also checks that the combination of parts is
// accepted. A question route sets the decision, a project route the project, and a session route
// the session alone.
DesktopHandoffRoute route(const QUuid& gateway, std::optional<QString> project, std::optional<QString> decision,
                          std::optional<RuntimeIdentity> session = std::nullopt)
{
    auto made = DesktopHandoffRoute::make(gateway, project, decision, std::nullopt, session);
    EXPECT_TRUE(made.has_value());
    return *made;
}

// The engine and the last part are fixed, so two identities made here differ by host id or native
// id and by nothing else.
RuntimeIdentity identity(const QString& hostId, const char* nativeId)
{
    return RuntimeIdentity{hostId, QStringLiteral("codex"), QString::fromLatin1(nativeId), QStringLiteral("g1")};
}

// Fixture for the handoff tests. The record lives in the harness's preferences and not in the
// coordinator, so it can be seeded before build() and read back after the coordinator is gone.
class CoordinatorHandoff : public CoordinatorHarness {
protected:
    // The gateway ids each computer reported, as an earlier read would have recorded them.
    void knownGateways(std::vector<std::pair<Host, QUuid>> known)
    {
        QJsonObject record;
        for (const auto& [host, gateway] : known)
            record.insert(key(host), upperUuidText(gateway));
        defaults->setValue(QString(DesktopCoordinator::handoffHostsKey), record);
    }

    // A stored value that is not a JSON object reads back as an empty object, so a comparison with
    // the expected entries also fails when the value has the wrong type.
    QJsonObject handoffRecord() const
    {
        return defaults->value(QString(DesktopCoordinator::handoffHostsKey)).toObject();
    }

    // A first full read, after which every handoff resolves at once.
    void firstRead()
    {
        coordinator->attachWindow(window);
        clock.settle();
        ASSERT_TRUE(coordinator->hasHandoffSnapshot());
    }

    // Keeps the computer's id and changes its address. For alpha, the key goes from "ID|address"
    // to "ID|address/moved", which is what makes its recorded gateway id obsolete.
    void moveAway(const Host& host)
    {
        Host moved = host;
        moved.baseURL += QStringLiteral("/moved");
        ASSERT_TRUE(started(coordinator->hosts().update(moved, std::nullopt))->done);
        clock.settle();
    }

    // One id per test, reused by each coordinator a table test builds.
    const QUuid window = QUuid::createUuid();
};

TEST_F(CoordinatorHandoff, OnlyTheLatestPendingHandoffIsApplied)
{
    knownGateways({{alpha, gatewayA}, {beta, gatewayB}});
    auto& desk = build();
    const auto first = question(alpha, gatewayA, "d1", "r1");
    const auto second = question(beta, gatewayB, "d2", "r2");
    // Both questions are there to be found. A single selection at the end thus shows that the
    // first handoff was replaced, not that its question was missing.
    factory->inbox->held = {first, second};

    desk.receiveHandoff(route(gatewayA, std::nullopt, QStringLiteral("d1")));
    desk.receiveHandoff(route(gatewayB, std::nullopt, QStringLiteral("d2")));
    EXPECT_TRUE(desk.handoffReceived());
    ASSERT_TRUE(desk.pendingHandoff().has_value());
    // A pending handoff is one slot and not a queue: the route to gatewayB has overwritten the one
    // to gatewayA.
    EXPECT_EQ(desk.pendingHandoff()->hostID(), gatewayB);
    EXPECT_TRUE(factory->questions->selections.empty());  // nothing applied before the first read
    EXPECT_EQ(desk.deskSheet(), std::nullopt);

    firstRead();
    EXPECT_FALSE(desk.pendingHandoff().has_value());
    // The size is asserted before the element is used, and a count of 1 also rules out that d1 was
    // opened on the way to d2.
    ASSERT_EQ(factory->questions->selections.size(), 1u);
    EXPECT_EQ(factory->questions->selections[0].first, questionKey(second));
    EXPECT_EQ(desk.hosts().selectedHostId(), beta.id);
    EXPECT_EQ(desk.place(), P::today);
    EXPECT_EQ(desk.deskSheet(), DeskSheet::questions);
    EXPECT_EQ(desk.handoffNotice(), std::nullopt);
}

TEST_F(CoordinatorHandoff, WhatWaitsForTheFirstReadAndWhatResolvesAtOnce)
{
    // A question or a session waits even when its gateway is recorded, since the items themselves
    // come from the read. A project needs just the computer: with beta recorded and gatewayA asked
    // for, the answer is already known, while an empty record leaves it open.
    struct Case {
        const char* name;
        std::vector<std::pair<Host, QUuid>> known;
        DesktopHandoffRoute handoff;
        bool waits;
    };
    const std::vector<Case> cases{
        {"a question", {{alpha, gatewayA}}, route(gatewayA, std::nullopt, QStringLiteral("d1")), true},
        {"a session", {{alpha, gatewayA}}, route(gatewayA, std::nullopt, std::nullopt,
                                                   identity(upperUuidText(gatewayA), "n1")), true},
        {"a project without any known computer", {}, route(gatewayA, QStringLiteral("web"), std::nullopt), true},
        {"a project with a known computer", {{beta, gatewayB}}, route(gatewayA, QStringLiteral("web"), std::nullopt),
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The old coordinator goes before the record changes, so it can neither see nor overwrite
        // what the next case seeds.
        coordinator.reset();
        knownGateways(c.known);
        auto& desk = build();
        desk.receiveHandoff(c.handoff);
        // The two outcomes exclude each other here: a waiting route has given no notice yet, and a
        // route answered at once leaves its notice and nothing pending.
        EXPECT_EQ(desk.pendingHandoff().has_value(), c.waits);
        EXPECT_EQ(desk.handoffNotice().has_value(), !c.waits);
    }
}

TEST_F(CoordinatorHandoff, AHandoffToAnUnknownComputerGivesItsNoticeAndStays)
{
    const QString notice = QStringLiteral("Your phone was looking at a different computer.");

    // After the first read, a gateway id that no paired computer reported.
    knownGateways({{alpha, gatewayA}});
    auto& desk = build();
    firstRead();
    // Starts away from Today, where a question handoff would lead. Staying in Work then shows that
    // the failed handoff did not move the desk.
    desk.go({P::work, W::sessions});
    desk.receiveHandoff(route(gatewayGone, std::nullopt, QStringLiteral("d1")));
    EXPECT_EQ(desk.handoffNotice(), notice);
    EXPECT_EQ(desk.place(), P::work);
    EXPECT_FALSE(desk.pendingHandoff().has_value());

    // The next handoff replaces the notice; one that lands clears it.
    factory->inbox->held = {question(alpha, gatewayA, "d1", "r1")};
    // This time the gateway is alpha's and d1 is in the inbox, so the same kind of route lands.
    // The notice has to go with it, or the desk would show the question beside a message about
    // another computer.
    desk.receiveHandoff(route(gatewayA, std::nullopt, QStringLiteral("d1")));
    EXPECT_EQ(desk.handoffNotice(), std::nullopt);
    EXPECT_EQ(desk.place(), P::today);
}

TEST_F(CoordinatorHandoff, WithoutPairedComputersAHandoffResolvesAtOnce)
{
    // The demo computer does not count as paired. With no paired computer there is nothing a first
    // read could bring, so waiting for it would leave the handoff pending for no gain.
    saveHosts({Host::demo()});
    auto& desk = build();
    desk.receiveHandoff(route(gatewayA, std::nullopt, QStringLiteral("d1")));
    EXPECT_FALSE(desk.pendingHandoff().has_value());
    EXPECT_EQ(desk.handoffNotice(), QStringLiteral("Your phone was looking at a different computer."));
}

TEST_F(CoordinatorHandoff, AComputerUnpairedDuringThisLaunchIsAnsweredAtOnce)
{
    knownGateways({{alpha, gatewayA}, {beta, gatewayB}});
    auto& desk = build();
    moveAway(alpha);  // its record under the old address is dropped

    // Compares the whole record: alpha's entry is gone under the old key, was not carried over to
    // the new one, and beta's is untouched. No read has run yet, so the change of address alone
    // did this.
    EXPECT_EQ(handoffRecord(), (QJsonObject{{key(beta), upperUuidText(gatewayB)}}));
    // A question route normally waits for the first read, as the table above shows. Here it is
    // answered before one, because the gateway's computer was dropped from the record while this
    // coordinator was running.
    desk.receiveHandoff(route(gatewayA, std::nullopt, QStringLiteral("d1")));
    EXPECT_FALSE(desk.pendingHandoff().has_value());
    EXPECT_EQ(desk.handoffNotice(), QStringLiteral("Your phone was looking at a different computer."));

    // Once the computer reports that gateway id again, such a handoff waits for the read as before.
    factory->runtime->statusHostIDs[desk.pairedHosts()[0].id] = upperUuidText(gatewayA);
    firstRead();
    EXPECT_EQ(handoffRecord().value(key(desk.pairedHosts()[0])).toString(), upperUuidText(gatewayA));
    // firstRead() has already given this coordinator its snapshot, so it would resolve the route
    // at once. A new one starts without a snapshot, takes the record from the preferences and has
    // to wait.
    coordinator.reset();
    build().receiveHandoff(route(gatewayA, std::nullopt, QStringLiteral("d1")));
    EXPECT_TRUE(coordinator->pendingHandoff().has_value());
}

TEST_F(CoordinatorHandoff, AFullReadRecordsEachComputersGatewayIdInCanonicalForm)
{
    // A string stands where an object is expected. The read must replace it with a proper record
    // and not fail on it or keep it.
    defaults->setValue(QString(DesktopCoordinator::handoffHostsKey), QJsonValue(QStringLiteral("not a record")));
    auto& desk = build();
    // Alpha reports lower-case text, which is accepted and stored in upper case. Beta's braces are
    // a form that QUuid::fromString() would parse, so a check that merely parses the id would let
    // it through.
    factory->runtime->statusHostIDs = {{alpha.id, QStringLiteral("a0000000-0000-4000-8000-00000000000a")},
                                       {beta.id, QStringLiteral("{b0000000-0000-4000-8000-00000000000b}")}};
    firstRead();
    // Beta's id is not canonical UUID text, so nothing is recorded for it.
    EXPECT_EQ(handoffRecord(), (QJsonObject{{key(alpha), upperUuidText(gatewayA)}}));
    EXPECT_EQ(desk.handoffNotice(), std::nullopt);
}

// Preferences that count the writes of the gateway record.
class CountingPreferences final : public InMemoryPreferencesStore {
public:
    using InMemoryPreferencesStore::InMemoryPreferencesStore;
    bool setValue(const QString& key, const QJsonValue& value) override
    {
        // Other keys pass through uncounted, since the coordinator may store further preferences
        // during a read.
        if (key == QString(DesktopCoordinator::handoffHostsKey))
            ++handoffWrites;
        return InMemoryPreferencesStore::setValue(key, value);
    }
    // Also counts the writes that knownGateways() makes, so a test sets it back to zero after
    // seeding.
    int handoffWrites = 0;
};

// Each case does two full reads and expects at most one write between them: the ids of all
// computers go out together, and a second read with the same answers writes nothing.
TEST_F(CoordinatorHandoff, TheGatewayRecordIsWrittenOncePerReadAndOnlyWhenAnIdChanged)
{
    // Lower case, while the record holds upper case. The case "read again as recorded" expects 0
    // writes, which works only if ids are compared after they are brought to one form.
    const QString canonicalB = QStringLiteral("b0000000-0000-4000-8000-00000000000b");
    struct Case {
        const char* name;
        std::vector<std::pair<Host, QUuid>> recorded;
        std::map<QUuid, QString> reported;
        int writes;  // over a first read and one more
        QJsonObject record;
    };
    const QJsonObject both{{key(alpha), upperUuidText(gatewayA)}, {key(beta), upperUuidText(gatewayB)}};
    // In "one gateway changed", alpha's id matches and beta's goes from gatewayB to gatewayGone:
    // the first read writes once, the second finds nothing new, so the total is 1. In the last
    // case beta's id is refused, which must not count as a change, so the total is 0.
    const std::vector<Case> cases = {
        {"first read", {}, {{alpha.id, upperUuidText(gatewayA)}, {beta.id, canonicalB}}, 1, both},
        {"read again as recorded", {{alpha, gatewayA}, {beta, gatewayB}},
         {{alpha.id, upperUuidText(gatewayA)}, {beta.id, canonicalB}}, 0, both},
        {"one gateway changed", {{alpha, gatewayA}, {beta, gatewayB}},
         {{alpha.id, upperUuidText(gatewayA)}, {beta.id, upperUuidText(gatewayGone)}}, 1,
         QJsonObject{{key(alpha), upperUuidText(gatewayA)}, {key(beta), upperUuidText(gatewayGone)}}},
        {"an id not in canonical form beside one as recorded", {{alpha, gatewayA}},
         {{alpha.id, upperUuidText(gatewayA)}, {beta.id, QStringLiteral("{b0000000-0000-4000-8000-00000000000b}")}}, 0,
         QJsonObject{{key(alpha), upperUuidText(gatewayA)}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        coordinator.reset();
        // Lets work that the dropped coordinator left on the clock run out before the store is
        // exchanged.
        clock.settle();
        // Starts from the values held so far, so the saved computers carry over into the new
        // store.
        auto counting = std::make_shared<CountingPreferences>(defaults->values());
        defaults = counting;
        // The values just taken over include the record of the previous case; "first read" and the
        // other cases must not inherit it.
        defaults->remove(QString(DesktopCoordinator::handoffHostsKey));
        if (!c.recorded.empty())
            knownGateways(c.recorded);
        // Seeding went through setValue() as well, so the count starts here, after the setup and
        // before the coordinator exists.
        counting->handoffWrites = 0;
        auto& desk = build();
        factory->runtime->statusHostIDs = c.reported;
        firstRead();
        // The second read. Without it a write on every read would go unnoticed in the cases that
        // expect 1.
        ASSERT_TRUE(started(desk.refresh())->done);
        clock.settle();
        EXPECT_EQ(counting->handoffWrites, c.writes);
        EXPECT_EQ(handoffRecord(), c.record);
    }
}

// A session handoff carries a runtime identity, and the session is found through the runtime
// records it holds. The computer is found separately by gateway, which is why the desk still goes
// to that computer's sessions when no record matches.
TEST_F(CoordinatorHandoff, ASessionHandoffSelectsTheRecordThatNamesIt)
{
    struct Case {
        const char* name;
        QString recordHost;
        std::optional<SessionDestination> selected;
    };
    // Both host id and native id have to agree. In the second case the record has "n1" but the
    // host id "studio", so it does not name this session.
    const RuntimeIdentity wanted = identity(upperUuidText(gatewayA), "n1");
    const std::vector<Case> cases{
        {"the record names the phone's gateway", upperUuidText(gatewayA),
         SessionDestination{alpha.id, {QStringLiteral("runtime:") + wanted.id()}, std::nullopt}},
        {"the record's host id is not a UUID", QStringLiteral("studio"), std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        coordinator.reset();
        knownGateways({{alpha, gatewayA}});
        auto& desk = build();
        firstRead();
        UnifiedSession session;
        session.host = alpha;
        session.aliases = {QStringLiteral("s1")};
        // The matching identity comes second, after one of another host, so a search that looked
        // at the first record alone would find nothing.
        for (const RuntimeIdentity& named : {identity(QStringLiteral("other"), "n0"), identity(c.recordHost, "n1")}) {
            RuntimeSession record;
            record.identity = named;
            session.runtimeRecords.push_back(record);
        }
        factory->inventory->sessions = {session};
        // Starts with another place, another pane and an open sheet, so that each expectation
        // below needs a real change.
        desk.go({P::settings, {}, S::about, DeskSheet::assistant});

        desk.receiveHandoff(route(gatewayA, std::nullopt, std::nullopt, wanted));
        // The selection holds the alias built from the identity, "runtime:" and its id, and not
        // the session's own alias "s1". Whether it is a detected process is left unset, since a
        // handoff does not say.
        EXPECT_EQ(desk.selectedSession(), c.selected);
        EXPECT_EQ(desk.hosts().selectedHostId(), alpha.id);
        EXPECT_EQ(desk.place(), P::work);
        EXPECT_EQ(desk.workPane(), W::sessions);
        EXPECT_EQ(desk.deskSheet(), std::nullopt);
    }
}

TEST_F(CoordinatorHandoff, AnAnswerBeingSentKeepsTheDeskWhereItIs)
{
    knownGateways({{alpha, gatewayA}});
    auto& desk = build();
    firstRead();
    // The question is present and waiting, so this handoff would land. The send in progress is the
    // one thing that holds it back.
    factory->inbox->held = {question(alpha, gatewayA, "d1", "r1")};
    factory->questions->isSending = true;
    desk.go({P::work, W::terminal});

    desk.receiveHandoff(route(gatewayA, std::nullopt, QStringLiteral("d1")));
    EXPECT_EQ(desk.handoffNotice(),
              QStringLiteral("Your answer is still being sent. Open the phone link again when it finishes."));
    EXPECT_EQ(desk.place(), P::work);
    // Moving the selection would take the question away from under the answer being sent, so the
    // store must not be asked for any selection, not even an empty one.
    EXPECT_TRUE(factory->questions->selections.empty());
}

TEST_F(CoordinatorHandoff, AQuestionNoLongerWaitingOpensTheComputersQuestionsWithANotice)
{
    // Each change breaks one condition of a question that would otherwise open: its status, its
    // kind, its expiry, or that no answer has been acknowledged.
    struct Case {
        const char* name;
        std::function<void(DeskQuestion&)> change;
    };
    const std::vector<Case> cases{
        {"answered", [](DeskQuestion& q) { q.item.status = QStringLiteral("answered"); }},
        {"a notice", [](DeskQuestion& q) { q.item.kind = QStringLiteral("notice"); }},
        {"expired", [](DeskQuestion& q) { q.item.expiresAt = 1000.0; }},
        {"answer acknowledged", [](DeskQuestion& q) { q.answerAcknowledged = true; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        coordinator.reset();
        knownGateways({{alpha, gatewayA}});
        auto& desk = build();
        firstRead();
        auto q = question(alpha, gatewayA, "d1", "r1");
        c.change(q);
        factory->inbox->held = {q};
        desk.receiveHandoff(route(gatewayA, std::nullopt, QStringLiteral("d1")));
        EXPECT_EQ(desk.handoffNotice(), QStringLiteral("This question is no longer waiting."));
        ASSERT_EQ(factory->questions->selections.size(), 1u);
        // One selection is logged, but without a key: the sheet opens on the computer's questions
        // with none of them picked. An empty log would mean the sheet opened without the store
        // being told.
        EXPECT_EQ(factory->questions->selections[0].first, std::nullopt);
        EXPECT_EQ(desk.deskSheet(), DeskSheet::questions);
    }
}

// ---- navigation and work routes -------------------------------------------------------------

class CoordinatorWorkRoutes : public CoordinatorHarness {
protected:
    static UnifiedSession session(const Host& host, AliasSet aliases)
    {
        UnifiedSession s;
        s.host = host;
        s.aliases = std::move(aliases);
        return s;
    }

    // A process seen running, whose one inventory row lists `listed` among its aliases.
    static UnifiedSession process(const Host& host, qint64 pid, AliasSet aliases,
                                  std::optional<QString> listed)
    {
        // The session and its inventory row have separate alias lists. A detected process is
        // looked up by what the row lists, so a test can give the session a process key that the
        // row leaves out.
        InventorySession row;
        row.kind = InventoryKind::detectedProcess;
        row.engine.id = EngineId::codex;
        row.observation = SessionObservation::unresolved;
        row.pid = pid;
        row.startedTs = 1700000000.0;
        // Without a listed alias the row's list stays unset and is not an empty list.
        if (listed)
            row.aliases = std::vector<QString>{*listed};
        UnifiedSession s = session(host, std::move(aliases));
        s.inventory = {row};
        return s;
    }
};

// Two sessions share one id, and the one listed first belongs to a computer that is not paired.
// Opening has to pass over it and still find the paired one.
TEST_F(CoordinatorWorkRoutes, OpeningASessionSelectsItOnAPairedComputerOnly)
{
    auto& desk = build();
    // The same computer id under another name and address is no paired computer.
    const Host stranger{beta.id, QStringLiteral("Gone"), QStringLiteral("https://gone.example")};
    const auto wanted = session(beta, {"runtime:b"});
    factory->inventory->sessions = {session(stranger, {"runtime:b"}), wanted, session(alpha, {"runtime:a"})};
    // Confirms the premise: the ids do collide, so the lookup by id meets the stranger's session
    // before the wanted one.
    ASSERT_EQ(factory->inventory->sessions[0].id(), wanted.id());
    desk.go({P::today, {}, {}, DeskSheet::questions});
    desk.openSession(wanted.id());
    EXPECT_EQ(desk.selectedSession(), (SessionDestination{beta.id, {"runtime:b"}, false}));
    EXPECT_EQ(desk.place(), P::work);
    EXPECT_EQ(desk.workPane(), W::sessions);
    EXPECT_EQ(desk.deskSheet(), std::nullopt);
    // Found by the computer's id alone: with the stranger gone, the selection names one session.
    EXPECT_EQ(desk.currentSession(), std::nullopt);
    // Both sessions carry the same computer id and alias, so the selection was ambiguous and gave
    // no current session. With one left it resolves, without being selected again.
    factory->inventory->sessions.erase(factory->inventory->sessions.begin());
    EXPECT_EQ(desk.currentSession(), wanted);

    desk.go({P::today});
    // An unknown id is a plain no-op: the place does not change and the earlier selection on beta
    // survives.
    desk.openSession(QStringLiteral("missing"));
    EXPECT_EQ(desk.place(), P::today);
    EXPECT_EQ(desk.selectedSession()->hostID, beta.id);
}

TEST_F(CoordinatorWorkRoutes, TheCurrentSessionIsTheOneSessionSharingAnAlias)
{
    auto& desk = build();
    // A process key is made of the engine, the pid and the start time in whole seconds: codex, 42
    // and 1700000000.0 give "process:codex:42:1700000000". It has to agree with what process()
    // puts into the row.
    const QString listedKey = QStringLiteral("process:codex:42:1700000000");
    const QString unlistedKey = QStringLiteral("process:codex:43:1700000000");
    const auto s1 = session(alpha, {"runtime:a", "shared"});
    const auto detected = process(alpha, 42, {listedKey}, listedKey);
    // Its record does not list its own process key, so nothing names it by process.
    const auto unlisted = process(alpha, 43, {unlistedKey}, std::nullopt);
    // "runtime:a" occurs on alpha and on beta, so the computer must count in the match; "shared"
    // occurs twice on alpha, so no single session can be named by it.
    factory->inventory->sessions = {s1, session(alpha, {"runtime:b", "shared"}), session(beta, {"runtime:a"}),
                                    detected, unlisted};

    struct Case {
        const char* name;
        std::optional<SessionDestination> selection;
        std::optional<UnifiedSession> current;
    };
    const std::vector<Case> cases{
        {"nothing selected", std::nullopt, std::nullopt},
        {"one alias on that computer", SessionDestination{alpha.id, {"runtime:a"}, false}, s1},
        {"an alias two sessions share", SessionDestination{alpha.id, {"shared"}, false}, std::nullopt},
        {"a detected process by its process key", SessionDestination{alpha.id, {listedKey}, true}, detected},
        {"a detected process whose key its records do not list", SessionDestination{alpha.id, {unlistedKey}, true},
         std::nullopt},
        {"a process key of a selection that is no detected process", SessionDestination{alpha.id, {listedKey}, false},
         std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // All cases use one desk, and a selection stays until the next one. The case with nothing
        // selected skips this block and so has to come first.
        if (c.selection) {
            // Selected through a session that carries the wanted aliases, listed first and gone again
            // at once.
            const AliasSet wanted(c.selection->aliases.begin(), c.selection->aliases.end());
            // The kind of probe decides the flag in the selection: a process gives true, a plain
            // session gives false. Its pid 7 matches no other row, so the probe brings nothing but
            // the aliases and the flag.
            auto probe = c.selection->detectedProcess == true ? process(alpha, 7, wanted, std::nullopt)
                                                              : session(alpha, wanted);
            auto& sessions = factory->inventory->sessions;
            sessions.insert(sessions.begin(), probe);
            desk.openSession(probe.id());
            sessions.erase(sessions.begin());
            // Checks the selection before the lookup, so a failure further down is a failure of
            // currentSession() and not of the way the selection was made.
            ASSERT_EQ(desk.selectedSession(), c.selection);
        }
        EXPECT_EQ(desk.currentSession(), c.current);
    }
}

// A row is resolved in steps: a session that serves its lane, then the one question waiting in its
// project if the row waits on the owner, then the project itself. Each row below rules out one
// more step.
TEST_F(CoordinatorWorkRoutes, ABoardRowOpensItsSessionItsQuestionOrItsProject)
{
    auto& desk = build();
    const auto live = session(alpha, {"runtime:a"});
    factory->inventory->sessions = {live};
    DeskQuestion waiting;
    waiting.host = beta;
    waiting.item.id = QStringLiteral("d7");
    waiting.item.revision = QStringLiteral("r3");
    waiting.item.project = QStringLiteral("web");
    factory->inbox->confirmed = {waiting};

    // A row of project "web" whose worker serves the given lane.
    const auto row = [](std::optional<QString> lane, WorkBoardState state) {
        // The project id equals the project of the waiting question; that is the link from a row
        // to a question, as the row carries no question id.
        ActiveWorkRow made;
        made.projectId = QStringLiteral("web");
        made.projectName = made.projectId;
        made.card.taskId = QStringLiteral("t1");
        made.card.laneId = std::move(lane);
        made.state = state;
        return made;
    };

    // The row waits on the owner and a question of its project is waiting, yet the live session
    // wins.
    desk.openWorkRow(row(QStringLiteral("runtime:a"), WorkBoardState::waitingOnYou));
    EXPECT_EQ(desk.selectedSession()->hostID, alpha.id);
    EXPECT_EQ(desk.workPane(), W::sessions);

    desk.openWorkRow(row(QStringLiteral("ended"), WorkBoardState::waitingOnYou));
    // A count of 1 covers both rows so far: the first, which opened a session, must not have
    // selected a question as well.
    ASSERT_EQ(factory->questions->selections.size(), 1u);
    EXPECT_EQ(factory->questions->selections[0].first, key(beta) + QStringLiteral("|d7|r3"));
    EXPECT_EQ(desk.hosts().selectedHostId(), beta.id);
    EXPECT_EQ(desk.place(), P::today);
    EXPECT_EQ(desk.deskSheet(), DeskSheet::questions);

    // A question of its project waits, but only a row waiting on the owner opens one.
    desk.openWorkRow(row(std::nullopt, WorkBoardState::working));
    EXPECT_EQ(desk.portfolioProjectRequest(), QStringLiteral("web"));
    EXPECT_EQ(desk.place(), P::work);
    EXPECT_EQ(desk.workPane(), W::portfolio);
    EXPECT_EQ(desk.deskSheet(), std::nullopt);

    // A second question of the project, still being proved live: either may be the card's, so the
    // card opens its project rather than a question of another task.
    DeskQuestion another = waiting;
    another.item.id = QStringLiteral("d8");
    // The confirmed list still holds just the one question, so the ambiguity shows up only if the
    // held questions are looked at too.
    factory->inbox->held = {waiting, another};
    // The earlier row already left "web" here and the desk in Work. Both are put back, or the
    // checks below would pass without the row doing anything.
    desk.setPortfolioProjectRequest(std::nullopt);
    desk.go({P::today});
    desk.openWorkRow(row(QStringLiteral("ended"), WorkBoardState::waitingOnYou));
    EXPECT_EQ(factory->questions->selections.size(), 1u) << "no other question was opened";
    EXPECT_EQ(desk.portfolioProjectRequest(), QStringLiteral("web"));
    EXPECT_EQ(desk.place(), P::work);
    EXPECT_EQ(desk.deskSheet(), std::nullopt);
}

TEST_F(CoordinatorWorkRoutes, ABoardRowOpensOnlyASessionOfAPairedComputer)
{
    auto& desk = build();
    const Host stranger{QUuid::createUuid(), QStringLiteral("Gone"), QStringLiteral("https://gone.example")};
    factory->inventory->sessions = {session(stranger, {"lane-7"})};
    ActiveWorkRow row;
    row.projectId = QStringLiteral("web");
    row.card.taskId = QStringLiteral("t1");
    // The lane is named by the card's owner, and laneId stays unset, so the session must be found
    // through the owner.
    row.card.owner = WorkOwner{QStringLiteral("lane-7"), std::nullopt, std::nullopt};
    row.state = WorkBoardState::working;

    desk.openWorkRow(row);
    // The stranger's session has the right lane, but its computer is not paired. It counts as no
    // match, and the row falls through to its project.
    EXPECT_EQ(desk.selectedSession(), std::nullopt);
    EXPECT_EQ(desk.portfolioProjectRequest(), QStringLiteral("web"));

    const auto paired = session(beta, {"lane-7"});
    // Added behind the stranger's session, which stays in the list: the search has to go on past a
    // match it can't use.
    factory->inventory->sessions.push_back(paired);
    desk.openWorkRow(row);
    EXPECT_EQ(desk.selectedSession(), (SessionDestination{beta.id, {"lane-7"}, false}));
    EXPECT_EQ(desk.workPane(), W::sessions);
}

TEST_F(CoordinatorWorkRoutes, TheTerminalAndTheShownSettingsPane)
{
    auto& desk = build();
    desk.go({P::today, {}, {}, DeskSheet::assistant});
    EXPECT_FALSE(desk.terminalInFront());
    // Leaves from Today with a sheet open, so showing the terminal has to change the place and the
    // pane and also close the sheet that would cover it.
    desk.showTerminal();
    EXPECT_TRUE(desk.terminalInFront());
    EXPECT_EQ(desk.place(), P::work);
    EXPECT_EQ(desk.deskSheet(), std::nullopt);
    desk.go({P::work, W::portfolio});
    EXPECT_FALSE(desk.terminalInFront());

    desk.go({P::settings, {}, S::routing});
    EXPECT_EQ(desk.shownSettingsPane(), S::routing);
    // Has to be set before the routing stores are asked for below, since they are created with it.
    desk.makeRoutingAPI = [](const Host& host) { return std::make_shared<FakeRoutingClient>(host, "t"); };
    for (const Host& host : desk.pairedHosts())
        ASSERT_NE(started(desk.routingStore(host))->value->data(), nullptr);
    // Support turning away in silence (no announcement) still shows automation.
    for (FakeRouting* routing : factory->routings)
        routing->setSupportChanged({});
    // Every computer's support is turned off. The callbacks are gone by now, so the shown pane
    // must be worked out when it is asked for and can't depend on having been told.
    for (FakeRouting* routing : factory->routings)
        routing->setSupport(DeskRoutingProbe::Support::unsupported);
    // The chosen pane is kept as it was and only the shown one gives way, so the owner's choice is
    // not lost.
    EXPECT_EQ(desk.settingsPane(), S::routing);
    EXPECT_EQ(desk.shownSettingsPane(), S::automation);
}

} // namespace
} // namespace pelorin::test
