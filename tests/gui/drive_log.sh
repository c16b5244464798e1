# Shared by the scripts that drive the window program with the test plugin (windows_driver.cpp),
# which writes what it saw to $tmp/drive.log. Sourced; $tmp is the caller's temporary folder.
fail() {
    echo "FAIL: $*" >&2
    [ -f "$tmp/drive.log" ] && sed 's/^/  drive.log: /' "$tmp/drive.log" >&2
    exit 1
}
expect_line() {
    grep -qxF -- "$1" <(tr -d '\r' <"$tmp/drive.log") || fail "no line '$1'"
}
