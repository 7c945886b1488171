#include "desktop/conversation/LeadConversationStore.h"

#include "client/core/async/RealClock.h"
#include "client/models/OwnerRequest.h"
#include "client/models/UuidText.h"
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

bool isVelka(const MainOffer& offer)
{
    return offer.sessionProvider == velkaMain;
}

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

} // namespace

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
    if (ownerOutbox_)
        connect(ownerOutbox_, &OwnerOutbox::changed, this, &LeadConversationStore::changed);
}

LeadConversationStore::~LeadConversationStore() = default;

void LeadConversationStore::publish()
{
    emit changed();
}

void LeadConversationStore::announce(const QString& text)
{
    startNotice_ = text;
    ++announcementsSpoken_;
    decisionAnnouncement_ = DeskAnnouncement{announcementsSpoken_, text};
    publish();
}

MonotonicClock& LeadConversationStore::monotonic() const
{
    static RealMonotonicClock system;
    return monotonic_ ? *monotonic_ : system;
}

// ---- Binding -------------------------------------------------------------------------------

std::optional<LeadConversationKey> LeadConversationStore::key() const
{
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

void LeadConversationStore::bind()
{
    const LeadTargetResolution resolved = resolution();
    const LeadTarget* target = resolved.resolved();
    const std::optional<LeadConversationKey> k = target ? LeadConversationText::key(*target) : std::nullopt;
    std::optional<RuntimeIdentity> identity;
    std::optional<QString> generation;
    if (target) {
        identity = target->session.identity;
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
        boundIdentity_ = identity;
        return;
    }

    const bool sameIdentity = identity && boundIdentity_ ? LeadConversationText::sameIdentity(*identity, *boundIdentity_)
                                                         : !identity && !boundIdentity_;
    const bool sameGeneration = LeadConversationText::same(generation, boundProviderGeneration_);
    if (sameKey && sameIdentity && sameGeneration && sameChoice && sameSelection)
        return;

    const bool velkaReset = identity && identity->provider == velkaMain && (!sameIdentity || !sameGeneration);
    boundKey_ = k;
    boundIdentity_ = identity;
    boundProviderGeneration_ = generation;
    boundChoice_ = mainChoice_;
    boundHostSelection_ = hostSelection_;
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

void LeadConversationStore::synchronize()
{
    bind();
    if (ownerOutbox_)
        if (const auto scope = ownerRequestScope())
            ownerOutbox_->load(*scope);
    auto work = LeadWorkObservation::panel(inventory_.unifiedSessions(), now_(), workLimit);
    QDateTime observedAt;
    for (const LeadWorkObservation& row : work)
        if (row.observedAt && row.observedAt->isValid() && (!observedAt.isValid() || *row.observedAt > observedAt))
            observedAt = *row.observedAt;
    if (work != work_ || observedAt != workObservedAt_) {
        work_ = std::move(work);
        workObservedAt_ = observedAt;
        publish();
    }
    viewport_.synchronizeRows();
}

void LeadConversationStore::claimInitialComposerFocus()
{
    if (claimedComposerFocus_)
        return;
    claimedComposerFocus_ = true;
    composerFocusRequest_ = QUuid::createUuid();
    publish();
}

// ---- Choice and resolution -----------------------------------------------------------------

LeadTargetResolution LeadConversationStore::resolution() const
{
    if (mainChoice_)
        return MainSessionBinding::resolve(runtime_.rows(), hostSelection_, *mainChoice_);
    return LeadTargetResolution::resolve(runtime_.rows(), hostSelection_);
}

std::vector<Host> LeadConversationStore::leadHosts() const
{
    std::vector<Host> hosts;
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
    if (hostSelection_ && !resolution().resolved())
        choice.need = LeadHostChoice::Need::recoverMissingSelection;
    else if (choice.hosts.size() >= 2)
        choice.need = LeadHostChoice::Need::chooseAmongComputers;
    else
        choice.need = LeadHostChoice::Need::settled;
    return choice;
}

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

void LeadConversationStore::chooseProvider(const QUuid& hostID, const QString& sessionProvider)
{
    const auto offers = MainCatalog::offers(runtime_.rows(), now_());
    const auto offer = std::find_if(offers.begin(), offers.end(), [&](const MainOffer& o) {
        return o.hostID == hostID && o.sessionProvider == sessionProvider;
    });
    if (offer == offers.end())
        return;
    const MainOffer chosen = *offer;
    setHostSelection(hostID);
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
        for (const MainOffer& offer : offers)
            if (offer.hostID != offers.front().hostID || offer.sessionProvider != offers.front().sessionProvider)
                return std::nullopt;
        return offers.front();
    }
    std::vector<const MainOffer*> candidates;
    for (const MainOffer& offer : offers)
        if (offer.sessionProvider == *wanted && (!hostSelection_ || offer.hostID == *hostSelection_))
            candidates.push_back(&offer);
    if (candidates.empty())
        return std::nullopt;
    if (!hostSelection_)
        for (const MainOffer* offer : candidates)
            if (offer->hostID != candidates.front()->hostID)
                return std::nullopt;
    return *candidates.front();
}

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
        if (!velkaOffers(*offer, accountID, choice->modelID, choice->effortID)) {
            choice->modelID.reset();
            choice->effortID.reset();
        }
    } else if (choice->effortID &&
               !contains(MainEffort::advertised(&*offer, accountID, choice->modelID), *choice->effortID)) {
        choice->effortID.reset();
    }
    choice->route = accountID == "api"_L1 ? std::optional<QString>(u"api"_s) : std::nullopt;
    choice->launcherProvider = offer->launcher.provider;
    setMainChoice(*choice);
}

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

void LeadConversationStore::chooseDefaultEffort()
{
    auto choice = ensuredChoice();
    const auto offer = selectedOffer();
    if (!choice || !offer || isVelka(*offer))
        return;
    choice->effortID.reset();
    setMainChoice(*choice);
}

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
    const auto issue = runtime_.issues().find(target->host.id);
    if (issue != runtime_.issues().end())
        return issue->second;
    if (target->stale)
        return u"Waiting for this computer's next report. If it stays stale, choose Verify this connection in Settings."_s;
    return std::nullopt;
}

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

std::optional<QString> LeadConversationStore::ownerRequestScope(const LeadTarget& target) const
{
    if (!mainChoice_ || target.session.identity.provider == ravlinLead)
        return std::nullopt;
    return LeadConversationText::ownerRequestScope(LeadConversationDraft::scopeOf(target));
}

std::optional<QString> LeadConversationStore::startDraftScope() const
{
    if (resolution().resolved() || !mainChoice_)
        return std::nullopt;
    const auto offer = selectedOffer();
    if (!offer || offer->sessionProvider != mainChoice_->sessionProvider)
        return std::nullopt;
    if (!offer->startAction || *offer->startAction == "lead.start"_L1)
        return std::nullopt;
    QString hostPart;
    if (offer->sessionProvider == "velka-main"_L1)
        hostPart = offer->hostScope;
    else
        hostPart = upperUuidText(hostSelection_.value_or(offer->hostID));
    return QStringList{u"main-start"_s, hostPart, mainChoice_->sessionProvider, mainChoice_->accountID.value_or(QString()),
                       mainChoice_->modelID.value_or(QString())}
        .join(u'|');
}

QString LeadConversationStore::draft() const
{
    const auto scope = conversationScope();
    return scope ? drafts_.in(*scope) : QString();
}

void LeadConversationStore::setDraft(const QString& text)
{
    if (const auto scope = conversationScope())
        drafts_.set(text, *scope);
}

bool LeadConversationStore::canType() const
{
    return !sending() && (resolution().resolved() || startDraftScope());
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
    p.composerLabel = !target && offer && offer->startAction && *offer->startAction != "lead.start"_L1
                          ? u"First message"_s
                          : u"Message to "_s + p.title;
    p.sendHelp = u"Send this message to "_s + p.title + u" (Ctrl+Return)"_s;
    p.assistantName = MainConversationPresentation::assistantNameOf(target);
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
    const int approvals = MainConversationPresentation::approvalCount(target ? &target->session : nullptr);
    if (approvals == 1)
        p.approvalLine = u"Approval pending"_s;
    else if (approvals > 1)
        p.approvalLine = u"Approval pending \u00b7 %1"_s.arg(approvals);
    return p;
}

std::optional<std::pair<LeadTarget, LeadConversationKey>> LeadConversationStore::bindForHistory()
{
    bind();
    const LeadTargetResolution resolved = resolution();
    const LeadTarget* found = resolved.resolved();
    if (!found)
        return std::nullopt;
    std::optional<LeadConversationKey> k = key();
    if (!k)
        return std::nullopt;
    return std::pair{*found, std::move(*k)};
}

QCoro::Task<> LeadConversationStore::beforeLatestRead(LeadTarget target, QUuid ticket)
{
    // Every refresh that gets this far gives the owner-request passes their turn; each spaces itself.
    // One scope for both passes, from this target: a rebind while the first awaits must not pair
    // this computer's queue with another conversation's saved requests.
    const std::optional<QString> scope = ownerRequestScope(target);
    if (!scope)
        co_return;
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
    for (const RuntimeReplayItem& item : runtime_.replayItems(target->host, target->session.identity)) {
        if (const RuntimeEvent* event = item.event())
            events.push_back(*event);
        else
            hasGap = true;
    }
    return MainActivityText::line(events, hasGap);
}

} // namespace pelorin
