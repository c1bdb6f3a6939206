#!/usr/bin/env bash
# Command lines of the golden-file generators in tools/golden/: --help prints help, a wrong
# command line gives the usage error with status 2, and neither writes a single file; the
# archive checker still takes a password that starts with '-'.
# Usage: golden_args.sh
set -u

here=$(cd "$(dirname "$0")" && pwd)
source_dir=$(cd "$here/../.." && pwd)
command -v python3 >/dev/null || { echo "python3 is needed" >&2; exit 77; }

work=$(mktemp -d "${TMPDIR:-/tmp}/sc_golden_XXXXXX")
trap 'rm -rf "$work"' EXIT
# The generators run as copies in a scratch tree: their default output folders lie beside them,
# so whatever they write, by default or into the working folder, shows up in this tree.
tree=$work/tree
mkdir -p "$tree/tools/golden" "$tree/run"
cp "$source_dir"/tools/golden/make_*.py "$tree/tools/golden/"
cp "$source_dir/tests/data/archive210/one5_aes256.ivc" "$tree/one5.ivc"
cd "$tree/run" || exit 1
out=$work/out.txt
err=$work/err.txt
snapshot() { (cd "$tree" && find . -printf '%y %p %s %T@\n' | sort); }
before=$(snapshot)

failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }

# status | expected output | generator and arguments
#   help: help on standard output; usage: the usage error on standard error;
#   anything else: the exact standard output (\t for a tab).
cases='
0|help|make_archives.py --help
0|help|make_archives.py -h
0|help|make_legacy.py --help
0|help|make_history.py --help
2|usage|make_archives.py --bogus
2|usage|make_legacy.py --bogus
2|usage|make_history.py --bogus
2|usage|make_archives.py --check
2|usage|make_archives.py --check ../one5.ivc
2|usage|make_archives.py --check ../one5.ivc golden extra
2|usage|make_archives.py out --check ../one5.ivc golden
2|usage|make_archives.py out extra
2|usage|make_legacy.py out extra
2|usage|make_history.py out
0|hello.txt\t5\taaf4c61ddcc5e8a2dabede0f3b482cd9aea9434d|make_archives.py --check ../one5.ivc golden
1|bad archive: wrong password|make_archives.py --check ../one5.ivc -golden
'

while IFS='|' read -r want expect command; do
    [ -n "$command" ] || continue
    read -ra args <<<"$command"
    generator=${args[0]}
    python3 "$tree/tools/golden/$generator" "${args[@]:1}" >"$out" 2>"$err"
    got=$?
    [ "$got" -eq "$want" ] || fail "$command exited $got, expected $want ($(cat "$err"))"
    case $expect in
    help)
        head -n 1 "$out" | grep -q "^usage: $generator" || fail "$command: no help: $(cat "$out")"
        [ ! -s "$err" ] || fail "$command wrote to standard error: $(cat "$err")"
        ;;
    usage)
        [ ! -s "$out" ] || fail "$command wrote to standard output: $(cat "$out")"
        if ! head -n 1 "$err" | grep -q "^usage: $generator" ||
            ! grep -q "^$generator: error: " "$err"; then
            fail "$command: not a usage error: $(cat "$err")"
        fi
        ;;
    *)
        [ "$(cat "$out")" = "$(printf '%b' "$expect")" ] ||
            fail "$command printed '$(cat "$out")', expected '$expect'"
        ;;
    esac
    after=$(snapshot)
    [ "$after" = "$before" ] ||
        fail "$command wrote files: $(diff <(echo "$before") <(echo "$after") | head -n 5)"
    before=$after
done <<<"$cases"

if [ "$failures" -ne 0 ]; then
    echo "$failures failure(s)" >&2
    exit 1
fi
echo "golden_args: all passed"
