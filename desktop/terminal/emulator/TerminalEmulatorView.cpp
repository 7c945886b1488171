/*
 * Runs a program on a pseudo-terminal and shows it in a Qt scroll area, with libvterm holding the
 * screen state. Output goes from readChild() into feed(), which passes it to libvterm, returns the
 * answers, runs the queued events and repaints dirty rows. Keys, mouse reports and pastes collect
 * in screen_->output and leave through the delegate's send(); a view that was given no delegate is
 * its own and writes to the pty. Scrollback, screen and selection share one line numbering, where
 * screen_->pushedTotal is the number of the live screen's top line.
 */
#include "desktop/terminal/emulator/TerminalEmulatorView.h"

#include "desktop/terminal/emulator/TerminalEmulatorScreen.h"
#include "base/SpawnSignals.h"

#include <QApplication>
#include <QClipboard>
#include <QColorSpace>
#include <QFile>
#include <QFontDatabase>
#include <QFontMetricsF>
#include <QGlyphRun>
#include <QRawFont>
#include <QKeyEvent>
#include <QMenu>
#include <QMenuBar>
#include <QPaintEvent>
#include <QImage>
#include <QPaintEngine>
#include <QPainter>
#include <QPointer>
#include <QRegularExpression>
#include <QScrollBar>
#include <QSocketNotifier>
#include <QTimer>
#include <QUrl>

#include <vterm.h>

#include <fcntl.h>
#include <pty.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <deque>
#include <functional>
#include <vector>

namespace pelorin {

namespace {

constexpr qsizetype readBudgetBytes = 256 * 1024;  // per turn of the main loop, so input and painting keep up

// Meta and the keypad flag have no counterpart here and are dropped, so a key held with Meta looks
// to libvterm like the bare key.
VTermModifier modifiersOf(Qt::KeyboardModifiers modifiers)
{
    int mod = VTERM_MOD_NONE;
    if (modifiers & Qt::ShiftModifier)
        mod |= VTERM_MOD_SHIFT;
    if (modifiers & Qt::AltModifier)
        mod |= VTERM_MOD_ALT;
    if (modifiers & Qt::ControlModifier)
        mod |= VTERM_MOD_CTRL;
    return VTermModifier(mod);
}

// Covers the keys libvterm encodes by name instead of by character. VTERM_KEY_NONE tells
// keyPressEvent() to go on and try the key as a character. Backtab folds into Tab, so the caller
// has to add Shift again.
VTermKey vtermKeyOf(int key)
{
    switch (key) {
    case Qt::Key_Return:
    case Qt::Key_Enter: return VTERM_KEY_ENTER;
    case Qt::Key_Tab:
    case Qt::Key_Backtab: return VTERM_KEY_TAB;
    case Qt::Key_Backspace: return VTERM_KEY_BACKSPACE;
    case Qt::Key_Escape: return VTERM_KEY_ESCAPE;
    case Qt::Key_Up: return VTERM_KEY_UP;
    case Qt::Key_Down: return VTERM_KEY_DOWN;
    case Qt::Key_Left: return VTERM_KEY_LEFT;
    case Qt::Key_Right: return VTERM_KEY_RIGHT;
    case Qt::Key_Insert: return VTERM_KEY_INS;
    case Qt::Key_Delete: return VTERM_KEY_DEL;
    case Qt::Key_Home: return VTERM_KEY_HOME;
    case Qt::Key_End: return VTERM_KEY_END;
    case Qt::Key_PageUp: return VTERM_KEY_PAGEUP;
    case Qt::Key_PageDown: return VTERM_KEY_PAGEDOWN;
    default: break;
    }
    // Qt numbers its function keys consecutively and libvterm counts from 1: F5 is Key_F1 + 4,
    // which gives VTERM_KEY_FUNCTION(5).
    if (key >= Qt::Key_F1 && key <= Qt::Key_F35)
        return VTermKey(VTERM_KEY_FUNCTION(key - Qt::Key_F1 + 1));
    return VTERM_KEY_NONE;
}

// The modifiers are compared as a whole, so plain Ctrl+C is not a copy and still reaches the
// program, and Ctrl+Shift+Alt+C is not one either.
bool isCopy(const QKeyEvent& event)
{
    return event.modifiers() == (Qt::ControlModifier | Qt::ShiftModifier) && event.key() == Qt::Key_C;
}

bool isPaste(const QKeyEvent& event)
{
    return event.modifiers() == (Qt::ControlModifier | Qt::ShiftModifier) && event.key() == Qt::Key_V;
}

// Walks a menu tree depth first: an action that opens a submenu is searched through that submenu
// before its own shortcuts are compared. Whether an action is enabled plays no part.
bool listsShortcut(const QList<QAction*>& actions, const QKeySequence& pressed)
{
    for (const QAction* action : actions) {
        if (action->menu() && listsShortcut(action->menu()->actions(), pressed))
            return true;
        if (action->shortcuts().contains(pressed))
            return true;
    }
    return false;
}

// A shortcut of a command in the menus of the view's window: the app's own, whether it can be
// given now or not.
bool menuShortcut(const QWidget& view, const QKeyEvent& event)
{
    // The keypad flag is taken off because shortcuts are normally written without it; a digit from
    // the keypad then compares equal to the same digit from the main block.
    const QKeySequence pressed(QKeyCombination(event.modifiers() & ~Qt::KeypadModifier, Qt::Key(event.key())));
    const QList<QMenuBar*> bars = view.window()->findChildren<QMenuBar*>();
    return std::ranges::any_of(bars, [&](const QMenuBar* bar) { return listsShortcut(bar->actions(), pressed); });
}

// The keys a shell or a full-screen program reads, which must reach it even where the window has
// a shortcut on them; the shortcuts of the window's menus, Ctrl+Shift, Alt+digits and
// Ctrl+PgUp/PgDown stay the desk's.
bool terminalClaims(const QWidget& view, const QKeyEvent& event)
{
    // Copy and paste are tested before the menus, so the view handles them itself even when a menu
    // lists the same keys.
    if (isCopy(event) || isPaste(event))
        return true;
    if (menuShortcut(view, event))
        return false;
    // The keypad flag is left out of mods, so keypad keys without another modifier count as
    // unmodified and are claimed.
    const auto mods = event.modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::ShiftModifier | Qt::MetaModifier);
    const int key = event.key();
    if (mods == Qt::NoModifier || mods == Qt::ShiftModifier)
        return true;
    // Everything with Ctrl alone goes to the program except the keys for moving between tabs:
    // Ctrl+C and Ctrl+D are claimed, Ctrl+PgUp and Ctrl+Tab are not.
    if (mods == Qt::ControlModifier)
        return key != Qt::Key_PageUp && key != Qt::Key_PageDown && key != Qt::Key_Tab;
    // Alt+B is claimed, Alt+1 is not. Any combination not covered so far, such as Ctrl+Alt or one
    // with Meta, falls through to false.
    if (mods == Qt::AltModifier)
        return key >= Qt::Key_A && key <= Qt::Key_Z;
    return false;
}

// Child reaping for views that went away while their program was still ending.
void reapLater(pid_t pid)
{
    // The timer belongs to the application object because the view that asked for it is being
    // destroyed.
    auto* timer = new QTimer(QCoreApplication::instance());
    auto tries = std::make_shared<int>(0);
    // Polls without blocking the main loop. Any result but 0 ends it, be it the reaped child or an
    // error such as no such child. Otherwise it gives up after 600 tries at 50 ms, about 30
    // seconds. The count sits behind a shared pointer because the lambda's own captures are
    // constant.
    QObject::connect(timer, &QTimer::timeout, timer, [timer, pid, tries] {
        int status = 0;
        if (waitpid(pid, &status, WNOHANG) != 0 || ++*tries > 600)
            timer->deleteLater();
    });
    timer->start(50);
}

} // namespace

TerminalEmulatorView::TerminalEmulatorView(QWidget* parent)
    : TerminalEmulatorView(QFontDatabase::systemFont(QFontDatabase::FixedFont), TerminalEmulatorOptions{}, parent)
{
}

TerminalEmulatorView::TerminalEmulatorView(const QFont& font, const TerminalEmulatorOptions& options, QWidget* parent)
    : QAbstractScrollArea(parent)
    , options_(options)
{
    // The screen has to exist before anything below asks for columns, rows or faces. The size is
    // raised to at least 1 by 1 and holds until the first relayout() with a usable viewport.
    screen_ = std::make_unique<TerminalEmulatorScreen>(*this, std::max(1, options.initialRows),
                                                       std::max(1, options.initialColumns));
    setFocusPolicy(Qt::StrongFocus);
    setAttribute(Qt::WA_InputMethodEnabled);
    setFrameShape(QFrame::NoFrame);
    // Qt no longer clears the viewport before a paint, so paintEvent() has to cover every pixel of
    // the area it is given, including the strips beside and below the grid.
    viewport()->setAttribute(Qt::WA_OpaquePaintEvent);
    viewport()->setCursor(Qt::IBeamCursor);
    // Moves are wanted without a button held too, for programs that ask for reports of plain
    // motion.
    viewport()->setMouseTracking(true);
    // A scroll bar that came and went would change the columns under the program.
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Comes last because it fills screen_->faces, measures the cell and runs relayout(), all of
    // which need screen_.
    setTerminalFont(font);
}

TerminalEmulatorView::~TerminalEmulatorView()
{
    // The negative pid addresses the child's process group. childPid_ is reset once the child is
    // reaped, so a pid that may have been given out again is not signalled. A child still running
    // is left to reapLater(), since timers owned by this view go away with it; no
    // processTerminated() is reported on this path.
    if (childPid_ > 0) {
        kill(-childPid_, SIGHUP);
        int status = 0;
        if (waitpid(childPid_, &status, WNOHANG) == 0)
            reapLater(childPid_);
    }
    if (masterFd_ >= 0)
        ::close(masterFd_);
}

void TerminalEmulatorView::setTerminalDelegate(std::weak_ptr<TerminalEventDelegate> delegate)
{
    terminalDelegate_ = std::move(delegate);
    // Remembers that a delegate was chosen at all. Without the flag an expired delegate would look
    // the same as none, and the view would start answering for itself again.
    hasTerminalDelegate_ = true;
}

void TerminalEmulatorView::setProcessDelegate(std::weak_ptr<TerminalProcessDelegate> delegate)
{
    processDelegate_ = std::move(delegate);
}

namespace {

// A delegate that was set and is gone receives nothing.
class SilentDelegate final : public TerminalEventDelegate {
public:
    void sizeChanged(TerminalEmulatorView&, int, int) override {}
    void titleChanged(TerminalEmulatorView&, const QString&) override {}
    void currentDirectoryChanged(TerminalEmulatorView&, const std::optional<QString>&) override {}
    void send(TerminalEmulatorView&, const QByteArray&) override {}
    void scrolled(TerminalEmulatorView&, double) override {}
    void rangeChanged(TerminalEmulatorView&, int, int) override {}
    void requestOpenLink(TerminalEmulatorView&, const QString&, const QMap<QString, QString>&) override {}
    void bell(TerminalEmulatorView&) override {}
    void clipboardCopy(TerminalEmulatorView&, const QByteArray&) override {}
    std::optional<QByteArray> clipboardRead(TerminalEmulatorView&) override { return std::nullopt; }
    void applicationContent(TerminalEmulatorView&, const QByteArray&) override {}
};

} // namespace

// Held for the length of each report, so a delegate its owner lets go of meanwhile stays whole.
std::shared_ptr<TerminalEventDelegate> TerminalEmulatorView::eventDelegate()
{
    if (!hasTerminalDelegate_)
        return std::shared_ptr<TerminalEventDelegate>(std::shared_ptr<void>(), this);
    if (auto delegate = terminalDelegate_.lock())
        return delegate;
    static SilentDelegate silent;
    return std::shared_ptr<TerminalEventDelegate>(std::shared_ptr<void>(), &silent);
}

void TerminalEmulatorView::setTerminalFont(const QFont& font)
{
    font_ = font;
    font_.setStyleHint(QFont::TypeWriter);
    // Kerning would shift glyphs by their neighbours, while painting puts each one at a multiple
    // of the cell width.
    font_.setKerning(false);
    const QFontMetricsF metrics(font_);
    // Rounded up to whole pixels so that columns and rows fall on the pixel grid: an advance of
    // 8.4 gives cells 9 wide. The lower bound of 1 keeps the divisions by the cell size elsewhere
    // from dividing by zero.
    cellSize_ = QSize(std::max(1, int(std::ceil(metrics.horizontalAdvance(QLatin1Char('M'))))),
                      std::max(1, int(std::ceil(metrics.height()))));
    ascent_ = int(std::ceil(metrics.ascent()));
    QString ascii;
    // One character per code from 0 to 127, so that position c in the list of glyph indexes is the
    // glyph of character c. Control codes are replaced by a space to keep the positions in step.
    for (char16_t c = 0; c < 128; ++c)
        ascii += QChar(c < 0x20 || c == 0x7f ? u' ' : c);
    // The face number is a pair of bits, 1 for bold and 2 for italic, so 3 is bold italic.
    // faceOf() and paintEvent() build the same number to index this array.
    for (int face = 0; face < 4; ++face) {
        auto& entry = screen_->faces[std::size_t(face)];
        entry.font = font_;
        entry.font.setBold(face & 1);
        entry.font.setItalic(face & 2);
        entry.raw = QRawFont::fromFont(entry.font);
        if (entry.raw.isValid()) {
            const QList<quint32> indexes = entry.raw.glyphIndexesForString(ascii);
            for (int c = 0; c < 128 && c < indexes.size(); ++c)
                entry.glyphs[std::size_t(c)] = indexes[c];
        }
    }
    // Both calls rely on the new cellSize_ and ascent_. Glyphs are measured again and the old cell
    // pictures dropped before relayout() can change the number of rows and columns.
    warmGlyphCache();
    relayout();
    viewport()->update();
}

// The first paint would otherwise rasterise every glyph it meets while output streams in. Each
// glyph is drawn alone in a cell with a margin of one cell all round, at `scale` device pixels to
// a view's pixel, which also shows the glyphs that reach past their cell there.
void TerminalEmulatorView::warmGlyphCache(int scale)
{
    const int cellW = cellSize_.width() * scale;
    const int cellH = cellSize_.height() * scale;
    // Three cells each way: the glyph's own in the middle and a margin of one cell on every side.
    // For a cell of 10 by 20 at scale 1, a slot is 30 by 60 and the glyph's cell covers x 10 to 19
    // and y 20 to 39.
    const int slotW = 3 * cellW;
    const int slotH = 3 * cellH;
    constexpr int firstGlyph = 0x21;
    constexpr int glyphCount = 0x7f - firstGlyph;
    // Both are recorded before measuring, so paintEvent() can tell by spillScale whether the
    // measurements fit the device it paints on.
    screen_->spillRows = 0;
    screen_->spillScale = scale;
    for (std::size_t face = 0; face < screen_->faces.size(); ++face) {
        auto& entry = screen_->faces[face];
        screen_->spilling[face].reset();
        if (!entry.raw.isValid())
            continue;
        QImage scratch(slotW * glyphCount, slotH, QImage::Format_RGB32);
        scratch.setDevicePixelRatio(scale);
        // White on black makes any pixel that is not black a trace of the glyph, faint
        // antialiasing included.
        scratch.fill(Qt::black);
        {
            QPainter painter(&scratch);
            painter.setPen(Qt::white);
            QGlyphRun run;
            run.setRawFont(entry.raw);
            QList<quint32> glyphs;
            QList<QPointF> positions;
            for (int c = firstGlyph; c < 0x7f; ++c) {
                glyphs.append(entry.glyphs[std::size_t(c)]);
                // Positions are in view pixels while slotW and cellW are in device pixels, hence
                // the division by scale. With cells 10 wide at scale 1, 'A' (0x41) is slot 32 and
                // starts at 32 * 30 + 10 = 970.
                positions.append(QPointF(((c - firstGlyph) * slotW + cellW) / scale, cellSize_.height() + ascent_));
            }
            run.setGlyphIndexes(glyphs);
            run.setPositions(positions);
            painter.drawGlyphRun(QPointF(0, 0), run);
        }
        // Looks at each slot for the first and last touched line and for any pixel outside the
        // middle cell. A glyph that only reaches sideways is marked as spilling too, though it
        // adds no rows.
        for (int c = firstGlyph; c < 0x7f; ++c) {
            const int left = (c - firstGlyph) * slotW;
            int top = slotH;
            int bottom = -1;
            bool outside = false;
            for (int y = 0; y < slotH; ++y) {
                const auto* pixels = reinterpret_cast<const QRgb*>(scratch.constScanLine(y)) + left;
                for (int x = 0; x < slotW; ++x) {
                    if ((pixels[x] & 0xffffff) == 0)
                        continue;
                    top = std::min(top, y);
                    bottom = std::max(bottom, y);
                    outside = outside || x < cellW || x >= 2 * cellW || y < cellH || y >= 2 * cellH;
                }
            }
            if (!outside)
                continue;
            screen_->spilling[face].set(std::size_t(c));
            // Coverage at the margin's edge may reach further: then no row is safe.
            const bool unbounded = top == 0 || bottom == slotH - 1;
            const int rows = unbounded ? INT_MAX / 2
                                       : std::max({0, (cellH - top + cellH - 1) / cellH, (bottom - 2 * cellH + cellH) / cellH});
            screen_->spillRows = std::max(screen_->spillRows, rows);
        }
    }
    // Kept pictures show glyphs of the previous font or scale and would be copied as they are.
    screen_->pictures.clear();
}

// The cell pictures can stay, since they are looked up by the resolved foreground and background
// colours; new colours simply ask for other pictures.
void TerminalEmulatorView::setColors(const TerminalEmulatorColors& colors)
{
    colors_ = colors;
    QPalette palette = viewport()->palette();
    palette.setColor(QPalette::Base, colors.background);
    palette.setColor(QPalette::Window, colors.background);
    viewport()->setPalette(palette);
    viewport()->update();
}

int TerminalEmulatorView::columns() const
{
    return screen_->columns();
}

int TerminalEmulatorView::rows() const
{
    return screen_->rows();
}

// The entry for program output. The order matters: the bytes are parsed and the damage flushed
// first, so that the answers, events and dirty rows handled below belong to this batch.
void TerminalEmulatorView::feed(const QByteArray& bytes)
{
    const QByteArray whole = screen_->takeWhole(bytes);
    if (!whole.isEmpty()) {
        vterm_input_write(screen_->vt, whole.constData(), std::size_t(whole.size()));
        vterm_screen_flush_damage(screen_->screen);
    }
    // Answers to the program's queries go straight back to it.
    if (!screen_->output.isEmpty())
        sendToProgram(std::exchange(screen_->output, {}));

    // The events call out to delegates, and one of them may delete this view. After each event the
    // guarded pointer is checked before a member is touched again.
    QPointer<TerminalEmulatorView> self(this);
    // The list is taken out before it is run, so an event that leads to another feed() adds to a
    // fresh list instead of the one being walked.
    auto events = std::exchange(screen_->events, {});
    for (auto& event : events) {
        event();
        if (!self)
            return;
    }
    // dirtyEnd is -1 when nothing changed. The range is half open: rows 3 and 4 changed means
    // dirtyFirst 3 and dirtyEnd 5. It is clipped to the current rows, as the screen may have
    // shrunk since the rows were marked.
    if (screen_->dirtyEnd >= 0) {
        const int first = std::max(0, screen_->dirtyFirst);
        const int end = std::min(rows(), screen_->dirtyEnd);
        // Reset to the empty range before anyone is told, so a delegate that feeds more output
        // from rangeChanged() starts a new range.
        screen_->dirtyFirst = INT_MAX;
        screen_->dirtyEnd = -1;
        updateScrollBar();
        damageRows(first, end);
        if (end > first)
            eventDelegate()->rangeChanged(*this, first, end);
    }
}

// Takes live screen rows and repaints them where they stand in the view. While scrolled back the
// whole viewport is repainted, since lines pushed into the scrollback can shift what every visible
// row shows.
void TerminalEmulatorView::damageRows(int firstRow, int endRow)
{
    const int offset = screen_->offset;
    const int top = (firstRow + offset) * cellSize_.height();
    const int bottom = (endRow + offset) * cellSize_.height();
    if (offset > 0)
        viewport()->update();
    else if (bottom > top)
        viewport()->update(QRect(0, top, viewport()->width(), bottom - top));
}

// The bar counts from the oldest line, offset from the live screen upwards. With 100 lines of
// scrollback and offset 3 the bar stands at 97; offset 0 puts it at 100, the bottom.
void TerminalEmulatorView::updateScrollBar()
{
    QScrollBar* bar = verticalScrollBar();
    const int count = int(screen_->scrollback.size());
    // Without the blocker, setting the range or value would come back through scrollContentsBy()
    // and be reported as scrolling by the user.
    const QSignalBlocker block(bar);
    bar->setRange(0, count);
    bar->setPageStep(rows());
    bar->setSingleStep(1);
    bar->setValue(count - screen_->offset);
}

void TerminalEmulatorView::scrollContentsBy(int, int)
{
    // Reverses the sum in updateScrollBar(): value 97 of 100 is offset 3. The base class would
    // move pixels here; instead the offset changes and the viewport is painted anew.
    const int offset = int(screen_->scrollback.size()) - verticalScrollBar()->value();
    if (offset == screen_->offset)
        return;
    screen_->offset = std::clamp(offset, 0, int(screen_->scrollback.size()));
    viewport()->update();
    const int count = int(screen_->scrollback.size());
    // The position runs from 0.0 at the oldest line to 1.0 at the live screen, so offset 3 of 100
    // is 0.97. Without scrollback it is 1.0, which also avoids dividing by zero.
    eventDelegate()->scrolled(*this, count == 0 ? 1.0 : double(count - screen_->offset) / double(count));
}

int TerminalEmulatorView::scrollOffset() const
{
    return screen_->offset;
}

// Updates the bar with its signals blocked, so the report to the delegate has to be made here and
// not by scrollContentsBy(). Nothing is reported when the view is already at the bottom.
void TerminalEmulatorView::scrollToBottom()
{
    if (screen_->offset == 0)
        return;
    screen_->offset = 0;
    updateScrollBar();
    viewport()->update();
    eventDelegate()->scrolled(*this, 1.0);
}

int TerminalEmulatorView::scrollbackCount() const
{
    return int(screen_->scrollback.size());
}

QString TerminalEmulatorView::scrollbackText(int index) const
{
    if (index < 0 || index >= scrollbackCount())
        return {};
    return TerminalEmulatorScreen::textOf(screen_->scrollback[std::size_t(index)]);
}

QString TerminalEmulatorView::rowText(int row) const
{
    if (row < 0 || row >= rows())
        return {};
    return TerminalEmulatorScreen::textOf(screen_->screenLine(row));
}

int TerminalEmulatorView::cellWidth(int row, int column) const
{
    if (row < 0 || row >= rows() || column < 0 || column >= columns())
        return 0;
    const VTermScreenCell cell = screen_->cellAt(row, column);
    // A wide character takes two cells: its first gives 2 and the one it continues into gives 0,
    // as does a position off the screen.
    return cell.chars[0] == continuationCell ? 0 : cell.width;
}

// --- the program ------------------------------------------------------------------------------

bool TerminalEmulatorView::startProcess(const QString& executable, const QStringList& arguments,
                                        const QStringList& environment, const std::optional<QString>& workingDirectory)
{
    // One program at a time. Both are checked because reapChild() closes the terminal first and
    // may go on waiting for the child; a new start is refused until that is over.
    if (childPid_ > 0 || masterFd_ >= 0)
        return false;

    // Everything the child needs is made here, before it is spawned.
    const QByteArray path = QFile::encodeName(executable);
    // The program's own path is argument zero, by convention. The byte arrays are all built before
    // pointers into them are collected, and both vectors must live until posix_spawn() has
    // returned.
    std::vector<QByteArray> argumentBytes{path};
    for (const QString& argument : arguments)
        argumentBytes.push_back(argument.toUtf8());
    std::vector<QByteArray> environmentBytes;
    for (const QString& entry : environment)
        environmentBytes.push_back(entry.toUtf8());
    std::vector<char*> argv;
    for (auto& bytes : argumentBytes)
        argv.push_back(bytes.data());
    argv.push_back(nullptr);
    std::vector<char*> envp;
    for (auto& bytes : environmentBytes)
        envp.push_back(bytes.data());
    envp.push_back(nullptr);
    const std::optional<QByteArray> directory =
        workingDirectory ? std::optional(QFile::encodeName(*workingDirectory)) : std::nullopt;

    // The size is set as the terminal is opened, so the program can read the right rows and
    // columns from its first moment.
    winsize size{};
    size.ws_row = static_cast<unsigned short>(rows());
    size.ws_col = static_cast<unsigned short>(columns());
    size.ws_xpixel = static_cast<unsigned short>(columns() * cellSize_.width());
    size.ws_ypixel = static_cast<unsigned short>(rows() * cellSize_.height());
    int master = -1;
    int slave = -1;
    if (openpty(&master, &slave, nullptr, nullptr, &size) != 0)
        return false;
    termios modes{};
    if (tcgetattr(slave, &modes) == 0) {
        // Tells the kernel's line editing that input is UTF-8, so that erasing in a plain line
        // prompt removes a whole character and not one byte of it.
        modes.c_iflag |= IUTF8;
        tcsetattr(slave, TCSANOW, &modes);
    }
    // Keeps both ends out of other programs the desk starts. A stray copy of the slave end would
    // hold the terminal open, and the hang-up that readChild() waits for would not come.
    fcntl(master, F_SETFD, FD_CLOEXEC);
    fcntl(slave, F_SETFD, FD_CLOEXEC);
    char slaveName[128] = {};
    if (ptsname_r(master, slaveName, sizeof slaveName) != 0) {
        ::close(master);
        ::close(slave);
        return false;
    }

    // Spawned, not forked: after a fork every page of the desk is copy-on-write until touched
    // again, and the next paint of a large window faults on each page of its backing store.
    // The child starts a session and opens the terminal by name, which makes it the controlling
    // one; the desk's blocked quit signals and any ignored ones are plain again in the child.
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Runs before the terminal is opened, which does no harm as the slave's name is an absolute
    // path. A relative executable, however, is resolved in the new folder; posix_spawn() does not
    // search PATH.
    if (directory)
        posix_spawn_file_actions_addchdir_np(&actions, directory->constData());
    // The actions run in the order they are added: the terminal becomes descriptor 0, is copied to
    // 1 and 2, and then everything from 3 up is closed.
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, slaveName, O_RDWR, 0);
    posix_spawn_file_actions_adddup2(&actions, STDIN_FILENO, STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, STDIN_FILENO, STDERR_FILENO);
    posix_spawn_file_actions_addclosefrom_np(&actions, 3);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    resetSignalsOnSpawn(attributes, true);
    pid_t pid = -1;
    const int failure = posix_spawn(&pid, path.constData(), &actions, &attributes, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    if (failure != 0) {
        // A folder that cannot be entered or a program that cannot run: what a shell would report
        // of such a child, an exit with 127, reported as a child's exit is.
        ::close(master);
        ::close(slave);
        // Delivered from the event loop, so the caller has its return value before it hears of the
        // end. The view is the timer's context, and nothing is called if it is destroyed first.
        QTimer::singleShot(0, this, [this] {
            if (auto delegate = processDelegate_.lock())
                delegate->processTerminated(*this, 127);
        });
        return true;
    }

    ::close(slave);
    // readChild() and sendToProgram() both loop until the kernel says it would block. On a
    // blocking descriptor those loops would freeze the whole window.
    fcntl(master, F_SETFL, fcntl(master, F_GETFL) | O_NONBLOCK);
    masterFd_ = master;
    childPid_ = pid;
    readNotifier_ = new QSocketNotifier(master, QSocketNotifier::Read, this);
    connect(readNotifier_, &QSocketNotifier::activated, this, [this] { readChild(); });
    return true;
}

void TerminalEmulatorView::readChild()
{
    // Collects what is there, up to the budget, and feeds it as one batch so that rows are
    // repainted once. The budget is checked before each read, so a turn can pass it by less than
    // one buffer. The notifier fires again for whatever is left.
    char buffer[64 * 1024];
    qsizetype taken = 0;
    QByteArray batch;
    bool hungUp = false;
    while (taken < readBudgetBytes) {
        const ssize_t count = ::read(masterFd_, buffer, sizeof buffer);
        if (count > 0) {
            batch.append(buffer, count);
            taken += count;
            continue;
        }
        if (count < 0 && errno == EINTR)
            continue;
        if (count < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
            break;
        hungUp = true;  // EIO once the last holder of the terminal's other side is gone
        break;
    }
    // Output read together with the hang-up is still shown before the end is reported. feed() may
    // have led to the view's deletion, hence the guard before reapChild().
    QPointer<TerminalEmulatorView> self(this);
    if (!batch.isEmpty())
        feed(batch);
    if (self && hungUp)
        reapChild();
}

// Ends the terminal and collects the child without blocking. It can run several times for one
// child, from the hang-up, from terminateProcess() and from its own timer, so each step first
// checks whether there is anything left to do.
void TerminalEmulatorView::reapChild()
{
    if (readNotifier_) {
        // The notifier is switched off before its descriptor is closed below, and deleted later
        // because this call may come from its own signal.
        readNotifier_->setEnabled(false);
        readNotifier_->deleteLater();
        readNotifier_ = nullptr;
    }
    if (screen_->writeNotifier) {
        screen_->writeNotifier->setEnabled(false);
        screen_->writeNotifier->deleteLater();
        screen_->writeNotifier = nullptr;
    }
    // Input not yet written has no reader any more and must not reach the next program started in
    // this view.
    screen_->pendingWrite.clear();
    if (masterFd_ >= 0) {
        ::close(masterFd_);
        masterFd_ = -1;
    }
    if (childPid_ <= 0)
        return;
    int status = 0;
    const pid_t done = waitpid(childPid_, &status, WNOHANG);
    // The child has closed the terminal but not ended yet. A timer calls back every 20 ms until
    // waitpid() gives something other than 0; the check keeps a second call from making a second
    // timer.
    if (done == 0) {
        if (!screen_->reapTimer) {
            screen_->reapTimer = new QTimer(this);
            screen_->reapTimer->setInterval(20);
            connect(screen_->reapTimer, &QTimer::timeout, this, [this] { reapChild(); });
            screen_->reapTimer->start();
        }
        return;
    }
    if (screen_->reapTimer) {
        screen_->reapTimer->stop();
        screen_->reapTimer->deleteLater();
        screen_->reapTimer = nullptr;
    }
    // Cleared before the delegate is told, so processTerminated() may start the next program
    // straight away.
    childPid_ = -1;
    // Holds a value after a normal exit only. It stays empty for a child ended by a signal, or
    // when waitpid() failed and the status is unknown.
    std::optional<int> exitCode;
    if (done > 0 && WIFEXITED(status))
        exitCode = WEXITSTATUS(status);
    // Last on purpose: the delegate may delete the view, so no member is touched after this call.
    if (auto delegate = processDelegate_.lock())
        delegate->processTerminated(*this, exitCode);
}

void TerminalEmulatorView::terminateProcess()
{
    if (childPid_ <= 0)
        return;
    // Hanging up is how a terminal ends its program: the whole session gets SIGHUP.
    kill(-childPid_, SIGHUP);
    // Closes the terminal at once instead of waiting for the hang-up, so output the program writes
    // while ending is not shown. The end itself is reported as for any other exit.
    reapChild();
}

// Adds to what is still waiting and writes as much as the terminal takes, so bytes keep their
// order even when a write falls short. The write notifier calls this with no bytes of its own, and
// then does nothing because of the check below.
void TerminalEmulatorView::sendToProgram(const QByteArray& bytes)
{
    if (masterFd_ < 0 || bytes.isEmpty())
        return;
    QByteArray& pending = screen_->pendingWrite;
    pending.append(bytes);
    while (!pending.isEmpty()) {
        const ssize_t written = ::write(masterFd_, pending.constData(), std::size_t(pending.size()));
        if (written > 0) {
            // A write may take part of the bytes: if 4096 of 10000 are accepted, 5904 stay for the
            // next round.
            pending.remove(0, written);
            continue;
        }
        if (written < 0 && errno == EINTR)
            continue;
        break;
    }
    // The notifier is switched off once nothing waits. A terminal with room is writable nearly all
    // the time, and the notifier would otherwise fire without end.
    if (pending.isEmpty()) {
        if (screen_->writeNotifier)
            screen_->writeNotifier->setEnabled(false);
        return;
    }
    if (!screen_->writeNotifier) {
        screen_->writeNotifier = new QSocketNotifier(masterFd_, QSocketNotifier::Write, this);
        connect(screen_->writeNotifier, &QSocketNotifier::activated, this, [this] { sendToProgram({}); });
    }
    screen_->writeNotifier->setEnabled(true);
}

// --- the view's own handling of the reports ---------------------------------------------------

void TerminalEmulatorView::sizeChanged(TerminalEmulatorView&, int columns, int rows)
{
    // Setting the size makes the kernel send SIGWINCH to the program in front, which is how a
    // full-screen program learns to redraw. Without a running program only the process delegate is
    // told.
    if (masterFd_ >= 0) {
        winsize size{};
        size.ws_row = static_cast<unsigned short>(rows);
        size.ws_col = static_cast<unsigned short>(columns);
        size.ws_xpixel = static_cast<unsigned short>(columns * cellSize_.width());
        size.ws_ypixel = static_cast<unsigned short>(rows * cellSize_.height());
        ioctl(masterFd_, TIOCSWINSZ, &size);
    }
    if (auto delegate = processDelegate_.lock())
        delegate->processSizeChanged(*this, columns, rows);
}

void TerminalEmulatorView::titleChanged(TerminalEmulatorView&, const QString& title)
{
    if (auto delegate = processDelegate_.lock())
        delegate->processTitleChanged(*this, title);
}

void TerminalEmulatorView::currentDirectoryChanged(TerminalEmulatorView&, const std::optional<QString>& directory)
{
    if (auto delegate = processDelegate_.lock())
        delegate->processDirectoryChanged(*this, directory);
}

void TerminalEmulatorView::send(TerminalEmulatorView&, const QByteArray& data)
{
    sendToProgram(data);
}

void TerminalEmulatorView::scrolled(TerminalEmulatorView&, double) {}

void TerminalEmulatorView::rangeChanged(TerminalEmulatorView&, int, int) {}

// Without a delegate that decides, a link is not opened and a program's clipboard requests are
// refused: neither is the terminal's own business.
void TerminalEmulatorView::requestOpenLink(TerminalEmulatorView&, const QString&, const QMap<QString, QString>&) {}

void TerminalEmulatorView::bell(TerminalEmulatorView&)
{
    QApplication::beep();
}

void TerminalEmulatorView::clipboardCopy(TerminalEmulatorView&, const QByteArray&) {}

std::optional<QByteArray> TerminalEmulatorView::clipboardRead(TerminalEmulatorView&)
{
    return std::nullopt;
}

void TerminalEmulatorView::applicationContent(TerminalEmulatorView&, const QByteArray&) {}

void TerminalEmulatorView::performFindPanelAction(int) {}

void TerminalEmulatorView::performTextFinderAction(int) {}

// --- geometry and painting --------------------------------------------------------------------

void TerminalEmulatorView::relayout()
{
    if (!screen_)
        return;
    const QSize area = viewport()->size();
    if (area.width() <= 0 || area.height() <= 0)
        return;
    // Only whole cells count: 805 by 405 pixels with cells of 10 by 20 give 80 columns and 20
    // rows, and the 5 pixels left over on each side are painted as background. Very small views
    // keep at least 2 columns and 1 row.
    const int newColumns = std::max(2, area.width() / cellSize_.width());
    const int newRows = std::max(1, area.height() / cellSize_.height());
    // Most pixel-wise resizes change neither number; stopping here spares the program a redraw for
    // each of them.
    if (newColumns == columns() && newRows == rows())
        return;
    // libvterm takes rows before columns, the other way round from sizeChanged() below.
    vterm_set_size(screen_->vt, newRows, newColumns);
    vterm_screen_flush_damage(screen_->screen);
    // Resizing can move lines between the screen and the scrollback, so the offset is held to the
    // lines that exist now. Collected damage is dropped because the whole viewport is repainted
    // anyway.
    screen_->offset = std::min<int>(screen_->offset, int(screen_->scrollback.size()));
    screen_->dirtyFirst = INT_MAX;
    screen_->dirtyEnd = -1;
    updateScrollBar();
    viewport()->update();
    eventDelegate()->sizeChanged(*this, newColumns, newRows);
}

void TerminalEmulatorView::resizeEvent(QResizeEvent* event)
{
    QAbstractScrollArea::resizeEvent(event);
    relayout();
}

namespace {

// What a run of cells shares: both colours as libvterm gives them, and the attributes drawn.
struct CellStyle {
    uint32_t fg = 0;
    uint32_t bg = 0;
    uint8_t flags = 0;  // bold, italic, underline, strike, reverse, selected

    bool operator==(const CellStyle&) const = default;
};

constexpr uint8_t boldFlag = 1, italicFlag = 2, underlineFlag = 4, strikeFlag = 8, reverseFlag = 16, selectedFlag = 32;

CellStyle styleOf(const VTermScreenCell& cell, bool selected)
{
    CellStyle style;
    // The colours are compared as raw bytes, kind included. A default colour and an RGB colour
    // that look alike count as different, which only splits a run in two.
    std::memcpy(&style.fg, &cell.fg, sizeof style.fg);
    std::memcpy(&style.bg, &cell.bg, sizeof style.bg);
    style.flags = uint8_t((cell.attrs.bold ? boldFlag : 0) | (cell.attrs.italic ? italicFlag : 0)
                          | (cell.attrs.underline ? underlineFlag : 0) | (cell.attrs.strike ? strikeFlag : 0)
                          | (cell.attrs.reverse ? reverseFlag : 0) | (selected ? selectedFlag : 0));
    return style;
}

// An empty cell has character 0 and passes as well, so blanks can join the run of text around
// them. A second character in the cell means combining marks, which need real text drawing.
bool isPlainAscii(const VTermScreenCell& cell)
{
    return cell.width == 1 && cell.chars[0] < 0x7f && cell.chars[1] == 0;
}

// A cell's line of pixels is short: copied in fixed-size pieces, it takes no call.
void copyPixels(quint32* to, const quint32* from, int count)
{
    // Pieces of 8, then at most one each of 4, 2 and 1: 15 pixels are copied as 8 + 4 + 2 + 1.
    // Constant sizes let the compiler replace each memcpy with plain moves.
    for (; count >= 8; count -= 8, to += 8, from += 8)
        std::memcpy(to, from, 8 * sizeof(quint32));
    if (count >= 4) {
        std::memcpy(to, from, 4 * sizeof(quint32));
        count -= 4, to += 4, from += 4;
    }
    if (count >= 2) {
        std::memcpy(to, from, 2 * sizeof(quint32));
        count -= 2, to += 2, from += 2;
    }
    if (count)
        *to = *from;
}

int faceOf(const VTermScreenCell& cell)
{
    return (cell.attrs.bold ? 1 : 0) | (cell.attrs.italic ? 2 : 0);
}

// A composed row replaces the pixels under it, which only opaque cells do when drawn.
bool opaque(const TerminalEmulatorColors& colors)
{
    return colors.background.alpha() == 255 && colors.foreground.alpha() == 255
           && colors.selectionBackground.alpha() == 255 && colors.selectedText.alpha() == 255;
}

// The image under the painter when the view may compose cells in its pixels: a raster image of
// 32-bit pixels, drawn on at whole pixels and at its own whole pixel ratio, `scale`. `offset` is
// where the view's origin falls on it.
const QImage* copyableDevice(QPainter& painter, QPoint& offset, int& scale)
{
    QPaintEngine* engine = painter.paintEngine();
    if (!engine || engine->type() != QPaintEngine::Raster || !engine->paintDevice()
        || engine->paintDevice()->devType() != QInternal::Image)
        return nullptr;
    const auto* image = static_cast<const QImage*>(engine->paintDevice());
    // A ratio of 1.5 truncates to 1, differs from the real ratio and is refused, since cells would
    // not start on whole device pixels. The two outputs mean something only when the result is not
    // null.
    scale = int(image->devicePixelRatio());
    if ((image->format() != QImage::Format_RGB32 && image->format() != QImage::Format_ARGB32_Premultiplied)
        || scale < 1 || scale != image->devicePixelRatio())
        return nullptr;
    // Includes the view's place within the image it is painted into. For a view at (100, 50) on an
    // image of ratio 2 the shift is (200, 100). Rotation, shear and fractional shifts are refused.
    const QTransform transform = painter.deviceTransform();
    if (transform.type() > QTransform::TxScale || transform.m11() != scale || transform.m22() != scale
        || transform.dx() != std::round(transform.dx()) || transform.dy() != std::round(transform.dy()))
        return nullptr;
    offset = QPoint(int(transform.dx()), int(transform.dy()));
    return image;
}

} // namespace

void TerminalEmulatorView::paintEvent(QPaintEvent* event)
{
    QPainter painter(viewport());
    const QRect area = event->rect();

    const int cellW = cellSize_.width();
    const int cellH = cellSize_.height();
    const int columnCount = columns();
    const int rowCount = rows();
    const int offset = screen_->offset;
    const long long topLine = screen_->pushedTotal - offset;
    // area.bottom() is the last line inside the area, so an area from y 20 to 39 with cells 20
    // high gives rows 1 up to, but not including, 2.
    const int firstRow = std::max(0, area.top() / cellH);
    const int endRow = std::min(rowCount, area.bottom() / cellH + 1);

    // On an image the view may read at whole pixels, each row of cells is composed in the
    // device's own pixels and drawn at once, and plain cells are copied from their pictures.
    QPoint deviceOffset;
    int scale = 1;
    // Without a usable device everything still gets drawn, with fills for the backgrounds in place
    // of composed rows.
    const QImage* device = cellH >= 3 && opaque(colors_) ? copyableDevice(painter, deviceOffset, scale) : nullptr;
    const QSize deviceCell = cellSize_ * scale;
    const int deviceW = deviceCell.width();
    TerminalCellPictures& pictures = screen_->pictures;
    // Comes before prepare(), because measuring at a new scale clears the pictures. Which glyphs
    // spill depends on the scale, so the record has to match the device.
    if (device && screen_->spillScale != scale)
        warmGlyphCache(scale);
    if (device)
        pictures.prepare(deviceCell, scale, device->format());
    const bool copying = device && !pictures.refused();
    const QRect grid(0, firstRow * cellH, columnCount * cellW, std::max(0, endRow - firstRow) * cellH);
    // With a device the composed rows cover the grid completely, so just the margins around it are
    // filled. Without one the whole area is filled, and later only cells with another background.
    if (device) {
        for (const QRect& rest : QRegion(area).subtracted(grid))
            painter.fillRect(rest, colors_.background);
    } else {
        painter.fillRect(area, colors_.background);
    }

    // Normalised to run forwards, as a drag may go up or left. The end is exclusive: from (97, 5)
    // to (97, 8) covers columns 5, 6 and 7.
    std::optional<std::pair<std::pair<long long, int>, std::pair<long long, int>>> selection;
    if (hasSelection()) {
        auto from = *screen_->selectionFrom;
        auto to = *screen_->selectionTo;
        if (to < from)
            std::swap(from, to);
        selection = std::pair(from, to);
    }
    // The colour is taken by value because converting an indexed colour rewrites it in place, and
    // the cell itself has to stay as it is. The defaults are tested first, so they follow the
    // view's colours and not libvterm's.
    const auto colourOf = [this](VTermColor colour, bool foreground) {
        if (foreground && VTERM_COLOR_IS_DEFAULT_FG(&colour))
            return colors_.foreground;
        if (!foreground && VTERM_COLOR_IS_DEFAULT_BG(&colour))
            return colors_.background;
        if (VTERM_COLOR_IS_INDEXED(&colour))
            vterm_screen_convert_color_to_rgb(screen_->screen, &colour);
        return QColor(colour.rgb.red, colour.rgb.green, colour.rgb.blue);
    };

    // Reused from paint to paint to save allocations. All lines are read before any is drawn,
    // since the spill check below needs the neighbouring rows too.
    std::vector<TerminalLine>& lines = screen_->paintLines;
    lines.resize(std::size_t(std::max(0, endRow - firstRow)));
    for (int row = firstRow; row < endRow; ++row) {
        TerminalLine& line = lines[std::size_t(row - firstRow)];
        if (row < offset) {
            line = screen_->lineAt(topLine + row);
            // A line in the scrollback may be narrower or wider than the screen is now, while the
            // loops below index exactly columnCount cells.
            line.resize(std::size_t(columnCount), screen_->blank);
        } else {
            screen_->readScreenLine(row - offset, line);
        }
    }
    // A glyph that reaches past its cell is blended over its neighbours in the order the glyphs
    // are drawn, so the rows it may reach are drawn glyph by glyph.
    std::vector<char> copyRow(lines.size(), copying ? 1 : 0);
    if (copying) {
        for (std::size_t index = 0; index < lines.size(); ++index) {
            const bool spills = std::any_of(lines[index].begin(), lines[index].end(), [&](const VTermScreenCell& cell) {
                return isPlainAscii(cell) && cell.chars[0] > ' '
                       && screen_->spilling[std::size_t(faceOf(cell))].test(cell.chars[0]);
            });
            if (!spills)
                continue;
            // With a reach of 1, a spilling glyph in row 5 clears the marks of rows 4, 5 and 6. An
            // unbounded reach is clamped to all the lines of this paint.
            const long long reach = screen_->spillRows;
            const auto from = std::size_t(std::max<long long>(0, (long long)index - reach));
            const auto to = std::size_t(std::min<long long>((long long)lines.size(), (long long)index + reach + 1));
            std::fill(copyRow.begin() + std::ptrdiff_t(from), copyRow.begin() + std::ptrdiff_t(to), 0);
        }
    }

    // Backgrounds go first, then the glyphs: one glyph run per face and colour for the whole area,
    // since each run drawn has a cost of its own.
    struct RowRun {
        int face;
        QColor colour;
        QList<quint32> glyphs;
        QList<QPointF> positions;
    };
    struct OtherCell {
        int face;
        QColor colour;
        QPoint at;
        QString text;
    };
    // A plain cell without a picture yet, to be taken from the device once its glyph is drawn.
    struct Capture {
        // Points into the cache and is used after the whole grid has been walked, so the slot has
        // to stay where it is while later cells look up theirs.
        TerminalCellPictures::Slots::value_type* slot;
        QPoint at;
        int face;
        uint32_t character;
        QRgb foreground;
        QRgb background;
        uint8_t flags;
    };
    std::vector<RowRun> runs;
    std::vector<OtherCell> others;
    std::vector<Capture> captures;

    // Holds one row of cells in device pixels and is reused for each row. A change of width, cell
    // height, format or ratio asks for a new one.
    QImage& strip = screen_->strip;
    if (device
        && (strip.size() != QSize(columnCount * deviceW, deviceCell.height()) || strip.format() != device->format()
            || strip.devicePixelRatio() != scale)) {
        strip = QImage(columnCount * deviceW, deviceCell.height(), device->format());
        strip.setDevicePixelRatio(scale);
    }
    // Each cell's picture in the row being composed.
    std::vector<std::int32_t>& sources = screen_->paintSources;
    sources.assign(std::size_t(columnCount), TerminalCellPictures::absent);
    std::vector<const quint32*> sourcePixels(static_cast<std::size_t>(columnCount));
    // The composed row replaces the pixels under it instead of being blended, which would cost
    // more for the same opaque result. Normal blending is restored before the glyphs.
    if (device)
        painter.setCompositionMode(QPainter::CompositionMode_Source);

    for (int row = firstRow; row < endRow; ++row) {
        const long long lineNumber = topLine + row;
        const TerminalLine& line = lines[std::size_t(row - firstRow)];
        const bool fromPictures = copyRow[std::size_t(row - firstRow)] != 0;
        const bool rowSelected = selection && lineNumber >= selection->first.first && lineNumber <= selection->second.first;
        // Pairs compare by line first and by column second, so a line in the middle of the
        // selection is selected in full while the first and last are cut at their columns.
        const auto selectedAt = [&](int column) {
            return rowSelected && std::pair(lineNumber, column) >= selection->first
                && std::pair(lineNumber, column) < selection->second;
        };
        const int y = row * cellH;
        int column = 0;
        while (column < columnCount) {
            const VTermScreenCell& first = line[std::size_t(column)];
            const CellStyle style = styleOf(first, selectedAt(column));
            // A run of plain characters in one style is drawn as one run of glyphs on the grid.
            const bool plain = isPlainAscii(first);
            // The run is half open, from column to end. A wide character takes its following cell
            // along, cut off at the last column. Every branch leaves end beyond column, so the
            // loop always moves on.
            int end = column + 1;
            if (plain) {
                while (end < columnCount && isPlainAscii(line[std::size_t(end)])
                       && styleOf(line[std::size_t(end)], selectedAt(end)) == style)
                    ++end;
            } else if (first.width > 1) {
                end = std::min(columnCount, column + first.width);
            }
            QColor fg = colourOf(first.fg, true);
            QColor bg = colourOf(first.bg, false);
            // Reverse swaps the resolved colours, so it works for default colours too. Selection
            // comes after and overrides both, so selected text looks the same whether reversed or
            // not.
            if (style.flags & reverseFlag)
                std::swap(fg, bg);
            if (style.flags & selectedFlag) {
                fg = colors_.selectedText;
                bg = colors_.selectionBackground;
            }
            const QRect cells(column * cellW, y, (end - column) * cellW, cellH);
            const bool underline = style.flags & underlineFlag;
            const bool strike = style.flags & strikeFlag;
            if (!device && bg != colors_.background)
                painter.fillRect(cells, bg);
            const int face = (style.flags & boldFlag ? 1 : 0) | (style.flags & italicFlag ? 2 : 0);
            const auto& glyphFace = screen_->faces[std::size_t(face)];
            TerminalCellPictures::Slots* pictured =
                device ? &pictures.slotsOf(face, underline, strike, fg.rgba(), bg.rgba()) : nullptr;
            // The cell's background with its underline or strike line but no glyph. It stands
            // under each glyph that is drawn and is all that blanks need.
            const std::int32_t ground =
                device ? pictures.ground(*pictured, underline, strike, fg.rgba(), bg.rgba()) : TerminalCellPictures::absent;
            if (plain && glyphFace.raw.isValid()) {
                // Grouped by face and foreground only. The background does not matter, as the
                // glyphs are drawn after all backgrounds. Without a valid raw font the run takes
                // the other branch instead.
                RowRun* bucket = nullptr;
                for (RowRun& candidate : runs) {
                    if (candidate.face == face && candidate.colour == fg) {
                        bucket = &candidate;
                        break;
                    }
                }
                if (!bucket) {
                    runs.push_back(RowRun{face, fg, {}, {}});
                    bucket = &runs.back();
                }
                for (int at = column; at < end; ++at) {
                    const uint32_t c = line[std::size_t(at)].chars[0];
                    // A finished picture contains the glyph as well, so the cell needs nothing
                    // more. Otherwise it gets its ground and the glyph is queued for drawing on
                    // top.
                    if (fromPictures && c > ' ' && (*pictured)[c] >= 0) {
                        sources[std::size_t(at)] = (*pictured)[c];
                        continue;
                    }
                    sources[std::size_t(at)] = ground;
                    if (c <= ' ')
                        continue;
                    bucket->glyphs.append(glyphFace.glyphs[c]);
                    bucket->positions.append(QPointF(at * cellW, y + ascent_));
                    // The slot is marked as pending at once, so a second 'a' in the same style is
                    // drawn but not captured again in this paint.
                    if (fromPictures && (*pictured)[c] == TerminalCellPictures::absent) {
                        (*pictured)[c] = TerminalCellPictures::pending;
                        captures.push_back(Capture{&(*pictured)[c], QPoint(at * cellW, y), face, c, fg.rgba(), bg.rgba(), style.flags});
                    }
                }
            } else {
                // The first cell carries the text of a wide or combined character; the cells it
                // continues into get their ground and no text of their own.
                std::fill(sources.begin() + column, sources.begin() + end, ground);
                if (first.chars[0] != continuationCell && first.chars[0] > ' ')
                    others.push_back(OtherCell{face, fg, QPoint(cells.left(), y + ascent_), TerminalEmulatorScreen::textOf(TerminalLine{first})});
            }
            // The lines are drawn before the glyphs, in the same order as with a device, where
            // they are part of the ground.
            if (!device && underline)
                painter.fillRect(QRect(cells.left(), y + cellH - 2, cells.width(), 1), fg);
            if (!device && strike)
                painter.fillRect(QRect(cells.left(), y + cellH / 2, cells.width(), 1), fg);
            column = end;
        }
        if (device) {
            // Every column has a source by now, because the runs above cover the row from 0 to
            // columnCount. Each line of the strip is then put together from the same line of all
            // the cells' pictures.
            for (int at = 0; at < columnCount; ++at)
                sourcePixels[std::size_t(at)] = pictures.picture(sources[std::size_t(at)]);
            for (int cy = 0; cy < deviceCell.height(); ++cy) {
                auto* pixels = reinterpret_cast<quint32*>(strip.scanLine(cy));
                const std::size_t from = std::size_t(cy) * std::size_t(deviceW);
                for (const quint32* picture : sourcePixels) {
                    copyPixels(pixels, picture + from, deviceW);
                    pixels += deviceW;
                }
            }
            painter.drawImage(QPoint(0, y), strip);
        }
    }
    if (device)
        painter.setCompositionMode(QPainter::CompositionMode_SourceOver);

    for (RowRun& run : runs) {
        if (run.glyphs.isEmpty())
            continue;
        QGlyphRun glyphRun;
        glyphRun.setRawFont(screen_->faces[std::size_t(run.face)].raw);
        glyphRun.setGlyphIndexes(run.glyphs);
        glyphRun.setPositions(run.positions);
        painter.setPen(run.colour);
        painter.drawGlyphRun(QPointF(0, 0), glyphRun);
    }
    // A picture is taken once its glyph is drawn and before anything else is drawn over it.
    if (!captures.empty()) {
        // The region whose pixels really were painted: the system clip, or the whole device if
        // there is none, cut by the painter's own clip. All of it is in device pixels, which is
        // why the painter's clip is mapped.
        QRegion shown = painter.paintEngine()->systemClip();
        if (shown.isEmpty())
            shown = QRegion(device->rect());
        if (painter.hasClipping())
            shown &= painter.deviceTransform().map(painter.clipRegion());
        QImage own(deviceCell, device->format());
        own.setDevicePixelRatio(scale);
        if (device->colorSpace().isValid())
            own.setColorSpace(device->colorSpace());
        bool refused = false;
        for (const Capture& capture : captures) {
            // From view to device pixels: at scale 2 and device offset (200, 100), a cell at (10,
            // 20) starts at (220, 140).
            const QRect onDevice = QRect(capture.at * scale, deviceCell).translated(deviceOffset);
            // A cell that is partly outside or clipped would yield a picture with stale pixels in
            // it. Its slot is put back to absent below, and a later paint can try again.
            if (!device->rect().contains(onDevice) || !QRegion(onDevice).subtracted(shown).isEmpty())
                continue;
            // The same cell is drawn once more by itself, ground first and then the glyph at the
            // same baseline, and given to keep() next to the pixels on the device.
            TerminalCellPictures::drawGround(own, capture.flags & underlineFlag, capture.flags & strikeFlag,
                                             capture.foreground, capture.background);
            {
                const auto& face = screen_->faces[std::size_t(capture.face)];
                QPainter cellPainter(&own);
                cellPainter.setPen(QColor::fromRgba(capture.foreground));
                QGlyphRun run;
                run.setRawFont(face.raw);
                run.setGlyphIndexes({face.glyphs[capture.character]});
                run.setPositions({QPointF(0, ascent_)});
                cellPainter.drawGlyphRun(QPointF(0, 0), run);
            }
            // When keep() declines, capturing stops at once, and the slots are not touched again
            // either.
            if (!pictures.keep(*capture.slot, *device, onDevice, own)) {
                refused = true;
                break;
            }
        }
        // Slots still pending were skipped above. Left that way they would not be captured in
        // later paints, which look for absent ones.
        if (!refused) {
            for (const Capture& capture : captures) {
                if (*capture.slot == TerminalCellPictures::pending)
                    *capture.slot = TerminalCellPictures::absent;
            }
        }
    }
    for (const OtherCell& cell : others) {
        painter.setFont(screen_->faces[std::size_t(cell.face)].font);
        painter.setPen(cell.colour);
        painter.drawText(cell.at, cell.text);
    }

    // The caret, on the live screen only.
    const VTermPos cursor = screen_->cursor;
    // Scrolling back moves the caret down with its line: row 20 at offset 3 is drawn at row 23,
    // and at offset 5 on a screen of 24 rows it is out of view.
    const int cursorRow = cursor.row + offset;
    if (screen_->cursorVisible && cursorRow >= firstRow && cursorRow < endRow && cursor.col < columnCount) {
        const VTermScreenCell cell = screen_->cellAt(cursor.row, cursor.col);
        const QRect box(cursor.col * cellW, cursorRow * cellH, std::max(1, int(cell.width)) * cellW, cellH);
        if (hasFocus()) {
            // The box covers the character already drawn, so the character is drawn again in the
            // caret's text colour. On a wide character the box is two cells wide.
            painter.fillRect(box, colors_.caret);
            const QString text = TerminalEmulatorScreen::textOf(TerminalLine{cell});
            if (!text.isEmpty()) {
                painter.setFont(screen_->faces[std::size_t(faceOf(cell))].font);
                painter.setPen(colors_.caretText);
                painter.drawText(QPoint(box.left(), box.top() + ascent_), text);
            }
        } else {
            painter.setPen(colors_.caret);
            painter.setBrush(Qt::NoBrush);
            // An outline drawn by drawRect() reaches one pixel beyond the rectangle to the right
            // and below; the adjustment keeps it inside the cell.
            painter.drawRect(box.adjusted(0, 0, -1, -1));
        }
    }
}

// --- keys -------------------------------------------------------------------------------------

bool TerminalEmulatorView::event(QEvent* event)
{
    // Qt asks this before it tries shortcuts. Accepting makes the key arrive as an ordinary key
    // press, so keyPressEvent() sees it and the window's shortcut does not fire.
    if (event->type() == QEvent::ShortcutOverride && terminalClaims(*this, *static_cast<QKeyEvent*>(event))) {
        event->accept();
        return true;
    }
    return QAbstractScrollArea::event(event);
}

bool TerminalEmulatorView::focusNextPrevChild(bool)
{
    return false;  // Tab belongs to the program
}

void TerminalEmulatorView::keyPressEvent(QKeyEvent* event)
{
    if (isCopy(*event)) {
        copySelection();
        return;
    }
    if (isPaste(*event)) {
        pasteClipboard();
        return;
    }
    // A menu command that cannot be given now: still the desk's, never typed into the program.
    if (menuShortcut(*this, *event)) {
        event->ignore();
        return;
    }
    // Each branch below has libvterm encode the key, which leaves bytes in screen_->output; they
    // are sent together at the end.
    VTerm* vt = screen_->vt;
    const VTermModifier mod = modifiersOf(event->modifiers());
    const int key = event->key();
    if (event->modifiers() & Qt::KeypadModifier && key == Qt::Key_Enter) {
        vterm_keyboard_key(vt, VTERM_KEY_ENTER, mod);
    } else if (const VTermKey special = vtermKeyOf(key); special != VTERM_KEY_NONE) {
        // Qt reports Shift+Tab as a key of its own, so Shift is added in case the modifiers do not
        // carry it.
        vterm_keyboard_key(vt, special, key == Qt::Key_Backtab ? VTermModifier(mod | VTERM_MOD_SHIFT) : mod);
    } else if ((mod & (VTERM_MOD_CTRL | VTERM_MOD_ALT)) && key >= Qt::Key_A && key <= Qt::Key_Z) {
        // With Ctrl held, the event's text would be a control character, so the letter comes from
        // the key code. Qt's codes are the capitals: Key_C becomes 'c', and libvterm turns that
        // with Ctrl into byte 3. Shift is dropped, so the letter stays in lower case.
        vterm_keyboard_unichar(vt, uint32_t('a' + (key - Qt::Key_A)), VTermModifier(mod & ~VTERM_MOD_SHIFT));
    } else if ((mod & VTERM_MOD_CTRL) && key >= Qt::Key_Space && key <= Qt::Key_AsciiTilde) {
        vterm_keyboard_unichar(vt, uint32_t(key), VTermModifier(mod & ~VTERM_MOD_SHIFT));
    } else {
        const QString text = event->text();
        // A bare Shift or Ctrl ends here: it neither scrolls the view down nor sends anything.
        if (text.isEmpty()) {
            QAbstractScrollArea::keyPressEvent(event);
            return;
        }
        for (const char32_t c : text.toUcs4()) {
            if (c < 0x20 || c == 0x7f)
                continue;  // control characters come through the keys above
            // Shift is already part of the text, as in 'A' or '!', so only Alt is passed on.
            vterm_keyboard_unichar(vt, uint32_t(c), VTermModifier(mod & VTERM_MOD_ALT));
        }
    }
    event->accept();
    // Typing brings the live screen back first, so the user sees where the answer will appear.
    scrollToBottom();
    if (!screen_->output.isEmpty())
        eventDelegate()->send(*this, std::exchange(screen_->output, {}));
}

void TerminalEmulatorView::inputMethodEvent(QInputMethodEvent* event)
{
    // Only finished text is sent, as UTF-8 and without going through libvterm. Text still being
    // composed is not shown or sent.
    const QString text = event->commitString();
    if (!text.isEmpty()) {
        scrollToBottom();
        eventDelegate()->send(*this, text.toUtf8());
    }
    event->accept();
}

// --- mouse, selection, links ------------------------------------------------------------------

namespace {

// Clamped so that a pointer dragged outside the view still names a cell: with cells 10 wide and 80
// columns, x = -5 gives column 0 and x = 850 gives 79.
QPoint cellAt(const QPointF& position, QSize cell, int columns, int rows)
{
    return {std::clamp(int(position.x()) / cell.width(), 0, columns - 1),
            std::clamp(int(position.y()) / cell.height(), 0, rows - 1)};
}

// The numbers are libvterm's, with the wheel as 4 and 5 in wheelEvent(). Zero stands for a button
// that is not reported.
int mouseButtonOf(Qt::MouseButton button)
{
    switch (button) {
    case Qt::LeftButton: return 1;
    case Qt::MiddleButton: return 2;
    case Qt::RightButton: return 3;
    default: return 0;
    }
}

} // namespace

void TerminalEmulatorView::mousePressEvent(QMouseEvent* event)
{
    setFocus(Qt::MouseFocusReason);
    const QPoint cell = cellAt(event->position(), cellSize_, columns(), rows());
    // The selection is kept in line numbers and not in view rows, so it stays on its text when
    // output or scrolling moves that text.
    const long long line = screen_->pushedTotal - screen_->offset + cell.y();

    if (event->button() == Qt::LeftButton && event->modifiers() == Qt::ControlModifier) {
        // The view finds the link itself: libvterm 0.1.4 knows no hyperlink escapes.
        const QString text = TerminalEmulatorScreen::textOf(screen_->lineAt(line));
        static const QRegularExpression links(QStringLiteral(R"([A-Za-z][A-Za-z0-9+.\-]*://[^\s<>"'`]+)"));
        for (auto it = links.globalMatch(text); it.hasNext();) {
            const auto match = it.next();
            QString link = match.captured();
            // Punctuation at the end is taken to belong to the sentence around the link. The click
            // has to fall within what remains, so one on a closing full stop opens nothing.
            while (!link.isEmpty() && QStringLiteral(".,;:!?)]}").contains(link.back()))
                link.chop(1);
            if (cell.x() >= match.capturedStart() && cell.x() < match.capturedStart() + link.size()) {
                eventDelegate()->requestOpenLink(*this, link, {});
                return;
            }
        }
        // Ctrl+click is kept for links even where there is none: it starts no selection and is not
        // reported to the program.
        return;
    }
    // The program gets the mouse if it asked for it, the live screen is shown and Shift is not
    // held. Scrolled back, the rows under the pointer are not the ones the program knows; Shift
    // lets the user select in spite of it.
    if (screen_->mouseMode != VTERM_PROP_MOUSE_NONE && !(event->modifiers() & Qt::ShiftModifier)
        && screen_->offset == 0) {
        if (const int button = mouseButtonOf(event->button())) {
            const VTermModifier mod = modifiersOf(event->modifiers());
            // libvterm reports a button at the position it last heard of, so the move has to come
            // first.
            vterm_mouse_move(screen_->vt, cell.y(), cell.x(), mod);
            vterm_mouse_button(screen_->vt, button, true, mod);
            if (!screen_->output.isEmpty())
                eventDelegate()->send(*this, std::exchange(screen_->output, {}));
        }
        return;
    }
    if (event->button() == Qt::LeftButton) {
        screen_->selecting = true;
        screen_->selectionFrom = std::pair(line, cell.x());
        // Both ends start out equal, which hasSelection() counts as no selection, so a plain click
        // clears the previous one.
        screen_->selectionTo = screen_->selectionFrom;
        viewport()->update();
    } else if (event->button() == Qt::MiddleButton) {
        pasteClipboard();
    }
}

void TerminalEmulatorView::mouseMoveEvent(QMouseEvent* event)
{
    const QPoint cell = cellAt(event->position(), cellSize_, columns(), rows());
    if (screen_->selecting) {
        const long long line = screen_->pushedTotal - screen_->offset + cell.y();
        // The end is exclusive and snaps to the nearer cell edge. With cells 10 wide, x = 34 gives
        // column 3 and leaves that cell out, while x = 35 gives 4 and takes it in.
        const int column = event->position().x() >= cell.x() * cellSize_.width() + cellSize_.width() / 2
            ? cell.x() + 1
            : cell.x();
        screen_->selectionTo = std::pair(line, column);
        viewport()->update();
        return;
    }
    // The modes are ordered none, click, drag, move, so this covers the two that report motion.
    if (screen_->mouseMode >= VTERM_PROP_MOUSE_DRAG && screen_->offset == 0) {
        vterm_mouse_move(screen_->vt, cell.y(), cell.x(), modifiersOf(event->modifiers()));
        if (!screen_->output.isEmpty())
            eventDelegate()->send(*this, std::exchange(screen_->output, {}));
    }
}

void TerminalEmulatorView::mouseReleaseEvent(QMouseEvent* event)
{
    // Tested first, so a drag that began as a selection also ends as one, even if the program
    // turned on mouse reports meanwhile.
    if (screen_->selecting) {
        screen_->selecting = false;
        if (hasSelection())
            QGuiApplication::clipboard()->setText(selectedText(), QClipboard::Selection);
        return;
    }
    if (screen_->mouseMode != VTERM_PROP_MOUSE_NONE && screen_->offset == 0) {
        if (const int button = mouseButtonOf(event->button())) {
            const QPoint cell = cellAt(event->position(), cellSize_, columns(), rows());
            const VTermModifier mod = modifiersOf(event->modifiers());
            vterm_mouse_move(screen_->vt, cell.y(), cell.x(), mod);
            vterm_mouse_button(screen_->vt, button, false, mod);
            if (!screen_->output.isEmpty())
                eventDelegate()->send(*this, std::exchange(screen_->output, {}));
        }
    }
}

void TerminalEmulatorView::mouseDoubleClickEvent(QMouseEvent* event)
{
    // Qt sends a double click in place of the second press. It is passed on as a press, or the
    // program would miss every second click.
    if (screen_->mouseMode != VTERM_PROP_MOUSE_NONE && !(event->modifiers() & Qt::ShiftModifier)) {
        mousePressEvent(event);
        return;
    }
    // A word: the run of non-blank characters under the pointer.
    const QPoint cell = cellAt(event->position(), cellSize_, columns(), rows());
    const long long line = screen_->pushedTotal - screen_->offset + cell.y();
    TerminalLine cells = screen_->lineAt(line);
    // Positions outside the line count as blank, which is what ends the two loops below at the
    // edges.
    const auto blankAt = [&](int column) {
        if (column < 0 || column >= int(cells.size()))
            return true;
        const uint32_t c = cells[std::size_t(column)].chars[0];
        return c == 0 || c == ' ';
    };
    if (blankAt(cell.x()))
        return;
    int from = cell.x();
    int to = cell.x() + 1;
    while (!blankAt(from - 1))
        --from;
    while (!blankAt(to))
        ++to;
    // Half open again: a word in columns 4 to 8 is stored as 4 and 9. With selecting off, moving
    // the pointer afterwards does not change it.
    screen_->selectionFrom = std::pair(line, from);
    screen_->selectionTo = std::pair(line, to);
    screen_->selecting = false;
    viewport()->update();
}

void TerminalEmulatorView::wheelEvent(QWheelEvent* event)
{
    // Qt counts in eighths of a degree, and a usual wheel notch is 120, so a notch gives 3 steps.
    // Positive means away from the user, towards older lines.
    const int steps = event->angleDelta().y() / 40;
    if (steps == 0)
        return;
    if (screen_->mouseMode != VTERM_PROP_MOUSE_NONE && screen_->offset == 0) {
        const QPoint cell = cellAt(event->position(), cellSize_, columns(), rows());
        const VTermModifier mod = modifiersOf(event->modifiers());
        vterm_mouse_move(screen_->vt, cell.y(), cell.x(), mod);
        // Each step is one press of button 4 for up or 5 for down. The wheel has no release to
        // report.
        for (int i = 0; i < std::abs(steps); ++i)
            vterm_mouse_button(screen_->vt, steps > 0 ? 4 : 5, true, mod);
        if (!screen_->output.isEmpty())
            eventDelegate()->send(*this, std::exchange(screen_->output, {}));
        event->accept();
        return;
    }
    QScrollBar* bar = verticalScrollBar();
    // The bar keeps the value within its range and leads to scrollContentsBy(), which changes the
    // offset and tells the delegate.
    bar->setValue(bar->value() - steps);
    event->accept();
}

void TerminalEmulatorView::focusInEvent(QFocusEvent* event)
{
    QAbstractScrollArea::focusInEvent(event);
    // The caret is a filled box with focus and an outline without, so it has to be drawn anew here
    // and when focus is lost.
    viewport()->update();
}

void TerminalEmulatorView::focusOutEvent(QFocusEvent* event)
{
    QAbstractScrollArea::focusOutEvent(event);
    viewport()->update();
}

bool TerminalEmulatorView::hasSelection() const
{
    return screen_->selectionFrom && screen_->selectionTo && *screen_->selectionFrom != *screen_->selectionTo;
}

QString TerminalEmulatorView::selectedText() const
{
    if (!hasSelection())
        return {};
    auto from = *screen_->selectionFrom;
    auto to = *screen_->selectionTo;
    if (to < from)
        std::swap(from, to);
    QStringList lines;
    // Lines that have dropped out of the scrollback since they were selected are skipped. If the
    // first selected line is gone, the text begins at column 0 of the oldest line left.
    for (long long line = std::max(from.first, screen_->firstLine()); line <= to.first; ++line) {
        const int start = line == from.first ? from.second : 0;
        const int end = line == to.first ? to.second : -1;
        lines << TerminalEmulatorScreen::textOf(screen_->lineAt(line), start, end);
    }
    return lines.join(QLatin1Char('\n'));
}

void TerminalEmulatorView::selectAll()
{
    screen_->selectionFrom = std::pair(screen_->firstLine(), 0);
    // The last line of the live screen, with the column one past its end: pushedTotal 100 with 24
    // rows and 80 columns gives (123, 80).
    screen_->selectionTo = std::pair(screen_->pushedTotal + rows() - 1, columns());
    viewport()->update();
}

void TerminalEmulatorView::clearSelection()
{
    screen_->selectionFrom.reset();
    screen_->selectionTo.reset();
    viewport()->update();
}

void TerminalEmulatorView::copySelection()
{
    if (hasSelection())
        QGuiApplication::clipboard()->setText(selectedText());
}

void TerminalEmulatorView::pasteClipboard()
{
    QString text = QGuiApplication::clipboard()->text();
    if (text.isEmpty())
        return;
    // The Enter key sends a carriage return, so line ends are turned into that. The pair is
    // replaced first; otherwise each "\r\n" would become two returns and look like an extra empty
    // line.
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\r"));
    text.replace(QLatin1Char('\n'), QLatin1Char('\r'));
    // If the program has asked for bracketed paste, these two calls put its markers into
    // screen_->output. The text is appended there between them, so everything goes out in the
    // right order as one piece.
    vterm_keyboard_start_paste(screen_->vt);
    screen_->output.append(text.toUtf8());
    vterm_keyboard_end_paste(screen_->vt);
    scrollToBottom();
    eventDelegate()->send(*this, std::exchange(screen_->output, {}));
}

} // namespace pelorin
