// The add-computer sheet on screen: which face, texts and buttons each state of its form shows,
// closing with and without the discard question, and the gallery's pictures.
// PELORIN_MACHINES_GALLERY_OUT names a folder to keep the pictures in, for people to look at.

#include "desktop/machines/views/AddComputerView.h"

#include "desktop/machines/views/AddComputerGallery.h"
#include "design/PelorinNotice.h"
#include "design/PelorinText.h"
#include "tests/design/GalleryPictures.h"

#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

namespace pelorin {

namespace add_computer_view_test {

namespace {

using gallery::addComputerSample;
using gallery::addComputerSampleFields;
using gallery::addComputerSampleForm;

// Asks whether the widget is hidden within its window, not whether the window is on screen. A null
// pointer counts as not shown, so a missing widget and a hidden one give the same answer.
bool shown(const QWidget* widget) { return widget && widget->isVisibleTo(widget->window()); }

// Follows one sheet through three ways of closing. The `dismissed` signal is counted over the
// whole test: 1 after Escape on the untouched sheet, still 1 while the question is open and after
// "Keep editing", and 2 after the discard is confirmed. The view object stays usable after the
// first dismissal, which is why the same sheet can go on.
TEST(AddComputerViewTest, ANewSheetClosesAtOnceUntilSomethingIsChosen)
{
    AddComputerView view(addComputerSampleForm(std::nullopt, AddComputerFields{}, false));
    view.show();
    QApplication::setActiveWindow(&view);
    view.labelField()->setFocus();
    QSignalSpy dismissed(&view, &AddComputerView::dismissed);
    EXPECT_EQ(view.title()->text(), QStringLiteral("Add computer"));
    EXPECT_EQ(view.closeButton()->text(), QStringLiteral("Cancel"));
    EXPECT_EQ(view.saveButton()->text(), QStringLiteral("Save reserved computer"));
    EXPECT_FALSE(view.saveButton()->isEnabled());
    EXPECT_EQ(view.aliasField()->placeholderText(), QStringLiteral("This computer’s alias for it"));

    QTest::keyClick(view.labelField(), Qt::Key_Escape);
    EXPECT_EQ(dismissed.count(), 1);
    EXPECT_FALSE(view.discardDialog());

    // A choice in the picker alone counts as a change, with no text typed. The index is found by
    // the shown text "Linux", while the form stores the value "linux". `activated` is emitted by
    // hand because setting the index in code does not emit it.
    view.platformPicker()->setCurrentIndex(view.platformPicker()->findText(QStringLiteral("Linux")));
    emit view.platformPicker()->activated(view.platformPicker()->currentIndex());
    EXPECT_EQ(view.form().fields().platform, QStringLiteral("linux"));
    view.close();
    // Closing now asks first, so no further dismissal has been announced.
    EXPECT_EQ(dismissed.count(), 1);
    ASSERT_TRUE(view.discardDialog());
    QMessageBox* dialog = view.discardDialog();
    EXPECT_EQ(dialog->text(), QStringLiteral("Discard your changes?"));
    EXPECT_EQ(dialog->informativeText(), QStringLiteral("What you typed here has not been saved."));
    // QMessageBox presses the default button on Return and the escape button on Escape. With "Keep
    // editing" as the default, a hasty Return does not throw the typing away.
    EXPECT_EQ(dialog->defaultButton()->text(), QStringLiteral("Keep editing"));
    EXPECT_EQ(dialog->escapeButton()->text(), QStringLiteral("Cancel"));

    dialog->defaultButton()->click();
    EXPECT_EQ(dismissed.count(), 1);
    // The form itself holds the open question; unless that is cleared here, the form would still
    // count as asking after the owner chose to go on.
    EXPECT_FALSE(view.form().confirmingDiscard());

    // The change is still unsaved after "Keep editing", so a second close has to ask again.
    view.close();
    ASSERT_TRUE(view.discardDialog());
    // The button is found by object name, which does not depend on its wording.
    view.discardDialog()->findChild<QPushButton*>(QStringLiteral("dashboard.computer.discard.confirm"))->click();
    EXPECT_EQ(dismissed.count(), 2);
}

// Sends real key events to the three text fields and reads the form back. The platform is left at
// its starting value, so the label, the alias and the key are enough to enable saving.
TEST(AddComputerViewTest, TypingReachesTheFormAndEnablesSave)
{
    AddComputerView view(addComputerSampleForm(std::nullopt, AddComputerFields{}, false));
    view.show();
    const AddComputerFields wanted = addComputerSampleFields();
    QTest::keyClicks(view.labelField(), wanted.label);
    QTest::keyClicks(view.aliasField(), wanted.sshAlias);
    QTest::keyClicks(view.keyField(), wanted.publicKey);
    EXPECT_EQ(view.form().fields().label, wanted.label);
    EXPECT_EQ(view.form().fields().publicKey, wanted.publicKey);
    EXPECT_TRUE(view.saveButton()->isEnabled());
    // On a new sheet the key can be typed; once a computer is registered, editing it locks this
    // field.
    EXPECT_TRUE(view.keyField()->isEnabled());
}

// Builds a new sheet for each state of a registered computer and checks the sentence together with
// the buttons. The flags follow from the record: editing goes with a computer that is reserved and
// unchecked, the check is offered while there is no identity, and measuring appears after the
// check unless the platform is a Mac.
TEST(AddComputerViewTest, EachReceiptShowsItsOwnButtons)
{
    // The presence of this identity is what sets the checked cases apart from the unchecked ones.
    const QJsonObject checkedIdentity{{"algorithm", "ssh-ed25519"}, {"fingerprint", "f"},
                                      {"verifiedAt", "2026-12-18T08:40:00Z"}};
    struct Case {
        const char* name;
        // Members laid over the sample record. With none given, the sample is reserved, unchecked
        // and on Linux, so a case names just what differs.
        QJsonObject members;
        QString sentence;
        bool edit;
        bool verify;
        bool checked;
        bool measure;
    };
    const Case cases[] = {
        {"reserved and unchecked", {},
         QStringLiteral("Build box is registered as reserved. Registration does not establish SSH or Tailscale reachability."),
         true, true, false, false},
        {"available and unchecked", {{"disposition", QJsonObject{{"kind", "available"}}}},
         QStringLiteral("Build box is registered as available. Registration does not establish SSH or Tailscale reachability."),
         false, true, false, false},
        {"checked on Linux", {{"identity", checkedIdentity}},
         QStringLiteral("Build box has a checked SSH identity and remains reserved. Tailscale reachability is still unobserved."),
         false, false, true, true},
        {"checked on a Mac", {{"identity", checkedIdentity}, {"platform", "macos"}},
         QStringLiteral("Build box has a checked SSH identity and remains reserved. Tailscale reachability is still unobserved."),
         false, false, true, false},
        {"of a kind the desk does not know", {{"identity", checkedIdentity}, {"disposition", QJsonObject{{"kind", "paused"}}}},
         QStringLiteral("Build box has a checked SSH identity and remains status unknown. Tailscale reachability is still "
                        "unobserved."),
         false, false, true, true},
    };
    for (const Case& c : cases) {
        // Adds the case's name to any failure inside the loop, since the expectations are shared
        // by all cases.
        SCOPED_TRACE(c.name);
        AddComputerView view(addComputerSampleForm(addComputerSample(c.members), addComputerSampleFields(), false));
        view.show();
        EXPECT_FALSE(shown(view.entrySection()));
        EXPECT_TRUE(shown(view.receiptSection()));
        EXPECT_EQ(view.closeButton()->text(), QStringLiteral("Done"));
        EXPECT_EQ(view.receiptSentence()->text(), c.sentence);
        EXPECT_EQ(shown(view.editButton()), c.edit);
        EXPECT_EQ(shown(view.verifyButton()), c.verify);
        EXPECT_EQ(shown(view.checkedLine()), c.checked);
        EXPECT_EQ(shown(view.measureButton()), c.measure);
        QSignalSpy dismissed(&view, &AddComputerView::dismissed);
        // A receipt has no unsaved typing, so closing dismisses it at once, without the discard
        // question.
        view.close();
        EXPECT_EQ(dismissed.count(), 1);
    }
}

// Starts on the receipt of a reserved, unchecked computer with a failure message already set.
// Pressing edit swaps the receipt for the fields, filled with the known details, and turns "Done"
// back into "Cancel" because there is typing to lose again.
TEST(AddComputerViewTest, EditingShowsTheFieldsWithTheKeyLocked)
{
    AddComputerView view(addComputerSampleForm(addComputerSample(), addComputerSampleFields(), false,
                                               AddComputerForm::saveFailure()));
    view.show();
    ASSERT_TRUE(view.notice());
    EXPECT_EQ(view.notice()->objectName(), QStringLiteral("dashboard.computer.message"));
    EXPECT_EQ(view.notice()->kind(), PelorinNotice::Kind::error);
    view.editButton()->click();
    EXPECT_TRUE(shown(view.entrySection()));
    // The public key cannot be changed on this path, although the other details can; a new sheet
    // leaves the same field enabled.
    EXPECT_FALSE(view.keyField()->isEnabled());
    EXPECT_EQ(view.saveButton()->text(), QStringLiteral("Save enrollment details"));
    EXPECT_EQ(view.labelField()->text(), QStringLiteral("Build box"));
    EXPECT_EQ(view.closeButton()->text(), QStringLiteral("Cancel"));
}

// Draws the gallery and looks for ten names, five states in two colour schemes. For example,
// "entry" and "dark" give "AddComputer.entry.dark.png". Further pictures would not fail the test.
TEST(AddComputerGalleryTest, EveryPictureShowsSomething)
{
    const QStringList names = test::drawGalleryPictures(gallery::addComputerGallery(), "PELORIN_MACHINES_GALLERY_OUT");
    for (const char* state : {"entry", "unverifiedReceipt", "verifiedLinux", "notice", "discardDialog"}) {
        for (const char* scheme : {"dark", "light"}) {
            const QString name = QStringLiteral("AddComputer.%1.%2.png").arg(QLatin1String(state), QLatin1String(scheme));
            EXPECT_TRUE(names.contains(name)) << name.toStdString();
        }
    }
}

} // namespace

} // namespace add_computer_view_test

} // namespace pelorin
