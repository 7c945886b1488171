// What the phone screen shows of its store, its own fields and the desk (tables of states), the
// pairing link it builds, and its QR code read back by a real decoder.

#include "desktop/connection/views/PhoneInvitationQRCode.h"
#include "desktop/connection/views/PhoneInvitationViewState.h"

#include <gtest/gtest.h>

#include <zbar.h>

namespace pelorin::test {
namespace {

using namespace Qt::StringLiterals;
using State = PhoneInvitationViewState;
using Kind = PhoneSetupGuide::PhaseKind;
using Block = State::Block;

// The computer's own address differs from phoneAddress, so a check that expects one of them fails
// if the state picks up the other.
const Host studio{QUuid::fromString(u"aaaaaaaa-0000-4000-8000-000000000001"_s), u"Studio"_s,
                  u"https://studio.example:8443"_s};
const QString phoneAddress = u"https://studio.tailnet.example"_s;
// Tests pass this instant in as the current time instead of reading the real clock, so expiry can
// be checked to the millisecond.
const QDateTime noon = QDateTime::fromString(u"2026-12-18T12:00:00.000Z"_s, Qt::ISODateWithMs);
const QString code = u"vt_pair_"_s + QString(43, u'x');

// Builds an invitation that shares studio's id but carries phoneAddress as its URL. The shared id
// lets the restart reminder be tested by comparing localHostID with studio.id. Passing an invalid
// QDateTime gives an invitation for which no link can be built.
DevicePairingInvitation invitation(QDateTime expiresAt, QString name = u"Studio"_s)
{
    DevicePairingInvitation made;
    made.id = QUuid::fromString(u"cccccccc-0000-4000-8000-000000000003"_s);
    made.host = Host{studio.id, std::move(name), phoneAddress};
    // This is a text id separate from host.id, and it is the one written to the link's hostId
    // parameter.
    made.hostId = u"0f8fad5b-d9cb-469f-a165-70867728950e"_s;
    made.code = code;
    made.expiresAt = std::move(expiresAt);
    return made;
}

// Starts from a factory guide and then replaces only its phase, so the other fields keep what
// manualOnly() or checking() put there. The ready phase goes through its own factory because it
// has to carry the phone address; the other kinds need no extra data.
PhoneSetupGuide guideOf(Kind kind)
{
    PhoneSetupGuide guide = kind == Kind::manualOnly ? PhoneSetupGuide::manualOnly() : PhoneSetupGuide::checking();
    guide.phase = kind == Kind::ready ? PhoneSetupGuide::Phase::ready(phoneAddress) : PhoneSetupGuide::Phase::of(kind);
    return guide;
}

// The baseline that tests change one or two fields of. A typed origin is filled in from the start
// although nothing has confirmed it, so a row that expects no address also proves that unconfirmed
// text is ignored.
PhoneInvitationInputs formInputs(Kind kind)
{
    PhoneInvitationInputs in;
    in.guide = guideOf(kind);
    in.selected = studio;
    in.now = noon;
    in.name = u"Studio"_s;
    in.origin = u"https://typed.example"_s;
    return in;
}

// ---- the creation form ---------------------------------------------------------------------------

TEST(PhoneInvitationViewState, TheCreateButtonNeedsAnAddressAnUnlockedFormAndARealComputer)
{
    // One row per combination of guide phase and form fields. The address and the button are
    // checked separately because a locked form still reports its address: the busy row expects
    // phoneAddress together with a disabled button.
    struct Case {
        const char* name;
        Kind phase;
        std::function<void(PhoneInvitationInputs&)> change;
        // No value means there is no address to use, which keeps the button off. A present but
        // empty string is different: it counts as confirmed, so the button stays on and the
        // refusal is left to the store.
        std::optional<QString> address;
        bool enabled;
        QString title;
    };
    const QString create = u"Create phone invitation"_s;
    const Case cases[] = {
        {"ready: the reported origin", Kind::ready, [](auto&) {}, phoneAddress, true, create},
        {"checking: no address", Kind::checking, [](auto&) {}, std::nullopt, false, create},
        {"needs setup: no address", Kind::needsSetup, [](auto&) {}, std::nullopt, false, create},
        {"unavailable: no address", Kind::unavailable, [](auto&) {}, std::nullopt, false, create},
        {"checking, typed without confirming", Kind::checking, [](auto& in) { in.differentAddress = true; },
         std::nullopt, false, create},
        {"checking, typed and confirmed", Kind::checking,
         [](auto& in) { in.differentAddress = true, in.confirmed = true; }, u"https://typed.example"_s, true, create},
        {"ready, a different confirmed address wins", Kind::ready,
         [](auto& in) { in.differentAddress = true, in.confirmed = true; }, u"https://typed.example"_s, true, create},
        {"manual only needs the confirmation", Kind::manualOnly, [](auto&) {}, std::nullopt, false, create},
        {"manual, confirmed", Kind::manualOnly, [](auto& in) { in.confirmed = true; }, u"https://typed.example"_s,
         true, create},
        {"manual, an empty confirmed address is the store's to refuse", Kind::manualOnly,
         [](auto& in) { in.confirmed = true, in.origin.clear(); }, QString(), true, create},
        {"busy checking access", Kind::ready, [](auto& in) { in.busy = true; }, phoneAddress, false,
         u"Checking your access to this computer…"_s},
        {"busy creating", Kind::ready, [](auto& in) { in.busy = true, in.attempted = true; }, phoneAddress, false,
         u"Creating invitation…"_s},
        {"attempted stays locked", Kind::ready, [](auto& in) { in.attempted = true; }, phoneAddress, false, create},
        {"fixture", Kind::ready, [](auto& in) { in.fixture = true; }, phoneAddress, false, create},
        {"no real computer", Kind::ready, [](auto& in) { in.selected.reset(); }, phoneAddress, false, create},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PhoneInvitationInputs in = formInputs(c.phase);
        // The change has to run after formInputs and before State::make, since the state is
        // computed once from the inputs it is given.
        c.change(in);
        const State state = State::make(in);
        EXPECT_TRUE(state.showsForm);
        // QString compares null and empty strings as equal, so the row with the cleared origin
        // matches QString(). An absent optional would still not match it.
        EXPECT_EQ(state.address, c.address);
        EXPECT_EQ(state.createEnabled, c.enabled);
        EXPECT_EQ(state.createTitle, c.title);
        // The lock depends on these two inputs alone. The row without a selected computer has a
        // disabled create button but is not locked, so checking again stays possible there.
        EXPECT_EQ(state.locked, in.busy || in.attempted);
        EXPECT_EQ(state.checkAgainEnabled, !state.locked);
    }
}

TEST(PhoneInvitationViewState, TheIntroTheLinksAndTheSelectedLineFollowThePhase)
{
    PhoneInvitationInputs manual = formInputs(Kind::manualOnly);
    const State manualState = State::make(manual);
    EXPECT_TRUE(manualState.manualOnly);
    EXPECT_TRUE(manualState.showsGetTailscale);
    // Only the start of the text is compared, so wording after this part can change without
    // breaking the test.
    EXPECT_TRUE(manualState.intro.startsWith(u"Create a private invitation that works for five minutes. Your iPhone "
                                             u"and this computer need to be on the same Tailscale network"_s));
    EXPECT_EQ(manualState.selectedLine, u"Selected computer: Studio"_s);

    const State ready = State::make(formInputs(Kind::ready));
    EXPECT_FALSE(ready.manualOnly);
    EXPECT_FALSE(ready.showsGetTailscale);
    EXPECT_TRUE(ready.intro.startsWith(u"Create a private invitation that works for five minutes. Your iPhone uses it "
                                       u"to connect to this computer. You need Pelorin Desk on your iPhone first."_s));
    // In the ready phase the reported address is appended to the computer's name; in the manual
    // phase above the line ends after the name.
    EXPECT_EQ(ready.selectedLine, u"Selected computer: Studio · "_s + phoneAddress);
    EXPECT_EQ(ready.selectedHelp, u"Studio"_s);

    PhoneInvitationInputs sample = formInputs(Kind::ready);
    // Without a selected computer the line is absent altogether, not an empty string, even though
    // the guide is ready.
    sample.selected.reset();
    EXPECT_EQ(State::make(sample).selectedLine, std::nullopt);
}

TEST(PhoneInvitationViewState, TheGuidePanelShowsStepsAndTheCopiedNoteUnderTheCopiedStepOnly)
{
    PhoneInvitationInputs in = formInputs(Kind::needsSetup);
    in.guide.detail = u"Set up Tailscale."_s;
    // The third field is the command that can be copied. The first step has none, so its expected
    // state below has no command either.
    in.guide.steps = {{1, u"Install Tailscale."_s, std::nullopt},
                      {2, u"Open Terminal on this computer: tailscale up"_s, u"tailscale up"_s},
                      {3, u"Open Terminal on this computer: tailscale serve"_s, u"tailscale serve"_s}};
    // The copied key names the step's number, not its position: "step 2" marks steps[1]. Changing
    // the key moves the mark, so one step at most is marked in the checks below.
    in.copied = u"step 2"_s;
    State state = State::make(in);
    EXPECT_EQ(state.guideDetail, u"Set up Tailscale."_s);
    EXPECT_FALSE(state.guideReady);
    // Stops the test here if the count is wrong, because the lines below index into the vector.
    ASSERT_EQ(state.steps.size(), 3u);
    EXPECT_EQ(state.steps[0], (State::Step{1, u"Install Tailscale."_s, std::nullopt, false}));
    EXPECT_TRUE(state.steps[1].copied);
    EXPECT_FALSE(state.steps[2].copied);
    in.copied = u"step 3"_s;
    state = State::make(in);
    EXPECT_FALSE(state.steps[1].copied);
    EXPECT_TRUE(state.steps[2].copied);

    // While checking nothing of the guide but the checking row shows.
    in.guide.phase = PhoneSetupGuide::Phase::of(Kind::checking);
    // The steps set above are still in the guide, so the empty list below shows that the checking
    // phase hides them. The phase alone does not disable checking again, as the checking rows of
    // the first table show; this flag does.
    in.checkingReachability = true;
    state = State::make(in);
    EXPECT_TRUE(state.guideChecking);
    EXPECT_TRUE(state.steps.empty());
    EXPECT_FALSE(state.checkAgainEnabled);
    EXPECT_TRUE(state.checkingIndicator);
}

TEST(PhoneInvitationViewState, OpeningTakesTheComputersNameAndPhoneAddress)
{
    const struct {
        const char* name;
        std::optional<Host> reference;
        State::Opening opening;
    } cases[] = {
        {"none", std::nullopt, {QString(), u"https://"_s}},
        {"the sample computer", Host::demo(), {QString(), u"https://"_s}},
        {"a trailing slash", Host{studio.id, u"Studio"_s, u"https://studio.example:8443/"_s},
         {u"Studio"_s, u"https://studio.example:8443"_s}},
        {"plain http", Host{studio.id, u"Studio"_s, u"http://studio.example"_s}, {u"Studio"_s, u"https://"_s}},
        {"loopback", Host{studio.id, u"Here"_s, u"https://127.0.0.1:8443"_s}, {u"Here"_s, u"https://"_s}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(State::opening(c.reference), c.opening);
    }
}

// ---- the invitation block ------------------------------------------------------------------------

TEST(PhoneInvitationViewState, TheBlockFollowsThePairedPhoneThenTheExpiryOnTheStoresClock)
{
    using Paired = PhoneInvitationStore::PairedPhone;
    // A paired phone takes precedence over the expiry: the row that expired 20 seconds ago still
    // expects the paired block. The second field of Paired tells a confirmed phone from one
    // inferred from the device list, and selects between Block::paired and Block::newDevice.
    struct Case {
        const char* name;
        std::optional<Paired> paired;
        QDateTime expiresAt;
        // The reminder needs both a confirmed phone and a local id equal to the invitation's host
        // id. The other id, or an inferred device with the matching id, gives no reminder.
        std::optional<QUuid> localHostID;
        Block block;
        bool reminder;
    };
    const QUuid other = QUuid::fromString(u"bbbbbbbb-0000-4000-8000-000000000002"_s);
    // The expiry instant itself counts as expired. With now at noon, an expiry at noon plus one
    // millisecond is usable and an expiry at noon is not.
    const Case cases[] = {
        {"usable", std::nullopt, noon.addSecs(300), std::nullopt, Block::invitation, false},
        {"a millisecond left", std::nullopt, noon.addMSecs(1), std::nullopt, Block::invitation, false},
        {"at the expiry instant", std::nullopt, noon, std::nullopt, Block::expired, false},
        {"expired", std::nullopt, noon.addSecs(-1), std::nullopt, Block::expired, false},
        {"confirmed on this computer's service", Paired{u"Ada's iPhone"_s, true}, noon.addSecs(300), studio.id,
         Block::paired, true},
        {"confirmed on another computer", Paired{u"Ada's iPhone"_s, true}, noon.addSecs(300), other, Block::paired,
         false},
        {"confirmed after the expiry", Paired{u"Ada's iPhone"_s, true}, noon.addSecs(-20), studio.id, Block::paired,
         true},
        {"inferred from the device list", Paired{u"A, B"_s, false}, noon.addSecs(300), studio.id, Block::newDevice,
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PhoneInvitationInputs in = formInputs(Kind::ready);
        in.invitation = invitation(c.expiresAt);
        in.attempted = true;
        // A message is set on purpose; without one, the check that it stays hidden would pass for
        // no reason.
        in.message = PhoneInvitationStore::tailscaleMessage();
        in.pairedPhone = c.paired;
        in.localHostID = c.localHostID;
        const State state = State::make(in);
        EXPECT_FALSE(state.showsForm);
        EXPECT_EQ(state.invitationName, u"Studio"_s);
        EXPECT_EQ(state.invitationAddress, phoneAddress);
        // The store's message never shows while an invitation is held.
        EXPECT_EQ(state.message, std::nullopt);
        EXPECT_EQ(state.block, c.block);
        EXPECT_EQ(state.showsRestartReminder, c.reminder);
        // The link exists only in the invitation block, so an expired or already used invitation
        // leaves nothing to copy or show as a code.
        EXPECT_EQ(state.link.has_value(), c.block == Block::invitation);
    }

    PhoneInvitationInputs paired = formInputs(Kind::ready);
    paired.invitation = invitation(noon.addSecs(300));
    paired.pairedPhone = Paired{u"Ada's iPhone"_s, true};
    EXPECT_EQ(State::make(paired).pairedText, u"“Ada's iPhone” is connected. You can close this window."_s);
    // The name can hold several devices joined by commas. For an inferred device the text asks the
    // user to check it instead of stating that their phone is connected.
    paired.pairedPhone = Paired{u"Ada's iPhone, iPad"_s, false};
    EXPECT_EQ(State::make(paired).pairedText,
              u"A new device, “Ada's iPhone, iPad”, connected to this computer while this invitation was open. If it "
              u"isn't your phone, remove it in Paired devices."_s);
}

TEST(PhoneInvitationViewState, WithoutAnInvitationTheMessageShowsAndDoneFollowsBusy)
{
    PhoneInvitationInputs in = formInputs(Kind::ready);
    in.message = PhoneInvitationStore::noLongerDisplayedMessage();
    // An attempt that left no invitation locks the form but still lets the user close the screen;
    // only busy turns Done off.
    in.attempted = true;
    State state = State::make(in);
    EXPECT_EQ(state.block, Block::empty);
    EXPECT_EQ(state.message, PhoneInvitationStore::noLongerDisplayedMessage());
    EXPECT_TRUE(state.doneEnabled);
    in.busy = true;
    state = State::make(in);
    EXPECT_TRUE(state.progress);
    EXPECT_FALSE(state.doneEnabled);
}

TEST(PhoneInvitationViewState, TheExpiryWordsTheTimeLeftAndTheLinkNoteFollowsTheCopiedKey)
{
    // From a minute upwards the time is rounded to the nearest minute: 271 seconds is 4.52 minutes
    // and reads as 5, while 269 is 4.48 and reads as 4. Below a minute the seconds are counted,
    // and zero reads "now". A count of one takes the singular.
    const struct {
        qint64 seconds;
        const char16_t* words;
    } cases[] = {{300, u"in 5 minutes"}, {271, u"in 5 minutes"}, {269, u"in 4 minutes"}, {89, u"in 1 minute"},
                 {59, u"in 59 seconds"}, {1, u"in 1 second"},  {0, u"now"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.seconds);
        EXPECT_EQ(State::timeLeft(noon, noon.addSecs(c.seconds)), QString::fromUtf16(c.words));
    }

    PhoneInvitationInputs in = formInputs(Kind::ready);
    in.invitation = invitation(noon.addSecs(120));
    in.copied = u"link"_s;
    State state = State::make(in);
    EXPECT_EQ(state.expiresText, u"Expires in 2 minutes. Keep this code private."_s);
    EXPECT_TRUE(state.linkCopied);
    // The key is shared between the link and the guide steps, so copying a step clears the note at
    // the link.
    in.copied = u"step 1"_s;
    EXPECT_FALSE(State::make(in).linkCopied);
}

// ---- the pairing link ----------------------------------------------------------------------------

TEST(PhoneInvitationLink, EveryLinkTheScreenBuildsParsesBackToTheSameInvitation)
{
    // These names hold characters with a meaning inside a link, such as &, =, #, + and %, besides
    // spaces and letters outside ASCII. Without escaping, "Ada & Bob's" would end the name
    // parameter at the ampersand, and a plus sign could come back as a space.
    const QString names[] = {u"Studio"_s, u"Ada & Bob's = Mac+Mini #2"_s, u"Büro 50%"_s, u"Ümlaut ?/:@"_s,
                             QString(80, u'n')};
    for (const QString& name : names) {
        SCOPED_TRACE(name.toStdString());
        // The offset of 300250 ms is five minutes and a quarter second. The fraction makes the
        // expiry comparison below fail if the link kept whole seconds only.
        const DevicePairingInvitation made = invitation(noon.addMSecs(300250), name);
        const std::optional<QString> link = State::pairingLink(made);
        ASSERT_TRUE(link);
        EXPECT_TRUE(link->startsWith(u"vantra://pair?name="_s));
        const auto parsed = DevicePairingInvitation::fromLink(*link);
        ASSERT_TRUE(parsed);
        EXPECT_EQ(parsed->host.name, name);
        EXPECT_EQ(parsed->host.baseURL, phoneAddress);
        EXPECT_EQ(parsed->hostId, made.hostId);
        EXPECT_EQ(parsed->code, made.code);
        EXPECT_EQ(parsed->expiresAt, made.expiresAt);
    }

    // Pins the exact text, including parameter order and escaping, which a round trip alone can't
    // catch if the writer and the parser change together. Noon plus 300250 ms becomes
    // 12:05:00.250Z, with each colon written as %3A.
    const QString link = *State::pairingLink(invitation(noon.addMSecs(300250)));
    EXPECT_EQ(link, u"vantra://pair?name=Studio&url=https%3A%2F%2Fstudio.tailnet.example"
                    u"&hostId=0f8fad5b-d9cb-469f-a165-70867728950e&code="_s +
                        code + u"&expiresAt=2026-12-18T12%3A05%3A00.250Z"_s);
    // An invitation with an invalid expiry gives no link at all, rather than one with an empty
    // expiresAt.
    EXPECT_EQ(State::pairingLink(invitation(QDateTime())), std::nullopt);
}

// ---- the QR code ---------------------------------------------------------------------------------

// What a real decoder reads from the code, drawn with a quiet zone at a few pixels per module.
std::vector<QString> decoded(const QImage& code)
{
    constexpr int scale = 4;
    constexpr int quiet = 4;
    // The quiet zone is counted in modules on both sides and then scaled. A code 21 modules wide
    // gives (21 + 8) * 4 = 116 pixels.
    QImage page((code.width() + 2 * quiet) * scale, (code.height() + 2 * quiet) * scale, QImage::Format_Grayscale8);
    page.fill(255);
    for (int y = 0; y < code.height(); ++y) {
        for (int x = 0; x < code.width(); ++x) {
            // Each dark module becomes a 4 by 4 black square, shifted by the quiet zone, so module
            // (0, 0) starts at pixel (16, 16). Light modules need no drawing because the page is
            // already white.
            if (qGray(code.pixel(x, y)) < 128) {
                for (int dy = 0; dy < scale; ++dy)
                    std::memset(page.scanLine((y + quiet) * scale + dy) + (x + quiet) * scale, 0, scale);
            }
        }
    }
    zbar::ImageScanner scanner;
    // Turns every symbology off before enabling QR codes, so the order matters: the other way
    // round, QR would be disabled as well.
    scanner.set_config(zbar::ZBAR_NONE, zbar::ZBAR_CFG_ENABLE, 0);
    scanner.set_config(zbar::ZBAR_QRCODE, zbar::ZBAR_CFG_ENABLE, 1);
    // Bytes as they are, not guessed into another character set.
    scanner.set_config(zbar::ZBAR_QRCODE, zbar::ZBAR_CFG_BINARY, 1);
    // QImage aligns its scan lines to four bytes, while Y800 data is expected without gaps between
    // rows. Copying width() bytes per row keeps this right even if the scale changes to one that
    // leaves padding.
    QByteArray pixels;
    for (int y = 0; y < page.height(); ++y)
        pixels.append(reinterpret_cast<const char*>(page.constScanLine(y)), page.width());
    // The image refers to the bytes in pixels without copying them, so pixels must stay alive and
    // unchanged until the scan is done.
    zbar::Image image(page.width(), page.height(), "Y800", pixels.constData(), pixels.size());
    // The result is not checked here: if nothing is read, the returned list is empty and the
    // caller's comparison fails.
    scanner.scan(image);
    std::vector<QString> texts;
    for (auto symbol = image.symbol_begin(); symbol != image.symbol_end(); ++symbol)
        texts.push_back(QString::fromUtf8(QByteArray::fromStdString(symbol->get_data())));
    image.set_data(nullptr, 0);
    return texts;
}

TEST(PhoneInvitationQRCode, TheCodeReadsBackAsTheLinkAtOnePixelPerModule)
{
    // The lengths differ widely, from a single letter to a link with a long escaped name, so codes
    // of different sizes are covered.
    const QString texts[] = {
        *State::pairingLink(invitation(noon.addSecs(300))),
        *State::pairingLink(invitation(noon.addSecs(300), u"Ada's Büro & Mac+Mini 🚀"_s + QString(60, u'x'))),
        u"x"_s,
    };
    for (const QString& text : texts) {
        SCOPED_TRACE(text.toStdString());
        const std::optional<QImage> code = qrImage(text);
        ASSERT_TRUE(code);
        // One pixel per module, square, no margin of its own: a finder pattern starts at the corner.
        EXPECT_EQ(code->width(), code->height());
        // A QR code is 17 + 4 * version modules wide, for instance 21 or 25. A margin or scaling
        // would usually break this rule.
        EXPECT_EQ((code->width() - 17) % 4, 0);
        EXPECT_LT(qGray(code->pixel(0, 0)), 128);
        EXPECT_LT(qGray(code->pixel(code->width() - 1, 0)), 128);
        // Comparing with a list of one text also requires that the decoder finds exactly one code.
        EXPECT_EQ(decoded(*code), std::vector<QString>{text});
    }
    // Empty text gives no image, so a caller has to handle the missing value.
    EXPECT_EQ(qrImage(QString()), std::nullopt);
    // More than the largest code holds at level M.
    EXPECT_EQ(qrImage(QString(3000, u'x')), std::nullopt);
}

} // namespace
} // namespace pelorin::test
