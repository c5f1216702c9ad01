#!/usr/bin/env python3
"""Presses Tab in a real interactive bash or zsh, in a pseudo-terminal, and
prints what came of it: the line being edited afterwards and the list of
choices the shell showed. Each shell finds dirhound's completion its own
way: bash through bash-completion's loader (XDG_DATA_DIRS), zsh through
compinit and fpath.

    shell_complete.py bash|zsh DATADIR LINE...

DATADIR is the share folder that holds the completions (/usr/share once
installed). Prints one JSON object: {LINE: {"line": ..., "shown": ...}}.
"""
import json
import os
import pty
import re
import select
import sys
import tempfile
import time

TIMEOUT = 60  # seconds for any one step; the machine may be busy
ANSI = re.compile(rb"\x1b\[[0-9;?]*[A-Za-z]|\x1b[()][A-Z0-9]|\x1b[=>]|[\x07\x08\r]")


def setup_commands(shell, datadir):
    if shell == "bash":
        return [
            "PS1='$ '",
            "source /usr/share/bash-completion/bash_completion",
            "bind 'set show-all-if-ambiguous on'; bind 'set completion-query-items 0'; bind 'set page-completions off'",
            # Ctrl+T prints the line being edited between markers.
            "bind -x '\"\\C-t\": printf \"\\n<<LINE:%s>>\\n\" \"$READLINE_LINE\"'",
        ]
    return [
        "PS1='$ '; bindkey -e; LISTMAX=0",
        f"fpath=({datadir}/zsh/vendor-completions {datadir}/zsh/site-functions $fpath)",
        "autoload -Uz compinit && compinit -u -D",
        "showline() { zle -I; print -r -- \"<<LINE:$BUFFER>>\" }; zle -N showline; bindkey '^T' showline",
    ]


class Terminal:
    def __init__(self, argv, env, cwd):
        self.pid, self.fd = pty.fork()
        if self.pid == 0:
            os.chdir(cwd)
            os.execvpe(argv[0], argv, env)
        self.seen = b""

    def write(self, text):
        os.write(self.fd, text.encode())

    def wait_for(self, pattern):
        """Reads until the regular expression matches what came since the
        last call; returns the match and the text before it."""
        end = time.time() + TIMEOUT
        while time.time() < end:
            m = re.search(pattern, self.seen, re.S)
            if m:
                before = self.seen[: m.start()]
                self.seen = self.seen[m.end():]
                return m, before
            ready, _, _ = select.select([self.fd], [], [], 0.2)
            if ready:
                try:
                    data = os.read(self.fd, 65536)
                except OSError:
                    data = b""
                if not data:
                    break
                self.seen += data
        raise SystemExit("shell_complete: timed out waiting for %r; the shell wrote: %r" % (pattern, self.seen[-2000:]))

    def close(self):
        self.write("\x15exit\n")
        end = time.time() + 10
        while time.time() < end:
            pid, _ = os.waitpid(self.pid, os.WNOHANG)
            if pid:
                return
            time.sleep(0.1)
        os.kill(self.pid, 9)
        os.waitpid(self.pid, 0)


def main():
    shell, datadir, lines = sys.argv[1], sys.argv[2], sys.argv[3:]
    home = tempfile.mkdtemp(prefix="dirhound-complete-")
    env = {
        "PATH": os.environ.get("PATH", "/usr/bin:/bin"),
        "HOME": home,
        "TERM": "xterm",
        "LANG": "C.UTF-8",
        "XDG_DATA_DIRS": datadir + ":/usr/share",
        "BASH_COMPLETION_USER_DIR": os.path.join(home, "none"),
    }
    argv = ["bash", "--norc", "--noprofile", "-i"] if shell == "bash" else ["zsh", "-f", "-i"]
    term = Terminal(argv, env, os.environ.get("COMPLETE_CWD", os.getcwd()))
    try:
        for command in setup_commands(shell, datadir) + ["echo READY-$((6*7))"]:
            term.write(command + "\n")
        term.wait_for(rb"READY-42")
        results = {}
        for line in lines:
            term.write(line + "\t\x14")
            m, before = term.wait_for(rb"<<LINE:(.*?)>>")
            shown = ANSI.sub(b" ", before).decode(errors="replace")
            results[line] = {"line": m.group(1).decode(errors="replace"), "shown": shown}
            # Empty the line for the next one, and see that it is empty:
            # a shell may drop what was typed ahead while it completes.
            for _ in range(10):
                term.write("\x15\x14")
                m, _ = term.wait_for(rb"<<LINE:(.*?)>>")
                if not m.group(1):
                    break
        print(json.dumps(results))
    finally:
        term.close()
        for root, dirs, files in os.walk(home, topdown=False):
            for f in files:
                os.unlink(os.path.join(root, f))
            for d in dirs:
                os.rmdir(os.path.join(root, d))
        os.rmdir(home)


if __name__ == "__main__":
    main()
