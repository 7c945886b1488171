/*
 * Builds the gallery's pictures of the portfolio detail and the portfolio pane from fixed sample
 * data, with no network or disk. A sample ledger answers the reads of the stores, a work object
 * owns those stores, and the views are built over it inside a plain frame. That frame is the Qt
 * parent of the work object and the view, so each picture carries its own stores. Time comes from
 * one shared virtual clock, which must be settled before a view or a test can count on what was
 * read.
 */
#include "desktop/portfolio/views/DeskPortfolioGallery.h"

#include "client/core/async/TaskScope.h"
#include "client/core/async/VirtualClock.h"
#include "desktop/portfolio/DeskPortfolioStore.h"
#include "desktop/portfolio/DeskPortfolioWork.h"
#include "desktop/portfolio/DeskProjectMemoryStore.h"
#include "desktop/portfolio/views/DeskPortfolioBoardState.h"
#include "desktop/portfolio/views/DeskPortfolioDetail.h"
#include "desktop/portfolio/views/DeskPortfolioInlineEditor.h"
#include "desktop/portfolio/views/DeskPortfolioPane.h"
#include "desktop/support/DesktopServices.h"

#include <QCryptographicHash>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTimeZone>
#include <QVBoxLayout>

namespace pelorin::gallery {

using namespace Qt::StringLiterals;

namespace {

// Desktop services without effect: opening a URL or folder answers false, and copied text and
// messages are dropped, so a view in a picture never reaches the real desktop.
class PortfolioGalleryDesktop final : public DesktopServices {
public:
    bool openUrl(const QUrl&) override { return false; }
    bool showFolder(const QString&) override { return false; }
    void copyText(const QString&) override {}
    void showMessage(QWidget*, const QString&, const QString&) override {}
};

// Cuts the clock's time to whole milliseconds and reads it as UTC, so the machine's time zone does
// not shift the sample dates.
QDateTime instant(const WallClock& wall)
{
    const auto since = std::chrono::duration_cast<std::chrono::milliseconds>(wall.now().time_since_epoch());
    return QDateTime::fromMSecsSinceEpoch(since.count(), QTimeZone::utc());
}

// The texts are read as Latin-1, so a literal with other characters would come out garbled. Fields
// not set here keep their defaults, and the caller adds the ones its case needs.
WorkCard card(const char* id, const char* title, const char* status)
{
    WorkCard made;
    made.taskId = QString::fromLatin1(id);
    made.title = QString::fromLatin1(title);
    made.taskStatus = QString::fromLatin1(status);
    return made;
}

DeskProjectMemoryEntry entry(qint64 revision, const char* kind, const QString& text, const char* at)
{
    DeskProjectMemoryEntry made;
    made.revision = revision;
    // The id is derived from the revision alone: the same revision gives the same request id on
    // every run, and two entries of one revision would share it.
    made.requestId = QUuid::createUuidV5(QUuid(), QString::number(revision)).toString(QUuid::WithoutBraces);
    made.kind = QString::fromLatin1(kind);
    made.text = text;
    made.source = u"owner:mac-desk"_s;
    made.at = QString::fromLatin1(at);
    return made;
}

// Both parameters are taken by value because a coroutine may go on after its caller has returned.
// The QPointer turns null if the store is destroyed before the body starts, and then nothing is
// read.
QCoro::Task<> refreshOnce(QPointer<DeskPortfolioStore> store, std::vector<Host> hosts)
{
    if (store)
        co_await store->refresh(std::move(hosts));
}

// Stores over one sample ledger, kept by the content that shows them.
DeskPortfolioWork* sampleWork(VirtualClock& clock, std::shared_ptr<PortfolioSampleLedger> ledger,
                              std::shared_ptr<PortfolioSampleJournal> journal, QObject* owner)
{
    // Every host gets the same ledger. The lambda holds a share of it, so it lives as long as a
    // copy of the factory does, and a caller that kept its own pointer can still change the
    // answers.
    DeskPortfolioClientFactory factory = [ledger](const Host&) -> std::shared_ptr<DeskPortfolioReading> {
        return ledger;
    };
    // The factory is copied, not moved, because the memory store on the next line needs it too.
    auto store = std::make_unique<DeskPortfolioStore>(clock.wall(), std::move(journal), factory);
    auto memory = std::make_unique<DeskProjectMemoryStore>(factory);
    auto* work = new DeskPortfolioWork(std::move(store), std::move(memory), clock.wall(), clock.continuous(), owner);
    DeskPortfolioWork::Desk desk;
    desk.pairedHosts = [] { return std::vector<Host>{portfolioSampleHost()}; };
    desk.terminalInFront = [] { return false; };
    // Nothing polls in a picture.
    desk.windowVisible = [] { return false; };
    work->follow(std::move(desk));
    // With the window reported as hidden, the one reading is asked for here by hand. Callers use
    // the snapshot or open a project as soon as this function returns, so the clock is settled
    // first.
    spawn(&refreshOnce, QPointer<DeskPortfolioStore>(&work->store()), std::vector<Host>{portfolioSampleHost()});
    clock.settle();
    return work;
}

// The defaults describe the plain case: project "web" with a fresh board, its memory, readable
// controls and the row of "t-form" open. Each gallery state changes only what sets it apart.
struct DetailOptions {
    bool pendingCommand = false;
    int boardAgeSeconds = 0;
    std::optional<DeskPortfolioClientError> controlError;
    QString project = u"web"_s;
    bool noMemory = false;
    std::vector<QString> openTasks = {u"t-form"_s};
};

// Returns a frame that the caller owns. The ledger and the journal are prepared before sampleWork,
// because the first refresh already runs in there.
QWidget* detail(VirtualClock& clock, const DetailOptions& options)
{
    auto* frame = new QWidget;
    auto* layout = new QVBoxLayout(frame);
    layout->setContentsMargins(0, 0, 0, 0);
    const QDateTime now = instant(clock.wall());
    // With an age of 600, the board is stamped 600 seconds before the clock's present time; with
    // 0, it is stamped now.
    auto ledger = portfolioSampleLedger(now.addSecs(-options.boardAgeSeconds));
    ledger->controlError = options.controlError;
    if (options.noMemory)
        ledger->memory.reset();
    auto journal = std::make_shared<PortfolioSampleJournal>();
    // The saved command must be in the journal before the store receives it. It changes the weight
    // from 3 to 4.
    if (options.pendingCommand)
        journal->saved = portfolioSamplePending(portfolioSampleHost(), 4);
    DeskPortfolioWork* work = sampleWork(clock, ledger, journal, frame);
    if (options.boardAgeSeconds > 0) {
        // The board was read a while ago: the store's reading is as old as the board.
        clock.advance(std::chrono::seconds(options.boardAgeSeconds));
    }
    // The facts are gathered after the clock may have moved, so the board state and the view are
    // given the same later time.
    DeskPortfolioBoardFacts facts;
    facts.snapshot = work->store().snapshot();
    facts.hosts = {portfolioSampleHost()};
    facts.now = work->now();
    const DeskPortfolioBoardState state = DeskPortfolioBoardState::make(facts);
    const std::optional<QString> row = DeskPortfolioBoardState::rowFor(state.entries, options.project);
    const DeskPortfolioBoardEntry* shown = row ? state.entry(*row) : nullptr;
    // A project that is not on the board gives an empty frame. showWhole then finds no detail in
    // it and leaves its height alone.
    if (!shown)
        return frame;
    auto* view = new DeskPortfolioDetail({shown->project, shown->tasks, shown->owners, facts.now}, work->store(),
                                         work->memory(), std::make_shared<PortfolioGalleryDesktop>(), frame);
    for (const QString& task : options.openTasks)
        view->setTaskOpen(task, true);
    layout->addWidget(view);
    return frame;
}

// Settles twice, so that work set off by the first round also gets its turn before the picture is
// taken.
void settleOnScreen(VirtualClock& clock)
{
    clock.settle();
    clock.settle();
}

// The whole detail in the picture: as tall as its content at the width it has.
void showWhole(QWidget* content)
{
    auto* view = content->findChild<DeskPortfolioDetail*>();
    if (!view || !view->widget())
        return;
    QWidget* inside = view->widget();
    const int width = content->width();
    // Wrapped text needs more height in a narrower widget, so the height is asked for at the
    // actual width where the content supports that. The content must therefore have its final
    // width before this runs; the size hint serves only layouts whose height does not depend on
    // width.
    const int height = inside->hasHeightForWidth() ? inside->heightForWidth(width) : inside->sizeHint().height();
    content->setMinimumHeight(height);
}

} // namespace

// Hands out a copy, so a board already read does not change when a test edits the ledger. Like the
// other answers here, it ignores the cancellation token.
DeskPortfolioResult<WorkBoard> PortfolioSampleLedger::work(CancellationToken) const
{
    WorkBoard copy = board;
    co_return copy;
}

DeskPortfolioResult<BrackwellSummary> PortfolioSampleLedger::summary(CancellationToken) const
{
    BrackwellSummary copy = ledgerSummary;
    co_return copy;
}

DeskPortfolioResult<std::vector<BrackwellDecision>> PortfolioSampleLedger::decisions(CancellationToken) const
{
    std::vector<BrackwellDecision> copy = decisionList;
    co_return copy;
}

DeskPortfolioResult<DeskPortfolioControlEnvelope> PortfolioSampleLedger::control(QString projectId,
                                                                                 std::optional<QString> taskId,
                                                                                 CancellationToken) const
{
    // Recorded before any failure is decided, so refused reads count as well. The project id is
    // only recorded: the lookup below goes by task id alone.
    controlReads.emplace_back(projectId, taskId);
    // A set error wins over the lookup and fails the reads of the project and of its tasks alike.
    if (controlError) {
        const DeskPortfolioClientError error = *controlError;
        co_return Unexpected{error};
    }
    // No task id becomes the empty key, under which the project's own control is kept. A task
    // without an entry is answered with 404, as a server would for something it does not know.
    const auto found = controls.find(taskId.value_or(QString()));
    if (found == controls.end()) {
        const DeskPortfolioClientError error = DeskPortfolioClientError::http(404);
        co_return Unexpected{error};
    }
    DeskPortfolioControlEnvelope copy = found->second;
    co_return copy;
}

DeskPortfolioResult<DeskPortfolioExecuteEnvelope> PortfolioSampleLedger::execute(QByteArray body,
                                                                                 CancellationToken) const
{
    // The command is kept even when executeError makes it fail, so a test can see what was sent in
    // both cases.
    executed.push_back(body);
    if (executeError) {
        const DeskPortfolioClientError error = *executeError;
        co_return Unexpected{error};
    }
    // The computer's receipt for exactly this command.
    const QJsonObject command = QJsonDocument::fromJson(body).object();
    // The receipt is built from the sent bytes alone. The sample command with expectedRevision 7
    // and weight 4 gets revision 8 and weight 4. The ledger's controls stay as they are, so a
    // later read still reports the old value.
    DeskPortfolioExecuteEnvelope reply;
    reply.result.operationId = QUuid::fromString(command.value("operationId").toString());
    // The digest is taken over the exact bytes received, not over the parsed JSON; the same
    // command with other spacing would give another digest.
    reply.result.digest = QString::fromLatin1(QCryptographicHash::hash(body, QCryptographicHash::Sha256).toHex());
    DeskPortfolioReceipt& receipt = reply.result.receipt;
    receipt.digest = reply.result.digest;
    receipt.operation = command.value("operation").toString();
    receipt.projectId = command.value("projectId").toString();
    // Left unset for a project command, which keeps it apart from a task command with an empty id.
    if (command.contains("taskId"))
        receipt.taskId = command.value("taskId").toString();
    // Derived from the operation id, so sending the same operation again yields the same event id.
    receipt.eventId = QUuid::createUuidV5(reply.result.operationId, u"event"_s);
    receipt.revision = command.value("expectedRevision").toInteger() + 1;
    // The presence of "priority" marks a task's command. Without it the value is read as a weight,
    // which is 0 if that key is missing too.
    receipt.value = command.contains("priority") ? DeskPortfolioReceiptValue::priority(command.value("priority").toString())
                                                 : DeskPortfolioReceiptValue::weight(command.value("weight").toInteger());
    co_return reply;
}

DeskPortfolioResult<DeskPortfolioReceiptEnvelope> PortfolioSampleLedger::receipt(QByteArray body,
                                                                                 CancellationToken) const
{
    receipts.push_back(body);
    DeskPortfolioReceiptEnvelope reply;
    reply.result.operationId =
        QUuid::fromString(QJsonDocument::fromJson(body).object().value("operationId").toString());
    // Always answers that no receipt is there, even for an operation that execute has accepted,
    // while echoing the id that was asked about.
    reply.result.present = false;
    co_return reply;
}

// Gives the same memory for any project and any page position. When the ledger has none, the reply
// is still a success, only with an empty memory.
DeskPortfolioResult<DeskProjectMemoryEnvelope> PortfolioSampleLedger::projectMemory(QString, std::optional<qint64>,
                                                                                     CancellationToken) const
{
    ++memoryReads;
    DeskProjectMemoryEnvelope reply{memory};
    co_return reply;
}

// Returns the whole memory, as projectMemory does, but does not add to memoryReads.
DeskPortfolioResult<DeskProjectMemoryEnvelope> PortfolioSampleLedger::projectMemoryGoals(QString, qint64,
                                                                                          CancellationToken) const
{
    DeskProjectMemoryEnvelope reply{memory};
    co_return reply;
}

DeskPortfolioResult<DeskProjectMemoryEnvelope> PortfolioSampleLedger::saveProjectMemory(QString,
                                                                                         DeskProjectMemoryWrite write,
                                                                                         CancellationToken) const
{
    // The write is only recorded. The reply carries the memory as it was, with no new entry and no
    // new revision.
    writes.push_back(write);
    DeskProjectMemoryEnvelope reply{memory};
    co_return reply;
}

// Holds one command at a time. A second insert is refused even if it equals the saved one; it has
// to be cleared first.
std::optional<FileError> PortfolioSampleJournal::insert(const DeskPortfolioPending& pending)
{
    if (saved)
        return FileError::refused(FileError::Code::fileWriteUnknown, FileError::Action::writing, "PortfolioPending.json");
    saved = pending;
    return std::nullopt;
}

std::optional<FileError> PortfolioSampleJournal::clear(const DeskPortfolioPending& pending)
{
    // Only the very command that is saved can be cleared, so a late clear cannot drop another one.
    // Clearing an empty journal succeeds.
    if (saved && *saved != pending)
        return FileError::refused(FileError::Code::fileWriteUnknown, FileError::Action::writing, "PortfolioPending.json");
    saved.reset();
    return std::nullopt;
}

Host portfolioSampleHost()
{
    // A fixed id keeps identifiers built from the host the same from run to run.
    return Host{QUuid::fromString(u"7A0F11E0-0000-4000-8000-0000000000C1"_s), u"Studio+Mac"_s,
                u"https://studio.example:8443"_s};
}

WorkBoard portfolioSampleBoard(const QDateTime& now)
{
    WorkBoard board;
    // Milliseconds since the epoch; a double holds present-day values exactly.
    board.generatedAt = double(now.toMSecsSinceEpoch());
    WorkProject web;
    web.id = u"web"_s;
    web.name = u"Website relaunch"_s;
    web.weight = 3;
    web.enabled = true;
    WorkCard running = card("t-form", "Rebuild the contact form", "in_progress");
    running.priority = u"P1"_s;
    running.laneId = u"lane-2"_s;
    running.worker = u"zorevu"_s;
    running.model = u"model-large"_s;
    running.account = u"studio"_s;
    // A half value exercises the rounding: 42.5 is shown as 43% complete.
    running.pct = 42.5;
    running.heartbeatAgeSec = 30;
    web.lanes.inFlight.push_back(running);
    WorkCard review = card("t-nav", "Tidy the navigation", "needs_review");
    review.priority = u"P2"_s;
    // An http address, where the verified card below has https, so the board holds both kinds of
    // pull request link.
    review.prUrl = u"http://git.example/web/pull/12"_s;
    web.lanes.inFlight.push_back(review);
    WorkCard blocked = card("t-cdn", "Move images to the new CDN", "blocked");
    blocked.blocker = u"Waiting for the CDN account"_s;
    web.lanes.blocked.push_back(blocked);
    WorkCard verified = card("t-fonts", "Self-host the fonts", "verified");
    verified.prUrl = u"https://git.example/web/pull/9"_s;
    web.lanes.doneToday.push_back(verified);
    board.projects.push_back(web);

    // A disabled project without cards, shown by the "emptyProject" state.
    WorkProject docs;
    docs.id = u"docs"_s;
    docs.name = u"Handbook"_s;
    docs.weight = 2;
    docs.enabled = false;
    board.projects.push_back(docs);
    return board;
}

BrackwellSummary portfolioSampleSummary()
{
    BrackwellSummary summary;
    BrackwellProjectSummary web;
    web.id = u"web"_s;
    web.name = u"Website relaunch"_s;
    web.weight = 3;
    // The note reaches the right project through the id "web", which must match the board's.
    web.openOwnerNotes.push_back({u"n1"_s, u"Keep the old URLs working."_s, u"2 days ago"_s});
    summary.projects.push_back(web);
    return summary;
}

std::vector<BrackwellDecision> portfolioSampleDecisions()
{
    BrackwellDecision question;
    question.id = u"d1"_s;
    question.project = u"web"_s;
    question.q = u"Which analytics should the new site use?"_s;
    question.blocks = u"Holds up the privacy page."_s;
    question.priority = 2;
    question.requiresOwnerDirection = true;
    return {question};
}

DeskPortfolioControlEnvelope portfolioSampleControl(const std::optional<QString>& taskId)
{
    DeskPortfolioControlEnvelope envelope;
    envelope.control.projectId = u"web"_s;
    envelope.control.enabled = true;
    envelope.control.status = u"active"_s;
    envelope.control.weight = 3;
    // Weight 3 at revision 7 is what portfolioSamplePending names as expected; change them
    // together.
    envelope.control.weightRevision = 7;
    // Any task id gets these same values, whatever its card on the board says. The project's
    // weight stays filled in as well.
    if (taskId) {
        envelope.control.taskId = taskId;
        envelope.control.priority = u"P1"_s;
        envelope.control.priorityRevision = 4;
        envelope.control.taskStatus = u"in_progress"_s;
    }
    envelope.capabilities = {true, true};
    return envelope;
}

DeskProjectMemory portfolioSampleMemory()
{
    DeskProjectMemory memory;
    memory.projectId = u"web"_s;
    // Equals the revision of the newest entry below. The original, the guardrail, the goals and
    // the change each have a revision of their own.
    memory.revision = 6;
    memory.digest = QString(64, u'a');
    memory.enforce = true;
    memory.original = entry(1, "original", u"Relaunch the studio's website on the new design, keeping every public URL."_s,
                            "2026-11-02T09:15:00Z");
    memory.guardrails = {entry(3, "guardrail", u"No third-party trackers without the owner's consent."_s,
                               "2026-11-04T10:00:00Z")};
    memory.goals = {{u"g1"_s, u"Contact form sends to the shared inbox"_s, u"outstanding"_s, 4},
                    {u"g2"_s, u"Pages load in under two seconds"_s, u"review"_s, 5}};
    DeskProjectMemoryEntry change = entry(6, "scope_change", u"The blog moves to a later phase."_s, "2026-12-01T16:40:00Z");
    change.taskId = u"t-nav"_s;
    change.commitSha = u"3f9c2e1"_s;
    // Newest first: revisions 6, 3 and 1. The guardrail and the original appear here again besides
    // their own fields, so both must be set before this line.
    memory.entries = {change, memory.guardrails.front(), memory.original};
    return memory;
}

DeskPortfolioPending portfolioSamplePending(const Host& host, qint64 weight)
{
    DeskPortfolioPending pending;
    pending.host = host;
    pending.operationId = QUuid::fromString(u"5E1F0000-0000-4000-8000-0000000000AA"_s);
    pending.operation = u"weight"_s;
    pending.projectId = u"web"_s;
    pending.weight = weight;
    // The body repeats the fields above and must agree with them. QJsonObject sorts its keys, so
    // the bytes do not follow the order written here.
    pending.body = QJsonDocument(QJsonObject{{"operation", pending.operation},
                                             {"operationId", pending.operationId.toString(QUuid::WithoutBraces)},
                                             {"projectId", pending.projectId},
                                             {"expectedWeight", 3},
                                             {"expectedRevision", 7},
                                             {"weight", weight}})
                       .toJson(QJsonDocument::Compact);
    return pending;
}

std::shared_ptr<PortfolioSampleLedger> portfolioSampleLedger(const QDateTime& now)
{
    auto ledger = std::make_shared<PortfolioSampleLedger>();
    ledger->board = portfolioSampleBoard(now);
    ledger->ledgerSummary = portfolioSampleSummary();
    ledger->decisionList = portfolioSampleDecisions();
    ledger->controls.emplace(QString(), portfolioSampleControl(std::nullopt));
    // These ids must match the cards of portfolioSampleBoard; a card left out would have its
    // control answered with 404.
    for (const char* task : {"t-form", "t-nav", "t-cdn", "t-fonts"})
        ledger->controls.emplace(QString::fromLatin1(task), portfolioSampleControl(QString::fromLatin1(task)));
    ledger->memory = portfolioSampleMemory();
    return ledger;
}

std::vector<GalleryEntry> portfolioGallery(VirtualClock& clock)
{
    // The lambdas run after this function has returned, so they copy this pointer. The clock must
    // outlive the returned entries.
    VirtualClock* time = &clock;
    const auto settle = [time](QWidget* content) {
        settleOnScreen(*time);
        showWhole(content);
    };
    // The owner has chosen another priority, not yet applied.
    const auto choose = [time](QWidget* content) {
        // The editor appears only once the control has been read, so the clock is settled before
        // looking for it. No task id means the project's own editor, which may be absent.
        settleOnScreen(*time);
        if (auto* view = content->findChild<DeskPortfolioDetail*>()) {
            if (DeskPortfolioInlineEditor* editor = view->editor(std::nullopt))
                editor->select(u"4"_s);
        }
        showWhole(content);
    };
    constexpr int detailWidth = 808;
    GalleryEntry detailEntry{u"DeskPortfolioDetail"_s, {}};
    detailEntry.states.push_back(
        {u"editorsAndMemory"_s, [time] { return detail(*time, DetailOptions{}); }, detailWidth, choose});
    detailEntry.states.push_back({u"awaitingCheck"_s,
                                  [time] {
                                      DetailOptions options;
                                      options.pendingCommand = true;
                                      return detail(*time, options);
                                  },
                                  detailWidth, choose});
    detailEntry.states.push_back({u"controlsUnavailable"_s,
                                  [time] {
                                      DetailOptions options;
                                      // Only the control reads fail; the board and the memory are
                                      // still answered.
                                      options.controlError = DeskPortfolioClientError::http(403);
                                      return detail(*time, options);
                                  },
                                  detailWidth, settle});
    detailEntry.states.push_back({u"staleBoard"_s,
                                  [time] {
                                      DetailOptions options;
                                      // This moves the clock that all states share. Later states
                                      // are not upset by it, since each stamps its sample board
                                      // from the time at which it is built.
                                      options.boardAgeSeconds = 600;
                                      return detail(*time, options);
                                  },
                                  detailWidth, settle});
    detailEntry.states.push_back({u"emptyProject"_s,
                                  [time] {
                                      DetailOptions options;
                                      options.project = u"docs"_s;
                                      options.noMemory = true;
                                      // The default open task belongs to "web", so the list is
                                      // emptied for this project.
                                      options.openTasks = {};
                                      return detail(*time, options);
                                  },
                                  detailWidth, settle});

    GalleryEntry paneEntry{u"WorkPortfolio"_s, {}};
    paneEntry.states.push_back({u"board"_s,
                                [time] {
                                    auto* frame = new QWidget;
                                    // A starting minimum; showWhole replaces it if it finds a
                                    // detail inside the pane.
                                    frame->setMinimumHeight(720);
                                    auto* layout = new QVBoxLayout(frame);
                                    layout->setContentsMargins(0, 0, 0, 0);
                                    auto ledger = portfolioSampleLedger(instant(time->wall()));
                                    DeskPortfolioWork* work = sampleWork(
                                        *time, ledger, std::make_shared<PortfolioSampleJournal>(), frame);
                                    auto* pane =
                                        new DeskPortfolioPane(*work, std::make_shared<PortfolioGalleryDesktop>(), frame);
                                    // The board was already read within sampleWork, so the project
                                    // can be opened at once.
                                    pane->openProject(u"web"_s);
                                    layout->addWidget(pane);
                                    return frame;
                                },
                                1200, settle});
    paneEntry.states.push_back({u"noComputer"_s,
                                [time] {
                                    auto* frame = new QWidget;
                                    frame->setMinimumHeight(420);
                                    auto* layout = new QVBoxLayout(frame);
                                    layout->setContentsMargins(0, 0, 0, 0);
                                    auto ledger = std::make_shared<PortfolioSampleLedger>();
                                    DeskPortfolioClientFactory factory =
                                        [ledger](const Host&) -> std::shared_ptr<DeskPortfolioReading> { return ledger; };
                                    // Built by hand rather than with sampleWork: there is no
                                    // journal, no paired host is supplied and no refresh is
                                    // started.
                                    auto* work = new DeskPortfolioWork(
                                        std::make_unique<DeskPortfolioStore>(time->wall(), nullptr, factory),
                                        std::make_unique<DeskProjectMemoryStore>(factory), time->wall(),
                                        time->continuous(), frame);
                                    work->follow({});
                                    layout->addWidget(
                                        new DeskPortfolioPane(*work, std::make_shared<PortfolioGalleryDesktop>(), frame));
                                    return frame;
                                },
                                1000, settle});
    return {detailEntry, paneEntry};
}

} // namespace pelorin::gallery
