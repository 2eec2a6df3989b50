# SPDX-License-Identifier: MIT
# Shared by the end-to-end tests that record a trace: decode it with
# sigrok-cli's I2C decoder and compare with a golden file. Source it after
# tmux_session.sh; it skips the test (exit 77) when sigrok-cli is missing.

if ! command -v sigrok-cli >/dev/null 2>&1; then
    echo "SKIP: sigrok-cli is not installed (package sigrok-cli): trace decoding skipped"
    exit 77
fi

# decode_i2c VCD: the trace's I2C transactions, one "Address write: 20" /
# "Data read: 0F" line each.
decode_i2c() {
    sigrok-cli -I vcd -i "$1" -P i2c:scl=scl:sda=sda \
        -A i2c=address-read:address-write:data-read:data-write 2>&1 |
        sed 's/^i2c-1: //' | grep -vx -e Read -e Write
}

# expect_decoded VCD GOLDEN: the decoded trace is tests/e2e/golden/GOLDEN.
expect_decoded() {
    local golden="$E2E_DIR/golden/$2" actual
    actual=$(decode_i2c "$1")
    [[ "$actual" == "$(cat "$golden")" ]] || fail "decoded trace differs from golden/$2:
$(diff "$golden" <(echo "$actual"))"
}
