/*
 * Ties the desktop conversation to one runtime session and derives from it what is shown: titles,
 * drafts, timeline rows, notices and start requests. A host selection and a main choice feed
 * resolution(), which works out the target afresh from the runtime's current rows. bind() compares
 * that target with the last bound one and, on a real change, takes a new epoch_ and resets
 * history, activity, sender status and viewport. The coroutines keep the epoch as a ticket and
 * compare it after a wait, so a late answer cannot speak for another conversation. Setters go
 * through onSelectionChanged(), and publish() tells listeners to read again.
 */
#include "desktop/conversation/LeadConversationStore.h"

#include "client/core/async/RealClock.h"
#include "client/models/LeadDelivery.h"
#include "client/models/OwnerRequest.h"
#include "client/models/RecoveryAfterRestarts.h"
#include "client/models/UuidText.h"
#include "client/networking/DriverRuntimeServing.h"
#include "client/store/DecisionInboxStore.h"
#include "client/store/MultiHostStore.h"
#include "client/store/OwnerOutbox.h"
#include "client/store/RuntimeStore.h"
#include "desktop/conversation/LeadConversationText.h"
#include "desktop/conversation/MainActivityProjection.h"
#include "desktop/conversation/MainCatalog.h"
#include "desktop/conversation/MainEffort.h"
#include "desktop/conversation/MainSessionBinding.h"

#include <QLatin1StringView>
#include <QPointer>
#include <QSet>

#include <algorithm>
#include <set>

namespace pelorin {

using namespace Qt::StringLiterals;

namespace {

const QString ravlinLead = u"ravlin-lead"_s;
const QString velkaMain = u"velka-main"_s;

// Tests the session provider of the offer, not its launcher, which is a separate field with its
// own provider name.
bool isVelka(const MainOffer& offer)
{
    return offer.sessionProvider == velkaMain;
}

// The three values must occur together in one listed choice. With choices (a1, m1, high) and (a2,
// m1, low), the set a1, m1, low is refused although each value appears somewhere. A missing
// account, model or effort also counts as not offered.
bool velkaOffers(const MainOffer& offer, const std::optional<QString>& account, const std::optional<QString>& model,
                 const std::optional<QString>& effort)
{
    if (!account || !model || !effort)
        return false;
    return std::any_of(offer.velkaChoices.begin(), offer.velkaChoices.end(), [&](const VelkaChoice& c) {
        return c.account == *account && c.model == *model && c.effort == *effort;
    });
}

bool contains(const std::vector<QString>& list, const QString& value)
{
    return std::find(list.begin(), list.end(), value) != list.end();
}


// The identifier and the confirmation text are left out: two plans of one start differ in both.
bool sameStartContent(const MainStartRequest& a, const MainStartRequest& b)
{
    return LeadConversationText::same(a.action, b.action) && LeadConversationText::sameIdentity(a.target, b.target) &&
           a.payload == b.payload && LeadConversationText::same(a.hostScope, b.hostScope);
}

const QString startNotConfirmed = u"The start was not confirmed. Nothing will be started again on its own."_s;

// Limits the decision check to these three actions. Other unresolved operations of the session,
// such as a start, are left out of unconfirmedDecisions().
bool ownerDecisionAction(const QString& action)
{
    return action == "approval.respond"_L1 || action == "stop"_L1 || action == "effort.set"_L1;
}

} // namespace

// An empty clock is replaced by the UTC system clock, so now_ can be called without a test.
// Members are initialised in the order of their declaration, so now_, makeAPI_ and the outbox
// members have to be declared ahead of history_, sender_ and approvals_, which are built from
// them.
LeadConversationStore::LeadConversationStore(RuntimeStore& runtime, DecisionInboxStore& inbox,
                                             MultiHostStore& inventory, Clock now, MakeHistoryAPI makeAPI,
                                             OwnerOutbox* ownerOutbox, MakeOwnerRequestAPI makeOwnerRequestAPI,
                                             std::shared_ptr<const AssistantReadinessEvaluating> readiness)
    : runtime_(runtime),
      inbox_(inbox),
      inventory_(inventory),
      now_(now ? std::move(now) : Clock([] { return QDateTime::currentDateTimeUtc(); })),
      makeAPI_(std::move(makeAPI)),
      ownerOutbox_(ownerOutbox),
      makeOwnerRequestAPI_(std::move(makeOwnerRequestAPI)),
      readiness_(std::move(readiness)),
      epoch_(QUuid::createUuid()),
      history_(*this, runtime_, now_, makeAPI_),
      sender_(*this, runtime_, drafts_, ownerOutbox_, makeOwnerRequestAPI_, now_),
      approvals_(*this, runtime_, now_, makeAPI_)
{
    // Each connection ends with either object, so the sources never keep this store alive.
    connect(&runtime_, &RuntimeRefreshing::changed, this, &LeadConversationStore::changed);
    connect(&inbox_, &DecisionInboxStore::changed, this, &LeadConversationStore::changed);
    connect(&inventory_, &MultiHostStore::changed, this, &LeadConversationStore::changed);
    // The outbox is optional, so its uses in this class are guarded by a null test.
    if (ownerOutbox_)
        connect(ownerOutbox_, &OwnerOutbox::changed, this, &LeadConversationStore::changed);
}

LeadConversationStore::~LeadConversationStore() = default;

void LeadConversationStore::publish()
{
    emit changed();
}

// The counter goes up before the announcement is made, so speaking the same sentence twice still
// gives two different values and a listener can tell the second from the first.
void LeadConversationStore::announce(const QString& text)
{
    startNotice_ = text;
    ++announcementsSpoken_;
    decisionAnnouncement_ = DeskAnnouncement{announcementsSpoken_, text};
    publish();
}

// An injected clock wins. Otherwise one function-local static is shared by the stores of the
// process and is built on first use.
MonotonicClock& LeadConversationStore::monotonic() const
{
    static RealMonotonicClock system;
    return monotonic_ ? *monotonic_ : system;
}

// ---- Binding -------------------------------------------------------------------------------

std::optional<LeadConversationKey> LeadConversationStore::key() const
{
    // The resolution stays in a local while the pointer obtained from it is in use. Calling
    // resolved() on the temporary is done elsewhere just to test for null.
    const LeadTargetResolution resolved = resolution();
    const LeadTarget* target = resolved.resolved();
    return target ? LeadConversationText::key(*target) : std::nullopt;
}

std::optional<Host> LeadConversationStore::resolvedHost() const
{
    const LeadTargetResolution resolved = resolution();
    if (const LeadTarget* target = resolved.resolved())
        return target->host;
    return std::nullopt;
}

// Brings the bound state in line with the current resolution. It ends in one of three ways:
// nothing differs and it returns, a restarted lead has its identity swapped quietly, or the
// conversation is rebound and everything tied to the old one is reset.
void LeadConversationStore::bind()
{
    const LeadTargetResolution resolved = resolution();
    const LeadTarget* target = resolved.resolved();
    const std::optional<LeadConversationKey> k = target ? LeadConversationText::key(*target) : std::nullopt;
    std::optional<RuntimeIdentity> identity;
    std::optional<QString> generation;
    if (target) {
        identity = target->session.identity;
        // A provider generation is tracked for this provider alone. For the others it stays empty
        // and so plays no part in telling one binding from the next.
        if (identity->provider == velkaMain)
            generation = target->session.value(u"providerGeneration"_s);
    }

    const bool sameKey = LeadConversationText::sameKey(k, boundKey_);
    const bool sameChoice = LeadConversationText::sameChoice(mainChoice_, boundChoice_);
    const bool sameSelection = hostSelection_ == boundHostSelection_;

    // A lead restarted under a new generation is the same conversation.
    if (k && sameKey && identity && boundIdentity_ && identity->provider == ravlinLead &&
        !LeadConversationText::sameIdentity(*identity, *boundIdentity_) &&
        LeadConversationText::same(boundIdentity_->provider, identity->provider) &&
        LeadConversationText::same(boundIdentity_->hostId, identity->hostId) &&
        LeadConversationText::same(boundIdentity_->nativeId, identity->nativeId) && sameChoice && sameSelection) {
        // Just the identity is replaced. The epoch stays, so coroutines already waiting still
        // count as current, and the transcript, sender status and scroll position are kept.
        boundIdentity_ = identity;
        return;
    }

    // Two missing identities count as the same. One present and one missing count as different, so
    // gaining or losing a target leads to a rebind.
    const bool sameIdentity = identity && boundIdentity_ ? LeadConversationText::sameIdentity(*identity, *boundIdentity_)
                                                         : !identity && !boundIdentity_;
    const bool sameGeneration = LeadConversationText::same(generation, boundProviderGeneration_);
    if (sameKey && sameIdentity && sameGeneration && sameChoice && sameSelection)
        return;

    // Also true when the previous binding was another provider or none, since the identities then
    // differ. A change of choice or host selection with the same identity and generation leaves it
    // false, and history_ is told which case it is.
    const bool velkaReset = identity && identity->provider == velkaMain && (!sameIdentity || !sameGeneration);
    // The bound values are stored before the resets and the signal, so a bind() reached again from
    // a changed() handler compares against the new values and does not rebind a second time.
    boundKey_ = k;
    boundIdentity_ = identity;
    boundProviderGeneration_ = generation;
    boundChoice_ = mainChoice_;
    boundHostSelection_ = hostSelection_;
    // Tickets taken before this point stop matching, which is how submitStart(),
    // checkDecisionStatus() and allowRecoveryAfterRestarts() notice that the conversation moved
    // while they waited.
    epoch_ = QUuid::createUuid();
    evidence_.rebind();
    history_.rebind(k, velkaReset);
    activity_.reset();
    sender_.setStatus(std::nullopt);
    viewport_.rebind();
    // The conversation's saved requests are listed, and a press of Send finds them, from the start.
    if (ownerOutbox_ && target)
        if (const auto scope = ownerRequestScope(*target))
            ownerOutbox_->load(*scope);
    publish();
}

// Refreshes what depends on the sources: the binding first, then the saved requests, the work
// panel and the viewport rows. The binding comes first because the request scope is taken from the
// resolved target.
void LeadConversationStore::synchronize()
{
    bind();
    // Asked for here as well as in bind(), because bind() returns early when the conversation is
    // unchanged.
    if (ownerOutbox_)
        if (const auto scope = ownerRequestScope())
            ownerOutbox_->load(*scope);
    auto work = LeadWorkObservation::panel(inventory_.unifiedSessions(), now_(), workLimit);
    // The newest valid report time among the rows is kept. Rows at 10:00, without a time, and at
    // 10:05 give 10:05; if no row has a valid time, observedAt stays an invalid QDateTime.
    QDateTime observedAt;
    for (const LeadWorkObservation& row : work)
        if (row.observedAt && row.observedAt->isValid() && (!observedAt.isValid() || *row.observedAt > observedAt))
            observedAt = *row.observedAt;
    // Signals on a difference only. A listener that calls synchronize() from changed() therefore
    // settles once the data is equal instead of signalling itself again.
    if (work != work_ || observedAt != workObservedAt_) {
        work_ = std::move(work);
        workObservedAt_ = observedAt;
        publish();
    }
    viewport_.synchronizeRows();
}

void LeadConversationStore::claimInitialComposerFocus()
{
    // Once the flag is set, later calls return here, so the request id is made a single time and
    // the composer is not given the focus again while the owner works elsewhere.
    if (claimedComposerFocus_)
        return;
    claimedComposerFocus_ = true;
    composerFocusRequest_ = QUuid::createUuid();
    publish();
}

// ---- Choice and resolution -----------------------------------------------------------------

LeadTargetResolution LeadConversationStore::resolution() const
{
    // With a main choice the binding looks for a session that fits it; without one the lead
    // resolution applies. Nothing is cached, so two calls around a wait can give different
    // answers.
    if (mainChoice_)
        return MainSessionBinding::resolve(runtime_.rows(), hostSelection_, *mainChoice_);
    return LeadTargetResolution::resolve(runtime_.rows(), hostSelection_);
}

std::vector<Host> LeadConversationStore::leadHosts() const
{
    std::vector<Host> hosts;
    // A computer with three lead sessions is listed once, since a host already in the list is
    // skipped. Rows of other providers do not make a computer a lead host.
    for (const HostedRuntimeSession& row : runtime_.rows())
        if (row.session->identity.provider == ravlinLead &&
            std::find(hosts.begin(), hosts.end(), row.host) == hosts.end())
            hosts.push_back(row.host);
    return inLeadHostOrder(std::move(hosts));
}

LeadHostChoice LeadConversationStore::hostChoice() const
{
    LeadHostChoice choice;
    choice.hosts = leadHosts();
    choice.selection = hostSelection_;
    // A selection that resolves to nothing is handled before the count of computers. If the chosen
    // computer has gone and two others report a lead, the need is to recover the selection, not to
    // choose among the two. One host or none, with nothing selected, is settled.
    if (hostSelection_ && !resolution().resolved())
        choice.need = LeadHostChoice::Need::recoverMissingSelection;
    else if (choice.hosts.size() >= 2)
        choice.need = LeadHostChoice::Need::chooseAmongComputers;
    else
        choice.need = LeadHostChoice::Need::settled;
    return choice;
}

// A prepared or confirmed start belongs to the selection it was planned for, so both are dropped
// here together with the notice about it. Binding comes before the signal, so listeners read the
// state of the new selection.
void LeadConversationStore::onSelectionChanged()
{
    startConfirmed_ = false;
    preparedStart_.reset();
    startNotice_.reset();
    bind();
    publish();
}

void LeadConversationStore::setHostSelection(std::optional<QUuid> selection)
{
    // Setting the same value again must do nothing, because onSelectionChanged() would throw away
    // a prepared start and its confirmation.
    if (selection == hostSelection_)
        return;
    hostSelection_ = selection;
    onSelectionChanged();
}

void LeadConversationStore::setMainChoice(std::optional<MainChoice> choice)
{
    if (LeadConversationText::sameChoice(choice, mainChoice_))
        return;
    mainChoice_ = std::move(choice);
    onSelectionChanged();
}

// Picks an assistant on a computer and starts from a fresh choice. Model and effort are left
// empty, since values from the previous assistant need not exist in this offer. A pair that is not
// on offer changes nothing.
void LeadConversationStore::chooseProvider(const QUuid& hostID, const QString& sessionProvider)
{
    const auto offers = MainCatalog::offers(runtime_.rows(), now_());
    const auto offer = std::find_if(offers.begin(), offers.end(), [&](const MainOffer& o) {
        return o.hostID == hostID && o.sessionProvider == sessionProvider;
    });
    if (offer == offers.end())
        return;
    const MainOffer chosen = *offer;
    // The host is set first and the choice after it, and each may run onSelectionChanged().
    // Listeners can therefore be signalled once with the new computer and the old choice before
    // the final state.
    setHostSelection(hostID);
    // The first available account is taken. If none is available the choice keeps no account and
    // no route.
    const auto account = std::find_if(chosen.accounts.begin(), chosen.accounts.end(),
                                      [](const MainAccount& a) { return a.available; });
    MainChoice choice;
    choice.sessionProvider = chosen.sessionProvider;
    choice.launcherProvider = chosen.launcher.provider;
    if (account != chosen.accounts.end()) {
        choice.accountID = account->id;
        if (account->id == "api"_L1)
            choice.route = u"api"_s;
    }
    setMainChoice(choice);
}

std::vector<MainOffer> LeadConversationStore::mainOffers() const
{
    return MainCatalog::offers(runtime_.rows(), now_());
}

// Finds the offer the controls act on. The stored choice names the provider, or else the resolved
// session does; when neither exists, an offer is returned only if there is no doubt which one is
// meant. An empty result makes the choose functions return without changes.
std::optional<MainOffer> LeadConversationStore::selectedOffer() const
{
    const auto offers = MainCatalog::offers(runtime_.rows(), now_());
    std::optional<QString> wanted;
    if (mainChoice_) {
        wanted = mainChoice_->sessionProvider;
    } else {
        const LeadTargetResolution resolved = resolution();
        if (const LeadTarget* target = resolved.resolved())
            wanted = target->session.identity.provider;
    }
    if (!wanted) {
        if (offers.empty())
            return std::nullopt;
        // Offers may repeat one computer and provider, and then the first stands for them. Two
        // providers on one computer, or one provider on two computers, are ambiguous and give no
        // offer.
        for (const MainOffer& offer : offers)
            if (offer.hostID != offers.front().hostID || offer.sessionProvider != offers.front().sessionProvider)
                return std::nullopt;
        return offers.front();
    }
    // These pointers refer to the local offers list, so the chosen offer is copied out on return.
    std::vector<const MainOffer*> candidates;
    for (const MainOffer& offer : offers)
        if (offer.sessionProvider == *wanted && (!hostSelection_ || offer.hostID == *hostSelection_))
            candidates.push_back(&offer);
    if (candidates.empty())
        return std::nullopt;
    // Without a selected computer, the same provider on two hosts gives no answer instead of
    // quietly taking the first one.
    if (!hostSelection_)
        for (const MainOffer* offer : candidates)
            if (offer->hostID != candidates.front()->hostID)
                return std::nullopt;
    return *candidates.front();
}

// Returns the stored choice, or builds a default from the selected offer. The default is not
// stored here; it becomes the choice when a caller passes it to setMainChoice().
std::optional<MainChoice> LeadConversationStore::ensuredChoice() const
{
    if (mainChoice_)
        return mainChoice_;
    const auto offer = selectedOffer();
    if (!offer)
        return std::nullopt;
    MainChoice choice;
    choice.sessionProvider = offer->sessionProvider;
    choice.launcherProvider = offer->launcher.provider;
    for (const MainAccount& account : offer->accounts)
        if (account.available) {
            choice.accountID = account.id;
            break;
        }
    return choice;
}

// Changes the account and then removes whatever the new account does not support, so the stored
// choice stays one that the offer lists. An account id that the offer does not list is ignored.
void LeadConversationStore::chooseAccount(const QString& accountID)
{
    auto choice = ensuredChoice();
    const auto offer = selectedOffer();
    if (!choice || !offer)
        return;
    if (std::none_of(offer->accounts.begin(), offer->accounts.end(),
                     [&](const MainAccount& a) { return a.id == accountID; }))
        return;
    choice->accountID = accountID;
    if (isVelka(*offer)) {
        // These offers are complete sets, so model and effort fall together. If m1 with high is
        // listed for a1 only, switching to a2 clears both. A choice still lacking a model or an
        // effort matches no set either.
        if (!velkaOffers(*offer, accountID, choice->modelID, choice->effortID)) {
            choice->modelID.reset();
            choice->effortID.reset();
        }
    } else if (choice->effortID &&
               !contains(MainEffort::advertised(&*offer, accountID, choice->modelID), *choice->effortID)) {
        // For other providers the model is kept, and just an effort that is not advertised for the
        // new account and model is dropped.
        choice->effortID.reset();
    }
    // The route follows the account in both directions: picking the api account sets it, and
    // picking another one clears it.
    choice->route = accountID == "api"_L1 ? std::optional<QString>(u"api"_s) : std::nullopt;
    choice->launcherProvider = offer->launcher.provider;
    setMainChoice(*choice);
}

// Works like chooseAccount() with the account held fixed. The new model is kept even if the old
// effort does not go with it, so the effort has to be picked again afterwards.
void LeadConversationStore::chooseModel(const QString& modelID)
{
    auto choice = ensuredChoice();
    const auto offer = selectedOffer();
    if (!choice || !offer)
        return;
    if (std::none_of(offer->models.begin(), offer->models.end(), [&](const MainModel& m) { return m.id == modelID; }))
        return;
    choice->modelID = modelID;
    if (isVelka(*offer)) {
        if (!velkaOffers(*offer, choice->accountID, modelID, choice->effortID))
            choice->effortID.reset();
    } else if (choice->effortID &&
               !contains(MainEffort::advertised(&*offer, choice->accountID, modelID), *choice->effortID)) {
        choice->effortID.reset();
    }
    choice->launcherProvider = offer->launcher.provider;
    setMainChoice(*choice);
}

// The effort is the last part to be chosen. For Velka offers the account and model must already be
// set, because velkaOffers() refuses an incomplete set; for others the advertised list for the
// current account and model decides.
void LeadConversationStore::chooseEffort(const QString& effortID)
{
    auto choice = ensuredChoice();
    const auto offer = selectedOffer();
    if (!choice || !offer)
        return;
    const bool offered = isVelka(*offer)
                             ? velkaOffers(*offer, choice->accountID, choice->modelID, effortID)
                             : contains(MainEffort::advertised(&*offer, choice->accountID, choice->modelID), effortID);
    if (!offered)
        return;
    choice->effortID = effortID;
    setMainChoice(*choice);
}

// Going back to the default means storing no effort. Velka offers are excluded because their
// choices name an effort as part of the set, and a choice without one would match none of them.
void LeadConversationStore::chooseDefaultEffort()
{
    auto choice = ensuredChoice();
    const auto offer = selectedOffer();
    if (!choice || !offer || isVelka(*offer))
        return;
    choice->effortID.reset();
    setMainChoice(*choice);
}

// Reads the stored choice and not ensuredChoice(), so before anything is chosen the efforts are
// asked for without an account or model. Having no offer is passed on as a null pointer.
std::vector<QString> LeadConversationStore::advertisedEfforts() const
{
    const auto offer = selectedOffer();
    return MainEffort::advertised(offer ? &*offer : nullptr, mainChoice_ ? mainChoice_->accountID : std::nullopt,
                                  mainChoice_ ? mainChoice_->modelID : std::nullopt);
}

std::optional<QString> LeadConversationStore::connectionIssue() const
{
    const LeadTargetResolution resolved = resolution();
    const LeadTarget* target = resolved.resolved();
    if (!target)
        return std::nullopt;
    // An issue reported for this computer is more exact than the general sentence about staleness,
    // so it is returned first even when the target is also stale.
    const auto issue = runtime_.issues().find(target->host.id);
    if (issue != runtime_.issues().end())
        return issue->second;
    if (target->stale)
        return u"Waiting for this computer's next report. If it stays stale, choose Verify this connection in Settings."_s;
    return std::nullopt;
}

// Only computers whose status is ready are passed to the evaluator as reporting. Without an
// evaluator the result is a default AssistantReadiness.
AssistantReadiness LeadConversationStore::assistantReadiness() const
{
    std::set<QUuid> reporting;
    for (const auto& [host, status] : runtime_.statuses())
        if (status.ready)
            reporting.insert(host);
    if (!readiness_)
        return AssistantReadiness{};
    return readiness_->evaluate(runtime_.rows(), reporting);
}

// ---- Draft and header ----------------------------------------------------------------------

std::optional<QString> LeadConversationStore::conversationScope() const
{
    // A resolved conversation has its own draft scope, and before a start the draft is kept under
    // the start scope. The two are separate keys, so text typed for a first message does not turn
    // up as the draft of a running conversation.
    const LeadTargetResolution resolved = resolution();
    if (const LeadTarget* target = resolved.resolved())
        return LeadConversationDraft::scopeOf(*target);
    return startDraftScope();
}

std::optional<QString> LeadConversationStore::ownerRequestScope() const
{
    const LeadTargetResolution resolved = resolution();
    const LeadTarget* target = resolved.resolved();
    return target ? ownerRequestScope(*target) : std::nullopt;
}

// Gives no scope without an explicit main choice or for a ravlin lead. Callers take the empty
// result as a sign to leave the outbox and the request passes alone.
std::optional<QString> LeadConversationStore::ownerRequestScope(const LeadTarget& target) const
{
    if (!mainChoice_ || target.session.identity.provider == ravlinLead)
        return std::nullopt;
    return LeadConversationText::ownerRequestScope(LeadConversationDraft::scopeOf(target));
}

// Names the draft for a first message. It exists only while nothing is resolved, a choice is
// stored, and the offer for it has a start action that takes a prompt.
std::optional<QString> LeadConversationStore::startDraftScope() const
{
    if (resolution().resolved() || !mainChoice_)
        return std::nullopt;
    const auto offer = selectedOffer();
    if (!offer || offer->sessionProvider != mainChoice_->sessionProvider)
        return std::nullopt;
    // A lead start carries no prompt, as startSelectedMain() shows, so there is no first message
    // to keep a draft for.
    if (!offer->startAction || *offer->startAction == "lead.start"_L1)
        return std::nullopt;
    QString hostPart;
    if (offer->sessionProvider == "velka-main"_L1)
        hostPart = offer->hostScope;
    else
        hostPart = upperUuidText(hostSelection_.value_or(offer->hostID));
    // Missing parts become empty fields and keep their place: host H without account or model
    // gives main-start|H|velka-main||. The effort is not part of the key, so changing it keeps the
    // draft, while changing the account or model moves to another one.
    return QStringList{u"main-start"_s, hostPart, mainChoice_->sessionProvider, mainChoice_->accountID.value_or(QString()),
                       mainChoice_->modelID.value_or(QString())}
        .join(u'|');
}

QString LeadConversationStore::draft() const
{
    const auto scope = conversationScope();
    return scope ? drafts_.in(*scope) : QString();
}

// Text is stored under the scope that holds at this moment. With neither a conversation nor a
// possible start there is no key, and the text is not kept.
void LeadConversationStore::setDraft(const QString& text)
{
    if (const auto scope = conversationScope())
        drafts_.set(text, *scope);
}

// Typing is possible in a running conversation or for a first message, but not while a message is
// being sent.
bool LeadConversationStore::canType() const
{
    return !sender_.sending() && (resolution().resolved() || startDraftScope());
}

MainConversationPresentation LeadConversationStore::presentation() const
{
    const LeadTargetResolution resolved = resolution();
    const LeadTarget* target = resolved.resolved();
    const auto offer = selectedOffer();
    const MainOffer* offered = offer ? &*offer : nullptr;
    MainConversationPresentation p;
    p.title = MainConversationPresentation::titleOf(target, offered);
    p.identityLine = MainConversationPresentation::identityLineOf(target, offered);
    // The wording matches startDraftScope(): a start action other than lead.start takes the typed
    // text as its prompt, so the composer then holds a first message.
    p.composerLabel = !target && offer && offer->startAction && *offer->startAction != "lead.start"_L1
                          ? u"First message"_s
                          : u"Message to "_s + p.title;
    p.sendHelp = u"Send this message to "_s + p.title + u" (Ctrl+Return)"_s;
    p.assistantName = MainConversationPresentation::assistantNameOf(target);
    // The order matters, because several of these can be true at once. Unavailable history comes
    // before loading, loading before a conversation that was not started, and the friendly text
    // remains for one that exists but is empty.
    if (history_.unavailable()) {
        p.emptyTitle = u"No conversation here"_s;
        p.emptyMessage = u"Nothing to show yet."_s;
    } else if (history_.loadingLatest()) {
        p.emptyTitle = u"Reading the conversation"_s;
        p.emptyMessage = u"Loading the latest messages from this computer."_s;
    } else if (!target && (mainChoice_ || offer)) {
        p.emptyTitle = u"Not started"_s;
        p.emptyMessage = u"Start when this computer offers it, or attach a conversation it is already reporting."_s;
    } else {
        p.emptyTitle = u"Nothing said yet"_s;
        p.emptyMessage = u"Say hello below, or wait for your assistant to write first."_s;
    }
    p.modelLine = MainConversationPresentation::modelLineOf(target, mainChoice_ ? &*mainChoice_ : nullptr);
    p.activityLine = activityLine();
    // One approval is shown without a number. Three give the same words followed by a dot and 3,
    // and none leaves the line empty.
    const int approvals = MainConversationPresentation::approvalCount(target ? &target->session : nullptr);
    if (approvals == 1)
        p.approvalLine = u"Approval pending"_s;
    else if (approvals > 1)
        p.approvalLine = u"Approval pending \u00b7 %1"_s.arg(approvals);
    return p;
}

std::optional<std::pair<LeadTarget, LeadConversationKey>> LeadConversationStore::bindForHistory()
{
    // Binding first makes sure that the epoch and the history belong to the target handed out
    // below. Without it a read could begin under the previous conversation.
    bind();
    const LeadTargetResolution resolved = resolution();
    const LeadTarget* found = resolved.resolved();
    if (!found)
        return std::nullopt;
    std::optional<LeadConversationKey> k = key();
    if (!k)
        return std::nullopt;
    // The target is copied because found points at a resolution that ends with this function.
    return std::pair{*found, std::move(*k)};
}

// The parameters are taken by value so that they live in the coroutine frame; references could
// outlive what they refer to while the passes wait.
QCoro::Task<> LeadConversationStore::beforeLatestRead(LeadTarget target, QUuid ticket)
{
    // Every refresh that gets this far gives the owner-request passes their turn; each spaces itself.
    // One scope for both passes, from this target: a rebind while the first awaits must not pair
    // this computer's queue with another conversation's saved requests.
    const std::optional<QString> scope = ownerRequestScope(target);
    if (!scope)
        co_return;
    // The store may be destroyed while the first pass waits. The guard is tested before requests_,
    // a member, is touched again.
    const QPointer guard(this);
    co_await requests_.reconcileOwnerRequests(target, *scope, ticket);
    if (!guard)
        co_return;
    co_await requests_.enqueueCapturedRequests(target, *scope, ticket);
}

void LeadConversationStore::historyMerged(bool applied)
{
    // Also after a refused page, whose messages the decision may have marked.
    evidence_.keepOnly(history_.transcript().messages);
    if (applied)
        viewport_.noteContentChange(false);
}

// An activity row can come from two sources. The lead's own events are searched first, since the
// runtime items have to be projected again for the second search.
bool LeadConversationStore::viewportActivityRow(const QString& rowID) const
{
    const auto& events = activity_.events();
    if (std::any_of(events.begin(), events.end(),
                    [&](const LeadActivityEvent& event) { return event.id == rowID; }))
        return true;
    const auto items = activityItems();
    return std::any_of(items.begin(), items.end(),
                       [&](const RuntimeReplayItem& item) { return ConversationTimeline::runtimeRowID(item) == rowID; });
}

void LeadConversationStore::jumpToLatest()
{
    // Messages held back while the owner was reading are taken into the transcript first, so that
    // the jump is made with them already in place.
    history_.transcript().adoptPendingLatest();
    viewport_.jumpToLatest();
}

std::optional<QString> LeadConversationStore::activityLine() const
{
    const LeadTargetResolution resolved = resolution();
    const LeadTarget* target = resolved.resolved();
    if (!target)
        return std::nullopt;
    std::vector<RuntimeEvent> events;
    bool hasGap = false;
    // A replay item that holds no event stands for a gap. It is remembered as a flag and passed
    // along, so the line is worked out knowing that the events are incomplete.
    for (const RuntimeReplayItem& item : runtime_.replayItems(target->host, target->session.identity)) {
        if (const RuntimeEvent* event = item.event())
            events.push_back(*event);
        else
            hasGap = true;
    }
    return MainActivityText::line(events, hasGap);
}

// ---- Timeline ------------------------------------------------------------------------------

const std::vector<ConversationTimelineRow>& LeadConversationStore::timeline() const
{
    // Read on every change of the store, most of them leaving the rows as they were (a measurement,
    // the owner's scrolling): built again only from other messages, activity or items.
    const bool showsActivity = viewport_.showsActivity();
    // The items are gathered only when activity is shown. With activity hidden, changes in it
    // cannot cause a rebuild.
    std::vector<RuntimeReplayItem> items = showsActivity ? activityItems() : std::vector<RuntimeReplayItem>{};
    TimelineMemo& memo = timelineMemo_;
    // The contents are compared, not just their sizes, so an edited message is noticed as well as
    // a new one. The returned reference stays good until the next call that rebuilds the rows.
    if (memo.built && memo.showsActivity == showsActivity && memo.messages == history_.transcript().messages &&
        (!showsActivity || (memo.leadActivity == activity_.events() && memo.items == items)))
        return memo.rows;
    memo.rows = showsActivity ? ConversationTimeline::build(history_.transcript().messages, true, activity_.events(), items)
                               : ConversationTimeline::build(history_.transcript().messages, false, {}, {});
    memo.built = true;
    memo.showsActivity = showsActivity;
    memo.messages = history_.transcript().messages;
    memo.leadActivity = showsActivity ? activity_.events() : std::vector<LeadActivityEvent>{};
    memo.items = std::move(items);
    // Goes up on a rebuild only, so two equal numbers mean that the rows were not built again in
    // between.
    ++memo.generation;
    return memo.rows;
}

bool LeadConversationStore::hasUnseenMessages() const
{
    return ConversationTimeline::hasUnseen(!history_.transcript().pendingLatest.empty(), viewport_.isFollowingLatest(),
                                           newestOrdinal(), viewport_.seenOrdinal());
}

std::optional<qint64> LeadConversationStore::newestOrdinal() const
{
    if (history_.transcript().messages.empty())
        return std::nullopt;
    // Takes the last element without searching, which relies on the transcript being kept in order
    // with the newest message at the end.
    return history_.transcript().messages.back().ordinal;
}

std::vector<RuntimeReplayItem> LeadConversationStore::activityItems() const
{
    const LeadTargetResolution resolved = resolution();
    const LeadTarget* target = resolved.resolved();
    if (!target)
        return {};
    // The projection is given the messages too, so its result can change with a newly loaded page
    // even when the replay stays the same.
    return MainActivityProjection::items(runtime_.replayItems(target->host, target->session.identity),
                                         history_.transcript().messages);
}

// ---- Start -------------------------------------------------------------------------------

void LeadConversationStore::attachSelectedMain()
{
    // Attaching selects a session that is already reported and sends nothing to the computer. The
    // choice may be a default that is not stored yet, so it is stored further down once a match is
    // certain.
    const auto choice = ensuredChoice();
    if (!choice) {
        startNotice_ = u"Nothing is selected to attach."_s;
        publish();
        return;
    }
    const auto matches = MainSessionBinding::matches(runtime_.rows(), std::nullopt, *choice);
    if (matches.empty()) {
        startNotice_ = u"This computer is not reporting that conversation. Nothing was attached."_s;
        publish();
        return;
    }
    // Computers are counted, not rows. Two matching sessions on host A leave one id and can be
    // attached; one on A and one on B give two ids and are refused.
    std::set<QUuid> computers;
    for (const HostedRuntimeSession* row : matches)
        computers.insert(row->host.id);
    if (computers.size() > 1) {
        startNotice_ = u"More than one computer is reporting that conversation. Choose the computer first."_s;
        publish();
        return;
    }
    setHostSelection(matches.front()->host.id);
    if (!mainChoice_)
        setMainChoice(*choice);
    // The setters clear the notice only when they change something. If this computer and choice
    // were already selected they return early, and an older notice would remain.
    startNotice_.reset();
    publish();
}

QCoro::Task<> LeadConversationStore::requestMainStart()
{
    // A shown confirmation is accepted by pressing start again.
    if (preparedStart_ && preparedStart_->confirmation) {
        startConfirmed_ = true;
        co_await startSelectedMain(true);
    } else {
        // With no confirmation waiting, an earlier acceptance still counts until
        // onSelectionChanged() clears it. The check in startSelectedMain() still shows a start
        // again when it is not the one that was accepted.
        co_await startSelectedMain(startConfirmed_);
    }
}

// Plans a start and then either refuses it, shows it for confirmation, or submits it. The outcome
// goes into startNotice_, and preparedStart_ carries the request from one press to the next.
QCoro::Task<> LeadConversationStore::startSelectedMain(bool confirmed)
{
    const auto offer = selectedOffer();
    auto choice = ensuredChoice();
    if (!offer || !choice) {
        startNotice_ = u"Nothing is selected to start."_s;
        publish();
        co_return;
    }
    choice->launcherProvider = offer->launcher.provider;
    // If the launcher or choice differs from the stored one, this runs onSelectionChanged() and
    // drops the prepared start. An old confirmation then has nothing to match below and the start
    // is shown again. It also has to come before startDraftScope(), which needs a stored choice.
    setMainChoice(*choice);

    const LeadTargetResolution resolved = resolution();
    const LeadTarget* current = resolved.resolved();
    const bool running = current && current->session.identity.provider == offer->sessionProvider;
    const auto scope = startDraftScope();
    const QString prompt = scope ? drafts_.in(*scope) : QString();

    // A refusal also forgets the prepared start, so the next press plans anew and does not take up
    // a start that was turned down.
    const auto refuse = [this](QString sentence) {
        preparedStart_.reset();
        startNotice_ = std::move(sentence);
        publish();
    };
    // The reasons are tested from the least reliable report onwards: stale data says nothing
    // certain about ambiguity, and an ambiguous offer is explained as such before a missing action
    // is.
    if (offer->stale) {
        refuse(u"This computer's last report is stale. Nothing was started."_s);
        co_return;
    }
    if (offer->startAmbiguous) {
        refuse(u"This computer offered more than one way to start, so nothing was chosen. Pick an assistant and "
               u"model, then try again."_s);
        co_return;
    }
    if (!offer->startAction) {
        refuse(MainStartPlanner::idleReason(*offer));
        co_return;
    }

    const QString& action = *offer->startAction;
    MainStartPlan plan;
    if (action == "lead.start"_L1)
        plan = MainStartPlanner::leadStart(*offer, *choice, confirmed, running);
    else if (action == "velka.start"_L1)
        plan = MainStartPlanner::velkaStart(*offer, *choice, prompt, confirmed, running);
    else
        plan = MainStartPlanner::otherStart(*offer, *choice, action, prompt, confirmed, running);

    if (const auto* refused = std::get_if<MainStartPlan::Refused>(&plan.value)) {
        refuse(refused->sentence);
        co_return;
    }
    // The prepared start keeps its identifier while it is the same start and still unsent or open.
    const auto keepsPrepared = [this](const MainStartRequest& request) {
        // A plan comes with a new identifier each time. Keeping the prepared one lets a repeated
        // press refer to the same operation instead of creating a second start.
        return preparedStart_ && sameStartContent(*preparedStart_, request) && reusableStart(*preparedStart_);
    };
    if (const auto* confirm = std::get_if<MainStartPlan::Confirm>(&plan.value)) {
        if (!keepsPrepared(confirm->request))
            preparedStart_ = confirm->request;
        startNotice_ = confirm->request.confirmation;
        publish();
        co_return;
    }

    const MainStartRequest request = std::get<MainStartPlan::Ready>(plan.value).request;
    // If A is prepared and the new plan B has the same content, start is A and passes the test
    // below. If the content differs, start is B, its id is not that of A, and a request that needs
    // confirmation is shown again.
    const MainStartRequest start = keepsPrepared(request) ? *preparedStart_ : request;
    // A confirmation covers the exact start the owner saw; anything else is shown again.
    if (confirmed && request.confirmation && (!preparedStart_ || preparedStart_->operationID != start.operationID)) {
        preparedStart_ = request;
        startNotice_ = request.confirmation;
        publish();
        co_return;
    }
    // Stored before it is sent, so that a press after an unconfirmed answer finds it and sends the
    // same identifier.
    preparedStart_ = start;
    if (!MainStartPlanner::submitPreserves(start)) {
        startNotice_ = u"Start was not sent. Nothing was changed."_s;
        publish();
        co_return;
    }
    publish();
    co_await submitStart(start);
}

// An operation that was not saved has not been sent, so its identifier is free to use. A saved one
// may be used again while it is unresolved; once it has an outcome, a further start needs a new
// identifier.
bool LeadConversationStore::reusableStart(const MainStartRequest& request) const
{
    for (const SavedRuntimeOperation& operation : runtime_.operations())
        if (operation.request.id == request.operationID)
            return operation.unresolved();
    return true;
}

// Sends one prepared start and reports its result. The checks before the send make sure the
// computer is still the one that was planned for, and those after it make sure the answer still
// concerns what is on screen.
QCoro::Task<> LeadConversationStore::submitStart(MainStartRequest request)
{
    const auto offer = selectedOffer();
    if (!offer)
        co_return;
    const auto row = std::find_if(runtime_.rows().begin(), runtime_.rows().end(),
                                  [&](const HostedRuntimeSession& r) { return r.host.id == offer->hostID; });
    if (row == runtime_.rows().end()) {
        startNotice_ = u"That computer is no longer paired. Nothing was started."_s;
        publish();
        co_return;
    }
    const Host computer = row->host;
    const QString scope = LeadConversationText::hostScope(computer);
    // The scope of the computer as it is now is compared with the one the plan was made for. A
    // request without a scope is not held to this test.
    if (request.hostScope && !LeadConversationText::same(*request.hostScope, scope)) {
        startNotice_ = u"The computer connection changed. Review the start again."_s;
        publish();
        co_return;
    }

    const QUuid ticket = epoch_;
    RuntimeStore::Submission submission;
    submission.host = computer;
    submission.target = request.target;
    submission.action = request.action;
    submission.payload = request.payload;
    submission.operationID = request.operationID;
    const QPointer self(this);
    RuntimeStore& runtime = runtime_;
    const auto saved = co_await runtime.submit(std::move(submission));
    if (!self)
        co_return;
    if (!saved) {
        // After a rebind the error belongs to a conversation that is no longer shown, so it is
        // left unsaid.
        if (epoch_ == ticket) {
            const QString description = saved.error().description();
            startNotice_ = description.isEmpty()
                               ? u"Start was not confirmed. Nothing will be started again on its own."_s
                               : description;
            publish();
        }
        co_return;
    }

    // A late answer never describes another start: same binding, launcher and computer address.
    const auto now = selectedOffer();
    if (epoch_ != ticket || !now || !LeadConversationText::sameIdentity(now->launcher, request.target))
        co_return;
    // The rows are read again because they may have changed during the wait. The same host id with
    // a different scope does not count as the same computer connection.
    const bool sameAddress =
        std::any_of(runtime_.rows().begin(), runtime_.rows().end(), [&](const HostedRuntimeSession& r) {
            return r.host.id == now->hostID && LeadConversationText::same(LeadConversationText::hostScope(r.host), scope);
        });
    if (!sameAddress)
        co_return;

    if (request.action != "lead.start"_L1 && saved->receipt && saved->receipt->acknowledged()) {
        if (const auto draftScope = startDraftScope()) {
            const JSONValue* sent = request.payload.member(u"prompt"_s);
            const QString prompt = sent && sent->string() ? *sent->string() : QString();
            // The draft is cleared only if it is still what was sent. If "hello" was sent and the
            // owner has since typed "hello again", the new text stays.
            if (LeadConversationText::same(drafts_.in(*draftScope), prompt))
                drafts_.set(QString(), *draftScope);
        }
    }
    startNotice_ = startResultNotice(*saved);
    publish();
}

// Reads the receipt from the most certain statement to the least. A rejection is tested first,
// then what the computer says about the thread, then a bare acknowledgement; a receipt in another
// state counts as not confirmed.
QString LeadConversationStore::startResultNotice(const SavedRuntimeOperation& operation)
{
    const auto& receipt = operation.receipt;
    if (!receipt)
        return startNotConfirmed;
    if (receipt->state == RuntimeOperationState::rejected)
        return receipt->reason ? u"Start was not accepted. "_s + LeadDelivery::explain(receipt->reason)
                               : u"Start was not accepted."_s;
    // The first test asks whether a boolean is there and the second reads it. An explicit false is
    // thereby told apart from a missing value and means that a new conversation was started.
    if (const JSONValue* kept = receipt->result.member(u"threadKept"_s); kept && kept->boolean())
        return *kept->boolean() ? u"The computer kept the existing conversation."_s
                                : u"The computer started a new conversation."_s;
    if (receipt->acknowledged())
        return u"Start was accepted. The computer has not said whether the conversation was kept."_s;
    return startNotConfirmed;
}

// ---- Decision checks and recovery ----------------------------------------------------------

QList<SavedRuntimeOperation> LeadConversationStore::unconfirmedDecisions() const
{
    const LeadTargetResolution resolved = resolution();
    const LeadTarget* target = resolved.resolved();
    if (!target)
        return {};
    QList<SavedRuntimeOperation> open;
    // Only operations of the resolved session are looked at, so decisions left open in another
    // conversation are not counted here.
    for (const SavedRuntimeOperation& operation : runtime_.operations(target->host, target->session.identity))
        if (operation.unresolved() && ownerDecisionAction(operation.request.action))
            open.push_back(operation);
    return open;
}

QCoro::Task<> LeadConversationStore::checkDecisionStatus()
{
    // One check at a time: the flag is set before the first wait and a second call returns here.
    if (checkingDecisions_)
        co_return;
    const QList<SavedRuntimeOperation> decisions = unconfirmedDecisions();
    if (decisions.isEmpty())
        co_return;
    const LeadTargetResolution resolved = resolution();
    const LeadTarget* resolvedTarget = resolved.resolved();
    if (!resolvedTarget)
        co_return;
    const Host host = resolvedTarget->host;
    const QUuid ticket = epoch_;
    checkingDecisions_ = true;
    publish();

    const QPointer self(this);
    // Used on the exits where the store still exists. When self is null the coroutine just
    // returns, because the flag went away with the store.
    const auto ended = [&] {
        checkingDecisions_ = false;
        publish();
    };
    RuntimeStore& runtime = runtime_;
    for (const SavedRuntimeOperation& decision : decisions) {
        // Tested before each read, so after a rebind the remaining decisions are not asked about
        // on behalf of a conversation that has been left.
        if (epoch_ != ticket) {
            ended();
            co_return;
        }
        // Only read back by the id it was sent with; never sent again.
        co_await runtime.reconcile(decision.id(), host);
        if (!self)
            co_return;
    }
    if (epoch_ != ticket) {
        ended();
        co_return;
    }
    co_await refreshLatest(true);
    if (!self)
        co_return;
    if (epoch_ != ticket) {
        ended();
        co_return;
    }
    // The list is worked out again after the reads and the refresh. One decision still open out of
    // several is enough for the cautious sentence.
    const QString text = unconfirmedDecisions().isEmpty()
                             ? u"This computer confirmed what happened. Nothing was sent again."_s
                             : u"This computer has not confirmed the outcome yet. Nothing was sent again; check "
                               u"again shortly."_s;
    announce(text);
    ended();
}

bool LeadConversationStore::canAllowRecovery() const
{
    return recoverySetting_ && resolution().resolved();
}

// Asks the computer to turn recovery on and reports success only when its reply says so. The flag
// keeps a second request from running beside the first.
QCoro::Task<> LeadConversationStore::allowRecoveryAfterRestarts()
{
    if (allowingRecovery_)
        co_return;
    const LeadTargetResolution resolved = resolution();
    const LeadTarget* target = resolved.resolved();
    if (!target || !recoverySetting_)
        co_return;
    // The local shared pointer keeps the client alive during the wait below, whatever happens to
    // other owners.
    const std::shared_ptr<DriverRuntimeServing> client = recoverySetting_(target->host);
    if (!client)
        co_return;
    const QUuid ticket = epoch_;
    allowingRecovery_ = true;
    publish();

    const QPointer self(this);
    const auto changed = co_await client->setCrossGenerationRecovery(true, {});
    if (!self)
        co_return;
    if (!changed) {
        // The error is shown only in the conversation it was asked from. The flag is cleared in
        // both cases, since otherwise later requests would be turned away.
        if (epoch_ == ticket)
            sender_.setStatus(RecoveryAfterRestarts::failure(changed.error()));
        allowingRecovery_ = false;
        publish();
        co_return;
    }
    if (epoch_ != ticket) {
        allowingRecovery_ = false;
        publish();
        co_return;
    }
    // A successful call is not proof enough. The returned state is read, and if it does not show
    // recovery as on, the owner is told so.
    if (!changed->recoversAcrossGenerations()) {
        sender_.setStatus(u"The computer did not confirm that recovery after restarts is on."_s);
        allowingRecovery_ = false;
        publish();
        co_return;
    }
    sender_.setStatus(u"Recovery after restarts is on. Desk tries held requests again when it next checks them."_s);
    // The held requests are checked again at once, not after the usual spacing.
    requests_.checkHeldRequestsNext();
    publish();
    // The flag stays set during this refresh, so recovery cannot be requested a second time until
    // the refresh ends.
    co_await refreshLatest(true);
    if (!self)
        co_return;
    allowingRecovery_ = false;
    publish();
}

} // namespace pelorin
