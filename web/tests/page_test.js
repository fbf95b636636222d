// The live page in Debian's headless Chromium, driven with real mouse, wheel and key input:
// what it drew (the plugin's canvas calls, sampled pixels) after each thing a person does.
//   node web/tests/page_test.js PAGE SIM
'use strict';
const fs = require('fs');
const os = require('os');
const path = require('path');
const { execFileSync, spawnSync } = require('child_process');
const {
  sim, url, root, test, run, check, sleep, until, settled, openPage, canvasBox, toWindow, pixelAt, brightness, frameOps, state,
  simulatorOn, openFile, bytesInPage, recordFrames, nativeFrames, differing, openStill, tileSpot, actedScenario,
  actOnChargedShot,
} = require('./support');

// ---------------------------------------------------------------------------------------------

test('plays the demo live with the plugin overlay drawn', async () => {
  const b = await openPage();
  const first = await b.eval('veltrane.page.drawn');
  await until(b, `veltrane.page.frame >= 30 && veltrane.page.drawn > ${first + 20}`);
  const p = await b.eval('({ frame: veltrane.page.frame, drawn: veltrane.page.drawn, texts: veltrane.page.lastDraw.texts, console: document.getElementById("console").textContent })');
  check(p.frame >= 30, `the match does not move on: frame ${p.frame}`);
  check(p.drawn > first + 20, `few frames drawn: ${p.drawn - first}`);
  check(p.texts.some((t) => t.startsWith('Ball state: ')), 'the status panel is not among the texts drawn: ' + JSON.stringify(p.texts));
  check(p.console.includes('Plugin loaded!'), 'the console does not show the plugin\'s lines');
  // The panel's first row in white at the left, at the row the plugin puts it.
  const trace = await b.eval('veltrane.api.frameTrace()');
  const ops = frameOps(trace);
  const at = ops.findIndex((op) => op[0] === 'text' && op[1].startsWith('Ball state: '));
  const pos = ops.slice(0, at).reverse().find((op) => op[0] === 'pos');
  const colour = ops.slice(0, at).reverse().find((op) => op[0] === 'color');
  check(pos !== undefined && colour !== undefined, 'no position or colour before the panel text');
  if (pos && colour) {
    const text = await pixelAt(b, [pos[1] + 30, pos[2] + 12], 6);
    const left = await pixelAt(b, [pos[1] + 400, pos[2] + 12], 6);
    check(brightness(text) > brightness(left) + 30, `no text where the panel is: ${text} against ${left}`);
  }
  check(b.errors.length === 0, 'errors: ' + b.errors.join('\n'));
  await b.close();
});

test("the page's frames are the native trace's, call for call", async () => {
  const scenario = 'scenarios/charged-shot.json';
  const native = execFileSync(sim, ['--trace', '-', scenario], { cwd: root, maxBuffer: 1 << 30 }).toString();
  const captured = new Map();
  for (const line of native.split('\n')) {
    if (line.startsWith('{"frame":')) captured.set(JSON.parse(line).frame, line + '\n');
  }
  const b = await openPage();
  // A canvas of the window's 16:9 gives the plugin the scenario's 1920 x 1080.
  const lines = await b.eval(`(async () => {
    const stage = document.getElementById('stage');
    stage.style.flex = 'none'; stage.style.width = '960px'; stage.style.height = '540px';
    veltrane.setPlaying(false);
    const problem = veltrane.loadScenario(BUNDLED_SCENARIOS['charged-shot.json'], '${scenario}');
    if (problem) return problem;
    const out = {};
    const wanted = ${JSON.stringify([...captured.keys()])};
    for (let n = 0; n <= wanted[wanted.length - 1]; ++n) {
      if (n > 0) veltrane.advance(1);
      if (wanted.includes(n)) out[n] = veltrane.api.frameTrace();
    }
    out.view = veltrane.view;
    return out;
  })()`);
  check(lines.view && lines.view.width === 1920 && lines.view.height === 1080, 'the plugin\'s canvas is not 1920 x 1080: ' + JSON.stringify(lines.view));
  let same = 0;
  for (const [n, line] of captured) {
    if (check(lines[n] === line, `frame ${n} differs from the native trace`)) ++same;
  }
  check(captured.size > 20 && same === captured.size, `${same} of ${captured.size} frames the same`);
  check(b.errors.length === 0, 'errors: ' + b.errors.join('\n'));
  await b.close();
});

test("the page's picture is the simulator's picture of the same frame", async () => {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'veltrane-pictures-'));
  const scenario = JSON.parse(fs.readFileSync(path.join(root, 'scenarios', 'demo.json')));
  // 18.33 s: the ball has dropped through a broken tile and shows only through the hole.
  scenario.capture = { frames: [0, 660, 1100] };
  fs.writeFileSync(path.join(dir, 'demo.json'), JSON.stringify(scenario));
  const r = spawnSync(sim, ['--out', path.join(dir, 'out'), 'demo.json'], { cwd: dir });
  check(r.status === 0, 'the simulator drew no pictures: ' + r.stderr);
  const b = await openPage();
  await b.eval(`(() => {
    const stage = document.getElementById('stage');
    stage.style.flex = 'none'; stage.style.width = '960px'; stage.style.height = '540px';
    veltrane.setPlaying(false);
    veltrane.loadScenario(BUNDLED_SCENARIOS['demo.json'], 'scenarios/demo.json');
  })()`);
  for (const n of [0, 660, 1100]) {
    if (n > 0) await b.eval(`veltrane.advance(${n} - veltrane.page.frame)`);
    const png = fs.readFileSync(path.join(dir, 'out', `frame-${String(n).padStart(5, '0')}.png`)).toString('base64');
    // Both pictures in blocks of 20 x 20 canvas pixels (40 x 40 of the simulator's): the mean
    // colour of each, which evens out how two rasterisers place an antialiased edge.
    const d = await b.eval(`(async () => {
      const blocks = (data, w, h, size) => {
        const out = [];
        for (let by = 0; by + size <= h; by += size) for (let bx = 0; bx + size <= w; bx += size) {
          let r = 0, g = 0, bl = 0;
          for (let y = by; y < by + size; ++y) for (let x = bx; x < bx + size; ++x) {
            const i = (y * w + x) * 4; r += data[i]; g += data[i + 1]; bl += data[i + 2];
          }
          const k = size * size; out.push([r / k, g / k, bl / k]);
        }
        return out;
      };
      const c = document.getElementById('view');
      const page = blocks(c.getContext('2d').getImageData(0, 0, c.width, c.height).data, c.width, c.height, 20);
      const img = new Image();
      img.src = 'data:image/png;base64,${png}';
      await img.decode();
      const o = document.createElement('canvas'); o.width = img.width; o.height = img.height;
      const oc = o.getContext('2d'); oc.drawImage(img, 0, 0);
      const native = blocks(oc.getImageData(0, 0, o.width, o.height).data, o.width, o.height, 40);
      let sum = 0, most = 0;
      for (let i = 0; i < page.length; ++i) for (let ch = 0; ch < 3; ++ch) {
        const diff = Math.abs(page[i][ch] - native[i][ch]); sum += diff; most = Math.max(most, diff);
      }
      return { size: [c.width, c.height, img.width, img.height], blocks: page.length, mean: sum / (page.length * 3), most };
    })()`);
    if (process.env.WEB_VERBOSE) console.log(`    frame ${n}: mean ${d.mean.toFixed(2)}, most ${d.most.toFixed(1)}`);
    check(d.size.join() === '960,540,1920,1080', 'sizes: ' + d.size);
    check(d.mean < 1.5 && d.most < 20, `frame ${n}: the page's picture differs from the simulator's: mean ${d.mean.toFixed(2)}, most ${d.most.toFixed(1)} of 255 over ${d.blocks} blocks`);
  }
  fs.rmSync(dir, { recursive: true, force: true });
  check(b.errors.length === 0, 'errors: ' + b.errors.join('\n'));
  await b.close();
});

test('drag orbits and the wheel zooms; the button brings the scenario camera back', async () => {
  const b = await openPage();
  await b.key(' ', 'Space', 32);  // paused: only the camera changes what is drawn
  const box = await canvasBox(b);
  const centre = [box.left + box.width / 2, box.top + box.height / 2];
  const before = await b.eval('veltrane.api.frameTrace()');
  const pixelsBefore = await pixelAt(b, [box.gameWidth / 2, box.gameHeight / 2], 10);
  await b.drag(centre, [centre[0] + 240, centre[1] + 60]);
  check(await settled(b), 'the page did not draw the dragged view');
  const orbit = await b.eval('veltrane.page.orbit && { ...veltrane.page.orbit }');
  check(orbit !== null, 'a drag did not give the person a camera');
  const after = await b.eval('veltrane.api.frameTrace()');
  check(after !== before, 'the plugin drew the same calls from the new viewpoint');
  check(frameOps(after).some((op) => op[0] === 'line'), 'the plugin drew no lines from the new viewpoint');
  const pixelsAfter = await pixelAt(b, [box.gameWidth / 2, box.gameHeight / 2], 10);
  check(JSON.stringify(pixelsAfter) !== JSON.stringify(pixelsBefore), 'the picture did not change with the camera');
  const s = await state(b);
  check(s.frame === (await b.eval('veltrane.page.frame')), 'the match moved on while paused');

  await b.wheel(centre[0], centre[1], -600);
  check(await settled(b), 'the page did not draw the zoomed view');
  const zoomed = await b.eval('veltrane.page.orbit.distance');
  check(zoomed < orbit.distance * 0.7, `the wheel did not zoom in: ${orbit.distance} to ${zoomed}`);
  await b.key('-', 'Minus', 189);
  check((await b.eval('veltrane.page.orbit.distance')) > zoomed, 'the minus key did not zoom out');
  await b.key('ArrowLeft', 'ArrowLeft', 37);
  check((await b.eval('veltrane.page.orbit.yaw')) > orbit.yaw, 'the arrow key did not turn the camera');

  // Two fingers moving apart zoom in.
  await b.send('Emulation.setTouchEmulationEnabled', { enabled: true, maxTouchPoints: 2 });
  const spread = async (gap) => [{ x: centre[0] - gap, y: centre[1], id: 1 }, { x: centre[0] + gap, y: centre[1], id: 2 }];
  const pinchFrom = await b.eval('veltrane.page.orbit.distance');
  await b.send('Input.dispatchTouchEvent', { type: 'touchStart', touchPoints: await spread(40) });
  for (const gap of [60, 90, 120]) await b.send('Input.dispatchTouchEvent', { type: 'touchMove', touchPoints: await spread(gap) });
  await b.send('Input.dispatchTouchEvent', { type: 'touchEnd', touchPoints: [] });
  check(await settled(b), 'the page did not draw the pinched view');
  const pinched = await b.eval('veltrane.page.orbit.distance');
  check(pinched < pinchFrom * 0.6, `pinching out did not zoom in: ${pinchFrom} to ${pinched}`);

  // The canvas follows the window.
  const wide = await b.eval('[document.getElementById("view").width, veltrane.view.width]');
  await b.size(1000, 700);
  check(await settled(b), 'the page did not draw at the new size');
  const narrow = await b.eval('[document.getElementById("view").width, veltrane.view.width, JSON.parse(veltrane.api.state()).frame]');
  check(narrow[0] < wide[0] - 200 && narrow[1] < wide[1], `the canvas did not follow the window: ${wide} to ${narrow}`);

  await b.eval('document.getElementById("camera-reset").click()');
  check(await settled(b), 'the page did not draw the scenario camera');
  check((await b.eval('veltrane.page.orbit')) === null, 'the button did not bring the scenario camera back');
  const again = await b.eval('veltrane.api.frameTrace()');
  check(frameOps(again).length > 0 && again !== after, 'the scenario camera draws nothing, or what the person\'s camera drew');
  check(b.errors.length === 0, 'errors: ' + b.errors.join('\n'));
  await b.close();
});

test('kicks reach each charge state, as the plugin shows it', async () => {
  const b = await openPage();
  await b.key(' ', 'Space', 32);
  const box = await canvasBox(b);
  // Aimed at the floor near the middle of the view.
  const aim = toWindow(box, [box.gameWidth / 2, box.gameHeight * 0.75]);
  const panelState = async () => (await b.eval('veltrane.page.lastDraw.texts')).find((t) => t.startsWith('Ball state: '));
  check((await panelState()) === 'Ball state: Normal', 'the demo does not start Normal');
  const wanted = [[2, 'Charged', 1], [3, 'Super Charged', 2]];
  for (const [key, name, index] of wanted) {
    await b.key(String(key), 'Digit' + key, 48 + key);
    const before = await state(b);
    await b.click(aim[0], aim[1]);
    await b.key('n', 'KeyN', 78);
    const s = await state(b);
    check(s.ball[2] !== before.ball[2] || s.ball[0] !== before.ball[0], 'the kick did not move the ball');
    check(s.damageIndex === index, `after a kick with the ${name} force the charge is ${s.damageIndex}`);
    check((await panelState()) === 'Ball state: ' + name, `the panel shows ${await panelState()}, not ${name}`);
  }
  // The ball flies towards the point aimed at.
  const hit = JSON.parse(await b.eval(`veltrane.api.pick(${box.gameWidth / 2}, ${box.gameHeight * 0.75})`));
  const from = (await state(b)).ball;
  await b.eval('veltrane.advance(20)');
  const to = (await state(b)).ball;
  const along = (to[0] - from[0]) * (hit.x - from[0]) + (to[1] - from[1]) * (hit.y - from[1]);
  check(along > 0, 'the ball does not fly towards the point aimed at');
  check(b.errors.length === 0, 'errors: ' + b.errors.join('\n'));
  await b.close();
});

test('a click damages then breaks a tile; the team changes by key and button', async () => {
  const b = await openPage();
  await b.key(' ', 'Space', 32);
  await b.key('x', 'KeyX', 88);
  const box = await canvasBox(b);
  const spot = [box.gameWidth * 0.7, box.gameHeight * 0.8];
  const hit = JSON.parse(await b.eval(`veltrane.api.pick(${spot[0]}, ${spot[1]})`));
  check(hit.index >= 0, 'no tile under the point: ' + JSON.stringify(hit));
  const centre = JSON.parse(await b.eval(`veltrane.api.project(${hit.x}, ${hit.y}, 0)`));
  const tileState = async () => (await state(b)).tiles[hit.half * 70 + hit.index];
  const tileBecomes = (want) => until(b, `JSON.parse(veltrane.api.state()).tiles[${hit.half * 70 + hit.index}] === ${want}`);
  const intact = await pixelAt(b, spot, 4);
  const start = await tileState();
  const w = toWindow(box, spot);
  await b.click(w[0], w[1]);
  check(await tileBecomes((start + 1) % 3), 'a click did not damage the tile');
  if (start === 0) {
    await b.click(w[0], w[1]);
    check(await tileBecomes(2) && await settled(b), 'a second click did not break the tile');
    const broken = await pixelAt(b, spot, 4);
    check(brightness(broken) < brightness(intact) - 40, `the broken tile is not a dark hole: ${intact} to ${broken}`);
  }
  check(centre.length === 2, 'the tile does not project into the view');

  const teamBefore = (await state(b)).team;
  await b.key(teamBefore === 0 ? 'o' : 'b', teamBefore === 0 ? 'KeyO' : 'KeyB', teamBefore === 0 ? 79 : 66);
  await b.key('n', 'KeyN', 78);
  const s = await state(b);
  check(s.team === 1 - teamBefore, 'the key did not change the team');
  const console = await b.eval('document.getElementById("console").textContent');
  check(/TEAM CHANGED/.test(console.slice(console.lastIndexOf('Plugin loaded!'))), 'the plugin logged no team change');
  const pressed = await b.eval('document.querySelector(".team[aria-pressed=true]").dataset.team');
  check(Number(pressed) === s.team, 'the team button shown pressed is not the team');
  await b.eval(`document.getElementById('${teamBefore === 0 ? 'team-blue' : 'team-orange'}').click()`);
  await b.key('n', 'KeyN', 78);
  check((await state(b)).team === teamBefore, 'the button did not change the team back');
  check(b.errors.length === 0, 'errors: ' + b.errors.join('\n'));
  await b.close();
});

// The page's clock in the test's hands: the display's ticks held back and then given at the
// stamps the test chooses, so that the rate a match plays at is the page's own logic's,
// whatever the machine's speed.
async function holdClock(b) {
  await b.eval(`new Promise((held) => {
    window.heldTicks = [];
    window.requestAnimationFrame = (f) => { window.heldTicks.push(f); held(); return window.heldTicks.length; };
  })`);
}
// `seconds` of a display at `hz` ticks a second, from the page's clock as it stands: the
// frames the match moved on by.
function runClock(b, seconds, hz = 60) {
  return b.eval(`(() => {
    const from = veltrane.page.frame;
    let stamp = window.clockStamp === undefined ? performance.now() : window.clockStamp;
    for (let k = 0; k < Math.round(${seconds} * ${hz}); ++k) {
      stamp += 1000 / ${hz};
      for (const f of window.heldTicks.splice(0)) f(stamp);
    }
    window.clockStamp = stamp;
    return veltrane.page.frame - from;
  })()`);
}

test('pause, step and slow motion', async () => {
  const b = await openPage();
  await holdClock(b);
  // One tick at the held clock's start: what came before it is no part of what is measured.
  await runClock(b, 1 / 60);
  check((await runClock(b, 1)) === 60, 'the match does not play 60 frames in a second');
  await b.key(' ', 'Space', 32);
  const paused = await b.eval('veltrane.page.frame');
  check((await runClock(b, 1)) === 0, 'the match moved on while paused');
  await b.key('n', 'KeyN', 78);
  check((await b.eval('veltrane.page.frame')) === paused + 1, 'a step did not play one frame');
  check((await state(b)).frame === paused + 1, 'the module did not draw the stepped frame');
  await b.key('s', 'KeyS', 83);
  await b.key(' ', 'Space', 32);
  // Slow motion, a quarter of the speed, on displays of three rates.
  for (const hz of [60, 144, 30]) {
    const frames = await runClock(b, 2, hz);
    check(frames === 30, `slow motion plays ${frames} frames in 2 s at ${hz} Hz, not 30`);
  }
  await b.key('s', 'KeyS', 83);
  check((await runClock(b, 2, 30)) === 120, 'back at full speed, the match does not play 120 frames in 2 s at 30 Hz');
  check(b.errors.length === 0, 'errors: ' + b.errors.join('\n'));
  await b.close();
});

test("each bundled scenario loads; a bad file dropped gives the simulator's message", async () => {
  const b = await openPage();
  const names = await b.eval('Object.keys(BUNDLED_SCENARIOS)');
  check(names.length === fs.readdirSync(path.join(root, 'scenarios')).filter((f) => f.endsWith('.json')).length, 'not every bundled scenario is in the page');
  for (const name of names) {
    await b.eval(`(() => { const s = document.getElementById('scenario'); s.value = '${name}'; s.dispatchEvent(new Event('change')); })()`);
    const s = await state(b);
    check(s.scenario === JSON.parse(fs.readFileSync(path.join(root, 'scenarios', name))).name, `${name} did not load: ${s.scenario}`);
    check((await b.eval('document.getElementById("scenario-error").hidden')) === true, `${name} shows an error`);
  }
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'veltrane-bad-'));
  const bad = {
    'typo.json': JSON.stringify({ duration: 2, cammera: {} }),
    'broken.json': '{"duration": 2,',
    'hook.json': JSON.stringify({ duration: 2, events: [{ t: 1, hook: 'Function TAGame.Nowhere.Nothing' }] }),
  };
  for (const [name, text] of Object.entries(bad)) {
    fs.writeFileSync(path.join(dir, name), text);
    const r = spawnSync(sim, ['--trace', path.join(dir, 'out.jsonl'), name], { cwd: dir });
    const expected = r.stderr.toString().split('\n')[0].replace(/^veltrane-sim: /, '');
    check(r.status !== 0 && expected.length > 0, `the simulator takes ${name}`);
    const before = await state(b);
    const shown = await b.eval(`(async () => {
      // The message of the file dropped before is put away: the one waited for is this file's.
      const box = document.getElementById('scenario-error');
      box.hidden = true;
      const dt = new DataTransfer();
      dt.items.add(new File([${JSON.stringify(text)}], '${name}', { type: 'application/json' }));
      document.getElementById('stage').dispatchEvent(new DragEvent('drop', { dataTransfer: dt, bubbles: true, cancelable: true }));
      // The file is read without holding the page: its message comes when it has been.
      for (const end = Date.now() + 30000; box.hidden && Date.now() < end;) await new Promise((r) => setTimeout(r, 50));
      return box.hidden ? null : box.textContent;
    })()`);
    check(shown === expected, `${name}: the page shows ${JSON.stringify(shown)}, the simulator says ${JSON.stringify(expected)}`);
    check((await state(b)).scenario === before.scenario, `${name}: the match in play was dropped`);
  }
  fs.rmSync(dir, { recursive: true, force: true });
  check(b.errors.length === 0, 'errors: ' + b.errors.join('\n'));
  await b.close();
});

test('at phone size the frame is on top, full width, and drawn', async () => {
  const b = await openPage(390, 844, { mobile: true });
  await until(b, `[...document.getElementById('panel-lines').children].some((li) => li.textContent.startsWith('Ball state: '))`);
  const layout = await b.eval(`(() => {
    const box = (id) => { const r = document.getElementById(id).getBoundingClientRect(); return [r.left, r.top, r.width, r.height]; };
    return { stage: box('stage'), panel: box('panel'), play: box('play'), scroll: document.documentElement.scrollWidth };
  })()`);
  const [sx, , sw, sh] = layout.stage;
  check(sx === 0 && Math.abs(sw - 390) <= 1, 'the frame is not full width: ' + layout.stage);
  check(sh > 150, 'the frame is too low: ' + sh);
  check(layout.panel[1] >= layout.stage[1] + sh - 1, 'the controls are not under the frame');
  check(layout.scroll <= 390, 'the page is wider than the screen: ' + layout.scroll);
  check(layout.play[2] > 40 && layout.play[3] >= 28, 'the play button is too small to tap');
  const box = await canvasBox(b);
  const middle = await pixelAt(b, [box.gameWidth / 2, box.gameHeight * 0.7], 6);
  check(brightness(middle) > 30, 'nothing drawn in the frame');
  // The match plays at the display's pace: a held clock's half second of ticks plays and
  // draws 30 frames, however long the machine takes to give them.
  await holdClock(b);
  await runClock(b, 1 / 60);
  const before = await b.eval('({ frame: veltrane.page.frame, drawn: veltrane.page.drawn, playing: veltrane.page.playing })');
  const played = await runClock(b, 0.5);
  const after = await b.eval('({ frame: veltrane.page.frame, drawn: veltrane.page.drawn, module: JSON.parse(veltrane.api.state()).frame })');
  check(before.playing && played === 30 && after.drawn === before.drawn + 30 && after.module === after.frame,
    `the match is not playing: ${played} frames in half a second of ticks, ${after.drawn - before.drawn} drawn, the module at ${after.module} of ${after.frame}`);
  check(b.errors.length === 0, 'errors: ' + b.errors.join('\n'));
  await b.close();
});

test('a file of up to 4 MiB plays, one byte more is refused in the simulator\'s words, and the page plays on', async () => {
  const b = await openPage();
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'veltrane-large-'));
  const most = 4 * 1024 * 1024;
  // A scenario padded to an exact size with a long description: 1.5 MB once froze the page.
  const head = (name) => `{"duration": 0.5, "name": "${name}", "description": "`;
  const parts = (name, size) => `[${JSON.stringify(head(name))}, 'x'.repeat(${size - head(name).length - 2}), '"}']`;
  const rows = [['long', 1500000, true], ['most', most, true], ['over', most + 1, false]];
  for (const [name, size, plays] of rows) {
    const file = `${name}.json`;
    const native = simulatorOn(dir, file, head(name) + 'x'.repeat(size - head(name).length - 2) + '"}');
    check(plays === (native.status === 0), `${name}: the simulator's status is ${native.status}: ${native.message}`);
    const before = (await state(b)).scenario;
    const shown = await openFile(b, file, parts(name, size), plays ? name : null);
    if (plays) {
      check(shown === null, `${name} (${size} bytes): the page refuses it: ${shown}`);
      check((await state(b)).scenario === name, `${name} (${size} bytes) does not play`);
    } else {
      check(shown === native.message, `${name}: the page shows ${JSON.stringify(shown)}, the simulator says ${JSON.stringify(native.message)}`);
      check((await state(b)).scenario === before, `${name}: the match in play was dropped`);
    }
  }
  // The module still works: the demo loads and plays on.
  await b.eval(`(() => { const s = document.getElementById('scenario'); s.value = 'demo.json'; s.dispatchEvent(new Event('change')); })()`);
  const from = await b.eval('veltrane.setPlaying(false), veltrane.page.frame');
  await b.eval('veltrane.advance(5)');
  const s = await state(b);
  check(s.scenario === 'demo' && s.frame === from + 5, `the demo does not play after the large files: ${s.scenario} at frame ${s.frame}`);
  fs.rmSync(dir, { recursive: true, force: true });
  check(b.errors.length === 0, 'errors: ' + b.errors.join('\n').slice(0, 500));
  await b.close();
});

test('names are read and shown as the simulator reads and shows them', async () => {
  const b = await openPage();
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'veltrane-names-'));
  // A byte that is not UTF-8 in the name: the browser's text would make it U+FFFD and play.
  const bad = Buffer.concat([Buffer.from('{"duration": 1, "name": "caf'), Buffer.from([0xe9]), Buffer.from('"}')]);
  const native = simulatorOn(dir, 'latin1.json', bad);
  check(native.status === 2, 'the simulator plays ill-formed UTF-8: ' + native.message);
  const shown = await openFile(b, 'latin1.json', bytesInPage(bad));
  check(shown === native.message, `ill-formed UTF-8: the page shows ${JSON.stringify(shown)}, the simulator says ${JSON.stringify(native.message)}`);
  // An escape sequence and a right-to-left override in the name.
  const name = '\u001b]0;owned\u0007 red\u202eevil';
  const text = JSON.stringify({ duration: 1, name });
  const shownName = await openFile(b, 'tricky.json', `[${JSON.stringify(text)}]`, name);
  check(shownName === null, 'the page refuses the name: ' + shownName);
  const header = await b.eval(`(() => {
    const status = document.getElementById('status'), name = status.querySelector('bdi');
    if (!name) return { text: status.textContent };
    const rest = document.createRange();
    rest.selectNodeContents(status);
    rest.setStartAfter(name);
    const nameBox = name.getBoundingClientRect(), restBox = rest.getBoundingClientRect();
    return { text: status.textContent, name: name.textContent, nameRight: nameBox.right, restLeft: restBox.left };
  })()`);
  check(header.name === '\\x1b]0;owned\\x07 red\u202eevil', 'the name is not shown escaped as the simulator shows it: ' + JSON.stringify(header));
  check(header.restLeft >= header.nameRight - 1, `the override turns the header's own text round: ${JSON.stringify(header)}`);
  fs.rmSync(dir, { recursive: true, force: true });
  check(b.errors.length === 0, 'errors: ' + b.errors.join('\n'));
  await b.close();
});

test('the match ends where the simulator ends it, and plays again or goes on', async () => {
  const b = await openPage();
  // The display's ticks are the test's: how far the match plays is what the page does with
  // them, whatever the machine's load.
  await holdClock(b);
  await runClock(b, 1 / 60);
  const ended = '!veltrane.page.playing && (() => { const e = document.getElementById("end"); return e !== null && !e.hidden; })()';
  const cases = [
    ['matchEnd', { duration: 2, events: [{ t: 0.25, matchEnd: true }] }, 15],
    ['the duration', { duration: 0.5 }, 30],
  ];
  for (const [what, scenario, last] of cases) {
    await b.eval(`veltrane.loadScenario(${JSON.stringify(JSON.stringify({ name: 'short', ...scenario }))}, 'short.json')`);
    await runClock(b, 2 * last / 60);
    const over = await b.eval(`(() => { const end = document.getElementById('end');
      return { frame: veltrane.page.frame, playing: veltrane.page.playing, shown: end !== null && !end.hidden,
               text: end === null ? '' : end.textContent }; })()`);
    check(over.frame === last && !over.playing, `${what}: the match plays on past frame ${last}: ${JSON.stringify(over)}`);
    check(over.shown && /match/.test(over.text), `${what}: nothing says the match is over`);
  }
  // Play again goes back to frame 0 and plays from there at the display's pace.
  await b.eval('document.getElementById("play-again").click()');
  check(await until(b, 'veltrane.page.playing && !veltrane.page.seeking'), 'play again does not play');
  const again = await b.eval('({ frame: veltrane.page.frame, module: JSON.parse(veltrane.api.state()).frame, shown: !document.getElementById("end").hidden })');
  const played = await runClock(b, 0.25);
  const then = await b.eval('({ frame: veltrane.page.frame, playing: veltrane.page.playing })');
  check(again.frame === 0 && again.module === 0 && !again.shown && played === 15 && then.playing,
    `play again does not play from the start: ${JSON.stringify(again)}, then ${played} frames in 0.25 s: ${JSON.stringify(then)}`);
  await runClock(b, 1);
  check(await b.eval(ended) && (await b.eval('veltrane.page.frame')) === 30, 'played again, the match does not end at frame 30');
  // Going on plays past the end, and on.
  await b.eval('document.getElementById("go-on").click()');
  check(await until(b, 'veltrane.page.playing && !veltrane.page.seeking'), 'going on does not play');
  const goneOn = await runClock(b, 0.5);
  const on = await b.eval('({ frame: veltrane.page.frame, playing: veltrane.page.playing, shown: !document.getElementById("end").hidden })');
  check(goneOn === 30 && on.frame === 60 && on.playing && !on.shown, `going on does not play past the end: ${goneOn} frames in 0.5 s: ${JSON.stringify(on)}`);
  check(b.errors.length === 0, 'errors: ' + b.errors.join('\n'));
  await b.close();
});

test('a tile broken by clicks is told to the plugin, which hatches it in the team colour', async () => {
  const b = await openPage();
  await b.key(' ', 'Space', 32);
  await b.key('x', 'KeyX', 88);
  const box = await canvasBox(b);
  // The demo's blue player attacks the orange half, whose broken tiles the plugin hatches
  // in blue (the host's team colour, 0.1, 0.3, 1 of 255).
  const found = await tileSpot(b, box, 1);
  check(found !== null, 'no intact orange tile in view');
  if (found) {
    const blueLines = async () => {
      const ops = frameOps(await b.eval('veltrane.api.frameTrace()'));
      let blue = false, n = 0;
      for (const op of ops) {
        if (op[0] === 'color') blue = op[1] === 25 && op[2] === 76 && op[3] === 255;
        else if (op[0] === 'line' && blue) ++n;
      }
      return n;
    };
    check((await blueLines()) === 0, 'the plugin hatches a tile before any is broken');
    const w = toWindow(box, found.spot);
    await b.click(w[0], w[1]);
    await b.click(w[0], w[1]);
    const s = await state(b);
    check(s.tiles[70 + found.hit.index] === 2, 'two clicks did not break the tile');
    check((await blueLines()) > 0, 'the plugin does not hatch the tile broken by hand');
  }
  check(b.errors.length === 0, 'errors: ' + b.errors.join('\n'));
  await b.close();
});

test('a saved session plays in the simulator call for call', async () => {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'veltrane-saved-'));
  const b = await openStill(actedScenario, 'acted.json');
  const reached = await actOnChargedShot(b);
  const saved = await b.eval('veltrane.save()');
  const played = await b.eval('window.played');
  const file = JSON.parse(saved);
  const kinds = new Set(file.events.map((e) => Object.keys(e).find((k) => k !== 't')));
  for (const kind of ['touch', 'camera', 'tile', 'hook', 'team', 'car']) check(kinds.has(kind), `the saved session has no ${kind} event: ${[...kinds]}`);
  check(Math.abs(file.duration - reached / 60) < 1e-9, `the saved duration is ${file.duration}, not ${reached / 60}`);
  const native = nativeFrames(dir, 'saved.json', saved);
  check(native.status === 0, 'the simulator refuses the saved session: ' + native.stderr);
  check(native.frames.size === reached + 1, `the simulator plays ${native.frames.size} frames, the page ${reached + 1}`);
  const diff = differing(played, native.frames);
  check(diff.length === 0, `frames ${diff.slice(0, 10).join(', ')}${diff.length > 10 ? '...' : ''} differ from the simulator's (${diff.length} of ${native.frames.size})`);
  fs.rmSync(dir, { recursive: true, force: true });
  check(b.errors.length === 0, 'errors: ' + b.errors.join('\n'));
  await b.close();
});

test('going back in time plays the session afresh; acting there drops what came after', async () => {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'veltrane-back-'));
  const b = await openStill(actedScenario, 'acted.json');
  const reached = await actOnChargedShot(b);
  const first = await b.eval('window.played');
  // Back and forth again without acting: the same frames come again.
  await b.eval('(async () => { await veltrane.seekTo(10); window.played = {}; await veltrane.seekTo(' + reached + '); })()');
  const again = await b.eval('veltrane.api.frameTrace()');
  check(again === first[reached], 'going back and on again does not give the same last frame');
  // Back by the slider, as a person drags it, to just after the first kick; then a kick
  // there, and on.
  const to = 40;
  await b.eval(`(async () => { const s = document.getElementById('time'); s.value = '${to}'; s.dispatchEvent(new Event('input')); await veltrane.page.seeking; })()`);
  check((await state(b)).frame === to, 'the slider did not go back to frame ' + to);
  check(Number(await b.eval('document.getElementById("time").max')) === reached, 'the slider does not reach the end of the session');
  await b.eval('window.played = {}');
  const box = await canvasBox(b);
  const p = toWindow(box, [box.gameWidth * 0.3, box.gameHeight * 0.6]);
  await b.click(p[0], p[1]);
  await b.eval('veltrane.advance(25)');
  const after = await b.eval('window.played');
  const saved = JSON.parse(await b.eval('veltrane.sessionText()'));
  // The tile broken after frame 40 is gone; the kick before it and the one after going back stay.
  const kinds = saved.events.map((e) => Object.keys(e).find((k) => k !== 't'));
  check(!kinds.includes('tile') && kinds.filter((k) => k === 'touch').length === 2, 'the session after going back and acting: ' + kinds);
  check(Number(await b.eval('document.getElementById("time").max')) === to + 26, 'the slider still reaches the dropped part of the session');
  const native = nativeFrames(dir, 'shortened.json', JSON.stringify(saved));
  check(native.status === 0, 'the simulator refuses the shortened session: ' + native.stderr);
  const diff = differing(after, native.frames, to + 1);
  check(Object.keys(after).length === 26 && diff.length === 0, `after going back, frames ${diff.slice(0, 10).join(', ')} differ from a fresh play of the shortened session (${Object.keys(after).length} played)`);
  fs.rmSync(dir, { recursive: true, force: true });
  check(b.errors.length === 0, 'errors: ' + b.errors.join('\n'));
  await b.close();
});

test('a shared link opens what was shared; a broken or too long one says so', async () => {
  const b = await openStill(actedScenario, 'acted.json');
  const reached = await actOnChargedShot(b);
  const last = await b.eval('veltrane.api.frameTrace()');
  const link = await b.eval('veltrane.shareLink()');
  check(typeof link === 'string' && link.startsWith(url + '#s='), 'no link: ' + link);
  await b.close();

  const opened = await openPage(1280, 720, { at: link });
  const s = await state(opened);
  check(s.scenario === 'charged-shot' && s.lastFrame === reached, `the link opens ${s.scenario} to frame ${s.lastFrame}`);
  const there = await opened.eval(`(() => {
    const stage = document.getElementById('stage');
    stage.style.flex = 'none'; stage.style.width = '960px'; stage.style.height = '540px';
    veltrane.setPlaying(false);
    // Frame 0 again at this size, and on to the end.
    return veltrane.seekTo(1).then(() => veltrane.seekTo(0)).then(() => veltrane.seekTo(${reached})).then(() => veltrane.api.frameTrace());
  })()`);
  check(there === last, 'the shared session does not end in the frame it ended in when shared');
  check(opened.errors.length === 0, 'errors: ' + opened.errors.join('\n'));
  await opened.close();

  // A link cut short, or with characters no link holds, says so in the page's words, not
  // the browser's.
  const cutRows = [['cut short', link.slice(0, link.length - 40)], ['with other characters', link + '!']];
  for (const [what, at] of cutRows.slice(1)) {
    const other = await openPage(1280, 720, { at });
    const said = await other.eval('document.getElementById("scenario-error").textContent');
    check(said === 'shared link: cannot be read: it is cut short or damaged', `a link ${what} says ${JSON.stringify(said)}`);
    await other.close();
  }
  const broken = await openPage(1280, 720, { at: cutRows[0][1] });
  const message = await broken.eval('document.getElementById("scenario-error").textContent');
  check(message === 'shared link: cannot be read: it is cut short or damaged', 'a link cut short says ' + JSON.stringify(message));
  await broken.eval('veltrane.advance(3)');
  check((await state(broken)).scenario === 'demo', 'a link cut short leaves no match playing');
  // A session whose file does not pack small: a description of random letters.
  const noise = Array.from({ length: 60000 }, () => String.fromCharCode(97 + Math.floor(Math.random() * 26))).join('');
  await broken.eval(`veltrane.loadScenario(${JSON.stringify(JSON.stringify({ duration: 1, description: noise }))}, 'noise.json')`);
  const long = await broken.eval('veltrane.shareLink().then((l) => ({ l, notice: document.getElementById("notice").textContent }))');
  check(long.l === null && /save it as a file/.test(long.notice), 'a session too long for a link: ' + JSON.stringify(long).slice(0, 200));
  check(broken.errors.length === 0, 'errors: ' + broken.errors.join('\n'));
  await broken.close();
});

test('on a phone the panel reads as text under the frame, targets are large, messages wrap', async () => {
  const b = await openPage(390, 844, { mobile: true });
  await until(b, `[...document.getElementById('panel-lines').children].some((li) => li.textContent.startsWith('Ball state: '))`);
  const lines = await b.eval(`(() => {
    const list = document.getElementById('panel-lines'), stage = document.getElementById('stage').getBoundingClientRect();
    const r = list.getBoundingClientRect();
    return { texts: [...list.children].map((li) => li.textContent), top: r.top, stageBottom: stage.bottom,
             size: parseFloat(getComputedStyle(list).fontSize), drawn: veltrane.page.lastDraw.texts };
  })()`);
  check(lines.texts.some((t) => t.startsWith('Ball state: ')) && lines.texts.join() === lines.drawn.join(), 'the panel lines under the frame are not the plugin\'s texts: ' + JSON.stringify(lines.texts));
  check(lines.top >= lines.stageBottom - 1 && lines.size >= 14, `the panel lines are not under the frame, at a readable size: ${JSON.stringify(lines).slice(0, 200)}`);
  const small = await b.eval(`[...document.querySelectorAll('button, select, label.button, input[type=range]')]
    .filter((e) => e.offsetParent !== null).map((e) => [e.id || e.textContent, e.getBoundingClientRect()])
    .filter(([, r]) => r.height < 44 || r.width < 44).map(([n, r]) => n + ' ' + Math.round(r.width) + 'x' + Math.round(r.height))`);
  check(small.length === 0, 'touch targets under 44 px: ' + small.join(', '));
  const name = 'a-scenario-file-with-a-name-far-too-long-to-fit-in-the-width-of-a-phone-' + 'x'.repeat(60) + '.json';
  await openFile(b, name, `['{"duration": 2, "cammera": {}}']`);
  const box = await b.eval(`(() => { const e = document.getElementById('scenario-error'); const p = document.getElementById('panel');
    return { scroll: e.scrollWidth, width: e.clientWidth, right: e.getBoundingClientRect().right, panel: p.getBoundingClientRect().right }; })()`);
  check(box.scroll <= box.width && box.right <= box.panel, 'a long error message runs out of its box: ' + JSON.stringify(box));
  await openFile(b, 'opened.json', `['{"duration": 2, "name": "mine"}']`, 'mine');
  const listed = await b.eval('(() => { const s = document.getElementById("scenario"); return s.options[s.selectedIndex].textContent; })()');
  check(listed === 'mine', 'the scenario list names ' + listed + ' while an opened file plays');
  check(b.errors.length === 0, 'errors: ' + b.errors.join('\n'));
  await b.close();
});

test('a resize that keeps the shape, or a zoom, redraws the scene at the new pixel size', async () => {
  // The same frame drawn by a page opened at the size against one resized to it.
  const picture = (b) => b.eval(`(() => {
    const c = document.getElementById('view'), d = c.getContext('2d').getImageData(0, 0, c.width, c.height).data;
    const size = Math.max(1, Math.round(c.width / 48)), out = [];
    for (let y = 0; y + size <= c.height; y += size) for (let x = 0; x + size <= c.width; x += size) {
      let v = 0;
      for (let j = y; j < y + size; ++j) for (let i = x; i < x + size; ++i) { const k = (j * c.width + i) * 4; v += d[k] + d[k + 1] + d[k + 2]; }
      out.push(v / (size * size * 3));
    }
    return { width: c.width, height: c.height, blocks: out };
  })()`);
  const still = (b) => b.eval(`(() => { veltrane.setPlaying(false); veltrane.loadScenario(BUNDLED_SCENARIOS['demo.json'], 'scenarios/demo.json'); })()`);
  const rows = [['a window twice as large', 960, 540, 1, 1920, 1080, 1], ['a zoom to 200 %', 1280, 720, 1, 1280, 720, 2]];
  for (const [what, w0, h0, z0, w1, h1, z1] of rows) {
    const resized = await openPage(w0, h0);
    await resized.size(w0, h0, false, z0);
    await still(resized);
    check(await settled(resized), `${what}: the page did not draw before the resize`);
    const before = await picture(resized);
    await resized.size(w1, h1, false, z1);
    check(await settled(resized), `${what}: the page did not draw after the resize`);
    const after = await picture(resized);
    const fresh = await openPage(w1, h1);
    await fresh.size(w1, h1, false, z1);
    await still(fresh);
    check(await settled(fresh), `${what}: the page opened at that size did not draw`);
    const wanted = await picture(fresh);
    check(after.width > before.width * 1.5 && after.width === wanted.width && after.height === wanted.height,
      `${what}: the canvas is ${after.width} x ${after.height}, not ${wanted.width} x ${wanted.height}`);
    let most = 0;
    for (let i = 0; i < wanted.blocks.length; ++i) most = Math.max(most, Math.abs(wanted.blocks[i] - (after.blocks[i] ?? 1e9)));
    check(after.blocks.length === wanted.blocks.length && most < 12, `${what}: the picture differs from one drawn at that size (by ${most.toFixed(1)} of 255)`);
    check(resized.errors.length === 0 && fresh.errors.length === 0, 'errors: ' + resized.errors.concat(fresh.errors).join('\n'));
    await resized.close();
    await fresh.close();
  }
});

run('web page');
