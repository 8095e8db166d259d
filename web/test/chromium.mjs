// Headless Debian chromium for the tests: the flags every run uses, a
// --dump-dom run, and a DevTools-protocol session over
// --remote-debugging-pipe (no dependency: JSON messages ended by NUL on
// file descriptors 3 and 4).
import { spawn } from 'node:child_process';
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';

export const chromium = process.env.ZORVIK_CHROMIUM ?? '/usr/bin/chromium';

function flags(profile) {
  const list = ['--headless', '--disable-gpu', '--disable-quic', '--no-first-run', '--disable-background-networking',
    '--disable-component-update', '--disable-sync', `--user-data-dir=${profile}`,
    '--autoplay-policy=no-user-gesture-required'];
  // The sandbox needs an unprivileged user; only root runs without it.
  if (process.getuid?.() === 0) list.push('--no-sandbox');
  return list;
}

// Asynchronous, so that a server in this same process goes on answering.
export async function dumpDom(url) {
  const profile = mkdtempSync(join(tmpdir(), 'zorvik-chromium-'));
  try {
    const child = spawn(chromium, [...flags(profile), '--virtual-time-budget=30000', '--dump-dom', url],
      { stdio: ['ignore', 'pipe', 'pipe'] });
    let stdout = '';
    let stderr = '';
    child.stdout.on('data', (chunk) => { stdout += chunk; });
    child.stderr.on('data', (chunk) => { stderr += chunk; });
    const timer = setTimeout(() => child.kill(), 120000);
    const status = await new Promise((resolve) => child.on('exit', resolve));
    clearTimeout(timer);
    if (status !== 0) throw new Error(`chromium failed (${status}): ${stderr.slice(-2000)}`);
    return stdout;
  } finally {
    rmSync(profile, { recursive: true, force: true });
  }
}

export async function openBrowser() {
  const profile = mkdtempSync(join(tmpdir(), 'zorvik-chromium-'));
  const child = spawn(chromium, [...flags(profile), '--remote-debugging-pipe', 'about:blank'],
    { stdio: ['ignore', 'ignore', 'pipe', 'pipe', 'pipe'] });
  let stderr = '';
  child.stderr.on('data', (chunk) => { stderr += chunk; });
  const toBrowser = child.stdio[3];
  const fromBrowser = child.stdio[4];
  let nextId = 1;
  const pending = new Map();
  const listeners = [];
  let buffered = '';
  fromBrowser.on('data', (chunk) => {
    buffered += chunk.toString('utf8');
    let end;
    while ((end = buffered.indexOf('\0')) >= 0) {
      const message = JSON.parse(buffered.slice(0, end));
      buffered = buffered.slice(end + 1);
      if (message.id && pending.has(message.id)) {
        const { resolve, reject } = pending.get(message.id);
        pending.delete(message.id);
        if (message.error) reject(new Error(`${message.error.message} ${message.error.data ?? ''}`));
        else resolve(message.result);
      } else {
        for (const listener of [...listeners]) listener(message);
      }
    }
  });
  const exited = new Promise((resolve) => child.on('exit', resolve));

  function send(method, params = {}, sessionId = undefined) {
    const id = nextId++;
    toBrowser.write(`${JSON.stringify({ id, method, params, ...(sessionId ? { sessionId } : {}) })}\0`);
    return new Promise((resolve, reject) => pending.set(id, { resolve, reject }));
  }

  // The next event of that name (and session) for which `match` holds.
  function event(method, match = () => true, timeout = 60000) {
    return new Promise((resolve, reject) => {
      const timer = setTimeout(() => {
        listeners.splice(listeners.indexOf(listener), 1);
        reject(new Error(`no ${method} within ${timeout} ms; chromium said: ${stderr.slice(-2000)}`));
      }, timeout);
      const listener = (message) => {
        if (message.method === method && match(message.params, message)) {
          clearTimeout(timer);
          listeners.splice(listeners.indexOf(listener), 1);
          resolve(message.params);
        }
      };
      listeners.push(listener);
    });
  }

  async function newPage() {
    const { targetId } = await send('Target.createTarget', { url: 'about:blank' });
    const { sessionId } = await send('Target.attachToTarget', { targetId, flatten: true });
    const call = (method, params) => send(method, params, sessionId);
    await call('Page.enable');
    await call('Runtime.enable');
    return {
      call,
      async navigate(url) {
        const loaded = event('Page.loadEventFired', (_, m) => m.sessionId === sessionId);
        await call('Page.navigate', { url });
        await loaded;
      },
      async evaluate(expression) {
        const { result, exceptionDetails } = await call('Runtime.evaluate',
          { expression, awaitPromise: true, returnByValue: true });
        if (exceptionDetails) throw new Error(`page: ${JSON.stringify(exceptionDetails)}`);
        return result.value;
      },
      // Polls `expression` until it is truthy.
      async waitFor(expression, timeout = 60000) {
        const until = Date.now() + timeout;
        for (;;) {
          const value = await this.evaluate(expression);
          if (value) return value;
          if (Date.now() > until) throw new Error(`timed out waiting for ${expression}`);
          await new Promise((resolve) => setTimeout(resolve, 100));
        }
      },
      async setFiles(selector, files) {
        const { root } = await call('DOM.getDocument', {});
        const { nodeId } = await call('DOM.querySelector', { nodeId: root.nodeId, selector });
        await call('DOM.setFileInputFiles', { nodeId, files });
      },
    };
  }

  return {
    send, event, newPage,
    async close() {
      try {
        await Promise.race([send('Browser.close'), exited]);
      } catch {
        child.kill();
      }
      await exited;
      rmSync(profile, { recursive: true, force: true });
    },
  };
}
