/*
 * Reads the newest and the older pages of a bound conversation and merges them into one
 * transcript, keeping the loading flags and the notice line in step. A read takes the site's epoch
 * as its ticket before it fetches and merges its page only if that epoch still stands and the
 * token is not cancelled. Sessions of "velka-main" are read through saved runtime operations and a
 * history window, other providers through history clients made for the host. A fetched page first
 * goes through the site's owner proof, then through apply, while a failed read ends in
 * noteHistoryFailure and leaves the transcript's messages in place.
 */
#include "desktop/conversation/LeadConversationHistory.h"

#include "client/models/LeadHistoryFailure.h"
#include "client/models/VelkaHistoryPage.h"
#include "client/networking/MainProviderHistoryServing.h"
#include "client/store/RuntimeStore.h"
#include "desktop/conversation/LeadConversationText.h"
#include "desktop/conversation/MainSessionBinding.h"

#include <QPointer>
#include <QRegularExpression>

#include <algorithm>

namespace pelorin {

using namespace Qt::StringLiterals;

namespace {

// The accepted form is a letter or digit followed by up to 63 more letters, digits, dots,
// underscores or hyphens. "velka-main" passes, while "../x" and an empty string do not.
// fetchHistory checks this before it hands the provider to a reader.
bool providerIdUsable(const QString& provider)
{
    static const QRegularExpression pattern(u"^[A-Za-z0-9][A-Za-z0-9._-]{0,63}$"_s);
    return pattern.match(provider).hasMatch();
}

QString requestErrorMessage(MainHistoryRequestError error)
{
    switch (error) {
    case MainHistoryRequestError::identityUnusable:
        return u"This conversation's identity is not usable, so nothing was requested."_s;
    case MainHistoryRequestError::routeNotOffered:
        return u"This computer has not offered this conversation's history. Nothing is shown in its place."_s;
    case MainHistoryRequestError::controlUnavailable:
        return u"History and control are unavailable on this connection."_s;
    }
    // Reached only by a value outside the enumerators above. The switch has no default, so a
    // compiler that warns about unhandled enumerators can point here when one is added.
    return {};
}

const QString staleHistory = u"History could not be refreshed. The messages shown may be stale."_s;

} // namespace

QString LeadConversationHistory::Error::description() const
{
    if (const auto* request = std::get_if<MainHistoryRequestError>(&value))
        return requestErrorMessage(*request);
    if (const auto* gateway = std::get_if<GatewayFailure>(&value))
        return gateway->description;
    // The variant has three alternatives and the two others have returned by now, so this get
    // finds the string. A fourth alternative would need its own branch above, or std::get would
    // throw here.
    return std::get<QString>(value);
}

LeadConversationHistory::LeadConversationHistory(LeadConversationHistorySite& site, RuntimeStore& runtime, Clock now,
                                                 MakeHistoryAPI makeAPI)
    : site_(site), runtime_(runtime), now_(std::move(now)), makeAPI_(std::move(makeAPI))
{
}

LeadConversationHistory::~LeadConversationHistory() = default;

// Resets everything a read leaves behind, so that no notice, flag or window content of the former
// conversation shows under the new key. The epoch belongs to the site, which has to change it too:
// a read in flight compares epochs, not keys, before it merges.
void LeadConversationHistory::rebind(const std::optional<LeadConversationKey>& key, bool velkaReset)
{
    // Passing through no conversation first means the second rebind starts from an unbound
    // transcript even when the key equals the former one.
    if (velkaReset)
        transcript_.rebind(std::nullopt);
    transcript_.rebind(key);
    velkaWindow_ = VelkaHistoryWindow();
    velkaReadMarker_.reset();
    message_.reset();
    unavailable_ = false;
    stale_ = false;
    lastReadAt_ = QDateTime();
    // With the tickets gone, a read still in flight no longer matches at its end and leaves the
    // flags alone, which by then may belong to a read of the new conversation.
    loadingLatestTicket_.reset();
    loadingOlderTicket_.reset();
    loadingLatest_ = false;
    loadingOlder_ = false;
}

// Asks the site for the resolution as it stands now, unlike the target copies the coroutines
// carry, and gives nothing while no target is resolved.
std::optional<QString> LeadConversationHistory::currentProvider() const
{
    const LeadTargetResolution resolved = site_.historyResolution();
    if (const LeadTarget* target = resolved.resolved())
        return target->session.identity.provider;
    return std::nullopt;
}

// Reads the newest page and merges it. An unforced call for a Velka session returns early when its
// controls are hidden or its marker has not moved; `force` skips both tests, but not the one for a
// read already running under the same epoch.
QCoro::Task<> LeadConversationHistory::refreshLatest(bool force, CancellationToken token)
{
    const auto bound = site_.bindForHistory();
    if (!bound)
        co_return;
    const LeadTarget target = bound->first;
    const std::optional<LeadConversationKey> k = bound->second;
    // Taken before the first suspension, so a rebinding during any later await shows as a
    // different epoch.
    const QUuid ticket = site_.historyEpoch();
    // The coroutine can outlive this object, so after each await the pointer is tested before a
    // member is touched.
    const QPointer guard(this);
    co_await site_.beforeLatestRead(target, ticket);
    if (!guard)
        co_return;
    // Tested after the await because another call may have started its read meanwhile. Calls under
    // one epoch each run the site's preparation, but a second one does not start a parallel read.
    if (loadingLatestTicket_ == ticket)
        co_return;
    const QString provider = target.session.identity.provider;
    if (provider == "velka-main"_L1) {
        if (!site_.historyControlsVisible() && !force)
            co_return;
        const QString marker = velkaMarker(target);
        if (!force && velkaReadMarker_ == marker)
            co_return;
        // Stored before the read, so a further unforced call with the same session state does not
        // read again. A failure noted later clears it, which lets the next unforced call try once
        // more.
        velkaReadMarker_ = marker;
    }
    loadingLatestTicket_ = ticket;
    loadingLatest_ = true;
    site_.historyChanged();

    const QPointer self(this);
    // One await per statement: gcc loses the result of an await inside a conditional expression.
    Result page = Unexpected{Error{MainHistoryRequestError::routeNotOffered}};
    if (provider == "velka-main"_L1)
        page = co_await readVelkaHistory(target, std::nullopt, false, ticket, token);
    else
        page = co_await fetchHistory(target, std::nullopt, token);
    if (!self)
        co_return;
    // The proof has to be complete before the merge, because apply turns the page into its
    // displayed form from what is proven by then.
    if (page && site_.historyEpoch() == ticket && !token.isCancelled()) {
        co_await site_.proveOwnerMessages(*page, target, ticket, token);
        if (!self)
            co_return;
    }
    // Evaluated again since the proof above may have suspended. A page or an error that arrives
    // after a rebinding or a cancellation is dropped without a notice.
    const bool current = site_.historyEpoch() == ticket && !token.isCancelled();
    if (current) {
        if (page) {
            const auto outcome = apply(*page, *k, false);
            noteApplied(outcome, provider);
        } else {
            noteHistoryFailure(page.error());
        }
    }
    // Clears the flag only if this read still owns it. After a rebind the ticket is empty or
    // another read's, and that read ends its own loading state.
    if (loadingLatestTicket_ == ticket) {
        loadingLatestTicket_.reset();
        loadingLatest_ = false;
    }
    site_.historyChanged();
}

// Fetches the page before the transcript's older cursor and merges it while holding the reader's
// place. Nothing is read without a cursor, once the transcript holds its limit of messages, or
// while another read is running.
QCoro::Task<> LeadConversationHistory::loadOlder(CancellationToken token)
{
    const auto bound = site_.bindForHistory();
    if (!bound)
        co_return;
    const LeadTarget target = bound->first;
    const std::optional<LeadConversationKey> k = bound->second;
    const auto cursor = transcript_.olderCursor;
    if (!cursor || qsizetype(transcript_.messages.size()) >= LeadTranscript::messageLimit)
        co_return;
    // Either kind of read blocks this one, since a newest page merged meanwhile could change the
    // cursor that was just taken. The reverse is not held back: refreshLatest looks at its own
    // ticket alone.
    if (loadingOlderTicket_ || loadingLatestTicket_)
        co_return;
    const QUuid ticket = site_.historyEpoch();
    loadingOlderTicket_ = ticket;
    loadingOlder_ = true;
    site_.historyChanged();

    const QPointer self(this);
    const QString provider = target.session.identity.provider;
    Result page = Unexpected{Error{MainHistoryRequestError::routeNotOffered}};
    if (provider == "velka-main"_L1)
        page = co_await readVelkaHistory(target, cursor, true, ticket, token);
    else
        page = co_await fetchHistory(target, cursor, token);
    if (!self)
        co_return;
    if (page && site_.historyEpoch() == ticket && !token.isCancelled()) {
        co_await site_.proveOwnerMessages(*page, target, ticket, token);
        if (!self)
            co_return;
    }
    if (site_.historyEpoch() == ticket && !token.isCancelled()) {
        if (page) {
            // The anchor and the layout generation are taken right before the merge, with no
            // suspension between, so they describe the layout the reader sees. The place is
            // restored only if the page was applied and the generation moved, for example from 7
            // to 8; otherwise the viewport is left as it is.
            const auto anchor = site_.historyAnchor();
            const qint64 generation = site_.historyLayoutGeneration();
            if (apply(*page, *k, true) == LeadTranscript::Outcome::applied &&
                site_.historyLayoutGeneration() != generation)
                site_.restoreHistoryAnchor(anchor);
        } else {
            noteHistoryFailure(page.error());
        }
    }
    if (loadingOlderTicket_ == ticket) {
        loadingOlderTicket_.reset();
        loadingOlder_ = false;
    }
    site_.historyChanged();
}

QCoro::Task<LeadConversationHistory::Result>
LeadConversationHistory::fetchHistory(LeadTarget target, std::optional<QString> before, CancellationToken token)
{
    // Serves the providers that are not read through runtime operations. "ravlin-lead" needs no
    // account or thread, while the others are addressed by both. Without `before` the newest page
    // is asked for.
    const QString provider = target.session.identity.provider;
    if (provider == "ravlin-lead"_L1) {
        // An empty factory and a factory that returns null end the same way, as a route that is
        // not offered.
        const auto api = makeAPI_ ? makeAPI_(target.host) : nullptr;
        if (!api)
            co_return Result(Unexpected{Error{MainHistoryRequestError::routeNotOffered}});
        auto page = co_await api->leadHistory(pageSize, std::move(before), token);
        if (!page)
            co_return Result(Unexpected{Error{page.error()}});
        co_return Result(std::move(page).value());
    }
    // The identity is checked before any client is made, so an unusable one is reported as such
    // even when the host has no reader.
    const auto k = MainConversationIdentity::key(target.host, target.session);
    if (!k || !providerIdUsable(provider))
        co_return Result(Unexpected{Error{MainHistoryRequestError::identityUnusable}});
    // A factory set through setProviderHistory comes first. The shared pointer stays in the
    // coroutine's frame and keeps the client alive while its answer is awaited.
    std::shared_ptr<MainProviderHistoryServing> reader = providerHistory_ ? providerHistory_(target.host) : nullptr;
    // The history client of the computer may serve provider histories as well.
    std::shared_ptr<LeadHistoryServing> leadReader;
    if (!reader && makeAPI_) {
        leadReader = makeAPI_(target.host);
        // The cast gives null both for a missing client and for one that does not serve provider
        // histories, so the one test below covers both.
        reader = std::dynamic_pointer_cast<MainProviderHistoryServing>(leadReader);
    }
    if (!reader)
        co_return Result(Unexpected{Error{MainHistoryRequestError::routeNotOffered}});
    auto page = co_await reader->providerHistory(provider, k->account, k->threadID, pageSize,
                                                 std::move(before), token);
    if (!page)
        co_return Result(Unexpected{Error{page.error()}});
    co_return Result(std::move(page).value());
}

QCoro::Task<LeadConversationHistory::Result>
LeadConversationHistory::readVelkaHistory(LeadTarget target, std::optional<QString> cursor, bool older, QUuid ticket,
                                   CancellationToken token)
{
    // Velka history is a runtime operation: it is submitted through the store, and its receipt's
    // result is decoded into a page. The generation is read before the submission and is used both
    // to decode the page and to recognise the session afterwards.
    const auto k = MainConversationIdentity::key(target.host, target.session);
    const auto generation = target.session.value(u"providerGeneration"_s);
    const auto actions = target.session.actions();
    // The session has to be fresh, have a non-empty generation and list "history.read" among its
    // actions. Otherwise nothing is submitted.
    if (!k || !generation || generation->isEmpty() || target.session.identity.provider != "velka-main"_L1 ||
        std::find(actions.begin(), actions.end(), u"history.read"_s) == actions.end() || target.stale)
        co_return Result(Unexpected{Error{MainHistoryRequestError::routeNotOffered}});

    RuntimeStore::Submission submission;
    submission.host = target.host;
    submission.target = target.session.identity;
    submission.action = u"history.read"_s;
    // Names the turn this view of the session knows. When the computer refuses with "stale_turn",
    // the branch below refreshes the host so that a later read can carry a newer one.
    submission.expectedTurnID = target.session.turnId;
    submission.payload = JSONValue::objectOf({{u"threadId"_s, JSONValue(k->threadID)},
                                              {u"cursor"_s, cursor ? JSONValue(*cursor) : JSONValue()},
                                              {u"limit"_s, JSONValue(double(velkaPageSize))}});
    submission.cancel = token;
    const QPointer self(this);
    RuntimeStore& runtime = runtime_;
    const auto saved = co_await runtime.submit(std::move(submission));
    if (!self)
        co_return Result(Unexpected{Error{RuntimeClientError::wrongIdentity().description()}});
    if (!saved)
        co_return Result(Unexpected{Error{saved.error().description()}});
    const auto& receipt = saved->receipt;
    if (receipt && receipt->state == RuntimeOperationState::rejected) {
        if (receipt->reason == u"stale_turn"_s) {
            co_await runtime.refresh(target.host);
            if (!self)
                co_return Result(Unexpected{Error{RuntimeClientError::wrongIdentity().description()}});
        }
        // Even after the refresh the page is not asked for again here; the caller gets an error
        // and the retry is left to a later read.
        co_return Result(Unexpected{Error{u"Conversation history was refused. Refresh to retry."_s}});
    }
    // A missing receipt, or one that is neither rejected nor acknowledged, proves no result, so
    // nothing is decoded from it.
    if (!receipt || !receipt->acknowledged())
        co_return Result(Unexpected{Error{
            u"Conversation history is unavailable on this connection. Cached messages may be stale."_s}});
    auto page = VelkaHistoryPage::read(receipt->result, k->threadID, *generation);
    if (!page) {
        const auto& error = page.error();
        if (const auto* decode = std::get_if<DecodeError>(&error))
            co_return Result(Unexpected{Error{decode->message()}});
        co_return Result(Unexpected{Error{std::get<RuntimeClientError>(error).description()}});
    }
    // Only a page of the conversation still bound may touch the window.
    const LeadTargetResolution now = site_.historyResolution();
    const LeadTarget* current = now.resolved();
    // The callers compare epochs too, but the window is changed here, before they get to look.
    // Identity, generation and key are compared as well, because the session can be replaced under
    // an unchanged binding.
    if (site_.historyEpoch() != ticket || token.isCancelled() || !current ||
        !LeadConversationText::sameIdentity(current->session.identity, target.session.identity) ||
        current->session.value(u"providerGeneration"_s) != generation ||
        !LeadConversationText::sameKey(site_.historyKey(), k))
        co_return Result(Unexpected{Error{RuntimeClientError::wrongIdentity().description()}});
    // The transcript receives what the window returns, not the bare page. `older` tells the window
    // which of the two reads the page came from.
    co_return Result(velkaWindow_.apply(*page, k->account, older));
}

// Condenses what should cause a new read into one string. Identity "s1", turn "t4", state
// "running", prompts "p2" and "p1" and a newest position of 17 give "s1|t4|running|p1|p2|17"; with
// no turn, state, prompts or replay items it is "s1||||0". The sort keeps a mere reordering of the
// approvals from changing it.
QString LeadConversationHistory::velkaMarker(const LeadTarget& target) const
{
    const RuntimeSession& session = target.session;
    std::vector<QString> prompts;
    if (const auto* object = session.metadata.object())
        if (const auto approvals = object->find(u"pendingApprovals"_s); approvals != object->end())
            if (const auto* list = approvals->second.array())
                for (const JSONValue& entry : *list)
                    if (const auto* approval = entry.object())
                        if (const auto id = approval->find(u"promptId"_s); id != approval->end())
                            if (const auto* text = id->second.string())
                                prompts.push_back(*text);
    // Code point order: UTF-16 order differs above the basic plane.
    std::sort(prompts.begin(), prompts.end(), [](const QString& a, const QString& b) {
        // U+1F600 starts with the UTF-16 unit D83D and would sort before U+FF01 by units, but by
        // code points it comes after.
        return a.toUcs4() < b.toUcs4();
    });
    qint64 newest = 0;
    for (const RuntimeReplayItem& item : runtime_.replayItems(target.host, session.identity))
        newest = std::max(newest, item.position());
    QStringList parts{session.identity.id(), session.turnId.value_or(QString()),
                      session.value(u"turnState"_s).value_or(QString())};
    parts.append(QStringList(prompts.begin(), prompts.end()).join(u'|'));
    parts.append(QString::number(newest));
    return parts.join(u'|');
}

LeadTranscript::Outcome LeadConversationHistory::apply(const LeadHistoryResponse& page, const LeadConversationKey& key,
                                                       bool paging)
{
    // The page is merged in its displayed form. The site hears of the merge whatever the outcome,
    // but the notice, the flags and the read time change only when the page was applied.
    const auto outcome = transcript_.apply(site_.displayedPage(page), key, paging, site_.followsLatest());
    site_.historyMerged(outcome == LeadTranscript::Outcome::applied);
    if (outcome != LeadTranscript::Outcome::applied)
        return outcome;
    unavailable_ = false;
    stale_ = false;
    lastReadAt_ = now_();
    // A gap in the Velka window takes precedence over a replaced source, as there is one notice
    // line for both. An applied page with neither clears an earlier failure notice.
    if (currentProvider() == u"velka-main"_s && velkaWindow_.hasGap)
        message_ = u"Some messages may be missing. Load earlier messages or refresh."_s;
    else if (transcript_.sourceReset)
        message_ = u"This computer's stored conversation was replaced. Earlier messages were cleared; the "
                          u"current ones are shown."_s;
    else
        message_.reset();
    return outcome;
}

void LeadConversationHistory::noteApplied(LeadTranscript::Outcome outcome, const QString& provider)
{
    // A page that was not applied is reported only when the transcript is empty, where the reader
    // would otherwise see no reason for the blank. With messages on show they simply stay, and
    // "ravlin-lead" is left out altogether.
    if (outcome == LeadTranscript::Outcome::applied || provider == "ravlin-lead"_L1 || !transcript_.messages.empty())
        return;
    unavailable_ = true;
    message_ = u"The history that came back was for a different conversation, so it was not shown."_s;
}

// Turns a failed read into the stale flag, the unavailable flag and one notice. The messages stay,
// but the window's approvals are cleared, as this read could not confirm them.
void LeadConversationHistory::noteHistoryFailure(const Error& error)
{
    const bool velka = currentProvider() == u"velka-main"_s;
    stale_ = true;
    velkaWindow_.approvals.clear();
    if (velka)
        velkaReadMarker_.reset();
    if (const auto* request = std::get_if<MainHistoryRequestError>(&error.value)) {
        // A Velka conversation with messages counts as stale rather than unavailable. In the other
        // cases the reason for the refusal is shown, even above messages already loaded.
        if (velka && !transcript_.messages.empty()) {
            unavailable_ = false;
            message_ = staleHistory;
        } else {
            unavailable_ = true;
            message_ = requestErrorMessage(*request);
        }
        return;
    }
    const auto* gateway = std::get_if<GatewayFailure>(&error.value);
    // Of the gateway failures only "lead_source_unavailable" marks the history as unavailable.
    // Others, and errors that are plain text, leave it available but stale.
    unavailable_ = gateway && LeadHistoryFailure::code(*gateway) == u"lead_source_unavailable"_s;
    if (velka)
        message_ = u"Conversation history could not be refreshed: "_s + error.description() +
                          u". Retry is available."_s;
    else if (!transcript_.messages.empty())
        message_ = staleHistory;
    else
        message_ = gateway ? LeadHistoryFailure::message(*gateway) : LeadHistoryFailure::message(GatewayFailure{});
}

} // namespace pelorin
