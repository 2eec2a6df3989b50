# decode_i2c VCD: the trace's I2C transactions as sigrok-cli's decoder sees
# them, one "Address write: 20" / "Data read: 0F" line each.
decode_i2c() {
    sigrok-cli -I vcd -i "$1" -P i2c:scl=scl:sda=sda \
        -A i2c=address-read:address-write:data-read:data-write 2>&1 |
        sed 's/^i2c-1: //' | grep -vx -e Read -e Write
}

require_sigrok() {
    if ! command -v sigrok-cli >/dev/null 2>&1; then
        echo "SKIP: sigrok-cli is not installed (package sigrok-cli): trace decoding skipped"
        exit 77
    fi
}
