#pragma once

#include <QByteArray>
#include <QJsonArray>
#include <QJsonObject>
#include <QProcess>
#include <QString>

#include <chrono>
#include <map>
#include <memory>
#include <optional>
#include <vector>

namespace pelorin::test {

// Starts the gateway double (gateway-double.js) on 127.0.0.1, waits for its ready line and stops
// it when it goes. Every listener has a port of its own, so tests run side by side.
//
// Listeners: `gateway` serves the pinned certificate; `otherLeaf`, `expired` and `dnsOnly` serve
// the certificates of those names; `issued` serves a leaf signed by `issuerCa`; `foreign` is
// another origin (pinned certificate) that records whatever reaches it; `control` is plain HTTP
// and outside every tested origin.
class GatewayDouble {
public:
    enum class Listener { gateway, otherLeaf, expired, dnsOnly, issued, foreign, control };
    enum class Certificate { pinned, otherLeaf, expired, dnsOnly, issuerCa };

    GatewayDouble();
    ~GatewayDouble();
    GatewayDouble(const GatewayDouble&) = delete;
    GatewayDouble& operator=(const GatewayDouble&) = delete;

    // False, with the reason in error(), when the double did not start.
    bool isRunning() const { return running_; }
    const QString& error() const { return error_; }
    // The double's one process (its computers are threads of it); 0 when it is not running.
    qint64 processId() const { return process_ ? process_->processId() : 0; }

    quint16 port(Listener listener) const;
    // "https://127.0.0.1:<port>"
    QString origin(Listener listener) const;
    // The certificate's DER, read when the double started.
    QByteArray certificate(Certificate certificate) const;
    // The bearer token the double's authenticated routes accept.
    const QString& token() const { return token_; }

    // One call of the control channel; the reply's JSON object, or an empty one on failure
    // (reported through error()).
    QJsonObject control(const QByteArray& method, const QByteArray& path, const QJsonObject& body = {}) const;

    // Scripts the next reply (or `times` replies; 0 for every one) of a path:
    // {"path": "/v1/healthz" or "*", "method": "GET", "listener": "gateway", "times": 1, "reply": {...}}.
    // Reply fields: status, headers, json | html | text | base64 | repeat {prefix, fill, size,
    // suffix}, redirect {status, to: listener or URL, path}, stall "beforeHeaders" |
    // "afterHeaders", drip {intervalMs, chunk, count}, reset, delayMs.
    void script(const QJsonObject& script) const;
    void setToken(const QString& token);
    // Forgets scripts and logs and drops held connections; a double that was down comes up.
    void reset() const;

    // The gateway restarts: every connection drops (live sockets too), and it listens again on
    // the same ports with the same certificates and token. Its runtime event log starts afresh
    // (no events, high watermark 0, so a reader's cursor lies past its end); sessions, operations,
    // scripts and the request log stay. True once it listens again.
    bool restart() const;
    // The two halves of a restart, for a test that looks at the desk while the gateway is away:
    // connections to every listener but `control` are refused until it comes up.
    bool takeDown() const;
    bool bringUp() const;

    // What the gateway reports of its sessions. Inventory: {"sessions": [...], "coverage": [...]}
    // (coverage kept when absent); agents and runtime sessions: the records themselves.
    void setInventory(const QJsonArray& sessions, const std::optional<QJsonArray>& coverage = std::nullopt) const;
    void setAgents(const QJsonArray& agents) const;
    void setRuntimeSessions(const QJsonArray& sessions) const;
    // One computer's sessions in all three feeds: an alias chain across them, a detected Codex
    // process, a launcher and a "ravlin-lead" session. Answers {"inventory", "agents",
    // "runtimeSessions"} as set. {"runningLead": true, "messages": n}: the lead runs and takes
    // messages, over a stored conversation of n messages (3 when absent) that each one joins.
    QJsonObject serveMixedSessions(const QJsonObject& options = {}) const;

    // A computer's project ledger and each project's memory (portfolio-routes.js, which lists the
    // documents, faults and log). The ledger: {"projects": [{id, name, weight, weightRevision,
    // tasks: [{id, title, priority, priorityRevision, status}]}], "decisions", "capabilities"}.
    void setPortfolioLedger(const QJsonObject& ledger) const;
    // None takes the project's memory away.
    void setProjectMemory(const QString& projectId, const std::optional<QJsonObject>& memory) const;
    // {"route": "brackwell/desk/execute" | … | "*", "kind": "unconfigured" | "notInstalled" |
    // "status" | "replyLost" | "forgetReceipt" | "otherOperation" | "shortDigest" | "otherProject" |
    // "size" | "slow" | "stall", "times": 1}, with the kind's own members.
    void addPortfolioFault(const QJsonObject& fault) const;
    // {"requests": [{method, route, path, query, body, operationId, requestId, outcome}], "executes":
    // {operationId: posts}, "receipts", "applied", "memoryWrites", "memoryApplied"}.
    QJsonObject portfolioRequests() const;

    // A computer's routing policy (routing-routes.js, which lists the routes, faults and log). Serves
    // the overview given until the next reset; a reset brings back the default one.
    void setRoutingOverview(const QJsonObject& overview) const;
    // Replaces the recent decisions, newest first.
    void setRoutingDecisions(const QJsonArray& decisions) const;
    // {"route": "overview" | "save" | "reset" | "preview" | "decisions" | "*", "kind": "conflict" |
    // "ownerOnly" | "busy" | "older" | "status" | "size" | "slow" | "stall", "times": 1}, with the
    // kind's own members.
    void addRoutingFault(const QJsonObject& fault) const;
    // Every routing request, oldest first: {method, route, path, query, body (PUT and POST), outcome}.
    QJsonArray routingRequests() const;

    // Each Codex account's identity binding (codex-identity-routes.js, which lists the routes,
    // faults and log): {account: {"enrolled", "revision"?}, ...}; null forgets one. An account
    // never set reads {"enrolled": false} without a revision.
    void setCodexIdentityBindings(const QJsonObject& bindings) const;
    // {"route": "identity" | "enroll" | "clear" | "devices/self" | "runtime/status" |
    // "driver/runtime/options" | "*", "kind": "status" | "otherAccount" | "enrolledWithoutRevision" |
    // "stillEnrolled" | "revision" | "size" | "replyLost", "account"?, "times": 1}, with the kind's
    // own members.
    void addCodexIdentityFault(const QJsonObject& fault) const;
    // {"bindings", "requests": [{method, route, account?, url, path, body, contentType, outcome}],
    // "applied": {account: changes applied}}.
    QJsonObject codexIdentitySeen() const;
    // The accounts driver/runtime/options lists, in their order, until the next reset.
    void setDriverAccounts(const QJsonArray& accounts) const;
    // After `reads` more reads of driver/runtime/options, its launcher names `generation`.
    void moveLauncherGeneration(int reads, const QString& generation) const;

    // The project folders GET projects serves (projects-routes.js): by default three, one slug twice.
    void setProjectFolders(const QJsonArray& projects) const;
    // Every read of them is refused with this status until the next set or reset.
    void refuseProjectFolders(int status) const;
    int projectFolderReads() const;

    // A computer's account setup (account-setup-routes.js, which lists the routes, faults and log).
    // {"hostId"?, "protocolVersion"?, "capabilities"?, "accounts"?}: replaces what is given.
    void setAccountSetupState(const QJsonObject& state) const;
    // How attempts begun from now on settle: {"reads": 2, "state": "succeeded", "unresolved"?,
    // "reason"?}.
    void setAccountSetupPlan(const QJsonObject& plan) const;
    // An attempt the computer holds that the desk never sent: receipt members, "operationId"
    // required, "settled" to settle it at once.
    void addAccountSetupAttempt(const QJsonObject& attempt) const;
    // {"route": "overview" | "begin" | "receipt" | "cancel" | "reconcile" | "fence" | "check" |
    // "disconnect" | "*", "kind", "times": 1}, with the kind's own members.
    void addAccountSetupFault(const QJsonObject& fault) const;
    // {"requests": [{method, route, path, operationId, accountId, contentType, bodyBytes, body,
    // outcome}], "posts": {operationId: n}, "postsByRoute", "reads", "fenced", "attempts"}.
    QJsonObject accountSetupRequests() const;

    // The device endpoints of pairing (device-routes.js, which lists the routes, faults and log).
    // Names the computer they answer for; an empty host id forgets it.
    void nameDeviceComputer(const QString& hostId) const;
    // Device records as they are: [{id?, name?, createdAt?, revokedAt?, capabilities?}], after
    // those already held.
    void addPairedDevices(const QJsonArray& devices) const;
    // Replaces the faults: {"claimGone", "identityAfter": {reads, hostId}, "access",
    // "duplicateCapabilities", "revokeStatus"}; {} clears them.
    void setDeviceFaults(const QJsonObject& faults) const;
    // {"hostId", "claims", "devices" (with token and capabilities), "reads", "invitations",
    // "changes": [{method, id, capability?, status}]}.
    QJsonObject deviceState() const;

    // A named computer's accounts feeds (accounts-feeds-routes.js, which lists the documents and
    // faults): providers, codex/accounts, runtime/managed/options and usage/snapshot answer
    // documents made for `hostId` (times from `nowMs`, else the real time); an empty id forgets it.
    void serveAccountFeeds(const QString& hostId, std::optional<double> nowMs = std::nullopt) const;
    // Replaces a feed's document ("providers", "codex/accounts", "runtime/managed/options",
    // "usage/snapshot"); none answers 404.
    void setAccountFeed(const QString& feed, const std::optional<QJsonObject>& document) const;
    // {"feed": "<feed>" | "*", "kind": "protocol2" | "catalogue65" | "duplicateIds" | "lanes33" |
    // "status" | "slow" | "stall", "times": 1}, with the kind's own members.
    void addAccountFeedFault(const QJsonObject& fault) const;
    // How often each feed was read since the last reset: {feed: count}.
    QJsonObject accountFeedReads() const;

    // More computers beside the gateway, each a machine of its own (computers.js): a host id and a
    // name made from `seed`, a listener of its own with a certificate of its own to pin, a bearer
    // token, and the scripted computer's sessions, questions, work board and live socket under
    // project names of its own. One call starts all `count` of them (at most 200) and ends those
    // started before; a reset ends them. Empty, with the reason in error(), when they did not start.
    struct Computer {
        int index = 0;
        QString hostId;
        QString name;
        QString origin;
        QString token;
        QByteArray certificate;  // DER
    };
    std::vector<Computer> startComputers(int count, quint32 seed) const;
    // The work of a busy computer beside the scripted computer's (computer-load.js): that many
    // more sessions in each of the three feeds, questions waiting (proven live) and work board
    // cards, and a session's output on the live socket every eventEveryMs (none when 0), the
    // computers' events spread evenly over that interval.
    struct Load {
        int sessions = 0;
        int questions = 0;
        int cards = 0;
        int eventEveryMs = 0;
    };
    std::vector<Computer> startComputers(int count, quint32 seed, const Load& load) const;
    // A question raised on that computer at once: it joins the feed proven live, due to expire
    // `expiresIn` from now (the other questions never expire), and a "decisions.delta" event goes
    // out on its open sockets. Its item id (`id` when given; else one the computer numbers), or an
    // empty text on failure (reported through error()).
    QString raiseQuestion(const Computer& computer, const QString& id = {},
                          std::chrono::milliseconds expiresIn = std::chrono::minutes(10)) const;
    // A control call of that computer's own route modules ("/devices/invitation", "/managed" …).
    QJsonObject control(const Computer& computer, const QByteArray& method, const QByteArray& path,
                        const QJsonObject& body = {}) const;
    // What that computer received, as requests() lists the gateway's.
    QJsonArray requests(const Computer& computer) const;

    // The raw request log: {listener, at (arrival, ms since 1970), method, url, httpVersion, headers:
    // [name, value, ...], body, bodyBytes}, oldest first.
    QJsonArray requests() const;
    QJsonArray requestsAt(Listener listener) const;
    // Connections as the listeners saw them: {listener, event: "tcp" | "tls" | "tlsError"}, a "tls"
    // one with its id and whether it resumed an earlier session (resumed), and their ends,
    // {listener, event: "ended" (the client closed it) | "closed", id}.
    QJsonArray connections() const;

    static QString nameOf(Listener listener);

private:
    std::unique_ptr<QProcess> process_;
    bool running_ = false;
    mutable QString error_;
    std::map<Listener, quint16> ports_;
    std::map<Certificate, QByteArray> certificates_;
    QString token_;
};

// The value of a header in a logged request, its name compared without regard to letter case.
QString loggedHeader(const QJsonObject& request, const QString& name);

} // namespace pelorin::test
