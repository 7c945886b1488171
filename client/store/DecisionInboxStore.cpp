#include "client/store/DecisionInboxStore.h"

#include "client/models/DemoRavlinData.h"
#include "client/models/HostedRowsInOrder.h"
#include "client/models/JSONValue.h"
#include "client/models/NaturalOrder.h"
#include "client/models/UuidText.h"

#include <QDateTime>
#include <QHash>
#include <QPointer>
#include <QSet>
#include <QStringBuilder>

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <map>
#include <ranges>
#include <tuple>
#include <utility>

namespace pelorin {

namespace {

bool isSample(const Host& host)
{
    return host.baseURL == Host::demo().baseURL;
}

// The answered item of a saved answer: its payload's "itemId" and "revision" when both are texts.
std::optional<std::pair<QString, QString>> answeredItem(const SavedRuntimeOperation& operation)
{
    if (operation.request.action != u"attention.answer")
        return std::nullopt;
    const JSONValue* itemId = operation.request.payload.member(QStringLiteral("itemId"));
    const JSONValue* revision = operation.request.payload.member(QStringLiteral("revision"));
    if (!itemId || !revision || !itemId->string() || !revision->string())
        return std::nullopt;
    return std::pair{*itemId->string(), *revision->string()};
}

// Compares two texts, each written as consecutive parts, as ScalarValueLess compares the whole
// texts, without writing them out: negative, zero or positive.
int compareJoinedText(std::initializer_list<QStringView> a, std::initializer_list<QStringView> b)
{
    const QStringView* partA = a.begin();
    const QStringView* partB = b.begin();
    qsizetype atA = 0;
    qsizetype atB = 0;
    while (true) {
        while (partA != a.end() && atA == partA->size()) {
            ++partA;
            atA = 0;
        }
        while (partB != b.end() && atB == partB->size()) {
            ++partB;
            atB = 0;
        }
        if (partA == a.end() || partB == b.end())
            return int(partA != a.end()) - int(partB != b.end());
        const qsizetype n = std::min(partA->size() - atA, partB->size() - atB);
        const QChar* x = partA->data() + atA;
        const QChar* y = partB->data() + atB;
        for (qsizetype i = 0; i < n; ++i) {
            if (x[i] == y[i])
                continue;
            // As ScalarValueLess: a surrogate stands above every unit of the basic plane.
            const uint sx = x[i].isSurrogate() ? 0x10000u : uint(x[i].unicode());
            const uint sy = y[i].isSurrogate() ? 0x10000u : uint(y[i].unicode());
            if (sx != sy)
                return sx < sy ? -1 : 1;
            return x[i].unicode() < y[i].unicode() ? -1 : 1;
        }
        atA += n;
        atB += n;
    }
}

// Puts rows in the inbox's order (see DecisionInboxStore::sorted) where they stand: the order is
// found over small keys and the rows are moved once, along the permutation's cycles. Rows already
// in order are left untouched.
void sortInboxRows(std::vector<HostedAttention>& rows)
{
    constexpr double absent = std::numeric_limits<double>::max();
    struct Key {
        bool stale;
        double expiresAt;
        double createdAt;
        std::size_t scope;
        const QString* id;
        const QString* revision;
        std::size_t index;
    };
    // A scope is made once per computer, not once per row.
    std::vector<std::pair<const Host*, QString>> scopes;
    std::size_t lastScope = 0;
    const auto scopeFor = [&scopes, &lastScope](const Host& host) {
        const auto same = [&host](const Host& known) { return known.id == host.id && known.baseURL == host.baseURL; };
        if (lastScope < scopes.size() && same(*scopes[lastScope].first))
            return lastScope;
        for (lastScope = 0; lastScope < scopes.size(); ++lastScope)
            if (same(*scopes[lastScope].first))
                return lastScope;
        scopes.emplace_back(&host, DecisionInboxStore::scopeOf(host));
        return lastScope;
    };
    std::vector<Key> keys;
    keys.reserve(rows.size());
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const AttentionRow& item = rows[i].item;
        keys.push_back({rows[i].stale, item.expiresAt.value_or(absent), item.createdAt.value_or(absent),
                        scopeFor(rows[i].host), &item.id, &item.revision, i});
    }
    // The id is the scope, "|", the item id, "|", the revision; rows of one scope share its start.
    const QStringView bar = u"|";
    const auto less = [&scopes, bar](const Key& a, const Key& b) {
        if (a.stale != b.stale)
            return !a.stale;
        if (a.expiresAt != b.expiresAt)
            return a.expiresAt < b.expiresAt;
        if (a.createdAt != b.createdAt)
            return a.createdAt < b.createdAt;
        if (a.scope == b.scope)
            return compareJoinedText({*a.id, bar, *a.revision}, {*b.id, bar, *b.revision}) < 0;
        return compareJoinedText({scopes[a.scope].second, bar, *a.id, bar, *a.revision},
                                 {scopes[b.scope].second, bar, *b.id, bar, *b.revision}) < 0;
    };
    if (std::is_sorted(keys.begin(), keys.end(), less))
        return;
    std::stable_sort(keys.begin(), keys.end(), less);

    // Place k takes the row that stood at keys[k].index.
    std::vector<bool> placed(rows.size(), false);
    for (std::size_t start = 0; start < rows.size(); ++start) {
        if (placed[start] || keys[start].index == start)
            continue;
        HostedAttention held = std::move(rows[start]);
        std::size_t at = start;
        while (true) {
            placed[at] = true;
            const std::size_t from = keys[at].index;
            if (from == start) {
                rows[at] = std::move(held);
                break;
            }
            rows[at] = std::move(rows[from]);
            at = from;
        }
    }
}

// Keeps the first row of each item of one computer and revision, by id or alias, in place. Only
// the rows `considered` take part; the others stay as they are.
template <class Considered>
void dropDuplicateRows(std::vector<HostedAttention>& rows, Considered considered)
{
    // Per computer and revision, every survivor's id and alias, marked as which; so each row
    // costs a few lookups rather than a pass over every survivor.
    constexpr quint8 asId = 1;
    constexpr quint8 asAlias = 2;
    using Survivors = QHash<QString, quint8>;
    std::vector<std::pair<Host, QHash<QString, Survivors>>> byComputer;
    std::size_t computer = 0;
    std::size_t kept = 0;
    for (std::size_t at = 0; at < rows.size(); ++at) {
        HostedAttention& row = rows[at];
        if (!considered(std::as_const(row))) {
            if (kept != at)
                rows[kept] = std::move(row);
            ++kept;
            continue;
        }
        if (computer >= byComputer.size() || !(byComputer[computer].first == row.host)) {
            computer = std::size_t(std::find_if(byComputer.begin(), byComputer.end(),
                                                [&row](const auto& entry) { return entry.first == row.host; }) -
                                   byComputer.begin());
            if (computer == byComputer.size())
                byComputer.emplace_back(row.host, QHash<QString, Survivors>{});
        }
        Survivors& survivors = byComputer[computer].second[row.item.revision];
        bool duplicate = survivors.contains(row.item.id);
        for (const QString& alias : row.item.aliases) {
            if (duplicate)
                break;
            duplicate = survivors.value(alias) & asId;
        }
        if (duplicate)
            continue;
        survivors[row.item.id] |= asId;
        for (const QString& alias : row.item.aliases)
            survivors[alias] |= asAlias;
        if (kept != at)
            rows[kept] = std::move(row);
        ++kept;
    }
    rows.erase(rows.begin() + std::ptrdiff_t(kept), rows.end());
}

const QString anotherComputer = QStringLiteral(
    "This request is on another computer, or its connection is not current. Choose Check connection in Settings, then "
    "review it again.");

} // namespace

// ---- Values ------------------------------------------------------------------------------------

QString HostedAttention::id() const
{
    // At its exact size: the lists that show questions hold one for each.
    return DecisionInboxStore::scopeOf(host) % QLatin1Char('|') % item.id % QLatin1Char('|') % item.revision;
}

bool HostedAttention::hasId(QStringView id) const
{
    // From the end: the revision, the item's id, then the computer's scope only for the row it is.
    const qsizetype revisionAt = id.size() - item.revision.size();
    const qsizetype itemAt = revisionAt - 1 - item.id.size();
    if (itemAt < 1 || id[revisionAt - 1] != u'|' || id[itemAt - 1] != u'|' || id.sliced(revisionAt) != item.revision ||
        id.sliced(itemAt, item.id.size()) != item.id)
        return false;
    return id.first(itemAt - 1) == DecisionInboxStore::scopeOf(host);
}

QString DecisionInboxIssue::id() const
{
    return DecisionInboxStore::scopeOf(host) + QLatin1Char('|') + source.value_or(QStringLiteral("all"));
}

QString DecisionInboxIssue::sourceLabel() const
{
    if (!source)
        return code == QStringLiteral("partial") ? QStringLiteral("Request sources") : QStringLiteral("Computer connection");
    static const std::pair<const char16_t*, const char*> labels[] = {
        {u"codex", "Codex session"},       {u"codex-external", "Codex on this computer"},
        {u"managed", "Zorevu session"},    {u"zorevu-hook", "Zorevu on this computer"},
        {u"owner", "Saved requests"},      {u"dropdir", "Agent request files"},
        {u"tower", "Terminal sessions"},
    };
    for (const auto& [name, label] : labels)
        if (*source == QStringView(name))
            return QString::fromUtf8(label);
    return QStringLiteral("Other request source");
}

// ---- The saved answers, indexed once per evaluation --------------------------------------------

class DecisionInboxStore::AnswerIndex {
public:
    // History reads are never answers, so the saved list serves as it is, shared rather than copied.
    explicit AnswerIndex(QList<SavedRuntimeOperation> operations) : operations_(std::move(operations))
    {
        entries_.reserve(std::size_t(operations_.size()));
        for (qsizetype i = 0; i < operations_.size(); ++i) {
            if (auto item = answeredItem(operations_.at(i))) {
                const qsizetype at = qsizetype(entries_.size());
                qsizetype older = -1;
                if (const auto newest = newest_.find(item->first); newest != newest_.end())
                    older = std::exchange(*newest, at);
                else
                    newest_.insert(item->first, at);
                entries_.push_back({i, std::move(item->second), older});
            }
        }
    }

    // Whether this index was made of exactly this list. Holding the list keeps its block shared, so
    // any change the runtime store makes to its own copy detaches it to a new block first.
    bool indexes(const QList<SavedRuntimeOperation>& operations) const
    {
        return operations.constData() == operations_.constData() && operations.size() == operations_.size();
    }

    // The newest answer of the row's computer to its item and revision. Looked up by item id,
    // so no key is built per row.
    const SavedRuntimeOperation* find(const HostedAttention& row) const
    {
        const auto newest = newest_.constFind(row.item.id);
        if (newest == newest_.constEnd())
            return nullptr;
        for (qsizetype at = *newest; at >= 0; at = entries_[std::size_t(at)].older) {
            const Entry& entry = entries_[std::size_t(at)];
            const SavedRuntimeOperation& operation = operations_.at(entry.operation);
            if (operation.hostID == row.host.id && operation.baseURL == row.host.baseURL &&
                entry.revision == row.item.revision)
                return &operation;
        }
        return nullptr;
    }

private:
    // One saved answer, chained to the next older answer of the same item id.
    struct Entry {
        qsizetype operation;
        QString revision;
        qsizetype older;
    };

    QList<SavedRuntimeOperation> operations_;
    std::vector<Entry> entries_;
    QHash<QString, qsizetype> newest_;  // item id → its newest entry
};

// ---- Construction ------------------------------------------------------------------------------

DecisionInboxStore::DecisionInboxStore(RuntimeStore& runtime, MakeAPI makeAPI, WallClock& clock,
                                       ContinuousClock& sleeper, QObject* parent)
    : QObject(parent), runtime_(runtime), makeAPI_(std::move(makeAPI)), clock_(clock), ticker_(clock, sleeper)
{
    // Saved answers and their receipts move rows between waiting and being checked, and a lapsed
    // proof moves a row out of the confirmed ones: both without a read.
    connect(&runtime_, &RuntimeRefreshing::changed, this, &DecisionInboxStore::changed);
    connect(&ticker_, &DeadlineTicker::revisionChanged, this, &DecisionInboxStore::changed);
}

DecisionInboxStore::~DecisionInboxStore() = default;

QString DecisionInboxStore::scopeOf(const Host& host)
{
    return upperUuidText(host.id) + QLatin1Char('|') + host.baseURL;
}

double DecisionInboxStore::nowMs() const
{
    using namespace std::chrono;
    return double(duration_cast<microseconds>(clock_.now().time_since_epoch()).count()) / 1000.0;
}

std::shared_ptr<const DecisionInboxStore::AnswerIndex> DecisionInboxStore::answerIndex() const
{
    // Every screen asks for the saved answer of each row it shows: the index is made once per
    // version of the saved operations, not once per question.
    const QList<SavedRuntimeOperation>& operations = runtime_.saved().operations;
    if (!answers_ || !answers_->indexes(operations)) {
        answers_ = std::make_shared<const AnswerIndex>(operations);
        ++answersMade_;
    }
    return answers_;
}

const std::vector<const SavedRuntimeOperation*>& DecisionInboxStore::rowAnswers() const
{
    const auto answers = answerIndex();
    if (rowAnswersOf_ != std::pair{rowsVersion_, answersMade_}) {
        rowAnswers_.clear();
        rowAnswers_.reserve(rows_.size());
        for (const HostedAttention& row : rows_)
            rowAnswers_.push_back(answers->find(row));
        rowAnswersOf_ = {rowsVersion_, answersMade_};
    }
    return rowAnswers_;
}

std::optional<SavedRuntimeOperation> DecisionInboxStore::operation(const HostedAttention& row) const
{
    const auto index = answerIndex();
    if (const SavedRuntimeOperation* found = index->find(row))
        return *found;
    return std::nullopt;
}

// ---- Reads -------------------------------------------------------------------------------------

QCoro::Task<> DecisionInboxStore::refresh(std::vector<Host> hosts, CancellationToken cancel)
{
    const QPointer self(this);
    const qint64 ticket = ++generation_;
    scopes_.clear();
    for (const Host& host : hosts)
        scopes_.insert(scopeOf(host));
    std::erase_if(rows_, [this](const HostedAttention& row) { return !scopes_.count(scopeOf(row.host)); });
    ++rowsVersion_;
    std::erase_if(issues_, [this](const DecisionInboxIssue& issue) { return !scopes_.count(scopeOf(issue.host)); });
    isLoading_ = true;
    isReadingRavlin_ = true;
    emit changed();

    // Every computer's read starts at once; their waits overlap, their changes do not.
    std::vector<QCoro::Task<bool>> reads;
    for (const Host& host : hosts) {
        if (isSample(host))
            loadSample(host);
        else
            reads.push_back(readHost(host, ticket, cancel, Tell::each));
    }
    for (QCoro::Task<bool>& read : reads)
        co_await std::move(read);
    if (!self || ticket != generation_)
        co_return;  // a newer read of all computers owns the flags
    if (!cancel.isCancelled())
        publishHeldAnswers(hosts);
    isReadingRavlin_ = false;
    isLoading_ = false;
    hasRefreshed_ = true;
    emit changed();
}

QCoro::Task<> DecisionInboxStore::refreshHost(Host host, CancellationToken cancel)
{
    const QPointer self(this);
    const qint64 ticket = generation_;  // belongs to the latest read of all computers
    scopes_.insert(scopeOf(host));
    // A read of one computer tells what it changed once, with its end: a socket's word drains
    // every computer one after another, each most often found as it was. No view shows the
    // loading of one computer's read.
    const bool wasLoading = isLoading_;
    isLoading_ = true;
    bool changed = false;
    if (!isSample(host)) {
        changed = co_await readHost(host, ticket, cancel, Tell::caller);
        if (!self)
            co_return;
        if (ticket != generation_) {
            if (changed)
                emit this->changed();
            co_return;
        }
        if (!cancel.isCancelled())
            changed |= publishHeldAnswers({host});
    }
    if (ticket != generation_)
        co_return;
    isLoading_ = false;
    changed |= wasLoading || !hasRefreshed_;
    hasRefreshed_ = true;
    if (changed)
        emit this->changed();
}

struct DecisionInboxStore::FeedRead {
    std::vector<std::vector<AttentionRow>> pages;  // each page's items, kept as they came
    std::size_t itemCount = 0;
    std::vector<AttentionSourceError> sourceErrors;
    AttentionFeed lastPage;  // without its items
};

QCoro::Task<bool> DecisionInboxStore::readHost(Host host, qint64 ticket, CancellationToken cancel, Tell tell)
{
    const QPointer self(this);
    const std::shared_ptr<AttentionServing> api = makeAPI_(host);
    FeedRead read;
    std::set<QString> seenCursors;
    std::optional<QString> cursor;
    std::optional<QString> expectedHost;
    int pages = 0;
    std::optional<QString> failure;  // the computer's issue, once the read failed

    const QString unreadable = QStringLiteral(
        "Could not check this computer. Last-known requests remain visible; choose Check connection in Settings to try "
        "again.");
    bool cancelled = cancel.isCancelled();
    while (!cancelled && !failure) {
        const std::optional<QString> asked = cursor;
        auto page = co_await api->attention(asked, cancel);
        if (!self)
            co_return false;
        if (cancel.isCancelled()) {
            cancelled = true;
            break;
        }
        if (!page) {
            const auto* http = std::get_if<RavlinAPIError::Http>(&page.error().reason);
            failure = http && http->status == 404
                          ? QStringLiteral("Pelorin Desk on this computer needs an update to show all your questions "
                                           "together. Older question lists are in the More menu.")
                          : unreadable;
            break;
        }
        AttentionFeed feed = std::move(page).value();
        // Paging rules: a bounded read, one computer throughout.
        if (pages == maxPages || read.itemCount + feed.items.size() > maxItems || feed.protocolVersion != 1 ||
            (expectedHost && feed.hostId != *expectedHost)) {
            failure = unreadable;
            break;
        }
        for (const AttentionRow& item : feed.items) {
            if (item.hostId != feed.hostId || (item.session && item.session->hostId != feed.hostId)) {
                failure = unreadable;
                break;
            }
        }
        if (failure)
            break;
        read.itemCount += feed.items.size();
        read.pages.push_back(std::move(feed.items));
        feed.items.clear();
        read.sourceErrors.insert(read.sourceErrors.end(), feed.sourceErrors.begin(), feed.sourceErrors.end());
        read.lastPage = feed;
        if (!feed.hasMore)
            break;
        // A gateway that loops between cursors is stopped at once, not at the page cap.
        if (!feed.nextCursor || (asked && *feed.nextCursor == *asked) || seenCursors.count(*feed.nextCursor)) {
            failure = unreadable;
            break;
        }
        seenCursors.insert(*feed.nextCursor);
        if (cancel.isCancelled()) {
            cancelled = true;
            break;
        }
        ++pages;
        expectedHost = feed.hostId;
        cursor = feed.nextCursor;
    }

    // Applied only while this read is still the latest word on the computer.
    if (cancelled || cancel.isCancelled() || ticket != generation_ || !scopes_.count(scopeOf(host)))
        co_return false;
    Held before = held(host.id);
    if (failure)
        applyFailure(host, *failure);
    else
        applyRead(host, read);
    const Change change = changedSince(host.id, std::move(before));
    // Renewed proofs and read times, from each of many computers read together, would redraw every
    // view once per computer without changing what any shows.
    if (change == Change::more && tell == Tell::each)
        emit this->changed();
    co_return change != Change::none;
}

DecisionInboxStore::Held DecisionInboxStore::held(const QUuid& hostID) const
{
    Held held;
    for (const HostedAttention& row : rows_)
        if (row.host.id == hostID)
            held.rows.push_back(row);
    held.rowCount = rows_.size();
    held.issues = issues_;
    return held;
}

namespace {

// The same row but for the time of its read and of its live proof.
bool sameButTimes(const HostedAttention& row, const HostedAttention& was)
{
    if (!(row.host == was.host) || row.stale != was.stale ||
        row.item.provenance.has_value() != was.item.provenance.has_value())
        return false;
    if (!row.item.provenance)
        return row.item == was.item;
    AttentionRow renewed = was.item;
    renewed.provenance->verifiedAt = row.item.provenance->verifiedAt;
    return row.item == renewed;
}

} // namespace

DecisionInboxStore::Change DecisionInboxStore::changedSince(const QUuid& hostID, Held before)
{
    // A merge touches only the computer's own issues, re-recording them at the end.
    const auto own = [&hostID](const DecisionInboxIssue& issue) { return issue.host.id == hostID; };
    const bool sameIssues = std::ranges::equal(before.issues | std::views::filter(own), issues_ | std::views::filter(own));
    if (sameIssues)
        issues_ = std::move(before.issues);
    if (!sameIssues || rows_.size() != before.rowCount)
        return Change::more;
    // One walk: a row equal to what it was is unchanged, else at most retimed.
    const double now = nowMs();
    bool timesMoved = false;
    const auto asItWas = [this, now, &timesMoved](const HostedAttention& row, const HostedAttention& was) {
        if (row == was)
            return true;
        timesMoved = true;
        return sameButTimes(row, was) && confirmedAt(row, now) == confirmedAt(was, now);
    };
    if (!holdsInOrder(rows_, hostID, before.rows, asItWas))
        return Change::more;
    return timesMoved ? Change::times : Change::none;
}

void DecisionInboxStore::applyRead(const Host& host, FeedRead& read)
{
    const AttentionFeed& last = read.lastPage;
    QSet<QString> clean;
    for (const QString& source : last.completeSources)
        clean.insert(source);
    for (const AttentionSourceError& error : read.sourceErrors)
        clean.remove(error.source);

    // The read's items in order; each chained to the item before it with the same id, so the
    // first of each id and every revision of an id are found without a set per id.
    std::vector<AttentionRow*> items;
    items.reserve(read.itemCount);
    for (std::vector<AttentionRow>& page : read.pages)
        for (AttentionRow& item : page)
            items.push_back(&item);
    QHash<QString, qsizetype> latestOf;
    latestOf.reserve(qsizetype(items.size()));
    std::vector<qsizetype> earlier(items.size(), -1);
    for (std::size_t i = 0; i < items.size(); ++i) {
        if (const auto latest = latestOf.find(items[i]->id); latest != latestOf.end())
            earlier[i] = std::exchange(*latest, qsizetype(i));
        else
            latestOf.insert(items[i]->id, qsizetype(i));
    }

    // The rows held of this computer keep their place or go; the others stay as they are.
    const auto answers = answerIndex();
    const auto keeps = [&](HostedAttention& row) {
        if (row.host.baseURL != host.baseURL || row.item.hostId != last.hostId)
            return false;
        const auto latest = latestOf.constFind(row.item.id);
        if (latest != latestOf.constEnd()) {
            for (qsizetype at = *latest; at >= 0; at = earlier[std::size_t(at)])
                if (items[std::size_t(at)]->revision == row.item.revision)
                    return false;  // the new copy replaces it
            if (!answers->find(row))
                return false;
            row.stale = true;  // the answered revision stays while its answer is checked
        } else if (!clean.contains(row.item.source)) {
            row.stale = true;
        } else {
            if (!answers->find(row))
                return false;
            row.stale = false;
        }
        return true;
    };
    std::size_t kept = 0;
    for (std::size_t at = 0; at < rows_.size(); ++at) {
        if (rows_[at].host.id == host.id && !keeps(rows_[at]))
            continue;
        if (kept != at)
            rows_[kept] = std::move(rows_[at]);
        ++kept;
    }
    rows_.erase(rows_.begin() + std::ptrdiff_t(kept), rows_.end());

    rows_.reserve(rows_.size() + items.size());
    for (std::size_t i = 0; i < items.size(); ++i)
        if (earlier[i] < 0)
            rows_.push_back(HostedAttention{host, std::move(*items[i]), last.fetchedAt, false});
    // Duplicates are found per computer, so the rows of the others, left without any by their own
    // merge, need no second pass; unless rows were added since without one (samples, held answers).
    if (rowsMayRepeat_)
        dropDuplicateRows(rows_, [](const HostedAttention&) { return true; });
    else
        dropDuplicateRows(rows_, [&host](const HostedAttention& row) { return row.host.id == host.id; });
    rowsMayRepeat_ = false;
    sortInboxRows(rows_);
    ++rowsVersion_;

    std::erase_if(issues_, [&host](const DecisionInboxIssue& issue) { return issue.host.id == host.id; });
    QSet<QString> reported;
    for (const AttentionSourceError& error : read.sourceErrors) {
        if (reported.contains(error.source))
            continue;
        reported.insert(error.source);
        issues_.push_back({host, error.source, issueMessage(error.code), error.code, error.retryable});
    }
    if (last.partial && read.sourceErrors.empty())
        issues_.push_back({host, std::nullopt,
                           QStringLiteral("Some request sources could not be checked. Available and last-known requests "
                                          "are shown."),
                           QStringLiteral("partial"), std::nullopt});
}

void DecisionInboxStore::applyFailure(const Host& host, const QString& message)
{
    for (HostedAttention& row : rows_)
        if (row.host.id == host.id)
            row.stale = true;
    sortInboxRows(rows_);  // stale rows go after the current ones
    ++rowsVersion_;
    std::erase_if(issues_, [&host](const DecisionInboxIssue& issue) { return issue.host.id == host.id; });
    issues_.push_back({host, std::nullopt, message, std::nullopt, std::nullopt});
}

QString DecisionInboxStore::issueMessage(const QString& code)
{
    if (code == u"source_incomplete")
        return QStringLiteral("Some requests could not be checked. Available requests are shown.");
    if (code == u"source_timeout")
        return QStringLiteral("This source took too long to respond. Available requests are shown.");
    if (code == u"review_state_invalid")
        return QStringLiteral("Saved request reviews could not be verified. These items stay under Saved for review.");
    if (code == u"source_invalid")
        return QStringLiteral("A request could not be read. Other available requests are shown.");
    if (code == u"unsupported" || code == u"source_unsupported")
        return QStringLiteral("Live request status is not supported by this source.");
    return QStringLiteral("Request status could not be verified. Last-known requests remain available.");
}

void DecisionInboxStore::loadSample(const Host& host)
{
    const auto now = clock_.now();
    const QDateTime at = QDateTime::fromMSecsSinceEpoch(
        std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count(), Qt::UTC);
    std::erase_if(rows_, [&host](const HostedAttention& row) { return row.host.id == host.id; });
    for (const AttentionRow& item : DemoRavlinData::attentionRows(at))
        rows_.push_back(HostedAttention{host, item, nowMs(), false});
    sortInboxRows(rows_);
    ++rowsVersion_;
    rowsMayRepeat_ = true;
    std::erase_if(issues_, [&host](const DecisionInboxIssue& issue) { return issue.host.id == host.id; });
    emit changed();
}

bool DecisionInboxStore::publishHeldAnswers(const std::vector<Host>& hosts)
{
    // The unresolved answers to items of these computers, in recorded order, each with its
    // computer's place in the list. An answer whose item and revision is held of that computer,
    // or was named by an earlier answer, adds nothing.
    struct Unresolved {
        const SavedRuntimeOperation* operation;
        std::size_t host;
        QString id;
        QString revision;
        bool present = false;
    };
    bool added = false;
    const QList<SavedRuntimeOperation> operations = runtime_.saved().operations;
    std::vector<Unresolved> unresolved;
    QHash<QString, std::vector<std::size_t>> unresolvedById;
    for (const SavedRuntimeOperation& operation : operations) {
        if (operation.request.action != u"attention.answer" || !operation.unresolved())
            continue;
        const auto host = std::find_if(hosts.begin(), hosts.end(),
                                       [&operation](const Host& h) { return h.id == operation.hostID; });
        if (host == hosts.end() || host->baseURL != operation.baseURL)
            continue;
        auto item = answeredItem(operation);
        if (!item)
            continue;
        unresolvedById[item->first].push_back(unresolved.size());
        unresolved.push_back({&operation, std::size_t(host - hosts.begin()), std::move(item->first),
                              std::move(item->second)});
    }
    const auto markPresent = [&](std::size_t host, const QString& id, const QString& revision) {
        const auto named = unresolvedById.constFind(id);
        if (named == unresolvedById.constEnd())
            return;
        for (std::size_t at : *named)
            if (unresolved[at].host == host && unresolved[at].revision == revision)
                unresolved[at].present = true;
    };
    if (!unresolved.empty()) {
        for (const HostedAttention& row : rows_) {
            if (!unresolvedById.contains(row.item.id))
                continue;
            const auto host = std::find(hosts.begin(), hosts.end(), row.host);
            if (host != hosts.end())
                markPresent(std::size_t(host - hosts.begin()), row.item.id, row.item.revision);
        }
    }
    for (const Unresolved& answer : unresolved) {
        if (answer.present)
            continue;
        markPresent(answer.host, answer.id, answer.revision);
        const SavedRuntimeOperation& operation = *answer.operation;

        AttentionRow held;
        held.id = answer.id;
        held.revision = answer.revision;
        held.hostId = operation.request.target.hostId;
        held.source = QStringLiteral("saved-answer");
        held.requestId = answer.id;
        held.kind = QStringLiteral("notice");
        held.status = QStringLiteral("unavailable");
        held.title = QStringLiteral("Check your saved answer");
        held.summary = QStringLiteral(
            "The original question is no longer in the current feed. Your answer's delivery status is still available.");
        held.turnId = operation.request.expectedTurnId;
        if (operation.receipt) {
            held.createdAt = operation.receipt->createdAt;
            held.updatedAt = operation.receipt->updatedAt;
        }
        held.replyKind = QStringLiteral("unsupported");
        held.detailAvailable = false;
        rows_.push_back(HostedAttention{hosts[answer.host], std::move(held), nowMs(), true});
        rowsMayRepeat_ = true;
        added = true;
    }
    if (added) {
        sortInboxRows(rows_);
        ++rowsVersion_;
    }
    armProofDeadlines();
    return added;
}

void DecisionInboxStore::armProofDeadlines()
{
    const double now = nowMs();
    std::vector<DeadlineTicker::Instant> deadlines;
    for (const HostedAttention& row : rows_) {
        if (!row.item.provenance || !verifiesLive(*row.item.provenance, now))
            continue;
        // The proof still counts at the window's last millisecond, so the wake comes one after it:
        // woken at the end itself, the views would still count the row and nothing would wake them again.
        const double end = *row.item.provenance->verifiedAt + attentionProofWindowMs + 1;
        deadlines.push_back(DeadlineTicker::Instant(std::chrono::duration_cast<DeadlineTicker::Instant::duration>(
            std::chrono::duration<double, std::milli>(end))));
    }
    std::sort(deadlines.begin(), deadlines.end());
    ticker_.replaceDeadlines(std::move(deadlines));
}

// ---- Views -------------------------------------------------------------------------------------

namespace {

// Compared for every row each time a view is read: whole texts, so a comparison starts with the sizes.
const QString waitingStatus = QStringLiteral("waiting");
const QString noticeKind = QStringLiteral("notice");
const QString requiredDirection = QStringLiteral("required");

// Whether an open row counts as confirmed: a fresh row with a current live proof, or a saved
// project request with a valid required direction.
bool openRowConfirmedAt(const HostedAttention& row, double now)
{
    if (row.stale)
        return false;
    const AttentionRow& item = row.item;
    if (item.provenance && verifiesLive(*item.provenance, now))
        return true;
    return isSavedProjectRequest(item) && item.direction && isValid(*item.direction, now) &&
           item.direction->status == requiredDirection;
}

} // namespace

bool DecisionInboxStore::isOpen(const HostedAttention& row, double now) const
{
    const AttentionRow& item = row.item;
    return item.status == waitingStatus && item.kind != noticeKind && (!item.expiresAt || *item.expiresAt > now);
}

bool DecisionInboxStore::confirmedAt(const HostedAttention& row, double now) const
{
    return isOpen(row, now) && openRowConfirmedAt(row, now);
}

bool DecisionInboxStore::isConfirmed(const HostedAttention& row) const
{
    return confirmedAt(row, nowMs());
}

std::vector<const HostedAttention*> DecisionInboxStore::waitingAt(double now) const
{
    const std::vector<const SavedRuntimeOperation*>& answers = rowAnswers();
    std::vector<const HostedAttention*> result;
    result.reserve(rows_.size());
    for (std::size_t i = 0; i < rows_.size(); ++i) {
        if (!isOpen(rows_[i], now))
            continue;
        const SavedRuntimeOperation* answer = answers[i];
        // Out as soon as an answer is saved; back when the computer rejects it.
        if (!answer || (answer->receipt && answer->receipt->state == RuntimeOperationState::rejected))
            result.push_back(&rows_[i]);
    }
    return result;
}

namespace {

// The rows a view keeps, copied once at the end.
template <class Keep>
std::vector<HostedAttention> keptRows(const std::vector<const HostedAttention*>& rows, Keep keep)
{
    std::vector<HostedAttention> result;
    result.reserve(rows.size());
    for (const HostedAttention* row : rows)
        if (keep(*row))
            result.push_back(*row);
    return result;
}

} // namespace

std::vector<HostedAttention> DecisionInboxStore::waiting() const
{
    return keptRows(waitingAt(nowMs()), [](const HostedAttention&) { return true; });
}

double DecisionInboxStore::nextTimedChangeAfter(double now) const
{
    double next = std::numeric_limits<double>::infinity();
    const auto consider = [&](const std::optional<double>& at) {
        if (at && std::isfinite(*at) && *at > now)
            next = std::min(next, *at);
    };
    for (const HostedAttention& row : rows_) {
        const AttentionRow& item = row.item;
        consider(item.expiresAt);
        if (item.provenance && item.provenance->verifiedAt) {
            // Live from the moment of the proof through the window's end, and no longer right after.
            consider(item.provenance->verifiedAt);
            consider(std::nextafter(*item.provenance->verifiedAt + attentionProofWindowMs,
                                    std::numeric_limits<double>::infinity()));
        }
        if (item.direction)
            consider(item.direction->reviewedAt);
    }
    return next;
}

const std::vector<HostedAttention>& DecisionInboxStore::confirmedDecisions() const
{
    // Every screen that counts waiting questions reads this, many times between two changes.
    const double now = nowMs();
    rowAnswers();  // brings the answer index up to the saved operations
    const std::pair versions{rowsVersion_, answersMade_};
    if (!confirmed_ || confirmed_->of != versions || now < confirmed_->from || now >= confirmed_->until) {
        TimedView view;
        view.of = versions;
        view.from = now;
        view.until = nextTimedChangeAfter(now);
        view.rows =
            keptRows(waitingAt(now), [now](const HostedAttention& row) { return openRowConfirmedAt(row, now); });
        confirmed_ = std::move(view);
    }
    return confirmed_->rows;
}

std::vector<HostedAttention> DecisionInboxStore::projectRequests() const
{
    const double now = nowMs();
    std::vector<HostedAttention> result =
        keptRows(waitingAt(now), [now](const HostedAttention& row) {
            return isSavedProjectRequest(row.item) && !openRowConfirmedAt(row, now);
        });
    std::stable_sort(result.begin(), result.end(), [](const HostedAttention& a, const HostedAttention& b) {
        return a.item.createdAt.value_or(0) > b.item.createdAt.value_or(0);
    });
    return result;
}

std::vector<HostedAttention> DecisionInboxStore::needsChecking() const
{
    const double now = nowMs();
    return keptRows(waitingAt(now), [now](const HostedAttention& row) {
        return !isSavedProjectRequest(row.item) && !openRowConfirmedAt(row, now);
    });
}

std::vector<HostedAttention> DecisionInboxStore::checking() const
{
    const std::vector<const SavedRuntimeOperation*>& answers = rowAnswers();
    std::vector<HostedAttention> result;
    for (std::size_t i = 0; i < rows_.size(); ++i)
        if (answers[i] && answers[i]->unresolved())
            result.push_back(rows_[i]);
    return result;
}

std::optional<HostedAttention> DecisionInboxStore::current(const HostedAttention& row) const
{
    const QString id = row.id();
    for (const HostedAttention& held : rows_)
        if (held.item.revision == row.item.revision && held.id() == id)
            return held;
    return std::nullopt;
}

std::vector<DecisionInboxCoverage> DecisionInboxStore::coverage() const
{
    return coverageOf(issues_);
}

std::vector<DecisionInboxCoverage> DecisionInboxStore::coverageOf(const std::vector<DecisionInboxIssue>& issues)
{
    std::vector<DecisionInboxCoverage> entries;
    std::map<QString, std::size_t> byScope;
    for (const DecisionInboxIssue& issue : issues) {
        const QString scope = scopeOf(issue.host);
        const auto [at, added] = byScope.try_emplace(scope, entries.size());
        if (added)
            entries.push_back({issue.host, {}});
        entries[at->second].issues.push_back(issue);
    }
    const ScalarValueLess plainText;
    for (DecisionInboxCoverage& entry : entries)
        std::stable_sort(entry.issues.begin(), entry.issues.end(),
                         [&plainText](const DecisionInboxIssue& a, const DecisionInboxIssue& b) {
                             return plainText(a.sourceLabel(), b.sourceLabel());
                         });
    NaturalOrder().stableSort(entries, [](const DecisionInboxCoverage& entry) { return QStringView(entry.host.name); });
    return entries;
}

// ---- Order and duplicates ----------------------------------------------------------------------

std::vector<HostedAttention> DecisionInboxStore::sorted(std::vector<HostedAttention> rows)
{
    sortInboxRows(rows);
    return rows;
}

std::vector<HostedAttention> DecisionInboxStore::deduplicated(std::vector<HostedAttention> rows)
{
    dropDuplicateRows(rows, [](const HostedAttention&) { return true; });
    return rows;
}

// ---- One open question -------------------------------------------------------------------------

QCoro::Task<DecisionInboxStore::DetailResult> DecisionInboxStore::detail(HostedAttention row,
                                                                         CancellationToken cancel)
{
    const QPointer self(this);
    const auto held = current(row);
    if (!held || held->stale || !scopes_.count(scopeOf(row.host)))
        co_return Unexpected{RuntimeOperationError(RuntimeClientError::unavailable(anotherComputer))};
    if (isSample(row.host)) {
        const QDateTime at = QDateTime::fromMSecsSinceEpoch(qint64(nowMs()), Qt::UTC);
        auto sample = DemoRavlinData::attentionDetail(row.item.id, row.item.revision, at);
        if (!sample)
            co_return Unexpected{RuntimeOperationError(
                RuntimeClientError::unavailable(QStringLiteral("This sample question is no longer available.")))};
        co_return std::move(*sample);
    }
    const std::shared_ptr<AttentionServing> api = makeAPI_(row.host);
    const QString id = row.item.id;
    const QString revision = row.item.revision;
    auto read = co_await api->attentionDetail(id, revision, cancel);
    if (!self)
        co_return Unexpected{RuntimeOperationError(RuntimeOperationError::Interrupted{})};
    if (!read)
        co_return Unexpected{RuntimeOperationError(read.error())};
    // The rows may have been replaced while the detail was read.
    const auto now = current(row);
    const AttentionRow& item = read->item;
    if (!now || now->stale || item.id != row.item.id || item.revision != row.item.revision ||
        item.hostId != row.item.hostId || item.session != row.item.session || item.turnId != row.item.turnId)
        co_return Unexpected{RuntimeOperationError(RuntimeClientError::wrongIdentity())};
    co_return std::move(read).value();
}

QCoro::Task<RuntimeStore::OperationResult> DecisionInboxStore::answer(HostedAttention row, AttentionDetail detail,
                                                                      AttentionDraft draft, CancellationToken cancel)
{
    const QPointer self(this);
    if (isSample(row.host))
        co_return Unexpected{RuntimeOperationError(RavlinAPIError::demoReadOnly())};
    RuntimeStore* runtime = &runtime_;
    auto fresh = co_await this->detail(row, cancel);
    if (!self)
        co_return Unexpected{RuntimeOperationError(RuntimeOperationError::Interrupted{})};
    if (!fresh)
        co_return Unexpected{fresh.error()};
    if (!matchesQuestion(*fresh, detail))
        co_return Unexpected{RuntimeOperationError(RuntimeClientError::expired())};
    auto answers = draft.answers(*fresh, nowMs());
    if (!answers)
        co_return Unexpected{RuntimeOperationError(RuntimeClientError::expired())};
    const QString expectedHostId = fresh->item.hostId;
    auto ready = co_await runtime->ensureAnswerReadiness(row.host, expectedHostId, cancel);
    if (!self)
        co_return Unexpected{RuntimeOperationError(RuntimeOperationError::Interrupted{})};
    if (!ready)
        co_return Unexpected{ready.error()};
    const auto held = current(row);
    if (!held || held->stale)
        co_return Unexpected{RuntimeOperationError(RuntimeClientError::expired())};

    const std::shared_ptr<AttentionServing> api = makeAPI_(row.host);
    const QString itemId = row.item.id;
    RuntimeStore::AttentionSend send = [api, itemId](AttentionAnswer answer) {
        return api->answerAttention(itemId, std::move(answer));
    };
    AttentionDetail answered = std::move(fresh).value();
    std::vector<AttentionAnswer::Answer> list = std::move(*answers);
    co_return co_await runtime->answerAttention(row.host, std::move(answered), std::move(list), std::move(send),
                                                cancel);
}

AttentionDraft DecisionInboxStore::draft(const HostedAttention& row, const AttentionDetail& detail) const
{
    const QString text = runtime_.draft(QStringLiteral("attention|") + row.id());
    const auto saved = AttentionDraft::fromJson(text.toUtf8());
    if (!saved)
        return {};
    return saved->nonSecret(detail.questions);
}

void DecisionInboxStore::saveDraft(const AttentionDraft& draft, const HostedAttention& row,
                                   const AttentionDetail& detail)
{
    const AttentionDraft kept = draft.nonSecret(detail.questions);
    runtime_.setDraft(QString::fromUtf8(kept.toJson()), QStringLiteral("attention|") + row.id());
}

} // namespace pelorin
