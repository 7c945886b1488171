/*
 * Connects libvterm to the emulator view and holds the state the view paints from. Program output
 * passes through takeWhole, which keeps string sequences in one piece, and then into libvterm,
 * which answers through the static callbacks; each finds its object through the user pointer. The
 * callbacks only record: dirty rows, cursor, modes, scroll-back lines, reply bytes in output and
 * delegate calls in events. Scroll-back and screen share one line numbering based on pushedTotal,
 * which lineAt resolves and the selection relies on.
 */
#pragma once

// The emulator view's private half; only TerminalEmulatorView.cpp includes it.

#include "desktop/terminal/emulator/TerminalCellPictures.h"
#include "desktop/terminal/emulator/TerminalEmulatorView.h"

#include <QByteArray>
#include <QFont>
#include <QRawFont>
#include <QSocketNotifier>
#include <QString>
#include <QTimer>
#include <QUrl>

#include <vterm.h>

#include <algorithm>
#include <array>
#include <bitset>
#include <climits>
#include <cstddef>
#include <deque>
#include <functional>
#include <optional>
#include <utility>
#include <vector>

namespace pelorin {

inline constexpr uint32_t continuationCell = 0xffffffff;  // libvterm's mark on the right half of a wide character
// Limits what takeWhole holds back, so a sequence that never ends cannot grow the buffer without
// bound.
inline constexpr qsizetype heldStringLimit = 4 * 1024 * 1024;

using TerminalLine = std::vector<VTermScreenCell>;

// libvterm, its callbacks, our scroll-back and the selection: the view's private half.
class TerminalEmulatorScreen {
public:
    explicit TerminalEmulatorScreen(TerminalEmulatorView& view, int rows, int columns)
        : view(view)
    {
        vt = vterm_new(rows, columns);
        vterm_set_utf8(vt, 1);
        screen = vterm_obtain_screen(vt);
        state = vterm_obtain_state(vt);
        vterm_output_set_callback(vt, &TerminalEmulatorScreen::onOutput, this);
        // Static because libvterm keeps the pointer and does not copy the table. The entries are
        // positional, and the null one is the resize callback.
        static const VTermScreenCallbacks callbacks = {
            &TerminalEmulatorScreen::onDamage, &TerminalEmulatorScreen::onMoveRect,
            &TerminalEmulatorScreen::onMoveCursor, &TerminalEmulatorScreen::onTermProp,
            &TerminalEmulatorScreen::onBell, nullptr,
            &TerminalEmulatorScreen::onPushLine, &TerminalEmulatorScreen::onPopLine,
        };
        vterm_screen_set_callbacks(screen, &callbacks, this);
        static const VTermParserCallbacks fallbacks = {
            nullptr, nullptr, nullptr, nullptr, &TerminalEmulatorScreen::onOsc, nullptr, nullptr,
        };
        // libvterm calls these only for sequences it does not handle itself, which is how onOsc
        // gets its codes.
        vterm_screen_set_unrecognised_fallbacks(screen, &fallbacks, this);
        vterm_screen_enable_altscreen(screen, 1);
        // Damage and scrolls are merged and held back, so the dirty range is complete only after
        // vterm_screen_flush_damage.
        vterm_screen_set_damage_merge(screen, VTERM_DAMAGE_SCROLL);
        // The screen must be reset before use. The callbacks are already set and may run during
        // this call, which works because the member initialisers have finished.
        vterm_screen_reset(screen, 1);
        VTermColor fg, bg;
        vterm_state_get_default_colors(state, &fg, &bg);
        // An unwritten cell in the default colours; it stands in for cells libvterm cannot give
        // and pads lines popped from scroll-back.
        blank.chars[0] = 0;
        blank.width = 1;
        blank.fg = fg;
        blank.bg = bg;
    }

    // Frees the screen and state as well, since both belong to vt.
    ~TerminalEmulatorScreen() { vterm_free(vt); }

    // libvterm holds this object's address as the user pointer, and vt has a single owner, so a
    // copy would free it twice.
    TerminalEmulatorScreen(const TerminalEmulatorScreen&) = delete;
    TerminalEmulatorScreen& operator=(const TerminalEmulatorScreen&) = delete;

    int rows() const
    {
        int r = 0, c = 0;
        vterm_get_size(vt, &r, &c);
        return r;
    }

    int columns() const
    {
        int r = 0, c = 0;
        vterm_get_size(vt, &r, &c);
        return c;
    }

    VTermScreenCell cellAt(int row, int column) const
    {
        VTermScreenCell cell = blank;
        vterm_screen_get_cell(screen, VTermPos{row, column}, &cell);
        return cell;
    }

    TerminalLine screenLine(int row) const
    {
        TerminalLine line;
        readScreenLine(row, line);
        return line;
    }

    // Refills the caller's vector, so repeated calls can reuse its storage.
    void readScreenLine(int row, TerminalLine& line) const
    {
        line.resize(static_cast<std::size_t>(columns()));
        for (int column = 0; column < int(line.size()); ++column)
            line[std::size_t(column)] = cellAt(row, column);
    }

    // Lines are numbered for good: scroll-back from `pushedTotal - scrollback.size()`, the screen
    // from `pushedTotal`, so a selection stays on its text while output scrolls it.
    long long firstLine() const { return pushedTotal - static_cast<long long>(scrollback.size()); }

    TerminalLine lineAt(long long line) const
    {
        if (line < pushedTotal) {
            const long long index = line - firstLine();
            if (index < 0)
                return {};
            return scrollback[std::size_t(index)];
        }
        const long long row = line - pushedTotal;
        if (row >= rows())
            return {};
        return screenLine(int(row));
    }

    static QString textOf(const TerminalLine& line, int from = 0, int to = -1)
    {
        QString text;
        // A negative end means the whole line, and a larger one is cut to the line's length,
        // because scroll-back lines can be shorter than the screen.
        const int end = to < 0 ? int(line.size()) : std::min<int>(to, int(line.size()));
        for (int column = std::max(0, from); column < end; ++column) {
            const auto& cell = line[std::size_t(column)];
            // The left half has already given the wide character, so it appears once in the text.
            if (cell.chars[0] == continuationCell)
                continue;
            if (cell.chars[0] == 0) {
                // Unwritten cells become spaces so that later text keeps its column; those at the
                // end are removed below.
                text += QLatin1Char(' ');
                continue;
            }
            // A cell may hold a base character with combining marks. The list ends at a zero, or
            // at the limit when it is full.
            for (int i = 0; i < VTERM_MAX_CHARS_PER_CELL && cell.chars[i]; ++i)
                text += QString::fromUcs4(reinterpret_cast<const char32_t*>(&cell.chars[i]), 1);
        }
        while (text.endsWith(QLatin1Char(' ')))
            text.chop(1);
        return text;
    }

    // The bytes of a string sequence (OSC, DCS, APC, PM, SOS) must reach libvterm 0.1.4 in one
    // write: it hands a fallback only the part in the last write, and a cut right after ESC gives
    // it a negative length. So an unfinished one is held back until its end arrives.
    QByteArray takeWhole(const QByteArray& bytes)
    {
        // Held bytes start at their ESC, so scanning the joined input from the beginning finds the
        // sequence again.
        QByteArray input = held.isEmpty() ? bytes : held + bytes;
        held.clear();
        qsizetype openAt = -1;
        for (qsizetype i = 0; i < input.size(); ++i) {
            const char c = input[i];
            if (openAt < 0) {
                if (c == '\x1b' && i + 1 < input.size()) {
                    const char next = input[i + 1];
                    if (next == ']' || next == 'P' || next == '_' || next == '^' || next == 'X') {
                        openAt = i;
                        ++i;
                    }
                } else if (c == '\x1b') {
                    openAt = i;  // a lone ESC at the end may begin one
                }
            } else if (c == '\x07') {
                openAt = -1;
            } else if (c == '\x1b' && i + 1 < input.size() && input[i + 1] == '\\') {
                // When ESC is the last byte, openAt stays set, so an ST split between two reads is
                // still recognised on the next call.
                openAt = -1;
                ++i;
            } else if (c == '\x18' || c == '\x1a') {
                openAt = -1;  // CAN and SUB abandon a sequence
            }
        }
        // For "ab", ESC, "]0;ti" this returns "ab" and holds the other six bytes; a following
        // "tle" and BEL then releases the whole title sequence. Past the limit everything is
        // passed on unfinished and nothing is held.
        if (openAt >= 0 && input.size() - openAt <= heldStringLimit) {
            held = input.mid(openAt);
            input.truncate(openAt);
        }
        return input;
    }

    void markDirty(int first, int end)
    {
        // The range is half-open and only grows here. Its empty state, INT_MAX and -1, lets the
        // first call set both ends.
        dirtyFirst = std::min(dirtyFirst, first);
        dirtyEnd = std::max(dirtyEnd, end);
    }

    // Queued rather than run at once, so delegate code is not entered from inside a libvterm
    // callback, while the parser is in the middle of its input.
    void later(std::function<void()> event) { events.push_back(std::move(event)); }

    static void onOutput(const char* bytes, size_t length, void* user)
    {
        static_cast<TerminalEmulatorScreen*>(user)->output.append(bytes, qsizetype(length));
    }

    static int onDamage(VTermRect rect, void* user)
    {
        // Only rows are kept, so damage to one cell marks its whole row.
        static_cast<TerminalEmulatorScreen*>(user)->markDirty(rect.start_row, rect.end_row);
        return 1;
    }

    static int onMoveRect(VTermRect dest, VTermRect src, void* user)
    {
        auto* self = static_cast<TerminalEmulatorScreen*>(user);
        // Covers source and destination together: scrolling 24 rows up by one moves rows 1-24 to
        // 0-23 and marks 0 to 24. Returning 0 instead would make libvterm report the move as plain
        // damage.
        self->markDirty(std::min(dest.start_row, src.start_row), std::max(dest.end_row, src.end_row));
        return 1;
    }

    static int onMoveCursor(VTermPos pos, VTermPos oldpos, int visible, void* user)
    {
        auto* self = static_cast<TerminalEmulatorScreen*>(user);
        self->cursor = pos;
        self->cursorVisible = visible != 0;
        // The old row must lose the cursor and the new one must show it, so both are marked.
        self->markDirty(oldpos.row, oldpos.row + 1);
        self->markDirty(pos.row, pos.row + 1);
        return 1;
    }

    static int onTermProp(VTermProp prop, VTermValue* value, void* user)
    {
        auto* self = static_cast<TerminalEmulatorScreen*>(user);
        switch (prop) {
        case VTERM_PROP_CURSORVISIBLE:
            self->cursorVisible = value->boolean != 0;
            self->markDirty(self->cursor.row, self->cursor.row + 1);
            break;
        case VTERM_PROP_ALTSCREEN:
            self->altScreen = value->boolean != 0;
            break;
        case VTERM_PROP_MOUSE:
            self->mouseMode = value->number;
            break;
        case VTERM_PROP_TITLE: {
            // Copied now, because the value is only good during the callback, while the event runs
            // later. A null string becomes an empty title.
            const QString title = QString::fromUtf8(value->string ? value->string : "");
            self->later([self, title] {
                self->view.title_ = title;
                self->view.eventDelegate()->titleChanged(self->view, title);
            });
            break;
        }
        default:
            break;
        }
        return 1;
    }

    static int onBell(void* user)
    {
        auto* self = static_cast<TerminalEmulatorScreen*>(user);
        self->later([self] { self->view.eventDelegate()->bell(self->view); });
        return 1;
    }

    static int onPushLine(int columns, const VTermScreenCell* cells, void* user)
    {
        auto* self = static_cast<TerminalEmulatorScreen*>(user);
        const int limit = self->view.options_.scrollbackLines;
        // With scroll-back off the line is dropped and the numbering does not advance.
        if (limit <= 0)
            return 1;
        // Unwritten cells at the end are not stored, so an 80-column line holding "ls" takes two
        // cells; onPopLine pads it again.
        int used = columns;
        while (used > 0 && cells[used - 1].chars[0] == 0)
            --used;
        self->scrollback.emplace_back(cells, cells + used);
        // Counts the line even if the oldest is then dropped. With a limit of 1000, the 1001st
        // push leaves 1000 lines and moves firstLine from 0 to 1, so the remaining lines keep
        // their numbers.
        ++self->pushedTotal;
        if (int(self->scrollback.size()) > limit)
            self->scrollback.pop_front();
        // A reader who has scrolled back stays on the same text as new lines arrive, until the
        // offset reaches the oldest line; at 0 the view follows live output.
        if (self->offset > 0)
            self->offset = std::min<int>(self->offset + 1, int(self->scrollback.size()));
        return 1;
    }

    static int onPopLine(int columns, VTermScreenCell* cells, void* user)
    {
        auto* self = static_cast<TerminalEmulatorScreen*>(user);
        // Zero tells libvterm there is no line to bring back.
        if (self->scrollback.empty())
            return 0;
        const TerminalLine line = std::move(self->scrollback.back());
        self->scrollback.pop_back();
        // The popped line had number pushedTotal - 1, which is now the number of screen row 0, so
        // it keeps its number when it returns to the screen.
        --self->pushedTotal;
        // The stored line may be shorter or longer than the present width: missing cells become
        // blank and extra ones are dropped.
        for (int column = 0; column < columns; ++column)
            cells[column] = column < int(line.size()) ? line[std::size_t(column)] : self->blank;
        // There is one line less to scroll back to, so the offset may not exceed what is left.
        self->offset = std::min<int>(self->offset, int(self->scrollback.size()));
        return 1;
    }

    static int onOsc(const char* command, size_t length, void* user)
    {
        auto* self = static_cast<TerminalEmulatorScreen*>(user);
        // The string has a length and no terminating zero, and it is copied so that the events
        // below can outlive the callback.
        QByteArray text(command, qsizetype(length));
        // An ST may come along with the string.
        if (text.endsWith("\x1b\\"))
            text.chop(2);
        else if (text.endsWith('\\') && text.size() >= 2 && text[text.size() - 2] == '\x1b')
            text.chop(2);
        else if (text.endsWith('\x1b'))
            text.chop(1);
        const qsizetype separator = text.indexOf(';');
        const QByteArray code = separator < 0 ? text : text.left(separator);
        const QByteArray rest = separator < 0 ? QByteArray() : text.mid(separator + 1);
        TerminalEmulatorView& view = self->view;
        if (code == "7") {
            std::optional<QString> directory;
            const QUrl url(QString::fromUtf8(rest), QUrl::StrictMode);
            if (url.isValid() && url.scheme() == QLatin1String("file") && !url.path().isEmpty())
                directory = url.path();
            self->later([&view, directory] { view.eventDelegate()->currentDirectoryChanged(view, directory); });
            return 1;
        }
        if (code == "52") {
            const qsizetype dataAt = rest.indexOf(';');
            if (dataAt < 0)
                return 1;
            // In "c;aGk=" the selection is "c" and the data decodes to "hi".
            const QByteArray selection = rest.left(dataAt);
            const QByteArray data = rest.mid(dataAt + 1);
            // A question mark asks for the clipboard. The reply repeats the selection name with
            // the content in base64, and nothing is sent when the delegate gives no answer.
            if (data == "?") {
                self->later([&view, selection] {
                    const auto answer = view.eventDelegate()->clipboardRead(view);
                    if (answer)
                        view.sendToProgram("\x1b]52;" + selection + ';' + answer->toBase64() + '\x07');
                });
            } else {
                const QByteArray content = QByteArray::fromBase64(data);
                self->later([&view, content] { view.eventDelegate()->clipboardCopy(view, content); });
            }
            return 1;
        }
        if (code == "1337") {
            self->later([&view, rest] { view.eventDelegate()->applicationContent(view, rest); });
            return 1;
        }
        // Tells libvterm that the code was not handled.
        return 0;
    }

    // Queued events refer to the view directly, so it must still exist when they run.
    TerminalEmulatorView& view;
    VTerm* vt = nullptr;
    VTermScreen* screen = nullptr;
    VTermState* state = nullptr;
    VTermScreenCell blank{};

    // Oldest line first: pushes and pops work at the back, and the limit trims the front.
    std::deque<TerminalLine> scrollback;
    // Lines pushed less lines popped, including those the limit has dropped, so it can far exceed
    // the size of scrollback.
    long long pushedTotal = 0;
    int offset = 0;  // lines scrolled back from live output

    VTermPos cursor{0, 0};
    bool cursorVisible = true;
    bool altScreen = false;
    int mouseMode = VTERM_PROP_MOUSE_NONE;

    QByteArray output;  // what libvterm wrote for the program
    QByteArray held;
    std::vector<std::function<void()>> events;
    int dirtyFirst = INT_MAX;
    int dirtyEnd = -1;

    // The selection, in line numbers (see firstLine) and columns; `to` is exclusive.
    bool selecting = false;
    std::optional<std::pair<long long, int>> selectionFrom;
    std::optional<std::pair<long long, int>> selectionTo;

    // The four faces (regular, bold, italic, both), with the glyphs of printable ASCII looked up
    // once, so most text is drawn without shaping.
    struct Face {
        QFont font;
        QRawFont raw;
        // Indexed by character code; an entry left at 0 is the font's missing-glyph index.
        std::array<quint32, 128> glyphs{};
    };
    std::array<Face, 4> faces;
    // Per face, the glyphs whose coverage reaches past their cell, and how many rows away it
    // reaches at most: cells near them are never drawn from pictures.
    std::array<std::bitset<128>, 4> spilling;
    int spillRows = 0;
    int spillScale = 1;  // device pixels to a view's pixel where they were measured

    TerminalCellPictures pictures;
    QImage strip;  // one row of cells in the device's pixels, composed before it is drawn
    std::vector<TerminalLine> paintLines;
    std::vector<std::int32_t> paintSources;

    QSocketNotifier* writeNotifier = nullptr;
    QByteArray pendingWrite;
    QTimer* reapTimer = nullptr;
};

} // namespace pelorin
