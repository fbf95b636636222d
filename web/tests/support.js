// What the live page's checks in headless Chromium share: the page opened and driven with
// real input, what it drew read back, the simulator's own trace of a scenario to hold it
// against, and the run of the tests (WEB_TEST=part runs only those whose names contain it).
//   node web/tests/TEST.js PAGE SIM
'use strict';
const fs = require('fs');
const os = require('os');
const path = require('path');
const { spawnSync } = require('child_process');
const { Browser } = require('./browser');

const [pagePath, simArgument] = process.argv.slice(2);
const sim = simArgument && path.resolve(simArgument);
if (!pagePath || !simArgument) {
  console.error(`usage: ${path.basename(process.argv[1])} PAGE SIM`);
  process.exit(2);
}
const url = 'file://' + path.resolve(pagePath);
const root = path.resolve(__dirname, '..', '..');

let failures = 0;
let current = '';
const tests = [];
const test = (name, body) => tests.push({ name, body });
function check(ok, message) {
  if (!ok) {
    ++failures;
    console.log(`  FAIL ${current}: ${message}`);
  }
  return ok;
}

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

// Waits until an expression of the page holds, asking every 50 ms, for at most `ms`: the page's
// own progress decides when a check is made, not a pause that a busy machine may outlast.
async function until(b, expr, ms = 30000) {
  const end = Date.now() + ms;
  for (;;) {
    if (await b.eval(`!!(${expr})`)) return true;
    if (Date.now() > end) return false;
    await sleep(50);
  }
}

// Waits until the page has drawn what it shows: nothing left marked to draw, no session being
// played again, the canvas at its window's size.
async function settled(b, ms = 30000) {
  return until(b, `(() => { const c = document.getElementById('view'); const r = Math.min(window.devicePixelRatio || 1, 2);
    return !veltrane.page.dirty && !veltrane.page.seeking &&
      c.width === Math.max(1, Math.round(c.clientWidth * r)) && c.height === Math.max(1, Math.round(c.clientHeight * r)); })()`, ms);
}

// The page at 1280 x 720 (or as asked: a phone's window, another address, device pixels to a
// CSS pixel), its match loaded and drawn.
async function openPage(width = 1280, height = 720, { mobile = false, at = url, scale = 1 } = {}) {
  const b = await Browser.open({ width, height });
  await b.size(width, height, mobile, scale);
  await b.navigate(at);
  await b.eval('veltrane.ready');
  return b;
}

// The canvas's box in the window, and a point of the plugin's canvas in window pixels.
async function canvasBox(b) {
  return b.eval(`(() => { const r = document.getElementById('view').getBoundingClientRect();
    return { left: r.left, top: r.top, width: r.width, height: r.height,
             gameWidth: veltrane.view.width, gameHeight: veltrane.view.height }; })()`);
}
const toWindow = (box, p) => [box.left + (p[0] * box.width) / box.gameWidth, box.top + (p[1] * box.height) / box.gameHeight];

// The mean colour of the canvas's pixels round a point of the plugin's canvas.
function pixelAt(b, p, half = 3) {
  return b.eval(`(() => { const c = document.getElementById('view'); const s = veltrane.view.scale;
    const x = Math.round(${p[0]} * s), y = Math.round(${p[1]} * s);
    const d = c.getContext('2d').getImageData(x - ${half}, y - ${half}, ${2 * half + 1}, ${2 * half + 1}).data;
    let r = 0, g = 0, bl = 0; const n = d.length / 4;
    for (let i = 0; i < d.length; i += 4) { r += d[i]; g += d[i + 1]; bl += d[i + 2]; }
    return [r / n, g / n, bl / n]; })()`);
}
const brightness = (p) => p[0] + p[1] + p[2];

const frameOps = (line) => JSON.parse(line).ops;
const state = (b) => b.eval('JSON.parse(veltrane.api.state())');

// What the simulator says of a scenario file: its status and its message's first line
// without the program's name. The file is written into `dir` and named as given there.
function simulatorOn(dir, name, bytes) {
  fs.writeFileSync(path.join(dir, name), bytes);
  const r = spawnSync(sim, ['--trace', path.join(dir, 'out.jsonl'), name], { cwd: dir });
  return { status: r.status, message: r.stderr.toString().split('\n')[0].replace(/^veltrane-sim: /, '') };
}

// A file dropped on the page as a person drops one (the bytes built in the page by the
// expression `parts`, the parts of a File): the message shown, or null once the scenario
// named `plays` plays. Reading a large file on a crowded machine may take a while: the page
// is given `ms` to do either, and undefined comes back if it did neither.
function openFile(b, name, parts, plays = null, ms = 120000) {
  return b.eval(`(async () => {
    const box = document.getElementById('scenario-error');
    box.hidden = true;
    const dt = new DataTransfer();
    dt.items.add(new File(${parts}, ${JSON.stringify(name)}, { type: 'application/json' }));
    document.getElementById('stage').dispatchEvent(new DragEvent('drop', { dataTransfer: dt, bubbles: true, cancelable: true }));
    for (const end = performance.now() + ${ms}; performance.now() < end;) {
      if (!box.hidden) return box.textContent;
      if (JSON.parse(veltrane.api.state()).scenario === ${JSON.stringify(plays)}) return null;
      await new Promise((r) => setTimeout(r, 50));
    }
    return undefined;
  })()`);
}
const bytesInPage = (buffer) => `[Uint8Array.from(atob('${buffer.toString('base64')}'), (c) => c.charCodeAt(0))]`;

// Every frame the page plays from here on, as the trace writes it: the first drawing of
// each (a frame drawn again through a new view, while paused, is not the frame played).
function recordFrames(b) {
  return b.eval(`(() => {
    window.played = {};
    const api = veltrane.api, frame = api.frame;
    api.frame = (...a) => {
      frame(...a);
      const n = JSON.parse(api.state()).frame;
      if (!(n in window.played)) window.played[n] = api.frameTrace();
    };
  })()`);
}

// The simulator's trace of a scenario text: its frame lines by frame number.
function nativeFrames(dir, name, text) {
  fs.writeFileSync(path.join(dir, name), text);
  const r = spawnSync(sim, ['--trace', '-', name], { cwd: dir, maxBuffer: 1 << 30 });
  const frames = new Map();
  for (const line of r.stdout.toString().split('\n')) {
    if (line.startsWith('{"frame":')) frames.set(JSON.parse(line).frame, line + '\n');
  }
  return { status: r.status, stderr: r.stderr.toString(), frames };
}

// The page's frames against the simulator's: the frames that differ, by number.
function differing(page, native, from = 0) {
  const out = [];
  for (const [n, line] of native) if (n >= from && page[n] !== line) out.push(n);
  return out;
}

// The page at a 16:9 stage, so that the plugin's canvas is the scenario's 1920 x 1080,
// playing `text` paused at frame 0.
async function openStill(text, name) {
  const b = await openPage();
  const problem = await b.eval(`(() => {
    const stage = document.getElementById('stage');
    stage.style.flex = 'none'; stage.style.width = '960px'; stage.style.height = '540px';
    veltrane.setPlaying(false);
    return veltrane.loadScenario(${JSON.stringify(text)}, ${JSON.stringify(name)});
  })()`);
  check(problem === '', `${name} did not load: ${problem}`);
  await recordFrames(b);
  await b.eval('veltrane.loadScenario(' + JSON.stringify(text) + ', ' + JSON.stringify(name) + ')');
  return b;
}

// A point of the plugin's canvas over an intact tile (of the given half, or either), found
// by asking the page what lies under a grid of points; and the tile.
async function tileSpot(b, box, half = -1) {
  return b.eval(`(() => {
    const tiles = JSON.parse(veltrane.api.state()).tiles;
    for (let y = 0.95; y > 0.3; y -= 0.05) for (let x = 0.1; x < 0.9; x += 0.05) {
      const spot = [${box.gameWidth} * x, ${box.gameHeight} * y];
      const hit = JSON.parse(veltrane.api.pick(spot[0], spot[1]));
      if (hit.index >= 0 && (${half} < 0 || hit.half === ${half}) && tiles[hit.half * 70 + hit.index] === 0) return { spot, hit };
    }
    return null;
  })()`);
}

// A person's session on the charged shot, every frame captured: kicks of two forces, a tile
// broken by two clicks, the camera dragged, the team changed, the car moved, the scenario's
// camera taken back; frames played between. Returns the frame reached.
const actedScenario = (() => {
  const s = JSON.parse(fs.readFileSync(path.join(root, 'scenarios', 'charged-shot.json')));
  delete s.capture;
  return JSON.stringify(s);
})();
async function actOnChargedShot(b) {
  const box = await canvasBox(b);
  const at = (x, y) => toWindow(box, [box.gameWidth * x, box.gameHeight * y]);
  const play = (k) => b.eval(`veltrane.advance(${k})`);
  await play(20);
  await b.key('2', 'Digit2', 50);
  let p = at(0.5, 0.7);
  await b.click(p[0], p[1]);
  await play(15);
  await b.drag(at(0.5, 0.5), at(0.62, 0.55));
  await play(10);
  await b.key('x', 'KeyX', 88);
  p = toWindow(box, (await tileSpot(b, box)).spot);
  await b.click(p[0], p[1]);
  await b.click(p[0], p[1]);
  await play(8);
  await b.key('b', 'KeyB', 66);
  await b.key('c', 'KeyC', 67);
  p = at(0.6, 0.75);
  await b.click(p[0], p[1]);
  await play(12);
  await b.key('r', 'KeyR', 82);
  await b.key('k', 'KeyK', 75);
  await b.key('1', 'Digit1', 49);
  p = at(0.45, 0.65);
  await b.click(p[0], p[1]);
  await play(30);
  return b.eval('veltrane.page.frame');
}

// Runs the tests given with test(), in turn, and ends the process with their result.
function run(label) {
  (async () => {
    const only = process.env.WEB_TEST || '';
    const chosen = tests.filter((x) => x.name.includes(only));
    for (const t of chosen) {
      current = t.name;
      const before = failures;
      const started = Date.now();
      try {
        await t.body();
      } catch (e) {
        ++failures;
        console.log(`  FAIL ${t.name}: ${e.stack || e}`);
      }
      console.log(`${label}: ${failures === before ? 'ok  ' : 'FAIL'} ${t.name} (${((Date.now() - started) / 1000).toFixed(1)} s)`);
    }
    console.log(failures ? `${label}: ${failures} failed checks` : `${label}: all ${chosen.length} tests passed`);
    process.exit(failures ? 1 : 0);
  })();
}

module.exports = {
  sim, url, root, test, run, check, sleep, until, settled, openPage, canvasBox, toWindow, pixelAt, brightness, frameOps, state,
  simulatorOn, openFile, bytesInPage, recordFrames, nativeFrames, differing, openStill, tileSpot, actedScenario,
  actOnChargedShot,
};
