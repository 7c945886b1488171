#include "desktop/portfolio/DeskPortfolioComposer.h"

#include "client/core/async/SideBySide.h"
#include "client/models/ElapsedTimeFormatter.h"

#include <QCollator>
#include <QSet>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <iterator>
#include <limits>
#include <map>
#include <string_view>

namespace pelorin {

namespace {

struct ComposerLane {
    WorkLane lane;
    std::vector<WorkCard> WorkLanes::*cards;
};

// The lanes of a project, always visited in this order.
constexpr std::array<ComposerLane, 4> composerLanes{{{WorkLane::inFlight, &WorkLanes::inFlight},
                                                    {WorkLane::blocked, &WorkLanes::blocked},
                                                    {WorkLane::ready, &WorkLanes::ready},
                                                    {WorkLane::doneToday, &WorkLanes::doneToday}}};

// Literals, so that twenty thousand task rows share four texts.
QString composerLaneTitle(WorkLane lane)
{
    switch (lane) {
    case WorkLane::inFlight:
        return QStringLiteral("In flight");
    case WorkLane::blocked:
        return QStringLiteral("Blocked");
    case WorkLane::ready:
        return QStringLiteral("Ready");
    case WorkLane::doneToday:
        return QStringLiteral("Done today");
    }
    return {};
}

// Seconds from the board's making to now, never negative; 0 without a usable time.
double composerBoardAge(const WorkBoard& board, const QDateTime& now)
{
    if (!std::isfinite(board.generatedAt) || !now.isValid())
        return 0;
    return std::max(0.0, (double(now.toMSecsSinceEpoch()) - board.generatedAt) / 1000.0);
}

// The known ledger statuses of a card, compared exactly (case matters); `unknown` for any other.
enum class CardStatus {
    none,
    unknown,
    backlog,
    ready,
    claimed,
    inProgress,
    needsReview,
    blocked,
    done,
    verified,
    cancelled
};

// Compared without a call per status: every card's status is read several times on each build.
bool sameText(QStringView text, std::u16string_view literal)
{
    return text.size() == qsizetype(literal.size()) && std::equal(literal.begin(), literal.end(), text.utf16());
}

// Equal texts, the last character first: ids of one length mostly differ at their end, and the
// library's equality is a call that orders the texts as well. Each build compares thousands.
bool sameText(const QString& a, const QString& b)
{
    const qsizetype size = a.size();
    if (size != b.size() || a.constData() == b.constData())
        return size == b.size();
    return size == 0 || (a.constData()[size - 1] == b.constData()[size - 1] &&
                         std::memcmp(a.constData(), b.constData(), size_t(size) * sizeof(QChar)) == 0);
}

CardStatus cardStatus(const WorkCard& card)
{
    if (!card.taskStatus)
        return CardStatus::none;
    static constexpr std::pair<CardStatus, std::u16string_view> known[] = {
        {CardStatus::backlog, u"backlog"},         {CardStatus::ready, u"ready"},
        {CardStatus::claimed, u"claimed"},         {CardStatus::inProgress, u"in_progress"},
        {CardStatus::needsReview, u"needs_review"}, {CardStatus::blocked, u"blocked"},
        {CardStatus::done, u"done"},               {CardStatus::verified, u"verified"},
        {CardStatus::cancelled, u"cancelled"}};
    const QStringView status(*card.taskStatus);
    for (const auto& [value, text] : known) {
        if (sameText(status, text))
            return value;
    }
    return CardStatus::unknown;
}

std::optional<QString> reviewLabelOf(CardStatus status)
{
    switch (status) {
    case CardStatus::needsReview:
        return QStringLiteral("Needs review");
    case CardStatus::done:
        return QStringLiteral("Reported done");
    case CardStatus::verified:
        return QStringLiteral("Verified");
    default:
        return std::nullopt;
    }
}

// What a card's motion reads of it, besides the lane, the board's age and the freshness.
struct CardMotion {
    CardStatus status = CardStatus::none;
    bool hasLane = false;
    // The check-in's age in seconds, when one was reported (finite, not negative).
    bool checkedIn = false;
    double checkInAge = 0;
};

CardMotion cardMotion(const WorkCard& card, CardStatus status)
{
    CardMotion motion;
    motion.status = status;
    motion.hasLane = card.laneId && !card.laneId->isEmpty();
    motion.checkedIn = card.heartbeatAgeSec && std::isfinite(*card.heartbeatAgeSec) && *card.heartbeatAgeSec >= 0;
    motion.checkInAge = motion.checkedIn ? *card.heartbeatAgeSec : 0;
    return motion;
}

DeskTaskMotion motionOf(const CardMotion& card, WorkLane lane, double boardAge, bool current);

// The project of a board with the id. A row's id is a copy of its project's, so the text it shares
// is looked for first: that reads no project's characters.
const WorkProject* projectOf(const WorkBoard& board, const QString& projectId)
{
    for (const WorkProject& project : board.projects)
        if (project.id.constData() == projectId.constData() && project.id.size() == projectId.size())
            return &project;
    const auto found = std::find_if(board.projects.begin(), board.projects.end(),
                                    [&](const WorkProject& p) { return sameText(p.id, projectId); });
    return found == board.projects.end() ? nullptr : &*found;
}

bool isOpenOwnerQuestion(const BrackwellDecision& decision)
{
    return decision.requiresOwnerDirection && decision.kind != QLatin1StringView("notice") && !decision.cleared &&
           !decision.answered;
}

// A gateway time too large to be an instant counts as absent.
bool isInstantMilliseconds(double milliseconds)
{
    return std::isfinite(milliseconds) && std::abs(milliseconds) < 9.2e18;
}

// The later of the two; a time that is no instant leaves `latest` as it is.
std::optional<double> latestInstant(std::optional<double> latest, double milliseconds)
{
    if (!isInstantMilliseconds(milliseconds))
        return latest;
    return latest ? std::max(*latest, milliseconds) : milliseconds;
}

std::optional<qint64> composerWeight(double weight)
{
    const double rounded = std::round(weight);
    if (!std::isfinite(rounded) || rounded < -9223372036854775808.0 || rounded >= 9223372036854775808.0)
        return std::nullopt;
    return qint64(rounded);
}

const BrackwellProjectSummary* summaryProject(const DeskPortfolioInputs& inputs, const Host& host,
                                              const QString& projectId)
{
    if (!inputs.summary || !inputs.summaryHost || !(*inputs.summaryHost == host))
        return nullptr;
    for (const BrackwellProjectSummary& project : inputs.summary->projects)
        if (sameText(project.id, projectId))
            return &project;
    return nullptr;
}

// Compared as 16 bytes at once: every row asks this of every decision of every computer.
bool sameUuid(const QUuid& a, const QUuid& b)
{
    static_assert(sizeof(QUuid) == 16);
    return std::memcmp(&a, &b, sizeof(QUuid)) == 0;
}

bool isOpenQuestionOf(const DeskHostDecision& entry, const Host& host, const QString& projectId)
{
    // The id first: it sits in the entry itself, while the texts each take a trip to memory.
    return sameUuid(entry.host.id, host.id) && sameText(entry.decision.project, projectId) &&
           isOpenOwnerQuestion(entry.decision) && entry.host == host;
}

// The decisions of each project id, in input order, so that each row of the board reads only its
// own instead of every decision of every computer.
class DecisionsByProject {
public:
    explicit DecisionsByProject(const DeskPortfolioInputs& inputs)
    {
        for (const DeskHostDecision& entry : inputs.decisions)
            byProject_[entry.decision.project].push_back(&entry);
    }

    // All decisions of the computer (the same record) and project, open or not.
    std::vector<const DeskHostDecision*> of(const Host& host, const QString& projectId) const
    {
        std::vector<const DeskHostDecision*> found;
        const auto entries = byProject_.constFind(projectId);
        if (entries == byProject_.cend())
            return found;
        for (const DeskHostDecision* entry : *entries)
            if (entry->host == host)
                found.push_back(entry);
        return found;
    }

private:
    QHash<QString, std::vector<const DeskHostDecision*>> byProject_;
};

// The length of ownerItems without building the items, from the project's decisions: notes and
// questions never share an id, so each kind is told apart within itself.
qint64 ownerItemCount(const Host& host, const QString& projectId, const DeskPortfolioInputs& inputs,
                      const std::vector<const DeskHostDecision*>& projectDecisions)
{
    qint64 count = 0;
    if (const BrackwellProjectSummary* summary = summaryProject(inputs, host, projectId)) {
        const auto& notes = summary->openOwnerNotes;
        for (auto note = notes.begin(); note != notes.end(); ++note) {
            const bool repeated = std::any_of(notes.begin(), note, [&](const BrackwellOwnerNote& earlier) {
                return sameText(earlier.noteId, note->noteId);
            });
            count += repeated ? 0 : 1;
        }
    }
    std::vector<const QString*> questionIds;
    for (const DeskHostDecision* entry : projectDecisions) {
        if (!isOpenOwnerQuestion(entry->decision))
            continue;
        const QString& id = entry->decision.id;
        if (std::none_of(questionIds.begin(), questionIds.end(),
                         [&](const QString* earlier) { return sameText(*earlier, id); }))
            questionIds.push_back(&id);
    }
    return count + qint64(questionIds.size());
}

// Asks for the header of a text about to be copied: copying a text writes its header atomically,
// and such a write waits for that memory alone. Without this, the misses of thousands of rows,
// spread over the heap as the texts were read, come one after another.
void prefetchHeader(const QString& text)
{
    // Reading the pointer changes nothing: it only has no const form.
    __builtin_prefetch(const_cast<QString&>(text).data_ptr().d_ptr());
}

void prefetchHeader(const std::optional<QString>& text)
{
    if (text)
        prefetchHeader(*text);
}

// A cheap hash of a task id: it only groups candidates, which are then compared in full, and the
// library's keyed hash costs more than the rest of a task row.
size_t taskIdHash(const QString& id)
{
    size_t hash = size_t(id.size());
    for (const QChar c : id)
        hash = hash * 31 + c.unicode();
    return hash;
}

// Which cards repeat the task id of an earlier card, through a small open table of hashes: no
// allocation per card, and no sorting.
std::vector<bool> repeatedTaskIds(const std::vector<std::pair<const WorkCard*, WorkLane>>& cards)
{
    constexpr size_t empty = std::numeric_limits<size_t>::max();
    size_t size = 16;
    while (size < cards.size() * 2)
        size *= 2;
    const size_t mask = size - 1;
    std::vector<std::pair<size_t, size_t>> table(size, {0, empty});  // hash, position of the first card
    std::vector<bool> repeated(cards.size(), false);
    for (size_t i = 0; i < cards.size(); ++i) {
        const QString& id = cards[i].first->taskId;
        const size_t hash = taskIdHash(id);
        for (size_t at = hash & mask;; at = (at + 1) & mask) {
            auto& [slotHash, first] = table[at];
            if (first == empty) {
                table[at] = {hash, i};
                break;
            }
            if (slotHash == hash && cards[first].first->taskId == id) {
                repeated[i] = true;
                break;
            }
        }
    }
    return repeated;
}


// Cards mostly report check-ins of the same few minutes, and the line says only the age as a
// count and unit: each distinct age of a board is written and allocated once, and its rows share
// the text.
class ActivityLineTable {
public:
    explicit ActivityLineTable(size_t cards)
    {
        size_t size = 16;
        while (size < cards * 2)
            size *= 2;
        slots_.assign(size, none);
    }

    // The card's line while its computer is current and as last known; none without a check-in.
    const std::pair<QString, QString>* of(const WorkCard& card)
    {
        const bool reported =
            card.heartbeatAgeSec && std::isfinite(*card.heartbeatAgeSec) && *card.heartbeatAgeSec >= 0;
        if (!reported)
            return nullptr;
        Age age;
        age.length = ElapsedTimeFormatter::writeAge(age.text.data(), *card.heartbeatAgeSec);
        size_t hash = size_t(age.length);
        for (qsizetype i = 0; i < age.length; ++i)
            hash = hash * 31 + age.text[size_t(i)];
        const size_t mask = slots_.size() - 1;
        for (size_t at = hash & mask;; at = (at + 1) & mask) {
            quint32& slot = slots_[at];
            if (slot == none) {
                slot = quint32(ages_.size());
                ages_.push_back(age);
                lines_.emplace_back(line(age, true), line(age, false));
                return &lines_.back();
            }
            const Age& known = ages_[slot];
            if (known.length == age.length &&
                std::equal(age.text.begin(), age.text.begin() + age.length, known.text.begin()))
                return &lines_[slot];
        }
    }

private:
    struct Age {
        std::array<char16_t, ElapsedTimeFormatter::maxAgeLength> text;
        qsizetype length = 0;
    };
    static constexpr quint32 none = std::numeric_limits<quint32>::max();

    static QString line(const Age& age, bool current)
    {
        static constexpr std::u16string_view lastKnown(u"Last known. ");
        static constexpr std::u16string_view before(u"Last check-in was ");
        static constexpr std::u16string_view after(u" old when this board was built.");
        // Written on the stack and copied once: appending piece by piece costs more than the rest
        // of a task row.
        char16_t text[lastKnown.size() + before.size() + ElapsedTimeFormatter::maxAgeLength + after.size()];
        char16_t* at = text;
        if (!current)
            at = std::copy(lastKnown.begin(), lastKnown.end(), at);
        at = std::copy(before.begin(), before.end(), at);
        at = std::copy(age.text.begin(), age.text.begin() + age.length, at);
        at = std::copy(after.begin(), after.end(), at);
        return QString(reinterpret_cast<const QChar*>(text), at - text);
    }

    // Open addressing, each slot the place of an age in `ages_`: at most one age per card, so
    // never more than half full.
    std::vector<quint32> slots_;
    std::vector<Age> ages_;
    std::vector<std::pair<QString, QString>> lines_;
};

size_t cardCount(const WorkProject& project)
{
    return project.lanes.inFlight.size() + project.lanes.blocked.size() + project.lanes.ready.size() +
           project.lanes.doneToday.size();
}

} // namespace

// What the task rows of one project read of its cards and not of the instant or freshness:
// worked out once per kept board rather than on every model build.
struct DeskPortfolioComposer::ProjectFacts {
    struct Card {
        CardMotion motion;
        // Repeats the task id of an earlier card of the project: it makes no row.
        bool repeated = false;
        bool insecurePullRequest = false;
        // The activity line while the computer is current and as last known; null when no
        // check-in was reported.
        QString line;
        QString lastKnownLine;
        std::optional<QString> blocker;
        std::optional<DeskPortfolioPullRequestLink> prURL;
    };
    // In lane order, as the rows are made.
    std::vector<Card> cards;
    // The latest check-in of the cards, in milliseconds since 1970.
    std::optional<double> latestCheckIn;

    // The lines are those of the whole board.
    ProjectFacts(const WorkProject& project, double generatedAt, ActivityLineTable& lines);
};

// The facts of every project of a kept board, in board order. The board's shared pointer holds
// them as its deleter, so that whoever has the board has them, and they go with it.
class DeskPortfolioComposer::BoardFacts {
public:
    explicit BoardFacts(const WorkBoard& board)
    {
        size_t cards = 0;
        for (const WorkProject& project : board.projects)
            cards += cardCount(project);
        ActivityLineTable lines(cards);
        projects_.reserve(board.projects.size());
        for (const WorkProject& project : board.projects)
            projects_.emplace_back(project, board.generatedAt, lines);
    }

    void operator()(const WorkBoard* board) const { delete board; }

    // Those of `project`, one of the board's own.
    const ProjectFacts& of(const WorkBoard& board, const WorkProject& project) const
    {
        const size_t at = size_t(&project - board.projects.data());
        Q_ASSERT(at < projects_.size());
        return projects_[at];
    }

private:
    std::vector<ProjectFacts> projects_;
};

DeskPortfolioComposer::ProjectFacts::ProjectFacts(const WorkProject& project, double generatedAt,
                                                  ActivityLineTable& lines)
{
    std::vector<std::pair<const WorkCard*, WorkLane>> lanes;
    lanes.reserve(cardCount(project));
    for (const ComposerLane& lane : composerLanes)
        for (const WorkCard& card : project.lanes.*lane.cards)
            lanes.emplace_back(&card, lane.lane);
    const std::vector<bool> repeated = repeatedTaskIds(lanes);
    cards.resize(lanes.size());
    for (size_t i = 0; i < lanes.size(); ++i) {
        const WorkCard& card = *lanes[i].first;
        Card& facts = cards[i];
        // Every card counts toward the row's activity and running count, a repeated one too.
        facts.motion = cardMotion(card, cardStatus(card));
        if (facts.motion.checkedIn && std::isfinite(generatedAt) && generatedAt > 0)
            latestCheckIn = latestInstant(latestCheckIn, generatedAt - facts.motion.checkInAge * 1000.0);
        facts.repeated = repeated[i];
        if (facts.repeated)
            continue;
        if (card.blocker) {
            QString trimmed = card.blocker->trimmed();
            if (!trimmed.isEmpty())
                facts.blocker = std::move(trimmed);
        }
        facts.prURL = DeskPortfolioLink::checked(card.prUrl);
        facts.insecurePullRequest = !facts.prURL && card.prUrl && !card.prUrl->isEmpty();
        if (const std::pair<QString, QString>* line = lines.of(card)) {
            facts.line = line->first;
            facts.lastKnownLine = line->second;
        }
    }
}

std::shared_ptr<const WorkBoard> DeskPortfolioComposer::withFacts(WorkBoard board)
{
    auto kept = std::make_unique<const WorkBoard>(std::move(board));
    BoardFacts facts(*kept);
    return std::shared_ptr<const WorkBoard>(kept.release(), std::move(facts));
}

const DeskPortfolioComposer::ProjectFacts& DeskPortfolioComposer::factsOf(const std::shared_ptr<const WorkBoard>& board,
                                                                          const WorkProject& project,
                                                                          std::optional<ProjectFacts>& madeHere)
{
    // A board the snapshot keeps carries its facts; any other has them worked out here.
    if (const BoardFacts* kept = std::get_deleter<BoardFacts>(board))
        return kept->of(*board, project);
    ActivityLineTable lines(cardCount(project));
    return madeHere.emplace(project, board->generatedAt, lines);
}

std::vector<DeskPortfolioProject> DeskPortfolioComposer::rows(const DeskPortfolioInputs& inputs, const QDateTime& now)
{
    std::vector<DeskPortfolioProject> rows;
    QSet<QString> placed;
    const DecisionsByProject decisionsByProject(inputs);

    for (const DeskHostBoard& entry : inputs.boards) {
        if (!entry.board)
            continue;
        const WorkBoard& board = *entry.board;
        const double boardAge = composerBoardAge(board, now);
        const DeskPortfolioFreshness freshness = DeskPortfolioFreshness::combined(entry.host.id, inputs, now);
        // The computer's part of every key, written once.
        const QString keyPrefix = DeskPortfolioProject::rowKey(entry.host.id, QString());
        for (const WorkProject& project : board.projects) {
            QString key = keyPrefix + project.id;
            if (placed.contains(key))
                continue;
            placed.insert(std::move(key));
            DeskPortfolioProject row;
            row.host = entry.host;
            row.projectId = project.id;
            row.name = project.name;
            row.weight = composerWeight(project.weight);
            row.enabled = project.enabled;
            std::optional<ProjectFacts> madeHere;
            const ProjectFacts& facts = factsOf(entry.board, project, madeHere);
            // Counted as current whatever the row's freshness: the count says what the board showed.
            // The in-flight cards come first.
            row.progressing = std::count_if(facts.cards.begin(), facts.cards.begin() + project.lanes.inFlight.size(),
                                            [&](const ProjectFacts::Card& card) {
                                                return motionOf(card.motion, WorkLane::inFlight, boardAge, true) ==
                                                       DeskTaskMotion::running;
                                            });
            const auto projectDecisions = decisionsByProject.of(entry.host, project.id);
            row.needsOwner = ownerItemCount(entry.host, project.id, inputs, projectDecisions);
            row.blocked = qint64(project.lanes.blocked.size());
            row.lastActivity = activity(facts.latestCheckIn, projectDecisions);
            row.freshness = freshness;
            rows.push_back(std::move(row));
        }
    }

    if (inputs.summaryHost && inputs.summary) {
        const Host& host = *inputs.summaryHost;
        const DeskPortfolioFreshness freshness = DeskPortfolioFreshness::combined(host.id, inputs, now);
        const QString keyPrefix = DeskPortfolioProject::rowKey(host.id, QString());
        for (const BrackwellProjectSummary& project : inputs.summary->projects) {
            QString key = keyPrefix + project.id;
            if (placed.contains(key))
                continue;
            placed.insert(std::move(key));
            DeskPortfolioProject row;
            row.host = host;
            row.projectId = project.id;
            row.name = project.name;
            row.weight = project.weight;
            row.enabled = project.enabled;
            const auto projectDecisions = decisionsByProject.of(host, project.id);
            row.needsOwner = ownerItemCount(host, project.id, inputs, projectDecisions);
            row.lastActivity = activity(std::nullopt, projectDecisions);
            row.freshness = freshness;
            rows.push_back(std::move(row));
        }
    }

    // Projects the boards and the summary do not know, from open questions alone; the last
    // question of a key names its computer.
    struct Questioned {
        const Host* host;
        const QString* project;
    };
    std::map<QString, Questioned> questioned;
    for (const DeskHostDecision& entry : inputs.decisions) {
        if (!isOpenOwnerQuestion(entry.decision))
            continue;
        QString key = DeskPortfolioProject::rowKey(entry.host.id, entry.decision.project);
        if (placed.contains(key))
            continue;
        questioned.insert_or_assign(std::move(key), Questioned{&entry.host, &entry.decision.project});
    }
    for (const auto& [key, entry] : questioned) {
        const Host& host = *entry.host;
        DeskPortfolioProject row;
        row.host = host;
        row.projectId = *entry.project;
        row.name = *entry.project;
        row.weight = defaultWeight;
        row.weightIsDefault = true;
        row.enabled = true;
        const auto projectDecisions = decisionsByProject.of(host, *entry.project);
        row.needsOwner = ownerItemCount(host, *entry.project, inputs, projectDecisions);
        row.lastActivity = activity(std::nullopt, projectDecisions);
        row.freshness = DeskPortfolioFreshness::combined(host.id, inputs, now);
        rows.push_back(std::move(row));
    }

    return ordered(std::move(rows));
}

std::vector<DeskPortfolioTask> DeskPortfolioComposer::tasks(const DeskPortfolioProject& project,
                                                            const DeskPortfolioInputs& inputs, const QDateTime& now)
{
    const bool current = project.freshness.isFresh();
    std::vector<DeskPortfolioTask> tasks;
    QSet<QString> seen;

    const auto board = std::find_if(inputs.boards.begin(), inputs.boards.end(),
        [&](const DeskHostBoard& entry) {
            return entry.board && entry.host.id == project.host.id && entry.host == project.host;
        });
    if (board != inputs.boards.end()) {
        if (const WorkProject* found = projectOf(*board->board, project.projectId)) {
            const double boardAge = composerBoardAge(*board->board, now);
            std::optional<ProjectFacts> madeHere;
            const ProjectFacts& facts = factsOf(board->board, *found, madeHere);
            tasks.reserve(facts.cards.size());
            // Each card's own texts, asked for all at once: the misses overlap instead of each
            // waiting for the last. The repeated texts (statuses, lanes, workers...) are one copy
            // each on a kept board, and stay in the cache.
            size_t next = 0;
            for (const ComposerLane& lane : composerLanes) {
                for (const WorkCard& card : found->lanes.*lane.cards) {
                    const ProjectFacts::Card& cardFacts = facts.cards[next++];
                    prefetchHeader(card.taskId);
                    prefetchHeader(card.title);
                    prefetchHeader(cardFacts.blocker);
                    if (cardFacts.prURL)
                        prefetchHeader(cardFacts.prURL->text());
                }
            }
            size_t at = 0;
            for (const ComposerLane& lane : composerLanes) {
                for (const WorkCard& card : found->lanes.*lane.cards) {
                    // Filled where it stays: moving a finished row in costs as much as making it.
                    if (!facts.cards[at].repeated)
                        task(tasks.emplace_back(), card, facts, at, lane.lane, boardAge, current);
                    ++at;
                }
            }
            return tasks;
        }
    }

    const BrackwellProjectSummary* summary = summaryProject(inputs, project.host, project.projectId);
    if (!summary)
        return tasks;
    for (const BrackwellTaskStub& stub : summary->topReadyTasks) {
        if (seen.contains(stub.id))
            continue;
        seen.insert(stub.id);
        DeskPortfolioTask row;
        row.taskId = stub.id;
        row.title = stub.title;
        row.priority = stub.priority;
        if (!current) {
            row.motion = DeskTaskMotion::lastKnown;
            row.nextAction = QStringLiteral("Last known status. Refresh before treating it as current.");
        } else if (stub.stale) {
            row.motion = DeskTaskMotion::needsChecking;
            row.nextAction = QStringLiteral("This ready task hasn’t been updated recently.");
        } else {
            row.motion = DeskTaskMotion::queued;
            row.nextAction = QStringLiteral("Listed as ready. No work-board card was returned.");
        }
        row.activity = QStringLiteral("No check-in was reported.");
        row.laneTitle = QStringLiteral("Ready");
        tasks.push_back(std::move(row));
    }
    return tasks;
}

std::vector<DeskOwnerItem> DeskPortfolioComposer::ownerItems(const Host& host, const QString& projectId,
                                                             const DeskPortfolioInputs& inputs)
{
    std::vector<DeskOwnerItem> items;
    const auto add = [&items](QString id, DeskOwnerItem::Kind kind) {
        const bool repeated = std::any_of(items.begin(), items.end(),
                                          [&](const DeskOwnerItem& item) { return sameText(item.id, id); });
        if (!repeated)
            items.push_back(DeskOwnerItem{std::move(id), std::move(kind)});
    };
    if (const BrackwellProjectSummary* summary = summaryProject(inputs, host, projectId)) {
        for (const BrackwellOwnerNote& note : summary->openOwnerNotes)
            add(QStringLiteral("note/") + note.noteId, DeskOwnerItem::Note{note.text, note.addedAt});
    }
    for (const DeskHostDecision& entry : inputs.decisions) {
        if (!isOpenQuestionOf(entry, host, projectId))
            continue;
        const BrackwellDecision& decision = entry.decision;
        add(QStringLiteral("question/") + decision.id,
            DeskOwnerItem::Question{decision.q, decision.priority, decision.blocks});
    }
    return items;
}

namespace {

// Copies into the empty text of a row made empty. The library's assignment is a call, and its
// optional's a call too: with twenty thousand rows of a dozen texts, the calls cost more than
// the copies.
void copyText(QString& empty, const QString& text)
{
    empty = QString(text);
}

void copyText(std::optional<QString>& empty, const std::optional<QString>& text)
{
    if (text)
        empty.emplace(*text);
}

} // namespace

void DeskPortfolioComposer::task(DeskPortfolioTask& row, const WorkCard& card, const ProjectFacts& project,
                                 std::size_t at, WorkLane lane, double boardAge, bool current)
{
    const ProjectFacts::Card& facts = project.cards[at];
    row.motion = motionOf(facts.motion, lane, boardAge, current);
    copyText(row.blocker, facts.blocker);
    if (facts.prURL)
        row.prURL.emplace(*facts.prURL);
    row.insecurePullRequest = facts.insecurePullRequest;
    row.nextAction = nextAction(row.motion, facts.motion.status == CardStatus::unknown, row.blocker);
    copyText(row.taskId, card.taskId);
    copyText(row.title, card.title);
    copyText(row.priority, card.priority);
    if (facts.line.isNull())
        row.activity = current ? QStringLiteral("No check-in was reported.")
                               : QStringLiteral("Last known. No check-in was reported.");
    else
        copyText(row.activity, current ? facts.line : facts.lastKnownLine);
    if (facts.motion.status == CardStatus::verified)
        row.verifiedLabel = QStringLiteral("Verified");
    if (card.pct && std::isfinite(*card.pct))
        row.reportedPercent = card.pct;
    row.reviewLabel = reviewLabelOf(facts.motion.status);
    row.laneTitle = composerLaneTitle(lane);
    copyText(row.laneId, card.laneId);
    copyText(row.worker, card.worker);
    copyText(row.model, card.model);
    copyText(row.account, card.account);
}

namespace {

DeskTaskMotion motionOf(const CardMotion& card, WorkLane lane, double boardAge, bool current)
{
    if (!current)
        return DeskTaskMotion::lastKnown;
    const bool recent =
        card.checkedIn && boardAge + card.checkInAge <= DeskPortfolioComposer::recentCheckInSeconds;
    const auto inFlight = [&] {
        return card.hasLane && recent ? DeskTaskMotion::running : DeskTaskMotion::needsChecking;
    };
    if (card.status == CardStatus::none) {
        switch (lane) {
        case WorkLane::inFlight:
            return inFlight();
        case WorkLane::blocked:
            return DeskTaskMotion::blocked;
        case WorkLane::ready:
            return DeskTaskMotion::queued;
        case WorkLane::doneToday:
            return DeskTaskMotion::done;
        }
        return DeskTaskMotion::needsChecking;
    }
    switch (card.status) {
    case CardStatus::none:
    case CardStatus::unknown:
        return DeskTaskMotion::needsChecking;
    case CardStatus::needsReview:
        return DeskTaskMotion::review;
    case CardStatus::done:
        return DeskTaskMotion::done;
    case CardStatus::verified:
        return DeskTaskMotion::verified;
    case CardStatus::cancelled:
        return DeskTaskMotion::cancelled;
    case CardStatus::ready:
    case CardStatus::backlog:
        return DeskTaskMotion::queued;
    case CardStatus::blocked:
        return DeskTaskMotion::blocked;
    case CardStatus::claimed:
    case CardStatus::inProgress:
        break;
    }
    // "claimed" or "in_progress": only the in-flight lane can show it working.
    switch (lane) {
    case WorkLane::blocked:
        return DeskTaskMotion::blocked;
    case WorkLane::ready:
    case WorkLane::doneToday:
        return DeskTaskMotion::needsChecking;
    case WorkLane::inFlight:
        break;
    }
    return inFlight();
}

} // namespace

std::optional<QDateTime> DeskPortfolioComposer::activity(std::optional<double> latestCheckIn,
                                                         const std::vector<const DeskHostDecision*>& decisions)
{
    std::optional<double> latest = latestCheckIn;  // milliseconds since 1970
    for (const DeskHostDecision* entry : decisions) {
        if (entry->decision.askedAt)
            latest = latestInstant(latest, *entry->decision.askedAt);
    }
    if (!latest)
        return std::nullopt;
    return QDateTime::fromMSecsSinceEpoch(qint64(std::floor(*latest)), Qt::UTC);
}

DeskPortfolioComposer::NameOrder::NameOrder(std::vector<QString> names) : names_(std::move(names))
{
    QCollator collator;
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    if (collator.locale().language() != QLocale::C) {
        keys_.reserve(names_.size());
        for (const QString& name : names_)
            keys_.push_back(collator.sortKey(name));
        return;
    }
    // The C locale's keys ignore the case setting, so there names are compared folded. A plain
    // ASCII name is folded once, here: folding it again in every comparison costs more than the
    // rest of the order.
    folded_.resize(names_.size());
    for (std::size_t i = 0; i < names_.size(); ++i) {
        const QString& name = names_[i];
        std::string folded;
        folded.reserve(size_t(name.size()));
        for (const QChar c : name) {
            const char16_t unit = c.unicode();
            if (unit >= 128)
                break;
            folded.push_back(char(unit >= u'A' && unit <= u'Z' ? unit + (u'a' - u'A') : unit));
        }
        if (qsizetype(folded.size()) == name.size())
            folded_[i] = std::move(folded);
    }
}

int DeskPortfolioComposer::NameOrder::compare(std::size_t a, std::size_t b) const
{
    if (names_[a] == names_[b])
        return 0;
    if (!keys_.empty())
        return keys_[a].compare(keys_[b]);
    if (folded_[a] && folded_[b])
        return folded_[a]->compare(*folded_[b]);
    return QString::compare(names_[a], names_[b], Qt::CaseInsensitive);
}

std::vector<DeskPortfolioProject> DeskPortfolioComposer::ordered(std::vector<DeskPortfolioProject> rows)
{
    std::vector<QString> names;
    names.reserve(rows.size());
    for (const DeskPortfolioProject& row : rows)
        names.push_back(row.name);
    const NameOrder nameOrder(std::move(names));
    std::vector<std::size_t> order(rows.size());
    for (std::size_t i = 0; i < order.size(); ++i)
        order[i] = i;
    std::stable_sort(order.begin(), order.end(), [&](std::size_t x, std::size_t y) {
        const DeskPortfolioProject& a = rows[x];
        const DeskPortfolioProject& b = rows[y];
        if (a.enabled != b.enabled)
            return a.enabled;
        if (a.needsOwner != b.needsOwner)
            return a.needsOwner > b.needsOwner;
        if (a.weight != b.weight)
            return a.weight > b.weight;  // an absent weight is below every weight
        if (a.lastActivity != b.lastActivity)
            return a.lastActivity > b.lastActivity;
        // Names equal but for case compare equal and keep their pass order.
        if (a.name != b.name)
            return nameOrder.compare(x, y) < 0;
        return a.id() < b.id();
    });
    std::vector<DeskPortfolioProject> sorted;
    sorted.reserve(rows.size());
    for (std::size_t index : order)
        sorted.push_back(std::move(rows[index]));
    return sorted;
}

QString DeskPortfolioComposer::nextAction(DeskTaskMotion motion, bool unknownStatus,
                                          const std::optional<QString>& blocker)
{
    switch (motion) {
    case DeskTaskMotion::running:
        return QStringLiteral("In progress · checked in recently.");
    case DeskTaskMotion::queued:
        return QStringLiteral("Queued. It has not started.");
    case DeskTaskMotion::review:
        return QStringLiteral("Review requested. Inspect the changes and checks.");
    case DeskTaskMotion::done:
        return QStringLiteral("Reported complete. Inspect the changes and checks.");
    case DeskTaskMotion::verified:
        return QStringLiteral("Verified. This is a result, not work in progress.");
    case DeskTaskMotion::cancelled:
        return QStringLiteral("Cancelled. No further work is scheduled for this task.");
    case DeskTaskMotion::blocked:
        return blocker ? *blocker : QStringLiteral("Blocked. No blocker text was reported.");
    case DeskTaskMotion::needsChecking:
        return unknownStatus
                   ? QStringLiteral("The reported task status needs checking.")
                   : QStringLiteral("This task hasn’t checked in recently.");
    case DeskTaskMotion::lastKnown:
        return QStringLiteral("Last known work. Refresh before treating this status as current.");
    }
    return {};
}



} // namespace pelorin

namespace pelorin {

std::pair<double, double> DeskPortfolioComposer::recentWindow(const WorkProject& project, double boardAge)
{
    // Only an in-flight card with a lane asks whether its check-in is recent (see motionOf()).
    double from = -std::numeric_limits<double>::infinity();
    double to = std::numeric_limits<double>::infinity();
    for (const WorkCard& card : project.lanes.inFlight) {
        if (!card.laneId || card.laneId->isEmpty() || !card.heartbeatAgeSec || !std::isfinite(*card.heartbeatAgeSec) ||
            *card.heartbeatAgeSec < 0)
            continue;
        const double limit = recentCheckInSeconds - *card.heartbeatAgeSec;
        if (boardAge <= limit)
            to = std::min(to, limit);
        else
            from = std::max(from, limit);
    }
    return {from, to};
}

namespace {

QList<DeskPortfolioTask> listed(std::vector<DeskPortfolioTask> tasks)
{
    return QList<DeskPortfolioTask>(std::make_move_iterator(tasks.begin()), std::make_move_iterator(tasks.end()));
}

} // namespace

DeskPortfolioTaskMemo::Source DeskPortfolioTaskMemo::sourceOf(const DeskPortfolioProject& project,
                                                              const DeskPortfolioInputs& inputs, const QDateTime& now)
{
    const auto board = std::find_if(inputs.boards.begin(), inputs.boards.end(), [&](const DeskHostBoard& entry) {
        return entry.board && entry.host.id == project.host.id && entry.host == project.host;
    });
    if (board == inputs.boards.end())
        return {};
    const WorkProject* found = projectOf(*board->board, project.projectId);
    if (!found)
        return {};
    return Source{&board->board, found, project.freshness.isFresh(), composerBoardAge(*board->board, now)};
}

bool DeskPortfolioTaskMemo::Entry::holds(const Source& source, const Host& asked) const
{
    return board == *source.board && host == asked && current == source.current && source.boardAge > fromAge &&
           source.boardAge <= toAge;
}

void DeskPortfolioTaskMemo::keep(Entry& entry, const Source& source, const Host& host, QList<DeskPortfolioTask> tasks)
{
    ++composed_;
    entry.board = *source.board;
    entry.host = host;
    entry.current = source.current;
    std::tie(entry.fromAge, entry.toAge) = DeskPortfolioComposer::recentWindow(*source.project, source.boardAge);
    entry.tasks = std::move(tasks);
}

QList<DeskPortfolioTask> DeskPortfolioTaskMemo::tasks(const DeskPortfolioProject& project,
                                                      const DeskPortfolioInputs& inputs, const QDateTime& now)
{
    const Source source = sourceOf(project, inputs, now);
    const QString key = project.id();
    if (!source.project) {
        // Rows from the ledger summary alone are few; they are not kept.
        entries_.remove(key);
        ++composed_;
        return listed(DeskPortfolioComposer::tasks(project, inputs, now));
    }
    Entry& entry = entries_[key];
    entry.used = true;
    if (!entry.holds(source, project.host))
        keep(entry, source, project.host, listed(DeskPortfolioComposer::tasks(project, inputs, now)));
    return entry.tasks;
}

void DeskPortfolioTaskMemo::composeAhead(const std::vector<DeskPortfolioProject>& projects,
                                         const DeskPortfolioInputs& inputs, const QDateTime& now)
{
    struct Due {
        const DeskPortfolioProject* project;
        Source source;
        QList<DeskPortfolioTask> tasks;
    };
    std::vector<Due> due;
    for (const DeskPortfolioProject& project : projects) {
        const Source source = sourceOf(project, inputs, now);
        if (!source.project)
            continue;
        const auto kept = entries_.constFind(project.id());
        if (kept == entries_.constEnd() || !kept->holds(source, project.host))
            due.push_back({&project, source, {}});
    }
    sideBySide(due.size(), [&](std::size_t at) {
        due[at].tasks = listed(DeskPortfolioComposer::tasks(*due[at].project, inputs, now));
    });
    for (Due& each : due)
        keep(entries_[each.project->id()], each.source, each.project->host, std::move(each.tasks));
}

void DeskPortfolioTaskMemo::sweep()
{
    for (auto it = entries_.begin(); it != entries_.end();) {
        if (!it->used) {
            it = entries_.erase(it);
        } else {
            it->used = false;
            ++it;
        }
    }
}

} // namespace pelorin
