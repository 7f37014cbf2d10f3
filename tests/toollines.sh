#!/usr/bin/env bash
# The developer tools' command lines (tools/ToolLine.h): --help prints the
# usage and ends with 0; an unknown option, or a name that begins with '-',
# is refused on standard error with status 2; none of them makes a file.
# Arguments: the tools.
set -euo pipefail
scratch="$(mktemp -d)"
trap 'rm -rf "$scratch"' EXIT
failed=0
fail() {
  echo "FAIL: $*"
  failed=1
}

export QT_QPA_PLATFORM=offscreen
for tool in "$@"; do
  name="$(basename "$tool")"
  # status, what standard output and standard error begin with, the arguments
  while IFS='|' read -r status out err arguments; do
    work="$scratch/work"
    mkdir "$work"
    read -ra words <<<"$arguments"
    actual=0
    (cd "$work" && "$tool" "${words[@]}" >"$scratch/out" 2>"$scratch/err") || actual=$?
    [ "$actual" -eq "$status" ] || fail "$name $arguments: status $actual"
    [[ "$(cat "$scratch/out")" == "$out"* ]] || fail "$name $arguments: printed \"$(cat "$scratch/out")\""
    [[ "$(cat "$scratch/err")" == "$err"* ]] || fail "$name $arguments: told \"$(cat "$scratch/err")\""
    [ -z "$(ls -A "$work")" ] || fail "$name $arguments: made $(ls -A "$work")"
    rm -rf "$work"
  done <<EOF_CASES
0|usage: $name ||--help
0|usage: $name ||films.mdb -h
2||$name: unknown option --bogus|--bogus films.mdb out
2||$name: unknown option --bogus|films.mdb out --bogus
2||$name: unknown option -films.mdb|-films.mdb out
2||$name: unknown option --bogus|--help --bogus
EOF_CASES
done
[ "$failed" -eq 0 ] && echo "toollines: $# tools, every case passed"
exit "$failed"
