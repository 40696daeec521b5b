#!/usr/bin/env bash
# install-deps against a package system of its own: dpkg-query, dpkg and
# apt-get stand-ins that keep the installed packages and the foreign
# architectures in files, so that each set asks for what it needs, once.
set -euo pipefail

script="$(cd "$(dirname "$0")" && pwd)/install-deps"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
mkdir "$work/bin"

cat >"$work/bin/dpkg-query" <<'EOF'
#!/usr/bin/env bash
# dpkg-query -W -f=FORMAT PACKAGE
grep -qxF -- "${!#}" "$STATE/installed" && printf 'install ok installed'
exit 0
EOF
cat >"$work/bin/dpkg" <<'EOF'
#!/usr/bin/env bash
case "$1" in
--print-foreign-architectures) cat "$STATE/arches" ;;
--add-architecture) echo "$2" >>"$STATE/arches"; echo "add-architecture $2" >>"$STATE/calls" ;;
esac
EOF
cat >"$work/bin/apt-get" <<'EOF'
#!/usr/bin/env bash
echo "apt-get $*" >>"$STATE/calls"
if [ "$1" = install ]; then
  for p in "$@"; do case "$p" in -*|install) ;; *) echo "$p" >>"$STATE/installed" ;; esac; done
fi
EOF
cat >"$work/bin/sudo" <<'EOF'
#!/usr/bin/env bash
"$@"
EOF
chmod +x "$work/bin/"*

failures=0
fail() {
  echo "FAIL: $*"
  failures=$((failures + 1))
}

fresh() {
  export STATE="$work/state-$1"
  mkdir -p "$STATE"
  : >"$STATE/installed"
  : >"$STATE/arches"
  : >"$STATE/calls"
}

deps() { PATH="$work/bin:$PATH" "$script" "$@" >/dev/null; }

installed() { grep -qxF "$1" "$STATE/installed"; }

# The native set: Qt and the tool chain, nothing of the 32-bit build.
fresh run
deps run
for p in qt6-base-dev cmake ninja-build build-essential; do
  installed "$p" || fail "run did not install $p"
done
grep -q ':i386' "$STATE/installed" && fail "run installed i386 packages"
installed g++-i686-linux-gnu && fail "run installed the i386 cross compiler"
installed libgtest-dev && fail "run installed the test libraries"
grep -q add-architecture "$STATE/calls" && fail "run added the i386 architecture"
# Asked again: nothing to do, no package list fetched.
: >"$STATE/calls"
deps run
[ -s "$STATE/calls" ] && fail "a second run called: $(cat "$STATE/calls")"

# Everything, after the native set: only what is still missing, once.
before=$(wc -l <"$STATE/installed")
deps test
grep -c 'add-architecture i386' "$STATE/calls" | grep -qx 1 || fail "test did not add i386 once"
for p in qt6-base-dev:i386 g++-i686-linux-gnu libgtest-dev libgmock-dev libmodbus-dev mbpoll openbox; do
  installed "$p" || fail "test did not install $p"
done
[ "$(sort "$STATE/installed" | uniq -d)" = "" ] || fail "a package was installed twice"
[ "$(wc -l <"$STATE/installed")" -gt "$before" ] || fail "test installed nothing more"
: >"$STATE/calls"
deps test
[ -s "$STATE/calls" ] && fail "a second test run called: $(cat "$STATE/calls")"

# Without an argument, as CI calls it: everything.
fresh none
deps
installed libmodbus-dev:i386 || fail "no argument did not install everything"

# The benchmarks' peers without the test tools.
fresh bench
deps bench
installed libmodbus-dev || fail "bench did not install libmodbus-dev"
installed libgtest-dev && fail "bench installed the test libraries"
grep -q ':i386' "$STATE/installed" && fail "bench installed i386 packages"

# An unknown set is refused before anything is installed.
fresh bad
if deps runn 2>/dev/null; then fail "an unknown set was accepted"; fi
[ -s "$STATE/calls" ] && fail "an unknown set called: $(cat "$STATE/calls")"

[ $failures -eq 0 ] && echo "install-deps: all sets as asked"
exit $((failures > 0))
