// Node's URL parser on the inputs that bench_url prints (JSON lines on standard input):
// prints the nanoseconds per URL, parsing each as `new URL(input, base)`.
import { readFileSync } from 'node:fs';

const inputs = readFileSync(0, 'utf8')
  .split('\n')
  .filter((line) => line.length > 0)
  .map((line) => JSON.parse(line));

function round() {
  let sink = 0;
  for (const { input, base } of inputs) {
    const url = base === null ? new URL(input) : new URL(input, base);
    sink += url.href.length;
  }
  return sink;
}

// Warm up until the JIT has settled, then measure rounds for about a second.
let sink = 0;
const warmupEnd = process.hrtime.bigint() + 300_000_000n;
while (process.hrtime.bigint() < warmupEnd) sink += round();
let rounds = 0;
const start = process.hrtime.bigint();
let now = start;
while (now - start < 1_000_000_000n) {
  sink += round();
  ++rounds;
  now = process.hrtime.bigint();
}
const ns = Number(now - start) / (rounds * inputs.length);
console.log(JSON.stringify({ ns_per_url: ns, urls: inputs.length, sink }));
