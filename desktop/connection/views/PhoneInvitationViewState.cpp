/*
 * Turns one snapshot of inputs into the values the invitation screen draws, without reading a
 * clock or keeping state, so equal inputs give equal results. make() is the centre: it takes the
 * address from addressToInvite(), the link from pairingLink(), the countdown from timeLeft() and
 * its sentences from the word functions further down. The copied marks work by comparing the
 * single remembered key with stepKey() and linkKey(), so the code that records a copy has to use
 * those same keys.
 */
#include "desktop/connection/views/PhoneInvitationViewState.h"

#include <QUrl>

#include <cmath>

namespace pelorin {

using namespace Qt::StringLiterals;
using PhaseKind = PhoneSetupGuide::PhaseKind;

// The manual path is tested before the reported origin, so opening the different-address section
// sets a ready origin aside. With phase ready, differentAddress true and confirmed false the
// result is none, not the reported origin. PhoneInvitationView::create() calls this too, so the
// button and its action follow one rule.
std::optional<QString> PhoneInvitationViewState::addressToInvite(const PhoneInvitationInputs& in)
{
    if (in.guide.phase.kind == PhaseKind::manualOnly || in.differentAddress) {
        // An empty typed text counts: the store refuses it with its own sentence.
        if (in.confirmed)
            return in.origin;
        return std::nullopt;
    }
    if (in.guide.phase.kind == PhaseKind::ready)
        return in.guide.phase.origin;
    // Neither manual nor ready, for example still checking: without an address the create button
    // stays disabled.
    return std::nullopt;
}

// The sample computer is recognised by its base URL, not by its id or name.
PhoneInvitationViewState::Opening PhoneInvitationViewState::opening(const std::optional<Host>& reference)
{
    Opening opening{QString(), u"https://"_s};
    if (!reference || reference->baseURL == Host::demo().baseURL)
        return opening;
    opening.name = reference->name;
    if (const auto origin = PhoneInvitationStore::phoneOrigin(reference->baseURL))
        opening.origin = *origin;
    return opening;
}

std::optional<QString> PhoneInvitationViewState::pairingLink(const DevicePairingInvitation& invitation)
{
    // An invalid date would format as an empty string and put a link without an expiry in the
    // owner's hands, so no link is made.
    if (!invitation.expiresAt.isValid())
        return std::nullopt;
    // The Z in the pattern is quoted text, not a conversion, so toUTC() must come first. An expiry
    // of 14:30 at UTC+2 is written as 12:30:00.000Z; without the call it would read 14:30 and be
    // two hours late.
    const QString expires = invitation.expiresAt.toUTC().toString(u"yyyy-MM-dd'T'HH:mm:ss.zzz'Z'"_s);
    const std::pair<QLatin1StringView, QString> items[] = {
        {"name"_L1, invitation.host.name},     {"url"_L1, invitation.host.baseURL},
        {"hostId"_L1, invitation.hostId},       {"code"_L1, invitation.code},
        {"expiresAt"_L1, expires},
    };
    // Every value fully encoded, so "&", "=", "+" and "#" in a name never split the query.
    QString query;
    for (const auto& [key, value] : items) {
        if (!query.isEmpty())
            query += u'&';
        // Only the values are encoded; the keys are plain ASCII words. A computer named "A&B"
        // gives name=A%26B.
        query += QString(key) + u'=' + QString::fromLatin1(QUrl::toPercentEncoding(value));
    }
    const QUrl url(u"vantra://pair?"_s + query, QUrl::StrictMode);
    if (!url.isValid() || url.scheme() != "vantra"_L1 || url.host() != "pair"_L1 || !url.path().isEmpty())
        return std::nullopt;
    // FullyEncoded keeps the percent-encoding in the returned text; the default format may turn
    // %20 back into a space.
    return url.toString(QUrl::FullyEncoded);
}

// Whole seconds are used, with the fraction dropped, so an invitation with 400 ms left is still
// usable in make() while its text already says "now". A time that has passed gives "now" as well.
QString PhoneInvitationViewState::timeLeft(const QDateTime& now, const QDateTime& at)
{
    const qint64 seconds = now.secsTo(at);
    if (seconds <= 0)
        return u"now"_s;
    if (seconds < 60)
        return seconds == 1 ? u"in 1 second"_s : u"in %1 seconds"_s.arg(seconds);
    // Rounds to the nearest minute with halves going up: 89 seconds is "in 1 minute", 90 is "in 2
    // minutes" and 270 is "in 5 minutes". Seconds below 60 were handled above, so the result is at
    // least 1.
    const auto minutes = static_cast<qint64>(std::lround(double(seconds) / 60.0));
    return minutes == 1 ? u"in 1 minute"_s : u"in %1 minutes"_s.arg(minutes);
}

// Fields not set on a given path keep their defaults from the header, which is how hidden parts
// stay empty.
PhoneInvitationViewState PhoneInvitationViewState::make(const PhoneInvitationInputs& in)
{
    PhoneInvitationViewState state;
    const PhaseKind phase = in.guide.phase.kind;

    state.showsForm = !in.invitation.has_value();
    state.intro = introFor(phase);
    state.showsGetTailscale = phase == PhaseKind::manualOnly;
    if (in.selected) {
        QString line = u"Selected computer: "_s + in.selected->displayName();
        if (phase == PhaseKind::ready)
            line += u" · "_s + in.guide.phase.origin;
        state.selectedLine = line;
        state.selectedHelp = in.selected->name;
    }
    state.name = in.name;
    state.origin = in.origin;
    state.confirmed = in.confirmed;
    state.differentAddress = in.differentAddress;
    // An attempt keeps the form locked even after busy has ended, until the store clears
    // attempted.
    state.locked = in.busy || in.attempted;
    state.manualOnly = phase == PhaseKind::manualOnly;
    state.address = addressToInvite(in);
    state.createTitle = createTitleFor(in.busy, in.attempted);
    // The address is tested for presence, not content: a confirmed but empty typed address still
    // enables the button.
    state.createEnabled = state.address && !state.locked && !in.fixture && in.selected;

    state.guideChecking = phase == PhaseKind::checking;
    // During a check the detail and steps stay empty, so advice from an earlier result is not
    // shown beside the checking text.
    if (!state.guideChecking) {
        state.guideDetail = in.guide.detail;
        state.guideReady = phase == PhaseKind::ready;
        // Since copied holds one key, copying step 2 marks "step 2" and removes the mark from the
        // link or from another step.
        for (const PhoneSetupGuide::Step& step : in.guide.steps)
            state.steps.push_back(Step{step.id, step.text, step.command, in.copied == stepKey(step.id)});
    }
    state.checkAgainEnabled = !state.locked && !in.checkingReachability;
    state.checkingIndicator = in.checkingReachability;

    if (in.invitation) {
        state.invitationName = in.invitation->host.displayName();
        state.invitationHelp = in.invitation->host.name;
        state.invitationAddress = in.invitation->host.baseURL;
    }

    state.progress = in.busy;
    // The store's message is passed on only while the form is showing; once an invitation exists
    // it is dropped here.
    if (!in.invitation)
        state.message = in.message;

    // The order decides what is shown: a paired phone outranks the invitation, even one that has
    // not expired, so the code disappears as soon as a phone is reported. Only a confirmed one is
    // called connected; an unconfirmed one gets the warning text.
    if (in.pairedPhone && in.pairedPhone->confirmed) {
        state.block = Block::paired;
        state.pairedText = pairedTextFor(in.pairedPhone->name);
        // Restarting matters for the machine Desk runs on, so the reminder needs the selected
        // computer to be this one. If either id is unknown it stays hidden.
        state.showsRestartReminder = in.selected && in.localHostID && in.selected->id == *in.localHostID;
    } else if (in.pairedPhone) {
        state.block = Block::newDevice;
        state.pairedText = newDeviceTextFor(in.pairedPhone->name);
    } else if (in.invitation) {
        // Usable means strictly before its expiry, on the store's clock.
        const bool usable = in.now.isValid() && in.invitation->expiresAt > in.now;
        state.link = usable ? pairingLink(*in.invitation) : std::nullopt;
        // The choice rests on the link rather than on usable, so Block::invitation guarantees that
        // link has a value.
        if (state.link) {
            state.block = Block::invitation;
            state.expiresText = expiresTextFor(timeLeft(in.now, in.invitation->expiresAt));
            state.linkCopied = in.copied == linkKey();
        } else {
            state.block = Block::expired;
        }
    }

    state.doneEnabled = !in.busy;
    return state;
}

// ---- words ------------------------------------------------------------------------------------------

QString PhoneInvitationViewState::title()
{
    return u"Connect your iPhone"_s;
}

// The five minutes are fixed wording, not computed from an invitation's expiry, so a change of
// lifetime has to be made here too.
QString PhoneInvitationViewState::introFor(PhaseKind phase)
{
    const QString sentence =
        phase == PhaseKind::manualOnly
            ? u"Create a private invitation that works for five minutes. Your iPhone and this computer need to be on "
              u"the same Tailscale network: install Tailscale on both and sign in to the same account."_s
            : u"Create a private invitation that works for five minutes. Your iPhone uses it to connect to this "
              u"computer."_s;
    return sentence +
           u" You need Pelorin Desk on your iPhone first. It installs through TestFlight while the App Store listing "
           u"isn’t live."_s;
}

// attempted matters only while busy: the access check comes first, then the creation. With busy
// false and attempted true the title is the ordinary one, though make() keeps the button locked.
QString PhoneInvitationViewState::createTitleFor(bool busy, bool attempted)
{
    if (!busy)
        return u"Create phone invitation"_s;
    return attempted ? u"Creating invitation…"_s : u"Checking your access to this computer…"_s;
}

QString PhoneInvitationViewState::checkingGuideText()
{
    return u"Checking how your iPhone can reach this computer…"_s;
}

QString PhoneInvitationViewState::pairedTextFor(const QString& name)
{
    return u"“"_s + name + u"” is connected. You can close this window."_s;
}

QString PhoneInvitationViewState::newDeviceTextFor(const QString& name)
{
    return u"A new device, “"_s + name +
           u"”, connected to this computer while this invitation was open. If it isn't your phone, remove it in "
           u"Paired devices."_s;
}

QString PhoneInvitationViewState::tailscaleLine()
{
    return PhoneInvitationStore::tailscaleMessage() + u" Nothing yet? Check Tailscale is on, on your iPhone."_s;
}

QString PhoneInvitationViewState::scanText()
{
    return u"On your iPhone, open Pelorin Desk, tap Add a computer, then Scan."_s;
}

QString PhoneInvitationViewState::cameraOffText()
{
    return u"Camera off? Use Private invitation link below: copy it, then choose Paste invitation link on your "
           u"iPhone, or send the link to yourself."_s;
}

// Expects the wording of timeLeft(), which brings its own "in": "Expires in 4 minutes." or
// "Expires now."
QString PhoneInvitationViewState::expiresTextFor(const QString& timeLeft)
{
    return u"Expires "_s + timeLeft + u". Keep this code private."_s;
}

QString PhoneInvitationViewState::linkCopiedNote()
{
    return u"Copied. On your iPhone, choose Paste invitation link and paste it, or send the link to yourself."_s;
}

QString PhoneInvitationViewState::expiredText()
{
    return u"Invitation expired. This screen will not create another automatically."_s;
}

QString PhoneInvitationViewState::qrUnavailableText()
{
    return u"QR rendering is unavailable. Use the invitation link below."_s;
}

QString PhoneInvitationViewState::commandCopiedNote()
{
    return u"Copied. Paste it into a terminal, then choose Check again."_s;
}

QString PhoneInvitationViewState::copyCommandLabel(int step)
{
    return u"Copy the terminal command from step "_s + QString::number(step);
}

QString PhoneInvitationViewState::linkAnnouncement()
{
    return u"Copied the invitation link."_s;
}

QString PhoneInvitationViewState::commandAnnouncement()
{
    return u"Copied the command. Paste it into a terminal, then choose Check again."_s;
}

QString PhoneInvitationViewState::connectedAnnouncement(const QString& name)
{
    return name + u" is connected."_s;
}

// A comparison key, not a text for the owner. The "step " prefix keeps it distinct from linkKey().
QString PhoneInvitationViewState::stepKey(int step)
{
    return u"step "_s + QString::number(step);
}

QString PhoneInvitationViewState::linkKey()
{
    return u"link"_s;
}

} // namespace pelorin
