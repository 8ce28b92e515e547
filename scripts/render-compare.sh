#!/usr/bin/env bash
# Renders the table of scripts/render-hashes.sh with two builds and prints, per
# rendering, the largest difference between them in 16-bit steps (1/32768 of
# full scale), then the largest of all. For changes that reorder float
# arithmetic after the engine, where the hashes cannot match but the sound must
# stay far below one step of a 16-bit file.
#   scripts/render-compare.sh OLD/orvella-render NEW/orvella-render
# Exits 1 when a rendering is missing from one side or differs in length, or
# when MAX_STEPS is given and some difference exceeds it.
# usage: scripts/render-compare.sh OLD NEW [MAX_STEPS]
set -euo pipefail
[[ $# -ge 2 ]] || { echo "usage: $0 OLD NEW [MAX_STEPS]" >&2; exit 2; }
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# Both builds render at once: the table takes a while.
"$here/render-hashes.sh" "$1" "$work/old" >/dev/null &
old=$!
"$here/render-hashes.sh" "$2" "$work/new" >/dev/null
wait "$old"

python3 - "$work/old" "$work/new" "${3:-}" <<'PY'
import array, os, struct, sys

def samples(path):
    """The float samples of a 32-bit float WAV file, interleaved."""
    with open(path, 'rb') as f:
        data = f.read()
    if data[:4] != b'RIFF' or data[8:12] != b'WAVE':
        sys.exit(f'{path}: not a WAV file')
    at, fmt, body = 12, None, None
    while at + 8 <= len(data):
        tag, size = data[at:at + 4], struct.unpack_from('<I', data, at + 4)[0]
        chunk = data[at + 8:at + 8 + size]
        if tag == b'fmt ':
            fmt = struct.unpack_from('<HHIIHH', chunk)
            if fmt[0] == 0xFFFE:  # extensible: the format code opens the sub-format
                fmt = (struct.unpack_from('<H', chunk, 24)[0],) + fmt[1:]
        elif tag == b'data':
            body = chunk
        at += 8 + size + (size & 1)
    if fmt is None or body is None or fmt[0] != 3 or fmt[5] != 32:
        sys.exit(f'{path}: not 32-bit float')
    values = array.array('f')
    values.frombytes(body[:len(body) // 4 * 4])
    if sys.byteorder != 'little':
        values.byteswap()
    return values

old_dir, new_dir, limit = sys.argv[1], sys.argv[2], sys.argv[3]
names = sorted(set(os.listdir(old_dir)) | set(os.listdir(new_dir)))
worst, worst_name, failed = 0.0, '', False
for name in names:
    label = ' '.join(name[:-4].rsplit('_', 2))
    if not (os.path.exists(os.path.join(old_dir, name)) and os.path.exists(os.path.join(new_dir, name))):
        print(f'{label} missing on one side')
        failed = True
        continue
    a, b = samples(os.path.join(old_dir, name)), samples(os.path.join(new_dir, name))
    if len(a) != len(b):
        print(f'{label} lengths differ: {len(a)} and {len(b)} samples')
        failed = True
        continue
    # A NaN on one side only counts as the largest difference there is.
    steps = max((abs(x - y) if x == x and y == y else 0.0 if x != x and y != y else float('inf')
                 for x, y in zip(a, b)), default=0.0) * 32768.0
    print(f'{label} {steps:.6g}')
    if steps > worst or worst_name == '':
        worst, worst_name = steps, label
print(f'largest: {worst:.6g} steps ({worst_name})')
if failed or (limit and worst > float(limit)):
    sys.exit(1)
PY
