/*
 * Supplies fixed pictures of the main control bar for the gallery, one for each situation worth
 * seeing. Small builders make hosts, offers and a running session; each entry fills a set of facts
 * from them and passes it through the same MainControlBarState::make that the live bar uses. No
 * store or binder takes part, so the bar's buttons lead nowhere here. The entries are functions
 * without captures, and each call builds new widgets.
 */
#include "desktop/conversation/views/MainControlBarGallery.h"

#include "client/core/Codec.h"
#include "desktop/conversation/views/ConversationHeader.h"
#include "desktop/conversation/views/MainVurezereztorBar.h"

namespace pelorin::gallery {
namespace {

using namespace Qt::StringLiterals;

// Shared by all the pictures, so differences between them come from the facts and not from the
// room they get.
constexpr int controlBarWidth = 560;

// The two hosts need different ids, because the same assistant is offered on both and the id is
// what tells those offers apart.
const Host barStudio{QUuid::fromString(u"{6b1e6a52-1111-4c3e-9a55-0000000000a1}"_s), u"Studio"_s,
                         u"https://studio.example:7443"_s};
const Host barTower{QUuid::fromString(u"{6b1e6a52-2222-4c3e-9a55-0000000000a2}"_s), u"Tower"_s,
                        u"https://tower.example:7443"_s};

// Takes the host as a parameter so that one assistant can appear on two computers with equal
// accounts and models.
MainOffer barOndrelOffer(const Host& host)
{
    MainOffer o;
    o.hostID = host.id;
    o.hostName = host.name;
    o.sessionProvider = u"ondrel-lead"_s;
    o.title = u"Ondrel"_s;
    o.startAction = u"ondrel.start"_s;
    o.capabilities = {u"effort"_s};
    // One account is ready and the other is not and says why, so a picker can show both kinds side
    // by side.
    o.accounts = {MainAccount{u"team"_s, MainAccount::Kind::seat, u"Team seat"_s, true, std::nullopt},
                  MainAccount{u"personal"_s, MainAccount::Kind::seat, u"Personal"_s, false,
                              u"Cooling down until 14:00."_s}};
    MainModel pro;
    pro.id = u"ondrel-pro"_s;
    pro.title = u"Ondrel Pro"_s;
    // Efforts are listed per account id, and only for team. The personal account has no list for
    // this model, and the lite model has none at all.
    pro.efforts = {{u"team"_s, {u"low"_s, u"medium"_s, u"high"_s, u"xhigh"_s}}};
    MainModel lite;
    lite.id = u"ondrel-lite"_s;
    lite.title = u"Ondrel Lite"_s;
    o.models = {pro, lite};
    return o;
}

// Differs from the other offer in listing its efforts as whole combinations in velkaChoices, with
// no effort list on the model and no effort capability.
MainOffer barVelkaOffer()
{
    MainOffer o;
    o.hostID = barStudio.id;
    o.hostName = barStudio.name;
    o.sessionProvider = u"velka-main"_s;
    o.title = u"Velka"_s;
    o.startAction = u"velka.start"_s;
    o.accounts = {MainAccount{u"va"_s, MainAccount::Kind::seat, u"Velka seat"_s, true, std::nullopt}};
    MainModel model;
    model.id = u"v-large"_s;
    model.title = u"Velka Large"_s;
    o.models = {model};
    // Each entry is account, model and effort. The first two must repeat the ids given above
    // exactly; here one account and one model come with two efforts.
    o.velkaChoices = {{u"va"_s, u"v-large"_s, u"high"_s}, {u"va"_s, u"v-large"_s, u"medium"_s}};
    return o;
}

// Builds a target that is already resolved, on the Studio host, with the given provider as the
// session's identity. The provider is what makes the same picture that of one assistant or the
// other.
LeadTargetResolution barRunningAs(const char* provider)
{
    RuntimeSession session;
    session.identity = RuntimeIdentity{u"studio"_s, QString::fromUtf8(provider), u"main-1"_s, u"g1"_s};
    // The result is dereferenced without a test, so this literal has to stay valid JSON.
    session.metadata = *decodeJson<JSONValue>(QByteArray(R"({"state":"running"})"));
    LeadTargetResolution r;
    r.value = LeadTargetResolution::Resolved{LeadTarget{barStudio, session, false, {}}};
    return r;
}

// The bar is returned without a parent, so whoever calls the picture takes it over.
QWidget* controlBarPicture(const MainControlBarFacts& facts)
{
    auto* bar = new MainVurezereztorBar;
    bar->setState(MainControlBarState::make(facts));
    return bar;
}

} // namespace

std::vector<GalleryEntry> mainControlBarGallery()
{
    std::vector<GalleryEntry> entries;
    entries.push_back(
        {u"MainControlBar"_s,
         {{u"choose"_s,
           [] {
               MainControlBarFacts f;
               f.choices.offers = {barOndrelOffer(barStudio), barOndrelOffer(barTower), barVelkaOffer()};
               // The selected offer is a copy of the first one. Setting two unlisted models on it
               // in the next line leaves the entry in the offers list as it was.
               f.choices.selectedOffer = f.choices.offers.front();
               f.choices.selectedOffer->unlistedModels = 2;
               f.choices.hostSelection = barStudio.id;
               // Picks the account that is cooling down, so the picture shows a choice that is
               // made but cannot be used at the moment. Pro at high effort is listed for team
               // only.
               f.choices.mainChoice = MainChoice{u"ondrel-lead"_s, u"ondrel-lead-launcher"_s, u"personal"_s,
                                                 u"ondrel-pro"_s, u"high"_s, std::nullopt};
               return controlBarPicture(f);
           },
           controlBarWidth},
          {u"confirmVelkaStart"_s,
           [] {
               MainControlBarFacts f;
               f.choices.offers = {barVelkaOffer()};
               f.choices.selectedOffer = f.choices.offers.front();
               // Account, model and effort match the first velkaChoices entry, and the notice
               // below names the same model and effort. Change them together.
               f.choices.mainChoice = MainChoice{u"velka-main"_s, u"velka-main-control"_s, u"va"_s, u"v-large"_s,
                                                 u"high"_s, std::nullopt};
               f.startNeedsConfirmation = true;
               f.startNotice = u"Starting begins a new conversation with Velka Large · high effort."_s;
               return controlBarPicture(f);
           },
           controlBarWidth},
          {u"running"_s,
           [] {
               MainControlBarFacts f;
               f.choices.offers = {barOndrelOffer(barStudio)};
               // The current effort, high, is one of the three on offer, and the notice below
               // speaks of the same value.
               f.choices.runningEffort =
                   LeadConversationStore::RunningMainEffort{u"high"_s, {u"low"_s, u"medium"_s, u"high"_s}};
               f.resolution = barRunningAs("ondrel-lead");
               f.stopTarget = true;
               f.startNotice = u"Effort set to High."_s;
               return controlBarPicture(f);
           },
           controlBarWidth},
          {u"unconfirmed"_s,
           [] {
               MainControlBarFacts f;
               // No offers are given, so what shows comes from the running session, the one
               // unconfirmed decision and the shortened history.
               f.resolution = barRunningAs("velka-main");
               f.stopTarget = true;
               f.unconfirmedDecisions = 1;
               f.velkaHistoryTruncated = true;
               return controlBarPicture(f);
           },
           controlBarWidth},
          {u"checking"_s,
           [] {
               // Here no session is resolved and nothing can be stopped; two decisions are
               // unconfirmed and a check of them is under way.
               MainControlBarFacts f;
               f.unconfirmedDecisions = 2;
               f.checkingDecisions = true;
               f.startNotice = u"This computer has not confirmed the outcome yet. Nothing was sent again; check "
                               u"again shortly."_s;
               return controlBarPicture(f);
           },
           controlBarWidth},
          {u"inHeader"_s,
           [] {
               // Shows the bar in its place inside the header. The header's words are written out
               // by hand and not derived from the facts below, so the two have to be kept in
               // agreement.
               auto* header = new ConversationHeader;
               ConversationHeaderState state;
               state.title = u"Velka"_s;
               state.identityLine = u"Studio · main assistant · conversation 9c1e07"_s;
               state.chip = {u"Ready"_s, u"checkmark.circle"_s, PelorinColorRole::success};
               state.modelLine = u"Velka Large · high effort"_s;
               header->setState(state);
               MainControlBarFacts f;
               f.choices.offers = {barVelkaOffer()};
               f.choices.runningEffort = std::nullopt;
               f.resolution = barRunningAs("velka-main");
               f.stopTarget = true;
               f.velkaHistoryTruncated = true;
               auto* bar = new MainVurezereztorBar;
               bar->setState(MainControlBarState::make(f));
               // The bar already has its state when it is handed over, so the header receives it
               // filled.
               header->setControlBar(bar);
               return static_cast<QWidget*>(header);
           },
           controlBarWidth},
          {u"noAccounts"_s,
           [] {
               MainControlBarFacts f;
               // Starts from the full offer and empties it, which leaves the title and host but
               // nothing to pick. It is marked stale before being copied into both the list and
               // the selection, so the two agree.
               MainOffer bare = barOndrelOffer(barStudio);
               bare.accounts.clear();
               bare.models.clear();
               bare.stale = true;
               f.choices.offers = {bare};
               f.choices.selectedOffer = bare;
               return controlBarPicture(f);
           },
           controlBarWidth}}});
    return entries;
}

} // namespace pelorin::gallery
