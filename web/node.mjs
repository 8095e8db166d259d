// Node: the CommonJS loader of the core, handed the .wasm bytes (its own
// fetch() of a file path fails under Node 18 and later).
import { readFileSync } from 'node:fs';
import { createRequire } from 'node:module';
import { makeApi } from './api.mjs';

export { ZorvikError, SAMPLE_RATE } from './api.mjs';

const require = createRequire(import.meta.url);

export async function createDecoder() {
  const createZorvikCore = require('./dist/zorvik-core.cjs');
  const wasmBinary = readFileSync(new URL('./dist/zorvik-core.wasm', import.meta.url));
  return makeApi(await createZorvikCore({ wasmBinary }));
}
