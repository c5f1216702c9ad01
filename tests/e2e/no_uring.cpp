// Runs a command with io_uring refused, as a container's seccomp profile or
// kernel.io_uring_disabled refuses it: io_uring_setup, io_uring_enter and
// io_uring_register fail with ENOSYS (or EPERM with --eperm); every other
// call goes through. The filter stays with the command (exec keeps it), so
// the command's process is this process, and its signals and limits are
// the caller's to set.
//
//   no_uring [--eperm] COMMAND [ARGS...]
#include <errno.h>
#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <stddef.h>
#include <stdio.h>
#include <string.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <unistd.h>

#if defined(__x86_64__)
#define NO_URING_ARCH AUDIT_ARCH_X86_64
#elif defined(__aarch64__)
#define NO_URING_ARCH AUDIT_ARCH_AARCH64
#else
#error "no_uring: add this machine's AUDIT_ARCH"
#endif

int main(int argc, char** argv) {
    int first = 1;
    unsigned err = ENOSYS;
    if (argc > 1 && strcmp(argv[1], "--eperm") == 0) {
        err = EPERM;
        first = 2;
    }
    if (first >= argc) {
        fprintf(stderr, "usage: no_uring [--eperm] COMMAND [ARGS...]\n");
        return 2;
    }
    const unsigned refuse = SECCOMP_RET_ERRNO | (err & SECCOMP_RET_DATA);
    struct sock_filter filter[] = {
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(struct seccomp_data, arch)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, NO_URING_ARCH, 1, 0),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(struct seccomp_data, nr)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_io_uring_setup, 3, 0),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_io_uring_enter, 2, 0),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_io_uring_register, 1, 0),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
        BPF_STMT(BPF_RET | BPF_K, refuse),
    };
    struct sock_fprog prog = {static_cast<unsigned short>(sizeof filter / sizeof filter[0]), filter};
    if (prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0 || syscall(SYS_seccomp, SECCOMP_SET_MODE_FILTER, 0, &prog) != 0) {
        perror("no_uring: seccomp");
        return 2;
    }
    execvp(argv[first], argv + first);
    perror("no_uring: exec");
    return 127;
}
