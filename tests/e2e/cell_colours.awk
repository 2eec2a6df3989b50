# SPDX-License-Identifier: MIT
# Reads `tmux capture-pane -p -e` and prints one line per visible character:
# ROW COL CHAR FG BG FLAGS, FG and BG as SGR numbers (39/49 the default),
# FLAGS "-" or any of b (bold), k (blink) and r (reverse). tmux writes only
# the changes, so the state carries across lines.
BEGIN { fg = 39; bg = 49; bold = 0; blink = 0; reverse = 0; row = 0 }

function sgr(params,    n, p, i) {
    if (params == "") params = "0"
    n = split(params, p, ";")
    for (i = 1; i <= n; i++) {
        if (p[i] == 0) { fg = 39; bg = 49; bold = 0; blink = 0; reverse = 0 }
        else if (p[i] == 1) bold = 1
        else if (p[i] == 22) bold = 0
        else if (p[i] == 5) blink = 1
        else if (p[i] == 25) blink = 0
        else if (p[i] == 7) reverse = 1
        else if (p[i] == 27) reverse = 0
        else if (p[i] == 38) { fg = "38;" p[i+1] ";" p[i+2]; i += 2 }
        else if (p[i] == 48) { bg = "48;" p[i+1] ";" p[i+2]; i += 2 }
        else if ((p[i] >= 30 && p[i] <= 37) || (p[i] >= 90 && p[i] <= 97) || p[i] == 39) fg = p[i]
        else if ((p[i] >= 40 && p[i] <= 47) || (p[i] >= 100 && p[i] <= 107) || p[i] == 49) bg = p[i]
    }
}

{
    row++
    col = 0
    line = $0
    while (length(line) > 0) {
        if (match(line, /^\033\[[0-9;]*m/)) {
            sgr(substr(line, 3, RLENGTH - 3))
            line = substr(line, RLENGTH + 1)
            continue
        }
        if (match(line, /^\033[^m]*m/)) { line = substr(line, RLENGTH + 1); continue }
        c = substr(line, 1, 1)
        line = substr(line, 2)
        col++
        if (c == " ") continue
        flags = (bold ? "b" : "") (blink ? "k" : "") (reverse ? "r" : "")
        print row, col, c, fg, bg, (flags == "" ? "-" : flags)
    }
}
