// The core's memory stays the same over many calls, failed ones and
// streams dropped without flush() or close() among them.
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { createRequire } from 'node:module';
import { test } from 'node:test';
import { setFlagsFromString } from 'node:v8';
import { runInNewContext } from 'node:vm';

import { makeApi, ZorvikError } from '../api.mjs';
import { openEnded } from './inputs.mjs';

setFlagsFromString('--expose-gc');
const collect = runInNewContext('gc');

const require = createRequire(import.meta.url);
const core = await require('../dist/zorvik-core.cjs')({
  wasmBinary: readFileSync(new URL('../dist/zorvik-core.wasm', import.meta.url)) });
const d = makeApi(core);
const hello = new Uint8Array(readFileSync(new URL('../../examples/hello.qel', import.meta.url)));

function round(k) {
  const pcm = d.decode(hello, { method: 1 + (k % 3), echo: k % 6 });
  d.info(hello);
  d.frames(hello);
  d.plot(hello, pcm, 'title');
  d.encode(d.wave(pcm));
  for (const bad of [() => d.decode(hello.subarray(0, 30)), () => d.info(new Uint8Array(3)),
    () => d.decode(hello, { timeScale: 9 }), () => d.encode(new Uint8Array(10))]) {
    assert.throws(bad);
  }
  const closed = d.stream();
  closed.feed(hello.subarray(0, 200));
  closed.close();
  for (let i = 0; i < 20; ++i) d.stream().feed(hello);  // dropped, never closed
}

async function settle() {
  collect();
  await new Promise((resolve) => setTimeout(resolve, 10));
}

test('the wasm heap does not grow over many calls', async () => {
  for (let k = 0; k < 3; ++k) round(k);
  await settle();
  const before = core.HEAPU8.length;
  for (let k = 0; k < 12; ++k) {
    round(k);
    await settle();
  }
  assert.equal(core.HEAPU8.length, before, 'bytes of wasm memory');
});

// About 1 MB of frames at time scale 5: 146 million samples, beyond what one
// call hands out (the module's memory would run out and abort it).
test('a decode too large for one call fails in words, and the decoder goes on', () => {
  const frames = hello.subarray(56);
  const big = new Uint8Array(56 + 1100000);
  big.set(hello.subarray(0, 56));
  for (let at = 56; at < big.length; at += frames.length) big.set(frames.subarray(0, big.length - at), at);
  assert.throws(() => d.decode(openEnded(big), { method: 2, timeScale: 5 }),
    (e) => e instanceof ZorvikError && e.status === 0 && /beyond 256 MiB of samples.*stream/.test(e.text));
  assert.equal(d.decode(hello).length, 37980);
});
