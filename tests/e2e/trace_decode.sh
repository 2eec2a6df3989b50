# SPDX-License-Identifier: MIT
# Shared by the end-to-end tests that record a trace: decode it with
# tests/support/i2c_decode.sh and compare with a golden file. Source it
# after tmux_session.sh; it skips the test (exit 77) when sigrok-cli is missing.

if ! command -v sigrok-cli >/dev/null 2>&1; then
    echo "SKIP: sigrok-cli is not installed (package sigrok-cli): trace decoding skipped"
    exit 77
fi

# expect_decoded VCD GOLDEN: the decoded trace is tests/e2e/golden/GOLDEN.golden.
expect_decoded() {
    local golden="$E2E_DIR/golden/$2.golden" actual
    actual=$(bash "$E2E_DIR/../support/i2c_decode.sh" "$1")
    [[ "$actual" == "$(cat "$golden")" ]] || fail "decoded trace differs from golden/$2.golden:
$(diff "$golden" <(echo "$actual"))"
}
