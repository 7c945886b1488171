// A pane's terminal as the owner meets it: 50 MB of output through a pane's tmux client (a private
// tmux server on a socket in a mkdtemp folder) into the emulator view at 240×70 cells, shown on the
// offscreen platform, against the same bytes through the same client into a bare pseudo-terminal
// reader that only reads; the longest the main loop waits while the view takes them; and one full
// repaint of the 240×70 cells.

#include "BenchGoals.h"

#include "desktop/terminal/emulator/TerminalEmulatorView.h"
#include "desktop/terminal/views/TerminalRendererConfiguration.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <memory>

namespace pelorin {
namespace {

// Measures how fast terminal output reaches the view, relative to a reader that does nothing with
// it, and how long one repaint takes. BenchTmux prepares a folder with the sample and supplies the
// same command line and environment to both sides, so the difference between bareReader and
// emulatorView is the view's own work. Each side runs until it finds the end marker or two minutes
// have passed. fullRepaint needs no process: it feeds one prepared screen straight into the view.
constexpr qint64 outputBytes = 50LL * 1024 * 1024;
constexpr int benchColumns = 240;
constexpr int benchRows = 70;
const QByteArray endMarker = "END-OF-TERMINAL-BENCH";

// Lines of text with some colour, as build output or logs give a terminal.
QByteArray sampleOutput()
{
    QByteArray output;
    // The last line may run past the target before it is cut. A line is shorter than 256 bytes, so
    // the buffer does not have to grow.
    output.reserve(outputBytes + 256);
    int line = 0;
    while (output.size() < outputBytes) {
        output += "\x1b[32m" + QByteArray::number(line) + "\x1b[0m compiling src/module_" + QByteArray::number(line % 97)
                  + ".cpp -O2 -Wall \x1b[1mwarning:\x1b[0m unused variable 'x' [" + QByteArray(line % 120, '=')
                  + "]\r\n";
        ++line;
    }
    // Cuts to the exact byte count, possibly in the middle of a line. The marker can then follow
    // on that same line, which is why the searches look for it inside the text.
    output.truncate(outputBytes);
    return output;
}

// A private tmux server whose one pane prints the sample and then the marker.
class BenchTmux {
public:
    BenchTmux()
    {
        QByteArray path = QByteArray("/tmp/pln-terminal-bench-XXXXXX");
        // mkdtemp replaces the X's in place, so the array has the real folder name afterwards.
        if (::mkdtemp(path.data()))
            folder = QString::fromLocal8Bit(path);
        QFile file(folder + QStringLiteral("/output.txt"));
        if (file.open(QIODevice::WriteOnly))
            file.write(sample());
    }
    ~BenchTmux()
    {
        // The tmux server is a process of its own that outlives its client, so it is told to stop
        // before the folder with its socket is removed.
        QProcess::execute(QStringLiteral("/usr/bin/tmux"),
                          {QStringLiteral("-S"), socket(), QStringLiteral("kill-server")});
        QDir(folder).removeRecursively();
    }
    // A copy would stop the server and delete the folder that the other object still uses.
    BenchTmux(const BenchTmux&) = delete;
    BenchTmux& operator=(const BenchTmux&) = delete;

    // Made once, on first use, so both benchmarks send identical bytes.
    static const QByteArray& sample()
    {
        static const QByteArray bytes = sampleOutput();
        return bytes;
    }

    QString socket() const { return folder + QStringLiteral("/tmux.sock"); }

    QStringList clientArguments() const
    {
        // The file name is relative to the folder given with -c. The sleep keeps the pane open
        // after the marker, well past the two-minute limit, so the marker stays on screen to be
        // found.
        const QString command = QStringLiteral("cat output.txt; echo %1; sleep 600").arg(QString::fromLatin1(endMarker));
        // The configuration is /dev/null, so the user's own tmux settings do not count. The lone
        // semicolon separates two tmux commands, and turning the status line off leaves all 70
        // rows to the pane.
        return {QStringLiteral("-S"), socket(), QStringLiteral("-f"), QStringLiteral("/dev/null"),
                QStringLiteral("new-session"), QStringLiteral("-c"), folder, command, QStringLiteral(";"),
                QStringLiteral("set"), QStringLiteral("status"), QStringLiteral("off")};
    }

    // The complete environment of the client, not an addition to the inherited one.
    QStringList environment() const
    {
        return {QStringLiteral("HOME=") + folder, QStringLiteral("LANG=C.UTF-8"), QStringLiteral("PATH=/usr/bin:/bin"),
                QStringLiteral("SHELL=/bin/sh"), QStringLiteral("TERM=xterm-256color")};
    }

    QString folder;
};

// The baseline: the same client in a pseudo-terminal whose output is only read.
double bareReaderSeconds(const BenchTmux& tmux)
{
    winsize size{};
    size.ws_row = benchRows;
    size.ws_col = benchColumns;
    int master = -1;
    QByteArray tmuxPath = "/usr/bin/tmux";
    std::vector<QByteArray> arguments{tmuxPath};
    for (const QString& argument : tmux.clientArguments())
        arguments.push_back(argument.toUtf8());
    std::vector<QByteArray> environment;
    for (const QString& entry : tmux.environment())
        environment.push_back(entry.toUtf8());
    // These pointers lead into the byte arrays above, which must stay unchanged until execve.
    // Everything is prepared before the fork, so the child has nothing left to allocate.
    std::vector<char*> argv;
    for (auto& a : arguments)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    std::vector<char*> envp;
    for (auto& e : environment)
        envp.push_back(e.data());
    envp.push_back(nullptr);

    QElapsedTimer clock;
    // Started before the fork, so that the start of tmux counts here as it does in emulatorView.
    clock.start();
    const pid_t pid = forkpty(&master, nullptr, nullptr, &size);
    if (pid == 0) {
        // The signal mask survives execve, so signals blocked in this thread would stay blocked in
        // tmux.
        sigset_t none;
        sigemptyset(&none);
        sigprocmask(SIG_SETMASK, &none, nullptr);
        execve(tmuxPath.constData(), argv.data(), envp.data());
        // Reached when execve fails. _exit leaves without running the exit handlers and flushing
        // the buffers copied from the parent.
        _exit(127);
    }
    if (pid < 0)
        return -1;
    QByteArray tail;
    char buffer[64 * 1024];
    bool found = false;
    while (!found && clock.elapsed() < 120000) {
        pollfd fd{master, POLLIN, 0};
        // Waits a second at most, so the time limit is still checked when no output comes.
        if (::poll(&fd, 1, 1000) <= 0)
            continue;
        const ssize_t count = ::read(master, buffer, sizeof buffer);
        if (count <= 0)
            break;
        tail += QByteArray(buffer, count);
        found = tail.contains(endMarker);
        // The marker has 21 bytes and can be split between two reads, say 10 and 11. Keeping the
        // last 42 bytes joins the halves without searching all the earlier output again.
        tail = tail.right(endMarker.size() * 2);
    }
    // Taken before the client is ended and reaped, so the cleanup is not in the result.
    const double seconds = double(clock.nsecsElapsed()) / 1e9;
    kill(pid, SIGHUP);
    ::close(master);
    waitpid(pid, nullptr, 0);
    return found ? seconds : -1;
}

void bareReader(benchmark::State& state)
{
    for (auto _ : state) {
        BenchTmux tmux;
        const double seconds = bareReaderSeconds(tmux);
        if (seconds < 0) {
            state.SkipWithError("the marker never came");
            break;
        }
        // Manual time leaves out the writing of the sample file and the removal of the folder.
        state.SetIterationTime(seconds);
        state.counters["MB_per_s"] = double(outputBytes) / 1048576.0 / seconds;
    }
}
BENCHMARK(bareReader)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

// Returns a view sized to 240x70 cells from its measured cell size, already shown and painted, so
// callers start timing with the first frames behind them.
std::unique_ptr<TerminalEmulatorView> shownView()
{
    auto view = std::make_unique<TerminalEmulatorView>(TerminalRendererConfiguration::paneFont(),
                                                       TerminalRendererConfiguration::terminalOptions());
    const QSize cell = view->cellSize();
    view->resize(benchColumns * cell.width(), benchRows * cell.height());
    view->show();
    // The window's first frames (its backing store touched for the first time) are not the
    // terminal's work.
    QElapsedTimer settle;
    settle.start();
    while (settle.elapsed() < 300)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    view->viewport()->repaint();
    return view;
}

// Searches the rows now in the view, one at a time; a marker broken across two rows would not
// match.
bool showsMarker(const TerminalEmulatorView& view)
{
    for (int row = 0; row < view.rows(); ++row) {
        if (view.rowText(row).contains(QString::fromLatin1(endMarker)))
            return true;
    }
    return false;
}

void emulatorView(benchmark::State& state)
{
    for (auto _ : state) {
        BenchTmux tmux;
        // Declared after tmux and so destroyed before it: the view goes first, then the server and
        // its folder.
        auto view = shownView();
        LoopGaps gaps;
        QElapsedTimer clock;
        clock.start();
        gaps.start();
        view->startProcess(QStringLiteral("/usr/bin/tmux"), tmux.clientArguments(), tmux.environment());
        QElapsedTimer sinceCheck;
        sinceCheck.start();
        bool found = false;
        while (!found && clock.elapsed() < 120000) {
            QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 5);
            // Reading the text of 70 rows takes main-loop time itself, so the search runs at most
            // every 10 ms. The end may be noticed that much late.
            if (sinceCheck.elapsed() >= 10) {
                found = showsMarker(*view);
                sinceCheck.restart();
            }
        }
        const double seconds = double(clock.nsecsElapsed()) / 1e9;
        gaps.stop();
        view->terminateProcess();
        if (!found) {
            state.SkipWithError("the marker never showed");
            break;
        }
        state.SetIterationTime(seconds);
        state.counters["MB_per_s"] = double(outputBytes) / 1048576.0 / seconds;
        state.counters["longest_stall_ms"] = gaps.longestMilliseconds();
        state.counters["longest_busy_ms"] = gaps.longestBusyMilliseconds();
    }
}
BENCHMARK(emulatorView)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

void fullRepaint(benchmark::State& state)
{
    auto view = shownView();
    // Sizing in pixels does not guarantee the cell count, and a different count would make the
    // figures incomparable.
    if (view->columns() != benchColumns || view->rows() != benchRows) {
        state.SkipWithError("the view is not 240x70 cells");
        return;
    }
    // Every cell written, in a few colours and weights.
    QByteArray screen = "\x1b[H";
    // Twelve runs of 20 characters fill a row, and the colour moves on by one per run and per row:
    // row 2, column 140 gets (2 + 7) % 8 = 1.
    for (int row = 0; row < benchRows; ++row) {
        for (int column = 0; column < benchColumns; column += 20)
            screen += "\x1b[3" + QByteArray::number((row + column / 20) % 8) + (column % 40 ? "m" : ";1m")
                      + QByteArray("abcdefghij0123456789").left(std::min(20, benchColumns - column));
        screen += "\x1b[0m";
        // No line break after the last row, as it would scroll the first one off the screen.
        if (row + 1 < benchRows)
            screen += "\r\n";
    }
    view->feed(screen);
    IterationSamples samples;
    for (auto _ : state) {
        QElapsedTimer clock;
        clock.start();
        // repaint paints before it returns, whereas update would just queue the work and leave the
        // timer with nothing to measure.
        view->viewport()->repaint();
        samples.add(state, clock.nsecsElapsed());
    }
    samples.report(state);
}
// The fixed count is part of the name that the goals look up.
BENCHMARK(fullRepaint)->UseManualTime()->Iterations(50)->Unit(benchmark::kMillisecond);

// The first goal compares two benchmarks, so both have to run: with the bare reader at 100 MB a
// second, the view must reach 50.
const std::vector<Goal> goals = {
    Goal::atLeast("50 MB through tmux into the view, against a bare reader", "emulatorView/iterations:1/manual_time",
                  "bareReader/iterations:1/manual_time", "MB_per_s", 0.5),
    Goal::below("longest main-loop stall while it streams (ms)", "emulatorView/iterations:1/manual_time",
                "longest_stall_ms", 50),
    Goal::below("one full repaint of 240x70 cells, median (ms)", "fullRepaint/iterations:50/manual_time", "median_ms",
                8),
    Goal::below("one full repaint of 240x70 cells, 95th percentile (ms)", "fullRepaint/iterations:50/manual_time",
                "p95_ms", 8),
};

} // namespace
} // namespace pelorin

int main(int argc, char** argv)
{
    // Both variables have to be set before the application object, which reads them as it starts.
    // The scale of 1 keeps the cells' pixel size independent of the desktop's setting.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    qputenv("QT_SCALE_FACTOR", "1");
    QApplication app(argc, argv);
    return pelorin::runWithGoals(argc, argv, pelorin::goals);
}
