// The package against the native tool: the same bytes for every method and
// effect, the same header facts, the same failures.
import assert from 'node:assert/strict';
import { createHash } from 'node:crypto';
import { createRequire } from 'node:module';
import { test } from 'node:test';

import { createDecoder, ZorvikError } from '../node.mjs';
import { openEnded } from './inputs.mjs';
import { exampleBytes, nativeDecode, nativeEncode, nativeInfo, nativeOutputName } from './native.mjs';

const d = await createDecoder();
const examples = { 'hello.qel': exampleBytes('hello.qel'), 'synthetic.qel': exampleBytes('synthetic.qel'),
  'hello-wave.wav': exampleBytes('hello-wave.wav') };

const sha = (bytes) => createHash('sha256').update(bytes).digest('hex').slice(0, 16);
const pcmBytes = (pcm) => new Uint8Array(pcm.buffer, pcm.byteOffset, pcm.byteLength);

const cases = [
  { method: 1 }, { method: 2 }, { method: 3 },
  { method: 1, timeScale: 0.5 }, { method: 3, timeScale: 2.5 },
  { method: 1, pitchShift: 5 }, { method: 2, pitchShift: -7 },
  { method: 1, monotone: 120 }, { method: 3, monotone: 300 },
  { method: 1, echo: 1 }, { method: 2, echo: 4 }, { method: 3, echo: 5, timeScale: 1.5 },
  { method: 1, lostFrames: [3, 4, 5, 40] }, { method: 2, lostFrames: [10, 0, 10, 11] },
];

for (const [name, bytes] of Object.entries(examples)) {
  test(`${name}: the WAVE equals zorvik decode's for every method and effect`, () => {
    for (const options of cases) {
      const native = nativeDecode(bytes, options, name);
      assert.ok(native.wave, `${JSON.stringify(options)}: the tool failed: ${native.message}`);
      const pcm = d.decode(bytes, options);
      assert.equal(pcm.sampleRate, 8000);
      assert.equal(sha(d.wave(pcm)), sha(native.wave), JSON.stringify(options));
      if (Object.keys(options).length === 1) console.log(`# ${name} method ${options.method}: PCM sha256 ${sha(pcmBytes(pcm))}`);
    }
  });
}

// The package by its name, through `exports`, from ES modules and CommonJS:
// one module, so one ZorvikError class for both.
test('import and require of the package give the one API', { skip: !process.features.require_module &&
  'this Node cannot require ES modules' }, async () => {
  const imported = await import('zorvik');
  const required = createRequire(import.meta.url)('zorvik');
  assert.equal(required.ZorvikError, imported.ZorvikError);
  assert.equal(imported.ZorvikError, ZorvikError);
  const pcm = (await required.createDecoder()).decode(examples['hello.qel']);
  assert.equal(sha(pcmBytes(pcm)), sha(pcmBytes(d.decode(examples['hello.qel']))));
});

test('the default method is 1', () => {
  const pcm = d.decode(examples['hello.qel']);
  assert.equal(pcm.method, 1);
  assert.deepEqual(pcmBytes(pcm), pcmBytes(d.decode(examples['hello.qel'], { method: 1 })));
});

test('feeding the bytes in any pieces gives the whole decode', () => {
  const bytes = examples['hello-wave.wav'];
  for (const options of [{ method: 1 }, { method: 2, echo: 3 }, { method: 3, lostFrames: [7] }]) {
    const whole = pcmBytes(d.decode(bytes, options));
    for (const piece of [1, 7, 100, 4096]) {
      const stream = d.stream(options);
      const parts = [];
      for (let at = 0; at < bytes.length; at += piece) parts.push(stream.feed(bytes.subarray(at, at + piece)));
      parts.push(stream.flush());
      const joined = Buffer.concat(parts.map((p) => Buffer.from(pcmBytes(p))));
      assert.equal(sha(joined), sha(whole), `pieces of ${piece}, ${JSON.stringify(options)}`);
    }
  }
});

test('info and frames are what zorvik info --json gives', () => {
  for (const bytes of Object.values(examples)) {
    assert.deepEqual(d.info(bytes), nativeInfo(bytes, false));
    assert.deepEqual(d.frames(bytes), nativeInfo(bytes, true).frames);
  }
});

// A container whose header states 2^32 - 1 frames and a data chunk far
// larger than the file.
function hostileHeader() {
  const bytes = new Uint8Array(examples['hello.qel']);
  const view = new DataView(bytes.buffer);
  const data = bytes.findIndex((_, i) => String.fromCharCode(...bytes.subarray(i, i + 4)) === 'QELd');
  view.setUint32(data + 4, 0xfffffff0, true);
  return bytes;
}

const odd = {
  'open-ended count': openEnded(examples['hello.qel']),
  empty: new Uint8Array(0),
  'header only': examples['hello.qel'].subarray(0, 40),
  truncated: examples['hello.qel'].subarray(0, 700),
  'hostile header': hostileHeader(),
  'not speech': new TextEncoder().encode('RIFF....WAVEfmt this is not a speech file at all'),
  'PCM WAVE': (() => {
    const w = d.wave(new Int16Array(800));
    return w;
  })(),
};

test('odd inputs fail (or decode) as the tool does, with its status, detail and text', () => {
  for (const [name, bytes] of Object.entries(odd)) {
    const native = nativeDecode(bytes, { method: 1 });
    let pcm;
    let error;
    try {
      pcm = d.decode(bytes, { method: 1 });
    } catch (e) {
      error = e;
    }
    if (native.wave) {
      assert.equal(error, undefined, `${name}: ${error}`);
      assert.equal(sha(d.wave(pcm)), sha(native.wave), name);
      if (native.message.trim()) assert.ok(pcm.note && native.message.includes(pcm.note), `${name}: note "${pcm.note}"`);
    } else {
      assert.ok(error instanceof ZorvikError, `${name}: expected a failure like the tool's: ${native.message}`);
      assert.equal(error.status, native.status, `${name}: ${error.message} / ${native.message}`);
      assert.equal(error.detail, native.detail, name);
      assert.ok(native.message.includes(error.text), `${name}: "${error.text}" in "${native.message}"`);
    }
    console.log(`# ${name}: ${error ? error.message : `${pcm.length} samples ${pcm.note}`}`);
  }
});

test('bad options are refused before any decoding', () => {
  assert.throws(() => d.decode(examples['hello.qel'], { method: 4 }), RangeError);
  assert.throws(() => d.decode(examples['hello.qel'], { speed: 2 }), TypeError);
  assert.throws(() => d.decode(examples['hello.qel'], { pitchShift: 2, monotone: 100 }), RangeError);
  assert.throws(() => d.decode(examples['hello.qel'], { lostFrames: [-1] }), TypeError);
  assert.throws(() => d.decode(examples['hello.qel'], { echo: 6 }), RangeError);
  assert.throws(() => d.decode('hello'), TypeError);
  // Out of range values are the library's to refuse, with its status.
  assert.throws(() => d.decode(examples['hello.qel'], { timeScale: 9 }),
    (e) => e instanceof ZorvikError && e.status === 119);
});

// What the tool refuses on its command line and the library would take
// silently: the package refuses it too, before decoding.
test('options the tool refuses are refused', () => {
  for (const options of [{ pitchShift: 24.5 }, { pitchShift: -100 }, { pitchShift: NaN }, { monotone: 69 },
    { monotone: 401 }, { monotone: Infinity }, { timeScale: NaN }]) {
    assert.equal(nativeDecode(examples['hello.qel'], options).wave, undefined, `the tool takes ${JSON.stringify(options)}`);
    assert.throws(() => d.decode(examples['hello.qel'], options), RangeError, String(Object.values(options)));
  }
  for (const options of [{ pitchShift: 24 }, { pitchShift: -24 }, { monotone: 70 }, { monotone: 400 }]) {
    assert.equal(sha(d.wave(d.decode(examples['hello.qel'], options))),
      sha(nativeDecode(examples['hello.qel'], options).wave), JSON.stringify(options));
  }
});

test('a stream fails as soon as its bytes cannot begin compressed speech', () => {
  for (const bytes of [odd['PCM WAVE'], new TextEncoder().encode('garbage, no header at all')]) {
    const whole = (() => {
      try {
        d.decode(bytes);
      } catch (e) {
        return e;
      }
    })();
    assert.ok(whole instanceof ZorvikError);
    const stream = d.stream();
    assert.throws(() => stream.feed(bytes), (e) => e instanceof ZorvikError && e.message === whole.message);
  }
  // A beginning that may still become a header waits for more.
  for (const bytes of [new Uint8Array(0), examples['hello.qel'].subarray(0, 3), examples['hello-wave.wav'].subarray(0, 30)]) {
    assert.equal(d.stream().feed(bytes).length, 0);
  }
});

test('a finished stream refuses more bytes', () => {
  const stream = d.stream();
  stream.feed(examples['hello.qel']);
  stream.flush();
  assert.throws(() => stream.feed(new Uint8Array(4)), ZorvikError);
});

test('the encoder gives the containers zorvik encode writes, byte for byte', () => {
  const speech = nativeDecode(examples['hello.qel'], { method: 1 }).wave;
  for (const wave of [false, true]) {
    assert.equal(sha(d.encode(speech, { wave })), sha(nativeEncode(speech, wave ? 'out.wav' : 'out.qel')),
      wave ? 'WAVE form' : 'container');
  }
  assert.throws(() => d.encode(new Uint8Array(10)), (e) => e instanceof ZorvikError && e.status !== 0);
});

test('saved decodes are named as zorvik decode names its outputs', () => {
  for (const input of ['hello.qel', 'hello-wave.wav', 'speech', 'a.b.qel', '.qel', 'name with spaces.QEL']) {
    assert.equal(d.outputName(input), nativeOutputName(examples['hello.qel'], input), input);
  }
});
