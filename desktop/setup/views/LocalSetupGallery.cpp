#include "desktop/setup/views/LocalSetupGallery.h"

#include "design/RecordingAnnouncer.h"
#include "desktop/loginitem/DeskLoginItem.h"
#include "desktop/setup/views/LocalSetupCard.h"
#include "desktop/setup/views/LoginServiceSettingView.h"
#include "platform/preferences/InMemoryPreferencesStore.h"
#include "desktop/support/DesktopServices.h"

#include <functional>

namespace pelorin::gallery {

using namespace Qt::StringLiterals;

namespace {

// Opens nothing and copies nothing: pictures only.
class LocalSetupGalleryDesktop final : public DesktopServices {
public:
    // Reports success, so a caller that checks the result takes no failure path.
    bool openUrl(const QUrl&) override { return true; }
    bool showFolder(const QString&) override { return true; }
    void copyText(const QString&) override {}
    void showMessage(QWidget*, const QString&, const QString&) override {}
};

constexpr int localSetupGalleryWidth = 560;

// Gives the same values at each call, so the launch status and the transfer in the "transfer"
// state carry equal selections.
CompanionLaunchSelection localSetupGallerySelection()
{
    return CompanionLaunchSelection{"3f2a8a4e-54c1-4f0e-9a55-5f3b8d2c1e77", std::string(64, 'a'), "2026.3.1",
                                    std::string(64, 'b'), std::string(64, 'c'), std::string(64, 'd')};
}

CompanionLaunchStatus localSetupGalleryLaunch(CompanionLaunchPhase phase, CompanionRetirementAvailability retirement)
{
    CompanionLaunchStatus status;
    status.selection = localSetupGallerySelection();
    // Only a launch past available carries an operation: executionAdmitted gets the ID and digest
    // below, while available leaves both as the status starts them.
    if (phase != CompanionLaunchPhase::available) {
        status.operationID = Uuid::parse("0F7B2C1A-9D4E-4B6A-8C3F-2E1D0A9B8C7D");
        status.intentDigest = std::string(64, 'e');
    }
    status.phase = phase;
    status.retirement = retirement;
    return status;
}

// Runs `change` after the defaults are set, so a state can override any of them. `change` is
// called without a check, and an empty std::function would throw, so a state with nothing to alter
// passes a function that does nothing.
LocalGatewaySetupState localSetupGalleryModel(const std::function<void(LocalGatewaySetupState&)>& change)
{
    LocalGatewaySetupState state;
    state.hasRetire = state.hasStop = state.hasLifecycle = state.hasLifecycleStop = state.hasTransfer = true;
    state.hasInitializationJournal = true;
    state.generationResolved = true;
    change(state);
    return state;
}

ConnectionLocalService::CardActions localSetupGalleryActions()
{
    const auto nothing = [] {};
    ConnectionLocalService::CardActions actions;
    actions.enable = actions.connect = actions.settings = actions.refresh = actions.launchAction = nothing;
    actions.retireAction = actions.restartAction = actions.stopAndStartAction = nothing;
    // These two take an argument, so they cannot share `nothing`, which takes none.
    actions.transferAction = [](LocalGatewaySetup::TransferAction) {};
    actions.transferRetainingAction = [](QString) {};
    return actions;
}

GalleryState localSetupGalleryCard(QString name, ConnectionLocalService::State service, bool connected,
                                   std::function<void(LocalGatewaySetupState&)> change)
{
    // The factory runs after this function has returned, so it captures copies; a reference to a
    // parameter would dangle by then.
    return {std::move(name),
            [service, connected, change] {
                // Made at the first call and shared by every card from this factory, whatever its
                // state, so the pointers handed to a card stay valid after the factory returns.
                static LocalSetupGalleryDesktop desktop;
                static RecordingAnnouncer nobody;
                LocalSetupCard::Parts parts;
                // The model is built anew at each call, so two widgets made from one state share
                // no model.
                parts.fixed = localSetupGalleryModel(change);
                parts.actions = localSetupGalleryActions();
                parts.services = &desktop;
                parts.announcer = &nobody;
                auto* card = new LocalSetupCard(std::move(parts));
                // Only the service state and the connected flag differ between pictures; the
                // second fact is false in all of them.
                card->setFacts(ConnectionLocalService::SetupCard::Facts{service, false, connected});
                return card;
            },
            localSetupGalleryWidth};
}

// A login item as the session left it: on or off, and the status the session reports.
GalleryState loginSettingState(QString name, bool on, DeskLoginItem::Status status)
{
    return {std::move(name),
            [on, status] {
                static RecordingAnnouncer nobody;
                auto* preferences = new InMemoryPreferencesStore;
                // Written through a temporary, so the value has to be in the store before the item
                // below gets its own LoginServicePreference over that same store.
                LoginServicePreference(*preferences).setStartAtLogin(on);
                // The first operation answers with the fixed status, captured by value because the
                // item keeps it beyond this call. The other four do nothing.
                auto* item = new DeskLoginItem(LoginServicePreference(*preferences),
                                               DeskLoginItem::Operations{[status] { return status; }, [] {}, [] {},
                                                                         [] {}, [] {}});
                // Has to happen here: a fixture view does not refresh its item when shown, and its
                // constructor draws whatever the item holds at that moment.
                item->refresh();
                auto* view = new LoginServiceSettingView(*item, true, &nobody);
                // The picture's items live as long as its view.
                item->setParent(view);
                QObject::connect(view, &QObject::destroyed, [preferences] { delete preferences; });
                return view;
            },
            localSetupGalleryWidth};
}

} // namespace

std::vector<GalleryEntry> localSetupGallery()
{
    using S = ConnectionLocalService::State;
    using Phase = CompanionLaunchPhase;
    using Retirement = CompanionRetirementAvailability;
    // For states that show the default model as it is.
    const auto same = [](LocalGatewaySetupState&) {};
    GalleryEntry card{u"LocalSetupCard"_s, {}};
    card.states.push_back(localSetupGalleryCard(u"notRegistered"_s, S::notRegistered, false, same));
    card.states.push_back(localSetupGalleryCard(u"setUp"_s, S::enabled, false, [](auto& s) {
        s.needsInitialization = true;
    }));
    card.states.push_back(localSetupGalleryCard(u"readyToStart"_s, S::enabled, false, [](auto& s) {
        s.status = localSetupGalleryLaunch(Phase::available, Retirement::unavailable);
    }));
    // Connected takes two inputs: the flag passed to setFacts, and a launch status past available,
    // which therefore has an operation ID.
    card.states.push_back(localSetupGalleryCard(u"connected"_s, S::enabled, true, [](auto& s) {
        s.status = localSetupGalleryLaunch(Phase::executionAdmitted, Retirement::unavailable);
        s.hasSavedRequest = true;
    }));
    card.states.push_back(localSetupGalleryCard(u"stoppedByRestart"_s, S::enabled, false, [](auto& s) {
        s.status = localSetupGalleryLaunch(Phase::stoppedObserved, Retirement::ready);
        // Reaches into the status assigned just above, so that assignment must come first.
        s.status->stoppedByBootChange = true;
        s.hasSavedRequest = true;
    }));
    card.states.push_back(localSetupGalleryCard(u"stopOldVersion"_s, S::enabled, false, [](auto& s) {
        // Told by flags alone; no launch status is set for this state.
        s.updateAwaitsRestart = s.selectionChanged = s.packageUpdated = true;
        s.hasSavedRequest = true;
    }));
    card.states.push_back(localSetupGalleryCard(u"transfer"_s, S::enabled, false, [](auto& s) {
        s.status = localSetupGalleryLaunch(Phase::available, Retirement::unavailable);
        CompanionTransferStatus transfer;
        transfer.phase = CompanionTransferPhase::waitingForRestart;
        // Differs from the launch operation's ID in its first digit, so the two cannot be mistaken
        // for each other.
        transfer.transferID = Uuid::parse("1F7B2C1A-9D4E-4B6A-8C3F-2E1D0A9B8C7D");
        transfer.fixedService = CompanionFixedServiceState::disabled;
        transfer.sameBoot = true;
        transfer.selection = localSetupGallerySelection();
        s.transferStatus = transfer;
    }));
    // Uses the same unchanged model as notRegistered; only the service state passed in differs.
    card.states.push_back(localSetupGalleryCard(u"failed"_s, S::failed, false, same));

    GalleryEntry setting{u"LoginServiceSettingView"_s, {}};
    // Off pairs a cleared preference with an unregistered item. The three states after it all have
    // the preference on, so only the reported status tells them apart.
    setting.states.push_back(loginSettingState(u"off"_s, false, DeskLoginItem::Status::notRegistered));
    setting.states.push_back(loginSettingState(u"on"_s, true, DeskLoginItem::Status::enabled));
    setting.states.push_back(loginSettingState(u"approval"_s, true, DeskLoginItem::Status::requiresApproval));
    setting.states.push_back(loginSettingState(u"problem"_s, true, DeskLoginItem::Status::notFound));
    return {card, setting};
}

} // namespace pelorin::gallery
