#!/bin/sh
# The end-to-end suite's stand-in web browser: the desktop's handler of
# https links during the run. It only notes the link it was given.
printf '%s\n' "$1" >> "$QV_E2E_OPENED"
