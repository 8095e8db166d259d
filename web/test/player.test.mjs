// The player in headless chromium, served on 127.0.0.1: the browser's PCM
// equals the native tool's for methods 1-3, a file given to the picker plays
// to its end, the saved WAVE equals `zorvik decode`'s bytes, and a bad file
// shows its error in words. Leaves a screenshot in ZORVIK_ARTIFACTS (or the
// system's temporary directory).
import assert from 'node:assert/strict';
import { createHash } from 'node:crypto';
import { existsSync, mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { after, before, test } from 'node:test';

import { serve } from '../serve.mjs';
import { dumpDom, openBrowser } from './chromium.mjs';
import { openEnded } from './inputs.mjs';
import { exampleBytes, nativeDecode, root } from './native.mjs';

const artifacts = process.env.ZORVIK_ARTIFACTS ?? join(tmpdir(), 'zorvik-web-artifacts');
let server;
let base;

before(async () => {
  server = await serve(0);
  base = `http://127.0.0.1:${server.address().port}`;
});
after(() => server.close());

// One key pressed and released, as a user's.
async function key(page, name, code, keyCode, text = undefined) {
  await page.call('Input.dispatchKeyEvent', { type: 'keyDown', key: name, code, windowsVirtualKeyCode: keyCode,
    ...(text ? { text } : {}) });
  await page.call('Input.dispatchKeyEvent', { type: 'keyUp', key: name, code, windowsVirtualKeyCode: keyCode });
}

const sha256 = (bytes) => createHash('sha256').update(bytes).digest('hex');

test('the browser decodes every method to the native PCM (--dump-dom)', async () => {
  const dom = await dumpDom(`${base}/web/test/browser/checksums.html`);
  const result = JSON.parse(/<pre id="result">([^<]*)<\/pre>/.exec(dom)[1]);
  assert.equal(result.error, undefined);
  for (const name of ['hello.qel', 'synthetic.qel']) {
    for (const method of [1, 2, 3]) {
      const native = nativeDecode(exampleBytes(name), { method }).wave;
      assert.equal(result[`${name} ${method}`], sha256(native.subarray(44)), `${name} method ${method}`);
    }
  }
});

test('the player: picked files, playback to the end, the saved WAVE, a bad file', async () => {
  const browser = await openBrowser();
  const downloads = mkdtempSync(join(tmpdir(), 'zorvik-downloads-'));
  try {
    await browser.send('Browser.setDownloadBehavior', { behavior: 'allow', downloadPath: downloads,
      eventsEnabled: true });
    const page = await browser.newPage();
    await page.call('Emulation.setDeviceMetricsOverride', { width: 1100, height: 1250, deviceScaleFactor: 1,
      mobile: false });
    await page.navigate(`${base}/web/player/`);
    await page.waitFor('document.body.dataset.ready === "true"');

    // Object URLs the page holds: one per picture would keep every decode's.
    await page.evaluate(`window.liveUrls = 0;
      { const make = URL.createObjectURL, revoke = URL.revokeObjectURL;
        URL.createObjectURL = (blob) => (++window.liveUrls, make(blob));
        URL.revokeObjectURL = (url) => (--window.liveUrls, revoke(url)); }`);
    const bad = join(downloads, 'not-speech.qel');
    writeFileSync(bad, 'QEL!\x10\x00\x00\x00 this is no container');
    const piped = join(downloads, 'piped.qel');
    writeFileSync(piped, openEnded(exampleBytes('hello.qel')));
    await page.setFiles('#files', [join(root, 'examples/hello.qel'), bad, piped]);
    // The first of the files is shown.
    await page.waitFor('document.getElementById("frames").textContent === "211"');
    assert.equal(await page.evaluate('document.getElementById("duration").textContent'), '4.747 s');
    await page.waitFor('document.querySelector("#picture img")?.complete');

    // Options decode again, each with its own picture: only the last is kept.
    for (const [id, value] of [['timeScale', '2'], ['pitchShift', '5'], ['echo', '3'], ['method', '3'],
      ['timeScale', '1'], ['pitchShift', '0'], ['echo', '0'], ['method', '1']]) {
      await page.evaluate(`{ const e = document.getElementById('${id}'); e.value = '${value}';
        e.dispatchEvent(new Event('change', { bubbles: true })); }`);
    }
    assert.equal(await page.evaluate('window.liveUrls'), 1, 'object URLs left');
    assert.equal(await page.evaluate('document.getElementById("decoded").textContent'),
      '37980 samples, 4.747 s at 8000 Hz');

    // A file the encoder wrote to a pipe: its frames, not the open count.
    await page.evaluate('document.querySelectorAll("#list button")[2].click()');
    assert.equal(await page.evaluate('document.getElementById("frames").textContent'),
      '211 (the header leaves the count open)');
    assert.equal(await page.evaluate('document.getElementById("duration").textContent'), '4.747 s');
    await page.evaluate('document.querySelectorAll("#list button")[0].click()');

    await page.evaluate('document.getElementById("play").click()');
    await page.waitFor('document.getElementById("state").textContent === "playing"');
    await page.waitFor('document.getElementById("state").textContent === "ended"', 30000);
    assert.equal(await page.evaluate('document.getElementById("time").textContent'), '4.75 s');

    // Home on the position bar goes back to the start, paused.
    await page.evaluate('document.getElementById("position").focus()');
    await key(page, 'Home', 'Home', 36);
    await page.waitFor('document.getElementById("state").textContent === "paused"');
    assert.equal(await page.evaluate('document.getElementById("time").textContent'), '0.00 s');

    const saved = browser.event('Browser.downloadProgress', (p) => p.state === 'completed' || p.state === 'canceled');
    await page.evaluate('document.getElementById("save").click()');
    assert.equal((await saved).state, 'completed');
    const wave = readFileSync(join(downloads, 'hello.wav'));
    assert.equal(sha256(wave), sha256(nativeDecode(exampleBytes('hello.qel'), { method: 1 }).wave));

    mkdirSync(artifacts, { recursive: true });
    const { data } = await page.call('Page.captureScreenshot', { format: 'png' });
    writeFileSync(join(artifacts, 'player.png'), Buffer.from(data, 'base64'));
    assert.ok(existsSync(join(artifacts, 'player.png')));

    // The bad file, chosen by keyboard (Tab to its button, Enter): its error in words.
    await page.evaluate('document.querySelectorAll("#list button")[0].focus()');
    await key(page, 'Tab', 'Tab', 9);
    await key(page, 'Enter', 'Enter', 13, '\r');
    const error = await page.waitFor('!document.getElementById("error").hidden && document.getElementById("error").textContent');
    assert.match(error, /^not-speech\.qel: .{10,}/);
    assert.doesNotMatch(error, /undefined|\[object/);
    assert.equal(await page.evaluate('document.getElementById("play").disabled'), true);

    // A file dropped on the drop zone joins the list and is shown.
    await page.evaluate(`(async () => {
      const bytes = await (await fetch('/examples/synthetic.qel')).arrayBuffer();
      const data = new DataTransfer();
      data.items.add(new File([bytes], 'dropped.qel'));
      document.getElementById('drop').dispatchEvent(new DragEvent('drop', { dataTransfer: data, bubbles: true,
        cancelable: true }));
    })()`);
    await page.waitFor('document.getElementById("name").textContent === "dropped.qel"');
    assert.equal(await page.evaluate('document.getElementById("frames").textContent'), '91');
    assert.equal(await page.evaluate('document.querySelectorAll("#list button").length'), 4);
    assert.equal(await page.evaluate('document.getElementById("error").hidden'), true);
  } finally {
    await browser.close();
    rmSync(downloads, { recursive: true, force: true });
  }
});
