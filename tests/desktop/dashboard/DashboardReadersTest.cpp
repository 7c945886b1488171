/*
 * Checks when a set of readers yields a reader, how long that reader counts as current, and what
 * the screen model does with the outcome. Desk keeps the selection, connection revision and
 * keyring in memory and hands them out as callbacks, so a test can change a field after the
 * readers exist and have the next question see it. The client behind a reader fails each dashboard
 * read and serves no board, which leaves only the decision to make or refuse a reader under test.
 * StoreFixture puts the same Desk under a screen model, where a missing reader and a reader
 * without a board must give the same answer.
 */
#include "desktop/dashboard/views/DashboardScreenModel.h"

#include "client/core/async/VirtualClock.h"
#include "client/store/HostStore.h"
#include "tests/desktop/dashboard/DashboardSamples.h"
#include "desktop/dashboard/views/DashboardViewState.h"

#include <QCoro/QCoroTask>

#include <gmock/gmock.h>

#include <map>
#include <memory>

namespace pelorin {
namespace {

using namespace Qt::StringLiterals;
using test::makeHost;

using test::studio;
using test::attic;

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
    // T appears only in the return type, so each caller has to spell it; the failure is the same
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
    Host selected = studio;
    qint64 revision = 4;
    // Shared rather than owned, because the token callback and a running read each hold their own
    // reference to the map.
    std::shared_ptr<std::map<QString, QString>> keyring = std::make_shared<std::map<QString, QString>>();
    std::vector<Host> made;

    // Static with parameters by value: the coroutine frame then owns the map reference and the
    // account name, and needs neither the lambda nor the Desk once it has started.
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

    // The callbacks capture this Desk by pointer, so it must stay in place and outlive the readers
    // made here. Without a factory, `make` is passed on in its default-constructed state, which is
    // the case the fixture test needs.
    DashboardReaders readers(bool withFactory = true)
    {
        DashboardReaderDesk desk;
        desk.fixture = [this] { return fixture; };
        desk.selectedHost = [this] { return selected; };
        desk.connectionRevision = [this] { return revision; };
        desk.token = [keyring = keyring](QString account) { return read(keyring, std::move(account)); };
        MakeDashboardAPI make;
        if (withFactory) {
            make = [this](const Host& host, const QString&) -> std::shared_ptr<const DashboardServing> {
                made.push_back(host);
                return std::make_shared<DashboardOnly>();
            };
        }
        return DashboardReaders(std::move(desk), std::move(make));
    }

    // Saves under the account name HostStore derives from the host id; a second save for the same
    // host replaces the first token.
    void save(const Host& host, const QString& token) { (*keyring)[HostStore::tokenAccount(host.id)] = token; }
};

// Blocks until the coroutine ends. The readers are taken by value, so a caller that passes a named
// set keeps its own copy for later currency checks.
std::optional<DashboardReader> made(DashboardReaders readers)
{
    return QCoro::waitFor(DashboardReaders::make(std::move(readers)));
}

TEST(DashboardReaders, AreMadeOnlyForAComputerWithAUsableToken)
{
    Desk desk;
    EXPECT_FALSE(made(desk.readers())) << "no token saved";
    // The entry now exists, so the lookup returns an empty string instead of nothing; this is a
    // separate path from the missing token above.
    desk.save(studio, QString());
    EXPECT_FALSE(made(desk.readers())) << "an empty token is no token";
    desk.save(studio, u"tok\nen"_s);
    EXPECT_FALSE(made(desk.readers())) << "a token that would split its header";
    desk.save(studio, u"token-1"_s);
    // The currency tests hold the readers' tokens weakly: the screen keeps its readers.
    const DashboardReaders readers = desk.readers();
    const auto reader = made(readers);
    ASSERT_TRUE(reader);
    EXPECT_EQ(reader->host, studio);
    EXPECT_TRUE(reader->isCurrent());
    EXPECT_EQ(reader->board(), nullptr) << "this client does not serve the board";
}

TEST(DashboardReaders, TheSampleComputerAndTheFixtureWithoutAFactoryAreNeverRead)
{
    Desk desk;
    desk.selected = Host::demo();
    // A token is saved for the sample computer as well, so the refusal cannot come from the
    // keyring.
    desk.save(Host::demo(), u"token"_s);
    EXPECT_FALSE(made(desk.readers()));

    desk.selected = studio;
    desk.save(studio, u"token"_s);
    desk.fixture = true;
    // Host, token and fixture flag are the same in both expectations; only the factory differs.
    EXPECT_FALSE(made(desk.readers(false)));
    // A factory given to the screen is used in the fixture too.
    EXPECT_TRUE(made(desk.readers(true)));
}

TEST(DashboardReaders, AReaderStopsBeingCurrentWhenTheComputerConnectionOrTokenChanges)
{
    Desk desk;
    desk.save(studio, u"token-1"_s);
    const DashboardReaders readers = desk.readers();

    auto reader = made(readers);
    ASSERT_TRUE(reader);
    // Going to another computer and back makes the same reader current again: the test compares
    // with the present selection and does not latch on the first mismatch.
    desk.selected = attic;
    EXPECT_FALSE(reader->isCurrent()) << "another computer selected";
    desk.selected = studio;
    EXPECT_TRUE(reader->isCurrent());
    desk.revision = 5;
    EXPECT_FALSE(reader->isCurrent()) << "a new connection revision";

    // Made at revision 5, so from here only the token can end its currency.
    reader = made(readers);
    ASSERT_TRUE(reader);
    // A token saved anew while the read runs: the next reader reads it, and the running one is
    // no longer current.
    desk.save(studio, u"token-2"_s);
    const auto next = made(readers);
    ASSERT_TRUE(next);
    EXPECT_FALSE(reader->isCurrent());
    EXPECT_TRUE(next->isCurrent());

    // The token is removed: nothing is current.
    desk.keyring->clear();
    // The map was emptied in place, so the callback captured in `readers` sees the removal without
    // being made again.
    EXPECT_FALSE(made(readers));
    EXPECT_FALSE(next->isCurrent());
}

// The store's own work is not under test here: its clocks only.
struct StoreFixture {
    // Declared before the store, which is built from this clock's wall and continuous views.
    VirtualClock clock;
    DashboardStore store{clock.wall(), clock.continuous()};
    Desk desk;

    // The binding is computed from the desk on each ask, so changing the selection or the revision
    // is enough to move it.
    DashboardScreenDesk screenDesk()
    {
        return DashboardScreenDesk{
            .bindingID = [this] { return DashboardScreen::bindingID(desk.selected.id, desk.revision); },
            .placeLoopsRun = [] { return true; },
            .now = [] { return QDateTime::currentDateTimeUtc(); },
            .readers = desk.readers(),
        };
    }
};

TEST(DashboardTaskActions, WithoutABoardReaderAnswerTheOwnerSentenceWithoutTheStore)
{
    StoreFixture f;
    DashboardScreenModel model(f.store, f.screenDesk(), f.clock.continuous());
    const QString owner = DashboardStore::message(DashboardStore::ActionRefusal::notOwner);
    ActiveWorkRow row;
    row.projectId = u"p"_s;

    // No token: no reader at all.
    EXPECT_EQ(QCoro::waitFor(model.markDone(row, u"PR merged"_s)), owner);
    // A reader that does not serve the board.
    f.desk.save(studio, u"token"_s);
    // A token exists now and a reader can be made, but its board is null, and the action must end
    // in the same sentence as with no reader.
    EXPECT_EQ(QCoro::waitFor(model.drop(row, u"not needed"_s)), owner);
    EXPECT_EQ(QCoro::waitFor(model.resume(row)), owner);
    // The sample computer.
    f.desk.selected = Host::demo();
    EXPECT_EQ(QCoro::waitFor(model.markDone(row, u"PR merged"_s)), owner);
}

TEST(DashboardScreenModel, ANewBindingForgetsWhatWasReadOfThePreviousComputer)
{
    StoreFixture f;
    DashboardScreenModel model(f.store, f.screenDesk(), f.clock.continuous());
    int forgotten = 0;
    model.bindingChanged = [&] { ++forgotten; };
    model.deskChanged();
    EXPECT_EQ(forgotten, 0) << "the binding present at first is no change";
    // The revision goes from 4 to 9, which gives a new binding id. The second deskChanged finds
    // that id already known, so the count stays at 1.
    f.desk.revision = 9;
    model.deskChanged();
    model.deskChanged();
    EXPECT_EQ(forgotten, 1);
}

} // namespace
} // namespace pelorin
