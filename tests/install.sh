#!/usr/bin/env bash
# The install tree, the Debian package and the manual page.
# As root, under CI or where no velk package is installed, the package is
# also installed with dpkg -i and removed again: never a user's own velk.
set -u
build=$1
top=$(cd "$(dirname "$0")/.." && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failed=0
fail() {
  echo "FAIL $*"
  failed=1
}

for tool in groff:groff-base man:man-db dpkg-deb:dpkg file:file dpkg-shlibdeps:dpkg-dev; do
  command -v "${tool%%:*}" >/dev/null || fail "${tool%%:*} not found (Debian package ${tool#*:})"
done
[ $failed = 0 ] || exit 1

# The manual renders without a warning.
warnings=$(groff -man -ww -z "$top/doc/velk.1" 2>&1; LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -l "$top/doc/velk.1" 2>&1 >/dev/null)
[ -z "$warnings" ] && echo "ok   the manual renders without warnings" || fail "manual: $warnings"

cmake --install "$build" --prefix "$work/prefix" >/dev/null || fail "cmake --install"
for file in bin/velk share/man/man1/velk.1 share/doc/velk/VELK.DOC share/velk/utf8 \
  share/velk/latin1 share/velk/page-numbers share/velk/velk.convs lib/cups/filter/velktopdf; do
  [ -f "$work/prefix/$file" ] || fail "install tree: no $file"
done
printf 'hello\n' | "$work/prefix/bin/velk" | tail -n 2 | head -n 1 | grep -qx '(hello) show newline' ||
  fail "the installed velk does not translate"
# The installed filter finds the installed velk and prologues by itself.
if command -v gs >/dev/null; then
  printf 'hello\n' | env -u VELK -u VELK_PROLOGUES "$work/prefix/lib/cups/filter/velktopdf" 1 u t 1 "" \
    2>/dev/null | head -c 4 | grep -q %PDF || fail "the installed velktopdf makes no PDF"
fi
[ $failed = 0 ] && echo "ok   cmake --install: bin/velk, the manual, VELK.DOC, the prologues, velktopdf"

if ! (cd "$build" && cpack -G DEB -B "$work/package" >"$work/cpack.log" 2>&1); then
  # The reason is the message of the CMake error, not cpack's last words.
  why=$(awk '/^CMake Error/ { f = 1; next } f && /^  [^ ]/ { printf "%s ", substr($0, 3); next } f { exit }' "$work/cpack.log")
  fail "cpack: ${why:-$(tail -3 "$work/cpack.log")}"
fi
deb=$(ls "$work"/package/velk_*.deb 2>/dev/null | head -n 1)
if [ -n "$deb" ]; then
  contents=$(dpkg-deb -c "$deb")
  for file in ./usr/bin/velk ./usr/share/man/man1/velk.1 ./usr/share/doc/velk/VELK.DOC \
    ./usr/share/velk/utf8 ./usr/share/velk/page-numbers ./usr/lib/cups/filter/velktopdf; do
    grep -q " $file\$" <<<"$contents" || fail "package: no $file"
  done
  [ "$(dpkg-deb -f "$deb" Package)" = velk ] || fail "package: not named velk"
  # velk loads the C library alone, which keeps its start as quick as a C
  # program's; a sanitized build loads the sanitizers' libraries as well.
  depends=$(dpkg-deb -f "$deb" Depends)
  if ! grep -q '^VELK_SANITIZE:BOOL=ON$' "$build/CMakeCache.txt"; then
    [[ $depends =~ ^libc6( \([^,]*\))?$ ]] || fail "package: needs more than the C library: $depends"
  fi
  echo "ok   cpack -G DEB: $(basename "$deb")"
  if [ "$(id -u)" = 0 ] && { [ "${CI:-}" = true ] || ! dpkg-query -W velk >/dev/null 2>&1; }; then
    dpkg -i "$deb" >/dev/null || fail "dpkg -i"
    printf 'x\n' | /usr/bin/velk >/dev/null && man -w velk >/dev/null || fail "installed package does not work"
    dpkg -r velk >/dev/null || fail "dpkg -r"
    [ ! -e /usr/bin/velk ] || fail "dpkg -r left /usr/bin/velk"
    echo "ok   dpkg -i installs it, dpkg -r removes it"
  fi
else
  fail "cpack made no .deb"
fi
exit $failed
