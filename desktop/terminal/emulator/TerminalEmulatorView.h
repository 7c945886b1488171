#pragma once

#include <QAbstractScrollArea>
#include <QByteArray>
#include <QColor>
#include <QFont>
#include <QMap>
#include <QString>
#include <QStringList>

#include <sys/types.h>

#include <memory>
#include <optional>

class QSocketNotifier;

namespace pelorin {

class TerminalEmulatorView;
class TerminalEmulatorScreen;

// What a view is made with. The defaults are the emulator's own.
struct TerminalEmulatorOptions {
    // The TERM a program in the terminal would be told about (the caller's environment decides
    // what the child really gets; this is what the view answers for).
    QString terminalType = QStringLiteral("xterm");
    // Lines kept above the screen.
    int scrollbackLines = 500;
    // libvterm 0.1.4 measures a regional-indicator symbol one cell wide and has no switch for
    // two, so the narrow form is the only one this view draws.
    bool narrowRegionalIndicators = true;
    int initialColumns = 80;
    int initialRows = 25;

    bool operator==(const TerminalEmulatorOptions&) const = default;
};

// The six colours a view is drawn in.
struct TerminalEmulatorColors {
    QColor background = Qt::black;
    QColor foreground = QColor(0xe5, 0xe5, 0xe5);
    QColor caret = QColor(0xe5, 0xe5, 0xe5);
    QColor caretText = Qt::black;
    QColor selectionBackground = QColor(0x44, 0x66, 0xaa);
    QColor selectedText = Qt::white;

    bool operator==(const TerminalEmulatorColors&) const = default;
};

// The reports of the terminal itself. A view is its own delegate until another is set; a
// delegate that wants the view's own handling of a report calls the view's implementation of it
// (`view.sizeChanged(view, …)`), as if the view were its delegate.
class TerminalEventDelegate {
public:
    virtual ~TerminalEventDelegate() = default;

    virtual void sizeChanged(TerminalEmulatorView& source, int columns, int rows) = 0;
    virtual void titleChanged(TerminalEmulatorView& source, const QString& title) = 0;
    virtual void currentDirectoryChanged(TerminalEmulatorView& source, const std::optional<QString>& directory) = 0;
    // Bytes the user typed (or pasted, or the mouse reported), bound for the program.
    virtual void send(TerminalEmulatorView& source, const QByteArray& data) = 0;
    // `position` from 0 (the oldest line of scroll-back at the top) to 1 (live output).
    virtual void scrolled(TerminalEmulatorView& source, double position) = 0;
    virtual void rangeChanged(TerminalEmulatorView& source, int startRow, int endRow) = 0;
    virtual void requestOpenLink(TerminalEmulatorView& source, const QString& link,
                                 const QMap<QString, QString>& parameters) = 0;
    virtual void bell(TerminalEmulatorView& source) = 0;
    // A program's request to put `content` on the clipboard.
    virtual void clipboardCopy(TerminalEmulatorView& source, const QByteArray& content) = 0;
    // A program's request to read the clipboard; no value answers that there is no data.
    virtual std::optional<QByteArray> clipboardRead(TerminalEmulatorView& source) = 0;
    // An application-specific content escape (OSC 1337).
    virtual void applicationContent(TerminalEmulatorView& source, const QByteArray& payload) = 0;
};

// The reports about the process the view runs.
class TerminalProcessDelegate {
public:
    virtual ~TerminalProcessDelegate() = default;

    virtual void processSizeChanged(TerminalEmulatorView& source, int columns, int rows) = 0;
    virtual void processTitleChanged(TerminalEmulatorView& source, const QString& title) = 0;
    virtual void processDirectoryChanged(TerminalEmulatorView& source, const std::optional<QString>& directory) = 0;
    // No exit code when the process was ended by a signal.
    virtual void processTerminated(TerminalEmulatorView& source, std::optional<int> exitCode) = 0;
};

// The standard codes of the two find actions.
enum class TerminalFindAction : int {
    showFindInterface = 1,
    next = 2,
    previous = 3,
    setSearchString = 7,
    hideFindInterface = 11,
};

// A terminal over libvterm that runs one program in a pseudo-terminal: our own scroll-back,
// selection, copy and paste (Ctrl+Shift+C/V), mouse reporting, and links opened by Ctrl+click.
// Everything runs on the main thread.
class TerminalEmulatorView : public QAbstractScrollArea, public TerminalEventDelegate {
    Q_OBJECT
public:
    explicit TerminalEmulatorView(QWidget* parent = nullptr);
    TerminalEmulatorView(const QFont& font, const TerminalEmulatorOptions& options, QWidget* parent = nullptr);
    ~TerminalEmulatorView() override;

    const TerminalEmulatorOptions& options() const { return options_; }

    // Delegates are held weakly: a delegate that is gone receives nothing, and an absent terminal
    // delegate means the view's own handling.
    void setTerminalDelegate(std::weak_ptr<TerminalEventDelegate> delegate);
    void setProcessDelegate(std::weak_ptr<TerminalProcessDelegate> delegate);

    QFont terminalFont() const { return font_; }
    void setTerminalFont(const QFont& font);
    const TerminalEmulatorColors& colors() const { return colors_; }
    void setColors(const TerminalEmulatorColors& colors);

    // Runs `executable` with exactly `environment` ("NAME=value") in a new pseudo-terminal sized
    // like the view, in `workingDirectory` when given (when it cannot be entered the child ends
    // with 127 before the program runs). False when no pseudo-terminal or child could be made,
    // or a process is already running.
    bool startProcess(const QString& executable, const QStringList& arguments, const QStringList& environment,
                      const std::optional<QString>& workingDirectory = std::nullopt);
    // Hangs up the pseudo-terminal (SIGHUP to the child); the exit is reported when the child is
    // reaped.
    void terminateProcess();
    bool isProcessRunning() const { return childPid_ > 0; }
    pid_t processId() const { return childPid_; }

    // The terminal's grid.
    int columns() const;
    int rows() const;
    QSize cellSize() const { return cellSize_; }
    // Output as if the program had written it.
    void feed(const QByteArray& bytes);

    // The view's own handling of each report.
    void sizeChanged(TerminalEmulatorView& source, int columns, int rows) override;
    void titleChanged(TerminalEmulatorView& source, const QString& title) override;
    void currentDirectoryChanged(TerminalEmulatorView& source, const std::optional<QString>& directory) override;
    void send(TerminalEmulatorView& source, const QByteArray& data) override;
    void scrolled(TerminalEmulatorView& source, double position) override;
    void rangeChanged(TerminalEmulatorView& source, int startRow, int endRow) override;
    void requestOpenLink(TerminalEmulatorView& source, const QString& link,
                         const QMap<QString, QString>& parameters) override;
    void bell(TerminalEmulatorView& source) override;
    void clipboardCopy(TerminalEmulatorView& source, const QByteArray& content) override;
    std::optional<QByteArray> clipboardRead(TerminalEmulatorView& source) override;
    void applicationContent(TerminalEmulatorView& source, const QByteArray& payload) override;

    // The find actions, by their codes; a subclass takes them over. The view itself has no find
    // interface of its own.
    virtual void performFindPanelAction(int tag);
    virtual void performTextFinderAction(int tag);

    // The selection as text (rows joined by line breaks, trailing blanks dropped); empty when none.
    QString selectedText() const;
    bool hasSelection() const;
    void selectAll();
    void clearSelection();
    void copySelection();
    void pasteClipboard();

    // The text of a visible row (trailing blanks dropped) and the width in cells of the character
    // that starts at a cell (0 for the second half of a wide one).
    QString rowText(int row) const;
    int cellWidth(int row, int column) const;
    // Lines kept above the screen, oldest first.
    int scrollbackCount() const;
    QString scrollbackText(int index) const;
    // Lines scrolled back from live output (0 shows the live screen).
    int scrollOffset() const;
    void scrollToBottom();
    QString title() const { return title_; }

protected:
    bool event(QEvent* event) override;
    bool focusNextPrevChild(bool next) override;
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void inputMethodEvent(QInputMethodEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void scrollContentsBy(int dx, int dy) override;

private:
    friend class TerminalEmulatorScreen;
    friend class TerminalEmulatorViewProbe;  // tests look at the screen half

    std::shared_ptr<TerminalEventDelegate> eventDelegate();
    void relayout();
    void warmGlyphCache(int scale = 1);
    void readChild();
    void reapChild();
    void sendToProgram(const QByteArray& bytes);
    void updateScrollBar();
    void damageRows(int firstRow, int endRow);

    TerminalEmulatorOptions options_;
    TerminalEmulatorColors colors_;
    QFont font_;
    QSize cellSize_{8, 16};
    int ascent_ = 12;
    std::unique_ptr<TerminalEmulatorScreen> screen_;
    std::weak_ptr<TerminalEventDelegate> terminalDelegate_;
    bool hasTerminalDelegate_ = false;
    std::weak_ptr<TerminalProcessDelegate> processDelegate_;
    QString title_;

    int masterFd_ = -1;
    pid_t childPid_ = -1;
    QSocketNotifier* readNotifier_ = nullptr;
};

} // namespace pelorin
