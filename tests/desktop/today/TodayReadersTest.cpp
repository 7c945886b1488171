/*
 * Checks when a reader for the Today screen can be made, when it stops being current, and how the
 * screen model drives the dashboard store through such readers. `Desk` holds the selection,
 * revision and keyring in memory, and its callbacks look at them when called, so a test changes a
 * field and readers already made see the change. The first tests use a client whose reads all
 * fail, since they concern only whether a reader exists. The later ones put a counting client
 * behind the real store and judge the model by the number of calls. Refreshes there are only
 * started, so the virtual clock must be settled before results are checked.
 */
#include "desktop/today/views/TodayScreenModel.h"

#include "client/core/async/VirtualClock.h"
#include "client/store/HostStore.h"
#include "tests/desktop/today/TodaySamples.h"
#include "desktop/today/views/TodayViewState.h"

#include <QCoro/QCoroTask>

#include <gmock/gmock.h>

#include <map>
#include <memory>

namespace pelorin {
namespace {

using namespace Qt::StringLiterals;
using test::makeHost;

using test::sampleStudio;
using test::sampleAttic;

// A client that serves only the dashboard's reads, never the board; nothing is ever called.
class DashboardOnly : public DashboardServing {
public:
    DashboardResult<DeviceAccessReceipt> access(CancellationToken) const override { co_return fail<DeviceAccessReceipt>(); }
    DashboardResult<DashboardOverview> overview(CancellationToken) const override { co_return fail<DashboardOverview>(); }
    DashboardResult<DashboardCapacityResponse> capacity(CancellationToken) const override
    {
        co_return fail<DashboardCapacityResponse>();
    }
    DashboardResult<ProviderCatalogResponse> providers(CancellationToken) const override
    {
        co_return fail<ProviderCatalogResponse>();
    }
    DashboardResult<CodexAccountsResponse> codex(CancellationToken) const override
    {
        co_return fail<CodexAccountsResponse>();
    }
    DashboardResult<ManagedLaunchOptions> zorevu(CancellationToken) const override
    {
        co_return fail<ManagedLaunchOptions>();
    }

private:
    // A template because each read returns a different value type, while the failure is the same
    // for all of them.
    template <class T>
    static Expected<T, DashboardFailure> fail()
    {
        return Unexpected{DashboardFailure(DashboardReadError::unavailable)};
    }
};

// The desk as the readers read it: a selection, a revision and a keyring in memory.
struct Desk {
    bool fixture = false;
    Host selected = sampleStudio;
    // Part of both the reader's currency and the screen's binding, so changing it stands for a new
    // connection to the same computer.
    qint64 revision = 4;
    // Shared so that the token callback can hold the map itself. The other callbacks capture the
    // desk by `this`, so the desk must still outlive its readers.
    std::shared_ptr<std::map<QString, QString>> keyring = std::make_shared<std::map<QString, QString>>();
    std::vector<Host> made;

    // A static function taking its arguments by value: the coroutine's frame then owns the map
    // pointer and the account, and does not depend on the lambda that called it. An absent account
    // gives `nullopt`, while a saved empty token comes back as an empty string, a difference the
    // first test relies on.
    static QCoro::Task<std::optional<QString>> read(std::shared_ptr<std::map<QString, QString>> keyring,
                                                    QString account)
    {
        const auto found = keyring->find(account);
        if (found == keyring->end())
            co_return std::nullopt;
        // A copy: co_return moves from what it is given.
        const QString saved = found->second;
        co_return saved;
    }

    TodayReaders readers(bool withFactory = true)
    {
        TodayReaderDesk desk;
        desk.fixture = [this] { return fixture; };
        desk.selectedHost = [this] { return selected; };
        desk.connectionRevision = [this] { return revision; };
        desk.token = [keyring = keyring](QString account) { return read(keyring, std::move(account)); };
        // Without a factory this stays as default-constructed, which is the case the fixture test
        // needs.
        MakeDashboardAPI make;
        if (withFactory) {
            make = [this](const Host& host, const QString&) -> std::shared_ptr<const DashboardServing> {
                made.push_back(host);
                return std::make_shared<DashboardOnly>();
            };
        }
        return TodayReaders(std::move(desk), std::move(make));
    }

    // Saves under the account name `HostStore` derives from the host's id. A second save for the
    // same host replaces the first.
    void save(const Host& host, const QString& token) { (*keyring)[HostStore::tokenAccount(host.id)] = token; }
};

// Runs the event loop until the task is finished. The readers are taken by value, so a temporary
// passed in is gone afterwards; a test that asks `isCurrent()` later must keep its own copy.
std::optional<TodayReader> made(TodayReaders readers)
{
    return QCoro::waitFor(TodayReaders::make(std::move(readers)));
}

TEST(TodayReaders, AreMadeOnlyForAComputerWithAUsableToken)
{
    Desk desk;
    EXPECT_FALSE(made(desk.readers())) << "no token saved";
    // From here on the same account holds an empty token, then one with a line break, then a
    // usable one, so only the token's content decides each outcome.
    desk.save(sampleStudio, QString());
    EXPECT_FALSE(made(desk.readers())) << "an empty token is no token";
    desk.save(sampleStudio, u"tok\nen"_s);
    EXPECT_FALSE(made(desk.readers())) << "a token that would split its header";
    desk.save(sampleStudio, u"token-1"_s);
    // The currency tests hold the readers' tokens weakly: the screen keeps its readers.
    const TodayReaders readers = desk.readers();
    const auto reader = made(readers);
    ASSERT_TRUE(reader);
    EXPECT_EQ(reader->host, sampleStudio);
    EXPECT_TRUE(reader->isCurrent());
    EXPECT_EQ(reader->board(), nullptr) << "this client does not serve the board";
}

TEST(TodayReaders, TheSampleComputerAndTheFixtureWithoutAFactoryAreNeverRead)
{
    Desk desk;
    desk.selected = Host::demo();
    // A usable token is saved for the sample computer, so the refusal cannot be put down to a
    // missing one.
    desk.save(Host::demo(), u"token"_s);
    EXPECT_FALSE(made(desk.readers()));

    desk.selected = sampleStudio;
    // Selection and token are both good now, which leaves the fixture flag and the factory as the
    // only things that differ.
    desk.save(sampleStudio, u"token"_s);
    desk.fixture = true;
    EXPECT_FALSE(made(desk.readers(false)));
    // A factory given to the screen is used in the fixture too.
    EXPECT_TRUE(made(desk.readers(true)));
}

TEST(TodayReaders, AReaderStopsBeingCurrentWhenTheComputerConnectionOrTokenChanges)
{
    Desk desk;
    desk.save(sampleStudio, u"token-1"_s);
    const TodayReaders readers = desk.readers();

    auto reader = made(readers);
    ASSERT_TRUE(reader);
    // Currency is worked out anew at each call and not latched: selecting the first computer again
    // makes the same reader current once more.
    desk.selected = sampleAttic;
    EXPECT_FALSE(reader->isCurrent()) << "another computer selected";
    desk.selected = sampleStudio;
    EXPECT_TRUE(reader->isCurrent());
    // The reader was made at revision 4, so at 5 it no longer matches although computer and token
    // are unchanged.
    desk.revision = 5;
    EXPECT_FALSE(reader->isCurrent()) << "a new connection revision";

    // Made again at revision 5, so that only the token can end this reader's currency below.
    reader = made(readers);
    ASSERT_TRUE(reader);
    // A token saved anew while the read runs: the next reader reads it, and the running one is
    // no longer current.
    desk.save(sampleStudio, u"token-2"_s);
    const auto next = made(readers);
    ASSERT_TRUE(next);
    // Checked only after the next reader has been made, since it is that making which reads the
    // new token from the keyring.
    EXPECT_FALSE(reader->isCurrent());
    EXPECT_TRUE(next->isCurrent());

    // The token is removed: nothing is current.
    desk.keyring->clear();
    // This failed attempt is also a read of the keyring, and the reader made before it is checked
    // afterwards, as above.
    EXPECT_FALSE(made(readers));
    EXPECT_FALSE(next->isCurrent());
}

// The store's own work is not under test here: its clocks only.
struct StoreFixture {
    VirtualClock clock;
    // The store is built from the clock's two faces, and members are initialised in declaration
    // order, so the clock has to come first.
    DashboardStore store{clock.wall(), clock.continuous()};
    Desk desk;

    TodayScreenDesk screenDesk()
    {
        // The binding is put together from the desk at each call, so a test that changes the
        // selection or the revision changes it without making a new screen desk.
        return TodayScreenDesk{
            .bindingID = [this] { return TodayScreen::bindingID(desk.selected.id, desk.revision); },
            .placeLoopsRun = [] { return true; },
            .now = [] { return QDateTime::currentDateTimeUtc(); },
            .readers = desk.readers(),
        };
    }
};

TEST(TodayTaskActions, WithoutABoardReaderAnswerTheOwnerSentenceWithoutTheStore)
{
    StoreFixture f;
    TodayScreenModel model(f.store, f.screenDesk(), f.clock.continuous());
    // Taken from the store's own wording, so the test checks which refusal is given and not how it
    // is phrased.
    const QString owner = DashboardStore::message(DashboardStore::ActionRefusal::notOwner);
    ActiveWorkRow row;
    row.projectId = u"p"_s;

    // No token: no reader at all.
    EXPECT_EQ(QCoro::waitFor(model.markDone(row, u"PR merged"_s)), owner);
    // A reader that does not serve the board.
    f.desk.save(sampleStudio, u"token"_s);
    // The token now yields a reader, but its client has no board interface, so the answer is the
    // same as with no reader.
    EXPECT_EQ(QCoro::waitFor(model.drop(row, u"not needed"_s)), owner);
    EXPECT_EQ(QCoro::waitFor(model.resume(row)), owner);
    // The sample computer.
    f.desk.selected = Host::demo();
    EXPECT_EQ(QCoro::waitFor(model.markDone(row, u"PR merged"_s)), owner);
}

TEST(TodayScreenModel, ANewBindingForgetsWhatWasReadOfThePreviousComputer)
{
    StoreFixture f;
    TodayScreenModel model(f.store, f.screenDesk(), f.clock.continuous());
    int forgotten = 0;
    model.bindingChanged = [&] { ++forgotten; };
    // The model took note of the binding when it was made, so a call with nothing changed must
    // stay silent.
    model.deskChanged();
    EXPECT_EQ(forgotten, 0) << "the binding present at first is no change";
    f.desk.revision = 9;
    // Revision 4 has become 9: the first call reports the new binding, and the second finds the
    // same one and reports nothing, hence a count of 1.
    model.deskChanged();
    model.deskChanged();
    EXPECT_EQ(forgotten, 1);
}

} // namespace
} // namespace pelorin

namespace pelorin {
namespace {

// A computer that answers its access receipt as the owner's and nothing else, counting every call:
// enough for the store to publish a (partial) reading.
class CountingComputer : public DashboardServing, public ActiveWorkServing {
public:
    // The counters are shared with the fixture, so the counts carry on across clients when the
    // factory makes more than one. They also let the `const` reads count.
    explicit CountingComputer(std::shared_ptr<int> reads, std::shared_ptr<int> boards)
        : reads_(std::move(reads)), boards_(std::move(boards))
    {
    }

    DashboardResult<DeviceAccessReceipt> access(CancellationToken) const override
    {
        ++*reads_;
        // The receipt names the computer by its id in upper case and without braces, so an id
        // beginning "6f1c" is sent as "6F1C".
        co_return DeviceAccessReceipt{sampleStudio.id.toString(QUuid::WithoutBraces).toUpper(), u"owner"_s, std::nullopt};
    }
    DashboardResult<DashboardOverview> overview(CancellationToken) const override { co_return missing(); }
    DashboardResult<DashboardCapacityResponse> capacity(CancellationToken) const override { co_return missing(); }
    DashboardResult<ProviderCatalogResponse> providers(CancellationToken) const override { co_return missing(); }
    DashboardResult<CodexAccountsResponse> codex(CancellationToken) const override { co_return missing(); }
    DashboardResult<ManagedLaunchOptions> zorevu(CancellationToken) const override { co_return missing(); }

    DashboardResult<WorkBoard> board(CancellationToken) const override
    {
        // Counted before the failure is returned, so this is the number of times the board was
        // asked for, not of boards received.
        ++*boards_;
        co_return missing();
    }
    DashboardResult<WorkUnfinished> unfinished(CancellationToken) const override { co_return missing(); }
    DashboardResult<WorkTaskActionResult> done(QString, QString, std::vector<QString>, QString,
                                               CancellationToken) const override
    {
        co_return missing();
    }
    DashboardResult<WorkTaskActionResult> drop(QString, QString, QString, QString, CancellationToken) const override
    {
        co_return missing();
    }
    DashboardResult<WorkTaskActionResult> reopen(QString, QString, QString, CancellationToken) const override
    {
        co_return missing();
    }
    DashboardResult<RedispatchResult> redispatch(QString, QString, CancellationToken) const override
    {
        co_return missing();
    }

private:
    // The bare `Unexpected` converts to every result type used above, so no template is needed
    // here.
    static Unexpected<DashboardFailure> missing() { return Unexpected{DashboardFailure(DashboardReadError::notFound)}; }

    std::shared_ptr<int> reads_;
    std::shared_ptr<int> boards_;
};

// The real store on the virtual clock, read through the counting computer.
struct ReadingFixture {
    VirtualClock clock;
    DashboardStore store{clock.wall(), clock.continuous()};
    Desk desk;
    std::shared_ptr<int> reads = std::make_shared<int>(0);
    std::shared_ptr<int> boards = std::make_shared<int>(0);
    // Cleared by a test that wants no reads from the screen's own loop mixed into its results.
    bool loopsRun = true;

    // Only this computer gets a token, so it is the one a reader can be made for.
    ReadingFixture() { desk.save(sampleStudio, u"token"_s); }

    TodayScreenDesk screenDesk()
    {
        TodayReaderDesk readerDesk;
        readerDesk.fixture = [] { return false; };
        readerDesk.selectedHost = [this] { return desk.selected; };
        readerDesk.connectionRevision = [this] { return desk.revision; };
        readerDesk.token = [keyring = desk.keyring](QString account) { return Desk::read(keyring, std::move(account)); };
        return TodayScreenDesk{
            .bindingID = [this] { return TodayScreen::bindingID(desk.selected.id, desk.revision); },
            .placeLoopsRun = [this] { return loopsRun; },
            .now =
                [this] {
                    // The screen's time follows the virtual wall clock, converted to UTC
                    // milliseconds, so advancing the clock moves it as well.
                    return QDateTime::fromMSecsSinceEpoch(std::chrono::duration_cast<std::chrono::milliseconds>(
                                                              clock.wall().now().time_since_epoch())
                                                              .count(),
                                                          Qt::UTC);
                },
            .readers = TodayReaders(std::move(readerDesk),
                                    [reads = reads, boards = boards](const Host&, const QString&) {
                                            // A new client for each call, over the same two
                                            // counters.
                                            return std::make_shared<CountingComputer>(reads, boards);
                                        }),
        };
    }
};

TEST(TodayScreenModel, TheEndOfTheCoordinatorsRefreshReadsAgainOnlyAReadingTenSecondsOld)
{
    using namespace std::chrono_literals;
    ReadingFixture f;
    TodayScreenModel model(f.store, f.screenDesk(), f.clock.continuous());
    // Only the dashboard is started here, which is why the board count is still 0 further down.
    model.startRefresh();
    f.clock.settle();
    ASSERT_TRUE(f.store.snapshot());
    ASSERT_EQ(*f.reads, 2) << "the receipt before and after the sections";

    // 9.9 s after the reading, just under the limit: a whole refresh, start and end, must add no
    // call.
    f.clock.advance(9900ms);
    model.coordinatorRefreshing(true);
    model.coordinatorRefreshing(false);
    f.clock.settle();
    EXPECT_EQ(*f.reads, 2);
    EXPECT_EQ(*f.boards, 0);

    // 9.9 s and 0.1 s make exactly 10 s, so the limit itself already counts as old.
    f.clock.advance(100ms);
    model.coordinatorRefreshing(true);
    f.clock.settle();
    EXPECT_EQ(*f.reads, 2) << "the start of a refresh reads nothing";
    model.coordinatorRefreshing(false);
    f.clock.settle();
    EXPECT_GT(*f.reads, 2) << "the dashboard, then the board";
    EXPECT_EQ(*f.boards, 1);
}

TEST(TodayScreenModel, TheLastScreenToLeaveForgetsTheReading)
{
    ReadingFixture f;
    f.loopsRun = false;  // no loop: only what the test starts is read
    // Two models over one store, as when two screens show the same reading.
    TodayScreenModel today(f.store, f.screenDesk(), f.clock.continuous());
    TodayScreenModel other(f.store, f.screenDesk(), f.clock.continuous());
    today.shown();
    other.shown();
    today.startRefresh();
    f.clock.settle();
    ASSERT_TRUE(f.store.snapshot());

    today.hidden();
    EXPECT_TRUE(f.store.snapshot()) << "another screen still shows it";
    // With both screens shown, the first to hide leaves the reading in place; hiding the second
    // leaves nobody showing it, and the store drops it.
    other.hidden();
    EXPECT_FALSE(f.store.snapshot());
}

TEST(TodayScreenModel, WithoutAReaderARefreshForgetsTheReading)
{
    ReadingFixture f;
    TodayScreenModel model(f.store, f.screenDesk(), f.clock.continuous());
    model.startRefresh();
    f.clock.settle();
    // There must be a reading to lose, or the last check would hold without any forgetting.
    ASSERT_TRUE(f.store.snapshot());
    // The sample computer is selected: nothing is read, and nothing of the other one is shown.
    f.desk.selected = Host::demo();
    model.startRefresh();
    model.startRefreshBoard();
    f.clock.settle();
    EXPECT_FALSE(f.store.snapshot());
    EXPECT_EQ(*f.boards, 0);
}

} // namespace
} // namespace pelorin
