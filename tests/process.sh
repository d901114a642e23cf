#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Whole-process cases: exit status, standard error, and what reaches standard
# output, for bad command lines and for failing input and output.
set -u
velk=$1
slow_reader=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failed=0

head -c 2000000 /dev/urandom | tr -c 'a-z\n' ' ' >"$work/big.txt"

# check NAME STATUS STDERR STDOUT: compares the run that left $work/out and
# $work/err with the expected status, the exact standard error ('' for none)
# and what standard output must be: "none", "document" (a whole document) or
# "any" (not looked at, for runs whose output went elsewhere).
check() {
  local name=$1 want_status=$2 want_err=$3 want_out=$4 status=$5
  local err
  err=$(cat "$work/err")
  local problems=""
  [ "$status" = "$want_status" ] || problems+=" status $status, not $want_status;"
  [ "$err" = "$want_err" ] || problems+=" stderr '$err', not '$want_err';"
  case $want_out in
    none) [ -s "$work/out" ] && problems+=" standard output not empty;" ;;
    document)
      head -n 1 "$work/out" | grep -qx '%!PS-Adobe-2.0' || problems+=" no document header;"
      [ "$(tail -n 1 "$work/out")" = "showpage restore" ] || problems+=" document not ended;"
      ;;
  esac
  if [ -n "$problems" ]; then
    echo "FAIL $name:$problems"
    failed=1
  else
    echo "ok   $name"
  fi
}

run() {  # run ARGS...: velk with ARGS, standard input from $work/in
  "$velk" "$@" <"$work/in" >"$work/out" 2>"$work/err"
}

printf 'hello\n' >"$work/in"

run; check "a plain run" 0 "" document $?
run -h -help --Help /x -L 30; check "arguments with a minus sign are no options" 0 "" document $?
hint="velk reads text on standard input"
run L; check "L without its value" 2 "velk: option L needs a value ($hint: velk < FILE)" none $?
run P 10 d; check "d without its value" 2 "velk: option d needs a value ($hint: velk < FILE)" none $?
run F; check "F without its value" 2 "velk: option F needs a value ($hint: velk < FILE)" none $?
run S 1; check "S with one value" 2 "velk: option S needs two values ($hint: velk < FILE)" none $?
run x; check "x with no value" 2 "velk: option x needs two values ($hint: velk < FILE)" none $?
run notes.txt
check "a file name taken for an option" 2 \
  "velk: option n needs a value (from \"notes.txt\"; $hint: velk < notes.txt)" none $?
run -o README.md
check "a file name for two values" 2 \
  "velk: option R needs a value (from \"README.md\"; $hint: velk < README.md)" none $?
run $'list\033[2J\n'
check "control bytes in an argument stay on one line" 2 \
  "velk: option l needs a value (from \"list?[2J?\"; $hint: velk < list?[2J?)" none $?

# Values that are no numbers, or numbers no printer can print with, are
# refused; the ones beside them are taken.
# arguments (| between them) | status | standard error
value_cases=(
  "draft.txt|notes.txt|2|velk: option d needs a number, not \"notes.txt\" (from \"draft.txt\"; $hint: velk < draft.txt)"
  "paper.txt|notes.txt|2|velk: option p needs a number, not \"notes.txt\" (from \"paper.txt\"; $hint: velk < paper.txt)"
  "chapters.txt|notes.txt|2|velk: option c needs a number, not \"notes.txt\" (from \"chapters.txt\"; $hint: velk < chapters.txt)"
  "P|notes|2|velk: option P needs a number, not \"notes\""
  "Left|notes|2|velk: option L needs a number, not \"notes\" (from \"Left\")"
  "P|../notes|2|velk: option P needs a number, not \"../notes\" ($hint: velk < ../notes)"
  "L30|P|10|2|velk: option L needs a number, not \"P\" (from \"L30\"; a value is an argument of its own)"
  "X|0|y|2|velk: option X needs a number, not \"y\""
  "S|inf|1|2|velk: option S needs a number, not \"inf\""
  "P|0|2|velk: option P 0: the type size reads as 0, and no printer can print that"
  "P|65536|2|velk: option P 65536: the type size reads as 0, and no printer can print that"
  "C|0|2|velk: option C 0: the tab width reads as 0, and no printer can print that"
  "S|0|1|2|velk: option S 0: the scale factor is not within 0.01 to 100, of either sign, where printers print"
  "S|1e-400|1|2|velk: option S 1e-400: the scale factor is not within 0.01 to 100, of either sign, where printers print"
  "S|1|1e39|2|velk: option S 1e39: the scale factor is not within 0.01 to 100, of either sign, where printers print"
  "P|10pt|0|"
  "L|-5|0|"
  "-L|30|0|"
  "D|0|0|"
  "S|0.01|-100|0|"
)
for row in "${value_cases[@]}"; do
  IFS='|' read -r -a fields <<<"$row|"
  n=${#fields[@]}
  want_err=${fields[n - 1]}
  want_status=${fields[n - 2]}
  arguments=("${fields[@]:0:n-2}")
  run "${arguments[@]}"
  status=$?
  [ "$want_status" = 0 ] && out=document || out=none
  check "velk ${arguments[*]}" "$want_status" "$want_err" "$out" $status
done
# The file name hint looks at the file: a name without a dot that exists.
: >"$work/plain"
(cd "$work" && "$velk" P plain <in >out 2>err)
check "a file without a dot taken for a value" 2 \
  "velk: option P needs a number, not \"plain\" ($hint: velk < plain)" none $?

# --help and --version read nothing and print only their text.
printf 'text that stays\n' >"$work/unread"
for request in --help --version; do
  { "$velk" P 10 "$request" L 5 >"$work/out" 2>"$work/err"; echo "status $?" >"$work/status"; cat >"$work/rest"; } <"$work/unread"
  problems=""
  [ "$(cat "$work/status")" = "status 0" ] || problems+=" $(cat "$work/status");"
  [ -s "$work/err" ] && problems+=" standard error '$(cat "$work/err")';"
  cmp -s "$work/rest" "$work/unread" || problems+=" standard input was read;"
  grep -q '%!PS' "$work/out" && problems+=" a document was written;"
  case $request in
    --help)
      for line in "Usage: velk [LETTER VALUE]... < TEXT > DOCUMENT" "  C width    tab column width, from the left margin       56" \
        "More in the manual: man velk"; do
        grep -qxF -- "$line" "$work/out" || problems+=" no line '$line';"
      done
      # every prologue, and their folder: installed, or the source tree's
      grep -qE '^The prologues to put before a text, in /.*/(velk|prologues):$' "$work/out" || problems+=" no prologue folder;"
      named=$(sed -n '/^The prologues/,/\.$/p' "$work/out" | tail -n +2 | tr -d '.' | tr '\n' ',' | tr ',' '\n' | tr -d ' ' | grep . | sort | tr '\n' ' ')
      [ "$named" = "$(ls "$(dirname "$0")/../prologues" | grep -v '\.theme$' | sort | tr '\n' ' ')" ] || problems+=" prologues named: $named;"
      # (but the lines that name the folder, as long as its path is)
      folder=$(sed -n 's/^The prologues to put before a text, in \(.*\):$/\1/p' "$work/out")
      [ "$(grep -v -F -- "$folder" "$work/out" | wc -L)" -le 80 ] || problems+=" lines wider than 80 columns;"
      ;;
    --version) [ "$(cat "$work/out")" = $'velk 2.2\nLicence: MIT' ] || problems+=" prints '$(cat "$work/out")';" ;;
  esac
  [ -z "$problems" ] && echo "ok   velk $request" || { echo "FAIL velk $request:$problems"; failed=1; }
done
"$velk" --help >/dev/full 2>"$work/err"
check "velk --help into a full disk" 1 "velk: write error: No space left on device" any $?

run F 0123456789012345678901234567890123456789
check "a font name of 40 characters" 2 "velk: font name too long: at most 39 characters" none $?
run F 012345678901234567890123456789012345678; check "a font name of 39 characters" 0 "" document $?
run F 'Courier F(INJECTED)= %'
check "a font name with code in it" 2 \
  "velk: font name is not a PostScript name: Courier F(INJECTED)= %" none $?
run F 'Times Roman'
check "a font name with a space" 2 "velk: font name is not a PostScript name: Times Roman" none $?
run F Times-Roman; check "a font name" 0 "" document $?

# A run whose standard output is its own input would read its own document.
cp "$work/in" "$work/same"
"$velk" <"$work/same" >>"$work/same" 2>"$work/err"
status=$?
cmp -s "$work/in" "$work/same" || echo "the file was changed" >>"$work/err"
: >"$work/out"
check "standard output appends to standard input" 1 "velk: input file is output file" none $status
"$velk" <"$work/same" >"$work/same" 2>"$work/err"
status=$?
cp "$work/same" "$work/out"
check "standard output empties standard input" 1 "velk: input file is output file" none $status

# At a terminal, one line after the header says how to end the input, and
# one after the document that it is PostScript: the last line on the screen.
if command -v script >/dev/null; then
  stdin_note="velk: reading text from the terminal; end it with Ctrl-D (velk takes no file names: velk < FILE)"
  stdout_note="velk: PostScript for a printer or a file: velk < FILE | lp, velk < FILE > FILE.ps"
  script -q -e -c "'$velk' >'$work/out' 2>'$work/err'" /dev/null </dev/null >/dev/null
  check "standard input a terminal" 0 "$stdin_note" document $?
  script -q -e -c "'$velk' <'$work/in' 2>'$work/err'" /dev/null </dev/null >/dev/null
  check "standard output a terminal" 0 "$stdout_note" any $?
  script -q -e -c "'$velk'" "$work/typescript" </dev/null >/dev/null
  status=$?
  tr -d '\r' <"$work/typescript" | sed -n '/^%% \*\*NOTE:/,/^velk: PostScript/p' >"$work/screen"
  : >"$work/err"
  printf '%s\n' "%% **NOTE:Control Z, Enter -  will stop VELK input from keyboard**" "$stdin_note" \
    "showpage restore" "$stdout_note" | cmp -s - "$work/screen" ||
    echo "the screen after the header: $(cat "$work/screen")" >"$work/err"
  check "both at a terminal: how to end after the header, what it is last" 0 "" any $status
else
  echo "FAIL standard input a terminal: script not found (Debian package bsdutils)"
  failed=1
fi

"$velk" <"$work" >"$work/out" 2>"$work/err"
check "standard input a directory" 1 "velk: read error: Is a directory" document $?
"$velk" <&- >"$work/out" 2>"$work/err"
check "standard input closed" 1 "velk: read error: Bad file descriptor" document $?

"$velk" <"$work/in" >/dev/full 2>"$work/err"
check "standard output full" 1 "velk: write error: No space left on device" any $?
"$velk" <"$work/in" >&- 2>"$work/err"
check "standard output closed" 1 "velk: write error: Bad file descriptor" any $?
bash -c 'trap "" PIPE; "$0" <"$1" 2>"$2" | head -c 10 >/dev/null; exit "${PIPESTATUS[0]}"' \
  "$velk" "$work/big.txt" "$work/err"
check "a closed pipe, SIGPIPE ignored" 1 "velk: write error: Broken pipe" any $?
: >"$work/out"
bash -c '"$0" <"$1" 2>"$2" | head -c 10 >/dev/null; exit "${PIPESTATUS[0]}"' \
  "$velk" "$work/big.txt" "$work/err"
status=$?
# A shell cannot undo a SIGPIPE that was ignored when it started (SigIgn bit 13).
ignored=$(awk '/^SigIgn:/ { print $2 }' /proc/$$/status)
if (((16#$ignored >> 12) & 1)); then
  check "a closed pipe, SIGPIPE ignored by the caller" 1 "velk: write error: Broken pipe" any $status
else
  check "a closed pipe ends velk by SIGPIPE, as any filter" 141 "" any $status
fi

# Short writes and EAGAIN on a slowly read pipe are finished, never dropped.
"$velk" <"$work/big.txt" >"$work/direct.ps"
"$slow_reader" "$velk" <"$work/big.txt" >"$work/out" 2>"$work/err"
status=$?
cmp -s "$work/out" "$work/direct.ps" || echo "differs from the direct run" >>"$work/err"
check "a slowly read, non-blocking pipe" 0 "" document $status

# Streaming: with standard input a pipe that stays open, the header arrives
# before any input is written, a line's statement while the pipe is still
# open, and the document's end once it closes.  The reads wait for data; their
# timeout only keeps a broken build from hanging the suite.
streaming() {
  local line
  coproc VELK { "$velk" 2>/dev/null; }
  local from=${VELK[0]} to=${VELK[1]}
  while read -r -t 20 line <&"$from"; do
    [[ $line == "%% **NOTE:"* ]] && break
  done
  [[ $line == "%% **NOTE:"* ]] || { echo "no whole header before any input"; return; }
  printf 'hello\n' >&"$to"
  read -r -t 20 line <&"$from"
  [ "$line" = "(hello) show newline" ] || { echo "line not written while the pipe is open: '$line'"; return; }
  exec {to}>&-
  read -r -t 20 line <&"$from"
  [ "$line" = "showpage restore" ] || { echo "document not ended at the end of input: '$line'"; return; }
  wait "$VELK_PID" || echo "status $?"
}
streaming >"$work/err" 2>&1
: >"$work/out"
check "streaming through an open pipe" 0 "" any 0

exit $failed
