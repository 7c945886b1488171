/*
 * Feeds bytes and input events straight to a TerminalEmulatorView, with no program behind it, and
 * checks the cells, scroll-back, colours and reports that result. ScreenFixture joins the view to
 * a TerminalDelegateForwarder and a RecordedProcess, which collect links, bells, titles and
 * refused clipboard requests. Tests about input put a SentBytes delegate in the forwarder's place
 * to catch the exact bytes meant for the program. The last two tests cover which keys the view
 * claims from the application's shortcuts, first alone and then inside a window with menus.
 */
#include "desktop/terminal/emulator/TerminalEmulatorView.h"
#include "desktop/terminal/views/TerminalDelegateForwarder.h"
#include "desktop/terminal/views/TerminalRendererConfiguration.h"
#include "tests/desktop/terminal/emulator/TerminalEmulatorTestSupport.h"

#include <QApplication>
#include <QClipboard>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QMouseEvent>

#include <gtest/gtest.h>

namespace pelorin {
namespace {

using test::emulator::RecordedProcess;
using test::emulator::typeKey;

// A pane's view fed directly, with the desk's forwarder and a process delegate listening.
struct ScreenFixture {
    ScreenFixture()
        : view(TerminalRendererConfiguration::paneFont(), TerminalRendererConfiguration::terminalOptions())
    {
        forwarder->setTarget(&view);
        // The callbacks hold the fixture's address, so a fixture must stay where it was made.
        forwarder->openURL = [this](const QUrl& url) { opened.push_back(url); };
        forwarder->beep = [this] { ++beeps; };
        view.setTerminalDelegate(forwarder);
        view.setProcessDelegate(process);
        view.resize(800, 400);
        view.show();
        QCoreApplication::processEvents();
    }

    // Declared before the forwarder, whose initialiser uses it. The fixture keeps its own share,
    // so the counts can still be read after the forwarder is gone.
    std::shared_ptr<TerminalClipboardPolicy> clipboard = std::make_shared<TerminalClipboardPolicy>();
    std::shared_ptr<TerminalDelegateForwarder> forwarder = std::make_shared<TerminalDelegateForwarder>(clipboard);
    std::shared_ptr<RecordedProcess> process = std::make_shared<RecordedProcess>();
    // Declared after its delegates and so destroyed before them.
    TerminalEmulatorView view;
    std::vector<QUrl> opened;
    int beeps = 0;
};

TEST(TerminalEmulatorScreen, RegionalIndicatorsAreOneCellEachSoAFlagTakesTwo)
{
    ScreenFixture f;
    f.view.feed(QStringLiteral("\U0001F1E9\U0001F1EA|\u4E2D|").toUtf8());

    // The row's columns are 0 and 1 for the flag's halves, 2 for the bar, 3 and 4 for the wide
    // character and 5 for the last bar. A width of 0 marks the second cell of a wide character.
    EXPECT_EQ(f.view.cellWidth(0, 0), 1);
    EXPECT_EQ(f.view.cellWidth(0, 1), 1);
    EXPECT_EQ(f.view.rowText(0), QStringLiteral("\U0001F1E9\U0001F1EA|\u4E2D|"));
    // The wide character after the flag still takes two cells, so the bar lands on column 5.
    EXPECT_EQ(f.view.cellWidth(0, 3), 2);
    EXPECT_EQ(f.view.cellWidth(0, 4), 0);
    EXPECT_EQ(f.view.cellWidth(0, 5), 1);
}

TEST(TerminalEmulatorScreen, ScrollBackKeepsTheNewestTenThousandLines)
{
    ScreenFixture f;
    QByteArray output;
    for (int line = 0; line < 12000; ++line)
        output += "line " + QByteArray::number(line) + "\r\n";
    f.view.feed(output);

    ASSERT_EQ(f.view.scrollbackCount(), 10000);
    // Consecutive from the oldest kept line to the one just above the screen.
    const int oldest = f.view.scrollbackText(0).mid(5).toInt();
    EXPECT_EQ(f.view.scrollbackText(9999), QStringLiteral("line %1").arg(oldest + 9999));
    EXPECT_EQ(f.view.rowText(0), QStringLiteral("line %1").arg(oldest + 10000));
    EXPECT_EQ(f.view.rowText(f.view.rows() - 2), QStringLiteral("line 11999"));
}

TEST(TerminalEmulatorScreen, ProgramClipboardRequestsAreRefusedAndCounted)
{
    ScreenFixture f;
    // A known text, so that a write that slipped through would be seen at the end.
    QGuiApplication::clipboard()->setText(QStringLiteral("the owner's"));

    f.view.feed("\x1b]52;c;aGVsbG8=\x07");
    // A question mark in place of data asks to read the clipboard. This request ends with ESC and
    // a backslash where the one before ends with BEL, and both endings must be understood.
    f.view.feed("\x1b]52;c;?\x1b\\");
    // A request cut across two reads is still one request.
    f.view.feed("\x1b]52;c;aGVs");
    f.view.feed("bG8=\x1b");
    // The cut falls inside the two-byte ending itself. The parser must remember the ESC, or the
    // backslash would be drawn in front of `after`.
    f.view.feed("\\after");

    EXPECT_EQ(f.clipboard->deniedWriteCount(), 2);
    EXPECT_EQ(f.clipboard->deniedReadCount(), 1);
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("the owner's"));
    EXPECT_EQ(f.view.rowText(0), QStringLiteral("after"));
}

TEST(TerminalEmulatorScreen, TitleAndDirectoryReachTheProcessDelegate)
{
    ScreenFixture f;
    f.view.feed("\x1b]2;build logs\x07");
    // Only the path is reported: the host is left out and `%20` becomes a space.
    f.view.feed("\x1b]7;file://host/tmp/with%20space\x1b\\");
    // Text that is no URL still produces a report, one without a directory, so the list grows to
    // two.
    f.view.feed("\x1b]7;not a url at all\x07");

    EXPECT_EQ(f.process->titles, std::vector<QString>{QStringLiteral("build logs")});
    ASSERT_EQ(f.process->directories.size(), 2u);
    EXPECT_EQ(f.process->directories[0], QStringLiteral("/tmp/with space"));
    EXPECT_EQ(f.process->directories[1], std::nullopt);
    EXPECT_EQ(f.view.title(), QStringLiteral("build logs"));
}

TEST(TerminalEmulatorScreen, TheBellSoundsOnlyWhileTheViewExists)
{
    ScreenFixture f;
    f.view.feed("\x07");
    EXPECT_EQ(f.beeps, 1);

    // Clearing the target is how the forwarder learns that the view is gone. The bell is then rung
    // on it directly, and the count must stay at 1.
    f.forwarder->setTarget(nullptr);
    f.forwarder->bell(f.view);
    EXPECT_EQ(f.beeps, 1);
}

TEST(TerminalEmulatorScreen, ADelegateThatIsGoneHearsNothingAndTheViewGoesOn)
{
    ScreenFixture f;
    // Watches the forwarder without keeping it alive. That it expires after the fixture lets go
    // shows that the view holds no share of its delegate, so whoever sets one must keep it.
    const std::weak_ptr<TerminalDelegateForwarder> weak = f.forwarder;
    f.forwarder.reset();
    ASSERT_TRUE(weak.expired());

    // A bell and a clipboard request with nobody to tell, then plain text: the parser has to get
    // past both and draw the rest.
    f.view.feed("\x07\x1b]52;c;aGVsbG8=\x07still drawn");

    EXPECT_EQ(f.beeps, 0);
    EXPECT_EQ(f.clipboard->deniedWriteCount(), 0);
    EXPECT_EQ(f.view.rowText(0), QStringLiteral("still drawn"));
}

TEST(TerminalEmulatorScreen, CtrlClickOpensOnlyWebLinks)
{
    ScreenFixture f;
    // The web link covers columns 4 to 28, the full stop after it is column 29, and the file link
    // covers 34 to 51.
    f.view.feed("see https://example.com/a?b=1. or file:///etc/passwd\r\n");
    const QSize cell = f.view.cellSize();
    const auto ctrlClick = [&](int column) {
        // The middle of the cell, so that rounding cannot move the click into a neighbour.
        const QPointF at(column * cell.width() + cell.width() / 2.0, cell.height() / 2.0);
        // A click is a press and a release at one point. The press lists the left button as held;
        // the release lists none.
        QMouseEvent press(QEvent::MouseButtonPress, at, f.view.viewport()->mapToGlobal(at), Qt::LeftButton,
                          Qt::LeftButton, Qt::ControlModifier);
        QCoreApplication::sendEvent(f.view.viewport(), &press);
        QMouseEvent release(QEvent::MouseButtonRelease, at, f.view.viewport()->mapToGlobal(at), Qt::LeftButton,
                            Qt::NoButton, Qt::ControlModifier);
        QCoreApplication::sendEvent(f.view.viewport(), &release);
    };

    ctrlClick(10);  // inside the web link
    ctrlClick(2);   // plain text
    ctrlClick(40);  // inside the file link

    ASSERT_EQ(f.opened.size(), 1u);
    // The full stop that ends the sentence is not part of the link.
    EXPECT_EQ(f.opened[0], QUrl(QStringLiteral("https://example.com/a?b=1")));
}

TEST(TerminalEmulatorScreen, CellsArePaintedInTheirColoursAndTheSelectionsOwn)
{
    ScreenFixture f;
    TerminalEmulatorColors colors;
    // Colours given by the test itself, so the exact comparisons do not hang on the defaults.
    colors.background = QColor(10, 20, 30);
    colors.selectionBackground = QColor(200, 100, 0);
    f.view.setColors(colors);
    f.view.feed("\x1b[41m    \x1b[0m\r\n\r\nselect me");
    const QSize cell = f.view.cellSize();
    // Grabs the view anew at each call and so sees the latest state. It reads a pixel near the
    // cell's corner, and the cells asked for hold no glyph that could cover it.
    const auto pixelAt = [&](int column, int row) {
        const QImage image = f.view.viewport()->grab().toImage();
        return image.pixelColor(column * cell.width() + 1, row * cell.height() + 1).rgb();
    };

    const QColor red = QColor::fromRgb(pixelAt(1, 0));
    // Bounds instead of an exact value, as the test sets no palette of its own for red.
    EXPECT_GT(red.red(), 150);
    EXPECT_LT(red.green(), 60);
    EXPECT_LT(red.blue(), 60);
    EXPECT_EQ(pixelAt(20, 1), colors.background.rgb());

    f.view.selectAll();
    // The same empty cell as before: a selection also colours cells without text.
    EXPECT_EQ(pixelAt(20, 1), colors.selectionBackground.rgb());
}

TEST(TerminalEmulatorScreen, SelectionCopiesTheTextUnderIt)
{
    ScreenFixture f;
    f.view.feed("first line\r\nsecond\r\n");
    f.view.selectAll();
    // Only the beginning is compared, since selecting all also takes in the empty rows below the
    // text.
    EXPECT_TRUE(f.view.selectedText().startsWith(QStringLiteral("first line\nsecond\n")));

    typeKey(f.view, Qt::Key_C, Qt::ControlModifier | Qt::ShiftModifier, {});
    EXPECT_TRUE(QGuiApplication::clipboard()->text().startsWith(QStringLiteral("first line\nsecond")));
    f.view.clearSelection();
    EXPECT_FALSE(f.view.hasSelection());
}

// What the view would write to its program, caught before the pseudo-terminal.
struct SentBytes final : TerminalEventDelegate {
    // Grows with each call to send(), so a test that looks at one key or click at a time must
    // clear it first.
    QByteArray sent;

    void sizeChanged(TerminalEmulatorView&, int, int) override {}
    void titleChanged(TerminalEmulatorView&, const QString&) override {}
    void currentDirectoryChanged(TerminalEmulatorView&, const std::optional<QString>&) override {}
    void send(TerminalEmulatorView&, const QByteArray& data) override { sent += data; }
    void scrolled(TerminalEmulatorView&, double) override {}
    void rangeChanged(TerminalEmulatorView&, int, int) override {}
    void requestOpenLink(TerminalEmulatorView&, const QString&, const QMap<QString, QString>&) override {}
    void bell(TerminalEmulatorView&) override {}
    void clipboardCopy(TerminalEmulatorView&, const QByteArray&) override {}
    // No value means that there is no answer to a program asking for the clipboard.
    std::optional<QByteArray> clipboardRead(TerminalEmulatorView&) override { return std::nullopt; }
    void applicationContent(TerminalEmulatorView&, const QByteArray&) override {}
};

TEST(TerminalEmulatorScreen, ClicksGoToAProgramThatAsksForTheMouseUnlessShiftIsHeld)
{
    ScreenFixture f;
    // Held here for the whole test, because the view does not keep its delegate alive.
    auto sent = std::make_shared<SentBytes>();
    f.view.setTerminalDelegate(sent);
    const QSize cell = f.view.cellSize();
    // Column 3 and row 1 counted from 0; the program is told 4 and 2, as mouse reports count from
    // 1.
    const QPointF at(3 * cell.width() + 2, 1 * cell.height() + 2);
    const auto click = [&](Qt::KeyboardModifiers modifiers) {
        QMouseEvent press(QEvent::MouseButtonPress, at, f.view.viewport()->mapToGlobal(at), Qt::LeftButton,
                          Qt::LeftButton, modifiers);
        QCoreApplication::sendEvent(f.view.viewport(), &press);
        QMouseEvent release(QEvent::MouseButtonRelease, at, f.view.viewport()->mapToGlobal(at), Qt::LeftButton,
                            Qt::NoButton, modifiers);
        QCoreApplication::sendEvent(f.view.viewport(), &release);
    };

    click(Qt::NoModifier);
    EXPECT_EQ(sent->sent, QByteArray());  // no mouse mode yet

    // Mode 1000 asks for presses and releases, and mode 1006 has them written as decimal numbers.
    f.view.feed("\x1b[?1000h\x1b[?1006h");
    click(Qt::NoModifier);
    // Button 0 is the left one; a final `M` is the press and `m` the release.
    EXPECT_EQ(sent->sent, QByteArray("\x1b[<0;4;2M\x1b[<0;4;2m"));

    sent->sent.clear();
    // With Shift held the click stays with the view, even though the program still has the mouse.
    click(Qt::ShiftModifier);
    EXPECT_EQ(sent->sent, QByteArray());
}

TEST(TerminalEmulatorScreen, TypedKeysReachTheProgramAsATerminalSendsThem)
{
    struct Case {
        int key;
        Qt::KeyboardModifiers modifiers;
        QString text;
        QByteArray bytes;
    };
    // Alt puts an ESC before the character. Its literal is in two parts because `b` is a
    // hexadecimal digit and would otherwise join the escape. Backspace sends 0x7f although Qt's
    // text for it is 0x08, and keys without text, such as Up, become escape sequences.
    const Case cases[] = {
        {Qt::Key_A, Qt::NoModifier, QStringLiteral("a"), "a"},
        {Qt::Key_C, Qt::ControlModifier, QStringLiteral("\x03"), "\x03"},
        {Qt::Key_B, Qt::AltModifier, QStringLiteral("b"), "\x1b" "b"},
        {Qt::Key_Return, Qt::NoModifier, QStringLiteral("\r"), "\r"},
        {Qt::Key_Backspace, Qt::NoModifier, QStringLiteral("\x08"), "\x7f"},
        {Qt::Key_Up, Qt::NoModifier, {}, "\x1b[A"},
        {Qt::Key_Backtab, Qt::ShiftModifier, {}, "\x1b[Z"},
        {Qt::Key_Eacute, Qt::NoModifier, QStringLiteral("\u00e9"), "\xc3\xa9"},
    };
    ScreenFixture f;
    auto sent = std::make_shared<SentBytes>();
    f.view.setTerminalDelegate(sent);
    for (const Case& c : cases) {
        sent->sent.clear();
        typeKey(f.view, c.key, c.modifiers, c.text);
        EXPECT_EQ(sent->sent, c.bytes) << c.key;
    }
}

TEST(TerminalEmulatorScreen, KeysTheProgramNeedsWinOverShortcuts)
{
    struct Case {
        int key;
        Qt::KeyboardModifiers modifiers;
        bool claimed;
    };
    // `claimed` means that the view accepts the key for itself. A plain Ctrl with a letter belongs
    // to the program, while Ctrl with Shift is left to the desk except for C and V, which the view
    // handles.
    const Case cases[] = {
        {Qt::Key_R, Qt::ControlModifier, true},  // reverse search
        {Qt::Key_W, Qt::ControlModifier, true},  // delete a word
        {Qt::Key_C, Qt::ControlModifier, true},
        {Qt::Key_Escape, Qt::NoModifier, true},
        {Qt::Key_Tab, Qt::NoModifier, true},
        {Qt::Key_B, Qt::AltModifier, true},  // word back
        {Qt::Key_C, Qt::ControlModifier | Qt::ShiftModifier, true},  // the owner's copy
        {Qt::Key_V, Qt::ControlModifier | Qt::ShiftModifier, true},
        {Qt::Key_T, Qt::ControlModifier | Qt::ShiftModifier, false},  // the desk's new tab
        {Qt::Key_PageDown, Qt::ControlModifier, false},
        {Qt::Key_1, Qt::AltModifier, false},
        {Qt::Key_Right, Qt::ControlModifier | Qt::AltModifier | Qt::ShiftModifier, false},
    };
    ScreenFixture f;
    for (const Case& c : cases) {
        // Qt sends this event before it looks for a shortcut; accepting it makes the key arrive as
        // an ordinary key press.
        QKeyEvent override(QEvent::ShortcutOverride, c.key, c.modifiers);
        // A new event starts out accepted, so without this an event the view never touched would
        // look claimed.
        override.ignore();
        QCoreApplication::sendEvent(&f.view, &override);
        EXPECT_EQ(override.isAccepted(), c.claimed) << c.key << " " << int(c.modifiers);
    }
}

// The window's menus name the desk's own keys: those reach the desk, never the program, whether
// the command can be given now or not; every other Ctrl key still reaches the program.
TEST(TerminalEmulatorScreen, TheShortcutsOfTheWindowsMenusStayTheDesks)
{
    struct Case {
        int key;
        Qt::KeyboardModifiers modifiers;
        bool claimed;
    };
    const Case cases[] = {
        {Qt::Key_Comma, Qt::ControlModifier, false},  // a command of the menus
        {Qt::Key_J, Qt::ControlModifier, false},      // one that cannot be given now
        {Qt::Key_G, Qt::ControlModifier, false},      // one in a submenu
        {Qt::Key_Period, Qt::ControlModifier, true},
        {Qt::Key_R, Qt::ControlModifier, true},
        {Qt::Key_C, Qt::ControlModifier, true},
    };
    ScreenFixture f;
    // Made after the fixture and so destroyed first. While it is the view's parent it would delete
    // the view, which is a member of the fixture; the last two lines prevent that.
    QMainWindow window;
    QMenu* file = window.menuBar()->addMenu(QStringLiteral("File"));
    file->addAction(QStringLiteral("Settings…"))->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Comma));
    QAction* unavailable = file->addAction(QStringLiteral("Jump"));
    unavailable->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_J));
    // A disabled command still keeps its key: Ctrl+J must not slip through to the program just
    // because the command is unavailable at the moment.
    unavailable->setEnabled(false);
    file->addMenu(QStringLiteral("More"))->addAction(QStringLiteral("Go"))->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_G));
    f.view.setParent(&window);
    // The view has to stand inside the window, or there would be no menu bar above it whose
    // shortcuts it could respect.
    window.setCentralWidget(&f.view);
    auto sent = std::make_shared<SentBytes>();
    f.view.setTerminalDelegate(sent);
    for (const Case& c : cases) {
        QKeyEvent override(QEvent::ShortcutOverride, c.key, c.modifiers);
        override.ignore();
        QCoreApplication::sendEvent(&f.view, &override);
        EXPECT_EQ(override.isAccepted(), c.claimed) << c.key << " " << int(c.modifiers);
        sent->sent.clear();
        // The key press has to agree with the claim: Ctrl+J is not claimed and must send nothing
        // even when it arrives as a press, while Ctrl+R must send something. No text is given, so
        // the bytes have to come from key and modifiers alone.
        typeKey(f.view, c.key, c.modifiers, {});
        EXPECT_EQ(sent->sent.isEmpty(), !c.claimed) << c.key << " " << int(c.modifiers);
    }
    // Out of the window before both go: the fixture owns the view.
    window.takeCentralWidget();
    f.view.setParent(nullptr);
}

} // namespace
} // namespace pelorin
