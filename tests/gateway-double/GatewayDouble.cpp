/*
 * Runs a node script as a child process and steers it from C++ tests over a local HTTP channel.
 * The constructor blocks until the child prints one line of JSON, then takes the ports,
 * certificate files and token from it. After that, nearly every method is a thin wrapper that
 * builds a JSON body and passes it to control(), which opens a new connection for the call through
 * exchange(). Setters drop the reply, so a failed call shows only in error_, which is mutable
 * because the const methods write to it. The destructor ends the child by closing its input.
 */
#include "tests/gateway-double/GatewayDouble.h"

#include "tests/support/ProgramStart.h"

#include <QFile>
#include <QJsonDocument>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <cerrno>

namespace pelorin::test {

namespace {

// The child's first line is this prefix followed directly by a JSON object. The trailing space
// belongs to it: the constructor cuts off exactly these 21 characters before it parses the rest.
constexpr QLatin1StringView readyPrefix("GATEWAY-DOUBLE READY ");

// The names are the keys of the ready line's "certificates" object, whose values are file paths.
// The constructor walks this map, so a certificate has to be listed here to be loaded, and each
// one listed must be readable or the start counts as failed.
const std::map<GatewayDouble::Certificate, QString> certificateNames = {
    {GatewayDouble::Certificate::pinned, QStringLiteral("pinned")},
    {GatewayDouble::Certificate::otherLeaf, QStringLiteral("otherLeaf")},
    {GatewayDouble::Certificate::expired, QStringLiteral("expired")},
    {GatewayDouble::Certificate::dnsOnly, QStringLiteral("dnsOnly")},
    {GatewayDouble::Certificate::issuerCa, QStringLiteral("issuerCa")},
};

// The listeners whose ports the constructor looks up, by nameOf(), in the ready line. One left out
// here has no entry in ports_, and port() then answers 0 for it.
constexpr GatewayDouble::Listener allListeners[] = {
    GatewayDouble::Listener::gateway, GatewayDouble::Listener::otherLeaf, GatewayDouble::Listener::expired,
    GatewayDouble::Listener::dnsOnly, GatewayDouble::Listener::issued,    GatewayDouble::Listener::foreign,
    GatewayDouble::Listener::control,
};

// Until the socket is ready for `events`; false once the bound passed, `error` then saying how
// long node had been at the request and how busy the computer was. Node may take many seconds
// over a request on a busy computer (some start a computer of their own): the bound only ends a hang.
bool ready(int fd, short events, BoundedWait& wait, qint64 node, const QByteArray& request, QString& error)
{
    // Polling in slices of one second lets the bound be checked again between them, where one long
    // poll would sleep past it.
    while (!wait.expired()) {
        pollfd watched{fd, events, 0};
        const auto before = BoundedWait::Clock::now();
        const int n = ::poll(&watched, 1, 1000);
        // This also holds when poll reports only an error or a hang-up, so true means that the
        // next send or recv has something to tell, not that it will succeed.
        if (n > 0)
            return true;
        if (n < 0 && errno != EINTR)
            return true;  // the call that follows tells what went wrong
        // Only a poll that slept its whole second is noted, with the time it really took beside
        // the second it asked for. An interrupted poll goes round again without a note.
        if (n == 0)
            wait.noteStep(BoundedWait::Clock::now() - before, std::chrono::seconds(1));
    }
    // A negative reading is taken to mean that the process is gone; any other is the CPU time set
    // beside the reading made for the request, so a stuck node can be told from a starved one.
    const double cpu = processCpuSeconds(node);
    error = QString::fromStdString(
        wait.ranOut("the gateway double's answer to " + request.toStdString() +
                    (cpu < 0 ? std::string(" (node is gone)") : " (node had " + std::to_string(cpu) + " s of CPU)")));
    return false;
}

// A blocking HTTP/1.1 exchange with the control channel; it never runs the Qt event loop, so a
// test can call it in the middle of its own asynchronous work.
std::optional<QByteArray> exchange(quint16 port, const QByteArray& method, const QByteArray& path,
                                   const QByteArray& body, qint64 node, QString& error)
{
    // The descriptor is a plain int with no owner, so each way out of this function after this
    // point has to close it. SOCK_CLOEXEC keeps it out of programs the test starts meanwhile.
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        error = QStringLiteral("control socket: %1").arg(errno);
        return std::nullopt;
    }
    // One wait covers the whole exchange: each ready() call below, for sending and receiving
    // alike, draws on the same bound, so a reply that trickles in cannot renew it.
    BoundedWait wait(ProgramStart::bound);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        // The text is made before close(), which may change errno itself. The failure paths below
        // keep the same order.
        error = QStringLiteral("control connect: %1").arg(errno);
        ::close(fd);
        return std::nullopt;
    }
    // "Connection: close" is what ends the read loop below: the server closes after its reply, and
    // recv then returns 0. With a connection kept alive the loop would wait until the bound ran
    // out. An empty body goes out with Content-Length 0.
    QByteArray request = method + ' ' + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\n" +
                         "Content-Type: application/json\r\nConnection: close\r\nContent-Length: " +
                         QByteArray::number(body.size()) + "\r\n\r\n" + body;
    // send() may take only part of the request, so the loop goes on from the first byte not yet
    // taken.
    for (qsizetype sent = 0; sent < request.size();) {
        if (!ready(fd, POLLOUT, wait, node, method + ' ' + path, error)) {
            ::close(fd);
            return std::nullopt;
        }
        // MSG_NOSIGNAL turns a write to a closed connection into an EPIPE error; without it
        // SIGPIPE would end the test program.
        const ssize_t n = ::send(fd, request.constData() + sent, static_cast<size_t>(request.size() - sent),
                                 MSG_NOSIGNAL);
        if (n <= 0) {
            error = QStringLiteral("control send: %1").arg(errno);
            ::close(fd);
            return std::nullopt;
        }
        sent += n;
    }
    QByteArray reply;
    char buffer[65536];
    for (;;) {
        if (!ready(fd, POLLIN, wait, node, method + ' ' + path, error)) {
            ::close(fd);
            return std::nullopt;
        }
        const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
        if (n == 0)
            break;
        if (n < 0) {
            if (errno == EINTR)
                continue;
            error = QStringLiteral("control receive: %1").arg(errno);
            ::close(fd);
            return std::nullopt;
        }
        reply.append(buffer, n);
    }
    ::close(fd);
    // The first blank line ends the headers. The status line is dropped with them, so a refusal by
    // the server is not an error here: its body goes to the caller like any other.
    const qsizetype split = reply.indexOf("\r\n\r\n");
    if (split < 0) {
        error = QStringLiteral("control reply without headers");
        return std::nullopt;
    }
    // For "HTTP/1.1 200 OK\r\n\r\n{}" split is 15, and the body starts at 19, after the four
    // characters of the separator. A reply without a body gives an empty array, which still counts
    // as a finished exchange.
    return reply.sliced(split + 4);
}

} // namespace

// These texts are part of the agreement with the script: they are the keys of "ports" in the ready
// line and the "listener" values that requestsAt() compares in the log. Renaming one here alone
// breaks both lookups.
QString GatewayDouble::nameOf(Listener listener)
{
    switch (listener) {
    case Listener::gateway:
        return QStringLiteral("gateway");
    case Listener::otherLeaf:
        return QStringLiteral("otherLeaf");
    case Listener::expired:
        return QStringLiteral("expired");
    case Listener::dnsOnly:
        return QStringLiteral("dnsOnly");
    case Listener::issued:
        return QStringLiteral("issued");
    case Listener::foreign:
        return QStringLiteral("foreign");
    case Listener::control:
        break;
    }
    return QStringLiteral("control");
}

// Blocks until the double is ready or has failed. It does not throw: each early return leaves
// running_ false and the reason in error_, so a test has to ask isRunning() before it uses the
// object.
GatewayDouble::GatewayDouble() : process_(std::make_unique<QProcess>())
{
    // The child's error output goes straight to the test's own, while its standard output stays a
    // pipe, from which the ready line is read.
    process_->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process_->start(QStringLiteral(PELORIN_NODE_PROGRAM), {QStringLiteral(PELORIN_GATEWAY_DOUBLE_SCRIPT)});
    // Node reads the double's scripts and has openssl make its certificates before it listens:
    // seconds on a quiet computer, many more on a busy one.
    ProgramStart start(*process_, QStringLiteral("node"));
    const std::optional<QByteArray> first = start.firstLine();
    if (!first) {
        error_ = start.failure(QStringLiteral("the gateway double sent no ready line"));
        return;
    }
    const QByteArray& line = *first;
    if (!line.startsWith(readyPrefix.data())) {
        error_ = QStringLiteral("unexpected first line: ") + QString::fromUtf8(line);
        return;
    }
    // Text that is not a JSON object parses to an empty one. All ports then become 0, and the loop
    // below fails on its first certificate, because the path it looks up is empty.
    const QJsonObject ready = QJsonDocument::fromJson(line.sliced(readyPrefix.size())).object();
    const QJsonObject ports = ready.value(QLatin1StringView("ports")).toObject();
    for (const Listener listener : allListeners)
        ports_[listener] = static_cast<quint16>(ports.value(nameOf(listener)).toInt());
    const QJsonObject files = ready.value(QLatin1StringView("certificates")).toObject();
    for (const auto& [certificate, name] : certificateNames) {
        // The ready line carries paths, not contents. Reading the files now lets certificate()
        // answer from memory for as long as this object lives.
        QFile file(files.value(name).toString());
        if (!file.open(QIODevice::ReadOnly)) {
            error_ = QStringLiteral("cannot read the certificate ") + name;
            return;
        }
        certificates_[certificate] = file.readAll();
    }
    token_ = ready.value(QLatin1StringView("token")).toString();
    // Set last, so that true means the ports, the certificates and the token have all been taken
    // over.
    running_ = true;
}

// Goes by the state of the process and not by running_, because a child whose ready line was
// refused may still be alive and has to be stopped too.
GatewayDouble::~GatewayDouble()
{
    if (process_->state() == QProcess::NotRunning)
        return;
    // Closing its input ends the double; it removes its certificates on the way out.
    process_->closeWriteChannel();
    if (!process_->waitForFinished(5000)) {
        // A killed child gets no chance to clean up, so this is left for one that has not gone
        // after five seconds. The second wait collects the process before QProcess is destroyed.
        process_->kill();
        process_->waitForFinished(2000);
    }
}

// Answers 0 for a listener without an entry, as after a start that failed before the ports were
// read; origin() then ends in ":0".
quint16 GatewayDouble::port(Listener listener) const
{
    const auto found = ports_.find(listener);
    return found == ports_.end() ? 0 : found->second;
}

QString GatewayDouble::origin(Listener listener) const
{
    return QStringLiteral("https://127.0.0.1:%1").arg(port(listener));
}

QByteArray GatewayDouble::certificate(Certificate certificate) const
{
    const auto found = certificates_.find(certificate);
    return found == certificates_.end() ? QByteArray() : found->second;
}

// An empty body object is sent as no body at all, not as "{}". What counts is the number of keys,
// so {"sessions": []} is sent in full. Nothing clears error_ after a success, so its text may stem
// from an earlier call.
QJsonObject GatewayDouble::control(const QByteArray& method, const QByteArray& path, const QJsonObject& body) const
{
    const auto reply = exchange(port(Listener::control), method, path,
                                body.isEmpty() ? QByteArray() : QJsonDocument(body).toJson(QJsonDocument::Compact),
                                processId(), error_);
    if (!reply)
        return {};
    return QJsonDocument::fromJson(*reply).object();
}

void GatewayDouble::script(const QJsonObject& script) const
{
    control("POST", "/script", script);
}

// The double and this object each hold the token, and both change here, so that tests which take
// theirs from token() go on with the new one.
void GatewayDouble::setToken(const QString& token)
{
    control("POST", "/token", QJsonObject{{QStringLiteral("token"), token}});
    token_ = token;
}

void GatewayDouble::reset() const
{
    control("POST", "/reset");
}

// A failed exchange gives an empty object, in which "ok" is missing and reads as false. The same
// holds for takeDown() and bringUp().
bool GatewayDouble::restart() const
{
    return control("POST", "/restart").value(QLatin1StringView("ok")).toBool();
}

bool GatewayDouble::takeDown() const
{
    return control("POST", "/down").value(QLatin1StringView("ok")).toBool();
}

bool GatewayDouble::bringUp() const
{
    return control("POST", "/up").value(QLatin1StringView("ok")).toBool();
}

void GatewayDouble::setInventory(const QJsonArray& sessions, const std::optional<QJsonArray>& coverage) const
{
    QJsonObject body{{QStringLiteral("sessions"), sessions}};
    // Leaving the key out and sending an empty array are different requests: no value keeps the
    // coverage the double has, while an empty array is sent as its replacement.
    if (coverage)
        body.insert(QStringLiteral("coverage"), *coverage);
    control("POST", "/feeds/inventory", body);
}

void GatewayDouble::setAgents(const QJsonArray& agents) const
{
    control("POST", "/feeds/agents", QJsonObject{{QStringLiteral("agents"), agents}});
}

void GatewayDouble::setRuntimeSessions(const QJsonArray& sessions) const
{
    control("POST", "/runtime/sessions", QJsonObject{{QStringLiteral("sessions"), sessions}});
}

void GatewayDouble::setPortfolioLedger(const QJsonObject& ledger) const
{
    control("POST", "/portfolio/ledger", ledger);
}

// No memory is sent as an explicit null, so the "memory" key is there either way.
void GatewayDouble::setProjectMemory(const QString& projectId, const std::optional<QJsonObject>& memory) const
{
    control("POST", "/portfolio/memory",
            QJsonObject{{"projectId", projectId}, {"memory", memory ? QJsonValue(*memory) : QJsonValue()}});
}

void GatewayDouble::addPortfolioFault(const QJsonObject& fault) const
{
    control("POST", "/portfolio/fault", fault);
}

QJsonObject GatewayDouble::portfolioRequests() const
{
    return control("GET", "/portfolio/requests");
}

void GatewayDouble::setRoutingOverview(const QJsonObject& overview) const
{
    control("POST", "/routing/overview", QJsonObject{{"overview", overview}});
}

// Shares its path with setRoutingOverview(); the key in the body, "decisions" or "overview", tells
// which of the two is meant.
void GatewayDouble::setRoutingDecisions(const QJsonArray& decisions) const
{
    control("POST", "/routing/overview", QJsonObject{{"decisions", decisions}});
}

void GatewayDouble::addRoutingFault(const QJsonObject& fault) const
{
    control("POST", "/routing/fault", fault);
}

QJsonArray GatewayDouble::routingRequests() const
{
    return control("GET", "/routing/requests").value("requests").toArray();
}

void GatewayDouble::setCodexIdentityBindings(const QJsonObject& bindings) const
{
    control("POST", "/codex-identity/bindings", QJsonObject{{"bindings", bindings}});
}

void GatewayDouble::addCodexIdentityFault(const QJsonObject& fault) const
{
    control("POST", "/codex-identity/fault", fault);
}

QJsonObject GatewayDouble::codexIdentitySeen() const
{
    return control("GET", "/codex-identity");
}

void GatewayDouble::setDriverAccounts(const QJsonArray& accounts) const
{
    control("POST", "/driver/state", QJsonObject{{"accounts", accounts}});
}

// Goes through the driver's fault route, as a fault of the kind "launcherGeneration" that carries
// the count of reads and the new name.
void GatewayDouble::moveLauncherGeneration(int reads, const QString& generation) const
{
    control("POST", "/driver/fault",
            QJsonObject{{"kind", "launcherGeneration"}, {"after", reads}, {"generation", generation}});
}

void GatewayDouble::setProjectFolders(const QJsonArray& projects) const
{
    control("POST", "/projects", QJsonObject{{"projects", projects}});
}

// Posts to the same path as setProjectFolders(), with "status" in place of "projects".
void GatewayDouble::refuseProjectFolders(int status) const
{
    control("POST", "/projects", QJsonObject{{"status", status}});
}

// Reads 0 after a failed exchange too, so a test that expects 0 should look at error() as well.
int GatewayDouble::projectFolderReads() const
{
    return control("GET", "/projects/reads").value("reads").toInt();
}

void GatewayDouble::setAccountSetupState(const QJsonObject& state) const
{
    control("POST", "/account-setup/state", state);
}

void GatewayDouble::setAccountSetupPlan(const QJsonObject& plan) const
{
    control("POST", "/account-setup/plan", plan);
}

void GatewayDouble::addAccountSetupAttempt(const QJsonObject& attempt) const
{
    control("POST", "/account-setup/attempt", attempt);
}

void GatewayDouble::addAccountSetupFault(const QJsonObject& fault) const
{
    control("POST", "/account-setup/fault", fault);
}

QJsonObject GatewayDouble::accountSetupRequests() const
{
    return control("GET", "/account-setup/requests");
}

// An empty id leaves the key out, and control() then sends the request without a body.
void GatewayDouble::nameDeviceComputer(const QString& hostId) const
{
    control("POST", "/devices", hostId.isEmpty() ? QJsonObject() : QJsonObject{{"hostId", hostId}});
}

void GatewayDouble::addPairedDevices(const QJsonArray& devices) const
{
    control("POST", "/devices/paired", QJsonObject{{"devices", devices}});
}

void GatewayDouble::setDeviceFaults(const QJsonObject& faults) const
{
    control("POST", "/devices/faults", faults);
}

QJsonObject GatewayDouble::deviceState() const
{
    return control("GET", "/devices");
}

QJsonObject GatewayDouble::serveMixedSessions(const QJsonObject& options) const
{
    return control("POST", "/feeds/mixed", options);
}

// A default Load is all zeros, so the request goes out without a "load" member.
std::vector<GatewayDouble::Computer> GatewayDouble::startComputers(int count, quint32 seed) const
{
    return startComputers(count, seed, Load{});
}

std::vector<GatewayDouble::Computer> GatewayDouble::startComputers(int count, quint32 seed, const Load& load) const
{
    // qint64 holds every quint32 value, so a seed of 4294967295 arrives as that number; as an int
    // it would turn into -1.
    QJsonObject asked{{QStringLiteral("count"), count}, {QStringLiteral("seed"), qint64(seed)}};
    // One number other than 0 is enough to send all four: a load of 5 sessions also names
    // questions, cards and eventEveryMs as 0.
    if (load.sessions || load.questions || load.cards || load.eventEveryMs)
        asked.insert(QStringLiteral("load"), QJsonObject{{QStringLiteral("sessions"), load.sessions},
                                                         {QStringLiteral("questions"), load.questions},
                                                         {QStringLiteral("cards"), load.cards},
                                                         {QStringLiteral("eventEveryMs"), load.eventEveryMs}});
    const QJsonObject answer = control("POST", "/computers", asked);
    const QJsonArray listed = answer.value(QLatin1StringView("computers")).toArray();
    // All or nothing: a shorter list counts as a failure. After a failed exchange the answer is
    // empty and lists none, so for a count above 0 this text replaces the one control() left in
    // error_.
    if (listed.size() != count) {
        error_ = QStringLiteral("the computers did not start: %1")
                     .arg(QString::fromUtf8(QJsonDocument(answer).toJson(QJsonDocument::Compact)));
        return {};
    }
    std::vector<Computer> computers;
    for (const QJsonValue entry : listed) {
        const QJsonObject described = entry.toObject();
        // In the answer "certificate" is the path of a file; the Computer returned holds its
        // contents.
        QFile der(described.value(QLatin1StringView("certificate")).toString());
        if (!der.open(QIODevice::ReadOnly)) {
            error_ = QStringLiteral("the certificate of a computer could not be read: %1").arg(der.fileName());
            return {};
        }
        // The values are matched to Computer's members by position, so their order has to follow
        // the struct: index, hostId, name, origin, token, certificate.
        computers.push_back({described.value(QLatin1StringView("index")).toInt(),
                             described.value(QLatin1StringView("hostId")).toString(),
                             described.value(QLatin1StringView("name")).toString(),
                             described.value(QLatin1StringView("origin")).toString(),
                             described.value(QLatin1StringView("token")).toString(), der.readAll()});
    }
    return computers;
}

// Puts the computer's index before the path, which has to start with a slash: index 3 and "/log"
// become "/computers/3/log". Errors are reported as for the gateway's own calls.
QJsonObject GatewayDouble::control(const Computer& computer, const QByteArray& method, const QByteArray& path,
                                   const QJsonObject& body) const
{
    return control(method, "/computers/" + QByteArray::number(computer.index) + path, body);
}

QString GatewayDouble::raiseQuestion(const Computer& computer, const QString& id, std::chrono::milliseconds expiresIn) const
{
    // The lifetime travels as a plain count of milliseconds, so the default of ten minutes is sent
    // as 600000.
    QJsonObject asked{{QStringLiteral("expiresInMs"), qint64(expiresIn.count())}};
    if (!id.isEmpty())
        asked.insert(QStringLiteral("id"), id);
    const QJsonObject answer = control(computer, "POST", "/scripted/raise", asked);
    const QString raised = answer.value(QLatin1StringView("id")).toString();
    // An empty answer is a failed exchange, which control() reported already.
    if (raised.isEmpty() && !answer.isEmpty())
        error_ = QStringLiteral("no question was raised: %1")
                     .arg(QString::fromUtf8(QJsonDocument(answer).toJson(QJsonDocument::Compact)));
    return raised;
}

QJsonArray GatewayDouble::requests(const Computer& computer) const
{
    return control(computer, "GET", "/log").value(QLatin1StringView("requests")).toArray();
}

QJsonArray GatewayDouble::requests() const
{
    return control("GET", "/log").value(QLatin1StringView("requests")).toArray();
}

// Fetches the whole log at each call and picks from it here, keeping its order.
QJsonArray GatewayDouble::requestsAt(Listener listener) const
{
    QJsonArray out;
    for (const QJsonValue& request : requests()) {
        if (request.toObject().value(QLatin1StringView("listener")).toString() == nameOf(listener))
            out.append(request);
    }
    return out;
}

// Requests and connections are members of the same "/log" answer, but each method fetches it anew,
// so two calls in a row may show different moments.
QJsonArray GatewayDouble::connections() const
{
    return control("GET", "/log").value(QLatin1StringView("connections")).toArray();
}

QString loggedHeader(const QJsonObject& request, const QString& name)
{
    const QJsonArray headers = request.value(QLatin1StringView("headers")).toArray();
    // Names and values alternate in one flat array. With ["Host", "a", "X-Id", "7"] a search for
    // "x-id" compares at 0 and 2 and returns "7". The test on i + 1 keeps a last name without a
    // value from being read past the end, and of repeated headers the first one wins.
    for (qsizetype i = 0; i + 1 < headers.size(); i += 2) {
        if (headers[i].toString().compare(name, Qt::CaseInsensitive) == 0)
            return headers[i + 1].toString();
    }
    return {};
}

} // namespace pelorin::test

namespace pelorin::test {

// The time is sent whenever one is given, 0 included. An empty host id is sent as an empty text,
// unlike in nameDeviceComputer(), which leaves the key out.
void GatewayDouble::serveAccountFeeds(const QString& hostId, std::optional<double> nowMs) const
{
    QJsonObject body{{"hostId", hostId}};
    if (nowMs)
        body.insert("now", *nowMs);
    control("POST", "/accounts/computer", body);
}

// The feed's name is itself the key of the body. Without a document its value is null, which keeps
// the key there to say which feed is meant.
void GatewayDouble::setAccountFeed(const QString& feed, const std::optional<QJsonObject>& document) const
{
    control("POST", "/accounts/documents", QJsonObject{{feed, document ? QJsonValue(*document) : QJsonValue()}});
}

void GatewayDouble::addAccountFeedFault(const QJsonObject& fault) const
{
    control("POST", "/accounts/fault", fault);
}

QJsonObject GatewayDouble::accountFeedReads() const
{
    return control("GET", "/accounts").value("reads").toObject();
}

} // namespace pelorin::test
