# The checks of the end-to-end scripts, one result line each; sourced:
#   . scripts/check-lib.sh
#   check WHAT COMMAND...   runs COMMAND: "ok: WHAT", or "FAIL: WHAT" and
#                           one more in $failures
#   contains TEXT PART      whether TEXT holds PART (a fixed string)
# shellcheck shell=bash
failures=0
check() {
  local what=$1
  shift
  if "$@"; then
    echo "ok: $what"
  else
    echo "FAIL: $what"
    failures=$((failures + 1))
  fi
}
contains() { grep -qF -- "$2" <<<"$1"; }

# check_registration REGISTRY: the registration data of the Windows service
# Service1 in REGISTRY, the output of
#   reg query HKLM\System\CurrentControlSet\Services\Service1
check_registration() {
  local registry=$1
  value() { awk -v name="$1" '$1 == name { print $3 }' <<<"$registry"; }
  check "display name TALOXSprawdzarka" \
    test "$(value DisplayName)" = TALOXSprawdzarka
  check "own process, not interactive (Type 0x10)" test "$(value Type)" = 0x10
  check "automatic start (Start 0x2)" test "$(value Start)" = 0x2
  check "normal error severity (ErrorControl 0x1)" \
    test "$(value ErrorControl)" = 0x1
}

# check_recovery_actions REGISTRY: the recovery actions in Service1's key
# (REGISTRY as for check_registration), as Windows keeps them: the
# FailureActions value (reset period 1 day, three actions, each a restart,
# type 1, after 10 s) and the flag that applies them to failed starts.
check_recovery_actions() {
  local registry=$1
  local restart=0100000010270000
  value() { awk -v name="$1" '$1 == name { print $3 }' <<<"$registry"; }
  check "recovery: restart after 10 s, every time (FailureActions)" \
    test "$(value FailureActions)" = \
    "8051010000000000000000000300000014000000$restart$restart$restart"
  check "recovery: after a failed start too (FailureActionsOnNonCrashFailures)" \
    test "$(value FailureActionsOnNonCrashFailures)" = 0x1
}
not_found() { ! "$@" >/dev/null 2>&1; }
