#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Printing through CUPS.  First velktopdf, the filter, run as CUPS runs it on
# a table of option sets, hostile ones among them.  Then, as root, a cupsd of
# the test's own (a temporary ServerRoot and spool on a Unix socket, cups-pdf
# as the device, velk.convs in place, stopped at the end): the page options
# that need PDF, on velk's document through Ghostscript and on a text through the
# filter, checked in the PDF that the queue writes.
set -u
velk=$1
velktopdf=$2
velk_print=$3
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
{ printf 'short\n'; for ((i = 1; i <= 40; i++)); do printf 'word%02d ' $i; done; echo; } >"$work/long.txt"
printf '\036 (%s/written) (w) file closefile \036x\n' "$work" >"$work/writes.txt"
printf '\036 (/etc/passwd) (r) file 99 string readstring pop show \036x\n' >"$work/reads.txt"
printf '\036 (garbage for the PDF) print flush \036x\n' >"$work/prints.txt"
# Hostile jobs: no end, output or memory without end, an error after which
# Ghostscript stops reading, files that cannot be read.
printf '\036 {} loop \036x\n' >"$work/forever.txt"
printf '\036 { (xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx) print } loop \036x\n' >"$work/prints-forever.txt"
printf '\036 mark { 100000 string } loop \036x\n' >"$work/memory.txt"
printf '\036 { showpage } loop \036x\n' >"$work/pages-forever.txt"
{ printf '\036 nosuchoperator \036\n'; head -c 20000000 /dev/zero | tr '\0' 'x' | fold -w 100; } >"$work/error-first.txt"
printf '\036 \377\376 \036x\n' >"$work/not-utf8.txt"
mkdir -p "$work/folder.txt" "$work/jobs"

# The system's paper, as /etc/papersize says it: letter unless a case says
# otherwise, whatever this machine's is.
echo letter >"$work/papersize"
# The filter as CUPS runs it: job, user, title, copies, options, file.
# case_env: more VARIABLE=VALUE words for the filter's environment.
case_env=()
env=$(command -v env)  # also where a case empties PATH
filter() {  # filter OPTIONS FILE: leaves $work/out.pdf and $work/log, returns its status
  "$env" PAPERCONF="${PAPERCONF:-$work/papersize}" VELK="$velk" VELK_PROLOGUES="$top/prologues" \
    TMPDIR="$work/jobs" "${case_env[@]}" "$velktopdf" 7 user title 1 "$1" "$2" \
    >"$work/out.pdf" 2>"$work/filter.log"
}

# options, as CUPS encodes them | input | status | checks: pages=N size=WxH text=WORDS (of page 1;
# underscores for spaces) height=H left=X warnings=N error nofile=NAME says=WORDS (in the
# ERROR: or WARNING: line, ~ for spaces) within=SECONDS lines=N (of page 1) copied=WORDS
# (the first line that MuPDF copies out) | the filter's
# environment
dejavu_only=$(dejavu_only "$work")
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
  # Long lines wrap, as in CUPS's own text filters, unless wrap=false.
  "|long.txt|0|lines=6"
  "wrap=false|long.txt|0|lines=2"
  # Hostile or broken values: each ignored with a warning, the job printed.
  "cpi=1e400 lpi=-3 page-left=99999 velk-tab=0x10|three.txt|0|warnings=4 pages=3 left=54"
  "velk-font='Courier F(INJECTED)= %'|three.txt|0|warnings=1 font=Courier"
  "velk-font=\$(touch\$IFS$work/touched)|three.txt|0|warnings=1 nofile=touched"
  "media='letter;touch $work/touched'|three.txt|0|size=612x792 nofile=touched"
  "orientation-requested=9|three.txt|0|warnings=1"
  "page-top=\"1 2\" cpi=\\\\ velk-tab=|three.txt|0|warnings=2 pages=3"
  "@=1 *=2 a]b=3 \$(x)=4 =5|three.txt|0|warnings=0 pages=3"
  # A job's 0x1E bytes print as characters: its passages run only where the
  # administrator says so (VELK_RUN_PASSAGES, not a job option).
  "|writes.txt|0|pages=1 nofile=written"
  "|forever.txt|0|pages=1 text=␞_{}_loop_␞x warnings=0"
  "velk-run-passages=yes|forever.txt|0|pages=1 text=␞_{}_loop_␞x"
  "|forever.txt|0|pages=1 text=␞_{}_loop_␞x|VELK_RUN_PASSAGES=no"
  # Where they run, a passage may not read or write files, nor spoil the PDF.
  "|writes.txt|1|error nofile=written|VELK_RUN_PASSAGES=yes"
  "|reads.txt|1|error|VELK_RUN_PASSAGES=yes"
  "|prints.txt|0|pages=1|VELK_RUN_PASSAGES=yes"
  "|missing.txt|1|error"
  # Limits no job can pass, each named in the ERROR: line; nothing of the
  # job keeps running (checked after every case).
  "|forever.txt|1|error says=time~limit~of~2~seconds~(VELK_TIME_LIMIT) within=10|VELK_TIME_LIMIT=2 VELK_RUN_PASSAGES=yes"
  "|prints-forever.txt|1|error says=size~limit~of~5~MB~(VELK_FILE_LIMIT) within=20|VELK_FILE_LIMIT=5 VELK_RUN_PASSAGES=yes"
  "|pages-forever.txt|1|error says=size~limit~of~5~MB~(VELK_FILE_LIMIT) within=20|VELK_FILE_LIMIT=5 VELK_RUN_PASSAGES=yes"
  "|memory.txt|1|error says=memory~limit~of~300~MB~(VELK_MEMORY_LIMIT):~Error:~/VMerror within=20|VELK_MEMORY_LIMIT=300 VELK_RUN_PASSAGES=yes"
  # Every failure says why.
  "|error-first.txt|1|error says=Error:~/undefined~in~nosuchoperator|VELK_RUN_PASSAGES=yes"
  "|folder.txt|1|error says=folder.txt:~Is~a~directory"
  "|/proc/self/mem|1|error says=/proc/self/mem:~Input/output~error"
  "|three.txt|1|error says=Ghostscript~(no-such-gs)~not~found|VELK_GS=no-such-gs"
  "|three.txt|0|warnings=1 says=ignored~VELK_TIME_LIMIT=soon|VELK_TIME_LIMIT=soon"
  # A memory limit too small for Ghostscript to start: the default, and a warning.
  "|three.txt|0|warnings=1 pages=3 says=ignored~VELK_MEMORY_LIMIT=1:~not~a~whole~number~from~100~to~1000000|VELK_MEMORY_LIMIT=1"
  # A FIFO that no one writes: the time limit ends the wait for it.
  "|fifo|1|error says=time~limit~of~2~seconds~(VELK_TIME_LIMIT) within=10|VELK_TIME_LIMIT=2"
  # Ghostscript's words that are no UTF-8 come into the log escaped.
  "|not-utf8.txt|1|error says=Error:~/undefined~in~\\xFF\\xFE|VELK_RUN_PASSAGES=yes"
  # Paper names that the shell once expanded as file patterns.
  "media='/*/*/*/*'|three.txt|0|size=612x792 within=5"
  "media=a[5]|three.txt|0|size=612x792"
  # Every kind of paper name; a label too small for the margins.
  "media=Custom.4x6in|three.txt|0|size=288x432"
  "PageSize=Custom.288x432|three.txt|0|size=288x432"
  "media=Custom.100x150mm|three.txt|0|size=283x425"
  "media=iso-a5|three.txt|0|size=420x595"
  "media=Custom.2x1in|three.txt|0|size=144x72 text=line_1"
  "|three.txt|0|size=595x842|PAPERCONF=$work/a4"
  "|three.txt|0|size=612x792 warnings=1|PPD=/dev/zero"
  "|three.txt|0|size=612x792 warnings=1 within=5|PPD=$work/fifo"
  "|three.txt|0|size=144x72|PPD=$work/crlf.ppd"
  # Charsets as IANA names: any case, with or without the hyphen.
  "|utf8.txt|0|warnings=0 text=café_€_“quoted”|CHARSET=UTF8"
  "|utf8.txt|0|warnings=0 text=café_€_“quoted”|CHARSET=Utf-8"
  "|latin1.txt|0|warnings=0 text=café_über|CHARSET=ISO8859-1"
  "|utf8.txt|0|warnings=1 says=charset~koi8-r~is~not~known|CHARSET=koi8-r"
  # The characters printed as the substitute, in the job's log.
  "|hindi.txt|0|warnings=1 says=velk~utf8:~3~characters~printed~as~the~substitute:~U+0915~×1~U+0924~×1~U+0947~×1|FONTCONFIG_FILE=$dejavu_only"
  # Shaped where the fonts are: Arabic right to left, in the job's language.
  "|arabic.txt|0|warnings=0 copied=مرحبا_بالعالم_123|LANG=ar_EG.UTF-8"
  "|hindi.txt|0|warnings=0 copied=xक_त_ेy"
  # Han characters in the forms of the job's language (CUPS's LANG).
  "|kanji.txt|0|warnings=0 font=IPAMincho|LANG=ja_JP.UTF-8"
  "|kanji.txt|0|warnings=0 font=UMing|LANG=zh_CN.UTF-8"
  # What a program wrote for a terminal prints as it showed it; velk-raw=true
  # shows the escapes, a carriage return and a backspace as symbols.
  "|terminal.txt|0|text=red_bold_done_X warnings=0"
  "velk-raw=true|terminal.txt|0|text=loading_5%␍␛[31mred␛[0m_␛[1mbold␛[0m_done_X␈X warnings=0"
  # Source code in colour where the job names its language, or prettyprint
  # has a title that does (title: the filter's third argument); plain where
  # highlight cannot read it as that language, or the file holds a NUL.
  "velk-highlight=c|main.c|0|text=/*_a_comment_*/ colours=3 warnings=0"
  "velk-highlight=nosuchlanguage|main.c|0|text=/*_a_comment_*/ plain warnings=1 says=highlight~could~not~read"
  "velk-highlight=c|nul.c|0|plain warnings=0"
  # velk's own PostScript, as CUPS types it: to Ghostscript as it is.
  "|three.ps|0|pages=3 text=line_1 warnings=0|CONTENT_TYPE=application/vnd.velk-postscript"
  "|forever.ps|1|error says=time~limit~of~2~seconds~(VELK_TIME_LIMIT) within=10|CONTENT_TYPE=application/vnd.velk-postscript VELK_TIME_LIMIT=2"
  # prettyprint on velk's PostScript: printed as it is.
  "prettyprint=true|three.ps|0|pages=3 text=line_1 warnings=0|CONTENT_TYPE=application/vnd.velk-postscript"
  # A passage that ends the document early fails the job, in a text and in velk's PostScript.
  "|quit.txt|1|error says=the~document~stopped~before~its~end|VELK_RUN_PASSAGES=yes"
  "|quit.ps|1|error says=the~document~stopped~before~its~end|CONTENT_TYPE=application/vnd.velk-postscript"
  "|closes.ps|1|error says=the~document~stopped~before~its~end|CONTENT_TYPE=application/vnd.velk-postscript"
  # velk's PostScript keeps its paper where the printer has it (no PPD: the
  # job's: letter here, A3 when it asks), and is scaled to fit one that the
  # printer has where not: every line and the header on the page.
  "media=a3|a3.ps|0|size=842x1191 words=71|CONTENT_TYPE=application/vnd.velk-postscript"
  "|a3.ps|0|size=612x792 words=71|CONTENT_TYPE=application/vnd.velk-postscript"
  "|a3.ps|0|size=144x72 words=71|CONTENT_TYPE=application/vnd.velk-postscript PPD=$work/crlf.ppd"
)
printf 'one\n\036 quit \036\nlost\n' >"$work/quit.txt"
"$velk" <"$work/quit.txt" >"$work/quit.ps"
printf 'one\n\036 currentfile closefile \036\nlost\n' | "$velk" >"$work/closes.ps"
seq 1 70 | sed 's/^/line /' >"$work/a3.txt"
touch -d '2026-12-24 18:05' "$work/a3.txt"
(cd "$work" && TZ=UTC PAPERCONF=/dev/null "$velk_print" --paper a3 a3.txt -o a3.ps)
printf 'x\340\244\225 \340\244\244 \340\245\207y\n' >"$work/hindi.txt"
printf 'مرحبا بالعالم 123\n' >"$work/arabic.txt"
printf '\347\233\264\350\277\224\n' >"$work/kanji.txt"
printf 'loading 5%%\r\033[31mred\033[0m \033[1mbold\033[0m done X\bX\n' >"$work/terminal.txt"
printf '/* a comment */\nint main(void) { return 42; }\nchar *s = "text";\n' >"$work/main.c"
printf 'int a;\nchar b[] = "x\0y";\nint after;\n' >"$work/nul.c"
colours() {  # colours PDF: how many colours page 1 has (ink, paper and the gray between them count one each)
  gs -q -dNOPAUSE -dBATCH -dSAFER -sDEVICE=ppmraw -r36 -dLastPage=1 -sOutputFile=- "$1" 2>/dev/null |
    python3 -c '
import re, sys
ppm = sys.stdin.buffer.read()
width, height = map(int, re.sub(rb"#[^\n]*\n", b"", ppm[:200]).split()[1:3])
data = ppm[len(ppm) - width * height * 3:]
print(len({(data[i] // 32, data[i + 1] // 32, data[i + 2] // 32) for i in range(0, len(data), 3)
           if max(data[i:i + 3]) - min(data[i:i + 3]) > 40}) + 2)'
}
"$velk" <"$work/three.txt" >"$work/three.ps"
"$velk" <"$work/forever.txt" >"$work/forever.ps"
echo a4 >"$work/a4"
mkfifo "$work/fifo"
printf '%s\r\n' '*PPD-Adobe: "4.3"' '*OpenUI *PageSize: PickOne' '*DefaultPageSize: Label' \
  '*PageSize Label: "<</PageSize[144 72]>>setpagedevice"' '*CloseUI: *PageSize' \
  '*PaperDimension Label: "144 72"' >"$work/crlf.ppd"
for row in "${cases[@]}"; do
  IFS='|' read -r options input want checks environment <<<"$row"
  read -r -a case_env <<<"$environment"
  name="velktopdf ${options:-(no options)} < $input${environment:+ with $environment}"
  rm -f "$work/touched"
  [[ $input == /* ]] || input=$work/$input
  start=$(date +%s)
  filter "$options" "$input"
  status=$?
  seconds=$(($(date +%s) - start))
  case_env=()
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
        problems+=" $(grep -c '^WARNING: ' "$work/filter.log") warnings ($(grep -m2 '^WARNING: ' "$work/filter.log" | tr '\n' ' '));" ;;
      error) grep -q '^ERROR: velktopdf: ' "$work/filter.log" && [ ! -s "$work/out.pdf" ] ||
        problems+=" no ERROR: line, or output;" ;;
      nofile=*) [ ! -e "$work/${what#*=}" ] || problems+=" ${what#*=} was made;" ;;
      says=*) grep -E '^(ERROR|WARNING): ' "$work/filter.log" | grep -q -F -- "$(tr '~' ' ' <<<"${what#*=}")" ||
        problems+=" the log says '$(grep -E '^(ERROR|WARNING): ' "$work/filter.log" | head -2)';" ;;
      within=*) [ "$seconds" -le "${what#*=}" ] || problems+=" took $seconds s;" ;;
      words=*) [ "$(pdftotext "$work/out.pdf" - 2>/dev/null | grep -c -E '^line [0-9]+$|^a3.txt$')" = "${what#*=}" ] ||
        problems+=" $(pdftotext "$work/out.pdf" - 2>/dev/null | grep -c -E '^line [0-9]+$|^a3.txt$') of the lines;" ;;
      colours=*) [ "$(colours "$work/out.pdf")" -ge "${what#*=}" ] ||
        problems+=" $(colours "$work/out.pdf") colours on page 1;" ;;
      plain) [ "$(colours "$work/out.pdf")" -le 2 ] || problems+=" $(colours "$work/out.pdf") colours, not plain;" ;;
      copied=*) [ "$(mutool draw -F txt "$work/out.pdf" 2>/dev/null | sed -n 1p)" = "$(tr _ ' ' <<<"${what#*=}")" ] ||
        problems+=" MuPDF copies '$(mutool draw -F txt "$work/out.pdf" 2>/dev/null | sed -n 1p)';" ;;
      lines=*) [ "$(page_text "$work/out.pdf" 1 | wc -l)" = "${what#*=}" ] ||
        problems+=" $(page_text "$work/out.pdf" 1 | wc -l) lines on page 1;" ;;
    esac
  done
  grep -v -E '^(DEBUG|WARNING|ERROR): ' "$work/filter.log" | grep -q . && problems+=" log lines without a prefix;"
  iconv -f UTF-8 -t UTF-8 "$work/filter.log" >/dev/null 2>&1 || problems+=" log bytes that are no UTF-8;"
  [ "$(grep -c '^ERROR: ' "$work/filter.log")" -le 1 ] || problems+=" more than one ERROR: line;"
  # Nothing of the job runs on, and its temporary folder is gone.
  pgrep -f -- "$work/jobs" >/dev/null && problems+=" processes left: $(pgrep -a -f -- "$work/jobs" | head -2);"
  [ -z "$(ls -A "$work/jobs")" ] || problems+=" left in TMPDIR: $(ls -A "$work/jobs");"
  { grep -v '^WARNING: ' "$work/filter.log"; cat "$work/out.pdf"; } | grep -q -a INJECTED &&
    problems+=" the font value ran;"
  [ -z "$problems" ] && echo "ok   $name" || fail "$name:$problems"
done
# prettyprint: the header prologue names the job's title on every page.
filter "prettyprint=true" "$work/three.txt"
heads="$(page_text "$work/out.pdf" 1 | head -n 2 | tr -s ' ' | tr '\n' /)$(page_text "$work/out.pdf" 3 | head -n 1 | tr -s ' ')"
[[ $heads =~ ^title\ [0-9]{4}-[0-9]{2}-[0-9]{2}\ [0-9]{2}:[0-9]{2}\ Page\ 1/line\ 1/title\ .*\ Page\ 3$ ]] &&
  [ "$(page_count "$work/out.pdf")" = 3 ] && echo "ok   velktopdf prettyprint=true: the title, the time and the page above the text" ||
  fail "velktopdf prettyprint=true: $(page_count "$work/out.pdf") pages, '$heads'"
# A limit with a space before it is no number.
case_env=("VELK_MEMORY_LIMIT= 500")
filter "" "$work/three.txt"
case_env=()
grep -q '^WARNING: velktopdf: ignored VELK_MEMORY_LIMIT= 500: not a whole number' "$work/filter.log" &&
  echo "ok   velktopdf: VELK_MEMORY_LIMIT=' 500' is no number" ||
  fail "velktopdf: VELK_MEMORY_LIMIT=' 500': $(grep -v DEBUG "$work/filter.log" | head -2)"

# velk and Ghostscript get standard input, output and error, no other
# descriptor of the filter's (under CUPS, 3 and 4 are its back and side channels).
for program in velk gs; do
  printf '#!/bin/sh\nfor fd in 3 4 5; do [ -e /proc/$$/fd/$fd ] && echo $fd; done >%s\nexec %s "$@"\n' \
    "$work/fds-$program" "$(command -v "$([ $program = velk ] && echo "$velk" || echo gs)")" >"$work/$program-fds"
  chmod +x "$work/$program-fds"
done
case_env=(VELK="$work/velk-fds" VELK_GS="$work/gs-fds")
filter "" "$work/three.txt" 3</dev/null 4</dev/null 5</dev/null
case_env=()
if [ "$(page_count "$work/out.pdf")" = 3 ] && [ -f "$work/fds-velk" ] && [ -f "$work/fds-gs" ] &&
  [ -z "$(cat "$work/fds-velk" "$work/fds-gs")" ]; then
  echo "ok   velktopdf: velk and Ghostscript inherit no descriptor past 2"
else
  fail "velktopdf: velk inherits '$(cat "$work/fds-velk" 2>&1)', Ghostscript '$(cat "$work/fds-gs" 2>&1)'"
fi

# A cancel while the filter copies the PDF out (its reader waits): the job
# fails with the reason, and no more of the PDF is written.
head -c 4000000 /dev/zero | tr '\0' x | fold -w 100 >"$work/big.txt"
mkfifo "$work/out.fifo"
sleep 60 <"$work/out.fifo" &
reader=$!
"$env" PAPERCONF="$work/papersize" VELK="$velk" VELK_PROLOGUES="$top/prologues" TMPDIR="$work/jobs" \
  "$velktopdf" 7 user title 1 "" "$work/big.txt" >"$work/out.fifo" 2>"$work/filter.log" &
job=$!
for ((i = 0; i < 600; i++)); do  # until Ghostscript has written the PDF
  grep -q 'DEBUG: velktopdf: velk' "$work/filter.log" 2>/dev/null && ! pgrep -f -- "-sOutputFile=$work/jobs" >/dev/null && break
  sleep 0.1
done
sleep 0.5
kill -TERM $job
wait $job
status=$?
kill $reader 2>/dev/null
wait $reader 2>/dev/null
if [ $status = 1 ] && grep -q '^ERROR: velktopdf: stopped by Terminated' "$work/filter.log"; then
  echo "ok   velktopdf: a cancel during the copy-out fails the job"
else
  fail "velktopdf: a cancel during the copy-out: status $status: $(grep -v DEBUG "$work/filter.log" | head -2)"
fi
rm -f "$work/out.fifo"

# Values with line ends in them stay inside their own log line: CUPS reads a
# line that begins STATE: or ERROR: as a command.
forged=0
for attempt in "velk-font='x"$'\n'"STATE: +media-empty-error'" "cpi=1\\"$'\n'"ERROR: fake" \
  "orientation-requested='9"$'\n'"ERROR: fake'" "media='x"$'\n'"STATE: +forged'"; do
  filter "$attempt" "$work/three.txt"
  grep -q -E '^(STATE|ERROR): ' "$work/filter.log" && forged=1
done
case_env=("CHARSET=x"$'\n'"ERROR: forged")
filter "" "$work/three.txt"
case_env=()
grep -q -E '^(STATE|ERROR): ' "$work/filter.log" && forged=1
[ $forged = 0 ] && echo "ok   velktopdf: line ends in option values and CHARSET forge no log line" ||
  fail "velktopdf: a value with a line end wrote a log line of its own: $(grep -E '^(STATE|ERROR): ' "$work/filter.log")"

# Options are read in linear time: 129 KB of them in well under a second.
many=$(for ((i = 0; i < 10000; i++)); do printf 'o%d=value%d ' $i $i; done)
start=$(date +%s%N)
filter "$many cpi=12" "$work/three.txt"
took=$((($(date +%s%N) - start) / 1000000))
[ $? = 0 ] && [ $took -lt 3000 ] && echo "ok   velktopdf with ${#many} bytes of options: $took ms" ||
  fail "velktopdf with ${#many} bytes of options: $took ms"

# Every PWG size that libcups knows (the self-describing names in its
# table), each through the filter, to a PDF page of that size.
libcups=$(ldd "$velktopdf" | awk '$1 ~ /^libcups\.so/ { print $3 }')
strings "$libcups" | grep -E '^[a-z]+_[a-z0-9.-]+_[0-9.]+x[0-9.]+(mm|in)$' | sort -u >"$work/pwg-names"
pwg_size() {  # pwg_size NAME: the size the name says, in points, as "WxH"
  local name=$1 dims=${1##*_}
  local unit=${dims: -2}
  dims=${dims%??}
  # A disc names its hole and its outer size: its page is square.
  [[ $name == disc_* ]] && dims=${dims#*x}x${dims#*x}
  awk -v w="${dims%x*}" -v h="${dims#*x}" -v u="$unit" \
    'BEGIN { f = u == "mm" ? 72 / 25.4 : 72; printf "%dx%d", w * f + 0.5, h * f + 0.5 }'
}
export -f pwg_size page_size
export velktopdf velk top work env
check_pwg() {
  local out=$work/pwg-$1.pdf want got
  want=$(pwg_size "$1")
  "$env" PAPERCONF=/dev/null VELK="$velk" VELK_PROLOGUES="$top/prologues" TMPDIR="$work/jobs" \
    "$velktopdf" 1 u t 1 "media=$1" "$work/three.txt" >"$out" 2>"$out.log"
  got=$(page_size "$out")
  rm -f "$out"
  # Sizes under half an inch, or past 200 inches, are no paper: letter.
  [ "$got" = "$want" ] || [ "$got" = 612x792 ] || echo "$1: $got, not $want $(grep -v DEBUG "$out.log" | head -3)"
  rm -f "$out.log"
}
export -f check_pwg
count=$(wc -l <"$work/pwg-names")
wrong=$(xargs -P "$(nproc)" -I{} bash -c 'check_pwg "$@"' _ {} <"$work/pwg-names")
if [ "$count" -gt 100 ] && [ -z "$wrong" ]; then
  echo "ok   velktopdf on each of the $count PWG sizes of libcups: the PDF's page has that size"
else
  fail "velktopdf on the $count PWG sizes of libcups: $(head -5 <<<"$wrong")"
fi

CHARSET=iso-8859-1 filter "" "$work/latin1.txt"
[ "$(page_text "$work/out.pdf" 1)" = "café über" ] && echo "ok   velktopdf with CHARSET=iso-8859-1" ||
  fail "velktopdf with CHARSET=iso-8859-1: '$(page_text "$work/out.pdf" 1)' $(grep -v DEBUG "$work/filter.log" | head -3)"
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
mkdir -p "$work"/{root,spool,tmp,cache,state,log,pdf,serverbin/filter,data/mime}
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
# CUPS's data, with velk's MIME type and its conversion in mime/, as the
# package puts them in /usr/share/cups/mime.
for dir in /usr/share/cups/*; do
  [ "$(basename "$dir")" = mime ] || ln -s "$dir" "$work/data/"
done
cp /usr/share/cups/mime/* "$top/cups/velk-postscript.types" "$top/cups/velk-postscript.convs" "$work/data/mime/"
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
MaxLogSize 0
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
DataDir $work/data
AccessLog $work/log/access_log
ErrorLog $work/log/error_log
PageLog $work/log/page_log
SystemGroup root
# Short, so that the limit shows within the test; the jobs that must print
# take well under a second.
SetEnv VELK_TIME_LIMIT 6
SetEnv VELK_RUN_PASSAGES yes
EOF
printf 'Out %s/pdf\n' "$work" >"/etc/cups/cups-pdf-$queue.conf"

cupsd -f -c "$work/root/cupsd.conf" -s "$work/root/cups-files.conf" >"$work/log/cupsd" 2>&1 &
cupsd_pid=$!
for ((i = 0; i < 300; i++)); do [ -S "$work/cups.sock" ] && break; sleep 0.1; done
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

# The type catches velk's documents and no other PostScript.
printf '%%!PS-Adobe-3.0\n%%%%Creator: another\nshowpage\n' >"$work/other.ps"
printf '%%!PS-Adobe-2.0\n%%%%Creator:VELK-2.2a, or so it says\nshowpage\n' >"$work/near.ps"
typed=""
for file in three.ps other.ps near.ps; do
  typed+="$file:$(cupsfilter -c "$work/root/cups-files.conf" -m application/pdf --list-filters "$work/$file" 2>&1 | head -n 1) "
done
[ "$typed" = "three.ps:velktopdf other.ps:gstopdf near.ps:gstopdf " ] &&
  echo "ok   CUPS types velk's PostScript as its own, and no other: $typed" ||
  fail "CUPS's typing of PostScript: $typed"

velk_pdf="$work/three.pdf"
"$velk" <"$work/three.txt" | gs -q -dSAFER -sDEVICE=pdfwrite -o "$velk_pdf" -_  # as the README says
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
  for source in "$work/three.ps" "$velk_pdf"; do
    through=$([ "$source" = "$velk_pdf" ] && echo "velk | gs | lp" || echo "velk | lp (velktopdf)")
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
# Source code as CUPS types it (application/x-csource, not text/plain)
# comes to velktopdf too, and prettyprint prints it in colour by its type
# (the job's title, job N, names no language).
cp "$work/main.c" "$work/source.c"
filters_before=$(grep -c "Started filter .*/velktopdf" "$work/log/error_log")
if print "$work/source.c" -o prettyprint && [ "$(colours "$work/job.pdf")" -ge 3 ] &&
  [ "$(grep -c "Started filter .*/velktopdf" "$work/log/error_log")" -gt "$filters_before" ]; then
  echo "ok   lp -o prettyprint main.c: velktopdf, in colour by its type"
else
  fail "lp -o prettyprint main.c: $(colours "$work/job.pdf" 2>/dev/null) colours; $(grep -o 'Started filter [^ ]*' "$work/log/error_log" | tail -n 2)"
fi

# velk-print to the default printer, with lp: the pages it makes itself;
# where there is none, lp's reason and what to do.
cp "$velk_print" "$work/prefix/bin/velk-print"
CUPS_SERVER=$work/cups.sock "$work/prefix/bin/velk-print" "$work/three.txt" >/dev/null 2>"$work/lp.err"
status=$?
[ $status = 1 ] && [ "$(cat "$work/lp.err")" = "lp: Error - No default destination.
velk-print: no default printer: -d QUEUE names one (lpstat -p lists them, lpoptions -d QUEUE makes it the default), -o FILE.pdf prints to a file" ] &&
  echo "ok   velk-print without a default printer: lp's reason, then what to do, status 1" ||
  fail "velk-print without a default printer: status $status, '$(cat "$work/lp.err")'"
lpadmin -h "$work/cups.sock" -d "$queue"
"$work/prefix/bin/velk-print" --paper letter --no-header "$work/three.txt" -o "$work/own.pdf"
rm -f "$work"/pdf/*
if CUPS_SERVER=$work/cups.sock "$work/prefix/bin/velk-print" --paper letter --no-header "$work/three.txt" \
  >"$work/lp.out" 2>"$work/lp.err"; then
  for ((i = 0; i < 300; i++)); do
    for pdf in "$work"/pdf/*.pdf; do [ -s "$pdf" ] && pdfinfo "$pdf" >/dev/null 2>&1 && break 2; done
    sleep 0.1
  done
  cp "$pdf" "$work/job.pdf" 2>/dev/null
  if [ "$(page_count "$work/job.pdf")" = 3 ] && same_page "$work/own.pdf" 1 "$work/job.pdf" 1 &&
    same_page "$work/own.pdf" 3 "$work/job.pdf" 3 && grep -q "^request id is $queue-" "$work/lp.out"; then
    echo "ok   velk-print to the default printer: lp's request, the pages it makes itself"
  else
    fail "velk-print to the default printer: $(page_count "$work/job.pdf") pages; lp said '$(cat "$work/lp.out")'"
  fi
else
  fail "velk-print to the default printer: $(cat "$work/lp.err")"
fi
# lp's failure: its own line, then what to do.
CUPS_SERVER=$work/cups.sock "$work/prefix/bin/velk-print" -d no-such-queue "$work/three.txt" >/dev/null 2>"$work/lp.err"
status=$?
[ $status = 1 ] && [ "$(cat "$work/lp.err")" = "lp: Error - The printer or class does not exist.
velk-print: lpstat -p lists the queues there are; -o FILE.pdf prints to a file" ] &&
  echo "ok   velk-print -d to a queue that is not there: lp's reason, then what to do, status 1" ||
  fail "velk-print -d no-such-queue: status $status, '$(cat "$work/lp.err")'"

# A signal as lp ends, with the queue held (its jobs stay): either the
# job is cancelled and said so (status 130), or it stays and velk-print
# ends with lp's request line (status 0); never 130 with a job queued.
# lp of the test's own signals velk-print once the real one queued the job,
# before it ends, and just after.
cupsdisable -h "$work/cups.sock" "$queue"
mkdir -p "$work/signal-lp"
real_lp=$(command -v lp)
for when in before after; do
  if [ $when = before ]; then
    printf '#!/bin/bash\n%s "$@"\nstatus=$?\nkill -INT $PPID\nsleep 0.5\nexit $status\n' "$real_lp" >"$work/signal-lp/lp"
  else
    # (the signal once velk-print has reaped lp: kill -0 finds a zombie too)
    printf '#!/bin/bash\n%s "$@"\nstatus=$?\nlp=$$ parent=$PPID\n(while kill -0 $lp 2>/dev/null; do :; done; kill -INT $parent) &\nexit $status\n' "$real_lp" >"$work/signal-lp/lp"
  fi
  chmod +x "$work/signal-lp/lp"
  CUPS_SERVER=$work/cups.sock PATH=$work/signal-lp:$PATH "$work/prefix/bin/velk-print" "$work/three.txt" \
    >"$work/lp.out" 2>"$work/lp.err"
  status=$?
  sleep 0.3
  held=$(lpstat -h "$work/cups.sock" -o "$queue" 2>/dev/null | wc -l)
  request=$(grep -o "request id is $queue-[0-9]*" "$work/lp.out" "$work/lp.err" | head -n 1)
  if [ $status = 130 ] && [ "$held" = 0 ] &&
    grep -q -x "velk-print: request id is $queue-[0-9]* (1 file(s)): cancelled, as the job was stopped" "$work/lp.err"; then
    echo "ok   a signal $when lp ends: the job cancelled, said with its request id, status 130"
  elif [ $status = 0 ] && [ "$held" = 1 ] && grep -q "^request id is $queue-" "$work/lp.out"; then
    echo "ok   a signal $when lp ends: the job stays, lp's request line, status 0"
  else
    fail "a signal $when lp ends: status $status, $held job(s) held, '${request:-no request}': $(cat "$work/lp.err")"
  fi
  cancel -h "$work/cups.sock" -a "$queue" 2>/dev/null
done
cupsenable -h "$work/cups.sock" "$queue"

# The queue's paper: velk-print lays the text out for it, whatever the
# machine's paper (letter here); --paper asks the queue for that paper,
# and where the queue lacks it (a printer with letter and A4 alone),
# velk's document is scaled to fit its paper: the same page as the
# filter's own.
for name in a4 small; do
  printf 'Out %s/pdf\n' "$work" >"/etc/cups/cups-pdf-$queue$name.conf"
done
python3 - /usr/share/ppd/cups-pdf/CUPS-PDF_opt.ppd "$work/small.ppd" <<'PY'
import re, sys
lines, out, value = open(sys.argv[1]).read().split('\n'), [], False
for line in lines:
    if value:  # the rest of a value that runs over lines
        value = not line.rstrip().endswith('"') and line != '*End'
        continue
    size = re.match(r'\*(PageSize|PageRegion|ImageableArea|PaperDimension) ([^/: ]+)', line)
    if (size and size.group(2) not in ('Letter', 'A4')) or 'CustomPageSize' in line or 'MaxMedia' in line:
        value = line.count('"') == 1
        continue
    line = line.replace('*VariablePaperSize: True', '*VariablePaperSize: False')
    out.append(re.sub(r'^(\*Default(PageSize|PageRegion|ImageableArea|PaperDimension)): .*', r'\1: Letter', line))
open(sys.argv[2], 'w').write('\n'.join(out))
PY
lpadmin -h "$work/cups.sock" -p "${queue}a4" -E -v "cups-pdf:/${queue}a4" \
  -P /usr/share/ppd/cups-pdf/CUPS-PDF_opt.ppd -o PageSize=A4 2>/dev/null &&
  lpadmin -h "$work/cups.sock" -p "${queue}small" -E -v "cups-pdf:/${queue}small" -P "$work/small.ppd" \
    -o PageSize=Letter 2>/dev/null || fail "lpadmin of the A4 and small queues: $(tail -3 "$work/log/error_log")"
queue_pdf() {  # queue_pdf OPTIONS...: velk-print to a queue; its PDF in $work/job.pdf
  rm -f "$work"/pdf/* "$work/job.pdf"
  CUPS_SERVER=$work/cups.sock PAPERCONF=$work/papersize "$work/prefix/bin/velk-print" "$@" >/dev/null 2>"$work/lp.err" ||
    return 1
  for ((i = 0; i < 300; i++)); do
    for pdf in "$work"/pdf/*.pdf; do [ -s "$pdf" ] && pdfinfo "$pdf" >/dev/null 2>&1 && { cp "$pdf" "$work/job.pdf"; return 0; }; done
    sleep 0.1
  done
  return 1
}
PAPERCONF=$work/papersize "$work/prefix/bin/velk-print" --paper a4 "$work/three.txt" -o "$work/own-a4.pdf"
PAPERCONF=$work/papersize "$work/prefix/bin/velk-print" --paper a3 "$work/three.txt" -o "$work/own-a3.ps"
CONTENT_TYPE=application/vnd.velk-postscript PPD=$work/small.ppd filter "" "$work/own-a3.ps"
cp "$work/out.pdf" "$work/own-fitted.pdf"
# queue, velk-print's options | the page size | the filter's own page 1 it must show
for row in "${queue}a4||595x842|own-a4.pdf" "${queue}small|--paper a3|612x792|own-fitted.pdf"; do
  IFS='|' read -r to options size own <<<"$row"
  read -r -a args <<<"$options"
  name="velk-print ${options:+$options }-d ${to#$queue} on a letter machine"
  if queue_pdf -d "$to" "${args[@]}" "$work/three.txt"; then
    [ "$(page_size "$work/job.pdf")" = "$size" ] && same_page "$work/$own" 1 "$work/job.pdf" 1 &&
      echo "ok   $name: on $size, every line and the header" ||
      fail "$name: page $(page_size "$work/job.pdf"), ink $(box "$work/job.pdf" 1) not $(box "$work/$own" 1)"
  else
    fail "$name: no PDF from the queue: $(cat "$work/lp.err")"
  fi
done
rm -f "/etc/cups/cups-pdf-${queue}a4.conf" "/etc/cups/cups-pdf-${queue}small.conf"

# Through the queue, a job that would run for ever: its limit ends it, and a
# cancel ends it sooner; either way nothing of it runs on.  A failed job
# is aborted (the queue goes on).
lpadmin -h "$work/cups.sock" -p "$queue" -o printer-error-policy=abort-job
left_running() { pgrep -a -f -- "$work/tmp" | grep -v -E 'cupsd|cups-pdf' ; }
nothing_left() {  # nothing_left SECONDS: true once nothing of the job runs (a loaded machine reaps late)
  local i
  for ((i = 0; i < $1 * 10; i++)); do
    [ -z "$(left_running)" ] && return 0
    sleep 0.1
  done
  return 1
}
job_gone() {  # job_gone ID SECONDS: true once the queue no longer holds the job
  local i
  for ((i = 0; i < $2 * 10; i++)); do
    lpstat -h "$work/cups.sock" -o "$queue" 2>/dev/null | grep -q "^$1 " || return 0
    sleep 0.1
  done
  return 1
}
lp -h "$work/cups.sock" -d "$queue" "$work/forever.txt" >/dev/null 2>&1
for ((i = 0; i < 200; i++)); do
  grep -q "time limit of 6 seconds (VELK_TIME_LIMIT)" "$work/log/error_log" && break
  sleep 0.1
done
if grep -q "time limit of 6 seconds (VELK_TIME_LIMIT)" "$work/log/error_log" && nothing_left 10; then
  echo "ok   lp of a job without end: the time limit ends it, the log says so, nothing runs on"
else
  fail "lp of a job without end: $(lpstat -h "$work/cups.sock" -o 2>&1 | head -2) $(left_running | head -2)"
fi
cancel -h "$work/cups.sock" -a "$queue" 2>/dev/null
cupsenable -h "$work/cups.sock" "$queue" 2>/dev/null
id=$(lp -h "$work/cups.sock" -d "$queue" "$work/forever.txt" 2>/dev/null | awk '{ print $4 }')
sleep 1.5
cancel -h "$work/cups.sock" "$id" 2>/dev/null
if job_gone "$id" 10 && nothing_left 10; then
  echo "ok   cancel of a job without end: it ends at once, nothing of it runs on"
else
  fail "cancel of a job without end: $(lpstat -h "$work/cups.sock" -o 2>&1 | head -2) $(left_running | head -2)"
fi
exit $failed
