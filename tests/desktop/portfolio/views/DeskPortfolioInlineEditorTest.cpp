// The inline owner-control editor: its labels and identifiers, when Apply is offered, what a new
// reported value does to the selection, and that Apply hands on the value selected when it runs.

#include "desktop/portfolio/views/DeskPortfolioInlineEditor.h"

#include "design/PelorinText.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QPushButton>

#include <gmock/gmock.h>

namespace pelorin::test {
namespace {

using namespace Qt::StringLiterals;

// Fills the model in field order: identifier, label, reported value, allowed values, busy. The
// identifier comes back as the tail of the widgets' object names, and the default "3" is one of
// the allowed values. The model is returned by value, so a test can set busy on its own copy.
DeskPortfolioEditorModel weightEditor(QString current = u"3"_s)
{
    return {u"HOST/3:web/-"_s, u"Project priority"_s, std::move(current),
            QStringList{u"1"_s, u"2"_s, u"3"_s, u"4"_s, u"5"_s}, false};
}

// The reported value has no default here, because callers use it for odd states too: empty for a
// task without an urgency, or "P7", which is not in the list.
DeskPortfolioEditorModel urgencyEditor(QString current)
{
    return {u"HOST/3:web/2:t1"_s, u"Task urgency"_s, std::move(current),
            QStringList{u"P0"_s, u"P1"_s, u"P2"_s, u"P3"_s}, false};
}

TEST(DeskPortfolioInlineEditorTest, ApplyIsOfferedOnlyForARealChangeToAnAllowedValueWhileNotBusy)
{
    struct Case {
        DeskPortfolioEditorModel model;
        const char* selected;
        bool enabled;
    };
    DeskPortfolioEditorModel busy = weightEditor();
    busy.busy = true;
    // Apply needs three things at once: not busy, a selection that differs from the reported
    // value, and a selection found in the allowed list. "6" differs from "3" but is not allowed.
    // "P7" is reported yet not allowed, so moving from it to "P0" is offered. "p2" fails because
    // the match is case-sensitive.
    for (const Case& c : {Case{weightEditor(), "3", false}, Case{weightEditor(), "4", true}, Case{busy, "4", false},
                          Case{weightEditor(), "6", false}, Case{urgencyEditor(u""_s), "", false},
                          Case{urgencyEditor(u""_s), "P2", true}, Case{urgencyEditor(u"P7"_s), "P7", false},
                          Case{urgencyEditor(u"P7"_s), "P0", true}, Case{urgencyEditor(u"P1"_s), "p2", false}})
        EXPECT_EQ(DeskPortfolioInlineEditor::applyEnabled(c.model, QString::fromLatin1(c.selected)), c.enabled)
            << c.model.current.toStdString() << " → " << c.selected;
}

TEST(DeskPortfolioInlineEditorTest, ShowsTheReportedValueAMenuAndApplyWithTheirNames)
{
    DeskPortfolioInlineEditor editor(weightEditor(), {});
    EXPECT_EQ(editor.currentText()->text(), u"Project priority: 3"_s);
    EXPECT_EQ(editor.currentText()->objectName(), u"portfolio.control.current.HOST/3:web/-"_s);
    EXPECT_EQ(editor.picker()->objectName(), u"portfolio.control.picker.HOST/3:web/-"_s);
    EXPECT_EQ(editor.applyButton()->objectName(), u"portfolio.control.apply.HOST/3:web/-"_s);
    EXPECT_EQ(editor.picker()->count(), 5);
    EXPECT_EQ(editor.picker()->currentText(), u"3"_s);
    EXPECT_EQ(editor.picker()->width(), 112);
    EXPECT_EQ(editor.picker()->accessibleName(), u"Set project priority"_s);
    EXPECT_EQ(editor.applyButton()->text(), u"Apply"_s);
    EXPECT_FALSE(editor.applyButton()->isEnabled());

    // The button's accessible name carries the selected value, so it has to change with the
    // selection. Going back to the reported "3" leaves nothing to apply.
    editor.select(u"4"_s);
    EXPECT_TRUE(editor.applyButton()->isEnabled());
    EXPECT_EQ(editor.applyButton()->accessibleName(), u"Apply project priority 4"_s);
    editor.select(u"3"_s);
    EXPECT_FALSE(editor.applyButton()->isEnabled());

    DeskPortfolioInlineEditor task(urgencyEditor(u""_s), {});
    EXPECT_EQ(task.currentText()->text(), u"Task urgency: "_s);
    EXPECT_EQ(task.picker()->currentIndex(), -1) << "no urgency yet: nothing selected";
    EXPECT_FALSE(task.applyButton()->isEnabled());
    EXPECT_EQ(task.picker()->accessibleName(), u"Set task urgency"_s);
}

TEST(DeskPortfolioInlineEditorTest, ChoosingFromTheMenuSelects)
{
    DeskPortfolioInlineEditor editor(weightEditor(), {});
    editor.picker()->setCurrentIndex(0);
    // Setting the index from code does not emit activated, which Qt keeps for a choice made by the
    // user, so the test emits it itself.
    emit editor.picker()->activated(0);
    EXPECT_EQ(editor.selected(), u"1"_s);
    EXPECT_TRUE(editor.applyButton()->isEnabled());
}

TEST(DeskPortfolioInlineEditorTest, ANewReportedValueResetsTheSelectionAndBusyDisablesApply)
{
    DeskPortfolioInlineEditor editor(weightEditor(), {});
    editor.select(u"5"_s);
    // The same value, now busy: the selection stays, Apply waits.
    DeskPortfolioEditorModel busy = weightEditor();
    busy.busy = true;
    // The reported value is still "3", so setModel keeps the selected "5" and changes only what
    // busy decides.
    editor.setModel(busy);
    EXPECT_EQ(editor.selected(), u"5"_s);
    EXPECT_FALSE(editor.applyButton()->isEnabled());
    // The kept "5" still differs from the reported "3", so the end of busy is enough to offer
    // Apply again.
    editor.setModel(weightEditor());
    EXPECT_TRUE(editor.applyButton()->isEnabled());
    // Another reported value: the selection follows it.
    editor.setModel(weightEditor(u"2"_s));
    EXPECT_EQ(editor.selected(), u"2"_s);
    EXPECT_EQ(editor.picker()->currentText(), u"2"_s);
    EXPECT_FALSE(editor.applyButton()->isEnabled());
}

TEST(DeskPortfolioInlineEditorTest, ApplyHandsOnTheValueSelectedWhenItRunsWithoutWaiting)
{
    QStringList submitted;
    // The callback writes through a reference, so the list is declared before the editor and
    // outlives it.
    DeskPortfolioInlineEditor editor(weightEditor(), [&submitted](const QString& value) { submitted << value; });
    editor.select(u"4"_s);
    editor.applyButton()->click();
    EXPECT_TRUE(submitted.isEmpty()) << "the press returns at once";
    // The click has only queued the hand-over. The value is read when the event loop runs, so the
    // list gets "5" and not the "4" selected at the press.
    editor.select(u"5"_s);
    QCoreApplication::processEvents();
    EXPECT_EQ(submitted, QStringList{u"5"_s});

    // A disabled Apply hands on nothing.
    editor.select(u"3"_s);
    // No new model was set, so the reported value is still "3" and selecting it disables the
    // button. Qt ignores click() on a disabled button, and running the events proves that nothing
    // was queued.
    editor.applyButton()->click();
    QCoreApplication::processEvents();
    EXPECT_EQ(submitted, QStringList{u"5"_s});
}

} // namespace
} // namespace pelorin::test
