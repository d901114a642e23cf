#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Printing through CUPS.  First velktopdf, the filter, run as CUPS runs it on
# a table of option sets, hostile ones among them.  Then, as root, a cupsd of
# the test's own (a temporary ServerRoot and spool on a Unix socket, cups-pdf
# as the device, velk.convs in place, stopped at the end): the page options
# that need PDF, on velk's document through ps2pdf and on a text through the
# filter, checked in the PDF that the queue writes.
set -u
velk=$1
velktopdf=$2
top=$(cd "$(dirname "$0")/.." && pwd)
if [ ! -x "$velktopdf" ]; then
  echo "FAIL cups.sh: velktopdf was not built: libcups not found (Debian package libcups2-dev)"
  exit 1
fi
source "$(dirname "$0")/interpreter.sh"
if ! command -v pdftotext >/dev/null; then
  echo "cups.sh: pdftotext not found (Debian package poppler-utils)"
  [ "${CI:-}" = true ] && exit 1
  exit 77
fi
# The queue's filters run as user lp, which must reach what they read (the
# filter, velk, the prologues, the PPD): so not under the checkout, which may
# be in a home folder of mode 0700.  A folder of its own, 0755, in /var/tmp:
# cupsd runs no filter from a folder that others may write, but looks at the
# filter's own folder only, not at those above it.
work=$(mktemp -d /var/tmp/velk-cups.XXXXXX)
chmod 755 "$work"
failed=0
fail() {
  echo "FAIL $*"
  failed=1
}

# The text of page N of a PDF, one line a line, blank lines and margins gone.
page_text() { pdftotext -layout -f "$2" -l "$2" "$1" - 2>/dev/null | tr -d '\f' | sed -E 's/^ +//; s/ +$//; /^$/d'; }
page_count() { pdfinfo "$1" 2>/dev/null | awk '/^Pages:/ { print $2 }'; }
page_size() { pdfinfo "$1" 2>/dev/null | awk '/^Page size:/ { printf "%dx%d", $3 + 0.5, $5 + 0.5 }'; }
first_word() { pdftotext -bbox -f 1 -l 1 "$1" - 2>/dev/null | grep -m1 '<word'; }
word_height() { first_word "$1" | sed -E 's/.*yMin="([0-9.]+)".*yMax="([0-9.]+)".*/\2 \1/' | awk '{ printf "%.1f", $1 - $2 }'; }
word_left() { first_word "$1" | sed -E 's/.*xMin="([0-9.]+)".*/\1/' | awk '{ printf "%d", $1 + 0.5 }'; }

# Three pages: 70 lines, of which those past the first page (56 on letter,
# 60 on A4) go to a page that begins by itself, then a page after a form feed.
seq 1 70 | sed 's/^/line /' >"$work/three.txt"
printf '\fthird page\n' >>"$work/three.txt"
printf 'caf\303\251 \342\202\254 \342\200\234quoted\342\200\235\n' >"$work/utf8.txt"
printf 'caf\351 \374ber\n' >"$work/latin1.txt"
printf 'a\tb\n' >"$work/tab.txt"
printf '\036 (%s/written) (w) file closefile \036x\n' "$work" >"$work/writes.txt"
printf '\036 (/etc/passwd) (r) file 99 string readstring pop show \036x\n' >"$work/reads.txt"
printf '\036 (garbage for the PDF) print flush \036x\n' >"$work/prints.txt"

# The system's paper, as /etc/papersize says it: letter unless a case says
# otherwise, whatever this machine's is.
echo letter >"$work/papersize"
# The filter as CUPS runs it: job, user, title, copies, options, file.
filter() {  # filter OPTIONS FILE: leaves $work/out.pdf and $work/log, returns its status
  PAPERCONF=${PAPERCONF:-$work/papersize} VELK=$velk VELK_PROLOGUES=$top/prologues \
    "$velktopdf" 7 user title 1 "$1" "$2" \
    >"$work/out.pdf" 2>"$work/filter.log"
}

# options, as CUPS encodes them | input | status | checks: pages=N size=WxH text=WORDS (of page 1;
# underscores for spaces) height=H left=X warnings=N error nofile=NAME
cases=(
  "|three.txt|0|pages=3 size=612x792 text=line_1 warnings=0"
  "|utf8.txt|0|text=café_€_“quoted” warnings=0"
  "cpi=12 lpi=8|three.txt|0|pages=2 height=8.2"
  "cpi=20|three.txt|0|height=4.9"
  "media=a4|three.txt|0|size=595x842 pages=3"
  "media=iso_a5_148x210mm|three.txt|0|size=420x595"
  "PageSize=Legal|three.txt|0|size=612x1008 pages=2"
  "media=Letter,Tray1|three.txt|0|size=612x792"
  "landscape|three.txt|0|pages=3 text=line_1"
  "orientation-requested=5|three.txt|0|pages=3"
  "page-left=100 page-top=100 page-bottom=300|three.txt|0|left=100 pages=4"
  "velk-font=Times-Roman|three.txt|0|font=Times"
  "velk-tab=4|tab.txt|0|text=a___b"
  # Hostile or broken values: each ignored with a warning, the job printed.
  "cpi=1e400 lpi=-3 page-left=99999 velk-tab=0x10|three.txt|0|warnings=4 pages=3 left=54"
  "velk-font='Courier F(INJECTED)= %'|three.txt|0|warnings=1 font=Courier"
  "velk-font=\$(touch\$IFS$work/touched)|three.txt|0|warnings=1 nofile=touched"
  "media='letter;touch $work/touched'|three.txt|0|size=612x792 nofile=touched"
  "orientation-requested=9|three.txt|0|warnings=1"
  "page-top=\"1 2\" cpi=\\\\ velk-tab=|three.txt|0|warnings=2 pages=3"
  "@=1 *=2 a]b=3 \$(x)=4 =5|three.txt|0|warnings=0 pages=3"
  # A passage may not read or write files, nor spoil the PDF.
  "|writes.txt|1|error nofile=written"
  "|reads.txt|1|error"
  "|prints.txt|0|pages=1"
  "|missing.txt|1|error"
)
for row in "${cases[@]}"; do
  IFS='|' read -r options input want checks <<<"$row"
  name="velktopdf ${options:-(no options)} < $input"
  rm -f "$work/touched"
  filter "$options" "$work/$input"
  status=$?
  [ "$status" = "$want" ] || { fail "$name: status $status, not $want: $(grep -v DEBUG "$work/filter.log" | head -2)"; continue; }
  problems=""
  for what in $checks; do
    case $what in
      pages=*) [ "$(page_count "$work/out.pdf")" = "${what#*=}" ] || problems+=" $(page_count "$work/out.pdf") pages;" ;;
      size=*) [ "$(page_size "$work/out.pdf")" = "${what#*=}" ] || problems+=" page size $(page_size "$work/out.pdf");" ;;
      text=*) [ "$(page_text "$work/out.pdf" 1 | head -n 1)" = "$(tr _ ' ' <<<"${what#*=}")" ] ||
        problems+=" page 1 begins '$(page_text "$work/out.pdf" 1 | head -n 1)';" ;;
      height=*) awk -v a="$(word_height "$work/out.pdf")" -v b="${what#*=}" 'BEGIN { exit !((a - b)^2 < 0.1) }' ||
        problems+=" type $(word_height "$work/out.pdf") high;" ;;
      left=*) [ "$(word_left "$work/out.pdf")" = "${what#*=}" ] || problems+=" text at x $(word_left "$work/out.pdf");" ;;
      font=*) pdffonts "$work/out.pdf" 2>/dev/null | grep -q "${what#*=}" || problems+=" no ${what#*=} font;" ;;
      warnings=*) [ "$(grep -c '^WARNING: ' "$work/filter.log")" = "${what#*=}" ] ||
        problems+=" $(grep -c '^WARNING: ' "$work/filter.log") warnings;" ;;
      error) grep -q '^ERROR: velktopdf: ' "$work/filter.log" && [ ! -s "$work/out.pdf" ] ||
        problems+=" no ERROR: line, or output;" ;;
      nofile=*) [ ! -e "$work/${what#*=}" ] || problems+=" ${what#*=} was made;" ;;
    esac
  done
  grep -v -E '^(DEBUG|WARNING|ERROR): ' "$work/filter.log" | grep -q . && problems+=" log lines without a prefix;"
  { grep -v '^WARNING: ' "$work/filter.log"; cat "$work/out.pdf"; } | grep -q -a INJECTED &&
    problems+=" the font value ran;"
  [ -z "$problems" ] && echo "ok   $name" || fail "$name:$problems"
done
CHARSET=iso-8859-1 filter "" "$work/latin1.txt"
[ "$(page_text "$work/out.pdf" 1)" = "café über" ] && echo "ok   velktopdf with CHARSET=iso-8859-1" ||
  fail "velktopdf with CHARSET=iso-8859-1: '$(page_text "$work/out.pdf" 1)'"
"$velktopdf" 1 2 3 >/dev/null 2>&1 && fail "velktopdf with three arguments succeeds" ||
  echo "ok   velktopdf refuses a wrong argument list"
# Without Ghostscript the job log says what is missing.
mkdir -p "$work/no-gs"
PATH=$work/no-gs filter "" "$work/three.txt"
[ "$(cat "$work/filter.log")" = "ERROR: velktopdf: Ghostscript (gs) not found" ] && [ ! -s "$work/out.pdf" ] &&
  echo "ok   velktopdf without Ghostscript says so" ||
  fail "velktopdf without Ghostscript: '$(cat "$work/filter.log")'"

# A cupsd of our own.
missing=""
for tool in cupsd:cups lpadmin:cups-client lp:cups-client /usr/lib/cups/backend/cups-pdf:printer-driver-cups-pdf; do
  command -v "${tool%%:*}" >/dev/null || [ -e "${tool%%:*}" ] || missing+=" ${tool#*:}"
done
if [ "$(id -u)" != 0 ] || [ -n "$missing" ]; then
  why="needs root and the Debian packages cups, cups-client, printer-driver-cups-pdf${missing:+ (missing:$missing)}"
  [ -n "${KEEP:-}" ] || rm -rf "$work"
  if [ "${CI:-}" = true ]; then
    echo "FAIL cups.sh: the print queue test $why"
    exit 1
  fi
  echo "cups.sh: print queue test skipped: it $why"
  [ $failed = 0 ] && exit 77
  exit 1
fi

queue=velktest$$
cleanup() {
  [ -n "${cupsd_pid:-}" ] && kill "$cupsd_pid" 2>/dev/null && wait "$cupsd_pid" 2>/dev/null
  rm -f "/etc/cups/cups-pdf-$queue.conf" "/var/log/cups/cups-pdf-${queue}_log"
  [ -n "${KEEP:-}" ] || rm -rf "$work"
}
trap cleanup EXIT
mkdir -p "$work"/{root,spool,tmp,cache,state,log,pdf,serverbin/filter}
mkdir -p "$work"/prefix/{bin,lib/cups/filter,share/velk}
chmod 777 "$work/pdf" "$work/tmp"
# velk installed under a prefix of its own, its filter linked into CUPS's
# filter folder beside the system's filters and backends, as the README
# tells an administrator.
cp "$velk" "$work/prefix/bin/velk"
cp "$top"/prologues/* "$work/prefix/share/velk/"
cp "$velktopdf" "$work/prefix/lib/cups/filter/"
for dir in /usr/lib/cups/*; do
  [ "$(basename "$dir")" = filter ] || ln -s "$dir" "$work/serverbin/"
done
ln -s /usr/lib/cups/filter/* "$work/serverbin/filter/"
ln -sfn "$work/prefix/lib/cups/filter/velktopdf" "$work/serverbin/filter/velktopdf"
cp "$top/cups/velk.convs" "$work/root/"
chmod -R go-w,a+rX "$work/prefix" "$work/serverbin"
# Where user lp cannot read what a job needs, every job would come back
# empty with no reason given: say which file it is.
if command -v setpriv >/dev/null && id lp >/dev/null 2>&1; then
  for file in "$work/prefix/bin/velk" "$work/prefix/share/velk/utf8" "$work/serverbin/filter/velktopdf"; do
    setpriv --reuid=lp --regid=lp --clear-groups test -r "$file" ||
      { fail "user lp, which runs the queue's filters, cannot read $file"; exit 1; }
  done
fi
cat >"$work/root/cupsd.conf" <<EOF
Listen $work/cups.sock
LogLevel debug
WebInterface No
Browsing No
DefaultAuthType None
<Location />
  Order allow,deny
  Allow all
</Location>
<Policy default>
  <Limit All>
    Order deny,allow
  </Limit>
</Policy>
EOF
cat >"$work/root/cups-files.conf" <<EOF
ServerRoot $work/root
RequestRoot $work/spool
TempDir $work/tmp
CacheDir $work/cache
StateDir $work/state
ServerBin $work/serverbin
DataDir /usr/share/cups
AccessLog $work/log/access_log
ErrorLog $work/log/error_log
PageLog $work/log/page_log
SystemGroup root
EOF
printf 'Out %s/pdf\n' "$work" >"/etc/cups/cups-pdf-$queue.conf"

cupsd -f -c "$work/root/cupsd.conf" -s "$work/root/cups-files.conf" >"$work/log/cupsd" 2>&1 &
cupsd_pid=$!
for ((i = 0; i < 100; i++)); do [ -S "$work/cups.sock" ] && break; sleep 0.1; done
# The PostScript printer that cups-pdf is, its output into $work/pdf.
lpadmin -h "$work/cups.sock" -p "$queue" -E -v "cups-pdf:/$queue" \
  -P /usr/share/ppd/cups-pdf/CUPS-PDF_opt.ppd 2>/dev/null ||
  { fail "lpadmin: $(tail -3 "$work/log/error_log")"; exit 1; }

job=0
print() {  # print FILE OPTIONS...: the queue's PDF of FILE in $work/job.pdf
  job=$((job + 1))
  rm -f "$work"/pdf/* "$work/job.pdf"
  lp -h "$work/cups.sock" -d "$queue" -t "job$job" "$@" >/dev/null 2>"$work/lp.err" || return 1
  for ((i = 0; i < 300; i++)); do
    # cups-pdf writes the file, then sets its mode: done once it is readable.
    for pdf in "$work"/pdf/*.pdf; do
      [ -s "$pdf" ] && pdfinfo "$pdf" >/dev/null 2>&1 && { cp "$pdf" "$work/job.pdf"; return 0; }
    done
    sleep 0.1
  done
  return 1
}

# Each page of the queue's PDF, as a list of its lines: "line 1 ... line 56",
# "line 57 ... line 70", "third page".
pages_of() {  # pages_of PDF: one line a page, its text lines joined by spaces
  local n
  for ((n = 1; n <= $(page_count "$1"); n++)); do
    page_text "$1" "$n" | tr '\n' ' ' | sed 's/ $//'
    echo
  done
}
p1=$(seq 1 56 | sed 's/^/line /' | tr '\n' ' ' | sed 's/ $//')
p2=$(seq 57 70 | sed 's/^/line /' | tr '\n' ' ' | sed 's/ $//')
p3="third page"

velk_pdf="$work/three.pdf"
"$velk" <"$work/three.txt" | ps2pdf - "$velk_pdf"
# option | pages as they come out, | between them
queue_cases=(
  "outputorder=reverse|$p3|$p2|$p1"
  "number-up=2|$p1 $p2|$p3"
  "page-ranges=2|$p2"
  "page-set=odd|$p1|$p3"
)
for row in "${queue_cases[@]}"; do
  option=${row%%|*}
  want=$(tr '|' '\n' <<<"${row#*|}")
  for source in "$velk_pdf"; do
    through=$([ "$source" = "$velk_pdf" ] && echo "velk | ps2pdf | lp" || echo "lp of the text (velktopdf)")
    name="$through -o $option"
    if ! print "$source" -o "$option"; then
      fail "$name: no PDF from the queue: $(cat "$work/lp.err") $(grep -E '^E ' "$work/log/error_log" | tail -2)"
      continue
    fi
    # number-up puts two pages side by side: their lines interleave in
    # pdftotext's layout, so compare the words of each sheet, sorted.
    if [[ $option == number-up* ]]; then
      words() { while read -r sheet; do tr -s ' ' '\n' <<<"$sheet" | sed '/^$/d' | sort | tr '\n' ' '; echo; done; }
      got=$(pages_of "$work/job.pdf" | words)
      want_sorted=$(words <<<"$want")
      [ "$got" = "$want_sorted" ] && echo "ok   $name" || fail "$name: the sheets hold other text: $(head -c 200 <<<"$got")"
    else
      got=$(pages_of "$work/job.pdf")
      [ "$got" = "$want" ] && echo "ok   $name" || fail "$name: pages '$(head -c 300 <<<"$got")'"
    fi
  done
done

# The filter through the queue: the pages asked for, at the type size asked
# for, the same on paper as the filter's own pages.  (pdftotext cannot read
# them back: on the way to a PostScript printer, Ghostscript's ps2write makes
# the filter's embedded font a Type 3 font without a usable text mapping.  So
# each page is compared by the box its ink covers: the lines it holds, at
# their size.)
box() {  # box PDF PAGE: the page's ink, as Ghostscript's bbox device measures it
  gs_run bbox "$1" -dFirstPage="$2" -dLastPage="$2" 2>&1 | awk '/^%%HiResBoundingBox/ { print $2, $3, $4, $5 }'
}
same_page() {  # same_page PDF PAGE PDF PAGE: the ink of both covers the same box, within 2 points
  awk -v a="$(box "$1" "$2")" -v b="$(box "$3" "$4")" 'BEGIN {
    n = split(a, p); split(b, q); if (n != 4) exit 1
    for (i = 1; i <= 4; i++) if ((p[i] - q[i])^2 > 4) exit 1 }'
}
# The queue's PPD gives the page size, as CUPS hands it to the filter.
PPD=$work/root/ppd/$queue.ppd filter "" "$work/three.txt"
cp "$work/out.pdf" "$work/own.pdf"
# option | the filter's own pages that the queue's PDF must show, in order
for row in "outputorder=reverse|3 2 1" "page-set=odd|1 3" "page-ranges=2|2" "number-up=2|"; do
  option=${row%%|*}
  read -r -a want <<<"${row#*|}"
  name="lp of the text (velktopdf) -o $option"
  print "$work/three.txt" -o "$option" || { fail "$name: no PDF from the queue"; continue; }
  if [ "$option" = number-up=2 ]; then
    [ "$(page_count "$work/job.pdf")" = 2 ] && echo "ok   $name: 2 sheets" ||
      fail "$name: $(page_count "$work/job.pdf") sheets"
    continue
  fi
  problems=""
  [ "$(page_count "$work/job.pdf")" = ${#want[@]} ] || problems+=" $(page_count "$work/job.pdf") pages;"
  for ((i = 0; i < ${#want[@]}; i++)); do
    same_page "$work/own.pdf" "${want[i]}" "$work/job.pdf" $((i + 1)) ||
      problems+=" page $((i + 1)) is not the filter's page ${want[i]};"
  done
  [ -z "$problems" ] && echo "ok   $name: the filter's pages ${want[*]}" || fail "$name:$problems"
done

PPD=$work/root/ppd/$queue.ppd filter "cpi=12" "$work/three.txt"
cp "$work/out.pdf" "$work/own.pdf"
if print "$work/three.txt" -o page-ranges=2 -o cpi=12; then
  if [ "$(page_count "$work/job.pdf")" = 1 ] && same_page "$work/own.pdf" 2 "$work/job.pdf" 1 &&
    ! same_page "$work/own.pdf" 1 "$work/job.pdf" 1; then
    echo "ok   lp -o page-ranges=2 -o cpi=12: page 2 alone, as the filter set it in 10-point type"
  else
    fail "lp -o page-ranges=2 -o cpi=12: $(page_count "$work/job.pdf") pages, not page 2 as the filter set it"
  fi
else
  fail "lp -o page-ranges=2 -o cpi=12: no PDF from the queue"
fi
grep -q "velktopdf" "$work/log/error_log" || fail "the queue did not run velktopdf"
exit $failed
