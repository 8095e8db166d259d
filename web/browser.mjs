// Browsers: the ES-module build of the core, its .wasm fetched beside it.
import createZorvikCore from './dist/zorvik-core.mjs';
import { makeApi } from './api.mjs';

export { ZorvikError, SAMPLE_RATE } from './api.mjs';

export async function createDecoder() {
  const wasm = new URL('./dist/zorvik-core.wasm', import.meta.url).href;
  return makeApi(await createZorvikCore({ locateFile: () => wasm }));
}
