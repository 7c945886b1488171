#include "tools/spawn-gate/Verifier.h"

#include "base/FdIo.h"
#include "base/Sha256.h"

#include <fcntl.h>
#include <pthread.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <memory>

namespace pelorin::spawngate {

namespace {

constexpr int kRequiredSeals = F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_WRITE;

Verdict verdict(VerdictCode code, std::int32_t status = 0)
{
    return {static_cast<std::uint32_t>(code), status};
}

void* verify_thread(void* argument)
{
    std::unique_ptr<Job> job(static_cast<Job*>(argument));
    const Verdict result = verify_image(job->imageFd, job->expected);
    // The pipe is the thread's only way to report; a verdict it cannot write never arrives
    // and the startup deadline ends the run.
    write_all(job->verdictFd, &result, sizeof result);
    return nullptr;
}

} // namespace

bool image_cdhash(int fd, Cdhash& out, int& error)
{
    error = 0;
    try {
        Sha256 sha;
        unsigned char buffer[65536];
        for (off_t offset = 0;;) {
            const ssize_t n = retry_eintr([&] { return ::pread(fd, buffer, sizeof buffer, offset); });
            if (n < 0) {
                error = errno;
                return false;
            }
            if (n == 0)
                break;
            sha.update(buffer, static_cast<std::size_t>(n));
            offset += n;
        }
        const Sha256::Digest digest = sha.finish();
        std::memcpy(out.data(), digest.data(), kCdhashBytes);
        return true;
    } catch (const std::exception&) {
        return false;  // the digest could not be set up or taken
    }
}

Verdict verify_image(int imageFd, const Cdhash& expected)
{
    const int seals = ::fcntl(imageFd, F_GET_SEALS);
    if (seals < 0)
        return verdict(VerdictCode::dynamic_status_invalid, errno);
    if ((seals & kRequiredSeals) != kRequiredSeals)
        return verdict(VerdictCode::dynamic_status_invalid);

    Cdhash actual{};
    int error = 0;
    if (!image_cdhash(imageFd, actual, error))
        return verdict(error != 0 ? VerdictCode::signing_information_unavailable : VerdictCode::allocation_failed, error);
    if (actual != expected)
        return verdict(VerdictCode::cdhash_mismatch);
    return verdict(VerdictCode::verified);
}

bool start_verifier(Job* job)
{
    sigset_t all, previous;
    sigfillset(&all);
    if (pthread_sigmask(SIG_SETMASK, &all, &previous) != 0)
        return false;
    pthread_attr_t attributes;
    int error = pthread_attr_init(&attributes);
    if (error == 0) {
        error = pthread_attr_setdetachstate(&attributes, PTHREAD_CREATE_DETACHED);
        pthread_t thread;
        if (error == 0)
            error = pthread_create(&thread, &attributes, verify_thread, job);
        pthread_attr_destroy(&attributes);
    }
    pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    if (error != 0) {
        errno = error;
        return false;
    }
    return true;
}

} // namespace pelorin::spawngate
