# SPDX-License-Identifier: MIT
# Sourced by the tests that run documents through Ghostscript: the
# interpreter, or why there is none (a failure under CI, a skip elsewhere).
if ! command -v gs >/dev/null; then
  echo "$(basename "$0"): gs not found (Debian package ghostscript)"
  [ "${CI:-}" = true ] && exit 1
  exit 77
fi

gs_run() {  # gs_run DEVICE FILE [OPTIONS...]: the document on letter paper; FILE - is standard input
  local device=$1 file=$2
  shift 2
  gs -q -dNOPAUSE -dBATCH -dSAFER -sPAPERSIZE=letter -sDEVICE="$device" "$@" "$file"
}

postscript_error() {  # postscript_error FILE: true, printing the error, when the document has one
  local log
  if log=$(gs_run bbox "$1" 2>&1) && ! grep -q Error <<<"$log"; then
    return 1
  fi
  grep -m1 Error <<<"$log" || echo "gs failed"
}

# The system's CJK fonts (Debian's: fonts-ipafont-mincho, fonts-arphic-uming,
# fonts-nanum, which Ghostscript's cidfmap names), and a way to hide them:
# an empty cidfmap first on Ghostscript's path leaves its fallback alone.
if [ -n "${work:-}" ]; then
  fallback_only=-I$work/fallback-only
  mkdir -p "$work/fallback-only" && : >"$work/fallback-only/cidfmap"
fi
# And the system's other fonts hidden: a fontconfig of the test's own that
# lists DejaVu's alone (velk-print's shaping step and Ghostscript both read
# it), so that a script of no font prints the substitute.
dejavu_only() {  # dejavu_only DIR: such a configuration made in DIR, its path
  cat >"$1/dejavu-only.conf" <<CONF
<?xml version="1.0"?>
<fontconfig><dir>/usr/share/fonts/truetype/dejavu</dir><cachedir>$1/dejavu-only.cache</cachedir></fontconfig>
CONF
  echo "$1/dejavu-only.conf"
}
system_cjk() {  # system_cjk: true where the system has the CJK fonts; else why not, a failure under CI
  local font missing=""
  for font in /usr/share/fonts/opentype/ipafont-mincho/ipam.ttf:fonts-ipafont-mincho \
    /usr/share/fonts/truetype/arphic/uming.ttc:fonts-arphic-uming /usr/share/fonts/truetype/nanum/NanumMyeongjo.ttf:fonts-nanum; do
    [ -e "${font%%:*}" ] || missing+=" ${font#*:}"
  done
  [ -z "$missing" ] && return 0
  echo "$(basename "$0"): the tests with the system's CJK fonts need the Debian packages$missing"
  [ "${CI:-}" = true ] && { echo "FAIL $(basename "$0"): no system CJK fonts"; failed=1; }
  return 1
}

# The PDF's text: what a reader copies out of the PDF that pdfwrite makes.
for reader in pdftotext:poppler-utils mutool:mupdf-tools python3:python3; do
  if ! command -v "${reader%%:*}" >/dev/null; then
    echo "$(basename "$0"): ${reader%%:*} not found (Debian package ${reader#*:})"
    [ "${CI:-}" = true ] && exit 1
    exit 77
  fi
done
# Readers put spaces and line ends where they see gaps (a wide character in
# its two cells, a tab): the text is compared without them.
readers() {  # readers FILE.pdf: its text as pdftotext and as MuPDF copy it, "TEXT", or "pdftotext: TEXT | mutool: TEXT" where they differ
  local poppler mupdf
  poppler=$(pdftotext "$1" - 2>/dev/null | nfc)
  mupdf=$(mutool draw -F txt "$1" 2>/dev/null | nfc)
  if [ "$poppler" = "$mupdf" ]; then echo "$poppler"; else echo "pdftotext: $poppler | mutool: $mupdf"; fi
}
nfc() {  # standard input in Unicode's composed form, without space, line ends and form feeds
  python3 -c '
import sys, unicodedata, re
print(re.sub(r"\s+", "", unicodedata.normalize("NFC", sys.stdin.read())))'
}
copied() {  # copied FILE [GS OPTIONS...]: the text that readers copy out of FILE made a PDF
  local file=$1
  shift
  gs_run pdfwrite "$file" -sOutputFile="$file.pdf" "$@" 2>/dev/null
  readers "$file.pdf"
}
