// The notice band over a real portfolio store on a virtual clock: absent with nothing to say, the
// unread sources behind their disclosure, the project-board lines, and the line about a saved
// change with its check, disabled while the check runs.

#include "desktop/work/views/WorkNoticeBand.h"

#include "client/core/async/VirtualClock.h"
#include "design/PelorinNotice.h"
#include "design/PelorinText.h"
#include "desktop/portfolio/DeskPortfolioPending.h"
#include "desktop/portfolio/DeskPortfolioStore.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QPushButton>
#include <QAbstractButton>

#include <gmock/gmock.h>

namespace pelorin::test {
namespace {

using namespace Qt::StringLiterals;

// Drives the band through three inputs: the notices a test hands it, the saved change in a
// journal, and time on a virtual clock. make() builds a store over the journal and a ledger, then
// a band over that store, so a click on the check runs through the store into the ledger. Tests
// that want a saved change fill the journal before make(), and settle the clock before they read
// what a check came to. They then compare the band's widgets with the store's own state.
const QString recoverySentence =
    u"A previous priority or urgency change isn’t confirmed yet. Those controls stay off until it is checked."_s;

// A journal holding one saved change until a test takes it away.
class SavedChange final : public DeskPortfolioPendingStoring {
public:
    // Reads the field afresh on each call, so a test that fills or resets `saved` directly decides
    // what the next load gives.
    Expected<std::optional<DeskPortfolioPending>, FileError> load() const override { return saved; }
    std::optional<FileError> insert(const DeskPortfolioPending& pending) override
    {
        // A second insert overwrites the first without an error, so at most one change is held.
        saved = pending;
        return std::nullopt;
    }
    // The change passed in is not compared with the one held: clearing empties the journal
    // whichever change is named.
    std::optional<FileError> clear(const DeskPortfolioPending&) override
    {
        saved.reset();
        return std::nullopt;
    }
    std::optional<DeskPortfolioPending> saved;
};

// A ledger that answers nothing; a receipt is asked for and fails ten seconds later.
class SlowLedger final : public DeskPortfolioReading {
public:
    // Keeps a plain pointer, so the clock has to outlive every ledger made over it.
    explicit SlowLedger(ContinuousClock& clock) : clock_(&clock) {}

    DeskPortfolioResult<WorkBoard> work(CancellationToken) const override { co_return fail(); }
    DeskPortfolioResult<BrackwellSummary> summary(CancellationToken) const override { co_return fail(); }
    DeskPortfolioResult<std::vector<BrackwellDecision>> decisions(CancellationToken) const override
    {
        co_return fail();
    }
    DeskPortfolioResult<DeskPortfolioControlEnvelope> control(QString, std::optional<QString>,
                                                              CancellationToken) const override
    {
        co_return fail();
    }
    DeskPortfolioResult<DeskPortfolioExecuteEnvelope> execute(QByteArray, CancellationToken) const override
    {
        co_return fail();
    }
    DeskPortfolioResult<DeskPortfolioReceiptEnvelope> receipt(QByteArray, CancellationToken cancel) const override
    {
        // From here the body uses only its own locals and the static fail(), so nothing after the
        // wait reads through `this`.
        ContinuousClock* clock = clock_;
        // The sleep ends only as the virtual clock moves, which leaves a test free to look at the
        // band while the receipt is still out. How the sleep ended is dropped: run to its end or
        // cancelled, the answer is the same error.
        const Slept slept = co_await clock->sleepFor(std::chrono::seconds(10), cancel);
        (void)slept;
        co_return fail();
    }
    DeskPortfolioResult<DeskProjectMemoryEnvelope> projectMemory(QString, std::optional<qint64>,
                                                                 CancellationToken) const override
    {
        co_return fail();
    }
    DeskPortfolioResult<DeskProjectMemoryEnvelope> projectMemoryGoals(QString, qint64, CancellationToken) const override
    {
        co_return fail();
    }
    DeskPortfolioResult<DeskProjectMemoryEnvelope> saveProjectMemory(QString, DeskProjectMemoryWrite,
                                                                     CancellationToken) const override
    {
        co_return fail();
    }

private:
    // Returns the bare error rather than one result type, so the same helper fits every co_return
    // above, whatever value that call would have carried.
    static Unexpected<DeskPortfolioClientError> fail() { return Unexpected{DeskPortfolioClientError::unavailable()}; }
    ContinuousClock* clock_;
};

// The fields and the JSON body describe one and the same change: project web from weight 3 to
// weight 4, expected at revision 7. The expected values stand in the body only.
DeskPortfolioPending savedChange(const Host& host)
{
    DeskPortfolioPending pending;
    pending.host = host;
    pending.operationId = QUuid::fromString(u"5E1F0000-0000-4000-8000-0000000000AA"_s);
    pending.operation = u"weight"_s;
    pending.projectId = u"web"_s;
    pending.weight = 4;
    // Built from the fields already set, so the operation, its id and the project cannot drift
    // apart from them. Qt prints the id in lower case, here without braces:
    // 5e1f0000-0000-4000-8000-0000000000aa.
    pending.body = QJsonDocument(QJsonObject{{"operation", pending.operation},
                                             {"operationId", pending.operationId.toString(QUuid::WithoutBraces)},
                                             {"projectId", pending.projectId},
                                             {"expectedWeight", 3},
                                             {"expectedRevision", 7},
                                             {"weight", 4}})
                       .toJson(QJsonDocument::Compact);
    return pending;
}

// The id is made of the kind, the computer's id and the feed, and the band names its widget after
// it: the feed Agents is found as "workplace.notice.inventory/", the computer's id, then
// "/Agents". Two feeds of one computer therefore stay apart.
WorkNotice inventory(const QString& feed)
{
    return {u"inventory/AAAAAAAA-0000-4000-8000-000000000001/"_s + feed, WorkNotice::Source::inventory,
            u"Studio: "_s + feed + u" couldn’t be read."_s};
}

class WorkNoticeBandTest : public testing::Test {
protected:
    // The band goes first because it was given a plain pointer to the store. The clock is settled
    // last, while it still exists for whatever the two left on it.
    ~WorkNoticeBandTest() override
    {
        band.reset();
        store.reset();
        clock.settle();
    }

    WorkNoticeBand& make(bool withStore = true)
    {
        // Without a store the band is given null, which is enough for the tests that look at
        // notices alone.
        if (withStore) {
            // Each ledger made here sleeps on the fixture's one clock, so advancing that clock
            // moves all of them.
            auto factory = [this](const Host&) -> std::shared_ptr<DeskPortfolioReading> {
                return std::make_shared<SlowLedger>(clock.continuous());
            };
            store = std::make_unique<DeskPortfolioStore>(clock.wall(), journal, factory);
        }
        band = std::make_unique<WorkNoticeBand>(store.get());
        band->resize(700, 300);
        band->show();
        return *band;
    }

    // isVisibleTo() asks whether the widget would show if the band did, so a hidden band does not
    // make its children read as hidden; tests ask isHidden() of the band itself. A null widget
    // counts as not shown.
    bool shown(QWidget* widget) const { return widget && widget->isVisibleTo(band.get()); }

    // Declared before the store and the band, so it is destroyed after them.
    VirtualClock clock;
    Host studio{QUuid::fromString(u"AAAAAAAA-0000-4000-8000-000000000001"_s), u"Studio"_s,
                u"https://studio.example:8443"_s};
    std::shared_ptr<SavedChange> journal = std::make_shared<SavedChange>();
    std::unique_ptr<DeskPortfolioStore> store;
    std::unique_ptr<WorkNoticeBand> band;
};

TEST_F(WorkNoticeBandTest, WithNothingToSayTheBandTakesNoRoom)
{
    // The round without a store comes first, so the band replaced in the second round had no store
    // behind it.
    for (const bool withStore : {false, true}) {
        WorkNoticeBand& shownBand = make(withStore);
        shownBand.setNotices({}, {studio});
        // make() has just called show(), so a hidden band here means setNotices() hid it.
        EXPECT_TRUE(shownBand.isHidden()) << withStore;
        // A notice shows it; its going hides it again.
        shownBand.setNotices({inventory(u"Sessions"_s)}, {studio});
        EXPECT_FALSE(shownBand.isHidden());
        shownBand.setNotices({}, {studio});
        EXPECT_TRUE(shownBand.isHidden());
    }
}

TEST_F(WorkNoticeBandTest, UnreadSourcesWaitBehindTheirDisclosure)
{
    struct Case {
        std::vector<WorkNotice> notices;
        QString title;
    };
    const std::vector<Case> cases{
        {{inventory(u"Sessions"_s)}, u"1 source needs attention"_s},
        {{inventory(u"Sessions"_s), inventory(u"Agents"_s)}, u"2 sources need attention"_s},
    };
    // One band serves both cases and nothing is clicked between them, so the second also shows
    // that a changed count leaves the list closed.
    WorkNoticeBand& shownBand = make(false);
    for (const Case& c : cases) {
        shownBand.setNotices(c.notices, {studio});
        EXPECT_TRUE(shown(shownBand.sourcesToggle()));
        EXPECT_EQ(shownBand.sourcesToggle()->objectName(), u"workplace.sourceIssues"_s);
        EXPECT_EQ(shownBand.sourcesToggle()->text(), c.title);
        EXPECT_FALSE(shown(shownBand.sourcesList())) << "closed at first";
    }
    // The band still holds the last case's two notices, Sessions and Agents, which the loop below
    // looks for.
    shownBand.sourcesToggle()->click();
    EXPECT_TRUE(shown(shownBand.sourcesList()));
    for (const QString& feed : {u"Sessions"_s, u"Agents"_s}) {
        auto* notice =
            shownBand.findChild<PelorinNotice*>(u"workplace.notice.inventory/AAAAAAAA-0000-4000-8000-000000000001/"_s + feed);
        ASSERT_TRUE(notice) << feed.toStdString();
        EXPECT_EQ(notice->kind(), PelorinNotice::Kind::warning);
        EXPECT_TRUE(shown(notice));
    }
    // New notices keep the disclosure open.
    shownBand.setNotices({inventory(u"Sessions"_s)}, {studio});
    EXPECT_TRUE(shown(shownBand.sourcesList()));
    // findChild() finds hidden widgets too, so null means the Agents notice has left the band's
    // tree and is not merely out of sight.
    EXPECT_FALSE(shownBand.findChild<PelorinNotice*>(
        u"workplace.notice.inventory/AAAAAAAA-0000-4000-8000-000000000001/Agents"_s));
    shownBand.sourcesToggle()->click();
    EXPECT_FALSE(shown(shownBand.sourcesList())) << "closed again";
}

TEST_F(WorkNoticeBandTest, ProjectBoardNoticesAreLinesOfTheirOwn)
{
    WorkNoticeBand& shownBand = make(false);
    shownBand.setNotices({{u"portfolio/stale"_s, WorkNotice::Source::portfolio, u"Studio’s project board is stale."_s}},
                         {studio});
    // A portfolio notice is not counted among the unread sources: with it as the only notice, the
    // disclosure does not appear at all.
    EXPECT_FALSE(shown(shownBand.sourcesToggle()));
    auto* line = shownBand.findChild<PelorinText*>(u"workplace.notice.portfolio/stale"_s);
    ASSERT_TRUE(line);
    EXPECT_TRUE(shown(line));
    EXPECT_EQ(line->text(), u"Studio’s project board is stale."_s);
    EXPECT_EQ(line->colorRole(), PelorinColorRole::attention);
    EXPECT_FALSE(shown(shownBand.commandRow()));
}

TEST_F(WorkNoticeBandTest, ASavedChangeOffersItsCheckWhichIsOffWhileItRuns)
{
    journal->saved = savedChange(studio);
    WorkNoticeBand& shownBand = make();
    shownBand.setNotices({}, {studio});
    ASSERT_TRUE(store->recoveryNeeded());
    // Unconfirmed, no message yet: the fixed sentence and the check.
    EXPECT_FALSE(shownBand.isHidden());
    EXPECT_EQ(shownBand.commandText()->objectName(), u"workplace.commandNotice"_s);
    EXPECT_EQ(shownBand.commandText()->text(), recoverySentence);
    EXPECT_EQ(shownBand.commandText()->colorRole(), PelorinColorRole::attention);
    QPushButton* check = shownBand.checkButton();
    ASSERT_TRUE(shown(check));
    EXPECT_EQ(check->objectName(), u"workplace.checkPreviousChange"_s);
    EXPECT_EQ(check->text(), u"Check previous change"_s);
    EXPECT_TRUE(check->isEnabled());

    // The check asks the computer; while it runs the button is off.
    check->click();
    // The clock has not moved since the click, so the receipt is still asleep in the ledger and
    // the command is held open.
    EXPECT_TRUE(store->commandBusy());
    EXPECT_TRUE(shown(check));
    EXPECT_FALSE(check->isEnabled());
    // Exactly the ledger's wait; anything shorter would leave the receipt asleep and the store
    // busy.
    clock.advance(std::chrono::seconds(10));
    clock.settle();
    EXPECT_FALSE(store->commandBusy());
    // Not confirmed: the store's sentence replaces the fixed one, and the check stays.
    ASSERT_TRUE(store->commandMessage());
    EXPECT_EQ(shownBand.commandText()->text(), *store->commandMessage());
    EXPECT_NE(*store->commandMessage(), recoverySentence);
    EXPECT_TRUE(shown(check));
    EXPECT_TRUE(check->isEnabled());

    // Settled elsewhere: the message stays, alone.
    journal->saved.reset();
    // The change was taken from the journal behind the store's back, so the store learns of it
    // only through this check. The clock is settled but not advanced: the outcome below comes
    // without the ten seconds a receipt takes.
    check->click();
    clock.settle();
    EXPECT_FALSE(store->recoveryNeeded());
    ASSERT_TRUE(store->commandMessage());
    EXPECT_TRUE(shown(shownBand.commandText()));
    EXPECT_EQ(shownBand.commandText()->text(), *store->commandMessage());
    EXPECT_FALSE(shown(check));
}

TEST_F(WorkNoticeBandTest, TheCheckAsksOnlyAboutTheBandsComputers)
{
    journal->saved = savedChange(studio);
    WorkNoticeBand& shownBand = make();
    // The saved change's computer is not among the band's: the store says so without asking.
    shownBand.setNotices({}, {});
    shownBand.checkButton()->click();
    // Settled, never advanced: a receipt asked for would still be asleep, so a message at this
    // point shows that none was waited for.
    clock.settle();
    ASSERT_TRUE(store->commandMessage());
    EXPECT_EQ(*store->commandMessage(), u"A previous change belongs to a changed or unpaired computer connection. "
                                        "Restore its original address to check it."_s);
    EXPECT_EQ(shownBand.commandText()->text(), *store->commandMessage());
    // Nothing was confirmed, so the check stays on offer for when the computer is back.
    EXPECT_TRUE(shown(shownBand.checkButton()));
}

} // namespace
} // namespace pelorin::test
