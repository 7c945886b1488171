// A delivery row offscreen: its card and its delivered line, and "Check status", which asks the
// real store (over TLS to the gateway double) to read the receipt again and never sends.

#include "desktop/conversation/views/ConversationDeliveryRow.h"

#include "client/store/DecisionInboxStore.h"
#include "client/store/MultiHostStore.h"
#include "client/store/RavlinRuntimeClient.h"
#include "client/store/RuntimeStore.h"
#include "design/ColorScheme.h"
#include "design/PelorinSymbol.h"
#include "design/PelorinText.h"
#include "desktop/conversation/LeadConversationStore.h"
#include "tests/client/core/async/AsyncTestSupport.h"
#include "tests/client/networking/GatewayDoubleFixtures.h"
#include "tests/client/store/RuntimeStoreTestSeam.h"
#include "tests/desktop/conversation/ConversationFixtures.h"
#include "tests/desktop/conversation/LeadStoreOverTls.h"

#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

namespace pelorin::test {
namespace {

// Fills in just the request id of the operation, with one fixed value, and then sets state and
// text directly. No store or gateway is needed. Deliveries built here share that id, so passing
// several of them to one row stands for one message moving from state to state.
LeadDelivery sentMessage(LeadDeliveryState state, QString text = QStringLiteral("Check the nightly build."))
{
    SavedRuntimeOperation operation;
    operation.request.id = QStringLiteral("0b7c2a9e-0000-4000-8000-00000000c0de");
    LeadDelivery d(operation);
    d.state = std::move(state);
    d.text = std::move(text);
    return d;
}

// Works without a store: the state is made by hand and a press is seen as the `checkRequested`
// signal. The same delivery is then shown again with a send in flight, to compare the two forms of
// the button.
TEST(ConversationDeliveryRowWidget, AnOpenDeliveryOffersItsCheckAndHidesItsReference)
{
    ConversationDeliveryRow row;
    row.resize(480, 160);
    // `isVisible()` is true only when a widget and its parents are shown, so the visibility checks
    // below would fail on a row that was never shown.
    row.show();
    QSignalSpy asked(&row, &ConversationDeliveryRow::checkRequested);
    const LeadDelivery d = sentMessage({LeadDeliveryState::Uncertain{}});
    // The second argument says whether a send is under way. False leaves the check pressable; the
    // same delivery with true, further down, disables it.
    row.setState(ConversationDeliveryRowState::make(d, false));

    EXPECT_TRUE(row.card()->isVisible());
    EXPECT_FALSE(row.compactLine()->isVisible());
    EXPECT_EQ(row.title()->text(), "Outcome unknown");
    EXPECT_EQ(row.preview()->text(), "Check the nightly build.");
    // The expected detail is read from the state itself, so this pins that the row passes the text
    // on, not how it is worded.
    EXPECT_EQ(row.detail()->text(), d.state.detail());
    EXPECT_EQ(row.symbol()->symbolName(), "questionmark.circle");
    EXPECT_EQ(row.accessibleName(), "Delivery: Outcome unknown. " + d.state.detail());

    // The support reference stays folded until asked for.
    EXPECT_EQ(row.referenceToggle()->text(), "Details for support");
    EXPECT_FALSE(row.reference()->isVisible());
    QTest::mouseClick(row.referenceToggle(), Qt::LeftButton);
    EXPECT_TRUE(row.reference()->isVisible());
    EXPECT_EQ(row.reference()->objectName(), "conversation.delivery.reference");
    EXPECT_EQ(row.reference()->text(), d.id());

    // Fatal on failure, because the click below means nothing on a hidden button.
    ASSERT_TRUE(row.check()->isVisible());
    EXPECT_EQ(row.check()->objectName(), "conversation.check." + d.id());
    QTest::mouseClick(row.check(), Qt::LeftButton);
    // Fatal as well: `asked[0][0]` would index an empty spy if no signal had come.
    ASSERT_EQ(asked.size(), 1);
    EXPECT_EQ(asked[0][0].toString(), d.id());

    // While a send is in flight the check is there but cannot be pressed.
    row.setState(ConversationDeliveryRowState::make(d, true));
    EXPECT_TRUE(row.check()->isVisible());
    EXPECT_FALSE(row.check()->isEnabled());
    // Qt does not turn a click on a disabled button into `clicked`, so the count stays at the 1
    // left by the earlier press.
    QTest::mouseClick(row.check(), Qt::LeftButton);
    EXPECT_EQ(asked.size(), 1);
}

// One row goes through Rejected, Queued and Acknowledged, so each step also proves that what the
// previous state showed is put away: first the check button, then the whole card.
TEST(ConversationDeliveryRowWidget, ANewStateTurnsTheRowInPlace)
{
    ConversationDeliveryRow row;
    row.resize(480, 160);
    row.show();
    row.setState(ConversationDeliveryRowState::make(sentMessage({LeadDeliveryState::Rejected{}}), false));
    EXPECT_TRUE(row.check()->isVisible());
    EXPECT_EQ(row.symbol()->symbolName(), "xmark.circle");

    row.setState(ConversationDeliveryRowState::make(sentMessage({LeadDeliveryState::Queued{}}), false));
    EXPECT_FALSE(row.check()->isVisible());
    EXPECT_EQ(row.title()->text(), "Queued");
    EXPECT_EQ(row.symbol()->symbolName(), "tray.and.arrow.up");

    // The text is empty here: the delivered line is checked for its title and detail and does not
    // need the message.
    const LeadDelivery delivered = sentMessage({LeadDeliveryState::Acknowledged{}}, QString());
    row.setState(ConversationDeliveryRowState::make(delivered, false));
    EXPECT_FALSE(row.card()->isVisible());
    EXPECT_TRUE(row.compactLine()->isVisible());
    EXPECT_EQ(row.compactText()->text(), "Delivered");
    // Once the card is hidden the spoken description has to sit on the line that replaced it, in
    // the same "Delivery: title. detail" form the open row uses.
    EXPECT_EQ(row.compactLine()->accessibleName(), "Delivery: Delivered. " + delivered.state.detail());
    // One line, not the height of the card it replaced.
    EXPECT_LT(row.sizeHint().height(), row.card()->sizeHint().height());
}

// A row made on its own and then placed in a light window takes the light colours, parts it
// showed before it was placed included.
TEST(ConversationDeliveryRowWidget, APlacedRowTakesItsWindowsScheme)
{
    // On the heap because `setParent` hands the row to the window, which deletes its children. A
    // row on the stack would still be alive when the window, declared later and so destroyed
    // first, tried to delete it.
    auto* row = new ConversationDeliveryRow;
    // The state comes before the parent on purpose: title and detail already exist with their
    // earlier colours when the row enters the light window.
    row->setState(ConversationDeliveryRowState::make(sentMessage({LeadDeliveryState::Queued{}}), false));
    QWidget window;
    setColorScheme(&window, ColorScheme::light);
    row->setParent(&window);
    window.show();
    // Compares palette entries, not pixels, so the result does not depend on fonts or rendering.
    EXPECT_EQ(row->title()->palette().color(QPalette::WindowText),
              PelorinColors::color(PelorinColorRole::textPrimary, ColorScheme::light));
    EXPECT_EQ(row->detail()->palette().color(QPalette::WindowText),
              PelorinColors::color(PelorinColorRole::textSecondary, ColorScheme::light));
}

class DeliveryRowCheckOverTls : public LeadStoreOverTls {
protected:
    // The base fixture goes first, since binding the lead needs the store and gateway it sets up.
    void SetUp() override
    {
        LeadStoreOverTls::SetUp();
        // A fatal assertion leaves only the function it stands in, so a failed base setup would
        // otherwise carry on into `bindRunningLead()`.
        if (HasFatalFailure())
            return;
        bindRunningLead();
    }
};

// The outcome of the send is unknown, so the row offers "Check status"; pressing it reads that one
// operation again (the computer now reports it queued), and the double sees no second post.
TEST_F(DeliveryRowCheckOverTls, CheckStatusOnlyReadsTheReceiptAgain)
{
    // Has to come before the send: the "uncertain" given to the double here is what leaves the
    // delivery open with an unknown outcome.
    gateway->control("POST", "/lead/receipts",
                     QJsonObject{{"action", "lead.send"}, {"state", "uncertain"}, {"hold", true}});
    store->setDraft("hello");
    settle(store->sender().send());
    const auto open = store->sender().openDeliveries();
    ASSERT_EQ(open.size(), 1u);
    ASSERT_TRUE(std::holds_alternative<LeadDeliveryState::Uncertain>(open[0].state.value));
    const QString id = open[0].id();
    // The baseline for the end of the test: one post, under this delivery's id.
    ASSERT_EQ(posts(), (std::map<QString, int>{{id, 1}}));

    // Takes the receipt the double already holds and changes its state alone, so the other fields
    // still match the send. A missing key anywhere in this chain gives an empty object, which the
    // next assertion catches.
    QJsonObject receipt =
        gateway->control("GET", "/runtime/operations").value("receipts").toObject().value(id).toObject();
    ASSERT_FALSE(receipt.isEmpty());
    receipt["state"] = "applied";
    // Scripted for the path of this one operation. The "applied" in it is what the client later
    // shows as Queued.
    script("/v1/runtime/operations/" + id, QJsonObject{{"json", QJsonObject{{"receipt", receipt}}}});

    ConversationDeliveryRow row;
    bindDeliveryRow(row, *store);
    row.show();
    // `sending()` comes from the store and the send has settled, so the check should be enabled,
    // as asserted before the click.
    row.setState(ConversationDeliveryRowState::make(open[0], store->sender().sending()));
    ASSERT_TRUE(row.check()->isVisible());
    ASSERT_TRUE(row.check()->isEnabled());

    QTest::mouseClick(row.check(), Qt::LeftButton);
    // The read runs over the network after the click returns, so the event loop must turn until
    // the status changes. The optional is tested before it is dereferenced, and on a timeout the
    // last status is printed.
    ASSERT_TRUE(spinUntil([&] { return store->sender().status() && store->sender().status()->startsWith("Queued. "); }))
        << store->sender().status().value_or("(none)").toStdString();
    // Comparing the whole map rules out both a second post under the same id, which would make its
    // count 2, and a post under a new id, which would add an entry.
    EXPECT_EQ(posts(), (std::map<QString, int>{{id, 1}}));
    // Still a single delivery: the receipt changed the existing one and added none.
    ASSERT_EQ(store->sender().deliveries().size(), 1u);
    EXPECT_TRUE(std::holds_alternative<LeadDeliveryState::Queued>(store->sender().deliveries()[0].state.value));
}

} // namespace
} // namespace pelorin::test
