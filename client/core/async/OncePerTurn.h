#pragma once

#include <QObject>
#include <QPointer>

#include <chrono>
#include <coroutine>
#include <functional>
#include <memory>
#include <utility>

namespace pelorin {

// Runs `run` once on a later turn of the event loop however often it is asked within this one, so
// a burst of store changes becomes one update. Nothing runs once `context` is gone. The runs asked
// for on the main thread go on later turns in the order asked, each turn taking them until they
// have had `turnShare` of it: many views redrawn after one read, each taking a few milliseconds at
// many computers, would otherwise hold the owner's keys and clicks for all of them together, and a
// turn of its own for each of a hundred small replies made the last wait behind a hundred turns.
class OncePerTurn {
public:
    // `behindOthers`: the run waits on the main thread until no other run is asked for, or a
    // quarter of a second at most. Work that can wait (a long board's cards below the fold, a
    // turn each; a screen redrawn for each computer read) then never makes every step of a read
    // wait a turn of it.
    enum class Lane { inOrder, behindOthers };

    // How long the runs asked before a turn may take of it together: a key or a click waits for
    // no more than this and one run.
    static constexpr std::chrono::microseconds turnShare{1000};
    // What the share and the quarter second are measured on; none is the steady clock. Tests hold
    // it still, so a busy computer's pause in a run does not end a turn. Main thread only.
    using Clock = std::function<std::chrono::steady_clock::time_point()>;
    static void setClock(Clock clock);

    OncePerTurn(QObject* context, std::function<void()> run, Lane lane = Lane::inOrder)
        : context_(context), run_(std::move(run)), lane_(lane)
    {
    }
    OncePerTurn(const OncePerTurn&) = delete;
    OncePerTurn& operator=(const OncePerTurn&) = delete;

    void request();

private:
    QObject* context_;
    std::function<void()> run_;
    Lane lane_;
    std::shared_ptr<bool> pending_ = std::make_shared<bool>(false);
};

// Awaited on the main thread, resumes the coroutine on a later turn, behind the runs already asked
// for there: replies that arrive together are then decoded and merged a turn's share at a time,
// not all in one. Elsewhere it does not wait. A plain value, as g++ 12 may copy an
// awaiter; a QCoro task is never destroyed while it waits.
struct OwnTurn {
    bool await_ready() const;
    void await_suspend(std::coroutine_handle<> waiting) const;
    void await_resume() const noexcept {}
};

} // namespace pelorin
