// The keys of a sheet: Return and Space press the button that has the focus, Return in a field
// presses only the default the sheet names, Escape or Ctrl+W cancels.

#include "design/PelorinSheetKeys.h"

#include "design/PelorinActionStyle.h"

#include <QApplication>
#include <QCheckBox>
#include <QDialog>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QShortcut>
#include <QToolButton>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <map>
#include <optional>

namespace pelorin {
namespace {

// A sheet as the desk builds them: a field, a note editor, an option box, Cancel, a second action
// and, where the sheet names one, a default.
class Sheet {
public:
    explicit Sheet(bool namedDefault)
    {
        auto* column = new QVBoxLayout(&dialog);
        field = new QLineEdit(&dialog);
        notes = new QPlainTextEdit(&dialog);
        option = new QCheckBox(QStringLiteral("Option"), &dialog);
        cancel = new QPushButton(QStringLiteral("Cancel"), &dialog);
        other = new QPushButton(QStringLiteral("Copy"), &dialog);
        create = new QPushButton(QStringLiteral("Create"), &dialog);
        for (QWidget* widget : {static_cast<QWidget*>(field), static_cast<QWidget*>(notes),
                                static_cast<QWidget*>(option), static_cast<QWidget*>(cancel),
                                static_cast<QWidget*>(other), static_cast<QWidget*>(create)})
            column->addWidget(widget);
        if (namedDefault)
            create->setDefault(true);
        for (QPushButton* button : {cancel, other, create})
            QObject::connect(button, &QPushButton::clicked, &dialog, [this, button] { ++pressed[button]; });
        QObject::connect(option, &QCheckBox::clicked, &dialog, [this] { ++pressed[option]; });
        QObject::connect(cancel, &QPushButton::clicked, &dialog, &QDialog::reject);
        pelorinSheetKeys(&dialog);
        dialog.show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&dialog));
    }

    // A button the sheet adds once it shows, as a sheet that draws a new state does.
    QPushButton* addLater()
    {
        auto* later = new QPushButton(QStringLiteral("Later"), &dialog);
        dialog.layout()->addWidget(later);
        QObject::connect(later, &QPushButton::clicked, &dialog, [this, later] { ++pressed[later]; });
        later->show();
        return later;
    }

    QDialog dialog;
    QLineEdit* field;
    QPlainTextEdit* notes;
    QCheckBox* option;
    QPushButton* cancel;
    QPushButton* other;
    QPushButton* create;
    std::map<QObject*, int> pressed;
};

enum class Focus { field, notes, option, cancel, other, create };
enum class Press { returnKey, enterKey, space, escape, close, controlReturn, returnHeld };

struct Case {
    const char* what;
    bool namedDefault;
    Focus focus;
    Press press;
    std::optional<Focus> pressedButton;  // the one control pressed, once; none: nothing pressed
    bool stillOpen;
};

QWidget* widgetOf(const Sheet& sheet, Focus focus)
{
    switch (focus) {
    case Focus::field: return sheet.field;
    case Focus::notes: return sheet.notes;
    case Focus::option: return sheet.option;
    case Focus::cancel: return sheet.cancel;
    case Focus::other: return sheet.other;
    case Focus::create: return sheet.create;
    }
    return nullptr;
}

void pressOn(QWidget* widget, Press press)
{
    switch (press) {
    case Press::returnKey: QTest::keyClick(widget, Qt::Key_Return); break;
    case Press::enterKey: QTest::keyClick(widget, Qt::Key_Enter, Qt::KeypadModifier); break;
    case Press::space: QTest::keyClick(widget, Qt::Key_Space); break;
    case Press::escape: QTest::keyClick(widget, Qt::Key_Escape); break;
    case Press::close: QTest::keyClick(widget, Qt::Key_W, Qt::ControlModifier); break;
    case Press::controlReturn: QTest::keyClick(widget, Qt::Key_Return, Qt::ControlModifier); break;
    case Press::returnHeld:
        // The first press and two repeats of a held key, then its release.
        QTest::keyPress(widget, Qt::Key_Return);
        for (int repeat = 0; repeat < 2; ++repeat) {
            QKeyEvent again(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier, QString(), true);
            QApplication::sendEvent(widget, &again);
        }
        QTest::keyRelease(widget, Qt::Key_Return);
        break;
    }
}

TEST(SheetKeysTest, AKeyPressesTheControlThatHasTheFocusAndReturnInAFieldOnlyTheNamedDefault)
{
    using F = Focus;
    using P = Press;
    const Case cases[] = {
        // A focused button answers Return itself, in a sheet with a default or without one.
        {"Return on Cancel, a default named", true, F::cancel, P::returnKey, F::cancel, false},
        {"Return on Cancel, no default", false, F::cancel, P::returnKey, F::cancel, false},
        {"Return on another button, a default named", true, F::other, P::returnKey, F::other, true},
        {"Return on another button, no default", false, F::other, P::returnKey, F::other, true},
        {"Return on the default itself", true, F::create, P::returnKey, F::create, true},
        {"keypad Enter on a focused button", true, F::other, P::enterKey, F::other, true},
        {"Return on a focused option box", true, F::option, P::returnKey, F::option, true},
        {"held Return presses once", true, F::other, P::returnHeld, F::other, true},
        {"Space on Cancel", true, F::cancel, P::space, F::cancel, false},
        {"Space on another button", false, F::other, P::space, F::other, true},
        // A field: the default the sheet names, else nothing.
        {"Return in a field, a default named", true, F::field, P::returnKey, F::create, true},
        {"Return in a field, no default", false, F::field, P::returnKey, std::nullopt, true},
        {"keypad Enter in a field, no default", false, F::field, P::enterKey, std::nullopt, true},
        {"Return in a note is a new line", true, F::notes, P::returnKey, std::nullopt, true},
        // Keys with a modifier belong to the sheet's shortcuts, never to the focused button.
        {"Ctrl+Return on a focused button", false, F::other, P::controlReturn, std::nullopt, true},
        // Escape cancels, wherever the focus is.
        {"Escape in a field", true, F::field, P::escape, std::nullopt, false},
        {"Escape on another button", false, F::other, P::escape, std::nullopt, false},
        // The window's close key closes the sheet as Escape does.
        {"Ctrl+W in a field", true, F::field, P::close, std::nullopt, false},
        {"Ctrl+W in a note", true, F::notes, P::close, std::nullopt, false},
        {"Ctrl+W on a button", false, F::other, P::close, std::nullopt, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Sheet sheet(c.namedDefault);
        QWidget* focused = widgetOf(sheet, c.focus);
        focused->setFocus(Qt::TabFocusReason);
        ASSERT_TRUE(focused->hasFocus());
        pressOn(focused, c.press);
        std::map<QObject*, int> expected;
        if (c.pressedButton)
            expected[widgetOf(sheet, *c.pressedButton)] = 1;
        EXPECT_EQ(sheet.pressed, expected);
        EXPECT_EQ(sheet.dialog.isVisible(), c.stillOpen);
    }
}

TEST(SheetKeysTest, ABlockedDefaultIgnoresReturnInAField)
{
    Sheet sheet(true);
    sheet.create->setEnabled(false);
    sheet.field->setFocus(Qt::TabFocusReason);
    QTest::keyClick(sheet.field, Qt::Key_Return);
    EXPECT_TRUE(sheet.pressed.empty());
    EXPECT_TRUE(sheet.dialog.isVisible());
}

// A button drawn after the sheet showed never becomes the default by having had the focus once.
TEST(SheetKeysTest, AButtonAddedOnceTheSheetShowsIsPressedOnlyWhileFocused)
{
    for (const bool namedDefault : {false, true}) {
        SCOPED_TRACE(namedDefault ? "a default named" : "no default");
        Sheet sheet(namedDefault);
        QPushButton* later = sheet.addLater();
        later->setFocus(Qt::TabFocusReason);
        QTest::keyClick(later, Qt::Key_Return);
        sheet.field->setFocus(Qt::TabFocusReason);
        QTest::keyClick(sheet.field, Qt::Key_Return);
        std::map<QObject*, int> expected{{later, 1}};
        if (namedDefault)
            expected[sheet.create] = 1;
        EXPECT_EQ(sheet.pressed, expected);
        EXPECT_FALSE(later->isDefault());
    }
}

// Shown again after it was hidden, a sheet keeps its keys.
TEST(SheetKeysTest, ASheetShownAgainKeepsItsKeys)
{
    Sheet sheet(false);
    sheet.dialog.hide();
    sheet.dialog.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&sheet.dialog));
    sheet.field->setFocus(Qt::TabFocusReason);
    QTest::keyClick(sheet.field, Qt::Key_Return);
    EXPECT_TRUE(sheet.pressed.empty());
    sheet.other->setFocus(Qt::TabFocusReason);
    QTest::keyClick(sheet.other, Qt::Key_Return);
    EXPECT_EQ(sheet.pressed, (std::map<QObject*, int>{{sheet.other, 1}}));
}

// A window that is no sheet, as the desk's main window: Return on a focused button (a push
// button, a tool button, an option box) presses it once, before the window's own Return shortcut
// (a card's); anywhere else the shortcut still has it.
TEST(SheetKeysTest, ReturnOnAFocusedButtonPressesItInAWindowThatIsNoSheet)
{
    QWidget window;
    auto* column = new QVBoxLayout(&window);
    auto* field = new QLineEdit(&window);
    auto* push = new QPushButton(QStringLiteral("Answer"), &window);
    auto* tool = new QToolButton(&window);
    tool->setFocusPolicy(Qt::StrongFocus);
    auto* option = new QCheckBox(QStringLiteral("Option"), &window);
    // A button in the screen's own look, which has a style of its own.
    auto* action = new QPushButton(QStringLiteral("Mark done"), &window);
    pelorinSecondaryAction(action);
    std::map<QObject*, int> pressed;
    for (QAbstractButton* button : {static_cast<QAbstractButton*>(push), static_cast<QAbstractButton*>(tool),
                                    static_cast<QAbstractButton*>(option), static_cast<QAbstractButton*>(action)}) {
        column->addWidget(button);
        QObject::connect(button, &QAbstractButton::clicked, &window, [&pressed, button] { ++pressed[button]; });
    }
    column->addWidget(field);
    auto* card = new QShortcut(QKeySequence(Qt::Key_Return), &window);
    QObject::connect(card, &QShortcut::activated, &window, [&pressed, card] { ++pressed[card]; });
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));

    const struct {
        const char* what;
        QWidget* focused;
        Press press;
        QObject* pressedOnce;  // none: nothing
    } cases[] = {
        {"Return on a push button", push, Press::returnKey, push},
        {"keypad Enter on a push button", push, Press::enterKey, push},
        {"held Return on a push button", push, Press::returnHeld, push},
        {"Space on a push button", push, Press::space, push},
        {"Return on a tool button", tool, Press::returnKey, tool},
        {"Return on an option box", option, Press::returnKey, option},
        {"Return on a button in the screen's look", action, Press::returnKey, action},
        {"Space on a button in the screen's look", action, Press::space, action},
        {"Ctrl+Return on a push button", push, Press::controlReturn, nullptr},
        {"Return in a field", field, Press::returnKey, card},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        pressed.clear();
        c.focused->setFocus(Qt::TabFocusReason);
        ASSERT_TRUE(c.focused->hasFocus());
        pressOn(c.focused, c.press);
        std::map<QObject*, int> expected;
        if (c.pressedOnce)
            expected[c.pressedOnce] = 1;
        EXPECT_EQ(pressed, expected);
    }
}

} // namespace
} // namespace pelorin
