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
