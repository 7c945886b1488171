/*
 * Installs a seccomp filter that makes process creation and program execution fail with EPERM and
 * lets other native calls through.
 */
#include "tools/fs-gate/Lockdown.h"

#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <iterator>

namespace pelorin::fsgate {

namespace {

#if defined(__x86_64__)
constexpr unsigned kArch = AUDIT_ARCH_X86_64;
#elif defined(__aarch64__)
constexpr unsigned kArch = AUDIT_ARCH_AARCH64;
#else
#error "no system-call filter for this architecture"
#endif

// The low 16 bits of the filter's result carry the errno that the refused call reports.
constexpr unsigned kRefuse = SECCOMP_RET_ERRNO | (EPERM & SECCOMP_RET_DATA);

// On a match the jump falls through to the refusal; otherwise it skips that one statement to the
// next test. The number must already be in the accumulator.
#define PELORIN_REFUSE_CALL(nr)                                                                                        \
    BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, (nr), 0, 1), BPF_STMT(BPF_RET | BPF_K, kRefuse)

} // namespace

bool lock_down_process()
{
    // The kernel wants this before an unprivileged process may install a filter. It cannot be
    // undone, so it stays set even if the filter step fails.
    if (::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0)
        return false;

    sock_filter filter[] = {
        // A call made under another architecture's numbering could slip past the list below.
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, arch)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, kArch, 1, 0),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_KILL_PROCESS),
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
#if defined(__x86_64__)
        // The x32 numbering shares this architecture value.
        BPF_JUMP(BPF_JMP | BPF_JGE | BPF_K, 0x40000000u, 0, 1),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_KILL_PROCESS),
#endif
#ifdef __NR_fork
        PELORIN_REFUSE_CALL(__NR_fork),
#endif
#ifdef __NR_vfork
        PELORIN_REFUSE_CALL(__NR_vfork),
#endif
        PELORIN_REFUSE_CALL(__NR_clone),
        PELORIN_REFUSE_CALL(__NR_clone3),
        PELORIN_REFUSE_CALL(__NR_execve),
        PELORIN_REFUSE_CALL(__NR_execveat),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
    };
    sock_fprog program{static_cast<unsigned short>(std::size(filter)), filter};
    // Flags of 0 bind the calling thread and what it later creates, not threads already running.
    // Refusing clone and clone3 also rules out new threads afterwards.
    return ::syscall(SYS_seccomp, SECCOMP_SET_MODE_FILTER, 0, &program) == 0;
}

} // namespace pelorin::fsgate
