// Times the package's decode in Node: per method, the median CPU seconds of
// RUNS whole decodes of a container held in memory (the methods taking
// turns), one line per method as `method seconds`, like zorvik_bench
// --loop-file. Used by bench/run-bench.
//   node web/bench.mjs FILE [RUNS]
import { readFileSync } from 'node:fs';
import { createDecoder } from './node.mjs';

const [file, runsText = '9'] = process.argv.slice(2);
const bytes = new Uint8Array(readFileSync(file));
const runs = Math.max(1, Number(runsText));
const d = await createDecoder();
const seconds = { 1: [], 2: [], 3: [] };
d.decode(bytes, { method: 1 });  // compiles and warms up the module
for (let run = 0; run < runs; ++run) {
  for (const method of [1, 2, 3]) {
    const before = process.cpuUsage();
    d.decode(bytes, { method });
    const used = process.cpuUsage(before);
    seconds[method].push((used.user + used.system) / 1e6);
  }
}
for (const method of [1, 2, 3]) {
  const sorted = seconds[method].sort((a, b) => a - b);
  console.log(`${method} ${sorted[Math.floor(sorted.length / 2)].toFixed(6)}`);
}
