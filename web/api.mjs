// The package's API over the WebAssembly core, the same for Node and the
// browser (node.mjs and browser.mjs only load the core). Every rule lives in
// the C glue and the library: this file moves bytes and options across.

export const SAMPLE_RATE = 8000;

// A failure of the library (status and detail as dcmp.h names them) or a
// refusal by the tool's rules (status 0), with its text.
export class ZorvikError extends Error {
  constructor(status, detail, text) {
    super(status ? `${text} (status ${status}, detail ${detail})` : text);
    this.name = 'ZorvikError';
    this.status = status;
    this.detail = detail;
    this.text = text;
  }
}

const METHODS = [0, 1, 2, 3];

function checkOptions(options) {
  const known = ['method', 'timeScale', 'pitchShift', 'monotone', 'echo', 'lostFrames'];
  for (const key of Object.keys(options)) {
    if (!known.includes(key)) throw new TypeError(`unknown option "${key}"`);
  }
  // Method 1 by default: the one a native build on x86 chooses and the one
  // the encoder is calibrated on. The library itself, told nothing, would
  // take method 3 here, since WebAssembly is no processor family it knows.
  const method = options.method ?? 1;
  if (!METHODS.includes(method)) throw new RangeError('method must be 1, 2 or 3 (0: the library chooses)');
  // The library ignores an effect beyond its last (5) without a status.
  const echo = options.echo ?? 0;
  if (!Number.isInteger(echo) || echo < 0 || echo > 5) throw new RangeError('echo must be an integer, 0 to 5');
  const lost = options.lostFrames ?? [];
  if (!Array.isArray(lost) || !lost.every((n) => Number.isInteger(n) && n >= 0 && n <= 0xffffffff)) {
    throw new TypeError('lostFrames must be an array of frame numbers (from 0)');
  }
  for (const key of ['timeScale', 'pitchShift', 'monotone']) {
    if (options[key] !== undefined && typeof options[key] !== 'number') throw new TypeError(`${key} must be a number`);
    if (options[key] !== undefined && !Number.isFinite(options[key])) throw new RangeError(`${key} must be finite`);
  }
  if (options.pitchShift !== undefined && options.monotone !== undefined) {
    throw new RangeError('pitchShift and monotone exclude each other');
  }
  // The library takes any pitch shift and monotone pitch without a status
  // (the time scale it refuses itself); these are the tool's ranges.
  if (options.pitchShift !== undefined && Math.abs(options.pitchShift) > 24) {
    throw new RangeError('pitchShift must be -24 to 24 semitones');
  }
  if (options.monotone !== undefined && !(options.monotone >= 70 && options.monotone <= 400)) {
    throw new RangeError('monotone must be 70 to 400 Hz');
  }
  return { method, echo, lost, timeScale: options.timeScale ?? 1 };
}

function asBytes(bytes) {
  if (bytes instanceof Uint8Array) return bytes;
  if (bytes instanceof ArrayBuffer) return new Uint8Array(bytes);
  if (ArrayBuffer.isView(bytes)) return new Uint8Array(bytes.buffer, bytes.byteOffset, bytes.byteLength);
  throw new TypeError('expected a Uint8Array, ArrayBuffer or typed array');
}

export function makeApi(core) {
  // Copies bytes into the core's memory for the length of `use`.
  function withBytes(bytes, use) {
    const view = asBytes(bytes);
    const at = core._malloc(Math.max(view.length, 1));
    if (at === 0) throw new ZorvikError(0, 0, 'out of memory');
    try {
      core.HEAPU8.set(view, at);
      return use(at, view.length);
    } finally {
      core._free(at);
    }
  }

  function withWords(count, use) {
    const at = core._malloc(Math.max(4 * count, 4));
    try {
      return use(at);
    } finally {
      core._free(at);
    }
  }

  // A stream dropped without flush() or close() gives its wasm memory back
  // when it is collected, as any JavaScript object would.
  const unclosed = new FinalizationRegistry((handle) => core._zwebFree(handle));

  class Stream {
    constructor(options = {}) {
      const o = checkOptions(options);
      this.handle = withWords(o.lost.length, (lost) => {
        o.lost.forEach((n, i) => core.HEAPU32.set([n], lost / 4 + i));
        return core._zwebCreate(o.method, o.timeScale, options.pitchShift !== undefined ? 1 : 0,
          options.pitchShift ?? 0, options.monotone !== undefined ? 1 : 0, options.monotone ?? 0, o.echo,
          lost, o.lost.length);
      });
      if (this.handle === 0) throw new ZorvikError(0, 0, 'out of memory');
      unclosed.register(this, this.handle, this);
      this.note = '';
    }

    // The samples decoded from the bytes fed so far (a partial frame waits
    // for the next bytes).
    feed(bytes) {
      this.#live();
      const failed = withBytes(bytes, (at, size) => core._zwebFeed(this.handle, at, size));
      return this.#take(failed);
    }

    // The rest; the stream is finished (and freed) afterwards.
    flush() {
      this.#live();
      const failed = core._zwebFlush(this.handle);
      const pcm = this.#take(failed);
      this.note = core.UTF8ToString(core._zwebMessage(this.handle));
      this.method = core._zwebMethod(this.handle);
      this.close();
      return pcm;
    }

    close() {
      if (this.handle) {
        unclosed.unregister(this);
        core._zwebFree(this.handle);
      }
      this.handle = 0;
    }

    #live() {
      if (!this.handle) throw new ZorvikError(0, 0, 'the stream is finished');
    }

    #take(failed) {
      if (failed) {
        const error = new ZorvikError(core._zwebStatus(this.handle), core._zwebDetail(this.handle),
          core.UTF8ToString(core._zwebMessage(this.handle)));
        this.close();
        throw error;
      }
      return withWords(1, (sizeAt) => {
        const at = core._zwebSamples(this.handle, sizeAt);
        const size = core.HEAPU32[sizeAt / 4];
        // Little-endian samples; WebAssembly memory is little-endian too.
        return new Int16Array(core.HEAPU8.slice(at, at + size).buffer);
      });
    }
  }

  // The reason a text-returning call left at `errorAt`, as an error.
  function textError(errorAt) {
    const error = core.HEAPU32[errorAt / 4];
    const why = error ? core.UTF8ToString(error) : 'out of memory';
    core._zwebFreeText(error);
    return new ZorvikError(0, 0, why);
  }

  function infoJson(bytes, frames) {
    return withBytes(bytes, (at, size) => withWords(1, (errorAt) => {
      const text = core._zwebInfo(at, size, frames ? 1 : 0, errorAt);
      if (text === 0) throw textError(errorAt);
      try {
        return JSON.parse(core.UTF8ToString(text));
      } finally {
        core._zwebFreeText(text);
      }
    }));
  }

  function concat(parts) {
    const out = new Int16Array(parts.reduce((n, p) => n + p.length, 0));
    let at = 0;
    for (const p of parts) {
      out.set(p, at);
      at += p.length;
    }
    return out;
  }

  return {
    version: core.UTF8ToString(core._zwebVersion()),
    sampleRate: SAMPLE_RATE,
    // The whole input at once: an Int16Array with `sampleRate`, `method`
    // (the one used) and `note` (set when the input ends short of its
    // stated frames, which is not an error).
    decode(bytes, options = {}) {
      const stream = new Stream(options);
      let pcm;
      try {
        pcm = concat([stream.feed(bytes), stream.flush()]);
      } finally {
        stream.close();
      }
      return Object.assign(pcm, { sampleRate: SAMPLE_RATE, method: stream.method, note: stream.note });
    },
    stream(options = {}) {
      return new Stream(options);
    },
    // `zorvik info --json` and `zorvik info --frames --json`, as objects.
    info(bytes) {
      return infoJson(bytes, false);
    },
    frames(bytes) {
      return infoJson(bytes, true).frames;
    },
    // `zorvik info --plot`'s SVG text: the frames' pitch, voicing and gain
    // tracks over the spectrogram of `pcm` (a decode of the same bytes).
    plot(bytes, pcm, title = '') {
      const samples = new Uint8Array(pcm.buffer, pcm.byteOffset, pcm.byteLength);
      return withBytes(bytes, (at, size) => withBytes(samples, (pcmAt, pcmSize) => withBytes(
        new TextEncoder().encode(`${title}\0`), (titleAt) => withWords(1, (errorAt) => {
          const svg = core._zwebPlot(at, size, pcmAt, pcmSize / 2, titleAt, errorAt);
          if (svg === 0) throw textError(errorAt);
          try {
            return core.UTF8ToString(svg);
          } finally {
            core._zwebFreeText(svg);
          }
        }))));
    },
    // A WAVE file of 16-bit samples at 8000 Hz, as `zorvik decode` writes it.
    wave(pcm) {
      const bytes = new Uint8Array(pcm.buffer, pcm.byteOffset, pcm.byteLength);
      return withBytes(bytes, (at, size) => withWords(1, (sizeAt) => {
        const wave = core._zwebWave(at, size, sizeAt);
        if (wave === 0) throw new ZorvikError(0, 0, 'out of memory');
        try {
          return core.HEAPU8.slice(wave, wave + core.HEAPU32[sizeAt / 4]);
        } finally {
          core._zwebFreeText(wave);
        }
      }));
    },
    // The encoder, as `zorvik encode` runs it, on a WAVE or AIFF file at
    // 8000 Hz (this build has no resampler): a container, or with
    // { wave: true } a WAVE file around one. Its failures carry the
    // encoder's status (enc.h) and text, detail 0.
    encode(bytes, { wave = false } = {}) {
      return withBytes(bytes, (at, size) => withWords(2, (words) => {
        const out = core._zwebEncode(at, size, wave ? 1 : 0, words, words + 4);
        const status = core.HEAPU32[words / 4 + 1];
        if (out === 0) {
          throw new ZorvikError(status, 0, status ? core.UTF8ToString(core._zwebEncoderStatusText(status))
            : 'out of memory');
        }
        try {
          return core.HEAPU8.slice(out, out + core.HEAPU32[words / 4]);
        } finally {
          core._zwebFreeText(out);
        }
      }));
    },
    // The name `zorvik decode` gives the WAVE output of a file of this name.
    outputName(name) {
      return withBytes(new TextEncoder().encode(`${name}\0`), (at) => {
        const text = core._zwebOutputName(at);
        if (text === 0) throw new ZorvikError(0, 0, 'out of memory');
        try {
          return core.UTF8ToString(text);
        } finally {
          core._zwebFreeText(text);
        }
      });
    },
    statusText(status) {
      return core.UTF8ToString(core._zwebStatusText(status));
    },
  };
}
