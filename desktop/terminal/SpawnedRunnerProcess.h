#pragma once

#include "base/Expected.h"
#include "desktop/terminal/TerminalProcessRunner.h"

#include <memory>

namespace pelorin {

// The two descriptor calls of the output capture, so tests can make them fail.
class TerminalRunnerDescriptorIO {
public:
    virtual ~TerminalRunnerDescriptorIO() = default;
    // 0, or the errno of the failed fcntl.
    virtual int makeNonblocking(int fd) = 0;
    // One read of at most `maximumBytes`: the bytes (none at end of file), or the errno.
    virtual Expected<QByteArray, int> read(int fd, qsizetype maximumBytes) = 0;
};

class PosixRunnerDescriptorIO final : public TerminalRunnerDescriptorIO {
public:
    int makeNonblocking(int fd) override;
    Expected<QByteArray, int> read(int fd, qsizetype maximumBytes) override;
};

// One child started with posix_spawn and watched through a pidfd. Its standard output and error
// come through non-blocking pipes that one I/O thread of this process reads as they become
// readable; exit, output chunks and capture failures are reported from that thread. The child
// starts with the quit signals unblocked and at their defaults, whatever the desk does with
// them, and with no descriptor of the desk beyond the three standard ones.
class SpawnedRunnerProcess final : public TerminalRunnerProcess {
public:
    explicit SpawnedRunnerProcess(std::shared_ptr<TerminalRunnerDescriptorIO> descriptorIO =
                                      std::make_shared<PosixRunnerDescriptorIO>());
    ~SpawnedRunnerProcess() override;
    SpawnedRunnerProcess(const SpawnedRunnerProcess&) = delete;
    SpawnedRunnerProcess& operator=(const SpawnedRunnerProcess&) = delete;

    std::int32_t processIdentifier() const override;
    std::optional<TerminalRunnerLaunchError> start(const TerminalRunnerProcessConfiguration& configuration,
                                                   ChunkHandler standardOutput, ChunkHandler standardError,
                                                   ExitHandler exited, FailureHandler failed) override;
    void closeOutput(std::function<void()> completion) override;
    void signal(int signalNumber) override;

    struct Io;

private:
    std::shared_ptr<Io> io_;
};

} // namespace pelorin
