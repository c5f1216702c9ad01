#!/usr/bin/env python3
"""A small job-control shell for the terminal tests.

Runs one command as the foreground job of a terminal, the way an
interactive shell does: this process leads a session whose controlling
terminal is the one given, and the command runs in a process group of its
own that owns the terminal. Standard error of the command is the terminal;
standard output is the terminal too unless --stdout names a file.

With --slow the job runs as on a very slow machine: it is held stopped
for the first 0.6 s of its search, then runs 0.2 ms in every 60 ms, so
that a tree of moderate size takes long enough anywhere. Lines on standard
input steer it:
  fast  let the job run freely; answered with "fast" once it runs
  fg    after the job stopped at the terminal's suspend key (Ctrl+Z):
        write the job's name on the terminal as a shell does, give the
        terminal back to the job and continue it, slowly again
Reports on standard output: "fast", "stopped" (Ctrl+Z), "exited N".

Usage: job_shell.py TTY_FD [--slow] [--stdout FILE] -- COMMAND...
"""
import fcntl
import os
import select
import signal
import sys
import termios
import time

RUN, PAUSE, HOLD = 0.0002, 0.06, 0.6


def main():
    tty = int(sys.argv[1])
    rest = sys.argv[2:]
    out_file = None
    slow = rest[0] == "--slow"
    if slow:
        rest = rest[1:]
    if rest[0] == "--stdout":
        out_file, rest = rest[1], rest[2:]
    assert rest[0] == "--"
    cmd = rest[1:]

    os.setsid()
    fcntl.ioctl(tty, termios.TIOCSCTTY, 0)
    # Handing the terminal back and forth from here must not stop us.
    signal.signal(signal.SIGTTOU, signal.SIG_IGN)

    pid = os.fork()
    if pid == 0:
        os.setpgid(0, 0)
        os.tcsetpgrp(tty, os.getpid())
        signal.signal(signal.SIGTTOU, signal.SIG_DFL)
        os.dup2(tty, 0)
        if out_file:
            fd = os.open(out_file, os.O_WRONLY | os.O_CREAT | os.O_TRUNC, 0o644)
            os.dup2(fd, 1)
            os.close(fd)
        else:
            os.dup2(tty, 1)
        os.dup2(tty, 2)
        os.close(tty)
        if slow:
            os.kill(os.getpid(), signal.SIGSTOP)
        os.execvp(cmd[0], cmd)
    try:
        os.setpgid(pid, pid)
    except PermissionError:
        pass  # the child was quicker and has exec'ed already
    os.tcsetpgrp(tty, pid)
    if slow:
        # The job's turns are measured by our sleeps: on a busy machine they
        # stay short only when we are woken on time. Best effort (needs the
        # right to raise priorities); the job keeps the normal policy.
        try:
            os.sched_setscheduler(0, os.SCHED_FIFO, os.sched_param(10))
        except OSError:
            pass

    def say(text):
        sys.stdout.write(text + "\n")
        sys.stdout.flush()

    held = slow  # stopped by us, for the slow mode
    resumed = None  # when the job last went on for a turn of the slow mode
    started = False  # the program has begun its search (slow mode)
    hold_until = None
    user_stopped = False
    pending = b""

    def suspend():
        # The suspend key: take the terminal back, as a shell does.
        nonlocal user_stopped, held
        user_stopped, held = True, True
        os.tcsetpgrp(tty, os.getpgrp())
        os.write(tty, b"\n[1]+  Stopped\n")
        say("stopped")

    while True:
        ready, _, _ = select.select([0], [], [], 0)
        if ready:
            chunk = os.read(0, 100)
            if not chunk:
                os.kill(pid, signal.SIGKILL)
                chunk = b"\n"
            pending += chunk
            while b"\n" in pending:
                line, pending = pending.split(b"\n", 1)
                word = line.strip().decode()
                if word == "fast":
                    slow = False
                    if held and not user_stopped:
                        os.kill(pid, signal.SIGCONT)
                        held = False
                    say("fast")
                elif word == "fg" and user_stopped:
                    user_stopped, held, resumed = False, False, None
                    os.write(tty, (os.path.basename(cmd[0]) + "\n").encode())
                    os.tcsetpgrp(tty, pid)
                    os.kill(-pid, signal.SIGCONT)
                    slow = True

        wpid, status = os.waitpid(pid, os.WUNTRACED | os.WNOHANG)
        if wpid:
            if os.WIFSTOPPED(status):
                if os.WSTOPSIG(status) != signal.SIGSTOP and not user_stopped:
                    suspend()
            else:
                say("exited %d" % (os.WEXITSTATUS(status) if os.WIFEXITED(status) else -os.WTERMSIG(status)))
                return

        if not slow or user_stopped:
            time.sleep(0.005)
            continue
        if not held:
            os.kill(pid, signal.SIGSTOP)
            held = True
            # On a busy machine the job's turn lasts longer than asked (our
            # sleep ends late): the pause grows with it, so the job still
            # gets no more than RUN in every PAUSE.
            ran = time.monotonic() - resumed if resumed is not None else RUN
            time.sleep(PAUSE * min(max(1.0, ran / RUN), 50.0) if started else 0.002)
            continue
        # The key pressed while we held the job: continuing it would
        # discard the pending stop, so the job counts as stopped by it.
        if suspend_pending(pid):
            suspend()
            continue
        if not started and threads(pid) >= 2:
            # Its interrupt watch runs: the search's clock starts now.
            # Held for a while, the search is then well under way and
            # still far from its end.
            started = True
            hold_until = time.monotonic() + HOLD
        if hold_until is not None and time.monotonic() < hold_until:
            time.sleep(0.005)
            continue
        os.kill(pid, signal.SIGCONT)
        held = False
        resumed = time.monotonic()
        time.sleep(RUN)


def threads(pid):
    try:
        return len(os.listdir("/proc/%d/task" % pid))
    except OSError:
        return 0


def suspend_pending(pid):
    try:
        with open("/proc/%d/status" % pid) as f:
            for line in f:
                if line.startswith("ShdPnd:"):
                    return bool(int(line.split()[1], 16) & (1 << (signal.SIGTSTP - 1)))
    except OSError:
        pass
    return False


if __name__ == "__main__":
    main()
