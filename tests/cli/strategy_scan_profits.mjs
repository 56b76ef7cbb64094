// The profits that strategy_scan_cli_test.cpp expects of its pools, worked out here apart from the
// program: the two-coin StableSwap curve (Newton's method on the invariant, every step rounded
// down), the pool's fee on the gross output with the admin's share kept out of the pool, and the
// flash loan's fee (9 bps plus one per percent of the reserve borrowed). Run once with
// `node tests/cli/strategy_scan_profits.mjs`; its output is copied into the test.

const ITER = 255;

function d(x, y, amp) {
  const s = x + y;
  if (s === 0n) return 0n;
  if (x === 0n || y === 0n) return s;
  const ann = amp * 4n;
  let dd = s;
  for (let i = 0; i < ITER; i++) {
    const dp = (((dd * dd) / (2n * x)) * dd) / (2n * y);
    const next = ((ann * s + 2n * dp) * dd) / ((ann - 1n) * dd + 3n * dp);
    const diff = next > dd ? next - dd : dd - next;
    if (diff <= 1n) return next;
    dd = next;
  }
  throw new Error("D does not settle");
}

function amountOut(rin, rout, a, amp) {
  if (rin === 0n || rout === 0n || a === 0n) return 0n;
  if (amp === 0n) amp = 1n;
  const dd = d(rin, rout, amp);
  const ann = amp * 4n;
  const xn = rin + a;
  const c = (((dd * dd) / (2n * xn)) * dd) / (8n * amp);
  const b = xn + dd / ann;
  let y = dd;
  for (let i = 0; i < ITER; i++) {
    const s = 2n * y + b;
    const next = (y * y + c) / (s > dd ? s - dd : 1n);
    const diff = next > y ? next - y : y - next;
    y = next;
    if (diff <= 1n) return y >= rout ? 0n : rout - y;
  }
  return 0n;
}

// hops: [{pool, dir}] with pool {r0, r1, amp, fee, admin}; pools are copied, as the program
// models each run on fresh reserves.
function route(amount, hops) {
  const pools = hops.map((h) => ({ ...h.pool }));
  const first = pools[0];
  const reserve = hops[0].dir === 0 ? first.r0 : first.r1;
  const loan = amount > 0n && amount < reserve ? amount : reserve;
  let feeBps = 9n + (reserve === 0n ? 0n : (loan * 100n) / reserve);
  if (feeBps > 100n) feeBps = 100n;
  const flashFee = (loan * feeBps) / 10000n;
  let acc = loan;
  hops.forEach((h, i) => {
    const p = pools[i];
    const [rin, rout] = h.dir === 0 ? [p.r0, p.r1] : [p.r1, p.r0];
    const gross = amountOut(rin, rout, acc, p.amp);
    const fee = (gross * p.fee) / 10000n;
    const net = gross - fee;
    const admin = (fee * p.admin) / 100n;
    if (h.dir === 0) {
      p.r0 += acc;
      p.r1 -= net + admin;
    } else {
      p.r1 += acc;
      p.r0 -= net + admin;
    }
    acc = net;
  });
  const owed = loan + flashFee;
  return acc < owed ? 0n : acc - owed;
}

const T = 1_000_000_000_000n;
const skew = (r0, r1) => ({ r0, r1, amp: 1n, fee: 30n, admin: 50n });
const fair = { r0: T, r1: T, amp: 100n, fee: 4n, admin: 50n };
// Y is dearer in P1 than in P2; each triangle pool pays 1.5 along Z -> W -> V -> Z.
const p1 = skew(T, (3n * T) / 2n);
const p2 = skew((3n * T) / 2n, T);
const t1 = skew(T, (3n * T) / 2n); // (Z, W)
const t2 = skew(T, (3n * T) / 2n); // (W, V)
const t3 = skew(T, (3n * T) / 2n); // (V, Z)

for (const amount of [1_000_000_000n, 5_000_000_000n]) {
  console.log(`amount ${amount}`);
  console.log(`  2-hop X->Y (P1) ->X (P2): ${route(amount, [{ pool: p1, dir: 0 }, { pool: p2, dir: 1 }])}`);
  console.log(`  2-hop Y->X (P2) ->Y (P1): ${route(amount, [{ pool: p2, dir: 1 }, { pool: p1, dir: 0 }])}`);
  console.log(`  2-hop the other way:      ${route(amount, [{ pool: p1, dir: 1 }, { pool: p2, dir: 0 }])}`);
  console.log(`  fair pair:                ${route(amount, [{ pool: fair, dir: 0 }, { pool: fair, dir: 1 }])}`);
  const tri = [{ pool: t1, dir: 0 }, { pool: t2, dir: 0 }, { pool: t3, dir: 0 }];
  for (let r = 0; r < 3; r++) {
    const hops = [...tri.slice(r), ...tri.slice(0, r)];
    console.log(`  triangle from hop ${r + 1}:      ${route(amount, hops)}`);
  }
  const back = [{ pool: t1, dir: 1 }, { pool: t3, dir: 1 }, { pool: t2, dir: 1 }];
  console.log(`  triangle the other way:   ${route(amount, back)}`);
}
