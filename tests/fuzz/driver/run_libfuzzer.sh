#!/bin/sh
# run_libfuzzer.sh FUZZER RUNS SEEDS: replays the seed folder SEEDS through a
# libFuzzer target and tries RUNS new inputs. libFuzzer adds every new input
# it keeps to its first corpus folder, so an empty folder of this run's own
# comes first: the seeds in the source tree stay as they are, and every run
# starts from the same ones.
scratch=$(mktemp -d) || exit 1
"$1" -runs="$2" "$scratch" "$3"
status=$?
rm -rf "$scratch"
exit $status
