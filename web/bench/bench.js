// The live page's figures: how soon it refuses a link that would inflate past the most a file
// may hold, how soon a shared link shows its moment, the frame rate it holds in headless
// Chromium on the busy scenario, what a frame costs it there, and the plugin's frames in
// WebAssembly against the same frames in the native build, as a ratio taken with the two run
// in turns.
//   node web/bench/bench.js PAGE MODULE NATIVE
'use strict';
const fs = require('fs');
const path = require('path');
const { execFileSync } = require('child_process');
const { Browser } = require('../tests/browser');

const [pagePath, modulePath, native] = process.argv.slice(2);
const busyFile = path.join(__dirname, 'busy.json');
const busy = fs.readFileSync(busyFile, 'utf8');
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
const quantile = (xs, q) => { const s = [...xs].sort((a, b) => a - b); return s[Math.min(s.length - 1, Math.floor(q * s.length))]; };

async function frameRate(width, height, seconds) {
  const b = await Browser.open({ width, height });
  await b.size(width, height);
  await b.navigate('file://' + path.resolve(pagePath));
  await b.eval('veltrane.ready');
  const problem = await b.eval(`veltrane.loadScenario(${JSON.stringify(busy)}, 'busy.json')`);
  if (problem) throw new Error(problem);
  await sleep(1000);
  const r = await b.eval(`(async () => {
    const p = veltrane.page;
    const ctx = document.getElementById('view').getContext('2d');
    let ticks = 0, on = true;
    const raster = [];
    // Runs after the page's own callback in each frame: reading a pixel makes the canvas
    // draw what it was given, which the browser would otherwise do after the callbacks.
    const count = () => {
      ticks += 1;
      const t = performance.now();
      ctx.getImageData(0, 0, 1, 1);
      raster.push(performance.now() - t);
      if (on) requestAnimationFrame(count);
    };
    requestAnimationFrame(count);
    const d0 = p.drawn, s0 = p.stillDrawn, t0 = performance.now();
    p.frameMs.length = 0;
    await new Promise((r) => setTimeout(r, ${seconds * 1000}));
    on = false;
    const s = (performance.now() - t0) / 1000;
    return { fps: (p.drawn - d0) / s, still: p.stillDrawn === undefined ? null : p.stillDrawn - s0, frames: p.drawn - d0, display: ticks / s, frameMs: p.frameMs.slice(), raster, ops: p.lastDraw.overlayNumbers,
             view: [veltrane.view.width, veltrane.view.height], pixels: [document.getElementById('view').width, document.getElementById('view').height] };
  })()`);
  await b.close();
  return r;
}

// A shared link of a 30 s session: the demo played to 30 s with a kick and a change of team
// on the way. The time from the start of the page's navigation to the first picture of the
// link's moment, in milliseconds, and the link's length.
async function linkTimes(rounds) {
  const demo = JSON.parse(fs.readFileSync(path.join(__dirname, '..', '..', 'scenarios', 'demo.json'), 'utf8'));
  demo.duration = 30;
  demo.events = demo.events.filter((e) => !e.matchEnd);
  let b = await Browser.open({ width: 1280, height: 720 });
  await b.size(1280, 720);
  await b.navigate('file://' + path.resolve(pagePath));
  await b.eval('veltrane.ready');
  const link = await b.eval(`(async () => {
    veltrane.setPlaying(false);
    const problem = veltrane.loadScenario(${JSON.stringify(JSON.stringify(demo))}, 'demo-30s.json');
    if (problem) throw new Error(problem);
    await veltrane.seekTo(600);
    veltrane.setTeam(1);
    await veltrane.seekTo(1200);
    veltrane.api.kick(0, 2000, 3000);
    await veltrane.seekTo(1800);
    return veltrane.shareLink();
  })()`);
  await b.close();
  const times = [];
  for (let round = 0; round < rounds; ++round) {
    b = await Browser.open({ width: 1280, height: 720 });
    await b.size(1280, 720);
    await b.navigate(link);
    const r = await b.eval('veltrane.ready.then(() => ({ shown: veltrane.page.linkShown, frame: veltrane.page.frame }))');
    await b.close();
    if (r.frame !== 1800 || !r.shown) throw new Error('the link did not open at 30 s: ' + JSON.stringify(r));
    times.push(r.shown);
  }
  return { times, length: link.length };
}

// A link that inflates to a quarter of a GiB: how long after the navigation the page refuses it.
async function bombTimes(rounds) {
  const zlib = require('zlib');
  const bomb = zlib.deflateRawSync(Buffer.alloc(256 << 20, 0x20), { level: 9 })
    .toString('base64').replace(/\+/g, '-').replace(/\//g, '_').replace(/=+$/, '');
  const times = [];
  for (let round = 0; round < rounds; ++round) {
    const b = await Browser.open({ width: 1280, height: 720 });
    await b.size(1280, 720);
    await b.navigate('file://' + path.resolve(pagePath) + '#s=' + bomb);
    const r = await b.eval('veltrane.ready.then(() => ({ refused: veltrane.page.linkRefused, problem: document.getElementById("scenario-error").textContent }))');
    await b.close();
    if (!r.refused) throw new Error('the link was not refused: ' + JSON.stringify(r));
    times.push(r.refused);
  }
  return { times, length: bomb.length };
}

(async () => {
  const bomb = await bombTimes(3);
  console.log(`a link that inflates to 256 MiB (${bomb.length} characters): refused ` +
    `${quantile(bomb.times, 0.5).toFixed(0)} ms after the navigation began (median of ${bomb.times.length}; ` +
    `${bomb.times.map((t) => t.toFixed(0)).join(', ')} ms)`);
  const link = await linkTimes(3);
  console.log(`a shared link of a 30 s session (${link.length} characters): its moment's first picture ` +
    `${quantile(link.times, 0.5).toFixed(0)} ms after the navigation began (median of ${link.times.length}; ` +
    `${link.times.map((t) => t.toFixed(0)).join(', ')} ms)`);
  const size = fs.statSync(pagePath).size;
  console.log(`page: ${pagePath}, ${size} bytes (${(size / 1024).toFixed(0)} KiB), module inside it ${fs.statSync(modulePath).size} bytes`);
  for (const [w, h] of [[1280, 720], [1920, 1080]]) {
    const r = await frameRate(w, h, 6);
    console.log(`headless Chromium ${w}x${h} (canvas ${r.pixels.join('x')} pixels, plugin's canvas ${r.view.join('x')}): ` +
      `${r.fps.toFixed(1)} frames/s drawn, display ${r.display.toFixed(1)}/s; a frame takes ${quantile(r.frameMs, 0.5).toFixed(2)} ms ` +
      `(median), ${quantile(r.frameMs, 0.95).toFixed(2)} ms (95th percentile), and the canvas's drawing of it ` +
      `${quantile(r.raster, 0.5).toFixed(2)} ms (median), ${quantile(r.raster, 0.95).toFixed(2)} ms (95th), of the ${(1000 / 60).toFixed(1)} ms a 60 Hz display gives` +
      (r.still === null ? '' : `; the scene's still part drawn ${r.still} times in ${r.frames} frames`));
  }
  const m = await require(path.resolve(modulePath))();
  const wasmCost = m.cwrap('vt_frame_cost', 'string', ['string', 'string']);
  const ratios = [];
  let nativeBest = Infinity, wasmBest = Infinity, frames = 0;
  for (let round = 0; round < 5; ++round) {
    const [n, ns] = execFileSync(native, [busyFile, '1']).toString().trim().split(' ');
    const [wn, ws] = wasmCost(busy, 'busy.json').split(' ');
    if (n !== wn) throw new Error(`frames differ: ${n} native, ${wn} wasm`);
    frames = Number(n);
    nativeBest = Math.min(nativeBest, Number(ns));
    wasmBest = Math.min(wasmBest, Number(ws));
    ratios.push(Number(ws) / Number(ns));
  }
  console.log(`plugin's frames of the busy scenario (${frames}), in turns: native ${(nativeBest / frames * 1e6).toFixed(1)} µs a frame, ` +
    `WebAssembly (node ${process.version}) ${(wasmBest / frames * 1e6).toFixed(1)} µs; wasm/native ${ratios.map((x) => x.toFixed(2)).join(', ')}; ` +
    `median ${quantile(ratios, 0.5).toFixed(2)}; best against best ${(wasmBest / nativeBest).toFixed(2)}`);
})().catch((e) => { console.error(e); process.exit(1); });
