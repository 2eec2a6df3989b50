# SPDX-License-Identifier: MIT
# Runs in the test's tmux pane: records the tty settings before and after the
# command and its exit status, then stands in for the shell prompt.
dir=$1
export TERM=$2
shift 2
stty -g >"$dir/before"
"$@"
echo $? >"$dir/rc"
stty -g >"$dir/after.tmp" && mv "$dir/after.tmp" "$dir/after"
echo "PROMPT-BACK"
exec sleep 600
