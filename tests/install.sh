#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The install tree, the Debian package and the manual page.
# As root, under CI or where no velk package is installed, the package is
# also installed with dpkg -i and removed again: never a user's own velk.
set -u
build=$1
top=$(cd "$(dirname "$0")/.." && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failed=0
problems=""
fail() {  # a problem of the step under way
  echo "FAIL $*"
  problems+=x
  failed=1
}
step() {  # step NAME: ends the step under way: ok only where it had no problem
  [ -z "$problems" ] && echo "ok   $1"
  problems=""
}

for tool in groff:groff-base man:man-db dpkg-deb:dpkg file:file dpkg-shlibdeps:dpkg-dev lintian:lintian readelf:binutils; do
  command -v "${tool%%:*}" >/dev/null || fail "${tool%%:*} not found (Debian package ${tool#*:})"
done
[ $failed = 0 ] || exit 1

# The manual renders without a warning.
# The manuals render without a warning.
for manual in "$top/doc/velk.1" "$top/velk-print/velk-print.1"; do
  warnings=$(groff -man -t -ww -z "$manual" 2>&1; LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -l "$manual" 2>&1 >/dev/null)
  [ -z "$warnings" ] || fail "manual $(basename "$manual"): $warnings"
done
step "the manuals render without warnings"

cmake --install "$build" --prefix "$work/prefix" >/dev/null || fail "cmake --install"
for file in bin/velk bin/velk-print share/man/man1/velk.1.gz share/man/man1/velk-print.1.gz \
  share/doc/velk/VELK.DOC share/doc/velk/README.md share/doc/velk/copyright \
  share/doc/velk/changelog.gz share/velk/utf8 share/velk/latin1 share/velk/page-numbers \
  share/velk/wrap share/velk/paper share/velk/header share/velk/line-numbers share/velk/two-up share/velk/pages \
  share/velk/terminal share/velk/paper.theme share/velk/paper-diff.theme share/velk/mono.theme \
  share/velk/velk.convs lib/cups/filter/velktopdf share/cups/mime/velk-postscript.types \
  share/cups/mime/velk-postscript.convs; do
  [ -f "$work/prefix/$file" ] || fail "install tree: no $file"
done
printf 'hello\n' | "$work/prefix/bin/velk" | tail -n 2 | head -n 1 | grep -qx '(hello) show newline' ||
  fail "the installed velk does not translate"
# The installed manual names the installed paths.
zcat "$work/prefix/share/man/man1/velk.1.gz" | grep -q "^\.I $work/prefix/share/velk/utf8\$" ||
  fail "the installed manual does not name $work/prefix/share/velk/utf8"
# Before any install, the build's own velk names the source tree's folder.
configured=$(sed -n 's/^CMAKE_INSTALL_PREFIX:PATH=//p' "$build/CMakeCache.txt")/share/velk
[ -d "$configured" ] || "$build/velk" --help | grep -qxF "The prologues to put before a text, in $top/prologues:" ||
  fail "the build's velk --help does not name $top/prologues: $("$build/velk" --help | tail -3 | head -1)"
# --help names the folder the prologues are in, wherever the prefix is.
"$work/prefix/bin/velk" --help | grep -qxF "The prologues to put before a text, in $work/prefix/share/velk:" ||
  fail "the installed velk --help does not name $work/prefix/share/velk: $("$work/prefix/bin/velk" --help | grep prologues)"
# The installed velk-print runs the installed velk, with the installed prologues.
printf 'hello\n' >"$work/hello.txt"
sed -i '2i % the installed copy' "$work/prefix/share/velk/header"
PATH=/nonexistent "$work/prefix/bin/velk-print" "$work/hello.txt" -o - 2>&1 | grep -qxF '% the installed copy' ||
  fail "the installed velk-print does not run the installed velk with the installed prologues"
zcat "$work/prefix/share/man/man1/velk-print.1.gz" | grep -q "^\.I $work/prefix/share/velk\$" ||
  fail "the installed velk-print manual does not name $work/prefix/share/velk"
# The installed filter finds the installed velk and prologues by itself.
if command -v gs >/dev/null; then
  printf 'hello\n' | env -u VELK -u VELK_PROLOGUES "$work/prefix/lib/cups/filter/velktopdf" 1 u t 1 "" \
    2>/dev/null | head -c 4 | grep -q %PDF || fail "the installed velktopdf makes no PDF"
fi
step "cmake --install: bin/velk, bin/velk-print, the manuals, VELK.DOC, copyright, changelog, the prologues, velktopdf"

# The undo removes every file and every folder that the install made.
cmake --install "$build" --prefix "$work/undo" >/dev/null || fail "cmake --install"
cmake --build "$build" --target uninstall >"$work/uninstall.log" 2>&1 || fail "the uninstall target: $(tail -2 "$work/uninstall.log")"
[ ! -e "$work/undo" ] || fail "the uninstall target left $(cd "$work/undo" && find . | head -5 | tr '\n' ' ')"
step "the uninstall target removes the install, folders and all"

# Without CUPS's library: the configure says last that the filter is not
# built, and the install has neither the filter nor velk.convs.
cmake -S "$top" -B "$work/nocups" -DCMAKE_DISABLE_FIND_PACKAGE_Cups=ON -DBUILD_TESTING=OFF \
  -DCMAKE_BUILD_TYPE=Release >"$work/nocups.log" 2>&1 || fail "configure without libcups: $(tail -2 "$work/nocups.log")"
tail -n 12 "$work/nocups.log" | tr -s ' \n' ' ' | grep -q 'velktopdf, the CUPS filter, is not built' ||
  fail "configure without libcups: its last lines do not say the filter is not built"
cmake --build "$work/nocups" -j"$(nproc)" >>"$work/nocups.log" 2>&1 &&
  cmake --install "$work/nocups" --prefix "$work/nocups-prefix" >/dev/null 2>&1 || fail "build without libcups"
[ -x "$work/nocups-prefix/bin/velk" ] && [ ! -e "$work/nocups-prefix/share/velk/velk.convs" ] &&
  [ ! -e "$work/nocups-prefix/lib/cups" ] && [ ! -e "$work/nocups-prefix/share/cups" ] || fail "install without libcups: velk missing, or velk.convs or lib/cups there"
step "without libcups: the configure says so last; no filter, no velk.convs"

# The package, from a build made under umask 002 as a group's shared
# checkout would be: its folders and files are 0755 and 0644 all the same.
if ! (umask 002 && cmake -S "$top" -B "$work/build" -DBUILD_TESTING=OFF -DCMAKE_BUILD_TYPE=Release \
  $(grep -q '^VELK_SANITIZE:BOOL=ON$' "$build/CMakeCache.txt" && echo -DVELK_SANITIZE=ON) \
  >"$work/cmake.log" 2>&1 && cmake --build "$work/build" -j"$(nproc)" >>"$work/cmake.log" 2>&1); then
  fail "the build under umask 002: $(tail -3 "$work/cmake.log")"
elif ! (cd "$work/build" && umask 002 && cpack -G DEB -B "$work/package" >"$work/cpack.log" 2>&1); then
  # The reason is the message of the CMake error, not cpack's last words.
  why=$(awk '/^CMake Error/ { f = 1; next } f && /^  [^ ]/ { printf "%s ", substr($0, 3); next } f { exit }' "$work/cpack.log")
  fail "cpack: ${why:-$(tail -3 "$work/cpack.log")}"
fi
deb=$(ls "$work"/package/velk_*.deb 2>/dev/null | head -n 1)
if [ -z "$deb" ]; then
  fail "cpack made no .deb"
  exit 1
fi
contents=$(dpkg-deb -c "$deb")
for file in ./usr/bin/velk ./usr/bin/velk-print ./usr/share/man/man1/velk.1.gz \
  ./usr/share/man/man1/velk-print.1.gz ./usr/share/velk/two-up ./usr/share/doc/velk/VELK.DOC \
  ./usr/share/doc/velk/copyright ./usr/share/doc/velk/changelog.gz ./usr/share/velk/utf8 \
  ./usr/share/velk/page-numbers ./usr/share/velk/wrap ./usr/share/velk/paper \
  ./usr/lib/cups/filter/velktopdf ./usr/share/velk/velk.convs ./usr/share/doc/velk/README.md \
  ./usr/share/cups/mime/velk-postscript.types ./usr/share/cups/mime/velk-postscript.convs; do
  grep -q " $file\$" <<<"$contents" || fail "package: no $file"
done
# Its manual, VELK.DOC and README name the package's own paths.
mkdir -p "$work/unpacked"
dpkg-deb -x "$deb" "$work/unpacked"
manual=$(zcat "$work/unpacked/usr/share/man/man1/velk.1.gz")
grep -q '/usr/local' <<<"$manual" && fail "package: the manual names /usr/local: $(grep -m2 /usr/local <<<"$manual")"
grep -q '^\.I /usr/share/velk/utf8$' <<<"$manual" || fail "package: the manual does not name /usr/share/velk/utf8"
grep -q '/usr/local/share/velk/' "$work/unpacked/usr/share/doc/velk/README.md" "$work/unpacked/usr/share/doc/velk/VELK.DOC" &&
  fail "package: the README or VELK.DOC names /usr/local/share/velk/"
modes=$(awk '{ print $1 }' <<<"$contents" | sort -u | grep -v -x -E 'drwxr-xr-x|-rw-r--r--|-rwxr-xr-x')
[ -z "$modes" ] || fail "package: modes other than 0755 and 0644: $(grep -E "^(${modes//$'\n'/|})" <<<"$contents" | head -3)"
[ "$(dpkg-deb -f "$deb" Package)" = velk ] || fail "package: not named velk"
[ "$(dpkg-deb -f "$deb" Recommends)" = "ghostscript, cups-client, fonts-ipafont-mincho, fonts-arphic-uming, fonts-nanum, fonts-dejavu-core, fonts-noto-mono, fonts-noto-core, fonts-symbola, highlight" ] || fail "package: Recommends '$(dpkg-deb -f "$deb" Recommends)'"
# velk loads the C library alone, which keeps its start as quick as a C
# program's; a sanitized build loads the sanitizers' libraries as well.
depends=$(dpkg-deb -f "$deb" Depends)
if ! grep -q '^VELK_SANITIZE:BOOL=ON$' "$build/CMakeCache.txt"; then
  # velktopdf, a C++ program on libcups, brings libcups2 and the C++ library.
  # velk-print brings libpaper and uchardet.
  [[ $depends == libc6* && $depends == *libcups2* && $depends == *libpaper1* && $depends == *libuchardet0* ]] ||
    fail "package: Depends $depends"
  needed=$(readelf -d "$work/prefix/bin/velk" | awk '/NEEDED/ { print $NF }')
  [ "$needed" = "[libc.so.6]" ] || fail "velk needs more than the C library: $needed"
  # No error and no warning at lintian's default level, and none of its
  # hardening tags (information, shown with -I --pedantic).
  tags=$(lintian --allow-root "$deb" 2>&1 | grep -v -E '^(N: |running with root)')
  tags+=$(lintian --allow-root -I --pedantic "$deb" 2>&1 | grep -E ': hardening-')
  [ -z "$tags" ] || fail "lintian: $(head -5 <<<"$tags")"
fi
step "cpack -G DEB under umask 002: $(basename "$deb"), modes 0755 and 0644, lintian clean, hardened"

if [ "$(id -u)" = 0 ] && { [ "${CI:-}" = true ] || ! dpkg-query -W velk >/dev/null 2>&1; }; then
  # (apt, which brings the dependencies, waits for a lock that another
  # install holds on a shared machine)
  lock=(-o DPkg::Lock::Timeout=600)
  apt-get install -y -q "${lock[@]}" "$deb" >"$work/apt.log" 2>&1 || fail "apt-get install $deb: $(tail -2 "$work/apt.log")"
  printf 'x\n' | /usr/bin/velk >/dev/null && man -w velk >/dev/null || fail "installed package does not work"
  /usr/bin/velk --help | grep -qxF "The prologues to put before a text, in /usr/share/velk:" ||
    fail "the package's velk --help does not name /usr/share/velk"
  printf 'x\n' | /usr/bin/velk-print -o - | grep -qF '% velk prologue "header"' && man -w velk-print >/dev/null ||
    fail "the package's velk-print does not work"
  # The undo of a cmake install after a cpack (which rewrites cmake's own
  # manifest with the package's /usr paths) removes nothing of the package's.
  cmake --install "$build" --prefix "$work/undo2" >/dev/null || fail "cmake --install"
  (cd "$build" && cpack -G DEB -B "$work/package2" >/dev/null 2>&1) || fail "cpack in the build"
  cmake --build "$build" --target uninstall >/dev/null 2>&1 || fail "the uninstall target after cpack"
  [ -e /usr/bin/velk ] && [ -e /usr/share/velk/utf8 ] && [ ! -e "$work/undo2" ] ||
    fail "the undo after cpack: /usr/bin/velk $([ -e /usr/bin/velk ] && echo kept || echo removed), $work/undo2 $([ -e "$work/undo2" ] && echo kept || echo removed)"
  apt-get remove -y -q "${lock[@]}" velk >/dev/null 2>&1 || fail "apt-get remove"
  [ ! -e /usr/bin/velk ] || fail "apt-get remove left /usr/bin/velk"
  step "apt-get install of the .deb installs it (dependencies and all), the undo after cpack keeps it, apt-get remove removes it"
fi
exit $failed
