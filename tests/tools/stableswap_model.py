#!/usr/bin/env python3
"""Independent model of the StableSwap integer rules, using unbounded Python integers.

Every 128-bit rule is applied explicitly (saturation, the one wrapping addition in the D
denominator, the modular product of the two-step multiply), so this model shares no code or
tricks with the C++ implementation. Run it to print the expected-values tables that
src/core/stableswap_test.cpp embeds:

    python3 tests/tools/stableswap_model.py

With --verify it checks instead that src/core/stableswap_test.cpp holds every row of the
current tables (exit status 1 and the missing rows otherwise). With --check it also asserts that the tables cover the interesting paths (a saturated product,
a wrapped denominator, the two-step fallback and non-convergence).
"""

import sys

U64_MAX = (1 << 64) - 1
U128_MOD = 1 << 128
U128_MAX = U128_MOD - 1
ITERATIONS = 255

# Which rare paths the cases below reached; filled while the tables are computed.
seen = set()


def sat128(v):
    if v > U128_MAX:
        seen.add("saturate")
        return U128_MAX
    return v


def step(p, d, q):
    """(p * d) / q when the product fits in 128 bits, else (p / q) * d modulo 2^128."""
    if p * d <= U128_MAX:
        return (p * d) // q
    seen.add("step_fallback")
    return ((p // q) * d) % U128_MOD


def compute_d(x, y, amp):
    s = x + y
    if s == 0:
        return 0
    if x == 0 or y == 0:
        return s
    ann = amp * 4
    ann_s = sat128(ann * s)
    d = s
    for _ in range(ITERATIONS):
        d_p = step(d, d, 2 * x)
        d_p = step(d_p, d, 2 * y)
        numerator = sat128(sat128(ann_s + sat128(2 * d_p)) * d)
        left = max(sat128(ann * d) - d, 0)
        total = left + sat128(3 * d_p)
        if total > U128_MAX:
            seen.add("wrap")
        denominator = total % U128_MOD
        if denominator == 0:
            return 0
        d_new = numerator // denominator
        if abs(d_new - d) <= 1:
            return d_new
        d = d_new
    seen.add("d_no_converge")
    return 0


def compute_amount_out(reserve_in, reserve_out, amount_in, amp):
    if reserve_in == 0 or reserve_out == 0 or amount_in == 0:
        return 0
    if amp == 0:
        amp = 1
    d = compute_d(reserve_in, reserve_out, amp)
    if d == 0:
        return 0
    ann = amp * 4
    x = min(reserve_in + amount_in, U64_MAX)
    c = step(d, d, 2 * x)
    c = step(c, d, 8 * amp)
    b = x + d // ann
    y = d
    settled = False
    for _ in range(ITERATIONS):
        numerator = sat128(sat128(y * y) + c)
        s = sat128(sat128(2 * y) + b)
        denominator = s - d if s > d else 1
        y_new = numerator // denominator
        if abs(y_new - y) <= 1:
            y = y_new
            settled = True
            break
        y = y_new
    if not settled:
        seen.add("y_no_converge")
        return 0
    if y >= reserve_out:
        return 0
    return reserve_out - y


# Inputs of the D table: (x, y, amp). A spread of sizes, balances and amplifications, plus
# the very large reserves where the 128-bit rules decide the result.
D_CASES = [
    (0, 0, 100),
    (0, 5, 100),
    (7, 0, 0),
    (1, 1, 1),
    (1, 2, 1),
    (500, 500, 0),
    (10**6, 10**6, 1),
    (10**6, 3 * 10**6, 0),
    (10**6, 3 * 10**6, 1),
    (10**6, 3 * 10**6, 100),
    (10**6, 3 * 10**6, 100000),
    (123456789, 987654321, 7),
    (10**9, 10**9 + 1, 100),
    (10**12, 1, 100),
    (1, 10**12, 2000),
    (10**16, 10**16, 100),
    (10**18, 3 * 10**17, 50),
    (10**19, 10**19, 100),
    (U64_MAX, U64_MAX, 1),
    (U64_MAX, 1, 100),
    (U64_MAX, U64_MAX, U64_MAX),
    (2**40, 2**63, 2**62),
    (2**63, 2**62, 3),
    (2**50, 2**51, 1000),
    (2**60, 2**20, 100),
    (5 * 10**15, 2 * 10**16, 2**40),
    (2**62, 2**62, U64_MAX),
    (2**63 + 12345, 2**61, U64_MAX // 3),
    (1600, 13064150052577230040, 12544150770073456265),
    (1, 21650665844081, 9372),
    # Settle only after 70 and 84 steps: a smaller iteration bound would lose them.
    (1, 45294215749890, 2935836665),
    (17, 262336023292518, 7761909),
]

# Inputs of the amount-out table: (reserve_in, reserve_out, amount_in, amp).
OUT_CASES = [
    (0, 10**9, 10**6, 100),
    (10**9, 0, 10**6, 100),
    (10**9, 10**9, 0, 100),
    (10**9, 10**9, 10**6, 100),
    (10**9, 10**9, 10**6, 1),
    (10**9, 10**9, 10**6, 0),
    (10**6, 10**6, 10**6, 100),
    (10**6, 3 * 10**6, 10**4, 100),
    (3 * 10**6, 10**6, 10**4, 100),
    (1, 1, 1, 100),
    (1000, 1000, 10**6, 2),
    (10**12, 10**12, 1, 100),
    (10**12, 5 * 10**11, 10**9, 1),
    (10**15, 10**15, 10**14, 2000),
    (10**16, 10**16, 10**15, 100),
    (10**19, 10**19, 10**6, 100),
    (U64_MAX - 5, 10**9, 100, 10),
    (10**9, U64_MAX, U64_MAX, 1),
    (2**40, 2**41, 2**39, 100000),
    (77777, 99999, 12345, 3),
    (5 * 10**8, 2 * 10**9, 10**8, 500),
    (2**60, 2**20, 2**20, 100),
    (13889724, 10383627176268797, 11624373874926650, 78),
    (103975081334651734, 965466622, 1234663922612639985, 4),
    (1, 21650665844081, 5, 9372),
    # reserve_in + amount_in exceeds 64 bits and saturates.
    (975119007439503, 203973763644856650, 18445768954702484724, 135),
    (3322559659, 936740704, 18446744070389008321, 18),
]


def verify():
    """Every table row, without its comment, must appear in the C++ test."""
    import io
    import os
    import re
    from contextlib import redirect_stdout
    here = os.path.dirname(os.path.abspath(__file__))
    path = os.path.join(here, "..", "..", "src", "core", "stableswap_test.cpp")
    squash = lambda t: re.sub(r"\s+", "", t)
    test = squash(open(path).read())
    buf = io.StringIO()
    sys.argv = [sys.argv[0]]
    with redirect_stdout(buf):
        main()
    missing = [row for row in buf.getvalue().splitlines()
               if not row.startswith("//") and squash(row.split("//")[0]) not in test]
    for row in missing:
        print("missing:", row.strip())
    return 1 if missing else 0


def main():
    check = "--check" in sys.argv
    reached = set()
    print("// D table: {x, y, amp, D}")
    for x, y, amp in D_CASES:
        seen.clear()
        d = compute_d(x, y, amp)
        reached |= seen
        note = f"  // {', '.join(sorted(seen))}" if seen else ""
        print(f'    {{{x}u, {y}u, {amp}u, "{d}"}},{note}')
    print("// Amount-out table: {reserve_in, reserve_out, amount_in, amp, out}")
    for case in OUT_CASES:
        seen.clear()
        out = compute_amount_out(*case)
        reached |= seen
        note = f"  // {', '.join(sorted(seen))}" if seen else ""
        print(f"    {{{case[0]}u, {case[1]}u, {case[2]}u, {case[3]}u, {out}u}},{note}")
    if check:
        wanted = {"saturate", "step_fallback", "wrap", "d_no_converge"}
        missing = wanted - reached
        assert not missing, f"cases do not reach {missing}"
        print("// all paths covered", file=sys.stderr)


if __name__ == "__main__":
    sys.exit(verify() if "--verify" in sys.argv else main())
