#!/usr/bin/env bash
# Runs ./dev.sh test from a clean clone in a fresh Debian 12 root, as a user with sudo, the way a
# new developer would. Run as root; it downloads and installs some GB, and takes half an hour.
#   tools/chroot_test.sh [--keep DIR] [--cache DIR] [--command CMD]
#   --keep DIR     build the root in DIR and leave it there; a DIR holding a root from an earlier
#                  run is used again (with a new clone of the tree)
#   --cache DIR    keep the bare debootstrap result as a tarball in DIR, and start from it next time
#   --command CMD  run CMD (bash, in the clone, as the user) instead of ./dev.sh test
# It tests what is committed: the user gets a git clone of this repository. It prints where its
# log is and exits with the status of the command.
set -euo pipefail
# One block, read whole before it runs: the script may be edited (or checked out) while a run is on.
{

repo="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
keep=""
cache=""
command="./dev.sh test"
while [ $# -gt 0 ]; do
  case "$1" in
    --keep) keep=${2:?--keep needs a directory}; shift 2 ;;
    --cache) cache=${2:?--cache needs a directory}; shift 2 ;;
    --command) command=${2:?--command needs a command}; shift 2 ;;
    *) echo "usage: tools/chroot_test.sh [--keep DIR] [--cache DIR] [--command CMD]" >&2; exit 2 ;;
  esac
done

say() { echo "chroot_test: $*" >&2; }
die() { say "$*"; exit 1; }

[ "$(id -u)" -eq 0 ] || die "run this as root (it needs debootstrap, mount and chroot)"
for tool in debootstrap chroot mount git; do
  command -v "$tool" >/dev/null || die "$tool is missing (apt-get install debootstrap git)"
done

# The first Debian mirror and security mirror this machine's apt uses, in either sources format.
mirror_for() {  # mirror_for SUITE
  local suite=$1
  {
    cat /etc/apt/sources.list /etc/apt/sources.list.d/*.list 2>/dev/null |
      awk -v s="$suite" '$1 == "deb" { for (i = 2; i < NF; i++) if ($i !~ /^\[/ && $i !~ /\]$/) break;
                                       if ($(i + 1) == s) print $i }'
    for f in /etc/apt/sources.list.d/*.sources; do
      [ -e "$f" ] || continue
      awk -v s="$suite" 'BEGIN { RS = ""; FS = "\n" }
        { uris = ""; hit = 0
          for (i = 1; i <= NF; i++) {
            if ($i ~ /^URIs:/) { uris = $i; sub(/^URIs:[ \t]*/, "", uris); sub(/[ \t].*/, "", uris) }
            if ($i ~ /^Suites:/) { n = split($i, w, /[ \t]+/); for (j = 2; j <= n; j++) if (w[j] == s) hit = 1 }
          }
          if (hit && uris != "") print uris }' "$f"
    done
  } | head -n 1
}
mirror="$(mirror_for bookworm)"
security="$(mirror_for bookworm-security)"
mirror=${mirror:-http://deb.debian.org/debian}
security=${security:-http://deb.debian.org/debian-security}
includes="sudo,git,ca-certificates"

if [ -n "$keep" ]; then
  mkdir -p "$keep"
  root="$(cd "$keep" && pwd)"
else
  root="$(mktemp -d "${TMPDIR:-/var/tmp}/kestrova-chroot.XXXXXX")"
fi
under_root() {  # the mount points at or below the root, deepest first
  awk -v r="$root" '$5 == r || index($5, r "/") == 1 { print $5 }' /proc/self/mountinfo | sort -r
}
[ "$root" != / ] || die "the root cannot be /"
# A root in use by another run: its mounts and processes are that run's to end.
[ -z "$(under_root)" ] || die "something is mounted under $root already (another run?)"
log="$(mktemp "${TMPDIR:-/tmp}/kestrova-chroot-test.XXXXXX.log")"
say "log: $log"
say "root: $root"
exec > >(tee -a "$log") 2>&1

# shellcheck disable=SC2317  # run by the EXIT trap
cleanup() {
  local status=$?
  set +e
  # Whatever the run left behind inside the root (a display server, wineserver) holds the mounts.
  local proc
  for proc in /proc/[0-9]*; do
    [ "$(readlink "$proc/root" 2>/dev/null)" = "$root" ] && kill -KILL "${proc#/proc/}" 2>/dev/null
  done
  sleep 1
  local m
  for m in $(under_root); do
    umount "$m" 2>/dev/null || umount -l "$m"
  done
  if [ -n "$(under_root)" ]; then
    say "still mounted under $root, left as it is:"
    under_root >&2
  elif [ -z "$keep" ]; then
    rm -rf --one-file-system "$root"
  fi
  say "log: $log"
  exit "$status"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

if [ -e "$root/etc/debian_version" ]; then
  say "using the root already in $root"
else
  [ -z "$(ls -A "$root")" ] || die "$root is neither empty nor a Debian root"
  tarball=""
  if [ -n "$cache" ]; then
    mkdir -p "$cache"
    key="$(printf '%s %s' "$mirror" "$includes" | sha256sum | cut -c1-12)"
    tarball="$cache/bookworm-minbase-$key.tar"
  fi
  if [ -n "$tarball" ] && [ -e "$tarball" ]; then
    say "unpacking $tarball"
    tar -xpf "$tarball" --numeric-owner -C "$root"
  else
    say "debootstrap from $mirror"
    debootstrap --variant=minbase --include="$includes" bookworm "$root" "$mirror"
    if [ -n "$tarball" ]; then
      tar -cpf "$tarball.part" --numeric-owner -C "$root" . && mv "$tarball.part" "$tarball"
    fi
  fi
  # What a Debian installer writes: the release, its updates and the security archive.
  cat >"$root/etc/apt/sources.list" <<EOF
deb $mirror bookworm main
deb $mirror bookworm-updates main
deb $security bookworm-security main
EOF
  chroot "$root" useradd --create-home --shell /bin/bash player
  echo "player ALL=(ALL:ALL) NOPASSWD: ALL" >"$root/etc/sudoers.d/player"
  chmod 0440 "$root/etc/sudoers.d/player"
fi
cp /etc/resolv.conf "$root/etc/resolv.conf"
# The root shares this machine's host name; sudo looks it up in /etc/hosts.
hostname >"$root/etc/hostname"
printf '127.0.0.1\tlocalhost\n127.0.1.1\t%s\n::1\tlocalhost ip6-localhost ip6-loopback\n' "$(hostname)" \
  >"$root/etc/hosts"

# The kernel's file systems, and a /tmp and /dev/shm of the root's own. Each mount is private, so
# nothing mounted below it reaches this machine's /dev.
mount -t proc proc "$root/proc"
mount -t sysfs sysfs "$root/sys"
mount --bind /dev "$root/dev"
mount --make-private "$root/dev"
mount --bind /dev/pts "$root/dev/pts"
mount -t tmpfs -o mode=1777,nosuid,nodev shm "$root/dev/shm"
mount -t tmpfs -o mode=1777,nosuid,nodev tmp "$root/tmp"

home=/home/player
rm -rf "$root$home/kestrova"
git clone --quiet --no-hardlinks "$repo" "$root$home/kestrova"
chroot "$root" chown -R player:player "$home/kestrova"
say "testing $(git -C "$repo" log -1 --format='%h %s')"
[ -z "$(git -C "$repo" status --porcelain --untracked-files=no)" ] ||
  say "note: the changes not committed in $repo are not in the clone, nor tested"

start=$(date +%s)
# In the background, so that a signal to this script runs the cleanup at once (bash would keep a
# trap until a foreground command ends); the cleanup ends what still runs inside the root.
chroot "$root" setpriv --reuid=player --regid=player --init-groups \
  env -i HOME="$home" USER=player LOGNAME=player SHELL=/bin/bash LANG=C.UTF-8 TERM=dumb \
  PATH=/usr/local/bin:/usr/bin:/bin:/usr/local/games:/usr/games \
  bash -lc "cd ~/kestrova && $command" </dev/null &
status=0
wait $! || status=$?
say "'$command' exited with $status after $(($(date +%s) - start)) s"
exit "$status"
}
