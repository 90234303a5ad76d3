#!/usr/bin/env bash
# Checks that each program given is linked as a network client should be: position-independent
# (ELF type DYN), full RELRO (a GNU_RELRO segment and BIND_NOW), with the stack protector and the
# fortified C library calls in it. Prints what each lacks; exits 1 if any lacks something.
#   tools/check-hardening.sh PROGRAM...
set -uo pipefail
if [ $# -eq 0 ]; then
  echo "usage: tools/check-hardening.sh PROGRAM..." >&2
  exit 2
fi
failed=0
for program in "$@"; do
  if [ ! -f "$program" ]; then
    echo "$program: no such file" >&2
    failed=1
    continue
  fi
  lacks=()
  header=$(readelf -hW "$program" 2>/dev/null) || { echo "$program: not an ELF file" >&2; failed=1; continue; }
  grep -qE '^ *Type: +DYN ' <<<"$header" || lacks+=("position independence (ELF type DYN)")
  readelf -lW "$program" | grep -qE '^ *GNU_RELRO ' || lacks+=("a GNU_RELRO segment")
  dynamic=$(readelf -dW "$program")
  grep -qE '\(FLAGS\).*BIND_NOW|\(FLAGS_1\).*\bNOW\b|\(BIND_NOW\)' <<<"$dynamic" || lacks+=("BIND_NOW")
  symbols=$(readelf --dyn-syms -W "$program")
  grep -qE ' __stack_chk_fail(@|$)' <<<"$symbols" || lacks+=("the stack protector (__stack_chk_fail)")
  grep -qE ' __[a-z0-9_]+_chk(@|$)' <<<"$(grep -v __stack_chk_fail <<<"$symbols")" ||
    lacks+=("fortified calls (__*_chk)")
  if [ ${#lacks[@]} -gt 0 ]; then
    failed=1
    for what in "${lacks[@]}"; do echo "$program: lacks $what" >&2; done
  else
    echo "$program: position-independent, full RELRO, stack protector, fortified"
  fi
done
exit "$failed"
