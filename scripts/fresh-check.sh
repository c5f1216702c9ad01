#!/usr/bin/env bash
# Runs the README's test command as a new machine would: in a fresh clone of
# this repository's committed HEAD, below a folder only root may enter, at a
# path with a blank, with an empty HOME, CI=true and no standard input.
# Reports pass or fail and the time, then removes all it made.
#
#   scripts/fresh-check.sh            on this machine, with what it has installed
#   scripts/fresh-check.sh --chroot   in a minimal Debian 12 root made here with
#                                     mmdebstrap (package mmdebstrap), in a mount
#                                     and process namespace of its own: shows what
#                                     a truly new machine lacks; needs root
#   --host-node                       with --chroot: copies this machine's Node.js
#                                     into the root first, as machines of this kind
#                                     come with Node.js 20 (Debian 12 has 18)
#   --keep                            leaves the folder for a look
#
# The output of the run goes to a log whose path is printed at the end.
set -euo pipefail

chroot_mode=0
host_node=0
keep=0
for arg in "$@"; do
    case $arg in
    --chroot) chroot_mode=1 ;;
    --host-node) host_node=1 ;;
    --keep) keep=1 ;;
    *) echo "usage: scripts/fresh-check.sh [--chroot [--host-node]] [--keep]" >&2; exit 2 ;;
    esac
done

repo=$(git -C "$(dirname "${BASH_SOURCE[0]}")/.." rev-parse --show-toplevel)
head=$(git -C "$repo" rev-parse HEAD)
if [[ -n $(git -C "$repo" status --porcelain --untracked-files=no) ]]; then
    echo "fresh-check: uncommitted changes are not part of the check (HEAD ${head:0:12} is)" >&2
fi
# The command the README gives for running every test.
test_command=scripts/bootstrap.sh\ test

say() { printf 'fresh-check: %s\n' "$*" >&2; }
elapsed() { printf '%dm%02ds' $(($1 / 60)) $(($1 % 60)); }

top=$(mktemp -d /tmp/dirhound-fresh.XXXXXX) # mode 700: only root may enter
log=$(mktemp /tmp/dirhound-fresh-check.XXXXXX.log)
cleanup() {
    if [[ $keep == 1 ]]; then
        say "kept $top"
        return
    fi
    # Nothing may stay mounted below the folder before it goes.
    if grep -qF " $top" /proc/self/mountinfo; then
        say "$top still has mounts; not removed"
        return
    fi
    chmod -R u+rwx "$top" 2>/dev/null || true
    rm -rf --one-file-system "$top"
}
trap cleanup EXIT

# Temporary folders the tests make and must remove, to spot leftovers.
scratch_dirs=(/tmp /dev/shm)
scratch() { find "${scratch_dirs[@]}" -maxdepth 1 \( -name 'dirhound-*' -o -name 'dh-*' \) 2>/dev/null | sort; }
before=$(scratch)

start=$SECONDS
if [[ $chroot_mode == 0 ]]; then
    base=$top
    home=$top/home
else
    command -v mmdebstrap >/dev/null || { say "needs mmdebstrap (apt-get install mmdebstrap)"; exit 1; }
    [[ $(id -u) == 0 ]] || { say "--chroot needs root"; exit 1; }
    root=$top/root
    say "making a minimal Debian 12 root in $root"
    mmdebstrap --variant=minbase --quiet bookworm "$root" \
        "deb http://deb.debian.org/debian bookworm main" \
        "deb http://deb.debian.org/debian bookworm-updates main" \
        "deb http://deb.debian.org/debian-security bookworm-security main" >>"$log" 2>&1
    cp /etc/resolv.conf "$root/etc/resolv.conf"
    say "root made in $(elapsed $((SECONDS - start)))"
    if [[ $host_node == 1 ]]; then
        say "copying this machine's Node.js $(node --version) into the root"
        tar -C / -cf - usr/bin/node usr/bin/npm usr/bin/npx usr/lib/node_modules/npm | tar -C "$root" -xf -
    fi
    chroot_env=(PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin CI=true LANG=C.UTF-8)
    if [[ -f ${NODE_EXTRA_CA_CERTS:-} ]]; then
        # The certificate authorities this machine adds for its way to the npm
        # registry, kept apart from what ca-certificates would manage.
        cp "$NODE_EXTRA_CA_CERTS" "$root/etc/dirhound-machine-ca.crt"
        chroot_env+=(NODE_EXTRA_CA_CERTS=/etc/dirhound-machine-ca.crt)
    fi
    mkdir -m 700 "$root/work"
    scratch_dirs+=("$root/tmp")
    base=$root/work
    home=$root/work/home
fi

clone="$base/ci check/dirhound"
mkdir -p "$base/ci check" "$home"
git clone -q --no-checkout "$repo" "$clone"
git -C "$clone" checkout -q --detach "$head"
say "clone of ${head:0:12} at '$clone'"

run_start=$SECONDS
status=0
if [[ $chroot_mode == 0 ]]; then
    # The environment CI has, less what belongs to this session's user.
    env -u XDG_CACHE_HOME -u XDG_CONFIG_HOME -u XDG_DATA_HOME -u XDG_STATE_HOME -u XDG_RUNTIME_DIR \
        -u DISPLAY -u WAYLAND_DISPLAY -u DBUS_SESSION_BUS_ADDRESS -u WINEPREFIX \
        $(env | sed -n 's/^\(DIRHOUND_[A-Za-z0-9_]*\)=.*/-u \1/p') \
        HOME="$home" CI=true bash -c 'cd "$1" && exec '"$test_command" _ "$clone" \
        </dev/null >>"$log" 2>&1 || status=$?
else
    # A mount and process namespace of its own: its mounts and every process
    # left in it end with it.
    inner=${clone#"$root"}
    unshare --mount --pid --fork --propagation private bash -c '
        root=$1; shift
        mount -t proc proc "$root/proc"
        mount --rbind /sys "$root/sys"
        mount --rbind /dev "$root/dev"
        chroot "$root" "$@"' _ "$root" \
        /usr/bin/env -i "${chroot_env[@]}" HOME="${home#"$root"}" \
        bash -c 'cd "$1" && exec '"$test_command" _ "$inner" \
        </dev/null >>"$log" 2>&1 || status=$?
fi
run_time=$((SECONDS - run_start))

after=$(scratch)
left=$(comm -13 <(printf '%s\n' "$before") <(printf '%s\n' "$after") | sed '/^$/d')
if [[ -n $left ]]; then
    say "left in /tmp or /dev/shm during the run (other runs on this machine may have made some):"
    printf '%s\n' "$left" | sed 's/^/  /' >&2
fi

grep -E '^[0-9]+% tests passed|^Total Test time|^[[:space:]]+[0-9]+ - |^bootstrap: ' "$log" >&2 || true
if [[ $status == 0 ]]; then
    say "PASS in $(elapsed "$run_time") (all: $(elapsed $((SECONDS - start)))); log: $log"
else
    tail -n 40 "$log" >&2
    say "FAIL (exit status $status) after $(elapsed "$run_time") (all: $(elapsed $((SECONDS - start)))); log: $log"
fi
exit "$status"
