// Types of the zorvik package (node.mjs and browser.mjs export the same API).

export const SAMPLE_RATE: 8000;

export interface DecodeOptions {
  /** Synthesis method 1 (floating point, the default), 2 or 3 (fixed point); 0 lets the library choose. */
  method?: 0 | 1 | 2 | 3;
  /** Duration factor of the output, 0.2 to 5.0. */
  timeScale?: number;
  /** Pitch shift in semitones, -24 to 24 (excludes monotone); outside, a RangeError. */
  pitchShift?: number;
  /** Speak on one pitch of this many Hz, 70 to 400 (excludes pitchShift); outside, a RangeError. */
  monotone?: number;
  /** Echo effect 0 (none) to 5. */
  echo?: number;
  /** Frame numbers (from 0) to declare lost, so that the decoder conceals them. */
  lostFrames?: number[];
}

export interface DecodedPcm extends Int16Array {
  /** Samples per second (8000). */
  sampleRate: number;
  /** The synthesis method used. */
  method: number;
  /** Set when the input ends before the frames its header states (not an error). */
  note: string;
}

/** An incremental decode: feed bytes as they arrive, then flush once (or close; a stream dropped
 * without either is freed when it is garbage-collected). */
export interface DecodeStream {
  /** The samples that the bytes fed so far complete; throws once they cannot begin compressed speech. */
  feed(bytes: Uint8Array | ArrayBuffer | ArrayBufferView): Int16Array;
  /** The remaining samples; the stream is finished afterwards. */
  flush(): Int16Array;
  /** Abandons the stream. */
  close(): void;
  /** After flush: as DecodedPcm's. */
  readonly note: string;
  readonly method?: number;
}

export interface ChunkEntry {
  tag: string; offset: number; size: number; fits: boolean;
  /** The size is an open-ended container's placeholder: the body runs to the end of the file. */
  open?: true;
}

/** `zorvik info --json`. */
export interface Info {
  schema: 1;
  file: string;
  size: number;
  wave?: { formatTag: number; channels: number; sampleRate: number; bytesPerSecond: number; blockAlign: number;
           bitsPerSample: number; chunks: ChunkEntry[] };
  header: string;
  chunks: ChunkEntry[];
  codec?: number;
  samplesPerFrame?: number;
  bytesPerSample?: number;
  flags?: number;
  sampleRate?: number;
  /** The header's count, or with `framesOpenEnded` the frames the data holds. */
  frames?: number;
  /** The header was written before the count was known (`zorvik encode` on a pipe). */
  framesOpenEnded?: true;
  durationSeconds?: number;
  pitch?: { lowest: number; mean: number; highest: number };
  gain?: number;
  dataOffset?: number;
  dataSize?: number;
  dataAvailable?: number;
  problems: string[];
}

/** One frame of `zorvik info --frames --json`. */
export interface Frame {
  frame: number;
  time_s: number;
  fields: number[];
  voicing: number;
  pitch_hz: number;
  gain_log10: number;
  lsf_hz: number[];
}

export interface Decoder {
  readonly version: string;
  readonly sampleRate: 8000;
  /** The whole input at once; at most 256 MiB of samples (beyond, a ZorvikError: use a stream). */
  decode(bytes: Uint8Array | ArrayBuffer | ArrayBufferView, options?: DecodeOptions): DecodedPcm;
  stream(options?: DecodeOptions): DecodeStream;
  info(bytes: Uint8Array | ArrayBuffer | ArrayBufferView): Info;
  frames(bytes: Uint8Array | ArrayBuffer | ArrayBufferView): Frame[];
  /** `zorvik info --plot`'s SVG: the frames' pitch, voicing and gain tracks over the spectrogram of `pcm`. */
  plot(bytes: Uint8Array | ArrayBuffer | ArrayBufferView, pcm: Int16Array, title?: string): string;
  /** A 16-bit, 8000 Hz mono WAVE file of the samples, byte for byte as `zorvik decode` writes it. */
  wave(pcm: Int16Array): Uint8Array;
  /** The encoder on a WAVE or AIFF file at 8000 Hz: a container, or with `wave` a WAVE file around one. */
  encode(bytes: Uint8Array | ArrayBuffer | ArrayBufferView, options?: { wave?: boolean }): Uint8Array;
  /** The name `zorvik decode` gives the WAVE output of a file of this name. */
  outputName(name: string): string;
  statusText(status: number): string;
}

/** A failure: the library's status and detail (dcmp.h), or status 0 for a refusal by the tool's rules. */
export class ZorvikError extends Error {
  constructor(status: number, detail: number, text: string);
  readonly status: number;
  readonly detail: number;
  readonly text: string;
}

export function createDecoder(): Promise<Decoder>;
