// The add-computer form against the gateway double: saving a new or registered computer under
// one request identifier until it is confirmed, and the SSH identity check and Linux measurement
// started from its receipt.

#include "desktop/machines/AddComputerForm.h"

#include "tests/desktop/machines/ComputeRegistryDouble.h"

#include <QJsonArray>
#include <QJsonObject>

#include <gtest/gtest.h>

#include <memory>

namespace pelorin {

namespace add_computer_form_test {

namespace {

// Starts the task and spins the event loop until it has ended, since a coroutine's network replies
// arrive only while the loop runs. The ASSERT returns from this helper alone: after a timeout the
// calling test records the failure and carries on with its next line.
void runToEnd(QCoro::Task<> task)
{
    const auto outcome = test::started(std::move(task));
    ASSERT_TRUE(test::spinUntil([&] { return outcome->done; }));
}

// Gives each form the fixture's gateway, token and transport together with two callbacks the tests
// steer and watch: one reads the flag that says whether the context still holds, the other counts
// reported saves.
class AddComputerFormTest : public test::ComputeRegistryTest {
protected:
    std::shared_ptr<AddComputerForm> open(std::optional<ComputeHost> existing = std::nullopt)
    {
        // The callbacks capture copies of the shared pointers instead of the fixture, so they stay
        // valid for as long as a form or a running save keeps them, and still see later changes a
        // test makes through the same pointers.
        const auto flag = current;
        const auto count = saves;
        return AddComputerForm::make({local, gateway->token(), hub.dataTransport(local), std::move(existing),
                                      [flag] { return *flag; }, [count] { ++*count; }});
    }
    // Creates the computer through a real save, so a test starting here has the registry at
    // revision 1, the save counter at 1 and a create already among the requests seen.
    std::shared_ptr<AddComputerForm> registered()
    {
        auto form = open();
        form->setFields(test::computeFields());
        runToEnd(AddComputerForm::save(form));
        EXPECT_TRUE(form->created()) << form->message().value_or(QString()).toStdString();
        return form;
    }

    std::shared_ptr<bool> current = std::make_shared<bool>(true);
    std::shared_ptr<int> saves = std::make_shared<int>(0);
};

TEST_F(AddComputerFormTest, AConfirmedSaveShowsTheReceiptAndTakesANewRequestId)
{
    auto form = open();
    EXPECT_EQ(form->title(), QStringLiteral("Add computer"));
    EXPECT_FALSE(form->validInput());
    EXPECT_EQ(form->close(), AddComputerForm::Closing::dismiss);

    form->setFields(test::computeFields());
    // Read before the save, since a confirmed save replaces the form's identifier and the one it
    // was sent with could no longer be asked for.
    const QUuid first = form->requestId();
    runToEnd(AddComputerForm::save(form));

    ASSERT_TRUE(form->created());
    EXPECT_FALSE(form->message());
    EXPECT_FALSE(form->busy());
    EXPECT_FALSE(form->fieldsShowing());
    EXPECT_EQ(*saves, 1);
    EXPECT_NE(form->requestId(), first);
    EXPECT_EQ(form->title(), QStringLiteral("Add computer"));
    EXPECT_EQ(form->closeTitle(), QStringLiteral("Done"));
    EXPECT_EQ(form->receiptSentence(), QStringLiteral("Build box is registered as reserved. Registration does not "
                                                      "establish SSH or Tailscale reachability."));
    EXPECT_TRUE(form->canEditEnrollment());
    EXPECT_EQ(form->close(), AddComputerForm::Closing::dismiss);
    const QJsonArray created = seenOf("create");
    ASSERT_EQ(created.size(), 1);
    EXPECT_EQ(bodyOf(created[0])["requestId"].toString(), first.toString(QUuid::WithoutBraces));

    // A change from the receipt is a PUT at the reply's revision under the renewed identifier.
    form->editEnrollment();
    EXPECT_EQ(form->saveTitle(), QStringLiteral("Save enrollment details"));
    AddComputerFields fields = form->fields();
    fields.tailscaleReference = QStringLiteral("build.tail");
    form->setFields(fields);
    const QUuid second = form->requestId();
    runToEnd(AddComputerForm::save(form));
    ASSERT_FALSE(form->message()) << form->message()->toStdString();
    const QJsonArray updated = seenOf("update");
    ASSERT_EQ(updated.size(), 1);
    EXPECT_EQ(updated[0]["id"].toString(), form->created()->id);
    // The create's reply left the computer at revision 1, so the update expects 1 and the receipt
    // then stands at 2.
    EXPECT_EQ(bodyOf(updated[0])["expectedRevision"].toInt(), 1);
    EXPECT_EQ(bodyOf(updated[0])["requestId"].toString(), second.toString(QUuid::WithoutBraces));
    EXPECT_EQ(form->created()->revision, 2);
    EXPECT_EQ(*saves, 2);
}

// In each case the save ends without a receipt, keeps its identifier for the next press and isn't
// counted as a save. What differs is how far it gets: with writes at 0 it stops at the access
// read, with 1 the create went out and was refused or couldn't be confirmed.
TEST_F(AddComputerFormTest, FailedSavesKeepTheRequestIdAndWriteOnlyForTheOwner)
{
    struct Case {
        const char* name;
        std::function<void()> arm;
        int writes;
    };
    // In the first case the access word is the owner's, so the device member alone must stop the
    // write. The second differs from the accepted word by a capital, so the word is matched
    // exactly. In the third the first read still answers owner and the next one device: the create
    // is sent, and the second read spoils its confirmation.
    const Case cases[] = {
        {"a paired device's receipt",
         [] {
             setAccess(QJsonObject{{"hostId", test::computeOwnerHost}, {"access", "owner"},
                                   {"device", QJsonObject{{"id", "d1"}, {"name", "Phone"}, {"createdAt", "2026-12-01"}}}});
         },
         0},
        {"access other than the owner's", [] { setAccess(QJsonObject{{"hostId", test::computeOwnerHost}, {"access", "Owner"}}); },
         0},
        {"access changing between the two reads",
         [] { setAccess(QJsonObject{{"hostId", test::computeOwnerHost}, {"access", "owner"}}, 1, QJsonObject{{"access", "device"}}); },
         1},
        {"the written revision not listed", [] { fault("list", "staleList"); }, 1},
        {"a refused write", [] { fault("create", "status", {{"status", 409}}); }, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The order matters: the reset makes the request counts belong to this case alone, the
        // owner's access is the starting point, and arming comes last so that a case can replace
        // that access.
        gateway->reset();
        setAccess(QJsonObject{{"hostId", test::computeOwnerHost}, {"access", "owner"}});
        c.arm();
        auto form = open();
        form->setFields(test::computeFields());
        const QUuid id = form->requestId();
        runToEnd(AddComputerForm::save(form));
        EXPECT_FALSE(form->created());
        EXPECT_FALSE(form->busy());
        EXPECT_EQ(form->message(), AddComputerForm::saveFailure());
        EXPECT_EQ(form->messageKind(), AddComputerForm::MessageKind::error);
        EXPECT_EQ(form->requestId(), id);
        EXPECT_EQ(seenOf("create").size(), c.writes);
        EXPECT_EQ(*saves, 0);
    }
}

TEST_F(AddComputerFormTest, ALostReplyThenARetryLeavesOneComputer)
{
    // The create takes effect but its reply never arrives. The fault strikes one request: the
    // second press below succeeds without anything being cleared.
    fault("create", "replyLost");
    auto form = open();
    form->setFields(test::computeFields());
    runToEnd(AddComputerForm::save(form));
    EXPECT_EQ(form->message(), AddComputerForm::saveFailure());

    runToEnd(AddComputerForm::save(form));
    ASSERT_TRUE(form->created());
    EXPECT_FALSE(form->message());
    const QJsonArray creates = seenOf("create");
    ASSERT_EQ(creates.size(), 2);
    // The same identifier on both is what lets the gateway recognise the repeat, answer it as a
    // duplicate and keep one host in the registry instead of two.
    EXPECT_EQ(bodyOf(creates[0])["requestId"], bodyOf(creates[1])["requestId"]);
    EXPECT_EQ(creates[1]["outcome"].toString(), QStringLiteral("duplicate"));
    EXPECT_EQ(registrySeen()["hosts"].toArray().size(), 1);
}

TEST_F(AddComputerFormTest, AMissingRevisionKeepsTheIdForTheNextPress)
{
    auto form = registered();
    form->editEnrollment();
    // Armed only after registered(), because a create is confirmed through the list too and would
    // have failed under this fault.
    fault("list", "staleList");
    const QUuid id = form->requestId();
    runToEnd(AddComputerForm::save(form));
    EXPECT_EQ(form->message(), AddComputerForm::saveFailure());
    EXPECT_TRUE(form->editing());

    // The change did land: the same request again is answered as before, at the revision it was
    // sent with, and now the list shows it.
    runToEnd(AddComputerForm::save(form));
    EXPECT_FALSE(form->message());
    const QJsonArray updates = seenOf("update");
    ASSERT_EQ(updates.size(), 2);
    for (const QJsonValue& update : updates) {
        EXPECT_EQ(bodyOf(update)["requestId"].toString(), id.toString(QUuid::WithoutBraces));
        EXPECT_EQ(bodyOf(update)["expectedRevision"].toInt(), 1);
    }
}

TEST_F(AddComputerFormTest, OnlyAnUncheckedReservedComputerMayBeChanged)
{
    // Each case replaces one member of a record that is otherwise reserved and unchecked, so that
    // member alone bars the change. A member is replaced whole: the measured case also loses the
    // declared capacity.
    const std::pair<const char*, QJsonObject> cases[] = {
        {"verified", {{"identity", QJsonObject{{"fingerprint", "f"}, {"verifiedAt", "2026-12-18T08:00:00Z"}}}}},
        {"measured", {{"capacity", QJsonObject{{"measured", QJsonObject{{"cpuCores", 4}, {"memoryGb", 8}, {"diskGb", 9},
                                                                           {"observedAt", "2026-12-18T08:00:00Z"}}}}}}},
        {"available", {{"disposition", QJsonObject{{"kind", "available"}}}}},
    };
    for (const auto& [name, members] : cases) {
        SCOPED_TRACE(name);
        gateway->reset();
        setAccess(QJsonObject{{"hostId", test::computeOwnerHost}, {"access", "owner"}});
        auto form = open(test::computeHost(members));
        EXPECT_EQ(form->title(), QStringLiteral("Edit computer"));
        EXPECT_TRUE(form->fieldsShowing());
        EXPECT_FALSE(form->canEditEnrollment());
        // The save returns before it reads the access, which is why the double has seen no request
        // at all and there is no failure to show.
        runToEnd(AddComputerForm::save(form));
        EXPECT_FALSE(form->message());
        EXPECT_EQ(gateway->requests().size(), 0);
    }
}

TEST_F(AddComputerFormTest, ASaveEndingAfterCloseStillReportsIt)
{
    auto form = open();
    form->setFields(test::computeFields());
    const auto outcome = test::started(AddComputerForm::save(form));
    EXPECT_TRUE(form->busy());
    // A second press while it runs does nothing.
    runToEnd(AddComputerForm::save(form));
    // Watches the form without owning it. After the reset the running save is its last holder: the
    // form must live until the save has reported, and be gone once the save is over.
    const std::weak_ptr<AddComputerForm> watched = form;
    form.reset();
    ASSERT_TRUE(test::spinUntil([&] { return outcome->done; }));
    EXPECT_EQ(*saves, 1);
    EXPECT_TRUE(watched.expired());
    EXPECT_EQ(seenOf("create").size(), 1);
}

TEST_F(AddComputerFormTest, ContextLeftDuringASaveFailsIt)
{
    auto form = open();
    form->setFields(test::computeFields());
    *current = false;
    // Pressed outside the context, the save sends nothing and shows nothing; it isn't treated as a
    // failure.
    runToEnd(AddComputerForm::save(form));
    EXPECT_FALSE(form->message());
    EXPECT_EQ(gateway->requests().size(), 0);

    *current = true;
    const auto outcome = test::started(AddComputerForm::save(form));
    // Waits until the create has reached the double before the context is dropped, so the save has
    // passed its first checks and it is the confirmation that fails. The write itself did arrive,
    // yet the form reports failure and the counter stays at 0.
    ASSERT_TRUE(test::spinUntil([&] { return seenOf("create").size() == 1; }));
    *current = false;
    ASSERT_TRUE(test::spinUntil([&] { return outcome->done; }));
    EXPECT_EQ(form->message(), AddComputerForm::saveFailure());
    EXPECT_EQ(*saves, 0);
}

// Unlike the save and measure identifiers, the verify identifier isn't renewed by success: the
// failed check, the retry and a further check all carry the same one.
TEST_F(AddComputerFormTest, AVerifyRetryKeepsItsIdAndSoDoesTheNextCheck)
{
    auto form = registered();
    const QUuid verifyId = form->verifyId();
    fault("verify", "unconfirmed");
    runToEnd(AddComputerForm::verify(form));
    EXPECT_EQ(form->message(), AddComputerForm::verifyFailure());
    EXPECT_FALSE(form->verified());

    runToEnd(AddComputerForm::verify(form));
    EXPECT_FALSE(form->message());
    ASSERT_TRUE(form->verified());
    EXPECT_EQ(form->created()->revision, 2);
    EXPECT_EQ(*saves, 2);
    EXPECT_EQ(form->receiptSentence(), QStringLiteral("Build box has a checked SSH identity and remains reserved. "
                                                      "Tailscale reachability is still unobserved."));
    EXPECT_EQ(form->checkedLine(), QStringLiteral("SSH host identity and remote user checked. The computer remains "
                                                  "reserved until other checks are completed."));
    EXPECT_FALSE(form->canEditEnrollment());
    EXPECT_TRUE(form->offersMeasure());

    runToEnd(AddComputerForm::verify(form));
    const QJsonArray checks = seenOf("verify");
    ASSERT_EQ(checks.size(), 3);
    for (const QJsonValue& check : checks)
        EXPECT_EQ(bodyOf(check)["requestId"].toString(), verifyId.toString(QUuid::WithoutBraces));
    EXPECT_EQ(bodyOf(checks[2])["expectedRevision"].toInt(), 2);
}

TEST_F(AddComputerFormTest, TheFormRenewsItsMeasureIdOnlyAfterAConfirmedMeasurement)
{
    auto form = registered();
    runToEnd(AddComputerForm::verify(form));
    ASSERT_TRUE(form->verified());
    const QUuid first = form->measureId();

    fault("metrics", "otherId");
    runToEnd(AddComputerForm::measure(form));
    EXPECT_EQ(form->message(), AddComputerForm::measureFailure());
    EXPECT_EQ(form->measureId(), first);
    fault("metrics", "unconfirmed");
    runToEnd(AddComputerForm::measure(form));
    EXPECT_EQ(form->message(), AddComputerForm::measureFailure());

    runToEnd(AddComputerForm::measure(form));
    EXPECT_EQ(form->message(), AddComputerForm::measureRecorded());
    EXPECT_EQ(form->messageKind(), AddComputerForm::MessageKind::info);
    ASSERT_TRUE(form->created()->capacity.measured && form->created()->capacity.measured->system);
    const QUuid second = form->measureId();
    EXPECT_NE(second, first);

    runToEnd(AddComputerForm::measure(form));
    const QJsonArray measures = seenOf("metrics");
    ASSERT_EQ(measures.size(), 4);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(bodyOf(measures[i])["requestId"].toString(), first.toString(QUuid::WithoutBraces)) << i;
    EXPECT_EQ(bodyOf(measures[3])["requestId"].toString(), second.toString(QUuid::WithoutBraces));
    // Registration gave revision 1, the identity check 2 and the confirmed measurement 3; the two
    // unconfirmed attempts did not add to it.
    EXPECT_EQ(bodyOf(measures[3])["expectedRevision"].toInt(), 3);
}

TEST_F(AddComputerFormTest, ChecksThatMayNotRunSendNothing)
{
    struct Case {
        const char* name;
        QJsonObject members;
        bool measure;
        bool owner;
    };
    const QJsonObject verifiedIdentity{{"fingerprint", "f"}, {"verifiedAt", "2026-12-18T08:00:00Z"}};
    const Case cases[] = {
        {"\"Linux\" with a capital", {{"platform", "Linux"}, {"identity", verifiedIdentity}}, true, true},
        {"Linux before the identity check", {}, true, true},
        {"a check through a device's receipt", {}, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        gateway->reset();
        if (c.owner)
            setAccess(QJsonObject{{"hostId", test::computeOwnerHost}, {"access", "owner"}});
        else
            setAccess(QJsonObject{{"hostId", test::computeOwnerHost}, {"access", "device"},
                                  {"device", QJsonObject{{"id", "d1"}, {"name", "Phone"}, {"createdAt", "2026-12-01"}}}});
        auto form = open(test::computeHost(c.members));
        runToEnd(c.measure ? AddComputerForm::measure(form) : AddComputerForm::verify(form));
        EXPECT_EQ(seenOf("verify").size() + seenOf("metrics").size(), 0);
        // A check the record itself rules out ends silently and without even an access read. The
        // device case can be refused only after that read, so it does send a request and shows the
        // failure.
        if (c.owner) {
            EXPECT_FALSE(form->message());
            EXPECT_EQ(gateway->requests().size(), 0);
        } else {
            EXPECT_EQ(form->message(), AddComputerForm::verifyFailure());
        }
    }
    // Nothing registered yet: nothing to check.
    auto fresh = open();
    runToEnd(AddComputerForm::verify(fresh));
    EXPECT_FALSE(fresh->message());
}

// An identifier belongs to one key and is handed out again until confirmed() drops it. After that
// pending() is empty and the next take() makes a new one, so a retry repeats its request while a
// later check counts as new.
TEST(ComputeHostRequestsTest, OneIdPerComputerUntilConfirmed)
{
    ComputeHostRequests requests;
    const QUuid a = requests.take(QStringLiteral("a"));
    EXPECT_EQ(requests.take(QStringLiteral("a")), a);
    EXPECT_NE(requests.take(QStringLiteral("b")), a);
    EXPECT_EQ(requests.pending(QStringLiteral("a")), a);
    requests.confirmed(QStringLiteral("a"));
    EXPECT_FALSE(requests.pending(QStringLiteral("a")));
    EXPECT_NE(requests.take(QStringLiteral("a")), a);
}

} // namespace

} // namespace add_computer_form_test

} // namespace pelorin
