// The native tool as the reference: `zorvik decode` of the same bytes with
// the same options. ZORVIK_TOOL names the tool (the default build's).
import { execFileSync, spawnSync } from 'node:child_process';
import { mkdtempSync, readdirSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { fileURLToPath } from 'node:url';

export const root = fileURLToPath(new URL('../..', import.meta.url));
export const tool = process.env.ZORVIK_TOOL ?? join(root, 'build/default/tools/zorvik/zorvik');

export function exampleBytes(name) {
  return new Uint8Array(readFileSync(join(root, 'examples', name)));
}

// The tool's arguments for the package's options.
export function toolArguments(options) {
  const args = [];
  if (options.method) args.push('--method', String(options.method));
  if (options.timeScale !== undefined) args.push('--time-scale', String(options.timeScale));
  if (options.pitchShift !== undefined) args.push('--pitch-shift', String(options.pitchShift));
  if (options.monotone !== undefined) args.push('--monotone', String(options.monotone));
  if (options.echo) args.push('--echo', String(options.echo));
  if (options.lostFrames?.length) args.push('--lose-frames', [...new Set(options.lostFrames)].join(','));
  return args;
}

// { wave: the output file's bytes } or { status, detail, message } when the tool fails.
export function nativeDecode(bytes, options = {}, input = 'in.qel') {
  const dir = mkdtempSync(join(tmpdir(), 'zorvik-web-'));
  try {
    writeFileSync(join(dir, input), bytes);
    const run = spawnSync(tool, ['decode', '-q', join(dir, input), '-o', join(dir, 'out.wav'),
      ...toolArguments(options)], { encoding: 'utf8' });
    if (run.status !== 0) {
      const m = /\(status (\d+), detail (\d+)\)/.exec(run.stderr);
      return { status: m ? Number(m[1]) : 0, detail: m ? Number(m[2]) : 0, message: run.stderr };
    }
    return { wave: new Uint8Array(readFileSync(join(dir, 'out.wav'))), message: run.stderr };
  } finally {
    rmSync(dir, { recursive: true, force: true });
  }
}

export function nativeInfo(bytes, frames) {
  const dir = mkdtempSync(join(tmpdir(), 'zorvik-web-'));
  try {
    writeFileSync(join(dir, 'input'), bytes);
    const out = execFileSync(tool, ['info', '--json', ...(frames ? ['--frames'] : []), 'input'],
      { cwd: dir, encoding: 'utf8' });
    return JSON.parse(out);
  } finally {
    rmSync(dir, { recursive: true, force: true });
  }
}

// `zorvik encode` of a PCM file image to `output` (its extension picks the form).
export function nativeEncode(bytes, output) {
  const dir = mkdtempSync(join(tmpdir(), 'zorvik-web-'));
  try {
    writeFileSync(join(dir, 'speech.wav'), bytes);
    execFileSync(tool, ['encode', '-q', join(dir, 'speech.wav'), '-o', join(dir, output)]);
    return new Uint8Array(readFileSync(join(dir, output)));
  } finally {
    rmSync(dir, { recursive: true, force: true });
  }
}

// The name of the file `zorvik decode DIR/NAME` writes beside its input.
export function nativeOutputName(bytes, name) {
  const dir = mkdtempSync(join(tmpdir(), 'zorvik-web-'));
  try {
    writeFileSync(join(dir, name), bytes);
    execFileSync(tool, ['decode', '-q', join(dir, name)], { stdio: 'ignore' });
    const made = readdirSync(dir).filter((f) => f !== name);
    // Decoding hello-wave.wav beside itself would replace the input: the tool refuses.
    return made.length === 1 ? made[0] : name;
  } catch {
    return name;
  } finally {
    rmSync(dir, { recursive: true, force: true });
  }
}
