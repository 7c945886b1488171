/*
 * Builds conversation panes for gallery pictures over real stores fed by in-memory services.
 * sampleConversationPane makes a SampleConversation, whose constructor brings the stores to the
 * scene's state by starting each task and settling the virtual clock, and then makes that object a
 * child of the pane. The header and composer come from callbacks that reach back into the same
 * object for its inbox and announcer. preparePane finishes a picture by resending the colour
 * scheme change and advancing the virtual clock, so that measured layouts reach the stores.
 */
#include "desktop/conversation/views/ConversationPaneGallery.h"

#include "client/core/Codec.h"
#include "client/core/async/VirtualClock.h"
#include "client/networking/LeadHistoryServing.h"
#include "client/store/MultiHostStore.h"
#include "client/store/RuntimeServing.h"
#include "client/store/RuntimeStore.h"
#include "design/ColorScheme.h"
#include "design/RecordingAnnouncer.h"
#include "desktop/coordinator/DeskNavigation.h"
#include "desktop/conversation/LeadConversationStore.h"
#include "desktop/conversation/views/ConversationComposer.h"
#include "desktop/conversation/views/ConversationHeader.h"
#include "desktop/conversation/views/ConversationView.h"
#include "desktop/coordinator/DeskDecisionInbox.h"
#include "desktop/persistence/DesktopMemoryRuntime.h"

#include <QCoreApplication>

namespace pelorin::gallery {
namespace {

using namespace std::chrono_literals;
using Scene = SampleConversationScene;

// The service factories here ignore the host they are given, so changing this address does not
// change which service answers.
const Host sampleComputer{QUuid(QStringLiteral("{5a3c0d1e-0000-4000-8000-00000000c0de}")), QStringLiteral("Studio"),
                          QStringLiteral("https://studio.example:8443")};
const QString gatewayHost = QStringLiteral("studio-gateway");
// This account and the thread below appear in the lead's metadata, the history page and the
// activity page; sharing the constants keeps all three describing one conversation.
const QString sampleAccount = QStringLiteral("owner@studio");
const QString sampleThread = QStringLiteral("thread-7");

// The computer's runtime service: one running lead that takes messages, and every message it is
// sent accepted and left for the lead to pick up.
class SampleRuntime final : public RuntimeServing {
public:
    QCoro::Task<Expected<RuntimeStatus, RavlinAPIError>> runtimeStatus(CancellationToken) const override
    {
        co_return RuntimeStatus{true, 1, gatewayHost, {true, true}};
    }

    QCoro::Task<Expected<RuntimeSessionsPage, RavlinAPIError>> runtimeSessions(std::optional<QString>,
                                                                               CancellationToken) const override
    {
        RuntimeSession lead;
        lead.identity = RuntimeIdentity{gatewayHost, QStringLiteral("ravlin-lead"), QStringLiteral("lead"),
                                        QStringLiteral("g1")};
        const QString metadata = QStringLiteral(
            R"({"account":"%1","threadId":"%2","state":"running","sendEnabled":true,"actions":["lead.send"],"title":"Lead"})")
                                     .arg(sampleAccount, sampleThread);
        // If the text does not decode, the metadata silently keeps its default, so a mistake in
        // the JSON above shows only as a lead without its account, thread or actions.
        if (const auto decoded = decodeJson<JSONValue>(metadata.toUtf8()))
            lead.metadata = *decoded;
        lead.createdAt = 1'736'150'000'000;
        lead.updatedAt = 1'736'153'000'000;
        lead.active = true;
        co_return RuntimeSessionsPage{{lead}, false, std::nullopt};
    }

    QCoro::Task<Expected<RuntimeEventPage, RavlinAPIError>> runtimeEvents(qint64 after, CancellationToken) const override
    {
        RuntimeEventPage page;
        // Echoes the caller's position with no events: asked for what follows 12, both marks come
        // back as 12, so the reader has nothing to catch up on.
        page.nextCursor = after;
        page.highWatermark = after;
        co_return page;
    }

    QCoro::Task<Expected<RuntimeReceipt, RavlinAPIError>> runtimeReceipt(QString, CancellationToken) const override
    {
        // Submissions are not recorded, so every lookup gets a 404, even for an operation that
        // runtimeSubmit has accepted.
        co_return Unexpected{RavlinAPIError::http(404, QStringLiteral(R"({"error":"no such operation"})"))};
    }

    QCoro::Task<Expected<RuntimeReceipt, RavlinAPIError>> runtimeSubmit(RuntimeOperation operation,
                                                                        CancellationToken) const override
    {
        // The id, target and action are copied from the operation so the receipt matches what was
        // sent; the fixed times keep repeated pictures alike.
        co_return RuntimeReceipt{operation.id,           operation.target, operation.action,
                                 RuntimeOperationState::accepted, std::nullopt, JSONValue(),
                                 1'736'154'000'000,      1'736'154'000'000};
    }
};

// The id is derived from the ordinal, so ordinal 3 becomes "m3" and ordinals must stay distinct
// within a page.
LeadHistoryMessage sampleMessage(qint64 ordinal, LeadMessageRole role, const char* at, const char* text)
{
    LeadHistoryMessage m;
    m.id = QStringLiteral("m%1").arg(ordinal);
    m.ordinal = ordinal;
    m.role = role;
    m.at = QString::fromLatin1(at);
    m.text = QString::fromUtf8(text);
    return m;
}

// The lead's stored conversation, as the scene has it; the same answer to every read.
class SampleHistory final : public LeadHistoryServing {
public:
    explicit SampleHistory(Scene scene) : scene_(scene) {}

    QCoro::Task<Expected<LeadHistoryResponse, GatewayFailure>> leadHistory(qint64, std::optional<QString>,
                                                                           CancellationToken) override
    {
        // Fails every read, so the store built for this scene never receives a page of messages.
        if (scene_ == Scene::unreadable)
            co_return Unexpected{GatewayFailure{503, {}, QStringLiteral("The computer did not answer in time.")}};
        co_return page();
    }

private:
    LeadHistoryResponse page() const
    {
        using R = LeadMessageRole;
        LeadHistoryResponse page;
        page.source = QStringLiteral("lead");
        page.account = sampleAccount;
        page.threadId = sampleThread;
        // Returns after the source, account and thread are set, so an empty conversation is still
        // tied to the sample lead; messages, cursor and gaps keep their defaults.
        if (scene_ == Scene::empty)
            return page;
        page.messages = {
            sampleMessage(1, R::user, "2025-01-06T08:41:00Z", "Which tests failed on last night's build?"),
            sampleMessage(2, R::assistant, "2025-01-06T08:41:40Z",
                    "Two of them: the layout test of the sidebar and the slow export check. The export check timed "
                    "out after 120 s on the studio computer; the sidebar test fails on a narrow window."),
            sampleMessage(3, R::user, "2025-01-06T08:44:10Z", "Look into the export check first."),
            sampleMessage(4, R::assistant, "2025-01-06T08:46:05Z",
                    "The export waits for the thumbnail cache, which is cold after the nightly clean. Warming it "
                    "before the check brings the run under 40 s."),
        };
        if (scene_ == Scene::recovering) {
            // The newest page of a longer conversation, read in part.
            page.messages.erase(page.messages.begin(), page.messages.begin() + 2);
            // Erasing the first two of four messages leaves ordinals 3 and 4, hence a cursor
            // before 3; erase another number and this text has to follow.
            page.olderCursor = QStringLiteral("before-3");
            page.gaps = {{LeadHistoryGapKind::unparsableRecord, 2.5}, {LeadHistoryGapKind::windowExhausted, 0.5}};
        }
        return page;
    }

    Scene scene_;
};

LeadActivityEvent toolStep(const char* id, const char* at, const char* tool, const char* phase, const char* preview)
{
    LeadActivityEvent event;
    event.kind = QStringLiteral("tool");
    event.id = QString::fromLatin1(id);
    event.at = QString::fromLatin1(at);
    event.tool = QString::fromLatin1(tool);
    event.phase = QString::fromLatin1(phase);
    event.preview = LeadActivityPreview{QString::fromUtf8(preview), false, false};
    return event;
}

// The lead's tool steps between the messages, read from its local record.
QCoro::Task<Expected<LeadActivityPage, LeadActivityReadError>> sampleActivity(Host, std::optional<QString>)
{
    LeadActivityPage page;
    page.source = LeadActivityPage::localSource;
    page.threadId = sampleThread;
    page.account = sampleAccount;
    // Equals the id of the last event below; keep the two in step when adding a step.
    page.cursor = QStringLiteral("a3");
    // The times slot the steps between messages: a1 at 08:41:20 falls between message 1 (08:41:00)
    // and message 2 (08:41:40), while a2 and a3 fall between message 3 (08:44:10) and message 4
    // (08:46:05). The last has only started, so the list shows a finished and an unfinished step.
    page.events = {
        toolStep("a1", "2025-01-06T08:41:20Z", "shell", "completed", "ci-report --last nightly --failed"),
        toolStep("a2", "2025-01-06T08:45:00Z", "read_file", "completed", "tests/export/ExportCheck.log"),
        toolStep("a3", "2025-01-06T08:45:30Z", "shell", "started", "time ./export-check --warm-cache"),
    };
    co_return page;
}

// Lets a plain function start a task without awaiting it: the wrapper's coroutine frame owns the
// task until it ends. Any result is discarded, a failure included, so callers learn the outcome
// only from the state of the store they asked.
template <class T>
QCoro::Task<> detached(QCoro::Task<T> task)
{
    co_await std::move(task);
}

// Everything the pane's store rests on, on one virtual clock; a child of the pane, made after the
// pane's widgets so it goes after them.
class SampleConversation : public QObject {
public:
    // Builds from the bottom up, because the conversation store is handed the runtime, the inbox's
    // store and the inventory. After that each detached call only starts work, and the settle
    // behind it comes before the next step that builds on the result.
    explicit SampleConversation(Scene scene)
        : history_(std::make_shared<SampleHistory>(scene))
    {
        // The factory holds its own shared pointer to the sample runtime and returns that one
        // object for any host.
        runtime_ = std::make_shared<RuntimeStore>(
            std::make_shared<DesktopMemoryRuntime>(),
            [computer = computer_](const Host&) -> std::shared_ptr<RuntimeServing> { return computer; },
            clock.monotonic());
        runtime_->setWallClock(clock.wall());
        // The factory yields null for every host, so the inbox gets no attention service from it.
        // The inventory below is likewise given no agents or inventory service.
        inbox_ = std::make_unique<DeskDecisionInbox>(
            *runtime_, [](const Host&) -> std::shared_ptr<AttentionServing> { return nullptr; }, clock.wall(),
            clock.continuous());
        inventory_ = std::make_unique<MultiHostStore>(
            [](const Host&) -> std::shared_ptr<AgentsServing> { return nullptr; }, nullptr,
            [](const Host&) -> std::shared_ptr<InventoryServing> { return nullptr; }, clock.wall());
        // The time callback holds a bare this, which is valid because the store is a member and
        // goes before the rest of the object; the history callback shares ownership instead.
        store = std::make_unique<LeadConversationStore>(
            *runtime_, inbox_->store(), *inventory_, [this] { return now(); },
            [history = history_](const Host&) -> std::shared_ptr<LeadHistoryServing> { return history; });
        store->setMonotonicClock(clock.monotonic());

        // The runtime's sessions are requested first, the store synchronizes with them next, and
        // only then is the history read.
        detached(runtime_->refresh(sampleComputer));
        clock.settle();
        store->synchronize();
        detached(store->refreshLatest(true));
        clock.settle();
        // Only this scene installs an activity reader. It must be in place before the refresh that
        // uses it, and the activity is switched on once that read has settled.
        if (scene == Scene::allActivity) {
            store->setActivityReader(sampleActivity);
            detached(store->refreshActivity());
            clock.settle();
            store->setShowsActivity(true);
        }
        // The draft is set first so that the send has a text. The runtime answers with accepted,
        // and its event pages stay empty, so nothing moves the message past that state.
        if (scene == Scene::delivering) {
            store->setDraft(QStringLiteral("Warm the cache in the nightly job and run the export check again."));
            detached(store->sender().send());
            clock.settle();
        }
    }

    DeskDecisionInbox& inbox() { return *inbox_; }

    // Declared first, so every sleep it holds ends after the stores have gone.
    VirtualClock clock;
    RecordingAnnouncer announcer;

private:
    // Reads the same virtual wall clock as the stores and cuts it to whole milliseconds in UTC, so
    // the real time never enters a picture.
    QDateTime now() const
    {
        const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(clock.wall().now().time_since_epoch());
        return QDateTime::fromMSecsSinceEpoch(ms.count(), Qt::UTC);
    }

    std::shared_ptr<SampleRuntime> computer_ = std::make_shared<SampleRuntime>();
    std::shared_ptr<SampleHistory> history_;
    std::shared_ptr<RuntimeStore> runtime_;
    std::unique_ptr<DeskDecisionInbox> inbox_;
    std::unique_ptr<MultiHostStore> inventory_;

public:
    // Declared last and therefore destroyed first, while the runtime, inbox and inventory it was
    // built on still exist.
    std::unique_ptr<LeadConversationStore> store;
};

// A fixed locale and time zone make row times read the same on any machine.
ConversationRowClock fixedRowClock()
{
    return ConversationRowClock{QLocale(QLocale::English, QLocale::UnitedStates), QTimeZone::utc()};
}

// The pane was built before it joined the picture's surface, so it took its colours from no
// scheme.
void preparePane(QWidget* content)
{
    QList<QWidget*> widgets = content->findChildren<QWidget*>();
    // findChildren returns descendants only, so the pane itself has to be added.
    widgets.prepend(content);
    for (QWidget* widget : widgets) {
        // Each widget gets a fresh event, since a handler may change the accepted flag. Sending is
        // synchronous, so an event on the stack lives long enough.
        QEvent changed(colorSchemeChangeEvent());
        QCoreApplication::sendEvent(widget, &changed);
    }
    // Comes after the colour handlers have run, so any layout delivery they cause to be scheduled
    // can still be included.
    deliverSampleLayouts(content);
}

} // namespace

void deliverSampleLayouts(QWidget* content)
{
    for (QObject* child : content->findChildren<QObject*>()) {
        // SampleConversation has no Q_OBJECT macro, so qobject_cast cannot pick it out and the
        // search goes through all QObject descendants with dynamic_cast.
        if (auto* sample = dynamic_cast<SampleConversation*>(child))
            sample->clock.advance(50ms);
    }
}

QWidget* sampleConversationPane(Scene scene, QWidget* parent)
{
    // Has no parent yet, because the view needs the store to exist before the view itself can be
    // made.
    auto* sample = new SampleConversation(scene);
    ConversationView::Environment environment;
    environment.monotonic = &sample->clock.monotonic();
    environment.continuous = &sample->clock.continuous();
    environment.placeLoopsRun = [] { return false; };
    environment.rowClock = fixedRowClock();
    // This factory and the composer's hold a bare pointer to the sample, which stays valid until
    // the view deletes its children.
    environment.header = [sample](LeadConversationStore& store, QWidget* place) -> QWidget* {
        auto* header = new ConversationHeader(place);
        bindConversationHeader(*header, store, sample->inbox(), [](const DeskLocation&) {}, fixedRowClock());
        return header;
    };
    environment.composer = [sample](LeadConversationStore& store, QWidget* place) -> QWidget* {
        auto* composer = new ConversationComposer(place);
        new ConversationComposerBinder(*composer, store, sample->announcer);
        return composer;
    };
    auto* view = new ConversationView(*sample->store, std::move(environment), parent);
    // Parented only after the view is built: QObject deletes children in the order they were
    // added, so widgets the view has already made go before the stores they use.
    sample->setParent(view);
    return view;
}

std::vector<GalleryEntry> conversationPaneGallery()
{
    constexpr int paneWidth = 420;
    const auto state = [](const char* name, Scene scene) {
        // The scene is captured by value because the gallery may call the factory after this
        // function has returned.
        return GalleryState{QString::fromLatin1(name),
                            [scene] {
                                // Every call makes a new pane with its own stores and clock, so
                                // one picture cannot alter the state of another.
                                QWidget* pane = sampleConversationPane(scene);
                                pane->setFixedHeight(640);
                                return pane;
                            },
                            paneWidth, preparePane};
    };
    return {{QStringLiteral("ConversationPane"),
             {state("empty", Scene::empty), state("messages", Scene::messages),
              state("allActivity", Scene::allActivity), state("delivering", Scene::delivering),
              state("recovering", Scene::recovering), state("unreadable", Scene::unreadable)}}};
}

} // namespace pelorin::gallery
