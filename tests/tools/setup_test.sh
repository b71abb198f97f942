#!/usr/bin/env bash
# The install path of tools/setup.sh, run with stand-in dpkg-query, apt-get, sudo and id
# on a PATH of their own: as root and as another user, with packages missing and present,
# and the exact commands it would run compared.
set -euo pipefail
: "${SOURCE_DIR:=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)}"
setup="$SOURCE_DIR/tools/setup.sh"
work=$(mktemp -d /tmp/setup_test.XXXXXX)
trap 'rm -rf "$work"' EXIT
failures=0

# stand-ins: dpkg-query knows every package except those in $work/missing; apt-get and
# sudo write what they were asked to do (with the non-interactive setting apt-get saw)
# to $work/log; id answers with $FAKE_UID.
make_stand_ins() {  # folder, with_sudo (0/1)
  local bin=$1 with_sudo=$2
  mkdir -p "$bin"
  ln -sf "$(command -v env)" "$bin/env"
  ln -sf "$(command -v grep)" "$bin/grep"
  cat >"$bin/id" <<'STAND_IN'
#!/bin/bash
[ "$1" = -u ] && echo "$FAKE_UID"
STAND_IN
  cat >"$bin/dpkg-query" <<STAND_IN
#!/bin/bash
package=\${!#}
if /usr/bin/grep -qx "\$package" "$work/missing"; then
  echo "dpkg-query: no packages found matching \$package" >&2; exit 1
fi
printf 'install ok installed'
STAND_IN
  cat >"$bin/apt-get" <<STAND_IN
#!/bin/bash
echo "apt-get \$* [DEBIAN_FRONTEND=\${DEBIAN_FRONTEND:-}]" >>"$work/log"
STAND_IN
  if [ "$with_sudo" = 1 ]; then
    cat >"$bin/sudo" <<STAND_IN
#!/bin/bash
echo "sudo \$*" >>"$work/log"
exec "\$@"
STAND_IN
  fi
  chmod +x "$bin"/*
}
make_stand_ins "$work/bin" 1
make_stand_ins "$work/bin_no_sudo" 0

# The package list as setup.sh declares it, so the expected install line follows it.
mapfile -t packages < <(sed -n '/^packages=(/,/^)/p' "$setup" | sed '1d;$d' | tr ' ' '\n' | grep -v '^$')
[ ${#packages[@]} -gt 10 ] || { echo "FAIL: could not read the package list"; exit 1; }
miss1=libsdl-net1.2-dev
miss2=xdotool

check() {  # label, uid, bin folder, missing packages (space separated), expected status, expected log
  local label=$1 uid=$2 bin=$3 missing=$4 want_status=$5 want_log=$6
  : >"$work/log"
  tr ' ' '\n' <<<"$missing" | grep -v '^$' >"$work/missing" || true
  local status=0
  FAKE_UID=$uid PATH="$bin" /bin/bash "$setup" >"$work/out" 2>"$work/err" || status=$?
  local got_log
  got_log=$(cat "$work/log")
  if [ "$status" != "$want_status" ] || [ "$got_log" != "$want_log" ]; then
    echo "FAIL $label: status $status (expected $want_status)"
    echo "  commands run:"; sed 's/^/    /' "$work/log"
    echo "  expected:"; sed 's/^/    /' <<<"$want_log"
    echo "  stderr:"; sed 's/^/    /' "$work/err"
    failures=$((failures + 1))
  else
    echo "ok $label"
  fi
}

nonint="[DEBIAN_FRONTEND=noninteractive]"
both_missing="$miss1 $miss2"
# The install line lists the missing packages in the order of the package list.
ordered=$(for p in "${packages[@]}"; do case " $both_missing " in *" $p "*) printf '%s ' "$p";; esac; done)
ordered=${ordered% }

check "root, everything present" 0 "$work/bin" "" 0 ""
check "root, two missing" 0 "$work/bin" "$both_missing" 0 \
"apt-get update -qq $nonint
apt-get install -y -qq --no-install-recommends $ordered $nonint"
check "root without sudo installed" 0 "$work/bin_no_sudo" "$miss1" 0 \
"apt-get update -qq $nonint
apt-get install -y -qq --no-install-recommends $miss1 $nonint"
check "user, everything present" 1000 "$work/bin" "" 0 ""
check "user, two missing" 1000 "$work/bin" "$both_missing" 0 \
"sudo env DEBIAN_FRONTEND=noninteractive apt-get update -qq
apt-get update -qq $nonint
sudo env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends $ordered
apt-get install -y -qq --no-install-recommends $ordered $nonint"
check "user without sudo, one missing" 1000 "$work/bin_no_sudo" "$miss1" 1 ""
grep -q "run this as root or install sudo" "$work/err" || { echo "FAIL: no hint when sudo is missing"; failures=$((failures + 1)); }

[ "$failures" = 0 ] || exit 1
echo "PASS setup"
