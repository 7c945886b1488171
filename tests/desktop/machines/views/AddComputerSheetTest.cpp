// The add-computer sheet over its form against the gateway double: what the owner types, Return,
// and the receipt's buttons reach the gateway, and the sheet shows the outcome.

#include "desktop/machines/views/AddComputerView.h"

#include "design/PelorinNotice.h"
#include "design/PelorinText.h"
#include "tests/desktop/machines/ComputeRegistryDouble.h"

#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

namespace pelorin {

namespace add_computer_sheet_test {

namespace {

// Joins a working form to the gateway double of the base suite. `saves` counts the calls of the
// form's last callback, which comes once after a registration and once after a check.
class AddComputerSheetTest : public test::ComputeRegistryTest {
protected:
    std::shared_ptr<AddComputerForm> open()
    {
        // The callback takes its own copy of the shared pointer, so the counter lives as long as
        // the form may call it, independent of the fixture.
        const auto count = saves;
        return AddComputerForm::make(
            {local, gateway->token(), hub.dataTransport(local), std::nullopt, [] { return true; }, [count] { ++*count; }});
    }

    std::shared_ptr<int> saves = std::make_shared<int>(0);
};

TEST_F(AddComputerSheetTest, TypedReturnedAndVerifiedFromTheSheet)
{
    AddComputerView view(open());
    view.show();
    QApplication::setActiveWindow(&view);
    const AddComputerFields wanted = test::computeFields();
    QTest::keyClicks(view.labelField(), wanted.label);
    QTest::keyClicks(view.aliasField(), wanted.sshAlias);
    QTest::keyClicks(view.keyField(), wanted.publicKey);
    // `setCurrentIndex` does not emit `activated`, which QComboBox keeps for a choice made by the
    // user, so the signal is emitted by hand on the next line.
    view.platformPicker()->setCurrentIndex(view.platformPicker()->findData(QStringLiteral("linux")));
    emit view.platformPicker()->activated(view.platformPicker()->currentIndex());
    ASSERT_TRUE(view.saveButton()->isEnabled());

    // Return in the key field saves without the button. The next two checks run before the reply
    // is waited for, so they see the sheet while the request is under way.
    QTest::keyClick(view.keyField(), Qt::Key_Return);
    EXPECT_FALSE(view.saveButton()->isEnabled());
    EXPECT_TRUE(view.progress()->isVisibleTo(&view));
    ASSERT_TRUE(test::spinUntil([&] { return view.receiptSection()->isVisibleTo(&view); }));
    EXPECT_EQ(view.receiptSentence()->text(), QStringLiteral("Build box is registered as reserved. Registration does "
                                                             "not establish SSH or Tailscale reachability."));
    EXPECT_FALSE(view.progress()->isVisibleTo(&view));
    EXPECT_EQ(view.closeButton()->text(), QStringLiteral("Done"));
    const QJsonArray created = seenOf("create");
    ASSERT_EQ(created.size(), 1);
    EXPECT_EQ(bodyOf(created[0])["label"].toString(), wanted.label);
    EXPECT_EQ(bodyOf(created[0])["platform"].toString(), QStringLiteral("linux"));

    view.verifyButton()->click();
    // Busy from the press on: no second check can start, while typing and closing stay open.
    EXPECT_FALSE(view.verifyButton()->isEnabled());
    EXPECT_TRUE(view.editButton()->isEnabled());
    EXPECT_TRUE(view.closeButton()->isEnabled());
    // `click()` on a disabled button does nothing, so this second press must not add a request;
    // the count of one "verify" below depends on it.
    view.verifyButton()->click();
    ASSERT_TRUE(test::spinUntil([&] { return view.checkedLine()->isVisibleTo(&view); }));
    EXPECT_FALSE(view.verifyButton()->isVisibleTo(&view));
    EXPECT_TRUE(view.measureButton()->isVisibleTo(&view));
    EXPECT_EQ(seenOf("verify").size(), 1);
    // One call for the registration and one for the check.
    EXPECT_EQ(*saves, 2);
}

TEST_F(AddComputerSheetTest, AFailedSaveShowsTheNoticeAndKeepsTheTyping)
{
    // The fault is set before the press, so the registration is answered with status 500.
    fault("create", "status", {{"status", 500}});
    auto form = open();
    // The fields are set on the form before the view exists, so the label checked below shows that
    // the view takes its texts from the form and that a failure leaves them there.
    form->setFields(test::computeFields());
    AddComputerView view(form);
    view.show();
    view.saveButton()->click();
    ASSERT_TRUE(test::spinUntil([&] { return view.notice() != nullptr; }));
    EXPECT_EQ(view.notice()->message(), AddComputerForm::saveFailure());
    EXPECT_TRUE(view.entrySection()->isVisibleTo(&view));
    EXPECT_EQ(view.labelField()->text(), QStringLiteral("Build box"));
    // The button is enabled again, so the owner can retry with the same typing.
    EXPECT_TRUE(view.saveButton()->isEnabled());
}

} // namespace

} // namespace add_computer_sheet_test

} // namespace pelorin
