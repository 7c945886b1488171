#pragma once

#include <QObject>
#include <QPointer>

#include <coroutine>
#include <functional>
#include <memory>
#include <utility>

namespace pelorin {

// Runs `run` once on a later turn of the event loop however often it is asked within this one, so
// a burst of store changes becomes one update. Nothing runs once `context` is gone. The runs asked
// for on the main thread take a turn each, in the order asked: many views redrawn after one read,
// each taking a few milliseconds at many computers, would otherwise hold the owner's keys and
// clicks for all of them together.
class OncePerTurn {
public:
    // `behindOthers`: the run waits on the main thread until no other run is asked for, or a
    // quarter of a second at most. Work that can wait (a long board's cards below the fold, a
    // turn each; a screen redrawn for each computer read) then never makes every step of a read
    // wait a turn of it.
    enum class Lane { inOrder, behindOthers };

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

// Awaited on the main thread, resumes the coroutine on a turn of its own, behind the runs already
// asked for there: replies that arrive together are then decoded and merged a turn each, not all
// in one. Elsewhere it does not wait. A plain value, as g++ 12 may copy an
// awaiter; a QCoro task is never destroyed while it waits.
struct OwnTurn {
    bool await_ready() const;
    void await_suspend(std::coroutine_handle<> waiting) const;
    void await_resume() const noexcept {}
};

} // namespace pelorin
