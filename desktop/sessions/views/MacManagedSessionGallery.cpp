/*
 * Builds three pictures of the managed session window from fixed data, with no computer behind
 * them. Two scripted services answer the requests of the real stores at once, and a virtual clock
 * supplies the time, so the contents do not depend on when the picture is made. For each picture,
 * window() creates the stores, starts one read by hand, lets the clock settle, sends a draft if
 * the scene asks for it, and then draws. settleTranscript runs on the finished widget and scrolls
 * to the newest message. The session id, turn id and approval ids have to agree between the
 * record, the history and the approval details.
 */
#include "desktop/sessions/views/MacManagedSessionGallery.h"

#include "client/core/async/VirtualClock.h"
#include "client/store/RuntimeStore.h"
#include "desktop/persistence/DesktopMemoryRuntime.h"
#include "desktop/sessions/views/MacManagedSessionView.h"
#include "desktop/sessions/views/MacManagedTranscriptView.h"

#include <QVBoxLayout>

namespace pelorin::gallery {

namespace {

using namespace Qt::StringLiterals;

constexpr int windowWidth = 880;
const Host galleryStudio{QUuid::fromString(u"6f1c2a3b-4d5e-4f60-8a7b-9c0d1e2f3a4b"_s), u"Studio"_s,
                         u"https://studio.example:7443"_s};

// The one identity used by the record, the receipts, the store and the route. The "runtime:"
// session ids and the row's alias are built from its id(), so a change here reaches all of them.
RuntimeIdentity galleryTarget() { return {u"studio"_s, u"managed-zorevu"_s, u"sess-4f2a"_s, u"1"_s}; }

enum class Scene { working, sending, ended };

// Epoch milliseconds as a double, the form the records use for their times; the cast to
// milliseconds drops anything finer.
double millisecondsOf(const VirtualClock& clock)
{
    return double(std::chrono::duration_cast<std::chrono::milliseconds>(clock.wall().now().time_since_epoch()).count());
}

// The session as the runtime reports it. An ended scene has no turn, no actions and a false last
// field, while the other two share turn-3 and the full list of actions. Only the working scene
// carries approvals.
RuntimeSession galleryRecord(Scene scene, double now)
{
    const bool ended = scene == Scene::ended;
    JSONValue::Object metadata{
        {u"nativeSessionVerified"_s, JSONValue(true)},
        {u"controllerOwned"_s, JSONValue(true)},
        {u"state"_s, JSONValue(ended ? u"ended"_s : scene == Scene::working ? u"waiting-on-user"_s : u"idle"_s)},
        {u"project"_s, JSONValue(u"site"_s)},
        {u"account"_s, JSONValue(u"work@example.com"_s)},
        {u"model"_s, JSONValue(u"opus"_s)},
        {u"title"_s, JSONValue(u"Tidy the release notes and check the links"_s)},
    };
    // Left out altogether for an ended session instead of being sent as an empty list.
    if (!ended)
        metadata.emplace(u"actions"_s, JSONValue(JSONValue::Array{JSONValue("turn.send"), JSONValue("approval.respond"),
                                                                  JSONValue("turn.interrupt"),
                                                                  JSONValue("session.end")}));
    if (scene == Scene::working) {
        const auto approval = [&](const QString& aid, const QString& tool) {
            // These values are repeated by GalleryManaged::managedApproval for the same aid:
            // turn-3, "use-" plus the aid, and an expiry nine minutes (540000 ms) after now.
            // Change them in both places.
            return JSONValue(JSONValue::Object{{u"aid"_s, JSONValue(aid)},
                                               {u"sessionId"_s, JSONValue(u"runtime:"_s + galleryTarget().id())},
                                               {u"turnId"_s, JSONValue(u"turn-3"_s)},
                                               {u"tool"_s, JSONValue(tool)},
                                               {u"toolUseId"_s, JSONValue(u"use-"_s + aid)},
                                               {u"expiresAt"_s, JSONValue(now + 9 * 60 * 1000.0)},
                                               {u"canAllowForSession"_s, JSONValue(true)}});
        };
        metadata.emplace(u"approvals"_s,
                         JSONValue(JSONValue::Array{approval(u"ap-1"_s, u"Bash"_s),
                                                    approval(u"ap-2"_s, u"AskUserQuestion"_s)}));
    }
    std::optional<QString> turn;
    if (!ended)
        turn = u"turn-3"_s;
    // The two times lie one hour and thirty seconds before now.
    return RuntimeSession{galleryTarget(), turn, std::nullopt, JSONValue(std::move(metadata)), now - 3600000.0,
                          now - 30000.0, !ended};
}

// The computer's runtime: the one session, and every operation left open.
class GalleryRuntime final : public RuntimeServing {
public:
    // now is read once by the caller and kept, so each answer carries the same times however often
    // it is asked for.
    GalleryRuntime(Scene scene, double now) : scene_(scene), now_(now) {}

    QCoro::Task<Expected<RuntimeStatus, RavlinAPIError>> runtimeStatus(CancellationToken) const override
    {
        co_return RuntimeStatus{true, 1, u"studio"_s, {true, true}};
    }
    QCoro::Task<Expected<RuntimeSessionsPage, RavlinAPIError>> runtimeSessions(std::optional<QString>,
                                                                               CancellationToken) const override
    {
        // A single page holding the one session, with no cursor to a next page.
        co_return RuntimeSessionsPage{{galleryRecord(scene_, now_)}, false, std::nullopt};
    }
    QCoro::Task<Expected<RuntimeEventPage, RavlinAPIError>> runtimeEvents(qint64, CancellationToken) const override
    {
        co_return RuntimeEventPage{};
    }
    QCoro::Task<Expected<RuntimeReceipt, RavlinAPIError>> runtimeReceipt(QString id, CancellationToken) const override
    {
        // Echoes the requested id with the same accepted state that runtimeSubmit gives, so asking
        // again about a sent message does not move it forward. This keeps the outcome in the
        // sending scene open.
        co_return open(id);
    }
    QCoro::Task<Expected<RuntimeReceipt, RavlinAPIError>> runtimeSubmit(RuntimeOperation operation,
                                                                        CancellationToken) const override
    {
        co_return open(operation.id);
    }

private:
    RuntimeReceipt open(const QString& id) const
    {
        RuntimeReceipt receipt;
        receipt.id = id;
        receipt.target = galleryTarget();
        receipt.action = u"turn.send"_s;
        receipt.state = RuntimeOperationState::accepted;
        receipt.createdAt = now_;
        receipt.updatedAt = now_;
        return receipt;
    }

    Scene scene_;
    double now_;
};

class GalleryManaged final : public ManagedRuntimeServing {
public:
    explicit GalleryManaged(double now) : now_(now) {}

    Reply<ManagedLaunchOptions> managedOptions(CancellationToken) override
    {
        // Launching is no part of these pictures, so the options request fails with a 404 and a
        // readable reason.
        co_return Unexpected{GatewayFailure{404, QString(), u"Not offered here."_s}};
    }
    Reply<ManagedHistoryPage> managedHistory(RuntimeIdentity target, std::optional<qint64>, CancellationToken) override
    {
        const QString lines[] = {
            u"Please tidy the release notes for 2.4 and check that every link still works."_s,
            u"I read RELEASES.md. Three sections repeat the same fix, and two links point at the old docs site. "
            "I will merge the repeats and fix the links."_s,
            u"Keep the wording of the security notes exactly as it is."_s,
            u"Understood: the security notes stay word for word. I am checking the links now."_s,
        };
        // The page repeats the target it was asked for; the cursor is filled in once the messages
        // exist.
        ManagedHistoryPage page{target, {}, std::nullopt, true};
        qint64 seq = 41;
        for (const QString& text : lines) {
            // Numbers run from 41 to 44 and odd ones are the owner's, so the lines alternate
            // starting with "user". Times follow from the number: 41 is (50 - 41) = 9 minutes
            // before now, 44 is 6 minutes before it. Adding a line keeps both patterns, but from
            // number 50 on the time would no longer be in the past.
            page.messages.push_back({seq, u"msg-%1"_s.arg(seq), seq % 2 ? u"user"_s : u"assistant"_s, text,
                                     u"turn-3"_s, now_ - double(50 - seq) * 60000.0});
            ++seq;
        }
        // Points at the oldest message of the page, 41. front() needs at least one line in the
        // list above.
        page.nextCursor = page.messages.front().seq;
        co_return page;
    }
    Reply<ManagedApprovalDetails> managedApproval(RuntimeIdentity target, QString id, CancellationToken) override
    {
        ManagedApprovalDetails details;
        details.identity = target;
        details.turnId = u"turn-3"_s;
        details.approval.aid = id;
        details.approval.sessionId = u"runtime:"_s + target.id();
        details.approval.turnId = u"turn-3"_s;
        details.approval.toolUseId = u"use-"_s + id;
        details.approval.expiresAt = now_ + 9 * 60 * 1000.0;
        details.approval.canAllowForSession = true;
        // ap-1 is the command; any other id gets the question, which in the working scene means
        // ap-2.
        if (id == u"ap-1"_s) {
            details.approval.tool = u"Bash"_s;
            details.input = JSONValue(JSONValue::Object{
                {u"command"_s, JSONValue(u"npx markdown-link-check RELEASES.md"_s)},
                {u"description"_s, JSONValue(u"Check every link in the release notes"_s)}});
        } else {
            details.approval.tool = u"AskUserQuestion"_s;
            const auto option = [](const QString& label) {
                return JSONValue(JSONValue::Object{{u"label"_s, JSONValue(label)}});
            };
            details.input = JSONValue(JSONValue::Object{
                {u"questions"_s,
                 JSONValue(JSONValue::Array{JSONValue(JSONValue::Object{
                     {u"question"_s, JSONValue(u"Which docs site should the links point at?"_s)},
                     {u"header"_s, JSONValue(u"Links"_s)},
                     {u"multiSelect"_s, JSONValue(false)},
                     {u"options"_s, JSONValue(JSONValue::Array{option(u"docs.example.com"_s),
                                                               option(u"example.com/docs"_s)})}})})}});
        }
        co_return details;
    }

private:
    double now_;
};

// The stores behind one window; a child of the picture's holder, made before the window so the
// window goes first.
class GallerySession : public QObject {
public:
    GallerySession(Scene scene, QObject* parent) : QObject(parent)
    {
        // One reading is shared by the runtime, the approval service and the row, so their times
        // agree with each other.
        const double now = millisecondsOf(clock);
        // The factory hands out the same scripted runtime whichever host it is asked about.
        runtime = std::make_shared<RuntimeStore>(
            std::make_shared<DesktopMemoryRuntime>(),
            [api = std::make_shared<GalleryRuntime>(scene, now)](const Host&) -> std::shared_ptr<RuntimeServing> {
                return api;
            },
            clock.monotonic());
        runtime->setWallClock(clock.wall());
        // The check for still being current is fixed to true, since no list of saved computers
        // stands behind this store.
        store = std::make_shared<MacManagedSessionStore>(galleryStudio, galleryTarget(), runtime,
                                                         std::make_shared<GalleryManaged>(now), [] { return true; },
                                                         clock.wall());
        // The row repeats the record that GalleryRuntime serves, and its alias equals the
        // sessionId of the approvals.
        row.host = galleryStudio;
        row.runtimeRecords = {galleryRecord(scene, now)};
        row.aliases = {u"runtime:"_s + galleryTarget().id()};
    }

    VirtualClock clock;
    std::shared_ptr<RuntimeStore> runtime;
    std::shared_ptr<MacManagedSessionStore> store;
    UnifiedSession row;
};

// The store is taken by value so that the coroutine's frame shares ownership of it while the send
// is suspended.
QCoro::Task<> sendForGallery(std::shared_ptr<MacManagedSessionStore> store) { co_await store->sendDraft(); }

QWidget* window(Scene scene)
{
    auto* holder = new QWidget;
    auto* column = new QVBoxLayout(holder);
    column->setContentsMargins(0, 0, 0, 0);
    auto* session = new GallerySession(scene, holder);
    // placeLoopsRun answers false here, so even when the widget is shown its poll returns at once
    // and the picture keeps the contents of the one read below.
    auto* view = new MacManagedSessionView(
        session->store, session->row, ManagedSessionRoute{galleryStudio, galleryTarget()},
        MacManagedSessionView::Environment{&session->clock.wall(), &session->clock.continuous(), [] { return false; }},
        holder);
    view->setMinimumHeight(scene == Scene::working ? 1180 : 820);
    column->addWidget(view);
    // Stands in for the poll loop. settle() has to come before the draft is set, so that the send
    // starts from a session that has already been read.
    QCoro::Task<> read = session->store->session().refresh();
    session->clock.settle();
    if (scene == Scene::sending) {
        session->store->setDraft(u"Also add a line about the new export button."_s);
        QCoro::Task<> send = sendForGallery(session->store);
        session->clock.settle();
    }
    // The stores' change signals only queue a drawing for the event loop. Drawing now means the
    // returned widget already shows the settled state.
    view->redraw();
    return holder;
}

// On screen at its final size, the newest message at the bottom as the window keeps it.
void settleTranscript(QWidget* holder)
{
    // Does nothing when the widget has no transcript or the transcript has no message.
    if (auto* transcript = holder->findChild<MacManagedTranscriptView*>())
        if (const std::optional<QString> latest = transcript->latestMessageID())
            transcript->scrollToBottomOf(*latest);
}

} // namespace

std::vector<GalleryEntry> managedSessionGallery()
{
    return {
        {u"MacManagedSession"_s,
         {{u"approvals"_s, [] { return window(Scene::working); }, windowWidth, settleTranscript},
          {u"sending"_s, [] { return window(Scene::sending); }, windowWidth, settleTranscript},
          {u"ended"_s, [] { return window(Scene::ended); }, windowWidth, settleTranscript}}},
    };
}

} // namespace pelorin::gallery
