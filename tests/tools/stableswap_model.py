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

With --vm it prints the strategy interpreter's figures built on these curves (swaps with their
fee split, LP mints, flash-loan fees and three whole programs) for
src/trading/strategy/interpreter_test.cpp; --verify checks that file's rows as well.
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

# The strategy interpreter's rules over these curves, from their written form: fees and shares
# floored, reserve additions saturating at 2^64 - 1, subtractions stopping at 0.
BPS = 10000


def vm_swap(pool, direction, amount):
    """SWAP kind 0: (net output, admin fee, LP fee, reserve0 after, reserve1 after)."""
    r0, r1, amp, fee_bps, admin_pct = pool
    rin, rout = (r0, r1) if direction == 0 else (r1, r0)
    gross = compute_amount_out(rin, rout, amount, amp)
    fee = gross * fee_bps // BPS
    net = gross - fee
    admin = fee * admin_pct // 100
    rin = min(rin + amount, U64_MAX)
    rout = max(rout - (net + admin), 0)
    after = (rin, rout) if direction == 0 else (rout, rin)
    return net, admin, fee - admin, after[0], after[1]


def lp_mint(r0, r1, add0, add1, lp, amp):
    if lp == 0:
        return min(compute_d(add0, add1, amp), U64_MAX)
    d0 = compute_d(r0, r1, amp)
    d1 = compute_d(min(r0 + add0, U64_MAX), min(r1 + add1, U64_MAX), amp)
    if d0 == 0 or d1 <= d0:
        return 0
    product = lp * (d1 - d0)
    if product > U128_MAX:
        return U64_MAX
    return min(product // d0, U64_MAX)


def add_liquidity(r0, r1, lp, amp, amount):
    """ADD_LIQ: the two shares of the amount and the LP tokens minted for them."""
    share0 = amount // 2 if r0 + r1 == 0 else r0 * amount // (r0 + r1)
    share1 = max(amount - share0, 0)
    return share0, share1, lp_mint(r0, r1, share0, share1, lp, amp)


def flash_borrow(reserve, high, low, acc):
    """F_BORROW: the amount lent and the fee owed on it."""
    amount = acc if 0 < acc < reserve else reserve
    bps = 9 + amount * 100 // reserve if reserve else 9
    if high and low and high * 100 // low >= 106:
        bps += 10
    bps = min(bps, 100)
    return amount, amount * bps // BPS


# (r0, r1, amp, fee_bps, admin_pct), direction, amount
SWAP_CASES = [
    ((10**12, 10**12, 100, 30, 50), 0, 10**9),
    ((10**12, 10**12, 100, 30, 50), 1, 10**9),
    ((10**9, 3 * 10**9, 1, 25, 20), 0, 10**8),
    ((10**9, 3 * 10**9, 1, 25, 20), 1, 10**8),
    ((5 * 10**6, 10**6, 2000, 100, 100), 0, 4 * 10**6),
    ((10**6, 10**6, 0, 0, 0), 0, 999),
    ((10**6, 10**6, 100, 10000, 0), 0, 10**5),  # the whole output is fee
    ((10**9, 10**9, 100, 30, 50), 0, 1),        # too small for a fee
    ((10**9, 10**6, 1, 30, 50), 0, 1),          # rounds to nothing
    ((U64_MAX - 10, 10**12, 50, 30, 50), 0, 10**6),  # in-reserve saturates
]

# (r0, r1, add0, add1, lp, amp)
LP_MINT_CASES = [
    (0, 0, 10**6, 10**6, 0, 100),
    (0, 0, 10**6, 0, 0, 100),
    (0, 0, U64_MAX, U64_MAX, 0, 100),  # no D for these reserves
    (10**9, 10**9, 10**6, 10**6, 2 * 10**9, 100),
    (10**9, 10**9, 10**6, 0, 2 * 10**9, 100),
    (10**9, 3 * 10**9, 0, 10**7, 10**9, 1),
    (10**9, 10**9, 0, 0, 2 * 10**9, 100),  # nothing added
    (0, 0, 5, 5, 1000, 100),  # supply over empty reserves: D0 is 0
    (1, 1, U64_MAX - 1, U64_MAX - 1, U64_MAX, 100),  # no D after the addition
    (1, 1, 10**12, 10**12, 10**18, 100),  # quotient beyond 64 bits
    (10**6, 10**6, 10**12, 10**12, 1000, 100),
]

# (r0, r1, lp, amp, amount)
ADD_LIQ_CASES = [
    (10**9, 3 * 10**9, 4 * 10**9, 100, 10**6),
    (0, 0, 0, 100, 1001),
    (10**12, 10**12, 2 * 10**12, 100, 0),
]

# (r0, r1, lp, amp, side, amount)
ADD_LIQ1_CASES = [
    (10**9, 10**9, 2 * 10**9, 100, 0, 10**7),
    (10**9, 10**9, 2 * 10**9, 100, 1, 10**7),
    (0, 0, 0, 100, 1, 5000),
]

# (r0, r1, high, low, dir, acc)
FLASH_CASES = [
    (10**9, 2 * 10**9, 0, 0, 0, 10**8),
    (10**9, 2 * 10**9, 0, 0, 1, 10**8),
    (10**9, 2 * 10**9, 0, 0, 0, 0),  # the whole reserve: 9 + 100, capped at 100
    (10**9, 2 * 10**9, 0, 0, 0, 5 * 10**9),  # more than the reserve
    (10**9, 2 * 10**9, 1060000, 10**6, 0, 10**7),  # high / low at 1.06 adds 10
    (10**9, 2 * 10**9, 1059999, 10**6, 0, 10**7),
    (0, 2 * 10**9, 0, 0, 0, 10**7),  # an empty reserve lends nothing
]

POOL_A = (10**9, 10**9, 100, 30, 50)
POOL_B = (2 * 10**9, 10**9, 1, 25, 20)
POOL_C = (4 * 10**9, 10**9, 1, 25, 20)
POOL_D = (10**9, 4 * 10**9, 1, 25, 20)


def program_2hop(amount):
    """SWAP 0/0 on POOL_A, SWAP 1/3 on POOL_B."""
    n1, a1, l1, _, _ = vm_swap(POOL_A, 0, amount)
    n2, a2, l2, _, _ = vm_swap(POOL_B, 1, n1)
    return "ok", n2, a1 + a2, l1 + l2


def program_split(amount):
    """SPLIT 5000/5000; LEG; SWAP 0/0 on POOL_A; LEG; SWAP 0/3 on POOL_B; MERGE."""
    leg0 = amount * 5000 // BPS
    leg1 = amount - leg0
    n1, a1, l1, _, _ = vm_swap(POOL_A, 0, leg0)
    n2, a2, l2, _, _ = vm_swap(POOL_B, 0, leg1)
    return "ok", n1 + n2, a1 + a2, l1 + l2


def program_flash(amount, middle, last):
    """F_BORROW from slot 0 (POOL_A, dir 0); SWAP 0/3 on `middle`; SWAP 1/6 on `last`; F_REPAY;
    ASSERT_GT 0: ("ok", output, admin, lp) or the failure ("name", acc, expected)."""
    lent, fee = flash_borrow(POOL_A[0], 0, 0, amount)
    n1, a1, l1, _, _ = vm_swap(middle, 0, lent)
    n2, a2, l2, _, _ = vm_swap(last, 1, n1)
    owed = lent + fee
    if n2 < owed:
        return "flash_repay_insufficient", n2, owed
    if n2 - owed == 0:
        return "assert_gt_failed", 0, 0
    return "ok", n2 - owed, a1 + a2, l1 + l2


PROGRAM_CASES = [
    ("2hop", program_2hop, (10**8,)),
    ("split", program_split, (10**8 + 1,)),
    ("flash", program_flash, (10**8, POOL_D, POOL_C)),
    ("flash", program_flash, (10**8, POOL_B, POOL_A)),
]


def vm_main():
    print("// Swap table: {r0, r1, amp, fee_bps, admin_pct, dir, amount, net, admin, lp, r0', r1'}")
    for pool, direction, amount in SWAP_CASES:
        figures = vm_swap(pool, direction, amount)
        cells = list(pool) + [direction, amount] + list(figures)
        print("    {" + ", ".join(f"{v}u" for v in cells) + "},")
    print("// LP mint table: {r0, r1, add0, add1, lp, amp, minted}")
    for case in LP_MINT_CASES:
        cells = list(case) + [lp_mint(*case)]
        print("    {" + ", ".join(f"{v}u" for v in cells) + "},")
    print("// ADD_LIQ table: {r0, r1, lp, amp, amount, share0, share1, minted}")
    for case in ADD_LIQ_CASES:
        cells = list(case) + list(add_liquidity(*case))
        print("    {" + ", ".join(f"{v}u" for v in cells) + "},")
    print("// ADD_LIQ1 table: {r0, r1, lp, amp, side, amount, minted}")
    for r0, r1, lp, amp, side, amount in ADD_LIQ1_CASES:
        add0, add1 = (amount, 0) if side == 0 else (0, amount)
        cells = [r0, r1, lp, amp, side, amount, lp_mint(r0, r1, add0, add1, lp, amp)]
        print("    {" + ", ".join(f"{v}u" for v in cells) + "},")
    print("// F_BORROW table: {r0, r1, high, low, dir, acc, amount, fee}")
    for r0, r1, high, low, direction, acc in FLASH_CASES:
        reserve = r0 if direction == 0 else r1
        cells = [r0, r1, high, low, direction, acc] + list(flash_borrow(reserve, high, low, acc))
        print("    {" + ", ".join(f"{v}u" for v in cells) + "},")
    print("// Whole programs: ok {amount, output, admin, lp} or failed {amount, acc, expected}")
    for name, program, args in PROGRAM_CASES:
        outcome = program(*args)
        print(f"// {name} {outcome[0]}")
        print("    {" + ", ".join(f"{v}u" for v in (args[0],) + outcome[1:]) + "},")


def verify():
    """Every table row, without its comment, must appear in the C++ test that embeds it."""
    import io
    import os
    import re
    from contextlib import redirect_stdout
    here = os.path.dirname(os.path.abspath(__file__))
    root = os.path.join(here, "..", "..")
    squash = lambda t: re.sub(r"\s+", "", t)
    missing = []
    for printer, test_file in ((main, "src/core/stableswap_test.cpp"),
                               (vm_main, "src/trading/strategy/interpreter_test.cpp")):
        test = squash(open(os.path.join(root, test_file)).read())
        buf = io.StringIO()
        sys.argv = [sys.argv[0]]
        with redirect_stdout(buf):
            printer()
        missing += [row for row in buf.getvalue().splitlines()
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
    if "--verify" in sys.argv:
        sys.exit(verify())
    sys.exit(vm_main() if "--vm" in sys.argv else main())
