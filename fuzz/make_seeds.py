#!/usr/bin/env python3
"""make_seeds.py: writes the seed corpora of the fuzzers into fuzz/corpus.

fuzz_abi seeds are call sequences in the harness's input encoding (read front
to back, see fuzz_abi.cpp):
  call   = op [k] count nulls array(inA) array(inB) array(inC) [token]
  op     = function (0 FeedA, 1 FeedB, 2 GetSig) + 0x80 to inject a fault
           (+ 0x40: keep failing); k = the failing allocation - 1 (1 to 16;
           a byte of 240 and above fails allocation byte + 1)
  count  = byte: < 24 a special count, < 96 the cached count, < 128 near it,
           else a fresh count in a u32 (1..400, or 1..3000 for 250 and above)
  nulls  = pointer i (out, inA, inB, inC) is null when bits i and i + 4 are set
  array  = style seed(u32) [raw floats for style 4], for a non-null array of n > 0
  token  = kind position(u32) [raw float for kind 6], GetSig with inB, n > 0
fuzz_bars seeds are bar files: a CSV cut from data/, a .day file made from it,
and a GBK text export.

The corpus also keeps inputs the fuzzers found defects with (regress_*); this
script leaves them alone.
"""
import os
import struct

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)

FEED_A, FEED_B, GET_SIG = 0, 1, 2
WALK, WALK_SOME, CONST, RAW, SPECIALS, TIES, RAMP = 0, 0x10 | 1, 3, 4, 5, 6, 7


def count_fresh(n):
    return bytes([128]) + struct.pack('<I', n - 1)  # 1 + u32 % 400


def count_cached():
    return bytes([24])


def array(style, seed, n=0, raw=None):
    out = bytes([style]) + struct.pack('<I', seed)
    if style % 8 == RAW:
        out += raw if raw is not None else b''
    return out


def feed(fn, count, styles, nulls=0, fault=None):
    op = fn | (0x80 + (0x40 if fault and fault[1] else 0) if fault else 0)
    out = bytes([op]) + (bytes([fault[0] - 1]) if fault else b'') + count + bytes([nulls])
    for st, seed in styles:
        out += array(st, seed)
    return out


def request(count, position, frac=0, req=(WALK, 7), nulls=0, fault=None, kind=None):
    """GetSig of a table position (1..36) with inA a walk; inC a constant."""
    op = GET_SIG | (0x80 + (0x40 if fault and fault[1] else 0) if fault else 0)
    out = bytes([op]) + (bytes([fault[0] - 1]) if fault else b'') + count + bytes([nulls])
    if not (nulls & 0x22) == 0x22:
        out += array(*req)
    if not (nulls & 0x44) == 0x44:
        out += array(WALK, 3)
    if not (nulls & 0x88) == 0x88:
        out += array(CONST, 5)
    t = kind if kind is not None else (frac << 3)
    out += bytes([t]) + struct.pack('<I', position - 1)
    return out


def empty_request(special):
    """GetSig with a count of 0 or below: no values, no token."""
    return bytes([GET_SIG, special, 0])


def chart(n, seed):
    return (feed(FEED_A, count_fresh(n), [(WALK, seed), (WALK, seed + 1), (WALK, seed + 2)]) +
            feed(FEED_B, count_cached(), [(WALK, seed + 3), (WALK, seed + 4), (WALK, seed + 5)]))


def abi_seeds():
    s = {}
    s['evaluation'] = chart(260, 11) + b''.join(
        request(count_cached(), p) for p in (1, 8, 19, 24, 29, 30, 35, 36))
    s['growth_and_feedb_alone'] = (
        chart(120, 21) + request(count_cached(), 2) + chart(300, 31) + request(count_cached(), 3) +
        feed(FEED_B, count_cached(), [(WALK_SOME, 41), (SPECIALS, 42), (WALK, 43)]) +
        request(count_cached(), 3) + request(count_cached(), 33))
    s['shrink_and_mismatch'] = (
        chart(200, 51) + feed(FEED_A, count_fresh(50), [(WALK, 1), (WALK, 2), (WALK, 3)]) +
        request(count_fresh(200), 1) + request(count_fresh(49), 1) + request(count_fresh(51), 29) +
        request(count_cached(), 29))
    s['odd_values_everywhere'] = (
        feed(FEED_A, count_fresh(64), [(SPECIALS, 1), (WALK_SOME, 2), (TIES, 3)]) +
        feed(FEED_B, count_cached(), [(RAW, 4), (CONST | 0x40, 5), (RAMP | 0x10, 6)]) +
        request(count_cached(), 7) + request(count_cached(), 31, req=(SPECIALS, 9)) +
        request(count_cached(), 16, kind=6) + struct.pack('<f', float('nan')))
    s['null_arrays'] = (
        feed(FEED_A, count_fresh(30), [(WALK, 1)], nulls=0xCC) +
        feed(FEED_B, count_cached(), [], nulls=0xEE) + request(count_cached(), 5) +
        request(count_cached(), 25, nulls=0x22) + request(count_cached(), 6, nulls=0x11))
    s['counts_zero_and_negative'] = (
        chart(40, 61) + feed(FEED_A, bytes([0]), []) + empty_request(0) + empty_request(1) +
        empty_request(3) + feed(FEED_A, bytes([3]), []) + request(count_cached(), 1))
    s['faults'] = (
        feed(FEED_A, count_fresh(90), [(WALK, 1), (WALK, 2), (WALK, 3)], fault=(1, False)) +
        feed(FEED_B, count_cached(), [(WALK, 4), (WALK, 5), (WALK, 6)], fault=(2, False)) +
        chart(90, 71) + request(count_cached(), 1, fault=(3, False)) +
        request(count_cached(), 1, fault=(40, True)) + request(count_cached(), 1) +
        request(count_cached(), 30, fault=(8, False)) + request(count_cached(), 32, fault=(1, True)))
    s['near_tokens'] = chart(25, 81) + b''.join(
        request(count_cached(), p, kind=k) for p, k in
        ((1, 4), (36, 4 | 8), (12, 4 | 16), (20, 5), (20, 5 | 8 * 17), (3, 7 | 8 * 3), (9, 3 << 3)))
    return s


def csv_rows(path, count):
    with open(path, encoding='utf-8') as f:
        lines = f.read().splitlines()
    return lines[0], lines[1:1 + count]


def day_file(rows):
    out = b''
    for r in rows:
        d, o, h, l, c, v, a = r.split(',')
        ymd = int(d.replace('-', ''))
        prices = [round(float(x) * 100) for x in (o, h, l, c)]
        out += struct.pack('<i4ifii', ymd, *prices, float(a), int(float(v)), 0)
    return out


def text_export(rows):
    lines = ['600000 浦发银行 日线 前复权', '', '      日期\t    开盘\t    最高\t    最低\t    收盘\t    成交量\t    成交额']
    for r in rows:
        d, o, h, l, c, v, a = r.split(',')
        lines.append('\t'.join([d.replace('-', '/'), o, h, l, c, v, a]))
    lines.append('数据来源:通达信')
    return ('\r\n'.join(lines) + '\r\n').encode('gbk')


def bars_seeds():
    header, rows = csv_rows(os.path.join(ROOT, 'data', '600000.SH.day.csv'), 40)
    mheader, mrows = csv_rows(os.path.join(ROOT, 'data', '600000.SH.1min.csv'), 20)
    return {
        'day.csv': ('\n'.join([header] + rows) + '\n').encode(),
        'minute.csv': ('\r\n'.join([mheader] + mrows) + '\r\n').encode(),
        'sh600000.day': day_file(rows),
        'export.txt': text_export(rows),
    }


def write(kind, seeds):
    folder = os.path.join(HERE, 'corpus', kind)
    os.makedirs(folder, exist_ok=True)
    for name, data in seeds.items():
        with open(os.path.join(folder, name), 'wb') as f:
            f.write(data)


if __name__ == '__main__':
    write('fuzz_abi', abi_seeds())
    write('fuzz_bars', bars_seeds())
