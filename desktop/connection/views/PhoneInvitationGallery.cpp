/*
 * Builds six fixed pictures of the phone screen for the gallery. Each begins as a set of inputs,
 * goes through the same PhoneInvitationViewState::make as the live screen, and ends in a view made
 * without coordinator or store, so showing it starts none of the view's tasks. Time is the
 * constant phoneGalleryNow throughout, which keeps every remaining time the same from run to run.
 */
#include "desktop/connection/views/PhoneInvitationGallery.h"

#include "design/RecordingAnnouncer.h"
#include "desktop/connection/views/PhoneInvitationView.h"
#include "desktop/loginitem/DeskLoginItem.h"
#include "platform/preferences/InMemoryPreferencesStore.h"

namespace pelorin::gallery {

using namespace Qt::StringLiterals;

namespace {

const Host phoneGalleryComputer{QUuid::fromString(u"5d2a7c10-0000-4000-8000-000000000001"_s), u"Studio"_s,
                                u"https://studio.example:8443"_s};
const QString phoneGalleryOrigin = u"https://studio.tailnet.example"_s;
const QDateTime phoneGalleryNow = QDateTime::fromString(u"2026-12-18T12:00:00.000Z"_s, Qt::ISODateWithMs);

// The common start of all six pictures. The selected computer and the local one share an id, so
// the screen is drawn for the computer it runs on.
PhoneInvitationInputs phoneGalleryInputs(PhoneSetupGuide guide)
{
    PhoneInvitationInputs in;
    in.guide = std::move(guide);
    in.selected = phoneGalleryComputer;
    in.localHostID = phoneGalleryComputer.id;
    in.now = phoneGalleryNow;
    in.name = phoneGalleryComputer.name;
    in.origin = phoneGalleryOrigin;
    return in;
}

PhoneSetupGuide phoneGalleryReady()
{
    PhoneSetupGuide guide;
    guide.phase = PhoneSetupGuide::Phase::ready(phoneGalleryOrigin);
    guide.detail = u"Your iPhone can reach this computer through Tailscale."_s;
    return guide;
}

// The expiry is counted from the fixed now: 287 leaves 4 minutes 47 seconds, and a negative number
// gives an invitation that is already over.
PhoneInvitationInputs phoneGalleryInvited(qint64 secondsLeft)
{
    PhoneInvitationInputs in = phoneGalleryInputs(phoneGalleryReady());
    DevicePairingInvitation invitation;
    invitation.id = QUuid::fromString(u"5d2a7c10-0000-4000-8000-0000000000aa"_s);
    // The invitation keeps the computer's id and name but carries the origin meant for the phone,
    // which differs from the computer's own address above.
    invitation.host = Host{phoneGalleryComputer.id, phoneGalleryComputer.name, phoneGalleryOrigin};
    invitation.hostId = u"0f8fad5b-d9cb-469f-a165-70867728950e"_s;
    // A made-up code: the gallery never shows a real one.
    invitation.code = u"vt_pair_GALLERY-example-code-not-for-pairing_000000"_s;
    invitation.expiresAt = phoneGalleryNow.addSecs(secondsLeft);
    in.invitation = invitation;
    in.attempted = true;
    in.message = PhoneInvitationStore::tailscaleMessage();
    return in;
}

DeskLoginItem& phoneGalleryLoginItem()
{
    // Statics, because the views keep a pointer to the item. The preferences come first, so they
    // are destroyed after the item that was built from them.
    static InMemoryPreferencesStore preferences;
    // The status is fixed and the other operations do nothing, so the gallery cannot change the
    // real login setting.
    static DeskLoginItem item(LoginServicePreference(preferences),
                              DeskLoginItem::Operations{[] { return AutostartEntry::Status::notRegistered; }, [] {},
                                                        [] {}, [] {}, [] {}});
    return item;
}

GalleryState phoneGalleryPicture(const QString& name, const PhoneInvitationInputs& in)
{
    // The state is computed once and copied into the function, which makes a new view at each
    // call. That view has no parent, so the caller has to take it over.
    const PhoneInvitationViewState state = PhoneInvitationViewState::make(in);
    return {name, [state] {
                static RecordingAnnouncer nobody;
                PhoneInvitationView::Surroundings around;
                around.announcer = &nobody;
                around.loginItem = &phoneGalleryLoginItem();
                auto* view = new PhoneInvitationView(nullptr, nullptr, std::move(around));
                // Drawn directly: without a coordinator render returns at once, so nothing
                // replaces this state later.
                view->setState(state);
                return view;
            },
            PhoneInvitationView::width};
}

} // namespace

std::vector<GalleryEntry> phoneInvitationGallery()
{
    GalleryEntry entry{u"PhoneInvitationView"_s, {}};

    PhoneInvitationInputs checking = phoneGalleryInputs(PhoneSetupGuide::checking());
    checking.checkingReachability = true;
    entry.states.push_back(phoneGalleryPicture(u"checking"_s, checking));

    PhoneSetupGuide steps;
    steps.phase = PhoneSetupGuide::Phase::of(PhoneSetupGuide::PhaseKind::needsSetup);
    steps.detail = u"Your iPhone can't reach this computer yet. See https://tailscale.com/kb for help."_s;
    steps.steps = {{1, u"Install Tailscale on this computer and sign in."_s, std::nullopt},
                   {2, u"Open Terminal on this computer: tailscale serve --bg 8443"_s, u"tailscale serve --bg 8443"_s},
                   {3, u"Choose Check again."_s, std::nullopt}};
    PhoneInvitationInputs guide = phoneGalleryInputs(steps);
    guide.copied = u"step 2"_s;
    entry.states.push_back(phoneGalleryPicture(u"guide"_s, guide));

    PhoneInvitationInputs manual = phoneGalleryInputs(PhoneSetupGuide::manualOnly());
    manual.confirmed = true;
    entry.states.push_back(phoneGalleryPicture(u"manual"_s, manual));

    entry.states.push_back(phoneGalleryPicture(u"invitation"_s, phoneGalleryInvited(287)));
    // Five seconds past the expiry, with everything else as in the picture before.
    entry.states.push_back(phoneGalleryPicture(u"expired"_s, phoneGalleryInvited(-5)));

    // The invitation still has two minutes to run, so this picture shows the claimed phone and not
    // an expiry.
    PhoneInvitationInputs paired = phoneGalleryInvited(120);
    paired.pairedPhone = PhoneInvitationStore::PairedPhone{u"Ada's iPhone"_s, true};
    entry.states.push_back(phoneGalleryPicture(u"paired"_s, paired));

    return {entry};
}

} // namespace pelorin::gallery
