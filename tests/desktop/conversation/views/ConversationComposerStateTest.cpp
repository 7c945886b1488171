// The composer's state as tables: the byte counter's edges, the saved requests' symbols and
// offers, and the store's gate shown as it is.

#include "desktop/conversation/views/ConversationComposerState.h"
#include "desktop/conversation/views/ConversationComposerGallery.h"

#include <gtest/gtest.h>

namespace pelorin::test {
namespace {

// Builds an entry under one fixed id, so only the state and the three optional texts differ
// between rows. In the offers table each entry given a tracking text offers the check, and the one
// without any does not.
OwnerOutboxEntry savedRequest(OwnerOutboxEntry::State state, std::optional<QString> tracking = std::nullopt,
                              std::optional<QString> reason = std::nullopt,
                              std::optional<QString> recoveryRequires = std::nullopt)
{
    return gallery::sampleOwnerRequest(QStringLiteral("5E2B0D7A-0000-4000-8000-0000000000A1"), state,
                                       std::move(tracking), std::move(reason), std::move(recoveryRequires));
}

struct CounterCase {
    const char* name;
    QString draft;
    // No value means that no counter is shown at all, which differs from an empty text.
    std::optional<QString> counter;
    // Compared even when there is no counter, so the rows without one expect the secondary colour
    // and not some unset value.
    PelorinColorRole color;
};

class ComposerCounter : public ::testing::TestWithParam<CounterCase> {};

TEST_P(ComposerCounter, CountsUtf8BytesAgainstTheLimit)
{
    // Only the draft is set and the other facts keep their defaults, so counter and colour must
    // follow from the text alone.
    const CounterCase& c = GetParam();
    ConversationComposerFacts facts;
    facts.draft = c.draft;
    const ConversationComposerState state = ConversationComposerState::make(facts);
    EXPECT_EQ(state.counter, c.counter);
    EXPECT_EQ(state.counterColor, c.color);
}

// Both edges are exclusive. 30720 bytes show nothing and 30721 show the counter; 32768 bytes keep
// the quiet colour and 32769 turn it to danger. The euro sign row has 10241 characters, which
// would stay below the threshold if characters were counted, but 10241 times 3 is 30723 bytes and
// the counter appears.
INSTANTIATE_TEST_SUITE_P(
    Edges, ComposerCounter,
    ::testing::Values(
        CounterCase{"empty", QString(), std::nullopt, PelorinColorRole::textSecondary},
        CounterCase{"atThreshold", QString(30720, u'a'), std::nullopt, PelorinColorRole::textSecondary},
        CounterCase{"overThreshold", QString(30721, u'a'), QStringLiteral("30721 of 32768 bytes"),
                    PelorinColorRole::textSecondary},
        CounterCase{"atLimit", QString(32768, u'a'), QStringLiteral("32768 of 32768 bytes"),
                    PelorinColorRole::textSecondary},
        CounterCase{"overLimit", QString(32769, u'a'), QStringLiteral("32769 of 32768 bytes"),
                    PelorinColorRole::danger},
        // 10,241 characters, three bytes each: bytes are counted, not characters.
        CounterCase{"threeByteCharacters", QString(10241, QChar(0x20AC)), QStringLiteral("30723 of 32768 bytes"),
                    PelorinColorRole::textSecondary},
        CounterCase{"noGrouping", QString(40000, u'a'), QStringLiteral("40000 of 32768 bytes"),
                    PelorinColorRole::danger}),
    [](const auto& c) { return std::string(c.param.name); });

struct SymbolCase {
    const char* name;
    OwnerOutboxEntry entry;
    const char* symbol;
};

class OwnerRequestSymbol : public ::testing::TestWithParam<SymbolCase> {};

TEST_P(OwnerRequestSymbol, FollowsStateTrackingAndReason)
{
    // The symbol comes from the entry alone, without the store's recovery flags that the offers
    // further down depend on.
    EXPECT_EQ(ConversationOwnerRequestRowState::symbolOf(GetParam().entry), GetParam().symbol);
}

using OutboxState = OwnerOutboxEntry::State;
// Matched as a whole: a request with the reason "other" keeps the tray.
const QString heldReasonText = QStringLiteral("predecessor_custody_unverified");

// pause.circle needs three things at once: the accepted state, the tracking "uncertain" and the
// held reason. Changing any one of them in the rows brings the tray back. The linked tracking
// needs no partner and wins in an unconfirmed state too, but its spelling must match to the
// letter. Whatever fits neither rule, a failed request included, falls back to the tray.
INSTANTIATE_TEST_SUITE_P(
    Entries, OwnerRequestSymbol,
    ::testing::Values(
        SymbolCase{"saved", savedRequest(OutboxState::saved), "tray"},
        SymbolCase{"acceptedWithoutReceipt", savedRequest(OutboxState::accepted), "tray"},
        SymbolCase{"heldAfterRestart",
                   savedRequest(OutboxState::accepted, QStringLiteral("uncertain"), heldReasonText),
                   "pause.circle"},
        SymbolCase{"uncertainOtherReason",
                   savedRequest(OutboxState::accepted, QStringLiteral("uncertain"), QStringLiteral("other")), "tray"},
        SymbolCase{"uncertainNoReason", savedRequest(OutboxState::accepted, QStringLiteral("uncertain")), "tray"},
        // The held reason counts only for an accepted request.
        SymbolCase{"heldButUnconfirmed",
                   savedRequest(OutboxState::unconfirmed, QStringLiteral("uncertain"), heldReasonText), "tray"},
        SymbolCase{"linked", savedRequest(OutboxState::accepted, QStringLiteral("canonical-task-linked")),
                   "checkmark.circle"},
        SymbolCase{"linkedWhateverTheState",
                   savedRequest(OutboxState::unconfirmed, QStringLiteral("canonical-task-linked")), "checkmark.circle"},
        SymbolCase{"trackingCaseMatters", savedRequest(OutboxState::accepted, QStringLiteral("Canonical-Task-Linked")),
                   "tray"},
        SymbolCase{"failed", savedRequest(OutboxState::accepted, QStringLiteral("failed")), "tray"}),
    [](const auto& c) { return std::string(c.param.name); });

struct OfferCase {
    const char* name;
    OwnerOutboxEntry entry;
    // This flag and the next are what the store says; the four after them are what the row must
    // show.
    bool canAllowRecovery;
    bool allowingRecovery;
    bool offersRecovery;
    // Kept apart from offersRecovery because an offer can be visible yet disabled, as it is while
    // the permission is being asked for.
    bool recoveryEnabled;
    bool offersCheck;
    bool detailUnlimited;
};

class OwnerRequestOffers : public ::testing::TestWithParam<OfferCase> {};

TEST_P(OwnerRequestOffers, RecoveryOnlyWhereTheStoreCanAllowItAndCheckOnlyWithAReceipt)
{
    const OfferCase& c = GetParam();
    const auto row = ConversationOwnerRequestRowState::make(c.entry, c.canAllowRecovery, c.allowingRecovery);
    // Id, title and detail are compared with the entry's own values, so the row must pass them on
    // unchanged.
    EXPECT_EQ(row.id, c.entry.request.clientRequestId);
    EXPECT_EQ(row.title, c.entry.title());
    EXPECT_EQ(row.detail, c.entry.detail());
    EXPECT_EQ(row.offersRecovery, c.offersRecovery);
    EXPECT_EQ(row.recoveryEnabled, c.recoveryEnabled);
    EXPECT_EQ(row.offersCheck, c.offersCheck);
    EXPECT_EQ(row.detailUnlimited, c.detailUnlimited);
}

// Reads heldReasonText while it is being built. Objects at namespace scope in one file are
// initialised in the order they are defined, so this has to stay below that string.
const OwnerOutboxEntry heldWithSetting =
    savedRequest(OutboxState::accepted, QStringLiteral("uncertain"), heldReasonText, QStringLiteral("owner_setting"));

// Recovery is offered when the store can allow it and the entry asks for "owner_setting";
// "owner_review" gets no offer even with the store willing. The full detail text belongs to being
// held and not to the offer, so heldStoreCannotAllow and heldOwnerReview show it without a button.
INSTANTIATE_TEST_SUITE_P(
    Entries, OwnerRequestOffers,
    ::testing::Values(
        OfferCase{"savedNoReceipt", savedRequest(OutboxState::saved), true, false, false, false, false, false},
        OfferCase{"heldOffersRecovery", heldWithSetting, true, false, true, true, true, true},
        OfferCase{"heldWhileAllowing", heldWithSetting, true, true, true, false, true, true},
        OfferCase{"heldStoreCannotAllow", heldWithSetting, false, false, false, false, true, true},
        OfferCase{"heldOwnerReview",
                  savedRequest(OutboxState::accepted, QStringLiteral("uncertain"), heldReasonText,
                               QStringLiteral("owner_review")),
                  true, false, false, false, true, true},
        OfferCase{"linked", savedRequest(OutboxState::accepted, QStringLiteral("canonical-task-linked")), true, false,
                  false, false, true, false}),
    [](const auto& c) { return std::string(c.param.name); });

TEST(ConversationComposerState, AnEmptyStoreShowsOnlyTheEditorAndTheHint)
{
    // Default facts stand for a store that has said nothing yet. Send must come out disabled in
    // that case, so the gate opens only when the store says so.
    const ConversationComposerState state = ConversationComposerState::make(ConversationComposerFacts{});
    EXPECT_TRUE(state.deliveries.empty());
    EXPECT_TRUE(state.ownerRequests.empty());
    EXPECT_FALSE(state.notice);
    EXPECT_FALSE(state.counter);
    EXPECT_FALSE(state.sendStatus);
    EXPECT_FALSE(state.canSend);
    EXPECT_EQ(state.sendTitle, "Send");
    EXPECT_EQ(ConversationComposerState::hint, "Ctrl+Return to send");
}

TEST(ConversationComposerState, ShowsTheGateAsTheStoreGivesIt)
{
    ConversationComposerFacts facts;
    facts.draft = QStringLiteral("hello");
    facts.canType = true;
    // canSend is false here, and the state must not make up a reason of its own for it.
    facts.canSend = false;
    // No reason given: no notice, although Send is off.
    EXPECT_FALSE(ConversationComposerState::make(facts).notice);

    // Nothing but the reason changes, so the notice depends on that text and not on canSend.
    facts.sendUnavailableReason = QStringLiteral("The lead is not running.");
    EXPECT_EQ(ConversationComposerState::make(facts).notice, "The lead is not running.");

    // The title follows sending and the editor follows canType. They are separate facts, so both
    // are set here as a store would give them while a send is under way.
    facts.sending = true;
    facts.canType = false;
    const ConversationComposerState sending = ConversationComposerState::make(facts);
    EXPECT_EQ(sending.sendTitle, QStringLiteral("Sending\u2026"));
    EXPECT_FALSE(sending.canType);
}

} // namespace
} // namespace pelorin::test
