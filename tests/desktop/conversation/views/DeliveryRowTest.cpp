// What a delivery row says of each state, and its one-line preview.

#include "desktop/conversation/views/DeliveryRow.h"

#include <gtest/gtest.h>

namespace pelorin {
namespace {

using S = LeadDeliveryState;

// Every delivery gets the same request id, so the tests vary nothing but state and text. The
// default text is one short line with nothing to trim, join or cut, so its preview equals the text
// itself and the state table can compare the two directly.
LeadDelivery deliveryInState(LeadDeliveryState state, QString text = QStringLiteral("Check the nightly build."))
{
    SavedRuntimeOperation operation;
    operation.request.id = QStringLiteral("6f1c2a9e-0000-4000-8000-00000000c0de");
    LeadDelivery d(operation);
    d.state = std::move(state);
    d.text = std::move(text);
    return d;
}

TEST(ConversationDeliveryPresentation, TitleSymbolTintAndCheckByState)
{
    struct Case {
        LeadDeliveryState state;
        const char* title;
        const char* symbol;
        PelorinColorRole tint;
        bool offersCheck;
        bool compact;
    };
    using C = PelorinColorRole;
    // Uncertain is listed with and without a reason because title, symbol, tint and check must not
    // depend on it. The first four states offer a check and use the attention tint; the last three
    // do neither. Acknowledged alone is compact.
    const Case cases[] = {
        {{S::Uncertain{QStringLiteral("lead_target_changed")}}, "Outcome unknown", "questionmark.circle", C::attention,
         true, false},
        {{S::Uncertain{}}, "Outcome unknown", "questionmark.circle", C::attention, true, false},
        {{S::Rejected{QStringLiteral("lead_not_running")}}, "Not sent", "xmark.circle", C::attention, true, false},
        {{S::Unconfirmed{}}, "Not confirmed", "questionmark.circle", C::attention, true, false},
        {{S::Accepted{}}, "Accepted", "clock", C::textSecondary, false, false},
        {{S::Queued{}}, "Queued", "tray.and.arrow.up", C::textSecondary, false, false},
        {{S::Acknowledged{}}, "Delivered", "checkmark.circle", C::textSecondary, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title);
        const LeadDelivery d = deliveryInState(c.state);
        const auto idle = ConversationDeliveryRowState::make(d, false);
        const ConversationDeliveryPresentation& p = idle.presentation;
        EXPECT_EQ(p.title, c.title);
        // The expected detail comes from the state itself, so this holds the row to passing that
        // text on, whatever its wording.
        EXPECT_EQ(p.detail, c.state.detail());
        EXPECT_EQ(p.referenceTitle, "Details for support");
        EXPECT_EQ(p.reference, d.operation.request.id);
        EXPECT_EQ(p.preview, "Check the nightly build.");
        EXPECT_EQ(idle.symbol, c.symbol);
        EXPECT_EQ(idle.tint, c.tint);
        EXPECT_EQ(idle.compact, c.compact);
        EXPECT_EQ(idle.offersCheck, c.offersCheck);
        // With nothing being sent, a check that is offered can also be used, so both flags are
        // compared with the same column.
        EXPECT_EQ(idle.checkEnabled, c.offersCheck);
        EXPECT_EQ(idle.accessibleName, "Delivery: " + p.title + ". " + p.detail);

        // With a send in flight nothing can be checked, but what is offered stays in place.
        const auto sending = ConversationDeliveryRowState::make(d, true);
        EXPECT_EQ(sending.offersCheck, c.offersCheck);
        EXPECT_FALSE(sending.checkEnabled);
    }
}

TEST(ConversationDeliveryPresentation, ThePreviewIsOneLineOfAtMost72Characters)
{
    // Three emoji joined by two zero-width joiners take 8 UTF-16 units, so 72 of them fill 576
    // units and must still come through whole. A limit based on QString::size() would cut after
    // the ninth.
    const QString family = QString::fromUcs4(U"\U0001F468\u200D\U0001F469\u200D\U0001F467");  // one character
    const QString e = QStringLiteral("e\u0301");  // one character, two scalars
    // The ellipsis comes on top of the 72 characters kept, so a preview that was cut is 73
    // characters long.
    const QString ellipsis(QChar(0x2026));
    struct Case {
        const char* name;
        QString text;
        QString preview;
    };
    // The order of cleaning shows in the results. "\r\n" becomes one space, not two, and removed
    // controls leave no space behind. In the last case the raw text has 75 characters, but
    // trimming the line breaks leaves 72, so nothing is cut and no ellipsis is added. Counting
    // before trimming would fail it.
    const Case cases[] = {
        {"72 characters whole", QString(72, u'x'), QString(72, u'x')},
        {"73 characters cut", QString(73, u'x'), QString(72, u'x') + ellipsis},
        {"72 clusters whole", family.repeated(72), family.repeated(72)},
        {"73 clusters cut", e.repeated(73), e.repeated(72) + ellipsis},
        {"line breaks become spaces", QStringLiteral("one\r\ntwo\nthree\rfour"), QStringLiteral("one two three four")},
        {"blank lines at the ends go", QStringLiteral("\n\n  hello  \n\n"), QStringLiteral("hello")},
        {"controls are cleaned first", QStringLiteral("a\u0007b\u202Ec"), QStringLiteral("abc")},
        {"empty", QString(), QString()},
        {"blank", QStringLiteral(" \n\t\n "), QString()},
        {"cut after the ends are trimmed", QStringLiteral("\n\n") + QString(72, u'y') + QStringLiteral("\n"),
         QString(72, u'y')},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ConversationDeliveryPresentation::previewOf(c.text), c.preview);
    }
}

TEST(ConversationDeliveryRowState, TheDeliveredLineNamesThePreviewWhenThereIsOne)
{
    EXPECT_EQ(ConversationDeliveryRowState::make(deliveryInState({S::Acknowledged{}}, QString()), false).compactText,
              "Delivered");
    // This text is not empty, but its preview is. The colon must therefore depend on the preview;
    // a test of the raw text would give "Delivered: " with nothing after it.
    EXPECT_EQ(ConversationDeliveryRowState::make(deliveryInState({S::Acknowledged{}}, "  \n "), false).compactText,
              "Delivered");
    EXPECT_EQ(ConversationDeliveryRowState::make(deliveryInState({S::Acknowledged{}}, "hi\nthere"), false).compactText,
              "Delivered: hi there");
}

} // namespace
} // namespace pelorin
