/*
 * Carries out account changes on one bound computer and remembers what was sent, so that a lost
 * reply can be read back by its operation id. bind comes first and hands out an Admission; the
 * coroutines take that admission and check it again after they were suspended, because the store
 * may have been rebound or destroyed meanwhile. begin and disconnect write a note to pending_
 * before sending, and the note stays until its outcome is settled with nothing open or the owner
 * lets it go. load shows a reading, takes over one listed attempt and then asks about the notes
 * the reading did not list. An unsettled attempt is polled by a single follower task, which every
 * new call to follow replaces.
 */
#include "desktop/accounts/MacAccountSetupStore.h"

#include "base/FaultPoints.h"
#include "desktop/accounts/MacAccountSetupActionText.h"
#include "desktop/accounts/MacAccountSetupMessages.h"
#include "desktop/accounts/MacAccountSetupOutstanding.h"

#include <QTextBoundaryFinder>

#include <algorithm>
#include <array>
#include <cmath>
#include <set>

namespace pelorin {

namespace {

// True only for the computer's own statement that it holds no such operation. Any other failure
// leaves open whether the change exists, so callers close an operation off on true alone.
bool loadFailedForNoRecord(const MacAccountSetupFailure& failure)
{
    const auto* own = std::get_if<MacAccountSetupError>(&failure);
    return own && own->as<MacAccountSetupError::NoRecord>();
}

// Used to keep disconnects out of attempt_: adopt and recoverPending both skip them when choosing
// an attempt to show and follow.
const QString& disconnectIntent()
{
    static const QString intent = QStringLiteral("disconnect");
    return intent;
}

// The only pages a sign-in instruction may send the owner's browser to.
const std::array<QString, 4> signInHosts{QStringLiteral("auth.openai.com"), QStringLiteral("auth.chatgpt.com"),
                                         QStringLiteral("chatgpt.com"), QStringLiteral("platform.openai.com")};

// Counted in graphemes, not UTF-16 units, so a longer QString can still pass if combining marks or
// surrogate pairs bring its count down to 4096.
constexpr qsizetype longestSignInAddress = 4096;

// Counts what a reader sees as characters: an "e" followed by a combining accent has size() 2 but
// counts as 1. The finder starts at position 0 and returns -1 past the end, so an empty text
// counts 0.
qsizetype signInCharacterCount(const QString& text)
{
    QTextBoundaryFinder graphemes(QTextBoundaryFinder::Grapheme, text);
    qsizetype count = 0;
    while (graphemes.toNextBoundary() != -1)
        ++count;
    return count;
}

// The authority exactly as typed: QUrl forgets an empty user part ("https://@host").
bool signInAuthorityNamesUser(const QString& text)
{
    const qsizetype start = text.indexOf(QStringLiteral("://"));
    if (start < 0)
        return false;
    qsizetype end = start + 3;
    while (end < text.size() && text[end] != u'/' && text[end] != u'?' && text[end] != u'#')
        ++end;
    return text.mid(start + 3, end - start - 3).contains(u'@');
}

// The page an instruction asks the owner to open, by its kind; none for any other kind.
std::optional<QString> signInPage(const std::optional<AccountSetupInstruction>& instruction)
{
    // The address is returned unchecked; both callers pass it through openableURL before anything
    // is opened.
    if (!instruction)
        return std::nullopt;
    if (instruction->kind == QStringLiteral("browser"))
        return instruction->authorizationUrl;
    if (instruction->kind == QStringLiteral("device-code"))
        return instruction->verificationUrl;
    return std::nullopt;
}

// Copies the fields that answers compares later, so a cancel or reconcile names the same change
// that its reply is held against.
MacAccountSetupOperationIdentity changeIdentity(const AccountSetupReceipt& receipt)
{
    return MacAccountSetupOperationIdentity{receipt.hostId, receipt.accountId, receipt.intent, receipt.method};
}

// Does nothing when no entry carries the id, so callers need not look first.
void withoutOutstanding(std::vector<MacAccountSetupOutstanding>& list, const QString& operationId)
{
    std::erase_if(list, [&](const MacAccountSetupOutstanding& entry) { return entry.id() == operationId; });
}

// Failed receipt reads in a row that end watching.
constexpr int followFailureLimit = 5;

// Evidence times are milliseconds since 1970; anything smaller is a time in another unit.
constexpr double earliestEvidenceTime = 1'000'000'000'000.0;
// Five minutes in milliseconds. An age of exactly 300'000 still counts as fresh.
constexpr double freshEvidenceSpan = 300'000.0;

// Refuses a missing time, NaN and infinities, and also a time given in seconds: 1'700'000'000 lies
// below the limit and is rejected instead of being read as a day in January 1970.
bool accountEvidenceTime(const std::optional<double>& time)
{
    return time && std::isfinite(*time) && *time >= earliestEvidenceTime;
}

} // namespace

// Starts unbound: isCurrent_ answers false, so live returns null until bind has run. A negative
// pollLimit becomes 0, with which followTask gives up before its first read. pending must not be
// null, since the methods below call it without a test.
MacAccountSetupStore::MacAccountSetupStore(WallClock& now, ContinuousClock& pause,
                                           std::chrono::milliseconds pollInterval, int pollLimit,
                                           std::shared_ptr<MacAccountSetupPendingStoring> pending, Opener open,
                                           QObject* parent)
    : QObject(parent),
      generation_(QUuid::createUuid()),
      isCurrent_([] { return false; }),
      now_(now),
      pause_(pause),
      pollInterval_(pollInterval),
      pollLimit_(pollLimit < 0 ? 0 : pollLimit),
      pending_(std::move(pending)),
      open_(std::move(open))
{
}

// Cancelling lets a follower that is waiting between polls stop early. The task also holds a
// QPointer, which tells it that the store is gone.
MacAccountSetupStore::~MacAccountSetupStore()
{
    if (follower_)
        follower_->cancel();
}

// reloadAfterSettling calls this when an attempt succeeded or a disconnect was answered. An empty
// function is allowed and means that nobody is told.
void MacAccountSetupStore::setOnAccountsChanged(std::function<void()> notify)
{
    onAccountsChanged_ = std::move(notify);
}

// Replaces the binding and returns an admission for the new one. Admissions handed out earlier
// stop working, even when the same computer is bound again.
MacAccountSetupStore::Admission MacAccountSetupStore::bind(std::shared_ptr<MacAccountSetupServing> api,
                                                           QString hostID, IsCurrent isCurrent)
{
    // Readings of another computer must never be shown against this one.
    const bool drop = expectedHostID_.has_value() && *expectedHostID_ != hostID;
    // drop has to be worked out before this call, which clears expectedHostID_, and the new
    // members have to be set after it, or they would be wiped. Binding the same host again keeps
    // the usage memory.
    invalidate(drop);
    api_ = std::move(api);
    expectedHostID_ = std::move(hostID);
    // Without a callback the binding never counts as current, so live refuses every call made
    // under it.
    isCurrent_ = isCurrent ? std::move(isCurrent) : IsCurrent([] { return false; });
    return admission();
}

// Ends the binding and clears what was read or shown under it. The notes in pending_ are left
// alone, so a later load of that computer can still find out what became of a change.
void MacAccountSetupStore::invalidate(bool dropUsageMemory)
{
    // Every admission given out earlier now fails in live and generationMatches, so a coroutine
    // still waiting for a reply drops its result when it resumes.
    generation_ = QUuid::createUuid();
    stopFollowTask();
    api_.reset();
    expectedHostID_.reset();
    isCurrent_ = [] { return false; };
    overview_.reset();
    message_.reset();
    attempt_.reset();
    instruction_.reset();
    // The busy flags have to be cleared here: the coroutines that set them clear them only while
    // their generation still matches, which it no longer does.
    loading_ = false;
    working_ = false;
    busyAccount_.reset();
    browserOpenFailed_ = false;
    accountMessages_.clear();
    affectedWork_.clear();
    readingDisconnectedAt_.reset();
    staleAccountIDs_.clear();
    if (dropUsageMemory)
        usageMemory_ = MacAccountUsage::Memory::empty();
    recovering_.reset();
    stall_.reset();
    outstanding_.clear();
    pendingObstruction_.reset();
    pendingCanSetAside_ = false;
    publish();
}

// Asks more than generationMatches does: the binding must be the same and its owner must still
// consider it current. Replies are applied under live, while several failure messages need only
// the generation. The returned shared_ptr keeps the interface alive across a co_await even if
// invalidate resets api_ meanwhile.
std::shared_ptr<MacAccountSetupServing> MacAccountSetupStore::live(const Admission& admission) const
{
    if (admission.generation != generation_)
        return nullptr;  // isCurrent belongs to the newer binding and is not asked
    if (!isCurrent_ || !isCurrent_())
        return nullptr;
    return api_;
}

// Holds a receipt against the note written before sending. Account and method are compared only if
// the note names them, so an "add" noted without an account accepts whichever account the receipt
// reports. A note that names a method refuses a receipt without one.
bool MacAccountSetupStore::matches(const AccountSetupReceipt& receipt,
                                   const MacAccountSetupPendingOperation& operation) const
{
    if (!expectedHostID_)
        return false;
    const QString& host = *expectedHostID_;
    if (receipt.hostId != host || operation.hostId != host)
        return false;
    if (receipt.operationId != operation.operationId || receipt.intent != operation.intent)
        return false;
    if (operation.accountId && receipt.accountId != *operation.accountId)
        return false;
    if (operation.method && (!receipt.method || *receipt.method != *operation.method))
        return false;
    return true;
}

// Stricter than matches, because a full earlier receipt is at hand: account, intent and method
// must all be equal, and a method missing on one side only is a difference. Used for the replies
// to cancel and reconcile.
bool MacAccountSetupStore::answers(const AccountSetupReceipt& receipt, const AccountSetupReceipt& other) const
{
    if (!expectedHostID_)
        return false;
    return receipt.hostId == *expectedHostID_ && other.hostId == *expectedHostID_ &&
           receipt.operationId == other.operationId && receipt.accountId == other.accountId &&
           receipt.intent == other.intent && receipt.method == other.method;
}

// Callers validate the overview first; nothing is checked here. A complete new reading makes every
// account fresh again, so both the stale marks and the time of the first failure are dropped.
void MacAccountSetupStore::show(const AccountSetupOverview& overview)
{
    usageMemory_ = MacAccountUsage::Memory::merging(usageMemory_, overview.accounts, overview.hostId, nowDate());
    overview_ = overview;
    readingDisconnectedAt_.reset();
    staleAccountIDs_.clear();
    publish();
}

// Taken from the injected clock, so the times in the usage memory follow the same clock as the
// notes and the freshness test. Fractions of a millisecond are cut off.
QDateTime MacAccountSetupStore::nowDate() const
{
    const auto since = std::chrono::duration_cast<std::chrono::milliseconds>(now_.now().time_since_epoch());
    return QDateTime::fromMSecsSinceEpoch(since.count(), Qt::UTC);
}

// A state outside this list, including one not known here, counts as still running and is polled
// until the limit. "outcome_unknown" is final too, yet such a receipt can still carry unresolved
// parts; that is why finishPending asks for both.
bool MacAccountSetupStore::settled(const AccountSetupReceipt& receipt)
{
    static const std::array<QString, 5> finals{QStringLiteral("succeeded"), QStringLiteral("cancelled"),
                                               QStringLiteral("expired"), QStringLiteral("failed"),
                                               QStringLiteral("outcome_unknown")};
    for (const QString& state : finals) {
        if (receipt.state == state)
            return true;
    }
    return false;
}

// ---- loading --------------------------------------------------------------------------------

QCoro::Task<> MacAccountSetupStore::load(Admission admission)
{
    // The store can be destroyed while this coroutine is suspended. The pointer is then null, so
    // it has to be tested after a co_await before any member is touched.
    const QPointer self(this);
    const std::shared_ptr<MacAccountSetupServing> api = live(admission);
    if (!api)
        co_return;
    loading_ = true;
    publish();

    const auto read = co_await api->overview();
    if (!self)
        co_return;
    // There are two ways to fail: no reply, or a reply that validate rejects. Only the first fills
    // failure; in the second case refusal is called with an empty optional.
    bool failed = !read;
    std::optional<MacAccountSetupFailure> failure;
    if (read) {
        // A good reply needs a live admission to be shown, but the loading flag needs only the
        // same generation. Otherwise a screen that stopped being current under this binding would
        // stay in its loading state.
        if (!live(admission)) {
            if (generationMatches(admission)) {
                loading_ = false;
                publish();
            }
            co_return;
        }
        // A reading that does not prove it is this computer's is never shown.
        failed = read->validate(expectedHostID_).has_value();
        if (!failed) {
            show(*read);
            message_.reset();
            adopt(*read, admission);
            publish();
        }
    } else {
        failure = read.error();
    }
    if (failed) {
        // Only the generation is asked here: a screen that stopped standing behind the binding still
        // hears why its reading failed, and the recovery below stops at its own check.
        if (!generationMatches(admission))
            co_return;
        // The previous reading stays visible, with all its accounts marked stale.
        if (overview_) {
            // Keeps the time of the first failure: if readings fail at 10:00 and again at 10:05,
            // it stays 10:00 until show clears it.
            if (!readingDisconnectedAt_)
                readingDisconnectedAt_ = now_.now();
            staleAccountIDs_.clear();
            for (const ManagedProviderAccount& account : overview_->accounts)
                staleAccountIDs_.insert(account.accountId);
        }
        message_ = MacAccountSetupMessages::refusal(failure);
        publish();
    }

    // Also runs after a failed reading, since single receipts may still be answered. It comes
    // after show, because it skips the notes whose attempts overview_ already lists.
    co_await recoverPending(admission);
    if (!self)
        co_return;
    if (generationMatches(admission)) {
        loading_ = false;
        publish();
    }
}

// Picks at most one attempt from a reading to show and watch. Noted attempts go first, as they can
// be checked against their note. With an attempt on screen or a follower set, nothing is taken
// over, so a reading does not displace what the owner is looking at.
void MacAccountSetupStore::adopt(const AccountSetupOverview& overview, Admission admission)
{
    if (attempt_ || follower_ || !expectedHostID_)
        return;
    for (const MacAccountSetupPendingOperation& note : pending_->operations(*expectedHostID_)) {
        if (note.intent == disconnectIntent())
            continue;
        const auto found = std::find_if(overview.attempts.begin(), overview.attempts.end(),
                                        [&](const AccountSetupReceipt& each) {
                                            return each.operationId == note.operationId;
                                        });
        // A note that is not listed is left to recoverPending. A listed receipt that contradicts
        // its note is skipped here, but the loop below may still take it over.
        if (found == overview.attempts.end() || !matches(*found, note))
            continue;
        attempt_ = *found;
        instruction_.reset();
        // An outcome reached in the meantime is shown without polling. If nothing is unresolved
        // its note is forgotten here, and later loads do not bring it up again, since the loop
        // below skips settled receipts.
        if (settled(*found)) {
            recovering_.reset();
            finishPending(*found, false);
        } else {
            recovering_ = note;
            follow(admission, note.operationId);
        }
        publish();
        return;
    }
    // An attempt started elsewhere, or whose note is gone or did not match, is still watched.
    for (const AccountSetupReceipt& receipt : overview.attempts) {
        // A settled receipt without a matching note is not brought up, as there is nothing left to
        // watch.
        if (settled(receipt) || receipt.intent == disconnectIntent())
            continue;
        attempt_ = receipt;
        instruction_.reset();
        follow(admission, receipt.operationId);
        publish();
        return;
    }
}

// Asks about each note the reading did not list, one after the other. Depending on the answer, the
// note is forgotten, becomes the attempt on screen, or goes on the outstanding list with an
// explanation.
QCoro::Task<> MacAccountSetupStore::recoverPending(Admission admission)
{
    const QPointer self(this);
    if (!live(admission) || !expectedHostID_)
        co_return;
    pendingObstruction_ = pending_->obstruction();
    pendingCanSetAside_ = pending_->canSetAside();
    publish();

    // After a failed load this comes from the previous reading, so attempts already listed there
    // are skipped as well.
    std::set<QString> listed;
    if (overview_) {
        for (const AccountSetupReceipt& attempt : overview_->attempts)
            listed.insert(attempt.operationId);
    }
    const std::vector<MacAccountSetupPendingOperation> notes = pending_->operations(*expectedHostID_);
    // Collected apart and assigned only at the end, so a return halfway through leaves the
    // previous outstanding list whole.
    std::vector<MacAccountSetupOutstanding> gathered;
    for (const MacAccountSetupPendingOperation& note : notes) {
        if (listed.count(note.operationId) > 0)
            continue;  // taken over at load, or still shown by the computer
        // Fetched again for each note, because the binding can change during any of the awaits in
        // this loop.
        const std::shared_ptr<MacAccountSetupServing> api = live(admission);
        if (!api)
            co_return;
        const QString operationId = note.operationId;
        const auto read = co_await api->receipt(operationId);
        if (!self)
            co_return;
        if (read) {
            if (!live(admission))
                co_return;
            const AccountSetupReceipt& receipt = read->receipt;
            // An answer about something else says nothing about this change, so the note is kept
            // and listed for the owner.
            if (!expectedHostID_ || read->hostId != *expectedHostID_ || !matches(receipt, note)) {
                gathered.push_back({note, MacAccountSetupSentences::elsewhere()});
                continue;
            }
            // Settled with nothing open: the note has served its purpose and goes without a
            // message.
            if (settled(receipt) && !receipt.unresolved) {
                pending_->forget(note.operationId, note.hostId);
                continue;
            }
            // Only the first suitable note gets the free place. If two sign-ins A and B are both
            // still running and attempt_ is empty, A is shown and followed, while B is listed with
            // the reason from its receipt.
            if (!attempt_ && note.intent != disconnectIntent()) {
                attempt_ = receipt;
                instruction_.reset();
                if (settled(receipt)) {
                    recovering_.reset();  // the note stays for its open part
                } else {
                    recovering_ = note;
                    follow(admission, note.operationId);
                }
                publish();
                continue;
            }
            gathered.push_back({note, receipt.reason});
        } else if (loadFailedForNoRecord(read.error())) {
            if (!live(admission))
                co_return;
            // Never sent again: the identifier is closed off so that it cannot start later.
            const OperationClosure closure = co_await closeOff(admission, note);
            if (!self || !live(admission))
                co_return;
            // The note is kept even when the identifier was closed off; the entry stays for the
            // owner to see until stopCarrying forgets it.
            gathered.push_back({note, closure.closed ? MacAccountSetupSentences::closedOff() : closure.explanation});
        } else {
            gathered.push_back({note, MacAccountSetupSentences::silent()});
        }
    }
    if (!generationMatches(admission))
        co_return;
    // Replaces the whole list, so entries whose notes were forgotten above disappear from it.
    outstanding_ = std::move(gathered);
    // Asked a second time because the forget calls above may have changed what the note store
    // reports.
    pendingObstruction_ = pending_->obstruction();
    pendingCanSetAside_ = pending_->canSetAside();
    publish();
}

// ---- starting an attempt --------------------------------------------------------------------

std::optional<QUrl> MacAccountSetupStore::openableURL(const std::optional<QString>& text)
{
    if (!text || text->isEmpty())
        return std::nullopt;
    // A text never has more graphemes than UTF-16 units, so the cheap size test comes first and
    // the slower count runs only for longer texts.
    if (text->size() > longestSignInAddress && signInCharacterCount(*text) > longestSignInAddress)
        return std::nullopt;
    // Tested on the raw text, before QUrl interprets it. isSpace covers tabs, line ends and
    // Unicode spaces such as the no-break space.
    for (const QChar each : *text) {
        if (each.isSpace())
            return std::nullopt;
    }
    const QUrl url(*text, QUrl::StrictMode);
    if (!url.isValid())
        return std::nullopt;
    if (url.scheme().toLower() != QStringLiteral("https"))
        return std::nullopt;
    if (!url.userName().isEmpty() || !url.password().isEmpty() || signInAuthorityNamesUser(*text))
        return std::nullopt;
    // port() is -1 when the address names none. ":443" is the https default and is accepted;
    // ":8443" is refused.
    if (url.port() != -1 && url.port() != 443)
        return std::nullopt;
    QString host = url.host().toLower();
    if (host.startsWith(u'[') && host.endsWith(u']'))
        host = host.mid(1, host.size() - 2);
    if (host.isEmpty())
        return std::nullopt;
    for (const QString& allowed : signInHosts) {
        if (host == allowed)
            return url;
    }
    return std::nullopt;
}

QCoro::Task<> MacAccountSetupStore::begin(Admission admission, MacAccountSetupBeginRequest request)
{
    const QPointer self(this);
    const std::shared_ptr<MacAccountSetupServing> api = live(admission);
    // No co_await lies between this test and the line that sets working_, so a second call cannot
    // get past it while the first is still preparing.
    if (!api || working_)
        co_return;
    if (attempt_ && !settled(*attempt_))
        co_return;  // one attempt at a time; a settled one on screen does not stand in the way
    // The request names the computer it was made for. If that is not the bound one, nothing is
    // noted or sent.
    if (!expectedHostID_ || request.hostId.isEmpty() || request.hostId != *expectedHostID_) {
        message_ = MacAccountSetupActionText::notThisComputer();
        publish();
        co_return;
    }

    // The key stays out of the note: it lives only in the request sent below.
    const MacAccountSetupPendingOperation note{request.operationId,
                                               request.hostId,
                                               request.accountId,
                                               request.intent,
                                               request.method,
                                               MacAccountSetupPendingOperation::referenceSeconds(now_.now())};
    bool noted = false;
    // The note has to exist before the request leaves. If the application ended right after
    // sending without one, no identifier would remain for reading the change back.
    if (!stepSurvived([&] { noted = pending_->record(note); }))
        co_return;
    // Without a stored note the request is not sent at all. The owner sees the obstruction if
    // there is one, otherwise the general sentence.
    if (!noted) {
        pendingObstruction_ = pending_->obstruction();
        pendingCanSetAside_ = pending_->canSetAside();
        message_ = pendingObstruction_.value_or(MacAccountSetupActionText::notNoted());
        publish();
        co_return;
    }
    // Ending here leaves a note for a change that was never sent. If the computer reports no
    // record of it at a later load, recoverPending has the identifier closed off.
    if (!faultPointPassed("account-setup.begin.noted"))
        co_return;
    pendingObstruction_.reset();
    working_ = true;
    browserOpenFailed_ = false;
    stall_.reset();
    publish();

    // Sent once; whatever becomes of the reply, the change is only ever read back by its id.
    auto sending = api->begin(std::move(request));
    const auto reply = co_await std::move(sending);
    if (!self || !faultPointPassed("account-setup.begin.answered"))
        co_return;

    // A missing reply does not prove that nothing started, so the operation is followed by its id.
    // attempt_ is left as it is until the follower accepts a receipt.
    if (!reply) {
        if (generationMatches(admission)) {
            message_ = MacAccountSetupMessages::lostReply(reply.error());
            recovering_ = note;
            publish();
            follow(admission, note.operationId);
        }
    } else if (!live(admission)) {
        // The note stays; the next load of that computer reads it back.
    } else if (!expectedHostID_ || reply->hostId != *expectedHostID_ || !matches(reply->receipt, note)) {
        // The receipt that came is not stored. The follower reads the noted operation and checks
        // each receipt against the note.
        message_ = MacAccountSetupActionText::answeredElsewhere();
        recovering_ = note;
        publish();
        follow(admission, note.operationId);
    } else {
        const AccountSetupReceipt receipt = reply->receipt;
        // Worked out once and used three times: a settled attempt keeps no instruction, opens no
        // page and is not followed.
        const bool done = settled(receipt);
        attempt_ = receipt;
        recovering_.reset();
        if (done)
            instruction_.reset();
        else
            instruction_ = reply->instruction;
        message_.reset();
        // The page is opened only while the attempt is running. browserOpenFailed_ was cleared
        // before sending and is set only if a permitted page could not be opened, because there is
        // no opener or it returned false; a page that openableURL refuses leaves it false.
        const std::optional<AccountSetupInstruction> given = reply->instruction;
        if (const auto page = openableURL(signInPage(given)); page && !done)
            browserOpenFailed_ = !(open_ && open_(*page));
        publish();
        if (done) {
            // The note stays until the owner dismisses the attempt or a later load settles it.
            const bool succeeded = receipt.state == QStringLiteral("succeeded");
            co_await reloadAfterSettling(admission, succeeded);
            if (!self)
                co_return;
        } else {
            follow(admission, receipt.operationId);
        }
    }

    // After a rebinding the flag belongs to the newer generation, which may already have a request
    // of its own under way, so it must not be cleared from here.
    if (generationMatches(admission)) {
        working_ = false;
        publish();
    }
}

// Starts a new round of up to pollLimit_ polls after watching had stopped. The admission is not
// tested here, because followTask tests it before its first read.
QCoro::Task<> MacAccountSetupStore::resumeFollowing(Admission admission)
{
    if (!attempt_)
        co_return;
    // A settled receipt with unresolved parts is still worth reading again, so it does not stop
    // here.
    if (settled(*attempt_) && !attempt_->unresolved)
        co_return;  // nothing left to learn
    stall_.reset();
    publish();
    follow(admission, attempt_->operationId);
    co_return;
}

// Ends only the watching: nothing is sent, and the attempt and its note stay, so resumeFollowing
// can take up again.
void MacAccountSetupStore::stopFollowing()
{
    stopFollowTask();
    stall_ = MacAccountSetupActionText::stoppedWatching();
    publish();
}

// Works with the instruction kept from begin. Once the attempt is settled, cancelled or dismissed,
// the instruction is gone and this does nothing.
void MacAccountSetupStore::reopenInstruction()
{
    const auto page = openableURL(signInPage(instruction_));
    if (!page)
        return;
    browserOpenFailed_ = !(open_ && open_(*page));
    publish();
}

// ---- cancelling, reconciling and letting go -------------------------------------------------

QCoro::Task<> MacAccountSetupStore::cancelAttempt(Admission admission)
{
    const QPointer self(this);
    const std::shared_ptr<MacAccountSetupServing> api = live(admission);
    if (!api || !attempt_ || settled(*attempt_))
        co_return;
    // A copy, because attempt_ may be replaced or cleared during the await, while the reply has to
    // be compared with the change that was named in the request.
    const AccountSetupReceipt asked = *attempt_;
    instruction_.reset();
    stall_.reset();
    // Polling pauses while the cancellation is under way. If the reply fails, concerns something
    // else or is not final, follow starts it again below.
    stopFollowTask();
    publish();

    const MacAccountSetupOperationIdentity identity = changeIdentity(asked);
    auto sending = api->cancel(asked.operationId, identity);
    const auto reply = co_await std::move(sending);
    if (!self)
        co_return;

    // A cancellation without a reply may still have arrived, so the attempt is watched again
    // instead of being taken as cancelled or as still running.
    if (!reply) {
        if (generationMatches(admission)) {
            message_ = MacAccountSetupMessages::refusal(reply.error());
            publish();
            follow(admission, asked.operationId);
        }
        co_return;
    }
    if (!live(admission))
        co_return;
    if (!expectedHostID_ || reply->hostId != *expectedHostID_ || !answers(reply->receipt, asked)) {
        message_ = MacAccountSetupActionText::answeredElsewhere();
        publish();
        follow(admission, asked.operationId);
        co_return;
    }
    const AccountSetupReceipt receipt = reply->receipt;
    attempt_ = receipt;
    // With unresolved parts the note survives even a settled cancellation.
    if (settled(receipt))
        finishPending(receipt, false);
    else
        follow(admission, receipt.operationId);  // the cancellation is watched to its end
    publish();
    // Only refreshes the account list; unlike reloadAfterSettling it does not call the accounts
    // callback.
    co_await reload(admission);
}

QCoro::Task<> MacAccountSetupStore::reconcile(Admission admission, AccountSetupReceipt receipt)
{
    const QPointer self(this);
    const std::shared_ptr<MacAccountSetupServing> api = live(admission);
    // Stays out while a begin, another reconcile, a check or a disconnect is under way. The result
    // is reported in accountMessages_ under the account, not in message_.
    if (!api || working_ || busyAccount_)
        co_return;
    const QString accountId = receipt.accountId;
    if (!expectedHostID_ || receipt.hostId != *expectedHostID_) {
        accountMessages_[accountId] = MacAccountSetupActionText::notThisComputer();
        publish();
        co_return;
    }
    working_ = true;
    stall_.reset();
    publish();

    // Finishes exactly this change; never starts another.
    const MacAccountSetupOperationIdentity identity = changeIdentity(receipt);
    auto sending = api->reconcile(receipt.operationId, identity);
    const auto reply = co_await std::move(sending);
    if (!self)
        co_return;

    if (!reply) {
        if (generationMatches(admission))
            accountMessages_[accountId] = MacAccountSetupMessages::refusal(reply.error());
    } else if (!live(admission)) {
        // Dropped; the note stays.
    } else if (!expectedHostID_ || reply->hostId != *expectedHostID_ || !answers(reply->receipt, receipt)) {
        accountMessages_[accountId] = MacAccountSetupActionText::answeredElsewhere();
    } else {
        const AccountSetupReceipt answered = reply->receipt;
        // The change being finished need not be the one on screen, so attempt_ is updated only
        // when the operation ids agree.
        if (attempt_ && attempt_->operationId == answered.operationId)
            attempt_ = answered;
        accountMessages_[accountId] = answered.reason;
        affectedWork_[accountId] = answered.affectedWork;
        // Has to come before recoverPending below: once the note is forgotten, its operation is
        // not asked about again and drops off the outstanding list.
        finishPending(answered, false);
        if (!settled(answered))
            follow(admission, answered.operationId);
        publish();
        const bool succeeded = answered.state == QStringLiteral("succeeded");
        co_await reloadAfterSettling(admission, succeeded);
        if (!self)
            co_return;
        // Rebuilds the outstanding list from the remaining notes, so it reflects what this
        // reconcile has settled.
        co_await recoverPending(admission);
        if (!self)
            co_return;
    }

    if (generationMatches(admission)) {
        working_ = false;
        publish();
    }
}

void MacAccountSetupStore::dismissAttempt()
{
    // A running attempt cannot be dismissed: its note would be lost while the change could still
    // take effect.
    if (!attempt_ || !settled(*attempt_))
        return;
    stopFollowTask();
    // The owner's decision to stop carrying a settled outcome, open parts included.
    const AccountSetupReceipt dismissed = *attempt_;
    // force makes finishPending forget the note even if the receipt has unresolved parts, which it
    // would otherwise keep.
    finishPending(dismissed, true);
    attempt_.reset();
    instruction_.reset();
    browserOpenFailed_ = false;
    recovering_.reset();
    stall_.reset();
    publish();
}

QCoro::Task<> MacAccountSetupStore::recheckOutstanding(Admission admission, MacAccountSetupPendingOperation operation)
{
    const QPointer self(this);
    if (!live(admission))
        co_return;
    // The entry vanishes at once, as a sign that it is being asked about. recoverPending then goes
    // through all unlisted notes, not just this one, and adds the entry again with a new
    // explanation if the operation is still open.
    withoutOutstanding(outstanding_, operation.operationId);
    publish();
    co_await recoverPending(admission);
}

// Forgets the note under the host named in the operation, not the one currently bound. An attempt
// with the same id stays on screen; dismissAttempt is the way to clear that.
void MacAccountSetupStore::stopCarrying(MacAccountSetupPendingOperation operation)
{
    // Acts on this computer's notes only: nothing is sent and the admission is not asked.
    pending_->forget(operation.operationId, operation.hostId);
    withoutOutstanding(outstanding_, operation.operationId);
    if (recovering_ && recovering_->operationId == operation.operationId)
        recovering_.reset();
    pendingObstruction_ = pending_->obstruction();
    pendingCanSetAside_ = pending_->canSetAside();
    publish();
}

// Both values are read back from pending_ instead of being cleared, so what is shown follows what
// the note store reports after the call.
void MacAccountSetupStore::setAsideUnreadableRecord()
{
    pending_->setAsideUnreadable();
    pendingObstruction_ = pending_->obstruction();
    pendingCanSetAside_ = pending_->canSetAside();
    publish();
}

// ---- following an attempt -------------------------------------------------------------------

void MacAccountSetupStore::stopFollowTask()
{
    // Only asks the task to stop; it leaves at its next test of the token. Calling this without a
    // follower does nothing.
    if (follower_) {
        follower_->cancel();
        follower_.reset();
    }
}

// A cancelled task stays silent, so a follower that was replaced or stopped does not overwrite the
// sentence set by stopFollowing or disturb the state of its successor.
void MacAccountSetupStore::giveUp(const Admission& admission, const CancellationToken& cancel,
                                  const QString& sentence)
{
    if (cancel.isCancelled() || !generationMatches(admission))
        return;
    stall_ = sentence;
    publish();
}

// Replaces any follower, so two never take turns on purpose. The note is looked up once here and
// handed on; without one, the task checks a receipt only by its host and operation id.
void MacAccountSetupStore::follow(Admission admission, QString operationId)
{
    stopFollowTask();
    std::optional<MacAccountSetupPendingOperation> note;
    for (const MacAccountSetupPendingOperation& each : pending_->operations(expectedHostID_.value_or(QString()))) {
        if (each.operationId == operationId) {
            note = each;
            break;
        }
    }
    // A child of the scope, so that the task also stops when the store goes.
    const CancellationSource source(scope_.token());
    // Kept before the task is spawned, so stopFollowTask can reach it from the moment it runs.
    follower_ = source;
    scope_.spawn(&MacAccountSetupStore::followTask, QPointer<MacAccountSetupStore>(this), admission,
                 std::move(operationId), std::move(note), source.token());
}

// Polls one receipt until it settles, the token is cancelled, the binding ends, too many reads
// fail in a row, or the poll limit is reached. Each round waits first: with an interval of 2
// seconds and a limit of 3, reads start after roughly 2, 4 and 6 seconds, plus the time the
// replies take.
QCoro::Task<> MacAccountSetupStore::followTask(QPointer<MacAccountSetupStore> self, Admission admission,
                                               QString operationId,
                                               std::optional<MacAccountSetupPendingOperation> note,
                                               CancellationToken cancel)
{
    if (!self)
        co_return;
    const int limit = pollLimit_;
    // With a limit of 0 not even one read is made; the owner just sees that the attempt has not
    // finished.
    if (limit == 0) {
        giveUp(admission, cancel, MacAccountSetupSentences::hasNotFinished());
        co_return;
    }
    ContinuousClock* const pause = &pause_;  // outlives the store
    const std::chrono::milliseconds interval = pollInterval_;
    int polls = 0;
    int failures = 0;
    for (;;) {
        if (cancel.isCancelled())
            co_return;
        const Slept slept = co_await pause->sleepFor(interval, cancel);
        // self is tested together with the token, since the store may have gone during the pause
        // and live below is one of its members.
        if (slept == Slept::cancelled || !self || cancel.isCancelled())
            co_return;
        // A binding that has ended stops the task without a sentence, as there is no longer a
        // screen of this binding to inform.
        const std::shared_ptr<MacAccountSetupServing> api = live(admission);
        if (!api)
            co_return;
        const auto read = co_await api->receipt(operationId);
        if (!self)
            co_return;
        if (!read) {
            // failures counts the failed reads before this one, so the fifth in a row arrives here
            // with 4 and ends the watching. A failed read also uses up a poll, so a limit below 5
            // is reached first.
            if (failures == followFailureLimit - 1) {
                giveUp(admission, cancel, MacAccountSetupSentences::silent());
                co_return;
            }
            ++failures;
            ++polls;
            if (polls >= limit) {
                giveUp(admission, cancel, MacAccountSetupSentences::hasNotFinished());
                co_return;
            }
            continue;
        }
        if (!live(admission))
            co_return;
        const AccountSetupReceipt& receipt = read->receipt;
        // A receipt about something else leaves attempt_ untouched but still counts as a poll, so
        // wrong answers cannot keep the loop going forever.
        const bool accepted = expectedHostID_ && read->hostId == *expectedHostID_ &&
                              receipt.operationId == operationId && (!note || matches(receipt, *note));
        if (accepted) {
            attempt_ = receipt;
            // finishPending still keeps the note if parts are unresolved, although watching ends
            // here either way.
            if (settled(receipt)) {
                instruction_.reset();
                recovering_.reset();
                finishPending(receipt, false);
                publish();
                const bool succeeded = receipt.state == QStringLiteral("succeeded");
                co_await reloadAfterSettling(admission, succeeded);
                co_return;
            }
            publish();
        }
        // Any reply ends the run of failures, even one that was not accepted: four failures, one
        // reply and four more failures do not give up.
        failures = 0;
        ++polls;
        if (polls >= limit) {
            giveUp(admission, cancel, MacAccountSetupSentences::hasNotFinished());
            co_return;
        }
    }
}

// Refreshes the overview alone: unlike load it leaves loading_ untouched, takes over no attempt
// and asks about no notes.
QCoro::Task<> MacAccountSetupStore::reload(Admission admission)
{
    const QPointer self(this);
    const std::shared_ptr<MacAccountSetupServing> api = live(admission);
    if (!api)
        co_return;
    const auto read = co_await api->overview();
    if (!self)
        co_return;
    if (!read) {
        markReadingStale(admission);
        co_return;
    }
    if (!live(admission))
        co_return;
    // validate returns a value when it objects. The old reading then stays on screen, marked
    // stale, just as if no reply had come.
    if (read->validate(expectedHostID_))
        markReadingStale(admission);
    else
        show(*read);
}

QCoro::Task<> MacAccountSetupStore::reloadAfterSettling(Admission admission, bool accountsChanged)
{
    const QPointer self(this);
    if (accountsChanged && onAccountsChanged_) {
        // A copy: the owner may replace the callback while it runs.
        const std::function<void()> notify = onAccountsChanged_;
        // The callback runs the owner's code, which may destroy the store, so self is tested
        // although nothing was awaited.
        notify();
        if (!self)
            co_return;
    }
    co_await reload(admission);
}

// Asks the computer to refuse this operation id from now on, so that a request still on its way
// cannot start later. Only a confirmed fence counts as closed; every other outcome comes back as
// an explanation for the owner.
QCoro::Task<MacAccountSetupStore::OperationClosure>
MacAccountSetupStore::closeOff(Admission admission, MacAccountSetupPendingOperation operation)
{
    const QPointer self(this);
    const std::shared_ptr<MacAccountSetupServing> api = live(admission);
    if (!api || !expectedHostID_ || operation.hostId != *expectedHostID_) {
        OperationClosure unsent = OperationClosure::explained(MacAccountSetupMessages::noRecord());
        co_return unsent;
    }
    // Copied before the await, so the request does not depend on members that a rebinding may
    // change.
    const QString hostId = *expectedHostID_;
    const QString operationId = operation.operationId;
    const auto answer = co_await api->fence(operationId, hostId);
    // The order of the tests matters. self comes first because the later ones read members. exists
    // comes before fenced: if the operation turned up after all, it is reported as a late record
    // and not as closed, even if fenced is set as well.
    OperationClosure closure;
    if (!self)
        closure = OperationClosure::explained(MacAccountSetupMessages::noRecord());
    else if (!answer)
        closure = OperationClosure::explained(MacAccountSetupSentences::fenceFailed());
    else if (!live(admission))
        closure = OperationClosure::explained(MacAccountSetupMessages::noRecord());
    else if (!expectedHostID_ || answer->hostId != *expectedHostID_ || answer->operationId != operationId)
        closure = OperationClosure::explained(MacAccountSetupSentences::elsewhere());
    else if (answer->exists)
        closure = OperationClosure::explained(MacAccountSetupSentences::lateRecord());
    else if (answer->fenced)
        closure = OperationClosure::closedForGood();
    else
        closure = OperationClosure::explained(MacAccountSetupMessages::noRecord());
    co_return closure;
}

// Unless forced, forgets a note only when the receipt is settled and has nothing unresolved. A
// "failed" receipt with unresolved parts keeps its note, so the change can be asked about again.
void MacAccountSetupStore::finishPending(const AccountSetupReceipt& receipt, bool force)
{
    if (!force && (!settled(receipt) || receipt.unresolved))
        return;
    pending_->forget(receipt.operationId, receipt.hostId);
    if (recovering_ && recovering_->operationId == receipt.operationId)
        recovering_.reset();
    publish();
}

// ---- checking and disconnecting -------------------------------------------------------------

QCoro::Task<> MacAccountSetupStore::check(Admission admission, QString accountId)
{
    const QPointer self(this);
    const std::shared_ptr<MacAccountSetupServing> api = live(admission);
    // One check or disconnect at a time for the whole store, not one per account.
    if (!api || busyAccount_)
        co_return;
    busyAccount_ = accountId;
    accountMessages_.erase(accountId);
    publish();

    auto asking = api->check(accountId);
    const auto reply = co_await std::move(asking);
    if (!self)
        co_return;

    if (!reply) {
        if (generationMatches(admission))
            accountMessages_[accountId] = MacAccountSetupMessages::refusal(reply.error());
    } else if (!live(admission)) {
        // Dropped: the answer belongs to a binding that is gone.
    } else if (!expectedHostID_ || reply->hostId != *expectedHostID_ || reply->account.accountId != accountId ||
               reply->account.hostId != *expectedHostID_) {
        // Reached when either host field or the account id differs from what was asked; the
        // account shown stays as it was.
        accountMessages_[accountId] = MacAccountSetupActionText::answeredElsewhere();
    } else {
        replace(reply->account);
    }

    if (generationMatches(admission)) {
        busyAccount_.reset();
        publish();
    }
}

void MacAccountSetupStore::replace(const ManagedProviderAccount& account)
{
    if (!overview_)
        return;
    AccountSetupOverview updated = *overview_;
    // Only an account already in the reading is exchanged. One that is missing is not added to the
    // list, though its usage is still merged into the memory below.
    for (ManagedProviderAccount& each : updated.accounts) {
        if (each.accountId == account.accountId)
            each = account;
    }
    const std::vector<ManagedProviderAccount> checked{account};
    usageMemory_ = MacAccountUsage::Memory::merging(usageMemory_, checked, updated.hostId, nowDate());
    overview_ = std::move(updated);
    // Fresh now, even while the rest of the reading is stale.
    staleAccountIDs_.erase(account.accountId);
    publish();
}

// Notes the change, sends it once and reports under the account. It does not follow an unsettled
// disconnect; the note stays behind for that.
QCoro::Task<> MacAccountSetupStore::disconnect(Admission admission, ManagedProviderAccount account)
{
    const QPointer self(this);
    const std::shared_ptr<MacAccountSetupServing> api = live(admission);
    if (!api || busyAccount_)
        co_return;
    const QString accountId = account.accountId;
    if (!expectedHostID_ || account.hostId != *expectedHostID_) {
        accountMessages_[accountId] = MacAccountSetupActionText::notThisComputer();
        publish();
        co_return;
    }
    busyAccount_ = accountId;
    accountMessages_.erase(accountId);
    // Emptied so that work listed by an earlier disconnect does not appear beside the new one.
    affectedWork_[accountId] = {};
    publish();

    // Created here so that the request and the note carry the same identifier; otherwise a lost
    // reply could not be traced.
    const QString operationId = QUuid::createUuid().toString(QUuid::WithoutBraces).toLower();
    const MacAccountSetupDisconnectRequest request{operationId, account.hostId, account.revision};
    // The account is set, so matches insists on it. The method is left empty, so matches does not
    // compare it.
    const MacAccountSetupPendingOperation note{operationId,
                                               account.hostId,
                                               accountId,
                                               QStringLiteral("disconnect"),
                                               std::nullopt,
                                               MacAccountSetupPendingOperation::referenceSeconds(now_.now())};
    bool noted = false;
    if (!stepSurvived([&] { noted = pending_->record(note); }))
        co_return;
    // Does not return, unlike begin at this point, because busyAccount_ is already set and is
    // released at the end.
    if (!noted) {
        pendingObstruction_ = pending_->obstruction();
        pendingCanSetAside_ = pending_->canSetAside();
        accountMessages_[accountId] = pendingObstruction_.value_or(MacAccountSetupActionText::notNoted());
    } else {
        if (!faultPointPassed("account-setup.disconnect.noted"))
            co_return;
        pendingObstruction_.reset();
        publish();

        // Sent once; a lost answer is read back by the operation id, never sent again.
        auto sending = api->disconnect(accountId, request);
        const auto reply = co_await std::move(sending);
        if (!self || !faultPointPassed("account-setup.disconnect.answered"))
            co_return;

        if (!reply) {
            if (generationMatches(admission)) {
                accountMessages_[accountId] = MacAccountSetupMessages::lostReply(reply.error());
                publish();
                // Looks the operation up once instead of polling. busyAccount_ stays set
                // meanwhile, so no other check or disconnect starts in between.
                co_await recoverDisconnect(admission, note);
                if (!self)
                    co_return;
            }
        } else if (!live(admission)) {
            // The note stays for the next load of that computer.
        } else if (!expectedHostID_ || reply->hostId != *expectedHostID_ || !matches(reply->receipt, note)) {
            accountMessages_[accountId] = MacAccountSetupActionText::answeredElsewhere();
        } else {
            const AccountSetupReceipt receipt = reply->receipt;
            accountMessages_[accountId] = receipt.reason;
            affectedWork_[accountId] = receipt.affectedWork;
            finishPending(receipt, false);
            publish();
            // Passes true whatever the receipt's state, so the accounts callback runs after every
            // accepted answer, whereas begin and reconcile call it only for "succeeded".
            co_await reloadAfterSettling(admission, true);
            if (!self)
                co_return;
        }
    }

    if (generationMatches(admission)) {
        busyAccount_.reset();
        publish();
    }
}

// Reads the receipt once after a lost reply. A matching receipt replaces the lost-reply sentence,
// a missing record leads to the identifier being closed off, and any other failure puts the
// operation on the outstanding list.
QCoro::Task<> MacAccountSetupStore::recoverDisconnect(Admission admission, MacAccountSetupPendingOperation operation)
{
    const QPointer self(this);
    const std::shared_ptr<MacAccountSetupServing> api = live(admission);
    // The account is the key for the messages below, so an operation without one cannot be
    // reported here.
    if (!api || !operation.accountId)
        co_return;
    const QString accountId = *operation.accountId;

    auto reading = api->receipt(operation.operationId);
    const auto reply = co_await std::move(reading);
    if (!self)
        co_return;

    if (reply) {
        // An answer about anything else is dropped silently: the lost-reply sentence stays.
        if (!live(admission) || !expectedHostID_ || reply->hostId != *expectedHostID_ ||
            !matches(reply->receipt, operation))
            co_return;
        const AccountSetupReceipt receipt = reply->receipt;
        accountMessages_[accountId] = receipt.reason;
        affectedWork_[accountId] = receipt.affectedWork;
        finishPending(receipt, false);
        publish();
        co_await reload(admission);
        co_return;
    }

    const auto* own = std::get_if<MacAccountSetupError>(&reply.error());
    if (own && own->as<MacAccountSetupError::NoRecord>()) {
        if (!live(admission))
            co_return;
        auto closing = closeOff(admission, operation);
        const OperationClosure closure = co_await std::move(closing);
        if (!self || !live(admission))
            co_return;
        const QString sentence = closure.closed ? MacAccountSetupActionText::closedOff() : closure.explanation;
        accountMessages_[accountId] = sentence;
        // The note itself is not forgotten, whether or not the fence held; the entry stays for the
        // owner to deal with.
        outstanding_ = including(operation, sentence, outstanding_);
        publish();
        co_return;
    }
    // The lost-reply sentence under the account is left standing; only the list gains an entry
    // saying that the computer stopped answering.
    if (live(admission)) {
        outstanding_ = including(operation, MacAccountSetupActionText::stoppedAnswering(), outstanding_);
        publish();
    }
}

bool MacAccountSetupStore::fresh(const AccountSetupEvidence& evidence) const
{
    // Microseconds keep the fraction of a millisecond. With whole milliseconds, evidence checked
    // at 0.4 and compared at 0.6 of the same millisecond would appear to lie 0.4 ahead of the
    // clock and be refused.
    const auto since = std::chrono::duration_cast<std::chrono::microseconds>(now_.now().time_since_epoch());
    const double now = static_cast<double>(since.count()) / 1000.0;
    if (!accountEvidenceTime(evidence.checkedAt))
        return false;
    const double age = now - *evidence.checkedAt;
    // A time ahead of the clock is not accepted as fresh. Evidence from 200'000 ms ago passes; at
    // 300'001 ms it does not.
    if (age < 0 || age > freshEvidenceSpan)
        return false;
    // Without an expiry the age alone decides. A given expiry must be a plausible time and lie
    // strictly after now, so evidence expiring at this very moment is refused.
    if (!evidence.expiresAt)
        return true;
    return accountEvidenceTime(evidence.expiresAt) && *evidence.expiresAt > now;
}

// ---- a stale reading and the outstanding list -----------------------------------------------

void MacAccountSetupStore::markReadingStale(Admission admission)
{
    // Needs a live admission, unlike the failure branch in load, and a reading that can be marked;
    // without one there is nothing to call stale.
    if (!live(admission) || !overview_)
        return;
    if (!readingDisconnectedAt_)
        readingDisconnectedAt_ = now_.now();
    for (const ManagedProviderAccount& account : overview_->accounts)
        staleAccountIDs_.insert(account.accountId);
    message_ = MacAccountSetupSentences::staleReading();
    publish();
}

std::vector<MacAccountSetupOutstanding>
MacAccountSetupStore::including(const MacAccountSetupPendingOperation& operation, const QString& explanation,
                                const std::vector<MacAccountSetupOutstanding>& list)
{
    std::vector<MacAccountSetupOutstanding> result;
    result.reserve(list.size() + 1);
    // An earlier entry for the same operation is left out and the new one goes to the end: from
    // [A, B], a new explanation for A gives [B, A]. The result is a new list, so a caller can pass
    // outstanding_ and assign the result back to it.
    for (const MacAccountSetupOutstanding& entry : list) {
        if (entry.operation.operationId != operation.operationId)
            result.push_back(entry);
    }
    result.push_back(MacAccountSetupOutstanding{operation, explanation});
    return result;
}

} // namespace pelorin
