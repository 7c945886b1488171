#include "base/FaultPoints.h"
#include "base/InMemoryFileSystem.h"
#include "client/core/async/VirtualClock.h"
#include "desktop/accounts/MacAccountSetupMessages.h"
#include "desktop/accounts/MacAccountSetupPending.h"
#include "desktop/accounts/MacAccountSetupStore.h"
#include "platform/preferences/InMemoryPreferencesStore.h"
#include "tests/client/core/async/AsyncTestSupport.h"
#include "tests/desktop/accounts/FakeMacAccountSetup.h"

#include <QJsonDocument>

#include <algorithm>
#include <functional>
#include <limits>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace pelorin {
namespace account_setup_test {
namespace {

using namespace std::chrono_literals;
using Admission = MacAccountSetupStore::Admission;

constexpr auto actionsDataHome = "/home/owner/.local/share";
constexpr auto actionsHome = "/home/owner";
constexpr auto actionsFolder = "/home/owner/.local/share/Vantra/account-setup";

const QString elsewhereText = QStringLiteral(
    "This computer answered about something else, so nothing from that answer was used. This app is still checking "
    "what it asked about.");
const QString notThisComputerText =
    QStringLiteral("This is not the computer this action was prepared for, so nothing was sent.");
const QString notNotedText = QStringLiteral(
    "This app could not note down what it was about to do, so nothing was sent. Close and reopen this window, then "
    "try again.");
const QString stoppedAnsweringText = QStringLiteral(
    "This computer stopped answering about this change. Nothing is assumed about whether it happened; check again "
    "when it is reachable.");
const QString closedOffText = QStringLiteral(
    "This computer has closed that name off for good, so the change cannot be started or repeated under it. Whether "
    "it already took effect could not be established here, so this app is still carrying it. Check the accounts on "
    "this computer, then stop carrying this.");
const QString lateRecordText = QStringLiteral(
    "This computer does have a record of that change after all — the request reached it later than this app's first "
    "check. It is being read now.");

QString actionId(int n)
{
    return QStringLiteral("%1-aaaa-4bbb-8ccc-0123456789ab").arg(n, 8, 10, QLatin1Char('0'));
}

MacAccountSetupBeginRequest beginRequest(const QString& operationId)
{
    MacAccountSetupBeginRequest request;
    request.operationId = operationId;
    request.hostId = sampleHost;
    request.intent = QStringLiteral("add");
    request.method = QStringLiteral("chatgpt-browser");
    request.label = QStringLiteral("Work");
    request.accountId = QStringLiteral("acct-1");
    return request;
}

AccountSetupInstruction browserInstruction(const QString& page = QStringLiteral("https://auth.openai.com/authorize"))
{
    AccountSetupInstruction instruction;
    instruction.kind = QStringLiteral("browser");
    instruction.authorizationUrl = page;
    return instruction;
}

AccountSetupBeginResponse beginAnswer(const AccountSetupReceipt& receipt,
                                      const AccountSetupInstruction& instruction = browserInstruction())
{
    return AccountSetupBeginResponse{receipt.hostId, receipt, instruction};
}

AccountSetupReceipt disconnectReceipt(const QString& operationId, const QString& accountId,
                                      const QString& state = QStringLiteral("succeeded"))
{
    AccountSetupReceipt receipt = sampleReceipt(operationId, state);
    receipt.intent = QStringLiteral("disconnect");
    receipt.accountId = accountId;
    receipt.method.reset();
    receipt.reason = QStringLiteral("Disconnected ") + accountId;
    receipt.affectedWork = {AccountSetupAffectedWork{QStringLiteral("thread-1"), QStringLiteral("running"),
                                                     QStringLiteral("Build"), std::nullopt}};
    return receipt;
}

std::string text(const std::optional<QString>& value)
{
    return value ? value->toStdString() : std::string("<none>");
}

// Hands every call on to an in-memory file system and keeps every byte ever written, so that a
// temporary removed since can still be searched.
class WrittenBytesFileSystem final : public FileSystem {
public:
    InMemoryFileSystem memory;
    std::string written;

    Expected<Handle, int> open(int folder, const std::string& path, int flags, unsigned mode = 0) override
    {
        auto opened = memory.open(folder, path, flags, mode);
        if (!opened)
            return Unexpected{opened.error()};
        const int fd = opened->get();
        handles_.insert_or_assign(fd, std::move(*opened));
        return Handle(*this, fd);
    }
    Expected<FileStatus, int> status(int fd) override { return memory.status(fd); }
    Expected<FileStatus, int> statusAt(int folder, const std::string& path, bool follow) override
    {
        return memory.statusAt(folder, path, follow);
    }
    Expected<std::size_t, int> read(int fd, void* buffer, std::size_t size) override
    {
        return memory.read(fd, buffer, size);
    }
    Expected<std::size_t, int> write(int fd, const void* buffer, std::size_t size) override
    {
        written.append(static_cast<const char*>(buffer), size);
        return memory.write(fd, buffer, size);
    }
    int sync(int fd) override { return memory.sync(fd); }
    int changeMode(int fd, unsigned mode) override { return memory.changeMode(fd, mode); }
    int makeFolder(int folder, const std::string& path, unsigned mode) override
    {
        return memory.makeFolder(folder, path, mode);
    }
    int rename(int fromFolder, const std::string& from, int toFolder, const std::string& to, bool noReplace) override
    {
        return memory.rename(fromFolder, from, toFolder, to, noReplace);
    }
    int remove(int folder, const std::string& path) override { return memory.remove(folder, path); }
    int lock(int fd, int operation) override { return memory.lock(fd, operation); }

    // Every file's content under a folder, temporaries and set-aside documents included.
    std::string everything(const std::string& folder) const
    {
        std::string all;
        for (const std::string& name : memory.list(folder)) {
            const std::string path = folder + "/" + name;
            if (const auto content = memory.contents(path))
                all += *content;
            else
                all += everything(path);
        }
        return all;
    }

protected:
    int close(int fd) noexcept override
    {
        const auto found = handles_.find(fd);
        if (found == handles_.end())
            return EBADF;
        const int closed = found->second.close();
        handles_.erase(found);
        return closed;
    }

private:
    std::map<int, Handle> handles_;
};

// A pending store that refuses every note without saying why.
class RefusingPending final : public MacAccountSetupPendingStoring {
public:
    std::vector<MacAccountSetupPendingOperation> operations(const QString&) override { return {}; }
    bool record(const MacAccountSetupPendingOperation&) override { return false; }
    void forget(const QString&, const QString&) override {}
    std::optional<QString> obstruction() const override { return std::nullopt; }
    bool setAsideUnreadable() override { return false; }
    bool canSetAside() const override { return false; }
};

// One store bound to the scripted computer, its notes in the real pending store over an in-memory
// file system, and the browser and the accounts screen as the test sees them.
struct ActionsDesk {
    VirtualClock clock;
    WrittenBytesFileSystem fs;
    InMemoryPreferencesStore defaults;
    std::shared_ptr<MacAccountSetupPendingStoring> pending;
    std::shared_ptr<FakeMacAccountSetup> api = std::make_shared<FakeMacAccountSetup>();
    std::vector<QUrl> opened;
    bool browserOpens = true;
    std::vector<int> accountsChanged;  // overview reads made when each notification came
    bool screenCurrent = true;
    std::unique_ptr<MacAccountSetupStore> store;
    Admission admission;

    explicit ActionsDesk(std::shared_ptr<MacAccountSetupPendingStoring> given = nullptr, int pollLimit = 300)
    {
        build(std::move(given), pollLimit);
    }
    ~ActionsDesk()
    {
        api->cancelWaiting();
        clock.settle();
        store.reset();
    }
    ActionsDesk(const ActionsDesk&) = delete;
    ActionsDesk& operator=(const ActionsDesk&) = delete;

    // The desk dies where it stands and starts again over what reached the disk; the computer
    // keeps everything it was sent.
    void restartAfterCrash()
    {
        api->cancelWaiting();
        clock.settle();
        store.reset();
        pending.reset();
        FaultPoints::reset();
        fs.memory.crash();
        build(nullptr, 300);
    }
    void build(std::shared_ptr<MacAccountSetupPendingStoring> given, int pollLimit)
    {
        pending = given ? std::move(given)
                        : std::shared_ptr<MacAccountSetupPendingStoring>(MacAccountSetupPending::standard(
                              defaults, QString::fromLatin1(actionsDataHome), QString::fromLatin1(actionsHome),
                              clock.wall(), fs));
        store = std::make_unique<MacAccountSetupStore>(
            clock.wall(), clock.continuous(), 2s, pollLimit, pending, [this](const QUrl& page) {
                opened.push_back(page);
                return browserOpens;
            });
        store->setOnAccountsChanged([this] { accountsChanged.push_back(api->overviews.calls()); });
        admission = store->bind(api, sampleHost, [this] { return screenCurrent; });
    }
    std::shared_ptr<test::Outcome<void>> start(QCoro::Task<> task)
    {
        auto outcome = test::started(std::move(task));
        clock.settle();
        return outcome;
    }
    void run(QCoro::Task<> task)
    {
        const auto outcome = start(std::move(task));
        ASSERT_TRUE(outcome->done);
        EXPECT_FALSE(outcome->error) << outcome->errorText();
    }
    // The follow task's next receipt read.
    void poll() { clock.advance(2s); }

    void begin(MacAccountSetupBeginRequest request) { run(store->begin(admission, std::move(request))); }
    // An attempt under way on screen, by the browser.
    void beginRunning(const QString& operationId)
    {
        api->begins.answer(beginAnswer(sampleReceipt(operationId)));
        begin(beginRequest(operationId));
    }
    void load(const AccountSetupOverview& overview)
    {
        api->overviews.answer(overview);
        run(store->load(admission));
    }
    // A disconnect the computer answers as settled; the overview read after it fails unless scripted.
    void disconnectAnswered(const QString& accountId)
    {
        const auto held = api->disconnects.hold();
        const auto running = start(store->disconnect(admission, sampleAccount(accountId)));
        const QString id = api->disconnects.sent.back().request.operationId;
        held->release(receiptAnswer(disconnectReceipt(id, accountId)));
        clock.settle();
        EXPECT_TRUE(running->done);
    }
    std::vector<QString> notedIds()
    {
        std::vector<QString> ids;
        for (const MacAccountSetupPendingOperation& note : pending->operations(sampleHost))
            ids.push_back(note.operationId);
        return ids;
    }
    bool noted(const QString& operationId)
    {
        for (const QString& id : notedIds()) {
            if (id == operationId)
                return true;
        }
        return false;
    }
};

// ---- Starting an attempt ---------------------------------------------------------------------------

TEST(MacAccountSetupActions, BeginRefusalsNoteAndSendNothing)
{
    struct Case {
        const char* name;
        std::function<void(ActionsDesk&, MacAccountSetupBeginRequest&)> arrange;
        std::optional<QString> message;
    };
    const std::vector<Case> cases{
        {"unbound store",
         [](ActionsDesk& desk, MacAccountSetupBeginRequest&) {
             desk.store->invalidate(false);
             desk.admission = desk.store->admission();
         },
         std::nullopt},
        {"screen no longer behind the binding", [](ActionsDesk& desk, MacAccountSetupBeginRequest&) {
             desk.screenCurrent = false;
         }, std::nullopt},
        {"admission of an earlier binding",
         [](ActionsDesk& desk, MacAccountSetupBeginRequest&) {
             desk.store->bind(desk.api, sampleHost, [] { return true; });
         },
         std::nullopt},
        {"request for another computer",
         [](ActionsDesk&, MacAccountSetupBeginRequest& request) { request.hostId = QStringLiteral("host-b"); },
         notThisComputerText},
        {"request without a computer",
         [](ActionsDesk&, MacAccountSetupBeginRequest& request) { request.hostId.clear(); }, notThisComputerText},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ActionsDesk desk;
        MacAccountSetupBeginRequest request = beginRequest(actionId(1));
        request.apiKey = QStringLiteral("sk-refused-0123456789");
        c.arrange(desk, request);
        desk.begin(request);
        EXPECT_EQ(desk.api->calls(), 0);
        EXPECT_TRUE(desk.notedIds().empty());
        EXPECT_EQ(text(desk.store->message()), text(c.message));
        EXPECT_FALSE(desk.store->working());
    }
}

TEST(MacAccountSetupActions, BeginWaitsForTheAttemptOnScreenAndTheOneRunning)
{
    // An attempt under way holds a new one back; a settled one does not.
    {
        ActionsDesk desk;
        desk.beginRunning(actionId(1));
        ASSERT_TRUE(desk.store->attempt());
        desk.begin(beginRequest(actionId(2)));
        EXPECT_EQ(desk.api->begins.calls(), 1);
        EXPECT_EQ(desk.notedIds(), std::vector<QString>{actionId(1)});
        EXPECT_EQ(text(desk.store->message()), "<none>");
    }
    {
        ActionsDesk desk;
        desk.api->begins.answer(beginAnswer(sampleReceipt(actionId(1), QStringLiteral("failed"))));
        desk.begin(beginRequest(actionId(1)));
        desk.api->begins.answer(beginAnswer(sampleReceipt(actionId(2))));
        desk.begin(beginRequest(actionId(2)));
        EXPECT_EQ(desk.api->begins.calls(), 2);
        EXPECT_EQ(desk.store->attempt()->operationId, actionId(2));
    }
    // A second begin while the first waits for its answer is ignored, not queued.
    {
        ActionsDesk desk;
        const auto held = desk.api->begins.hold();
        const auto first = desk.start(desk.store->begin(desk.admission, beginRequest(actionId(1))));
        EXPECT_TRUE(desk.store->working());
        // The note is on disk before the one request leaves.
        ASSERT_TRUE(held->waiting());
        EXPECT_EQ(desk.notedIds(), std::vector<QString>{actionId(1)});
        desk.begin(beginRequest(actionId(2)));
        EXPECT_EQ(desk.api->begins.calls(), 1);
        EXPECT_EQ(desk.notedIds(), std::vector<QString>{actionId(1)});
        held->release(beginAnswer(sampleReceipt(actionId(1))));
        desk.clock.settle();
        EXPECT_TRUE(first->done);
        EXPECT_FALSE(desk.store->working());
    }
}

TEST(MacAccountSetupActions, BeginThatCannotBeNotedSendsNothing)
{
    // An unreadable document: its sentence, the offer to set it aside, and nothing sent.
    {
        auto desk = std::make_unique<ActionsDesk>();
        desk->fs.memory.putFile(std::string(actionsFolder) + "/pending-operations.json", "{not json", 0600);
        desk->begin(beginRequest(actionId(1)));
        EXPECT_EQ(desk->api->calls(), 0);
        ASSERT_TRUE(desk->store->pendingObstruction());
        EXPECT_EQ(desk->store->message(), desk->store->pendingObstruction());
        EXPECT_EQ(desk->store->pendingObstruction(), desk->pending->obstruction());
        EXPECT_TRUE(desk->store->pendingCanSetAside());
        EXPECT_FALSE(desk->store->working());

        // Set aside, the next begin is noted and sent, and the obstruction is gone.
        desk->store->setAsideUnreadableRecord();
        EXPECT_EQ(text(desk->store->pendingObstruction()), "<none>");
        EXPECT_FALSE(desk->store->pendingCanSetAside());
        desk->api->begins.answer(beginAnswer(sampleReceipt(actionId(1))));
        desk->begin(beginRequest(actionId(1)));
        EXPECT_EQ(desk->api->begins.calls(), 1);
        EXPECT_TRUE(desk->noted(actionId(1)));
    }
    // A store that refuses without a reason: the store's own sentence.
    {
        ActionsDesk desk(std::make_shared<RefusingPending>());
        desk.begin(beginRequest(actionId(1)));
        EXPECT_EQ(desk.api->calls(), 0);
        EXPECT_EQ(text(desk.store->message()), notNotedText.toStdString());
        EXPECT_EQ(text(desk.store->pendingObstruction()), "<none>");
        EXPECT_FALSE(desk.store->working());
    }
}

TEST(MacAccountSetupActions, BeginUsesOnlyAReplyAboutWhatItAsked)
{
    struct Case {
        const char* name;
        std::function<void(AccountSetupBeginResponse&)> change;
        bool used;
    };
    const std::vector<Case> cases{
        {"the change asked about", [](AccountSetupBeginResponse&) {}, true},
        {"reply from another computer",
         [](AccountSetupBeginResponse& reply) { reply.hostId = QStringLiteral("host-b"); }, false},
        {"receipt of another computer",
         [](AccountSetupBeginResponse& reply) { reply.receipt.hostId = QStringLiteral("host-b"); }, false},
        {"another operation",
         [](AccountSetupBeginResponse& reply) { reply.receipt.operationId = actionId(9); }, false},
        {"another intent",
         [](AccountSetupBeginResponse& reply) { reply.receipt.intent = QStringLiteral("reconnect"); }, false},
        {"another account",
         [](AccountSetupBeginResponse& reply) { reply.receipt.accountId = QStringLiteral("acct-2"); }, false},
        {"another method",
         [](AccountSetupBeginResponse& reply) { reply.receipt.method = QStringLiteral("api-key"); }, false},
        {"no method", [](AccountSetupBeginResponse& reply) { reply.receipt.method.reset(); }, false},
        {"method in another case",
         [](AccountSetupBeginResponse& reply) { reply.receipt.method = QStringLiteral("ChatGPT-Browser"); }, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ActionsDesk desk;
        AccountSetupBeginResponse reply = beginAnswer(sampleReceipt(actionId(1)));
        c.change(reply);
        desk.api->begins.answer(reply);
        desk.begin(beginRequest(actionId(1)));
        EXPECT_FALSE(desk.store->working());
        EXPECT_TRUE(desk.noted(actionId(1)));
        if (c.used) {
            ASSERT_TRUE(desk.store->attempt());
            EXPECT_EQ(*desk.store->attempt(), reply.receipt);
            EXPECT_EQ(desk.store->instruction(), std::optional(reply.instruction));
            EXPECT_EQ(text(desk.store->message()), "<none>");
            EXPECT_FALSE(desk.store->recovering());
            EXPECT_EQ(desk.opened, std::vector<QUrl>{QUrl(QStringLiteral("https://auth.openai.com/authorize"))});
            continue;
        }
        EXPECT_EQ(text(desk.store->message()), elsewhereText.toStdString());
        EXPECT_FALSE(desk.store->attempt());
        EXPECT_TRUE(desk.opened.empty());
        ASSERT_TRUE(desk.store->recovering());
        EXPECT_EQ(desk.store->recovering()->operationId, actionId(1));
        // Read back by its id: the receipt that answers the note goes on screen.
        desk.api->receipts.answer(receiptAnswer(sampleReceipt(actionId(1))));
        desk.poll();
        EXPECT_EQ(desk.api->receipts.sent, std::vector<QString>{actionId(1)});
        ASSERT_TRUE(desk.store->attempt());
        EXPECT_EQ(desk.store->attempt()->operationId, actionId(1));
        EXPECT_EQ(desk.api->posts(actionId(1)), 1);
    }
}

TEST(MacAccountSetupActions, LostBeginReplyIsReadBackNeverSentAgain)
{
    struct Case {
        const char* name;
        MacAccountSetupFailure failure;
    };
    const std::vector<Case> cases{
        {"refused by the computer", MacAccountSetupError::refused(409, QStringLiteral("conflict"), QString())},
        {"no answer", MacAccountSetupError::unavailable()},
        {"key over an unprotected address", MacAccountSetupError::insecureTransport()},
        {"connection lost", TransportError{UrlError{}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ActionsDesk desk;
        desk.api->begins.fail(c.failure);
        desk.begin(beginRequest(actionId(1)));
        EXPECT_EQ(text(desk.store->message()), MacAccountSetupMessages::lostReply(c.failure).toStdString());
        ASSERT_TRUE(desk.store->recovering());
        EXPECT_EQ(desk.store->recovering()->operationId, actionId(1));
        EXPECT_FALSE(desk.store->working());
        EXPECT_TRUE(desk.noted(actionId(1)));

        // The follow task finds it settled; the note goes and the accounts are read again.
        desk.api->receipts.answer(receiptAnswer(sampleReceipt(actionId(1), QStringLiteral("succeeded"))));
        desk.api->overviews.always(sampleOverview());
        desk.poll();
        EXPECT_EQ(desk.api->posts(actionId(1)), 1);
        EXPECT_EQ(desk.api->begins.calls(), 1);
        ASSERT_TRUE(desk.store->attempt());
        EXPECT_EQ(desk.store->attempt()->state, "succeeded");
        EXPECT_FALSE(desk.store->recovering());
        EXPECT_FALSE(desk.noted(actionId(1)));
        EXPECT_EQ(desk.accountsChanged.size(), 1u);
    }
}

TEST(MacAccountSetupActions, SettledBeginReplyKeepsItsNoteAndReloads)
{
    ActionsDesk desk;
    desk.api->begins.answer(beginAnswer(sampleReceipt(actionId(1), QStringLiteral("succeeded"))));
    desk.api->overviews.answer(sampleOverview());
    desk.begin(beginRequest(actionId(1)));
    EXPECT_EQ(desk.accountsChanged, std::vector<int>{0});  // told before the overview is read again
    EXPECT_EQ(desk.api->overviews.calls(), 1);
    EXPECT_EQ(desk.store->overview(), std::optional(sampleOverview()));
    EXPECT_TRUE(desk.opened.empty());
    EXPECT_FALSE(desk.store->instruction());
    EXPECT_TRUE(desk.noted(actionId(1)));
    EXPECT_FALSE(desk.store->working());
    desk.poll();
    EXPECT_EQ(desk.api->receipts.calls(), 0);  // nothing to follow

    // Dismissing the settled attempt lets the note go.
    desk.store->dismissAttempt();
    EXPECT_FALSE(desk.store->attempt());
    EXPECT_FALSE(desk.noted(actionId(1)));
}

TEST(MacAccountSetupActions, BeginOpensTheInstructionsPageThroughTheGate)
{
    struct Case {
        const char* name;
        AccountSetupInstruction instruction;
        bool browserOpens;
        std::vector<QUrl> opened;
        bool openFailed;
    };
    AccountSetupInstruction deviceCode;
    deviceCode.kind = QStringLiteral("device-code");
    deviceCode.authorizationUrl = QStringLiteral("https://auth.openai.com/authorize");
    deviceCode.verificationUrl = QStringLiteral("https://auth.openai.com/codex/device");
    deviceCode.userCode = QStringLiteral("ABCD-EFGH");
    AccountSetupInstruction otherKind = browserInstruction();
    otherKind.kind = QStringLiteral("Browser");
    AccountSetupInstruction noPage;
    noPage.kind = QStringLiteral("browser");
    const std::vector<Case> cases{
        {"browser", browserInstruction(), true, {QUrl(QStringLiteral("https://auth.openai.com/authorize"))}, false},
        {"browser refused", browserInstruction(), false, {QUrl(QStringLiteral("https://auth.openai.com/authorize"))},
         true},
        {"device code", deviceCode, true, {QUrl(QStringLiteral("https://auth.openai.com/codex/device"))}, false},
        {"another kind", otherKind, true, {}, false},
        {"no page", noPage, true, {}, false},
        {"page outside the gate", browserInstruction(QStringLiteral("https://evil.example/authorize")), false, {},
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ActionsDesk desk;
        desk.browserOpens = c.browserOpens;
        desk.api->begins.answer(beginAnswer(sampleReceipt(actionId(1)), c.instruction));
        desk.begin(beginRequest(actionId(1)));
        EXPECT_EQ(desk.opened, c.opened);
        EXPECT_EQ(desk.store->browserOpenFailed(), c.openFailed);
        EXPECT_EQ(desk.store->instruction(), std::optional(c.instruction));

        // Opening again chooses the same page and tells the same about the browser.
        desk.browserOpens = true;
        desk.store->reopenInstruction();
        EXPECT_EQ(desk.opened.size(), c.opened.size() * 2);
        EXPECT_FALSE(desk.store->browserOpenFailed());
    }
}

TEST(MacAccountSetupActions, OnlyTheSignInHostsPassTheGate)
{
    const QString longPath = QStringLiteral("https://chatgpt.com/") + QString(4096 - 20, u'a');
    struct Case {
        const char* name;
        std::optional<QString> address;
        bool passes;
    };
    const std::vector<Case> cases{
        {"authorization host", QStringLiteral("https://auth.openai.com/oauth/authorize?client_id=x&state=y"), true},
        {"ChatGPT authorization host", QStringLiteral("https://auth.chatgpt.com/authorize"), true},
        {"ChatGPT web host", QStringLiteral("https://chatgpt.com/"), true},
        {"developer platform host", QStringLiteral("https://platform.openai.com/account"), true},
        {"upper-case scheme and host", QStringLiteral("HTTPS://AUTH.OPENAI.COM/Authorize"), true},
        {"explicit port 443", QStringLiteral("https://auth.openai.com:443/authorize"), true},
        {"4,096 characters", longPath, true},
        {"4,097 characters", longPath + QStringLiteral("a"), false},
        {"4,096 characters of two code units each",
         QStringLiteral("https://chatgpt.com/") + QString(4096 - 20, u'a').replace(u'a', QStringLiteral("\u00e9")),
         true},
        {"none", std::nullopt, false},
        {"empty", QString(), false},
        {"http", QStringLiteral("http://auth.openai.com/authorize"), false},
        {"port 80", QStringLiteral("https://auth.openai.com:80/authorize"), false},
        {"port 8443", QStringLiteral("https://auth.openai.com:8443/authorize"), false},
        {"user name", QStringLiteral("https://owner@auth.openai.com/authorize"), false},
        {"user and password", QStringLiteral("https://owner:secret@auth.openai.com/authorize"), false},
        {"empty user part", QStringLiteral("https://@auth.openai.com/authorize"), false},
        {"space", QStringLiteral("https://auth.openai.com/author ize"), false},
        {"line break", QStringLiteral("https://auth.openai.com/authorize\n"), false},
        {"tab", QStringLiteral("\thttps://auth.openai.com/authorize"), false},
        {"line separator", QStringLiteral("https://auth.openai.com/\u2028"), false},
        {"no-break space", QStringLiteral("https://auth.openai.com/\u00a0"), false},
        {"sub-domain", QStringLiteral("https://evil.auth.openai.com/authorize"), false},
        {"look-alike suffix", QStringLiteral("https://auth.openai.com.evil.example/authorize"), false},
        {"look-alike prefix", QStringLiteral("https://notchatgpt.com/"), false},
        {"trailing dot", QStringLiteral("https://chatgpt.com./"), false},
        {"another host", QStringLiteral("https://openai.com/"), false},
        {"no host", QStringLiteral("https:///authorize"), false},
        {"no authority", QStringLiteral("https:auth.openai.com/authorize"), false},
        {"not a URL", QStringLiteral("https://auth.openai.com:port/"), false},
        {"javascript", QStringLiteral("javascript:alert(1)"), false},
        {"file", QStringLiteral("file:///etc/passwd"), false},
        {"address", QStringLiteral("https://[::1]/authorize"), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto gated = MacAccountSetupStore::openableURL(c.address);
        EXPECT_EQ(gated.has_value(), c.passes);
        if (gated && c.address) {
            EXPECT_EQ(*gated, QUrl(*c.address, QUrl::StrictMode));  // the address given, not rebuilt
        }
    }
}

TEST(MacAccountSetupActions, InvalidationDuringBeginWritesNothingLate)
{
    ActionsDesk desk;
    const auto held = desk.api->begins.hold();
    const auto first = desk.start(desk.store->begin(desk.admission, beginRequest(actionId(1))));
    ASSERT_TRUE(held->waiting());

    // The screen binds the store anew and starts a begin of its own, which waits too.
    desk.admission = desk.store->bind(desk.api, sampleHost, [] { return true; });
    const auto heldAgain = desk.api->begins.hold();
    const auto second = desk.start(desk.store->begin(desk.admission, beginRequest(actionId(2))));
    ASSERT_TRUE(desk.store->working());

    held->release(beginAnswer(sampleReceipt(actionId(1), QStringLiteral("succeeded"))));
    desk.clock.settle();
    EXPECT_TRUE(first->done);
    EXPECT_TRUE(desk.store->working());
    EXPECT_FALSE(desk.store->attempt());
    EXPECT_EQ(text(desk.store->message()), "<none>");
    EXPECT_TRUE(desk.accountsChanged.empty());
    EXPECT_EQ(desk.api->overviews.calls(), 0);
    EXPECT_TRUE(desk.opened.empty());
    // Its note stays for the next load to read back.
    EXPECT_TRUE(desk.noted(actionId(1)));

    // A late failure of the old begin writes nothing either.
    desk.store->invalidate(false);
    desk.admission = desk.store->bind(desk.api, sampleHost, [] { return true; });
    heldAgain->release(Unexpected<MacAccountSetupFailure>{MacAccountSetupError::unavailable()});
    desk.clock.settle();
    EXPECT_TRUE(second->done);
    EXPECT_EQ(text(desk.store->message()), "<none>");
    EXPECT_FALSE(desk.store->recovering());
    desk.poll();
    EXPECT_EQ(desk.api->receipts.calls(), 0);
}

TEST(MacAccountSetupActions, StopAndResumeWatching)
{
    ActionsDesk desk(nullptr, 2);
    desk.beginRunning(actionId(1));
    desk.store->stopFollowing();
    EXPECT_EQ(text(desk.store->stall()),
              "You stopped watching this change. It is still noted here, and reopening this screen picks it up again.");
    desk.poll();
    EXPECT_EQ(desk.api->receipts.calls(), 0);
    EXPECT_TRUE(desk.noted(actionId(1)));
    EXPECT_TRUE(desk.store->attempt());

    // Watching again counts its polls afresh: two more reads before the limit.
    desk.api->receipts.always(receiptAnswer(sampleReceipt(actionId(1))));
    desk.run(desk.store->resumeFollowing(desk.admission));
    EXPECT_FALSE(desk.store->stall());
    desk.poll();
    desk.poll();
    desk.poll();
    EXPECT_EQ(desk.api->receipts.calls(), 2);
    EXPECT_TRUE(desk.store->stall());
    EXPECT_EQ(desk.api->allPosts(), 1);

    // A settled attempt with nothing open has nothing left to learn.
    ActionsDesk done;
    done.api->begins.answer(beginAnswer(sampleReceipt(actionId(2), QStringLiteral("failed"))));
    done.begin(beginRequest(actionId(2)));
    done.run(done.store->resumeFollowing(done.admission));
    done.poll();
    EXPECT_EQ(done.api->receipts.calls(), 0);
}

// ---- The API key ---------------------------------------------------------------------------------

std::vector<QString>* keyLog = nullptr;

void keepLogLine(QtMsgType, const QMessageLogContext&, const QString& line)
{
    if (keyLog)
        keyLog->push_back(line);
}

TEST(MacAccountSetupActions, TheKeyLeavesOnlyInTheRequest)
{
    const QString key = QStringLiteral("sk-proj-KEEPOUTOFDISK0123456789abcdef");
    enum class Ending { answered, refused, crashed };
    for (const Ending ending : {Ending::answered, Ending::refused, Ending::crashed}) {
        SCOPED_TRACE(static_cast<int>(ending));
        std::vector<QString> lines;
        keyLog = &lines;
        const QtMessageHandler earlier = qInstallMessageHandler(keepLogLine);
        FaultPoints::Scope faults;
        {
            ActionsDesk desk;
            MacAccountSetupBeginRequest request = beginRequest(actionId(1));
            request.method = QStringLiteral("api-key");
            request.apiKey = key;
            AccountSetupReceipt receipt = sampleReceipt(actionId(1));
            receipt.method = QStringLiteral("api-key");
            if (ending == Ending::answered)
                desk.api->begins.answer(beginAnswer(receipt));
            if (ending == Ending::refused)
                desk.api->begins.fail(MacAccountSetupError::refused(400, QStringLiteral("bad_key"), QString()));
            if (ending == Ending::crashed)
                FaultPoints::arm("atomic.synced");  // the note's temporary is flushed, never renamed
            desk.begin(request);
            if (ending == Ending::crashed) {
                EXPECT_EQ(FaultPoints::crashedAt(), "atomic.synced");
                EXPECT_EQ(desk.api->begins.calls(), 0);
                desk.fs.memory.crash();
            } else {
                ASSERT_EQ(desk.api->begins.calls(), 1);
                EXPECT_EQ(desk.api->begins.sent[0].apiKey, std::optional(key));
                EXPECT_TRUE(desk.noted(actionId(1)));
            }
            const std::string needle = key.toStdString();
            EXPECT_FALSE(desk.fs.written.empty());
            EXPECT_EQ(desk.fs.written.find(needle), std::string::npos);
            EXPECT_EQ(desk.fs.everything("/").find(needle), std::string::npos);
            const QByteArray preferences = QJsonDocument(desk.defaults.values()).toJson();
            EXPECT_FALSE(preferences.contains(key.toUtf8()));
            for (const MacAccountSetupPendingOperation& note : desk.pending->operations(sampleHost))
                EXPECT_FALSE(note.encodeDocument({note}).value_or(QByteArray()).contains(key.toUtf8()));
        }
        qInstallMessageHandler(earlier);
        keyLog = nullptr;
        for (const QString& line : lines)
            EXPECT_FALSE(line.contains(key)) << line.toStdString();
    }
}

TEST(MacAccountSetupActions, AChangeCutOffByACrashIsReadBackOnceAtTheNextLoad)
{
    struct Case {
        const char* point;
        bool disconnect;
        bool computerGotIt;
    };
    const std::vector<Case> cases{
        {"account-setup.begin.noted", false, false},
        {"account-setup.begin.answered", false, true},
        {"account-setup.disconnect.noted", true, false},
        {"account-setup.disconnect.answered", true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.point);
        FaultPoints::Scope faults;
        ActionsDesk desk;
        desk.load(sampleOverview({QStringLiteral("acct-1")}));
        FaultPoints::arm(c.point);
        if (c.disconnect) {
            desk.run(desk.store->disconnect(desk.admission, sampleAccount(QStringLiteral("acct-1"))));
        } else {
            desk.api->begins.answer(beginAnswer(sampleReceipt(actionId(1))));
            desk.begin(beginRequest(actionId(1)));
        }
        ASSERT_EQ(FaultPoints::crashedAt(), c.point);
        const std::vector<QString> ids = desk.notedIds();
        ASSERT_EQ(ids.size(), 1u);
        const QString id = ids[0];
        EXPECT_EQ(desk.api->posts(id), c.computerGotIt ? 1 : 0);

        desk.restartAfterCrash();
        const MacAccountSetupError noRecord =
            MacAccountSetupError::noRecord(QStringLiteral("attempt_not_found"), QString());
        const AccountSetupReceipt held =
            c.disconnect ? disconnectReceipt(id, QStringLiteral("acct-1"), QStringLiteral("running"))
                         : sampleReceipt(id);
        if (c.computerGotIt) {
            desk.api->receipts.answer(receiptAnswer(held));
        } else {
            desk.api->receipts.fail(noRecord);
            desk.api->fences.answer(MacAccountSetupFenceResult{sampleHost, id, true, false});
        }
        desk.load(sampleOverview({QStringLiteral("acct-1")}));

        // Sent at most once, ever: what never arrived is closed off instead.
        EXPECT_EQ(desk.api->begins.calls() + desk.api->disconnects.calls(), c.computerGotIt ? 1 : 0);
        EXPECT_EQ(desk.api->fences.calls(), c.computerGotIt ? 0 : 1);
        EXPECT_EQ(desk.api->posts(id), 1);
        EXPECT_EQ(desk.notedIds(), std::vector<QString>{id});
        if (!c.computerGotIt) {
            ASSERT_EQ(desk.store->outstanding().size(), 1u);
            EXPECT_EQ(desk.store->outstanding()[0].explanation, closedOffText);
        } else if (c.disconnect) {
            ASSERT_EQ(desk.store->outstanding().size(), 1u);
            EXPECT_EQ(desk.store->outstanding()[0].explanation, held.reason);
        } else {
            EXPECT_EQ(desk.store->attempt(), std::optional(held));
            desk.api->receipts.answer(receiptAnswer(sampleReceipt(id, QStringLiteral("succeeded"))));
            desk.poll();
            EXPECT_EQ(desk.store->attempt()->state, "succeeded");
            EXPECT_TRUE(desk.notedIds().empty());
            EXPECT_EQ(desk.api->posts(id), 1);
        }
    }
}

// ---- Cancelling, reconciling and letting go --------------------------------------------------------

TEST(MacAccountSetupActions, CancelOnlyAnAttemptUnderWay)
{
    ActionsDesk none;
    none.run(none.store->cancelAttempt(none.admission));
    EXPECT_EQ(none.api->calls(), 0);

    ActionsDesk settled;
    settled.api->begins.answer(beginAnswer(sampleReceipt(actionId(1), QStringLiteral("expired"))));
    settled.begin(beginRequest(actionId(1)));
    settled.run(settled.store->cancelAttempt(settled.admission));
    EXPECT_EQ(settled.api->cancels.calls(), 0);
}

TEST(MacAccountSetupActions, CancelAnswers)
{
    struct Case {
        const char* name;
        std::function<void(FakeMacAccountSetup&)> script;
        std::optional<QString> message;
        QString attemptState;
        bool noteStays;
        bool followed;
    };
    const auto cancelled = sampleReceipt(actionId(1), QStringLiteral("cancelled"));
    const auto cancelling = sampleReceipt(actionId(1), QStringLiteral("cancelling"));
    AccountSetupReceipt otherAccount = cancelled;
    otherAccount.accountId = QStringLiteral("acct-2");
    AccountSetupReceipt withOpenPart = cancelled;
    withOpenPart.unresolved = AccountSetupReceipt::Unresolved{QStringLiteral("cancelled_login_completed_later"),
                                                              QStringLiteral("Signed in later")};
    const auto refusal = MacAccountSetupError::refused(409, QStringLiteral("busy"), QStringLiteral("Busy now."));
    const std::vector<Case> cases{
        {"settled", [&](FakeMacAccountSetup& api) { api.cancels.answer(receiptAnswer(cancelled)); }, std::nullopt,
         QStringLiteral("cancelled"), false, false},
        {"settled with an open part",
         [&](FakeMacAccountSetup& api) { api.cancels.answer(receiptAnswer(withOpenPart)); },
         std::nullopt, QStringLiteral("cancelled"), true, false},
        {"still under way", [&](FakeMacAccountSetup& api) { api.cancels.answer(receiptAnswer(cancelling)); },
         std::nullopt, QStringLiteral("cancelling"), true, true},
        {"about another account",
         [&](FakeMacAccountSetup& api) { api.cancels.answer(receiptAnswer(otherAccount)); }, elsewhereText,
         QStringLiteral("running"), true, true},
        {"from another computer",
         [&](FakeMacAccountSetup& api) {
             api.cancels.answer(AccountSetupReceiptResponse{QStringLiteral("host-b"), cancelled});
         },
         elsewhereText, QStringLiteral("running"), true, true},
        {"refused", [&](FakeMacAccountSetup& api) { api.cancels.fail(refusal); },
         MacAccountSetupMessages::refusal(MacAccountSetupFailure{refusal}), QStringLiteral("running"), true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ActionsDesk desk;
        desk.beginRunning(actionId(1));
        desk.store->stopFollowing();
        c.script(*desk.api);
        desk.api->overviews.always(sampleOverview());
        desk.run(desk.store->cancelAttempt(desk.admission));
        ASSERT_EQ(desk.api->cancels.calls(), 1);
        const MacAccountSetupOperationIdentity identity{sampleHost, QStringLiteral("acct-1"), QStringLiteral("add"),
                                                        QStringLiteral("chatgpt-browser")};
        EXPECT_EQ(desk.api->cancels.sent[0], (FakeMacAccountSetup::Named{actionId(1), identity}));
        EXPECT_EQ(text(desk.store->message()), text(c.message));
        EXPECT_FALSE(desk.store->stall());
        EXPECT_FALSE(desk.store->instruction());
        ASSERT_TRUE(desk.store->attempt());
        EXPECT_EQ(desk.store->attempt()->state, c.attemptState);
        EXPECT_EQ(desk.noted(actionId(1)), c.noteStays);
        desk.api->receipts.always(receiptAnswer(cancelling));
        desk.poll();
        EXPECT_EQ(desk.api->receipts.calls(), c.followed ? 1 : 0);
        EXPECT_EQ(desk.api->allPosts(), 2);
    }
}

TEST(MacAccountSetupActions, ReconcileIsHeldBackByOtherWork)
{
    const AccountSetupReceipt earlier = sampleReceipt(actionId(7), QStringLiteral("succeeded"));
    // While a begin waits.
    {
        ActionsDesk desk;
        const auto held = desk.api->begins.hold();
        desk.start(desk.store->begin(desk.admission, beginRequest(actionId(1))));
        desk.run(desk.store->reconcile(desk.admission, earlier));
        EXPECT_EQ(desk.api->reconciles.calls(), 0);
        EXPECT_TRUE(desk.store->accountMessages().empty());
    }
    // While a check of any account waits.
    {
        ActionsDesk desk;
        desk.api->checks.hold();
        desk.start(desk.store->check(desk.admission, QStringLiteral("acct-9")));
        desk.run(desk.store->reconcile(desk.admission, earlier));
        EXPECT_EQ(desk.api->reconciles.calls(), 0);
        EXPECT_FALSE(desk.store->working());
    }
    // A change of another computer: the sentence on that account's card and nothing else.
    {
        ActionsDesk desk;
        AccountSetupReceipt foreign = earlier;
        foreign.hostId = QStringLiteral("host-b");
        desk.run(desk.store->reconcile(desk.admission, foreign));
        EXPECT_EQ(desk.api->calls(), 0);
        EXPECT_EQ(desk.store->accountMessages(),
                  (std::map<QString, QString>{{QStringLiteral("acct-1"), notThisComputerText}}));
        EXPECT_FALSE(desk.store->working());
        EXPECT_EQ(text(desk.store->message()), "<none>");
    }
}

TEST(MacAccountSetupActions, ReconcileAnswers)
{
    AccountSetupReceipt asked = sampleReceipt(actionId(1), QStringLiteral("succeeded"));
    asked.unresolved = AccountSetupReceipt::Unresolved{QStringLiteral("identity_pending"), QStringLiteral("Open")};
    AccountSetupReceipt finished = sampleReceipt(actionId(1), QStringLiteral("succeeded"));
    finished.reason = QStringLiteral("All settled.");
    AccountSetupReceipt stillOpen = sampleReceipt(actionId(1), QStringLiteral("reconciling"));
    stillOpen.affectedWork = {AccountSetupAffectedWork{QStringLiteral("t-1"), QStringLiteral("paused"), {}, {}}};
    AccountSetupReceipt otherMethod = finished;
    otherMethod.method.reset();
    const auto refusal = MacAccountSetupError::refused(500, QString(), QString());
    struct Case {
        const char* name;
        std::function<void(FakeMacAccountSetup&)> script;
        QString accountMessage;
        bool noteStays;
        std::optional<QString> attemptState;
        std::vector<int> accountsChanged;
        int overviewReads;  // then the noted changes are read back when the reply was used
    };
    const std::vector<Case> cases{
        {"settled", [&](FakeMacAccountSetup& api) { api.reconciles.answer(receiptAnswer(finished)); },
         QStringLiteral("All settled."), false, QStringLiteral("succeeded"), {0}, 1},
        {"still open", [&](FakeMacAccountSetup& api) { api.reconciles.answer(receiptAnswer(stillOpen)); },
         stillOpen.reason, true, QStringLiteral("reconciling"), {}, 1},
        {"about another method", [&](FakeMacAccountSetup& api) { api.reconciles.answer(receiptAnswer(otherMethod)); },
         elsewhereText, true, QStringLiteral("succeeded"), {}, 0},
        {"refused", [&](FakeMacAccountSetup& api) { api.reconciles.fail(refusal); },
         MacAccountSetupMessages::refusal(MacAccountSetupFailure{refusal}), true, QStringLiteral("succeeded"), {}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ActionsDesk desk;
        desk.api->begins.answer(beginAnswer(asked));
        desk.api->overviews.answer(sampleOverview());
        desk.begin(beginRequest(actionId(1)));
        desk.accountsChanged.clear();
        const int readsBefore = desk.api->overviews.calls();
        ASSERT_TRUE(desk.pending->record(sampleNote(actionId(5))));
        c.script(*desk.api);
        desk.api->overviews.always(sampleOverview());
        desk.run(desk.store->reconcile(desk.admission, asked));
        EXPECT_EQ(desk.api->reconciles.calls(), 1);
        EXPECT_FALSE(desk.store->working());
        EXPECT_EQ(text(desk.store->message()), "<none>");  // a reconcile speaks on the account's card only
        EXPECT_EQ(desk.store->accountMessages().at(QStringLiteral("acct-1")), c.accountMessage);
        EXPECT_EQ(desk.noted(actionId(1)), c.noteStays);
        ASSERT_TRUE(desk.store->attempt());
        EXPECT_EQ(text(desk.store->attempt()->state), text(c.attemptState));
        for (int& reads : desk.accountsChanged)
            reads -= readsBefore;
        EXPECT_EQ(desk.accountsChanged, c.accountsChanged);
        EXPECT_EQ(desk.api->overviews.calls() - readsBefore, c.overviewReads);
        const auto& read = desk.api->receipts.sent;
        EXPECT_EQ(std::find(read.begin(), read.end(), actionId(5)) != read.end(), c.overviewReads == 1);
    }
}

TEST(MacAccountSetupActions, ReconcileLeavesAnotherAttemptAndReplacesTheWorkList)
{
    ActionsDesk desk;
    desk.beginRunning(actionId(1));
    desk.store->stopFollowing();
    AccountSetupReceipt earlier = disconnectReceipt(actionId(2), QStringLiteral("acct-2"), QStringLiteral("failed"));
    AccountSetupReceipt answered = earlier;
    answered.state = QStringLiteral("succeeded");
    answered.affectedWork.clear();
    desk.api->reconciles.answer(receiptAnswer(answered));
    desk.api->overviews.always(sampleOverview());
    desk.run(desk.store->reconcile(desk.admission, earlier));
    EXPECT_EQ(desk.store->attempt()->operationId, actionId(1));
    EXPECT_EQ(desk.store->attempt()->state, "running");
    EXPECT_EQ(desk.store->affectedWork().at(QStringLiteral("acct-2")), std::vector<AccountSetupAffectedWork>{});
    EXPECT_FALSE(desk.store->stall());
}

TEST(MacAccountSetupActions, DismissLetsOnlyASettledAttemptGo)
{
    ActionsDesk running;
    running.beginRunning(actionId(1));
    running.store->dismissAttempt();
    EXPECT_TRUE(running.store->attempt());
    EXPECT_TRUE(running.noted(actionId(1)));

    ActionsDesk open;
    AccountSetupReceipt withOpenPart = sampleReceipt(actionId(1), QStringLiteral("outcome_unknown"));
    withOpenPart.unresolved = AccountSetupReceipt::Unresolved{QStringLiteral("x"), QStringLiteral("y")};
    open.api->begins.answer(beginAnswer(withOpenPart));
    open.begin(beginRequest(actionId(1)));
    open.store->dismissAttempt();
    EXPECT_FALSE(open.store->attempt());
    EXPECT_FALSE(open.store->instruction());
    EXPECT_FALSE(open.store->stall());
    EXPECT_FALSE(open.noted(actionId(1)));
    EXPECT_EQ(open.api->allPosts(), 1);
}

TEST(MacAccountSetupActions, StopCarryingAndRecheckOutstanding)
{
    ActionsDesk desk;
    // A lost disconnect whose read-back fails leaves an outstanding entry.
    desk.load(sampleOverview({QStringLiteral("acct-1")}));
    desk.api->disconnects.fail(MacAccountSetupError::unavailable());
    desk.api->receipts.fail(MacAccountSetupError::unavailable());
    desk.run(desk.store->disconnect(desk.admission, sampleAccount(QStringLiteral("acct-1"))));
    ASSERT_EQ(desk.store->outstanding().size(), 1u);
    const MacAccountSetupPendingOperation note = desk.store->outstanding()[0].operation;

    // Not live: nothing is read and the entry stays.
    desk.screenCurrent = false;
    desk.run(desk.store->recheckOutstanding(desk.admission, note));
    EXPECT_EQ(desk.store->outstanding().size(), 1u);
    desk.screenCurrent = true;

    // Stopping to carry one that is not noted still drops its entry.
    MacAccountSetupPendingOperation stranger = note;
    stranger.operationId = actionId(5);
    desk.store->stopCarrying(stranger);
    EXPECT_EQ(desk.store->outstanding().size(), 1u);
    desk.store->stopCarrying(note);
    EXPECT_TRUE(desk.store->outstanding().empty());
    EXPECT_TRUE(desk.notedIds().empty());
    EXPECT_EQ(text(desk.store->pendingObstruction()), "<none>");
    EXPECT_EQ(desk.api->allPosts(), 1);
}

TEST(MacAccountSetupActions, SetAsideWhenNothingCanBeSetAside)
{
    ActionsDesk desk(std::make_shared<RefusingPending>());
    desk.store->setAsideUnreadableRecord();
    EXPECT_EQ(text(desk.store->pendingObstruction()), "<none>");
    EXPECT_FALSE(desk.store->pendingCanSetAside());
}

// ---- Checking and disconnecting -------------------------------------------------------------------

TEST(MacAccountSetupActions, CheckAnswers)
{
    ManagedProviderAccount checked = sampleAccount(QStringLiteral("acct-1"));
    checked.revision = QStringLiteral("rev-2");
    ManagedProviderAccount foreign = checked;
    foreign.hostId = QStringLiteral("host-b");
    ManagedProviderAccount other = sampleAccount(QStringLiteral("acct-2"));
    const auto refusal = MacAccountSetupError::refused(403, QString(), QString());
    struct Case {
        const char* name;
        std::function<void(FakeMacAccountSetup&)> script;
        std::optional<QString> message;
        bool replaced;
    };
    const std::vector<Case> cases{
        {"the account asked about",
         [&](FakeMacAccountSetup& api) { api.checks.answer(AccountSetupAccountResponse{sampleHost, checked}); },
         std::nullopt, true},
        {"account of another computer",
         [&](FakeMacAccountSetup& api) { api.checks.answer(AccountSetupAccountResponse{sampleHost, foreign}); },
         elsewhereText, false},
        {"answer from another computer",
         [&](FakeMacAccountSetup& api) {
             api.checks.answer(AccountSetupAccountResponse{QStringLiteral("host-b"), checked});
         },
         elsewhereText, false},
        {"another account",
         [&](FakeMacAccountSetup& api) { api.checks.answer(AccountSetupAccountResponse{sampleHost, other}); },
         elsewhereText, false},
        {"refused", [&](FakeMacAccountSetup& api) { api.checks.fail(refusal); },
         MacAccountSetupMessages::refusal(MacAccountSetupFailure{refusal}), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ActionsDesk desk;
        desk.load(sampleOverview({QStringLiteral("acct-1"), QStringLiteral("acct-2")}));
        // A failed re-reading marks both accounts stale.
        desk.disconnectAnswered(QStringLiteral("acct-3"));
        ASSERT_EQ(desk.store->staleAccountIDs(),
                  (std::set<QString>{QStringLiteral("acct-1"), QStringLiteral("acct-2")}));
        const auto before = desk.store->overview();
        const int readsBefore = desk.api->overviews.calls();
        c.script(*desk.api);
        desk.run(desk.store->check(desk.admission, QStringLiteral("acct-1")));
        EXPECT_EQ(desk.api->checks.sent, std::vector<QString>{QStringLiteral("acct-1")});
        EXPECT_FALSE(desk.store->busyAccount());
        const auto& messages = desk.store->accountMessages();
        const auto found = messages.find(QStringLiteral("acct-1"));
        EXPECT_EQ(found == messages.end() ? std::string("<none>") : found->second.toStdString(), text(c.message));
        EXPECT_EQ(desk.api->overviews.calls(), readsBefore);  // a check reads nothing else
        if (c.replaced) {
            EXPECT_EQ(desk.store->overview()->accounts[0], checked);
            EXPECT_EQ(desk.store->overview()->accounts[1], before->accounts[1]);
            EXPECT_EQ(desk.store->staleAccountIDs(), std::set<QString>{QStringLiteral("acct-2")});
        } else {
            EXPECT_EQ(desk.store->overview(), before);
            EXPECT_EQ(desk.store->staleAccountIDs().size(), 2u);
        }
    }
}

TEST(MacAccountSetupActions, OneAccountActionAtATime)
{
    ActionsDesk desk;
    desk.load(sampleOverview({QStringLiteral("acct-1"), QStringLiteral("acct-2")}));
    const auto held = desk.api->disconnects.hold();
    desk.start(desk.store->disconnect(desk.admission, sampleAccount(QStringLiteral("acct-2"))));
    EXPECT_EQ(desk.store->busyAccount(), std::optional(QStringLiteral("acct-2")));
    desk.run(desk.store->check(desk.admission, QStringLiteral("acct-1")));
    desk.run(desk.store->disconnect(desk.admission, sampleAccount(QStringLiteral("acct-1"))));
    EXPECT_EQ(desk.api->checks.calls(), 0);
    EXPECT_EQ(desk.api->disconnects.calls(), 1);
    EXPECT_EQ(desk.store->accountMessages().count(QStringLiteral("acct-1")), 0u);

    // Disconnecting an account of another computer notes and sends nothing.
    ActionsDesk other;
    const ManagedProviderAccount foreign = sampleAccount(QStringLiteral("acct-1"), QStringLiteral("host-b"));
    other.run(other.store->disconnect(other.admission, foreign));
    EXPECT_EQ(other.api->calls(), 0);
    EXPECT_TRUE(other.notedIds().empty());
    EXPECT_EQ(other.store->accountMessages().at(QStringLiteral("acct-1")), notThisComputerText);
    EXPECT_FALSE(other.store->busyAccount());

    // A disconnect that cannot be noted sends nothing either.
    ActionsDesk refusing(std::make_shared<RefusingPending>());
    refusing.run(refusing.store->disconnect(refusing.admission, sampleAccount(QStringLiteral("acct-1"))));
    EXPECT_EQ(refusing.api->calls(), 0);
    EXPECT_EQ(refusing.store->accountMessages().at(QStringLiteral("acct-1")), notNotedText);
    EXPECT_FALSE(refusing.store->busyAccount());
}

TEST(MacAccountSetupActions, DisconnectAnswered)
{
    ActionsDesk desk;
    desk.load(sampleOverview({QStringLiteral("acct-1")}));
    const int readsBefore = desk.api->overviews.calls();
    const auto held = desk.api->disconnects.hold();
    desk.start(desk.store->disconnect(desk.admission, sampleAccount(QStringLiteral("acct-1"))));
    ASSERT_EQ(desk.api->disconnects.calls(), 1);
    const FakeMacAccountSetup::Disconnect sent = desk.api->disconnects.sent[0];
    EXPECT_EQ(sent.accountId, "acct-1");
    EXPECT_EQ(sent.request.hostId, sampleHost);
    EXPECT_EQ(sent.request.expectedAccountRevision, std::optional(QStringLiteral("rev-1")));
    EXPECT_TRUE(QUuid(sent.request.operationId).version() == QUuid::Random);
    EXPECT_EQ(sent.request.operationId, sent.request.operationId.toLower());
    // Noted before it left, as a disconnect of that account without a method.
    const auto notes = desk.pending->operations(sampleHost);
    ASSERT_EQ(notes.size(), 1u);
    EXPECT_EQ(notes[0].operationId, sent.request.operationId);
    EXPECT_EQ(notes[0].accountId, std::optional(QStringLiteral("acct-1")));
    EXPECT_EQ(notes[0].intent, "disconnect");
    EXPECT_FALSE(notes[0].method);
    EXPECT_EQ(desk.store->affectedWork().at(QStringLiteral("acct-1")), std::vector<AccountSetupAffectedWork>{});

    const AccountSetupReceipt receipt = disconnectReceipt(sent.request.operationId, QStringLiteral("acct-1"));
    desk.api->overviews.always(sampleOverview({}));
    held->release(receiptAnswer(receipt));
    desk.clock.settle();
    EXPECT_EQ(desk.store->accountMessages().at(QStringLiteral("acct-1")), receipt.reason);
    EXPECT_EQ(desk.store->affectedWork().at(QStringLiteral("acct-1")), receipt.affectedWork);
    EXPECT_TRUE(desk.notedIds().empty());
    EXPECT_EQ(desk.accountsChanged, std::vector<int>{readsBefore});  // before the overview is read again
    EXPECT_EQ(desk.api->overviews.calls(), readsBefore + 1);
    EXPECT_TRUE(desk.store->overview()->accounts.empty());
    EXPECT_FALSE(desk.store->busyAccount());
}

TEST(MacAccountSetupActions, DisconnectReplyAboutSomethingElseKeepsTheNote)
{
    struct Case {
        const char* name;
        std::function<void(AccountSetupReceiptResponse&)> change;
    };
    const std::vector<Case> cases{
        {"another computer", [](AccountSetupReceiptResponse& reply) { reply.hostId = QStringLiteral("host-b"); }},
        {"another account", [](AccountSetupReceiptResponse& reply) { reply.receipt.accountId = QStringLiteral("x"); }},
        {"another intent", [](AccountSetupReceiptResponse& reply) { reply.receipt.intent = QStringLiteral("add"); }},
        {"another operation", [](AccountSetupReceiptResponse& reply) { reply.receipt.operationId = actionId(3); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ActionsDesk desk;
        desk.load(sampleOverview({QStringLiteral("acct-1")}));
        const auto held = desk.api->disconnects.hold();
        desk.start(desk.store->disconnect(desk.admission, sampleAccount(QStringLiteral("acct-1"))));
        const QString id = desk.api->disconnects.sent.at(0).request.operationId;
        AccountSetupReceiptResponse reply = receiptAnswer(disconnectReceipt(id, QStringLiteral("acct-1")));
        c.change(reply);
        held->release(reply);
        desk.clock.settle();
        EXPECT_EQ(desk.store->accountMessages().at(QStringLiteral("acct-1")), elsewhereText);
        EXPECT_EQ(desk.notedIds(), std::vector<QString>{id});
        EXPECT_TRUE(desk.accountsChanged.empty());
        EXPECT_FALSE(desk.store->busyAccount());
    }
}

TEST(MacAccountSetupActions, LostDisconnectIsReadBackNeverSentAgain)
{
    struct Case {
        const char* name;
        std::function<void(FakeMacAccountSetup&, const QString&)> readBack;
        bool useAnswer;  // the receipt's reason on the card
        std::optional<QString> outstanding;
        bool fenced;
        bool noteStays;
    };
    const MacAccountSetupError noRecord =
        MacAccountSetupError::noRecord(QStringLiteral("attempt_not_found"), QString());
    const std::vector<Case> cases{
        {"read back settled",
         [](FakeMacAccountSetup& api, const QString& id) {
             api.receipts.answer(receiptAnswer(disconnectReceipt(id, QStringLiteral("acct-1"))));
         },
         true, std::nullopt, false, false},
        {"read back about another account",
         [](FakeMacAccountSetup& api, const QString& id) {
             api.receipts.answer(receiptAnswer(disconnectReceipt(id, QStringLiteral("acct-2"))));
         },
         false, std::nullopt, false, true},
        {"no record, closed off",
         [&](FakeMacAccountSetup& api, const QString& id) {
             api.receipts.fail(noRecord);
             api.fences.answer(MacAccountSetupFenceResult{sampleHost, id, true, false});
         },
         false, closedOffText, true, true},
        {"no record, arrived late",
         [&](FakeMacAccountSetup& api, const QString& id) {
             api.receipts.fail(noRecord);
             api.fences.answer(MacAccountSetupFenceResult{sampleHost, id, true, true});
         },
         false, lateRecordText, true, true},
        {"no answer",
         [](FakeMacAccountSetup& api, const QString&) { api.receipts.fail(MacAccountSetupError::unavailable()); },
         false, stoppedAnsweringText, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ActionsDesk desk;
        desk.load(sampleOverview({QStringLiteral("acct-1")}));
        const int readsBefore = desk.api->overviews.calls();
        const auto held = desk.api->disconnects.hold();
        desk.start(desk.store->disconnect(desk.admission, sampleAccount(QStringLiteral("acct-1"))));
        const QString id = desk.api->disconnects.sent.at(0).request.operationId;
        c.readBack(*desk.api, id);
        desk.api->overviews.always(sampleOverview());
        const auto lost = MacAccountSetupError::unavailable();
        held->release(Unexpected<MacAccountSetupFailure>{lost});
        desk.clock.settle();

        EXPECT_EQ(desk.api->receipts.sent, std::vector<QString>{id});
        EXPECT_EQ(desk.api->fences.calls(), c.fenced ? 1 : 0);
        EXPECT_EQ(desk.api->disconnects.calls(), 1);
        EXPECT_EQ(desk.api->posts(id), c.fenced ? 2 : 1);  // the disconnect, and the fence if any
        const QString card = desk.store->accountMessages().at(QStringLiteral("acct-1"));
        if (c.useAnswer) {
            EXPECT_EQ(card, QStringLiteral("Disconnected acct-1"));
        } else if (c.fenced) {
            EXPECT_EQ(card, *c.outstanding);
        } else {
            EXPECT_EQ(card, MacAccountSetupMessages::lostReply(MacAccountSetupFailure{lost}));
        }
        if (c.outstanding) {
            ASSERT_EQ(desk.store->outstanding().size(), 1u);
            EXPECT_EQ(desk.store->outstanding()[0].explanation, *c.outstanding);
            EXPECT_EQ(desk.store->outstanding()[0].operation.operationId, id);
        } else {
            EXPECT_TRUE(desk.store->outstanding().empty());
        }
        EXPECT_EQ(desk.noted(id), c.noteStays);
        EXPECT_TRUE(desk.accountsChanged.empty());  // the read-back never says accounts changed
        EXPECT_EQ(desk.api->overviews.calls() - readsBefore, c.useAnswer ? 1 : 0);
        EXPECT_FALSE(desk.store->busyAccount());
    }
}

TEST(MacAccountSetupActions, RebindingDuringADisconnectWritesNothingLate)
{
    ActionsDesk desk;
    desk.load(sampleOverview({QStringLiteral("acct-1")}));
    const auto held = desk.api->disconnects.hold();
    const auto running = desk.start(desk.store->disconnect(desk.admission, sampleAccount(QStringLiteral("acct-1"))));
    const QString id = desk.api->disconnects.sent.at(0).request.operationId;

    auto other = std::make_shared<FakeMacAccountSetup>();
    desk.admission = desk.store->bind(other, QStringLiteral("host-b"), [] { return true; });
    held->release(receiptAnswer(disconnectReceipt(id, QStringLiteral("acct-1"))));
    desk.clock.settle();
    EXPECT_TRUE(running->done);
    EXPECT_TRUE(desk.store->accountMessages().empty());
    EXPECT_TRUE(desk.store->affectedWork().empty());
    EXPECT_FALSE(desk.store->busyAccount());
    EXPECT_TRUE(desk.accountsChanged.empty());
    EXPECT_EQ(other->calls(), 0);
    EXPECT_EQ(desk.notedIds(), std::vector<QString>{id});  // read back at the next load of that computer

    // A lost reply after rebinding reads nothing back either.
    ActionsDesk lost;
    lost.load(sampleOverview({QStringLiteral("acct-1")}));
    const auto lostHeld = lost.api->disconnects.hold();
    lost.start(lost.store->disconnect(lost.admission, sampleAccount(QStringLiteral("acct-1"))));
    lost.store->invalidate(false);
    lostHeld->release(Unexpected<MacAccountSetupFailure>{MacAccountSetupError::unavailable()});
    lost.clock.settle();
    EXPECT_EQ(lost.api->receipts.calls(), 0);
    EXPECT_TRUE(lost.store->accountMessages().empty());
    EXPECT_TRUE(lost.store->outstanding().empty());
}

TEST(MacAccountSetupActions, EvidenceIsFreshForFiveMinutes)
{
    ActionsDesk desk;
    const auto since =
        std::chrono::duration_cast<std::chrono::microseconds>(desk.clock.wall().now().time_since_epoch());
    const double now = static_cast<double>(since.count()) / 1000.0;
    struct Case {
        const char* name;
        std::optional<double> checkedAt;
        std::optional<double> expiresAt;
        bool fresh;
    };
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double infinity = std::numeric_limits<double>::infinity();
    const std::vector<Case> cases{
        {"just checked", now, std::nullopt, true},
        {"300,000 ms ago", now - 300'000, std::nullopt, true},
        {"300,001 ms ago", now - 300'001, std::nullopt, false},
        {"in the future", now + 1, std::nullopt, false},
        {"in seconds", now / 1000, std::nullopt, false},
        {"never checked", std::nullopt, now + 60'000, false},
        {"not a number", nan, std::nullopt, false},
        {"infinite", infinity, std::nullopt, false},
        {"expires later", now - 1'000, now + 1, true},
        {"expires now", now - 1'000, now, false},
        {"expired", now - 1'000, now - 1, false},
        {"expiry in seconds", now - 1'000, (now + 60'000) / 1000, false},
        {"expiry not a number", now - 1'000, nan, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(desk.store->fresh(AccountSetupEvidence{QStringLiteral("probe"), c.checkedAt, c.expiresAt}), c.fresh);
    }
}

} // namespace
} // namespace account_setup_test
} // namespace pelorin
