/*
 * Drives the profile editor sheet through its pickers, fields and buttons against a scripted
 * store, and checks the edited profile, the state of Save and the dialog result. A test opens the
 * sheet with openEditor, edits it, and lets pending work finish with views.time.settle() before it
 * reads what came of a save. Where a test needs a catalog, views.refresh() comes first, because
 * the sheet can't save until something was read. The posts counted on views.runtimeAPI show
 * whether anything was sent.
 */
#include "desktop/automation/views/DriverProfileEditor.h"

#include "design/PelorinText.h"
#include "tests/desktop/automation/DriverViewStore.h"

#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

namespace pelorin {
namespace {

using namespace Qt::StringLiterals;

class DriverProfileEditorViewTest : public ::testing::Test {
protected:
    std::unique_ptr<DriverProfileEditor> openEditor(const DriverProfile& profile = test::DriverViewStore::profile())
    {
        auto editor = std::make_unique<DriverProfileEditor>(*views.store, profile, views.time.wall(), &window);
        window.show();
        editor->open();
        return editor;
    }

    static int indexOf(QComboBox* picker, const QString& label) { return picker->findText(label); }

    test::DriverViewStore views;
    QWidget window;
};

TEST_F(DriverProfileEditorViewTest, ChoosingAnotherModelResetsTheEffortAndTheSameModelKeepsIt)
{
    views.refresh();
    auto editor = openEditor();
    EXPECT_EQ(editor->effortPicker()->currentText(), u"high"_s);

    // The standing profile already uses gpt-5, so this chooses the current model again and the
    // effort "high" survives.
    editor->chooseModel(u"gpt-5"_s);
    EXPECT_EQ(editor->profile().effort, u"high"_s);

    // A real change of model clears the effort to nullopt, which the picker shows as "Provider
    // default".
    editor->chooseModel(u"gpt-5-mini"_s);
    EXPECT_EQ(editor->profile().effort, std::nullopt);
    EXPECT_EQ(editor->effortPicker()->currentText(), u"Provider default"_s);
    EXPECT_EQ(editor->modelPicker()->currentText(), u"gpt-5-mini"_s);
}

TEST_F(DriverProfileEditorViewTest, APickedPlaceholderAccountChangesNothing)
{
    views.refresh();
    auto editor = openEditor();
    const DriverProfile before = editor->profile();
    QComboBox* accounts = editor->accountPicker();
    EXPECT_EQ(accounts->objectName(), u"driver.profile.account"_s);
    ASSERT_EQ(accounts->count(), 2);
    EXPECT_EQ(accounts->currentText(), u"Work \u00B7 Codex"_s);
    // Emitting the signal by hand does not move the current index, so it is the handler that has
    // to ignore row 0. The count of 2 above is this placeholder plus the one reported account.
    accounts->activated(0);  // "Choose an account"
    EXPECT_EQ(editor->profile(), before);
}

TEST_F(DriverProfileEditorViewTest, AnUnreportedAccountStaysSelectedAndCannotBeSaved)
{
    views.refresh();
    // Only the account id differs from the standing profile, yet the model loses its place in the
    // catalog too. Both pickers keep the old value with a suffix instead of quietly moving to
    // another entry.
    DriverProfile gone = test::DriverViewStore::profile();
    gone.accountId = u"old@home"_s;
    auto editor = openEditor(gone);
    EXPECT_EQ(editor->accountPicker()->currentText(), u"old@home (not reported)"_s);
    EXPECT_EQ(editor->modelPicker()->currentText(), u"gpt-5 (not in current catalog)"_s);
    EXPECT_FALSE(editor->saveButton()->isEnabled());

    // The part of the key after the bar, me@work, lands in accountId. The model is emptied and not
    // carried over from the former account.
    editor->chooseAccount(u"codex|me@work"_s);
    EXPECT_EQ(editor->profile().accountId, u"me@work"_s);
    EXPECT_EQ(editor->profile().model, QString());
}

TEST_F(DriverProfileEditorViewTest, AConfirmedSaveClosesTheSheet)
{
    views.refresh();
    auto editor = openEditor();
    ASSERT_TRUE(editor->saveButton()->isEnabled());
    editor->chooseModel(u"gpt-5-mini"_s);
    QTest::mouseClick(editor->saveButton(), Qt::LeftButton);
    // The clock has not moved, so the post is still pending and Save must already be off, or a
    // second click could send again.
    EXPECT_TRUE(editor->saving());
    EXPECT_FALSE(editor->saveButton()->isEnabled());
    views.time.settle();

    EXPECT_EQ(views.runtimeAPI->state->totalPosts(), 1);
    EXPECT_FALSE(editor->saving());
    EXPECT_FALSE(editor->isVisible());
    EXPECT_EQ(editor->result(), QDialog::Accepted);
}

TEST_F(DriverProfileEditorViewTest, ARefusedSaveKeepsTheSheetOpenWithTheEditsAndTheReason)
{
    views.refresh();
    views.runtimeAPI->state->postState = RuntimeOperationState::rejected;
    views.runtimeAPI->state->postReason = u"profile_invalid"_s;
    auto editor = openEditor();
    editor->setName(u"Night builder 2"_s);
    editor->save();
    views.time.settle();

    EXPECT_TRUE(editor->isVisible());
    EXPECT_EQ(editor->profile().label, u"Night builder 2"_s);
    ASSERT_TRUE(views.store->error());
    EXPECT_FALSE(editor->errorText()->isHidden());
    EXPECT_EQ(editor->errorText()->text(), *views.store->error());
    EXPECT_EQ(editor->errorText()->colorRole(), PelorinColorRole::attention);
}

TEST_F(DriverProfileEditorViewTest, WhileNothingMayChangeTheLineSaysWhyAndSaveIsOff)
{
    auto editor = openEditor();  // nothing read yet
    EXPECT_FALSE(editor->cannotConfigureText()->isHidden());
    EXPECT_FALSE(editor->saveButton()->isEnabled());
    // Called directly, past the disabled button, so save() itself has to refuse.
    editor->save();
    views.time.settle();
    EXPECT_EQ(views.runtimeAPI->state->totalPosts(), 0);

    views.refresh();
    EXPECT_TRUE(editor->cannotConfigureText()->isHidden());
    EXPECT_TRUE(editor->saveButton()->isEnabled());
}

// Return in a field keeps the sheet and the edits (Close is the cancel action, Save has no key);
// Escape closes without saving.
TEST_F(DriverProfileEditorViewTest, ReturnKeepsTheEditsAndEscapeClosesWithoutSaving)
{
    views.refresh();
    auto editor = openEditor();
    editor->nameField()->setText(QStringLiteral("Nightly"));
    // QDialog answers Return by clicking its default button if it has one; a button in that role
    // would close the sheet or post here.
    QTest::keyClick(editor->nameField(), Qt::Key_Return);
    views.time.settle();
    EXPECT_TRUE(editor->isVisible());
    EXPECT_EQ(editor->nameField()->text(), "Nightly");
    QTest::keyClick(editor->nameField(), Qt::Key_Escape);
    views.time.settle();
    EXPECT_FALSE(editor->isVisible());
    EXPECT_EQ(editor->result(), QDialog::Rejected);
    EXPECT_EQ(views.runtimeAPI->state->totalPosts(), 0);
}

} // namespace
} // namespace pelorin
