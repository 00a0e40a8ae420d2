#!/bin/sh
# A compiler launcher that appends, per compile, its CPU seconds (user,
# system), peak memory (KiB), wall seconds and source file to
# $KORVEL_COMPILE_LOG. Used by scripts/compile-cost.sh.
log=${KORVEL_COMPILE_LOG:?KORVEL_COMPILE_LOG names the log file}
src=""
prev=""
for a in "$@"; do
  [ "$prev" = "-c" ] && src=$a
  prev=$a
done
exec /usr/bin/time -a -o "$log" -f "%U %S %M %e $src" "$@"
