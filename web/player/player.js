// The web player: decodes in the page through the package's browser entry,
// plays through Web Audio (an AudioBuffer at 8000 Hz, which the browser
// resamples), and shows what `zorvik info` shows. No framework, no build.
import { createDecoder, SAMPLE_RATE, ZorvikError } from '../browser.mjs';

const $ = (id) => document.getElementById(id);
const decoder = await createDecoder();

const files = [];     // { name, bytes, info, held (frames the file holds), error }
let current = null;   // the file shown
let pcm = null;       // its decode with the options shown
let audio = null;     // { context, buffer, source, startedAt, offset }
let seeking = false;
let pictureUrl = null; // the object URL of the picture shown, revoked when it goes

// Every frame makes 180 samples, whatever a header says.
const FRAME_SECONDS = 180 / SAMPLE_RATE;

function showError(text) {
  $('error').textContent = text;
  $('error').hidden = !text;
}

function describe(error) {
  if (error instanceof ZorvikError) return error.message;
  if (error instanceof RangeError || error instanceof TypeError) return error.message;
  return `unexpected failure: ${error}`;
}

async function addFiles(list) {
  showError('');
  for (const file of list) {
    const entry = { name: file.name, bytes: new Uint8Array(await file.arrayBuffer()) };
    try {
      entry.info = decoder.info(entry.bytes);
      entry.held = decoder.frames(entry.bytes).length;
    } catch (error) {
      entry.error = describe(error);
    }
    files.push(entry);
  }
  renderList();
  const firstNew = files[files.length - list.length];
  if (firstNew) select(firstNew);
}

function renderList() {
  const list = $('list');
  list.replaceChildren(...files.map((entry) => {
    const item = document.createElement('li');
    const button = document.createElement('button');
    button.type = 'button';
    button.textContent = entry.name;
    button.setAttribute('aria-pressed', String(entry === current));
    if (entry.error) button.classList.add('failed');
    button.addEventListener('click', () => select(entry));
    item.append(button);
    return item;
  }));
}

function options() {
  const o = { method: Number($('method').value), timeScale: Number($('timeScale').value) };
  const shift = Number($('pitchShift').value);
  if (shift !== 0) o.pitchShift = shift;
  const echo = Number($('echo').value);
  if (echo !== 0) o.echo = echo;
  return o;
}

function select(entry) {
  stop();
  current = entry;
  renderList();
  $('current').hidden = false;
  $('name').textContent = entry.name;
  if (entry.error) {
    showError(`${entry.name}: ${entry.error}`);
    pcm = null;
    $('duration').textContent = $('frames').textContent = $('decoded').textContent = '—';
    showPicture(null);
    updateControls();
    return;
  }
  showError('');
  // The frames the file holds: a header may state more (a file cut short),
  // leave the count open (2^32 - 1, as the encoder writes to a pipe) or
  // state none (the stream header).
  const { frames, framesOpenEnded } = entry.info;
  $('duration').textContent = `${(entry.held * FRAME_SECONDS).toFixed(3)} s`;
  $('frames').textContent = framesOpenEnded ? `${entry.held} (the header leaves the count open)`
    : frames === entry.held ? String(entry.held)
    : `${entry.held} (the header states ${frames ?? 'none'})`;
  decodeCurrent();
}

function decodeCurrent() {
  stop();
  pcm = null;
  try {
    pcm = decoder.decode(current.bytes, options());
    const seconds = pcm.length / pcm.sampleRate;
    $('decoded').textContent = `${pcm.length} samples, ${seconds.toFixed(3)} s at ${pcm.sampleRate} Hz` +
      (pcm.note ? ` (${pcm.note})` : '');
    const svg = decoder.plot(current.bytes, pcm, current.name);
    showPicture(svg);
    showError('');
  } catch (error) {
    showError(`${current.name}: ${describe(error)}`);
    $('decoded').textContent = '—';
    showPicture(null);
  }
  $('position').max = pcm ? String(pcm.length / pcm.sampleRate) : '1';
  $('position').value = '0';
  showTime(0);
  updateControls();
}

// The picture of the current decode (an SVG text), or none; each decode
// makes a new one of a megabyte or so, so the last one's URL is let go.
function showPicture(svg) {
  if (pictureUrl) URL.revokeObjectURL(pictureUrl);
  pictureUrl = null;
  if (svg === null) {
    $('picture').replaceChildren();
    return;
  }
  const image = document.createElement('img');
  image.alt = `Pitch, voicing and gain of ${current.name} over its spectrogram`;
  pictureUrl = URL.createObjectURL(new Blob([svg], { type: 'image/svg+xml' }));
  image.src = pictureUrl;
  $('picture').replaceChildren(image);
}

function updateControls() {
  $('play').disabled = $('save').disabled = !pcm;
  $('play').textContent = audio?.source ? 'Pause' : 'Play';
}

function showTime(seconds) {
  $('time').textContent = `${seconds.toFixed(2)} s`;
  if (!seeking) $('position').value = String(seconds);
}

function setState(text) {
  $('state').textContent = text;
}

function position() {
  if (!audio) return 0;
  if (!audio.source) return audio.offset;
  return Math.min(audio.offset + audio.context.currentTime - audio.startedAt, audio.buffer.duration);
}

// The decode as an AudioBuffer at its own rate: the browser resamples it.
function ensureAudio() {
  if (audio || !pcm) return;
  const context = new AudioContext();
  const buffer = context.createBuffer(1, Math.max(pcm.length, 1), pcm.sampleRate);
  const channel = buffer.getChannelData(0);
  for (let i = 0; i < pcm.length; ++i) channel[i] = pcm[i] / 32768;
  audio = { context, buffer, source: null, startedAt: 0, offset: 0 };
}

function play() {
  if (!pcm) return;
  ensureAudio();
  if (audio.offset >= audio.buffer.duration) audio.offset = 0;
  const source = audio.context.createBufferSource();
  source.buffer = audio.buffer;
  source.connect(audio.context.destination);
  source.onended = () => {
    if (audio?.source !== source) return;  // paused or replaced
    audio.source = null;
    audio.offset = audio.buffer.duration;
    showTime(audio.offset);
    setState('ended');
    updateControls();
  };
  audio.context.resume();
  audio.startedAt = audio.context.currentTime;
  source.start(0, audio.offset);
  audio.source = source;
  setState('playing');
  updateControls();
  requestAnimationFrame(tick);
}

function pause() {
  if (!audio?.source) return;
  audio.offset = position();
  const source = audio.source;
  audio.source = null;
  source.stop();
  setState('paused');
  updateControls();
}

function stop() {
  if (audio) {
    const source = audio.source;
    audio.source = null;
    source?.stop();
    audio.context.close();
  }
  audio = null;
  setState('stopped');
}

function tick() {
  if (!audio?.source) return;
  showTime(position());
  requestAnimationFrame(tick);
}

function save() {
  if (!pcm) return;
  const wave = decoder.wave(pcm);
  const link = document.createElement('a');
  link.href = URL.createObjectURL(new Blob([wave], { type: 'audio/wav' }));
  link.download = decoder.outputName(current.name);
  document.body.append(link);
  link.click();
  link.remove();
  // The download has taken the blob by now.
  setTimeout(() => URL.revokeObjectURL(link.href), 0);
}

$('files').addEventListener('change', (event) => addFiles([...event.target.files]));
const drop = $('drop');
drop.addEventListener('dragover', (event) => {
  event.preventDefault();
  drop.classList.add('over');
});
drop.addEventListener('dragleave', () => drop.classList.remove('over'));
drop.addEventListener('drop', (event) => {
  event.preventDefault();
  drop.classList.remove('over');
  addFiles([...event.dataTransfer.files]);
});
// The drop zone opens the picker from the keyboard too.
drop.addEventListener('keydown', (event) => {
  if (event.key === 'Enter' || event.key === ' ') {
    event.preventDefault();
    $('files').click();
  }
});
$('options').addEventListener('change', () => current && !current.error && decodeCurrent());
$('options').addEventListener('submit', (event) => event.preventDefault());
$('play').addEventListener('click', () => (audio?.source ? pause() : play()));
$('save').addEventListener('click', save);
$('position').addEventListener('input', () => {
  seeking = true;
  $('time').textContent = `${Number($('position').value).toFixed(2)} s`;
});
$('position').addEventListener('change', () => {
  seeking = false;
  const wasPlaying = Boolean(audio?.source);
  pause();
  ensureAudio();
  if (audio) audio.offset = Number($('position').value);
  if (wasPlaying) play();
  else setState(audio ? 'paused' : 'stopped');
});
// Space plays and pauses wherever the focus is not on a control that uses it.
document.addEventListener('keydown', (event) => {
  const tag = event.target.tagName;
  if (event.key === ' ' && !['INPUT', 'SELECT', 'BUTTON', 'TEXTAREA'].includes(tag) && event.target !== drop) {
    event.preventDefault();
    if (pcm) $('play').click();
  }
});
document.body.dataset.ready = 'true';
