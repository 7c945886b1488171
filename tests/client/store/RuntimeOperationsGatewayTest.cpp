// Owner operations against the gateway double over real TLS on 127.0.0.1: each goes out once and
// its receipt, read back by id, settles it.

#include "client/store/RuntimeStore.h"

#include "client/core/async/RealClock.h"
#include "client/models/UuidText.h"
#include "client/networking/MacGatewayTransportHub.h"
#include "client/networking/RavlinAPI.h"
#include "client/store/RavlinRuntimeClient.h"
#include "platform/secrets/InMemorySecretStore.h"
#include "tests/client/core/async/AsyncTestSupport.h"
#include "tests/client/networking/GatewayDoubleFixtures.h"
#include "tests/client/store/RuntimeStoreTestSeam.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <functional>
#include <memory>

namespace pelorin {

namespace {

// Whether a socket of this machine is still connected to the loopback port (established, or
// closed by the far end and not yet by this one), as the kernel lists them.
bool keepsConnectionTo(quint16 port)
{
    QFile table(QStringLiteral("/proc/net/tcp"));
    if (!table.open(QIODevice::ReadOnly))
        return true;
    const QByteArray remote = QByteArray::number(port, 16).toUpper().rightJustified(4, '0');
    for (const QByteArray& line : table.readAll().split('\n')) {
        const QList<QByteArray> fields = line.simplified().split(' ');
        if (fields.size() < 4 || !fields[2].endsWith(":" + remote))
            continue;
        if (fields[3] == "01" || fields[3] == "08")
            return true;
    }
    return false;
}

bool eventuallyTrue(const std::function<bool()>& done)
{
    QDeadlineTimer deadline(5000);
    while (!done()) {
        if (deadline.hasExpired())
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(5);
    }
    return true;
}

using test::GatewayDouble;
using test::finish;

void finish(QCoro::Task<> task)
{
    const auto outcome = test::started(std::move(task));
    ASSERT_TRUE(test::spinUntil([&] { return outcome->done; }, std::chrono::seconds(20)));
}

QCoro::Task<Expected<RuntimeReceipt, RavlinAPIError>> postAnswer(RavlinAPI api, QString itemID, AttentionAnswer answer)
{
    co_return co_await api.answerAttention(std::move(itemID), std::move(answer));
}

class NoPersistence final : public RuntimePersisting {
public:
    Expected<RuntimeSavedState, FileError> load() override { return RuntimeSavedState{}; }
    std::optional<FileError> save(const RuntimeSavedState&) override { return std::nullopt; }
};

class RuntimeOperationsGatewayTest : public test::LocalGatewayTest {
protected:
    void SetUp() override
    {
        LocalGatewayTest::SetUp();
        if (HasFatalFailure())
            return;
        store = std::make_unique<RuntimeStore>(std::make_shared<NoPersistence>(),
                                               RavlinRuntimeClient::factory(hub, secrets), clock);
        const auto status = finish(store->ensureAnswerReadiness(local, hostId));
        ASSERT_TRUE(status) << status.error().description().toStdString();
    }

    // Lets the store's writes end before it goes: a write still out would resume into a loop that
    // never turns again.
    void TearDown() override
    {
        if (!store)
            return;
        finish(store->flushPersistence());
        store.reset();
        test::spinUntil([] { return false; }, std::chrono::milliseconds(20));
    }

    // Posts the double took, by operation id.
    static std::map<QString, int> posts()
    {
        std::map<QString, int> out;
        const QJsonObject counts = gateway->control("GET", "/runtime/operations").value("posts").toObject();
        for (auto it = counts.begin(); it != counts.end(); ++it)
            out[it.key()] = it.value().toInt();
        return out;
    }

    static int requestsTo(const QString& method, const QString& pathPart)
    {
        int n = 0;
        for (const QJsonValue& request : gateway->requests()) {
            const QJsonObject r = request.toObject();
            n += r.value("method").toString() == method && r.value("url").toString().contains(pathPart);
        }
        return n;
    }

    // Reads the receipt back until it settles; each read moves the double's operation one step.
    SavedRuntimeOperation settle(const QString& id)
    {
        for (int read = 0; read < 3; ++read) {
            const auto found = std::find_if(store->saved().operations.cbegin(), store->saved().operations.cend(),
                                            [&](const SavedRuntimeOperation& o) { return o.id() == id; });
            if (found != store->saved().operations.cend() && !found->unresolved())
                return *found;
            finish(store->reconcile(id, local));
        }
        ADD_FAILURE() << "never settled";
        return {};
    }

    AttentionDetail detail(const QString& revision) const
    {
        const double now = QDateTime::currentMSecsSinceEpoch();
        AttentionDetail d;
        d.item.id = QStringLiteral("item-1");
        d.item.revision = revision;
        d.item.hostId = hostId;
        d.item.kind = QStringLiteral("question");
        d.item.status = QStringLiteral("waiting");
        d.transient = true;
        d.reply.kind = QStringLiteral("attention");
        d.reply.action = QStringLiteral("attention.answer");
        d.reply.target = RuntimeIdentity{hostId, QStringLiteral("attention"), d.item.id, revision};
        d.reply.revision = revision;
        d.reply.transientRequired = true;
        d.reply.expiresAt = now + 60000;
        AttentionQuestion q;
        q.id = QStringLiteral("q1");
        d.questions = {q};
        return d;
    }

    RuntimeStore::AttentionSend send()
    {
        return [api = RavlinAPI(local, secrets, hub.dataTransport(local))](AttentionAnswer answer) {
            return postAnswer(api, QStringLiteral("item-1"), std::move(answer));
        };
    }

    const QString hostId = QStringLiteral("gw-double");
    std::unique_ptr<RuntimeStore> store;
};

TEST_F(RuntimeOperationsGatewayTest, ALeadMessageGoesOutOnceAndItsReceiptSettles)
{
    const RuntimeIdentity thread{hostId, QStringLiteral("ravlin-lead"), QStringLiteral("lead-thread"),
                                 QStringLiteral("1")};
    const auto sent = finish(store->submitLeadMessage(local, thread, QStringLiteral("Check the nightly build.")));
    ASSERT_TRUE(sent) << sent.error().description().toStdString();
    ASSERT_TRUE(sent->receipt);
    EXPECT_EQ(sent->receipt->state, RuntimeOperationState::accepted);

    // Queued (applied) is not final for a message to the lead: it settles only when completed.
    const SavedRuntimeOperation settled = settle(sent->id());
    EXPECT_EQ(settled.receipt->state, RuntimeOperationState::completed);
    EXPECT_EQ(posts(), (std::map<QString, int>{{sent->id(), 1}}));
}

// A computer whose port refuses connections got nothing: the message is not sent, holds nothing,
// and can be sent again by the owner. The computer is reached through a relay on 127.0.0.1 that
// then stops listening and drops its connections, so the port refuses.
TEST_F(RuntimeOperationsGatewayTest, AMessageToAComputerThatRefusesTheConnectionIsNotSent)
{
    QTcpServer relay;
    ASSERT_TRUE(relay.listen(QHostAddress::LocalHost));
    std::vector<std::unique_ptr<QTcpSocket>> ends;
    QObject::connect(&relay, &QTcpServer::newConnection, [&] {
        while (QTcpSocket* in = relay.nextPendingConnection()) {
            auto out = std::make_unique<QTcpSocket>();
            QTcpSocket* o = out.get();
            QObject::connect(in, &QTcpSocket::readyRead, o, [in, o] { o->write(in->readAll()); });
            QObject::connect(o, &QTcpSocket::readyRead, in, [in, o] { in->write(o->readAll()); });
            QObject::connect(o, &QTcpSocket::disconnected, in, [in] { in->disconnectFromHost(); });
            QObject::connect(in, &QTcpSocket::disconnected, o, [o] { o->disconnectFromHost(); });
            o->connectToHost(QHostAddress::LocalHost, gateway->port(GatewayDouble::Listener::gateway));
            ends.push_back(std::move(out));
        }
    });
    const Host asleep{QUuid::createUuid(), QStringLiteral("Asleep"),
                      QStringLiteral("https://127.0.0.1:%1").arg(relay.serverPort())};
    trustLocal(hub, *secrets, asleep);
    const auto status = finish(store->ensureAnswerReadiness(asleep, hostId));
    ASSERT_TRUE(status) << status.error().description().toStdString();

    const quint16 port = relay.serverPort();
    relay.close();
    // Held bound but not listening, so the port refuses, and no listener of another test taken
    // in the meantime can answer in its place.
    const int blocker = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(blocker, 0);
    const int reuse = 1;
    ::setsockopt(blocker, SOL_SOCKET, SO_REUSEADDR, &reuse, sizeof reuse);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::bind(blocker, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
    const std::unique_ptr<int, void (*)(int*)> heldPort(new int(blocker), [](int* fd) {
        ::close(*fd);
        delete fd;
    });
    for (QTcpSocket* in : relay.findChildren<QTcpSocket*>())
        in->abort();
    for (const auto& out : ends)
        out->abort();
    // The client keeps its connection for the next request until it notices the close; sent
    // before that, the message would leave on it and be uncertain rather than refused.
    ASSERT_TRUE(eventuallyTrue([&] { return !keepsConnectionTo(port); })) << "the client kept its connection";
    const RuntimeIdentity thread{hostId, QStringLiteral("ravlin-lead"), QStringLiteral("lead-thread"),
                                 QStringLiteral("1")};
    const auto refused = finish(store->submitLeadMessage(asleep, thread, QStringLiteral("Check the nightly build.")));
    ASSERT_FALSE(refused);
    const RavlinAPIError* error = refused.error().gatewayError();
    ASSERT_TRUE(error) << refused.error().description().toStdString();
    EXPECT_EQ(*error, RavlinAPIError::transport(UrlError{UrlErrorCode::cannotConnectToHost}));
    EXPECT_TRUE(store->saved().operations.isEmpty());
    EXPECT_FALSE(store->hasUnresolved(asleep, thread));
    EXPECT_TRUE(posts().empty());
}

TEST_F(RuntimeOperationsGatewayTest, AStopGoesOutOnceAndItsReceiptSettles)
{
    RuntimeSession main;
    main.identity = RuntimeIdentity{hostId, QStringLiteral("velka-main"), QStringLiteral("main"), QStringLiteral("3")};
    main.metadata = JSONValue::objectOf({{QStringLiteral("actions"), JSONValue(JSONValue::Array{JSONValue("stop")})}});
    RuntimeStoreTestSeam::setRows(*store, {HostedRuntimeSession{local, main, QDateTime(), false}});

    const auto stop = finish(store->stopUncertainMain(local, main.identity));
    ASSERT_TRUE(stop) << stop.error().description().toStdString();
    // Asked again while it is on its way: read back, not sent.
    const auto again = finish(store->stopUncertainMain(local, main.identity));
    ASSERT_TRUE(again);
    EXPECT_EQ(again->id(), stop->id());

    // Applied settles a stop.
    EXPECT_EQ(settle(stop->id()).receipt->state, RuntimeOperationState::applied);
    EXPECT_EQ(posts(), (std::map<QString, int>{{stop->id(), 1}}));
}

TEST_F(RuntimeOperationsGatewayTest, AnAnswerGoesOutOnceAndItsReceiptSettles)
{
    const std::vector<AttentionAnswer::Answer> answers{{QStringLiteral("q1"), {}, QStringLiteral("Ship it")}};
    const auto answered = finish(store->answerAttention(local, detail(QStringLiteral("r1")), answers, send()));
    ASSERT_TRUE(answered) << answered.error().description().toStdString();
    ASSERT_TRUE(answered->receipt);
    EXPECT_EQ(answered->receipt->target.nativeId, QStringLiteral("item-1"));

    EXPECT_EQ(settle(answered->id()).receipt->state, RuntimeOperationState::applied);
    EXPECT_EQ(posts(), (std::map<QString, int>{{answered->id(), 1}}));
    // The answer's text travelled in the request only.
    QJsonArray sentAnswers;
    for (const QJsonValue& request : gateway->requests()) {
        if (request.toObject().value("method").toString() == u"POST")
            sentAnswers = QJsonDocument::fromJson(request.toObject().value("body").toString().toUtf8())
                              .object()
                              .value("answers")
                              .toArray();
    }
    ASSERT_EQ(sentAnswers.size(), 1);
    EXPECT_EQ(sentAnswers[0].toObject().value("text").toString(), QStringLiteral("Ship it"));
}

TEST_F(RuntimeOperationsGatewayTest, AKnownRefusalRemovesTheAnswerAnyOtherFailureLeavesItUnconfirmedAndUnsent)
{
    const QString path = QStringLiteral("/v1/attention/item-1/answer");
    const auto scriptReply = [&](QJsonObject reply) {
        gateway->script({{"path", path}, {"method", "POST"}, {"times", 1}, {"reply", reply}});
    };

    scriptReply({{"status", 400}, {"json", QJsonObject{{"error", "invalid_answers"}}}});
    const auto refused = finish(store->answerAttention(local, detail(QStringLiteral("r1")), {}, send()));
    ASSERT_FALSE(refused);
    EXPECT_EQ(*refused.error().clientError(),
              RuntimeClientError::attentionPreflightRefused(AttentionPreflightRefusal::invalidAnswers));
    EXPECT_TRUE(store->saved().operations.isEmpty());

    scriptReply({{"status", 500}, {"json", QJsonObject{{"error", "invalid_answers"}}}});
    const auto unconfirmed = finish(store->answerAttention(local, detail(QStringLiteral("r2")), {}, send()));
    ASSERT_TRUE(unconfirmed) << unconfirmed.error().description().toStdString();
    EXPECT_FALSE(unconfirmed->receipt);
    EXPECT_EQ(unconfirmed->message, QStringLiteral("Delivery is not confirmed. Check the status before sending again."));

    // Answering the same revision again only reads the first answer back.
    const auto again = finish(store->answerAttention(local, detail(QStringLiteral("r2")), {}, send()));
    ASSERT_TRUE(again);
    EXPECT_EQ(again->id(), unconfirmed->id());
    EXPECT_TRUE(again->unresolved());
    EXPECT_EQ(requestsTo("POST", QStringLiteral("/answer")), 2);  // the refused one and the unconfirmed one
    EXPECT_EQ(requestsTo("GET", QStringLiteral("/runtime/operations/") + unconfirmed->id()), 1);
    EXPECT_TRUE(posts().empty());  // neither reached the route
}

} // namespace
} // namespace pelorin
