#!/usr/bin/env bash
# dev.sh as an ordinary user on a machine without sudo: it names the missing
# packages, prints the one line that root runs to install them, and stops
# with status 1 before building anything. With sudo it installs through it.
# Run as root, each case runs as the user nobody (uid 65534).
#   dev_sh_no_sudo.sh PATH/TO/dev.sh
set -euo pipefail
source_dev_sh=$(realpath "${1:?usage: dev_sh_no_sudo.sh PATH/TO/dev.sh}")
work=$(mktemp -d)
chmod 755 "$work"
trap 'rm -rf "$work"' EXIT
# A copy that the user nobody can read wherever the tree is (a clone in
# /root is not readable to it); dev.sh stops before it needs the rest.
mkdir -p "$work/tree/tools"
cp "$source_dev_sh" "$work/tree/dev.sh"
cp "$(dirname "$source_dev_sh")/tools/test_stages.sh" "$work/tree/tools/"
chmod -R a+rX "$work/tree"
dev_sh="$work/tree/dev.sh"
fail() { echo "FAIL: $*" >&2; exit 1; }

as_user=()
if [ "$(id -u)" -eq 0 ]; then
  as_user=(setpriv --reuid=65534 --regid=65534 --clear-groups)
fi

# A PATH with every program of this machine but sudo, and one with a fake
# sudo too. Fakes placed in $work/fake shadow the real dpkg-query, dpkg,
# apt-get and cmake where a case needs them; each call is logged.
make_bin() {  # DIR [NAME...]: every program but sudo and the NAMEs
  mkdir -p "$1"
  local dir f leave_out=" sudo ${*:2} "
  for dir in /usr/local/bin /usr/bin /bin; do
    for f in "$dir"/*; do
      [[ $leave_out == *" ${f##*/} "* ]] && continue
      [ -e "$1/${f##*/}" ] || ln -s "$f" "$1/${f##*/}"
    done
  done
}
make_bin "$work/bin"
mkdir -p "$work/fake" "$work/fake-sudo"
# Each fake logs its call; cmake fails, so that nothing is ever built.
for name in sudo apt-get cmake; do
  dir=$work/fake
  [ "$name" = sudo ] && dir=$work/fake-sudo
  cat >"$dir/$name" <<FAKE
#!/bin/sh
echo "$name \$*" >>"\$LOG"
[ "$name" != cmake ]
FAKE
done
# The package database, answering for every package as dpkg-query -W does:
# those in $MISSING are unknown, those in $REMOVED left only their
# configuration files behind, and every other one is installed. What this
# machine really has installed never matters.
cat >"$work/fake/dpkg-query" <<'FAKE'
#!/bin/sh
for last; do :; done
for p in $MISSING; do
  [ "$p" = "$last" ] && { echo "dpkg-query: no packages found matching $p" >&2; exit 1; }
done
for p in $REMOVED; do [ "$p" = "$last" ] && { printf 'deinstall ok config-files'; exit 0; }; done
printf 'install ok installed'
FAKE
# dpkg that knows no foreign architecture.
cat >"$work/fake/dpkg" <<'FAKE'
#!/bin/sh
[ "$1" = --print-foreign-architectures ] && exit 0
echo "dpkg $*" >>"$LOG"
FAKE
chmod 755 "$work"/fake/* "$work"/fake-sudo/*

# run NAME PATH MISSING FAKES COMMAND...: status in $status, output in $out, calls in $log.
# dpkg-query is always the fake, unless NO_DPKG_QUERY=1; $REMOVED, when set,
# names removed packages.
run() {
  local name=$1 path=$2 missing=$3 fakes="$4"
  [ "${NO_DPKG_QUERY:-0}" = 1 ] || fakes="dpkg-query $fakes"
  shift 4
  local case_dir="$work/$name"
  mkdir -p "$case_dir/bin"
  local f
  for f in $fakes; do ln -s "$work/fake/$f" "$case_dir/bin/$f"; done
  : >"$case_dir/log"
  chmod -R a+rwX "$case_dir"
  status=0
  out=$("${as_user[@]}" env -i HOME="$case_dir" LOG="$case_dir/log" MISSING="$missing" \
    REMOVED="${REMOVED:-}" \
    PATH="$case_dir/bin:$path" "$@" 2>&1) || status=$?
  log=$(cat "$case_dir/log")
}

# 1. An unknown package and a removed one beside an installed one: the two
#    are named, and the line refreshes apt's lists before it installs.
missing_name=kestrova-no-such-package
REMOVED=kestrova-removed run real "$work/bin" "$missing_name" "" \
  bash -c ". '$dev_sh' && install_missing bash $missing_name kestrova-removed bash"
[ "$status" -eq 1 ] || fail "no sudo: status $status, not 1: $out"
grep -qxF "dev.sh: these packages are missing: $missing_name kestrova-removed" <<<"$out" ||
  fail "no sudo: the missing packages are not named: $out"
grep -qxF "  su -c 'apt-get update && apt-get install $missing_name kestrova-removed'" <<<"$out" ||
  fail "no sudo: no su -c line for $missing_name: $out"
grep -q "command not found" <<<"$out" && fail "no sudo: a command was not found: $out"

# 2. ./dev.sh play itself: stops with the line before it configures anything,
#    and playing asks for none of the tests' packages.
run play "$work/bin" "libsdl2-dev libgtest-dev libbenchmark-dev libpng-dev" "cmake apt-get" \
  "$dev_sh" play
[ "$status" -eq 1 ] || fail "play: status $status, not 1: $out"
grep -qxF "  su -c 'apt-get update && apt-get install libsdl2-dev'" <<<"$out" ||
  fail "play: the su -c line is not for libsdl2-dev alone: $out"
[ -z "$log" ] || fail "play: went on after the missing packages: $log"
# With everything there it builds the game without the tests and benchmarks.
run play-build "$work/bin" "libgtest-dev libbenchmark-dev" "cmake apt-get" "$dev_sh" play
grep -qxF "cmake -S . -B build -DKESTROVA_TESTS=OFF -DKESTROVA_BENCHMARKS=OFF" <<<"$log" ||
  fail "play: not configured without the tests: $log $out"

# 3. ./dev.sh test missing the i386 wine32 on a machine without i386: the
#    line adds the architecture first.
run i386 "$work/bin" "nsis wine32:i386" "dpkg cmake apt-get" "$dev_sh" test
[ "$status" -eq 1 ] || fail "i386: status $status, not 1: $out"
grep -qxF "  su -c 'dpkg --add-architecture i386 && apt-get update && apt-get install nsis wine32:i386'" \
  <<<"$out" || fail "i386: no su -c line that adds i386: $out"

# 4. With sudo the same user installs through it.
run sudo "$work/fake-sudo:$work/bin" "$missing_name" "apt-get dpkg" \
  bash -c ". '$dev_sh' && install_missing $missing_name"
[ "$status" -eq 0 ] || fail "sudo: status $status: $out"
expected="sudo apt-get update
sudo apt-get install -y --no-install-recommends $missing_name"
[ "$log" = "$expected" ] || fail "sudo: the calls were
$log
not
$expected"

# 5. Nothing missing: nothing printed, nothing run.
run none "$work/bin" "" "apt-get" bash -c ". '$dev_sh' && install_missing bash"
if [ "$status" -ne 0 ] || [ -n "$out" ] || [ -n "$log" ]; then
  fail "nothing missing: status $status: $out $log"
fi

# 6. A machine without apt (another distribution): every command says so in
#    one line naming the README's section, status 1, and runs nothing.
make_bin "$work/bin-no-apt" apt-get apt dpkg-query dpkg
for command in play test package web; do
  NO_DPKG_QUERY=1 run "no-apt-$command" "$work/bin-no-apt" "" "cmake" "$dev_sh" "$command"
  [ "$status" -eq 1 ] || fail "no apt, $command: status $status, not 1: $out"
  [ "$(wc -l <<<"$out")" -eq 1 ] || fail "no apt, $command: not one line: $out"
  grep -q '^dev.sh: this machine has no apt.*README.md.*"Other distributions"' <<<"$out" ||
    fail "no apt, $command: not the line that points at the README: $out"
  [ -z "$log" ] || fail "no apt, $command: went on to run $log"
done

echo "dev.sh without sudo: the missing packages and the su -c line, status 1; without apt, the README"
