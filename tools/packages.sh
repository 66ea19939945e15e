#!/bin/sh
# Installs, with apt-get (as root, or by sudo), the Debian or Ubuntu
# packages that the builds need and the machine lacks; with none missing it
# installs nothing and asks for nothing.
#
#   sh tools/packages.sh build   the Linux program (the README's first command)
#   sh tools/packages.sh all     every build, test and package of .ci/run
#
# The one list of what the builds need: a package goes on the line of the
# reason it is needed, and "all" takes every line.
set -eu

build="cmake g++ make"
tests="libgtest-dev libgmock-dev python3 clang-format"  # the unit and end-to-end tests; the tree's style
spreadsheet="libreoffice-calc-nogui"  # the test that opens the mail-merge file in Calc
mailmerge="libreoffice-writer-nogui libreoffice-base-nogui libreoffice-base-drivers python3-uno"  # the test that merges letters from it in Writer
cross="g++-multilib g++-mingw-w64-x86-64-posix wine wine64 dosbox"  # the DOS and Windows builds, run in DOSBox and under wine
packaging="lintian man-db groff-base dos2unix"  # the Debian package is linted, and its page read by man; the manuals are rendered from varno.1; a README command converts LF ends

case "${1:-}" in
  build) wanted="$build" ;;
  all) wanted="$build $tests $spreadsheet $mailmerge $cross $packaging" ;;
  *) echo "usage: sh tools/packages.sh build|all" >&2; exit 2 ;;
esac

missing=""
for p in $wanted; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing="$missing $p"
done
[ -n "$missing" ] || exit 0

if [ "$(id -u)" -eq 0 ]; then
  as_root=""
elif command -v sudo >/dev/null; then
  as_root="sudo"
else
  echo "These packages are missing, and installing them needs root (or sudo):$missing" >&2
  exit 1
fi
echo "Installing:$missing"
$as_root env DEBIAN_FRONTEND=noninteractive apt-get update -q
$as_root env DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends $missing
