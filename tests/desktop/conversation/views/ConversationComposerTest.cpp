// The composer offscreen: Send and Ctrl+Return ask once and only while the gate is open, Return
// is a new line, rows keep their widgets by id, the recovery consent picks the safe choice from
// the keyboard; and over a real store on TLS to the gateway double, fast activations post once and
// "Check status" only reads again.

#include "desktop/conversation/views/ConversationComposer.h"

#include "client/store/DecisionInboxStore.h"
#include "client/store/MultiHostStore.h"
#include "client/store/RavlinRuntimeClient.h"
#include "client/store/RuntimeStore.h"
#include "design/ColorScheme.h"
#include "design/DesktopNotice.h"
#include "design/PelorinSpinner.h"
#include "design/PelorinSymbol.h"
#include "design/PelorinText.h"
#include "design/RecordingAnnouncer.h"
#include "desktop/conversation/LeadConversationStore.h"
#include "desktop/conversation/views/ConversationComposerGallery.h"
#include "desktop/conversation/views/ConversationDeliveryRow.h"
#include "tests/client/core/async/AsyncTestSupport.h"
#include "tests/client/networking/GatewayDoubleFixtures.h"
#include "tests/client/store/RuntimeStoreTestSeam.h"
#include "tests/desktop/conversation/ConversationFixtures.h"
#include "tests/desktop/conversation/LeadStoreOverTls.h"

#include <QApplication>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalSpy>
#include <QVBoxLayout>
#include <QTest>

#include <gtest/gtest.h>

namespace pelorin::test {
namespace {

using gallery::sampleComposerFacts;
using gallery::sampleOwnerRequest;
using RequestState = OwnerOutboxEntry::State;

// Takes the gate as an argument instead of deriving it from the draft, so a test can close Send
// over a text that could otherwise be sent.
ConversationComposerState composerState(bool canSend, QString draft = QStringLiteral("hello"))
{
    return ConversationComposerState::make(sampleComposerFacts(std::move(draft), canSend));
}

LeadDelivery composerDelivery(const char* id, LeadDeliveryState state)
{
    return gallery::sampleDelivery(QString::fromLatin1(id), std::move(state));
}

class ComposerWidget : public ::testing::Test {
protected:
    // The window has to be on screen before a test starts, because isVisible() is false for the
    // children of a hidden window and the clicks need a shown target. The composer is sized by
    // hand since this window has no layout; the scrolling test adds one.
    void SetUp() override
    {
        window.resize(520, 420);
        composer = new ConversationComposer(&window);
        composer->resize(520, 420);
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    }

    // Parent and owner of the composer, which is why the fixture never deletes the pointer below.
    QWidget window;
    ConversationComposer* composer = nullptr;
};

TEST_F(ComposerWidget, SendAndCtrlReturnAskOnceEachOnlyWhileTheGateIsOpen)
{
    // Both spies connect before the first setState, so an edit signal caused by filling in the
    // store's draft would be caught.
    QSignalSpy asked(composer, &ConversationComposer::sendRequested);
    QSignalSpy edited(composer, &ConversationComposer::draftEdited);
    composer->setState(composerState(true));
    EXPECT_EQ(composer->editor()->toPlainText(), "hello");
    EXPECT_EQ(edited.size(), 0);  // the store's own draft is not an edit

    QTest::mouseClick(composer->sendButton(), Qt::LeftButton);
    EXPECT_EQ(asked.size(), 1);

    composer->editor()->setFocus();
    // Ctrl+Return reaches the composer by way of the editor and not the button, so it needs its
    // own proof that it asks once and leaves the text alone.
    QTest::keyClick(composer->editor(), Qt::Key_Return, Qt::ControlModifier);
    EXPECT_EQ(asked.size(), 2);
    EXPECT_EQ(composer->editor()->toPlainText(), "hello");  // no line break went in
    EXPECT_EQ(edited.size(), 0);

    // Plain Return is a new line in the draft, never a send.
    QTest::keyClick(composer->editor(), Qt::Key_Return);
    EXPECT_EQ(asked.size(), 2);
    ASSERT_EQ(edited.size(), 1);
    // The line break lands at the end, and the signal carries the whole new draft, not just the
    // change.
    EXPECT_EQ(edited[0][0].toString(), "hello\n");

    // The draft goes back to "hello" and the gate closes. Both ways of sending are then tried
    // again, because a disabled button stops the click but says nothing about the key.
    composer->setState(composerState(false));
    EXPECT_FALSE(composer->sendButton()->isEnabled());
    QTest::mouseClick(composer->sendButton(), Qt::LeftButton);
    composer->editor()->setFocus();
    QTest::keyClick(composer->editor(), Qt::Key_Return, Qt::ControlModifier);
    EXPECT_EQ(asked.size(), 2);
}

TEST_F(ComposerWidget, ShowsTheStoresGateTextsAndCounter)
{
    // 30721 bytes is the shortest draft that shows a counter. The gate is closed without a reason,
    // so the notice checked below must be absent although Send is off.
    ConversationComposerFacts facts = sampleComposerFacts(QString(30721, u'a'), false);
    facts.canType = false;
    facts.sending = true;
    composer->setState(ConversationComposerState::make(facts));

    EXPECT_EQ(composer->editor()->objectName(), "conversation.composer");
    EXPECT_EQ(composer->editor()->accessibleName(), "Message the lead");
    EXPECT_EQ(composer->editor()->accessibleDescription(), "Return starts a new line. Ctrl+Return sends.");
    EXPECT_FALSE(composer->editor()->isEnabled());
    EXPECT_EQ(composer->sendButton()->objectName(), "conversation.send");
    EXPECT_EQ(composer->sendButton()->text(), QStringLiteral("Sending\u2026"));
    EXPECT_EQ(composer->sendButton()->toolTip(), "Send to the lead");
    // isVisible() also depends on the parents, so this holds only because the fixture has shown
    // the window.
    EXPECT_TRUE(composer->sendingSpinner()->isVisible());
    EXPECT_EQ(composer->hint()->text(), "Ctrl+Return to send");
    // Checked with ASSERT because the text and colour below mean little on a hidden label.
    ASSERT_TRUE(composer->counter()->isVisible());
    EXPECT_EQ(composer->counter()->text(), "30721 of 32768 bytes");
    EXPECT_EQ(composer->counter()->colorRole(), PelorinColorRole::textSecondary);
    EXPECT_EQ(composer->notice(), nullptr);
    EXPECT_FALSE(composer->sendStatus()->isVisible());

    // The same facts are changed and applied to the same composer, so this also proves that an
    // update removes what the earlier state showed: the spinner and the Sending title.
    facts.sending = false;
    facts.draft = QString(32769, u'a');
    facts.sendUnavailableReason = QStringLiteral("Too long to send.");
    facts.sendStatus = QStringLiteral("Queued. The lead will read it next.");
    composer->setState(ConversationComposerState::make(facts));
    EXPECT_EQ(composer->sendButton()->text(), "Send");
    EXPECT_FALSE(composer->sendingSpinner()->isVisible());
    EXPECT_EQ(composer->counter()->colorRole(), PelorinColorRole::danger);
    // The notice widget exists only while there is a reason. The null check has to stop the test
    // before the pointer is used.
    ASSERT_NE(composer->notice(), nullptr);
    EXPECT_TRUE(composer->notice()->isVisible());
    EXPECT_EQ(composer->notice()->message(), "Too long to send.");
    EXPECT_EQ(composer->notice()->kind(), PelorinNotice::Kind::info);
    ASSERT_TRUE(composer->sendStatus()->isVisible());
    EXPECT_EQ(composer->sendStatus()->objectName(), "conversation.sendStatus");
    // The accessible name puts the label in front of the status, so the sentence makes sense when
    // it is read out on its own.
    EXPECT_EQ(composer->sendStatus()->accessibleName(), "Send status: Queued. The lead will read it next.");

    // The editor grows to its highest and no further however long the draft.
    EXPECT_EQ(composer->editor()->parentWidget()->height(), 170);
    // With an empty draft the editor's face shrinks back from 170 to its lowest height of 68, so
    // growth is not kept from an earlier text. The send status stays in the facts; only the draft
    // and the reason are cleared.
    facts.draft.clear();
    facts.sendUnavailableReason.reset();
    composer->setState(ConversationComposerState::make(facts));
    EXPECT_EQ(composer->notice(), nullptr);
    EXPECT_FALSE(composer->counter()->isVisible());
    EXPECT_EQ(composer->editor()->parentWidget()->height(), 68);
}

TEST_F(ComposerWidget, RowsKeepTheirWidgetsByIdInTheStoresOrder)
{
    using S = LeadDeliveryState;
    ConversationComposerFacts facts;
    // op-1 is queued and op-2 uncertain, and both rows are kept in variables so that the same
    // pointers can be compared after the next update.
    facts.openDeliveries = {composerDelivery("op-1", {S::Queued{}}), composerDelivery("op-2", {S::Uncertain{}})};
    facts.ownerRequests = {sampleOwnerRequest(QStringLiteral("REQ-1"), RequestState::saved),
                           sampleOwnerRequest(QStringLiteral("REQ-2"), RequestState::accepted,
                                              QStringLiteral("non-actionable"))};
    composer->setState(ConversationComposerState::make(facts));
    const auto deliveries = composer->deliveryRows();
    const auto requests = composer->ownerRequestRows();
    ASSERT_EQ(deliveries.size(), 2u);
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0]->objectName(), "conversation.ownerRequest.REQ-1");
    // No receipt, no check; a receipt always offers it.
    EXPECT_FALSE(requests[0]->check()->isVisible());
    ASSERT_TRUE(requests[1]->check()->isVisible());
    QSignalSpy checked(composer, &ConversationComposer::ownerRequestCheckRequested);
    // Clicks the second row on purpose: a signal that carried the wrong row's id would show here.
    QTest::mouseClick(requests[1]->check(), Qt::LeftButton);
    ASSERT_EQ(checked.size(), 1);
    EXPECT_EQ(checked[0][0].toString(), "REQ-2");
    QSignalSpy deliveryChecked(composer, &ConversationComposer::deliveryCheckRequested);
    QTest::mouseClick(deliveries[1]->check(), Qt::LeftButton);
    ASSERT_EQ(deliveryChecked.size(), 1);
    EXPECT_EQ(deliveryChecked[0][0].toString(), "op-2");

    // A new order and one gone: the same widgets, moved; the gone one freed.
    QPointer<ConversationDeliveryRow> first = deliveries[0];
    // op-1 leaves, op-2 moves from second to first place and op-3 is new, so one update covers
    // removal, moving and creation.
    facts.openDeliveries = {composerDelivery("op-2", {S::Uncertain{}}), composerDelivery("op-3", {S::Queued{}})};
    facts.ownerRequests = {
        sampleOwnerRequest(QStringLiteral("REQ-2"), RequestState::accepted, QStringLiteral("non-actionable"))};
    composer->setState(ConversationComposerState::make(facts));
    const auto after = composer->deliveryRows();
    ASSERT_EQ(after.size(), 2u);
    // The same pointer as before means that op-2 kept its widget, along with anything the widget
    // holds such as the focus.
    EXPECT_EQ(after[0], deliveries[1]);
    EXPECT_NE(after[1], deliveries[0]);
    // A QPointer turns null when its object is destroyed, which a plain pointer could not show. No
    // event loop has run since setState, so the row has to be deleted within that call and not
    // later.
    EXPECT_TRUE(first.isNull());
    EXPECT_EQ(composer->ownerRequestRows(), std::vector{requests[1]});
    // The list's order alone does not prove the order on screen, so the positions are compared
    // too.
    EXPECT_LT(after[0]->geometry().top(), after[1]->geometry().top());
}

// However many deliveries wait and however short the composer, the editor's face and Send keep
// their size: the rows scroll in a list of their own, asking for a card and a half at most, keeping
// a card's first lines at least, with the newest row in sight.
TEST_F(ComposerWidget, DeliveryRowsScrollWhileTheEditorAndSendKeepTheirSize)
{
    using S = LeadDeliveryState;
    // The fixture's window does not pass its size on, so a layout is added here to make the
    // composer follow each window height tried below.
    auto* layout = new QVBoxLayout(&window);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(composer);
    QScrollArea* rows = composer->rowsArea();
    composer->setState(ConversationComposerState::make(ConversationComposerFacts{}));
    layout->activate();
    EXPECT_FALSE(rows->isVisible()) << "an empty list leaves no gap";
    // The least height with no rows is the baseline. Once rows exist, the composer may need only
    // rowsLeastHeight and 10 more than this, whether one delivery waits or six.
    const int bare = composer->minimumSizeHint().height();

    // The counts run upwards on one composer, so each round also tests adding rows to a list that
    // is already laid out and scrolled.
    for (const int count : {1, 3, 6}) {
        ConversationComposerFacts facts;
        for (int i = 0; i < count; ++i)
            facts.openDeliveries.push_back(
                composerDelivery(QStringLiteral("op-%1").arg(i).toLatin1().constData(), {S::Accepted{}}));
        composer->setState(ConversationComposerState::make(facts));
        // Both hints are read after setState because they depend on the rows just added.
        const int least = composer->minimumSizeHint().height();
        const int ideal = composer->sizeHint().height();
        // Covers the tightest height, one halfway, the preferred one and one with 200 to spare.
        // The spare room must not go to the rows, which stay within rowsIdealHeight.
        for (const int height : {least, (least + ideal) / 2, ideal, ideal + 200}) {
            SCOPED_TRACE(testing::Message() << count << " deliveries, the composer " << height << " high");
            window.resize(520, height);
            // Resizes and layout requests travel as events, so the first pass delivers the resize,
            // activate() applies the layout, and the second pass lets the scroll area settle.
            // Measuring earlier could read the sizes of the previous round.
            QApplication::processEvents();
            layout->activate();
            QApplication::processEvents();
            const int content = rows->widget()->height();
            EXPECT_EQ(composer->height(), height);
            EXPECT_GE(composer->editor()->parentWidget()->height(), 68);
            EXPECT_GE(composer->sendButton()->height(), composer->sendButton()->sizeHint().height());
            EXPECT_LE(rows->height(), ConversationComposer::rowsIdealHeight);
            // The smaller of the two is the bound because a list shorter than rowsLeastHeight has
            // no need to fill it.
            EXPECT_GE(rows->height(), std::min(content, ConversationComposer::rowsLeastHeight));
            // Only content taller than the viewport has anything to scroll. The newest row is the
            // last one, so it is in sight when the bar stands at its maximum.
            if (content > rows->viewport()->height()) {
                EXPECT_EQ(rows->verticalScrollBar()->value(), rows->verticalScrollBar()->maximum())
                    << "the newest row is out of sight";
            }
        }
        // The rows never make the composer need more than a card's first lines of room.
        EXPECT_LE(composer->minimumSizeHint().height(), bare + ConversationComposer::rowsLeastHeight + 10);
    }
}

// The editor paints no face of its own, so its text must follow the scheme both ways.
TEST_F(ComposerWidget, EditorTextFollowsTheScheme)
{
    for (const ColorScheme scheme : {ColorScheme::light, ColorScheme::dark}) {
        // Set on the window and read from the editor, so the colour has to travel down to it.
        // Going from light to dark on one widget shows that the text is updated and not just right
        // at the start.
        setColorScheme(&window, scheme);
        EXPECT_EQ(composer->editor()->palette().color(QPalette::Active, QPalette::Text),
                  PelorinColors::color(PelorinColorRole::textPrimary, scheme));
    }
}

// The held request's offer opens the consent dialog; the keyboard's choices allow nothing.
TEST_F(ComposerWidget, RecoveryConsentAllowsOnlyOnAnExplicitClick)
{
    // An offer needs all of this together: accepted, uncertain, the held reason, "owner_setting"
    // and the store's canAllowRecovery.
    ConversationComposerFacts facts;
    facts.ownerRequests = {sampleOwnerRequest(QStringLiteral("REQ-H"), RequestState::accepted,
                                              QStringLiteral("uncertain"),
                                              QStringLiteral("predecessor_custody_unverified"),
                                              QStringLiteral("owner_setting"))};
    facts.canAllowRecovery = true;
    composer->setState(ConversationComposerState::make(facts));
    ConversationOwnerRequestRow* row = composer->ownerRequestRows().at(0);
    EXPECT_EQ(row->symbol()->symbolName(), "pause.circle");
    EXPECT_EQ(row->detail()->maximumHeight(), QWIDGETSIZE_MAX);  // the whole explanation
    QPushButton* offer = row->allowRecovery();
    ASSERT_TRUE(offer->isVisible());
    EXPECT_EQ(offer->objectName(), "conversation.ownerRequest.allowRecovery.REQ-H");
    QSignalSpy allowed(composer, &ConversationComposer::recoveryAllowed);

    // Used for three separate openings. It checks with EXPECT because ASSERT returns no value and
    // cannot stand in a function that returns a pointer; each caller asserts that the result is
    // not null.
    const auto openDialog = [&]() -> QMessageBox* {
        QTest::mouseClick(offer, Qt::LeftButton);
        EXPECT_TRUE(composer->confirmingRecovery());
        QMessageBox* shown = composer->recoveryDialog();
        if (shown) {
            EXPECT_TRUE(QTest::qWaitForWindowExposed(shown));
        }
        return shown;
    };

    QMessageBox* dialog = openDialog();
    ASSERT_NE(dialog, nullptr);
    // The dialog is window-modal and is not run in a nested loop, so the click returns and the
    // test can go on to drive it.
    EXPECT_EQ(dialog->windowModality(), Qt::WindowModal);
    EXPECT_EQ(dialog->text(), "Allow recovery after restarts?");
    EXPECT_EQ(dialog->informativeText(), ConversationComposer::recoveryMessage);
    ASSERT_NE(dialog->defaultButton(), nullptr);
    // Return presses the default button and Escape the escape button, so these two decide what a
    // careless key does. Neither of them may be the one that allows recovery.
    EXPECT_EQ(dialog->defaultButton()->text(), "Don't allow recovery");
    ASSERT_NE(dialog->escapeButton(), nullptr);
    EXPECT_EQ(dialog->escapeButton()->text(), "Cancel");
    // A second press while it is open opens no second dialog.
    QTest::mouseClick(offer, Qt::LeftButton);
    // The same pointer shows that the second click neither replaced the open dialog nor stacked
    // another on it.
    EXPECT_EQ(composer->recoveryDialog(), dialog);

    QTest::keyClick(dialog, Qt::Key_Return);
    EXPECT_FALSE(composer->confirmingRecovery());
    EXPECT_EQ(allowed.size(), 0);
    // confirmingRecovery() is false as soon as the key is handled, but the dialog object goes only
    // once events run. Waiting for it keeps the next opening from returning the old dialog.
    ASSERT_TRUE(spinUntil([&] { return composer->recoveryDialog() == nullptr; }));

    dialog = openDialog();
    ASSERT_NE(dialog, nullptr);
    QTest::keyClick(dialog, Qt::Key_Escape);
    EXPECT_FALSE(composer->confirmingRecovery());
    // Still 0 after both keyboard answers. The spy lives through all three openings, so the single
    // signal further down can only come from the explicit click.
    EXPECT_EQ(allowed.size(), 0);
    ASSERT_TRUE(spinUntil([&] { return composer->recoveryDialog() == nullptr; }));

    dialog = openDialog();
    ASSERT_NE(dialog, nullptr);
    // Found by its text because it is neither the default nor the escape button.
    QAbstractButton* allow = nullptr;
    for (QAbstractButton* button : dialog->buttons()) {
        if (button->text() == "Allow recovery")
            allow = button;
    }
    ASSERT_NE(allow, nullptr);
    QTest::mouseClick(allow, Qt::LeftButton);
    EXPECT_EQ(allowed.size(), 1);
    EXPECT_FALSE(composer->confirmingRecovery());

    // While the computer is being asked the offer stays, disabled; without the store's say-so it goes.
    facts.allowingRecovery = true;
    // offer still points at the row's button: the request keeps its id, so its widget is reused
    // and the pointer stays good.
    composer->setState(ConversationComposerState::make(facts));
    EXPECT_TRUE(offer->isVisible());
    EXPECT_FALSE(offer->isEnabled());
    // allowingRecovery is still true here, so losing the store's permission outweighs a request
    // under way and takes the button away.
    facts.canAllowRecovery = false;
    composer->setState(ConversationComposerState::make(facts));
    EXPECT_FALSE(offer->isVisible());
}

// ---- Over a real store ---------------------------------------------------------------------

class ComposerOverTls : public LeadStoreOverTls {
protected:
    // Builds the composer over the store that the base fixture prepares. The lead is bound before
    // the binder joins the two, so the composer starts from a store that already has its target.
    void SetUp() override
    {
        LeadStoreOverTls::SetUp();
        // A failed ASSERT in the base SetUp returns only from that function, so without this check
        // the code below would go on with a store that may not exist.
        if (HasFatalFailure())
            return;
        bindRunningLead();

        window = std::make_unique<QWidget>();
        window->resize(520, 420);
        composer = new ConversationComposer(window.get());
        composer->resize(520, 420);
        binder = new ConversationComposerBinder(*composer, *store, announcer);
        window->show();
    }

    void TearDown() override
    {
        // The composer works on the base fixture's store, so the window and its children go before
        // the base takes that store down.
        window.reset();
        LeadStoreOverTls::TearDown();
    }

    // Handed to the binder in SetUp, it keeps what was announced so that tests can read the texts
    // in order.
    RecordingAnnouncer announcer;
    std::unique_ptr<QWidget> window;
    ConversationComposer* composer = nullptr;
    ConversationComposerBinder* binder = nullptr;
};

// The owner types, then clicks Send twice and presses Ctrl+Return within one turn of the event
// loop: the computer is asked once, and the outcome is announced once.
TEST_F(ComposerOverTls, FastActivationsPostOnce)
{
    // Scripted before anything is sent, so the first lead.send already meets an uncertain outcome.
    // The delivery then stays open and its row can be checked at the end.
    gateway->control("POST", "/lead/receipts",
                     QJsonObject{{"action", "lead.send"}, {"state", "uncertain"}, {"hold", true}});
    composer->editor()->setFocus();
    // Typed as keystrokes so that the text takes the whole way from the editor through the binder
    // to the store. The next line reads the draft without waiting, so that step has to be
    // immediate.
    QTest::keyClicks(composer->editor(), "hello");
    EXPECT_EQ(store->draft(), "hello");
    // The composer's own state is awaited and not the store's, since the clicks below act on what
    // the composer shows.
    ASSERT_TRUE(spinUntil([&] { return composer->state().canSend; }));
    EXPECT_TRUE(announcer.announced().isEmpty());

    // No waiting between the three activations: the second and third must be refused before the
    // composer has had a chance to show itself as sending.
    QTest::mouseClick(composer->sendButton(), Qt::LeftButton);
    QTest::mouseClick(composer->sendButton(), Qt::LeftButton);
    QTest::keyClick(composer->editor(), Qt::Key_Return, Qt::ControlModifier);
    // Both halves are needed. Not sending is also true before a send has begun, and the status is
    // what shows that one has ended.
    ASSERT_TRUE(spinUntil([&] { return !store->sender().sending() && store->sender().status().has_value(); }));
    // The composer learns of the outcome through the binder, so it may lag behind the store and
    // gets its own wait.
    ASSERT_TRUE(spinUntil([&] { return composer->state().sendStatus == store->sender().status(); }));

    const auto sent = posts();
    ASSERT_EQ(sent.size(), 1u);
    // The map goes from operation id to number of posts. One entry rules out a second operation,
    // and a count of 1 rules out the same one being posted twice.
    EXPECT_EQ(sent.begin()->second, 1);
    // "Sending…", then the outcome: each change spoken once.
    QStringList spoken = announcer.announced();
    ASSERT_FALSE(spoken.isEmpty());
    EXPECT_EQ(spoken.back(), *store->sender().status());
    // removeDuplicates() returns how many entries it removed, so 0 means that no text was spoken
    // twice. It edits the list in place, which is why it works on a copy.
    EXPECT_EQ(spoken.removeDuplicates(), 0);
    ASSERT_EQ(composer->deliveryRows().size(), 1u);
    // The row on screen carries the id that was posted, which ties what the owner sees to what the
    // gateway received.
    EXPECT_EQ(composer->deliveryRows()[0]->state().operationID, sent.begin()->first);
}

// The outcome is unknown, so the composer's delivery row offers "Check status": pressing it reads
// that one operation again, and the double sees no second post.
TEST_F(ComposerOverTls, CheckStatusOnlyReadsAgain)
{
    gateway->control("POST", "/lead/receipts",
                     QJsonObject{{"action", "lead.send"}, {"state", "uncertain"}, {"hold", true}});
    // The draft is set on the store directly, because this test is about the check and not about
    // typing or the Send button.
    store->setDraft("hello");
    settle(store->sender().send());
    const auto open = store->sender().openDeliveries();
    ASSERT_EQ(open.size(), 1u);
    // Kept because the same id finds the receipt, names the path to script and is the key expected
    // among the posts at the end.
    const QString id = open[0].id();
    // Starts from the receipt the double already holds and changes only its state, so the other
    // fields still belong to this operation.
    QJsonObject receipt =
        gateway->control("GET", "/runtime/operations").value("receipts").toObject().value(id).toObject();
    // A missing key in a QJsonObject yields an empty object without an error, so a wrong id would
    // otherwise go unnoticed until the wait further down failed.
    ASSERT_FALSE(receipt.isEmpty());
    receipt["state"] = "applied";
    // Scripts the read of this one operation. The new outcome can reach the store only by that
    // path, so a changed status proves that the check read it.
    script("/v1/runtime/operations/" + id, QJsonObject{{"json", QJsonObject{{"receipt", receipt}}}});

    // The check waits for the send to have ended before it can be pressed.
    ASSERT_TRUE(spinUntil([&] {
        // The size is tested first, so the row is not looked up while the list is still empty.
        return composer->deliveryRows().size() == 1 && composer->deliveryRows()[0]->check()->isEnabled();
    }));
    ConversationDeliveryRow* row = composer->deliveryRows()[0];
    ASSERT_TRUE(row->check()->isVisible());
    QTest::mouseClick(row->check(), Qt::LeftButton);
    // The applied state turns into a status that begins with "Queued. ". On a timeout the message
    // prints the status that was there instead, or (none).
    ASSERT_TRUE(spinUntil([&] { return store->sender().status() && store->sender().status()->startsWith("Queued. "); }))
        << store->sender().status().value_or("(none)").toStdString();
    // Compares the whole map: the same id with a count of 1 means that the only post is the first
    // send and that the check added none.
    EXPECT_EQ(posts(), (std::map<QString, int>{{id, 1}}));
}

} // namespace
} // namespace pelorin::test
