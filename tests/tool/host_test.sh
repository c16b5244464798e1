# shellcheck shell=bash
# What the tests run on the host beside the Windows build share; each sources it first:
#   . host_test.sh
# gives a scratch folder $work, made the current folder and removed at the end (after the steps
# added with at_exit, last added first), and fail TEXT, which ends the test as failed.
set -euo pipefail
work=$(mktemp -d)
exit_steps=()
at_exit() { exit_steps=("$1" "${exit_steps[@]}"); }
end_test() {
    local step
    for step in "${exit_steps[@]}"; do
        eval "$step" || true
    done
    rm -rf "$work"
}
trap end_test EXIT
cd "$work"

fail() {
    echo "FAIL: $*" >&2
    exit 1
}
