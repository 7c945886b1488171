// Where the keyboard goes in the desk window's content when what held it goes away: a control
// disabled for a moment leaves it with its own pane and gets it back once enabled; one hidden or
// destroyed leaves it with the next control of its pane, or with what the owner acts on next
// there; never in another pane, and never where the owner did not move it.

#include "desktop/shell/DeskFocusKeeper.h"

#include <QApplication>
#include <QDialog>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QVBoxLayout>
#include <QWidget>

#include <gtest/gtest.h>

#include <functional>

namespace pelorin {
namespace {

// A toolbar first in the chain, where Qt's pick lands; a pane standing for the terminal; and an
// assistant pane with its composer and send button.
struct Content {
    QWidget window;
    QPushButton* toolbar;
    QWidget* terminalPane;
    QLineEdit* terminal;
    QWidget* assistantPane;
    QLineEdit* composer;
    QPushButton* send;
    QWidget* lonePane;
    QPushButton* lone;
    std::vector<QWidget*> asked;  // the panes the owner's side was asked to refocus in
    // Whether the owner's side gives the keyboard at once; a terminal's shell takes it only once
    // its pane answers, turns later.
    bool answers = true;
    // A sheet of the window, which takes the keyboard in the turn it opens, as the window manager
    // gives it the keyboard.
    QWidget sheet;
    QLineEdit* sheetField;

    Content()
    {
        auto* column = new QVBoxLayout(&window);
        toolbar = new QPushButton(QStringLiteral("Ask the assistant"));
        column->addWidget(toolbar);
        const auto pane = [&](std::initializer_list<QWidget*> controls) {
            auto* part = new QWidget;
            auto* inside = new QVBoxLayout(part);
            for (QWidget* control : controls) {
                control->setFocusPolicy(Qt::StrongFocus);
                inside->addWidget(control);
            }
            column->addWidget(part);
            DeskFocusKeeper::markPane(part);
            return part;
        };
        toolbar->setFocusPolicy(Qt::StrongFocus);
        terminal = new QLineEdit;
        terminalPane = pane({terminal});
        composer = new QLineEdit;
        send = new QPushButton(QStringLiteral("Send"));
        assistantPane = pane({composer, send});
        lone = new QPushButton(QStringLiteral("New Terminal Tab"));
        lonePane = pane({lone});
        sheetField = new QLineEdit(&sheet);
        // Named, so that a failure says where the keyboard went.
        for (auto [part, name] : {std::pair<QWidget*, const char*>{toolbar, "toolbar"}, {terminalPane, "terminal pane"},
                                  {terminal, "terminal"}, {assistantPane, "assistant pane"}, {composer, "composer"},
                                  {send, "send"}, {lonePane, "lone pane"}, {lone, "lone button"}, {sheetField, "sheet's field"}})
            part->setObjectName(QString::fromLatin1(name));
        new DeskFocusKeeper(&window, [this](QWidget* in) {
            asked.push_back(in);
            if (answers)
                (in == lonePane || !in ? static_cast<QWidget*>(terminal) : in)->setFocus(Qt::OtherFocusReason);
        });
    }

    // Shown and active, the window's first focus asked for; from then on `pressed` counts the
    // presses of its buttons (a space or Return landing on one).
    void showCountingPresses()
    {
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
        ASSERT_TRUE(QTest::qWaitFor([&] { return asked.size() == 1; }, 5000)) << "never asked at the first focus";
        for (QPushButton* button : {toolbar, send})
            QObject::connect(button, &QPushButton::pressed, [this] { ++pressed; });
    }
    int pressed = 0;

    // The pane draws its button anew, as a list drawn from a computer's next read does.
    void redrawLone()
    {
        delete lone;
        lone = new QPushButton(QStringLiteral("New Terminal Tab"));
        lone->setObjectName(QStringLiteral("lone button"));
        lone->setFocusPolicy(Qt::StrongFocus);
        lonePane->layout()->addWidget(lone);
    }

    void openSheet()
    {
        sheet.show();
        QApplication::setActiveWindow(&sheet);
        sheetField->setFocus(Qt::ActiveWindowFocusReason);
    }
    // The window manager gives the keyboard back to the window, after a few turns.
    void closeSheet()
    {
        sheet.hide();
        for (int turn = 0; turn < 4; ++turn)
            QCoreApplication::processEvents();
        QApplication::setActiveWindow(&window);
    }
};

const auto turns = [](int count) {
    for (int turn = 0; turn < count; ++turn)
        QCoreApplication::processEvents();
};

struct FocusCase {
    const char* name;
    // Where the owner put the keyboard, and what happened then.
    std::function<QWidget*(Content&)> holder;
    std::function<void(Content&)> then;
    // Where the keyboard is afterwards, and the pane the keeper asked to refocus in, if any.
    std::function<QWidget*(Content&)> after;
    std::function<std::vector<QWidget*>(Content&)> asked;
};

const auto none = [](Content&) { return std::vector<QWidget*>{}; };

const FocusCase focusCases[] = {
    {"nothing else happens", [](Content& c) { return c.composer; }, [](Content&) {},
     [](Content& c) { return c.composer; }, none},
    {"the composer is disabled while its message is sent", [](Content& c) { return c.composer; },
     [](Content& c) { c.composer->setEnabled(false); }, [](Content& c) { return c.assistantPane; }, none},
    {"the composer is disabled, then enabled again", [](Content& c) { return c.composer; },
     [](Content& c) {
         c.composer->setEnabled(false);
         QCoreApplication::processEvents();
         c.composer->setEnabled(true);
     },
     [](Content& c) { return c.composer; }, none},
    {"disabled and enabled again within one turn", [](Content& c) { return c.composer; },
     [](Content& c) {
         c.composer->setEnabled(false);
         c.composer->setEnabled(true);
     },
     [](Content& c) { return c.composer; }, none},
    {"the composer is disabled, the owner clicks the terminal, then it is enabled",
     [](Content& c) { return c.composer; },
     [](Content& c) {
         c.composer->setEnabled(false);
         QCoreApplication::processEvents();
         c.terminal->setFocus(Qt::MouseFocusReason);
         c.composer->setEnabled(true);
     },
     [](Content& c) { return c.terminal; }, none},
    {"the composer is hidden: the next control of its pane", [](Content& c) { return c.composer; },
     [](Content& c) { c.composer->hide(); }, [](Content& c) { return c.send; }, none},
    {"the pane's only button is hidden", [](Content& c) { return c.lone; }, [](Content& c) { c.lone->hide(); },
     [](Content& c) { return c.terminal; }, [](Content& c) { return std::vector<QWidget*>{c.lonePane}; }},
    {"the pane's only button is destroyed", [](Content& c) { return c.lone; }, [](Content& c) { delete c.lone; },
     [](Content& c) { return c.terminal; }, [](Content& c) { return std::vector<QWidget*>{c.lonePane}; }},
    {"the pane's only button is destroyed, and what comes next cannot take the keyboard yet: the pane holds it",
     [](Content& c) { return c.lone; },
     [](Content& c) {
         c.answers = false;
         delete c.lone;
     },
     [](Content& c) { return c.lonePane; }, [](Content& c) { return std::vector<QWidget*>{c.lonePane}; }},
    // The button opens a sheet and stays disabled while it is open; the sheet takes the keyboard
    // before the keeper's next turn.
    {"the button's sheet opens as it is disabled; it is enabled once the sheet closed", [](Content& c) { return c.lone; },
     [](Content& c) {
         c.lone->setEnabled(false);
         c.openSheet();
         turns(4);
         c.closeSheet();
         turns(2);
         c.lone->setEnabled(true);
     },
     [](Content& c) { return c.lone; }, none},
    {"the button's sheet opens as it is disabled; it is enabled while the sheet is open",
     [](Content& c) { return c.lone; },
     [](Content& c) {
         c.lone->setEnabled(false);
         c.openSheet();
         turns(4);
         c.lone->setEnabled(true);
         turns(4);
         c.closeSheet();
     },
     [](Content& c) { return c.lone; }, none},
    {"the button's sheet opens as it is disabled; it stays disabled", [](Content& c) { return c.lone; },
     [](Content& c) {
         c.lone->setEnabled(false);
         c.openSheet();
         turns(4);
         c.closeSheet();
     },
     [](Content& c) { return c.lonePane; }, none},
    {"the desk goes behind another program and comes back", [](Content& c) { return c.send; },
     [](Content& c) {
         QApplication::setActiveWindow(nullptr);
         turns(4);
         QApplication::setActiveWindow(&c.window);
     },
     [](Content& c) { return c.send; }, none},
    {"the pane's only button is drawn anew: the same button as drawn now", [](Content& c) { return c.lone; },
     [](Content& c) { c.redrawLone(); }, [](Content& c) { return c.lone; }, none},
    {"the button is drawn anew while its sheet is open", [](Content& c) { return c.lone; },
     [](Content& c) {
         c.openSheet();
         turns(4);
         c.redrawLone();
         turns(4);
         c.closeSheet();
     },
     [](Content& c) { return c.lone; }, none},
    {"the desk gives the keyboard to another control while behind another program", [](Content& c) { return c.composer; },
     [](Content& c) {
         QApplication::setActiveWindow(nullptr);
         turns(4);
         c.send->setFocus(Qt::OtherFocusReason);
         QApplication::setActiveWindow(&c.window);
     },
     [](Content& c) { return c.send; }, none},
    {"the owner clicks another control", [](Content& c) { return c.composer; },
     [](Content& c) { c.toolbar->setFocus(Qt::MouseFocusReason); }, [](Content& c) { return c.toolbar; }, none},
    {"the owner presses Tab", [](Content& c) { return c.composer; },
     [](Content& c) { QTest::keyClick(c.composer, Qt::Key_Tab); }, [](Content& c) { return c.send; }, none},
};

TEST(DeskFocusKeeper, KeepsTheKeyboardInItsPaneWhenQtPickedWhereItWent)
{
    for (const FocusCase& row : focusCases) {
        SCOPED_TRACE(row.name);
        Content content;
        content.window.show();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&content.window));
        // The window's first focus is Qt's pick too: the keyboard goes to the place.
        ASSERT_TRUE(QTest::qWaitFor([&] { return content.asked.size() == 1; }, 5000)) << "never asked at the first focus";
        EXPECT_EQ(content.asked.front(), nullptr);
        EXPECT_EQ(QApplication::focusWidget(), content.terminal);
        content.asked.clear();
        row.holder(content)->setFocus(Qt::MouseFocusReason);
        row.then(content);
        turns(4);
        const auto name = [](const QWidget* part) { return part ? part->objectName().toStdString() : std::string("none"); };
        EXPECT_EQ(name(QApplication::focusWidget()), name(row.after(content)));
        EXPECT_EQ(content.asked, row.asked(content));
    }
}

// A key the owner types straight after the action, before the keeper's turn: Qt's pick would take
// it (a space presses the toolbar's button, or the send button beside a disabled composer).
struct TypedCase {
    const char* name;
    QWidget* (*holder)(Content&);
    void (*then)(Content&);
    // Where the space lands; the buttons it must not press.
    QWidget* (*lands)(Content&);
};

const TypedCase typedCases[] = {
    {"the pane's only button is hidden", [](Content& c) -> QWidget* { return c.lone; },
     [](Content& c) { c.lone->hide(); }, [](Content& c) -> QWidget* { return c.terminal; }},
    {"the pane's only button is destroyed", [](Content& c) -> QWidget* { return c.lone; },
     [](Content& c) { delete c.lone; }, [](Content& c) -> QWidget* { return c.terminal; }},
    {"the composer is disabled while its message is sent", [](Content& c) -> QWidget* { return c.composer; },
     [](Content& c) { c.composer->setEnabled(false); }, [](Content& c) -> QWidget* { return c.assistantPane; }},
};

TEST(DeskFocusKeeper, AKeyTypedBeforeItsTurnLandsWhereItPutsTheKeyboard)
{
    for (const TypedCase& row : typedCases) {
        SCOPED_TRACE(row.name);
        Content content;
        content.showCountingPresses();
        if (HasFatalFailure())
            return;
        row.holder(content)->setFocus(Qt::MouseFocusReason);
        row.then(content);
        // Qt's pick (a button, or nothing when the holder was destroyed) is not where it lands.
        ASSERT_NE(QApplication::focusWidget(), row.lands(content));
        // As the display delivers it: the shortcut map asks the focus first, then the window gives
        // the key to its focus.
        QTest::keyClick(content.window.windowHandle(), Qt::Key_Space);
        turns(4);
        EXPECT_EQ(content.pressed, 0) << "the space pressed a button";
        QWidget* landed = row.lands(content);
        EXPECT_EQ(QApplication::focusWidget(), landed);
        if (auto* field = qobject_cast<QLineEdit*>(landed))
            EXPECT_EQ(field->text(), QStringLiteral(" "));
    }
}

// Typed as the display delivers it, a key at a time, to the window that has the keyboard.
void typeInto(QWidget& window, const QString& text)
{
    for (const QChar letter : text)
        QTest::keyClick(window.windowHandle(), letter.toLatin1());
}

// What the owner types while the composer is disabled for its send: it waits for the composer and
// lands there, in order, once it takes typing again; never in another control.
struct HeldCase {
    const char* name;
    // What happens between the composer's disabling and its enabling, and after.
    std::function<void(Content&)> meanwhile;
    std::function<void(Content&)> after;
    QString composer;   // what the composer holds at the end
    QString terminal;   // what the terminal holds
    std::function<QWidget*(Content&)> keyboard;  // where the keyboard is at the end
    QString sheet = {};  // what the sheet's field holds
};

const HeldCase heldCases[] = {
    {"letters typed before the keeper's turn and after it", [](Content& c) { typeInto(c.window, QStringLiteral("ab")); turns(2); typeInto(c.window, QStringLiteral("cd")); },
     [](Content&) {}, QStringLiteral("abcd"), QString(), [](Content& c) -> QWidget* { return c.composer; }},
    {"a space first, which would press the button beside", [](Content& c) { turns(2); typeInto(c.window, QStringLiteral(" go")); },
     [](Content&) {}, QStringLiteral(" go"), QString(), [](Content& c) -> QWidget* { return c.composer; }},
    {"the owner clicks the terminal and types there meanwhile",
     [](Content& c) {
         turns(2);
         typeInto(c.window, QStringLiteral("ab"));
         c.terminal->setFocus(Qt::MouseFocusReason);
         typeInto(c.window, QStringLiteral("ls"));
     },
     [](Content&) {}, QStringLiteral("ab"), QStringLiteral("ls"), [](Content& c) -> QWidget* { return c.terminal; }},
    {"the pane is closed meanwhile and shown again after the composer takes typing",
     [](Content& c) {
         turns(2);
         typeInto(c.window, QStringLiteral("ab"));
         c.assistantPane->hide();
         turns(2);
     },
     [](Content& c) {
         turns(2);
         c.assistantPane->show();
     },
     QStringLiteral("ab"), QString(), [](Content& c) -> QWidget* { return c.terminal; }},
    {"more than the keeper holds", [](Content& c) { turns(2); typeInto(c.window, QString(DeskFocusKeeper::maximumHeldKeys + 5, u'x')); },
     [](Content&) {}, QString(DeskFocusKeeper::maximumHeldKeys, u'x'), QString(), [](Content& c) -> QWidget* { return c.composer; }},
    {"letters typed in the window's sheet meanwhile stay there",
     [](Content& c) {
         turns(2);
         typeInto(c.window, QStringLiteral("ab"));
         c.openSheet();
         typeInto(c.sheet, QStringLiteral("cd"));
         c.closeSheet();
         turns(2);
     },
     [](Content&) {}, QStringLiteral("ab"), QString(), [](Content& c) -> QWidget* { return c.composer; },
     QStringLiteral("cd")},
};

TEST(DeskFocusKeeper, WhatIsTypedWhileTheComposerIsDisabledLandsInItOnceEnabled)
{
    for (const HeldCase& row : heldCases) {
        SCOPED_TRACE(row.name);
        Content content;
        content.showCountingPresses();
        if (HasFatalFailure())
            return;
        content.composer->setFocus(Qt::MouseFocusReason);
        content.composer->setText(QStringLiteral("sent"));
        content.composer->setEnabled(false);
        row.meanwhile(content);
        // The draft goes with the send as the composer takes typing again.
        content.composer->clear();
        content.composer->setEnabled(true);
        row.after(content);
        turns(4);
        EXPECT_EQ(content.composer->text().toStdString(), row.composer.toStdString());
        EXPECT_EQ(content.terminal->text().toStdString(), row.terminal.toStdString());
        EXPECT_EQ(content.sheetField->text().toStdString(), row.sheet.toStdString());
        EXPECT_EQ(content.pressed, 0) << "a key pressed a button";
        const auto name = [](const QWidget* part) { return part ? part->objectName().toStdString() : std::string("none"); };
        EXPECT_EQ(name(QApplication::focusWidget()), name(row.keyboard(content)));
    }
}

// A window of its own (the assistant's, below the desk window's room for its column), whose first
// control is its close button: Qt's pick when the composer is disabled for its send.
TEST(DeskFocusKeeper, AWindowOfItsOwnKeepsTheKeyboardAndWhatIsTypedForItsComposer)
{
    QDialog window;
    auto* column = new QVBoxLayout(&window);
    auto* close = new QPushButton(QStringLiteral("×"));
    close->setObjectName(QStringLiteral("close"));
    column->addWidget(close);
    auto* panel = new QWidget;
    panel->setObjectName(QStringLiteral("panel"));
    auto* inside = new QVBoxLayout(panel);
    auto* composer = new QLineEdit;
    composer->setObjectName(QStringLiteral("composer"));
    inside->addWidget(composer);
    column->addWidget(panel);
    DeskFocusKeeper::markPane(panel);
    new DeskFocusKeeper(&window, [&](QWidget*) { (composer->isEnabled() ? composer : panel)->setFocus(Qt::OtherFocusReason); });
    int closed = 0;
    QObject::connect(close, &QPushButton::clicked, [&closed] { ++closed; });
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    turns(4);
    ASSERT_EQ(QApplication::focusWidget(), composer);

    composer->setEnabled(false);
    ASSERT_NE(QApplication::focusWidget(), composer);
    typeInto(window, QStringLiteral(" followup"));
    turns(4);
    EXPECT_EQ(QApplication::focusWidget(), panel) << "the keyboard left the panel";
    composer->setEnabled(true);
    turns(4);
    EXPECT_EQ(closed, 0) << "the space pressed the close button";
    EXPECT_TRUE(window.isVisible());
    EXPECT_EQ(QApplication::focusWidget(), composer);
    EXPECT_EQ(composer->text().toStdString(), " followup");
}

} // namespace
} // namespace pelorin
