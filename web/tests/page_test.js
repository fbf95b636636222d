// The live page in Debian's headless Chromium, driven with real mouse, wheel and key input:
// what it drew (the plugin's canvas calls, sampled pixels) after each thing a person does.
//   node web/tests/page_test.js PAGE SIM
'use strict';
const fs = require('fs');
const os = require('os');
const path = require('path');
const { execFileSync, spawnSync } = require('child_process');
const { Browser } = require('./browser');

const [pagePath, simArgument] = process.argv.slice(2);
const sim = simArgument && path.resolve(simArgument);
if (!pagePath || !simArgument) {
  console.error('usage: page_test.js PAGE SIM');
  process.exit(2);
}
const url = 'file://' + path.resolve(pagePath);
const root = path.resolve(__dirname, '..', '..');

let failures = 0;
let current = '';
function check(ok, message) {
  if (!ok) {
    ++failures;
    console.log(`  FAIL ${current}: ${message}`);
  }
  return ok;
}

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

// The page at 1280 x 720, its match loaded and drawn.
async function openPage(width = 1280, height = 720) {
  const b = await Browser.open({ width, height });
  await b.size(width, height);
  await b.navigate(url);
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

const tests = [];
const test = (name, body) => tests.push({ name, body });

// ---------------------------------------------------------------------------------------------

test('plays the demo live with the plugin overlay drawn', async () => {
  const b = await openPage();
  const first = await b.eval('veltrane.page.drawn');
  await sleep(1200);
  const p = await b.eval('({ frame: veltrane.page.frame, drawn: veltrane.page.drawn, texts: veltrane.page.lastDraw.texts, console: document.getElementById("console").textContent })');
  check(p.frame >= 30, `the match does not move on in real time: frame ${p.frame} after 1.2 s`);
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
  await sleep(100);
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
  await sleep(100);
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
  await sleep(100);
  const pinched = await b.eval('veltrane.page.orbit.distance');
  check(pinched < pinchFrom * 0.6, `pinching out did not zoom in: ${pinchFrom} to ${pinched}`);

  // The canvas follows the window.
  const wide = await b.eval('[document.getElementById("view").width, veltrane.view.width]');
  await b.size(1000, 700);
  await sleep(300);
  const narrow = await b.eval('[document.getElementById("view").width, veltrane.view.width, JSON.parse(veltrane.api.state()).frame]');
  check(narrow[0] < wide[0] - 200 && narrow[1] < wide[1], `the canvas did not follow the window: ${wide} to ${narrow}`);

  await b.eval('document.getElementById("camera-reset").click()');
  await sleep(100);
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
  const intact = await pixelAt(b, spot, 4);
  const start = await tileState();
  const w = toWindow(box, spot);
  await b.click(w[0], w[1]);
  await sleep(50);
  check((await tileState()) === (start + 1) % 3, 'a click did not damage the tile');
  if (start === 0) {
    await b.click(w[0], w[1]);
    await sleep(50);
    check((await tileState()) === 2, 'a second click did not break the tile');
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

test('pause, step and slow motion', async () => {
  const b = await openPage();
  await b.key(' ', 'Space', 32);
  const paused = await b.eval('veltrane.page.frame');
  await sleep(400);
  check((await b.eval('veltrane.page.frame')) === paused, 'the match moved on while paused');
  await b.key('n', 'KeyN', 78);
  check((await b.eval('veltrane.page.frame')) === paused + 1, 'a step did not play one frame');
  check((await state(b)).frame === paused + 1, 'the module did not draw the stepped frame');
  await b.key('s', 'KeyS', 83);
  await b.key(' ', 'Space', 32);
  const t0 = await b.eval('[veltrane.page.frame, performance.now()]');
  await sleep(1000);
  const t1 = await b.eval('[veltrane.page.frame, performance.now()]');
  const rate = ((t1[0] - t0[0]) / (t1[1] - t0[1])) * 1000;
  check(rate > 8 && rate < 25, `slow motion plays ${rate.toFixed(1)} frames a second, not about 15`);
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
      const dt = new DataTransfer();
      dt.items.add(new File([${JSON.stringify(text)}], '${name}', { type: 'application/json' }));
      document.getElementById('stage').dispatchEvent(new DragEvent('drop', { dataTransfer: dt, bubbles: true, cancelable: true }));
      await new Promise((r) => setTimeout(r, 100));
      const box = document.getElementById('scenario-error');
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
  const b = await Browser.open({ width: 390, height: 844 });
  await b.size(390, 844, true);
  await b.navigate(url);
  await b.eval('veltrane.ready');
  await sleep(300);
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
  check((await b.eval('veltrane.page.drawn')) > 3, 'the match is not playing');
  check(b.errors.length === 0, 'errors: ' + b.errors.join('\n'));
  await b.close();
});

// ---------------------------------------------------------------------------------------------

(async () => {
  // WEB_TEST=part runs only the tests whose names contain it.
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
    console.log(`web page: ${failures === before ? 'ok  ' : 'FAIL'} ${t.name} (${((Date.now() - started) / 1000).toFixed(1)} s)`);
  }
  console.log(failures ? `web page: ${failures} failed checks` : `web page: all ${chosen.length} tests passed`);
  process.exit(failures ? 1 : 0);
})();
