#!/usr/bin/env bash
# Runs a program and compares its exit code, standard output and standard
# error with what is expected (each output without its final line break).
#   expect.sh CODE STDOUT STDERR STDIN PROGRAM [ARGS...]
# STDIN is fed to the program; pass "" to give it an empty standard input.
set -u
expected_code=$1 expected_out=$2 expected_err=$3 input=$4
shift 4
err_file=$(mktemp)
trap 'rm -f "$err_file"' EXIT
out=$(printf '%s' "$input" | "$@" 2>"$err_file")
code=$?
err=$(cat "$err_file")
status=0
if [[ "$code" != "$expected_code" ]]; then echo "exit code: got $code, expected $expected_code"; status=1; fi
if [[ "$out" != "$expected_out" ]]; then printf 'stdout: got [%s]\n        expected [%s]\n' "$out" "$expected_out"; status=1; fi
if [[ "$err" != "$expected_err" ]]; then printf 'stderr: got [%s]\n        expected [%s]\n' "$err" "$expected_err"; status=1; fi
exit $status
