// The live page from the keyboard and for a screen reader, in Debian's headless Chromium:
// real key presses, the accessibility tree Chromium gives a screen reader, the media a
// person's system asks for, and the contrasts of what the page shows, from its computed styles.
//   node web/tests/access_test.js PAGE SIM
'use strict';
const { Browser } = require('./browser');
const { url, test, run, check, until } = require('./support');

// The page at 1280 x 720, its match loaded, with the media features given set first.
async function openPage(media = {}) {
  const b = await Browser.open({ width: 1280, height: 720 });
  await b.size(1280, 720);
  if (Object.keys(media).length) await b.media(media);
  await b.navigate(url);
  await b.eval('veltrane.ready');
  return b;
}

// A number of the display's ticks gone by in the page.
const ticks = (b, n) => b.eval(`new Promise((r) => { let k = ${n}; const f = () => (--k ? requestAnimationFrame(f) : r()); requestAnimationFrame(f); })`);

const state = (b) => b.eval(`({ frame: veltrane.page.frame, playing: veltrane.page.playing, force: veltrane.page.force,
  tool: veltrane.page.tool, team: JSON.parse(veltrane.api.state()).team, ball: veltrane.page.facts.ball })`);

// Colours and contrast ratios, in the page: the colour a CSS colour shows over what lies behind
// an element (its ancestors' backgrounds laid over each other), and the contrast of two.
const COLOURS = `
  const parse = (c) => { const m = c.match(/[\\d.]+/g).map(Number); return [m[0], m[1], m[2], m.length > 3 ? m[3] : 1]; };
  const over = (top, under) => [0, 1, 2].map((k) => top[k] * top[3] + under[k] * (1 - top[3])).concat(1);
  const behind = (el) => {
    const layers = [];
    for (let e = el; e; e = e.parentElement) {
      const c = parse(getComputedStyle(e).backgroundColor);
      if (c[3] > 0) layers.push(c);
      if (c[3] === 1) break;
    }
    return layers.reverse().reduce((under, top) => over(top, under), [255, 255, 255, 1]);
  };
  const light = (c) => { const [r, g, b] = c.slice(0, 3).map((v) => { v /= 255; return v <= 0.04045 ? v / 12.92 : ((v + 0.055) / 1.055) ** 2.4; });
    return 0.2126 * r + 0.7152 * g + 0.0722 * b; };
  const contrast = (a, b) => { const x = light(a), y = light(b); return (Math.max(x, y) + 0.05) / (Math.min(x, y) + 0.05); };
  const seen = (e) => e.getClientRects().length > 0 && getComputedStyle(e).visibility === 'visible' && !e.closest('.unseen, [hidden]');
`;


// ---------------------------------------------------------------------------------------------

test('Space and Enter press the focused control; elsewhere Space pauses and plays', async () => {
  const b = await openPage();
  // What the focused control is, the key, and what must hold after it from the state before.
  const rows = [
    ['#step', ' ', 'one frame on, still paused', (s0, s1) => s1.frame === s0.frame + 1 && !s1.playing],
    ['#step', 'Enter', 'one frame on, still paused', (s0, s1) => s1.frame === s0.frame + 1 && !s1.playing],
    ['.force[data-force="3000"]', ' ', 'the Charged force, still paused', (s0, s1) => s1.force === 3000 && !s1.playing],
    ['.force[data-force="12000"]', 'Enter', 'the Super Charged force, still paused', (s0, s1) => s1.force === 12000 && !s1.playing],
    ['input[name=tool][value=car]', ' ', 'the car tool', (s0, s1) => s1.tool === 'car' && !s1.playing],
    ['#team-orange', 'Enter', 'the orange team, shown in a frame', (s0, s1) => s1.team === 1 && s1.frame === s0.frame + 1],
    ['#play', ' ', 'playing', (s0, s1) => s1.playing],
    ['#play', 'Enter', 'playing', (s0, s1) => s1.playing],
    [null, ' ', 'playing (Space with no control focused)', (s0, s1) => s1.playing],
  ];
  for (const [selector, key, what, holds] of rows) {
    await b.eval(`(() => { veltrane.setPlaying(false); veltrane.setForce(500); veltrane.setTool('kick');
      const el = ${JSON.stringify(selector)} && document.querySelector(${JSON.stringify(selector)});
      if (el) el.focus(); else document.activeElement.blur(); })()`);
    const before = await state(b);
    await b.press(key);
    const after = await state(b);
    check(holds(before, after), `${key === ' ' ? 'Space' : key} on ${selector || 'the page'}: not ${what}: ${JSON.stringify(before)} to ${JSON.stringify(after)}`);
  }
  check(b.errors.length === 0, 'errors: ' + b.errors.join('\n'));
  await b.close();
});

test("the accessibility tree: radios for the tools, one state for Play, the time in seconds, every control named", async () => {
  const b = await openPage();
  await until(b, 'veltrane.page.frame > 0');
  await b.eval('document.activeElement.blur()');
  await b.press(' ');
  const tree = await b.axTree();
  const radios = tree.filter((n) => n.role === 'radio');
  check(radios.map((n) => n.name).join('|') === 'Kick to|Move car|Break tile', 'the tools are not radios: ' + radios.map((n) => n.name));
  check(radios.every((n) => n.ancestors.includes('radiogroup')), 'a tool is outside its radio group');
  check(radios.map((n) => n.props.checked).join() === 'true,false,false', 'the kick is not the one tool checked: ' + radios.map((n) => n.props.checked));
  check(!tree.some((n) => n.role === 'button' && /^(Kick to|Move car|Break tile)$/.test(n.name)), 'a tool is still a button');
  // Play: one name, its state pressed while the match plays.
  const plays = async () => (await b.axTree()).filter((n) => n.role === 'button' && /^(Play|Pause)$/.test(n.name));
  const paused = await plays();
  await b.press(' ');
  const playing = await plays();
  check(paused.length === 1 && playing.length === 1 && paused[0].name === 'Play' && playing[0].name === 'Play',
    `Play does not keep its name: ${paused.map((n) => n.name)} then ${playing.map((n) => n.name)}`);
  check(paused[0] && paused[0].props.pressed === 'false' && playing[0] && playing[0].props.pressed === 'true',
    `Play's state is not whether the match plays: ${paused[0] && paused[0].props.pressed} paused, ${playing[0] && playing[0].props.pressed} playing`);
  await b.press(' ');
  await b.press('c');
  const after = await b.axTree();
  check(after.filter((n) => n.role === 'radio' && n.props.checked === 'true').map((n) => n.name).join() === 'Move car', 'the key C does not check Move car');
  // The time slider reads in seconds, the time of the frame shown. (The tree DevTools gives
  // leaves aria-valuetext out, so it is read from the slider itself.)
  const slider = after.find((n) => n.role === 'slider' && n.name === 'Time');
  const time = await b.eval(`({ t: veltrane.page.facts.t, text: document.getElementById('time').getAttribute('aria-valuetext') })`);
  const m = /^(\d+\.\d\d) seconds of (\d+\.\d\d)$/.exec(time.text || '');
  check(slider !== undefined && m !== null && Math.abs(Number(m[1]) - time.t) < 0.01 && Number(m[2]) >= Number(m[1]),
    `the time slider reads ${time.text}, not ${time.t.toFixed(2)} seconds`);
  // Everything the keyboard reaches has a name; the file button among them.
  const unnamed = after.filter((n) => n.props.focusable && n.role !== 'RootWebArea' && !n.name.trim()).map((n) => n.role);
  check(unnamed.length === 0, 'controls without a name: ' + unnamed.join(', '));
  check(after.some((n) => n.props.focusable && n.name === 'Open a scenario file…'), 'the file button is not a named control');
  check(b.errors.length === 0, 'errors: ' + b.errors.join('\n'));
  await b.close();
});

test('focus is always visible, the file button\'s too, going round the page with Tab', async () => {
  const b = await openPage();
  await b.eval('document.activeElement.blur()');
  const seenFocus = [];
  for (let k = 0; k < 40; ++k) {
    await b.press('Tab');
    const f = await b.eval(`(() => {
      ${COLOURS}
      const el = document.activeElement;
      // The focus shows on the control, or on the label of an input too small to see.
      const big = (e) => { const r = e.getBoundingClientRect(); return r.width >= 8 && r.height >= 8; };
      const marks = [el, ...(el.labels || [])].filter((e) => big(e) && seen(e)).map((e) => {
        const s = getComputedStyle(e);
        return { width: parseFloat(s.outlineWidth), style: s.outlineStyle, contrast: contrast(parse(s.outlineColor), behind(e.parentElement)) };
      }).filter((m) => m.style !== 'none' && m.width > 0);
      return { id: el.id || (el.name ? el.name + ':' + el.value : el === document.body ? 'body' : el.textContent.trim()), marks };
    })()`);
    // Round the page and out of it: the focus left on the page's body, or back at the start.
    if (f.id === 'body') continue;
    if (seenFocus.includes(f.id)) break;
    seenFocus.push(f.id);
    const best = f.marks.sort((x, y) => y.contrast - x.contrast)[0];
    check(best && best.width >= 2 && best.contrast >= 3, `the focus on ${f.id} is not seen: ${JSON.stringify(f.marks)}`);
  }
  for (const id of ['view', 'scenario', 'file', 'play', 'time', 'tool:kick', 'force', 'Super Charged', 'camera-reset']) {
    check(seenFocus.includes(id), `Tab does not reach ${id}: ${seenFocus.join(', ')}`);
  }
  check(b.errors.length === 0, 'errors: ' + b.errors.join('\n'));
  await b.close();
});

test('text stands out 4.5:1 from what is behind it (3:1 when large), controls\' edges 3:1', async () => {
  const b = await openPage();
  await until(b, 'document.querySelector("#console li .t") !== null');
  // The end of the match's dialog and a message shown, so that their colours are measured too.
  const low = await b.eval(`(() => {
    ${COLOURS}
    document.getElementById('end-text').textContent = 'The match has ended, at 1.00 s.';
    document.getElementById('end').hidden = false;
    const notice = document.getElementById('notice');
    notice.textContent = 'A notice'; notice.hidden = false;
    const error = document.getElementById('scenario-error');
    error.textContent = 'An error'; error.hidden = false;
    const out = [];
    for (const el of document.querySelectorAll('body *')) {
      if (!seen(el) || el.closest('canvas, #panel-lines')) continue;
      const s = getComputedStyle(el);
      const text = [...el.childNodes].some((n) => n.nodeType === 3 && n.textContent.trim()) || el.tagName === 'SELECT';
      if (text) {
        const size = parseFloat(s.fontSize), bold = Number(s.fontWeight) >= 700;
        const wanted = size >= 24 || (bold && size >= 18.66) ? 3 : 4.5;
        const back = behind(el), ratio = contrast(over(parse(s.color), back), back);
        if (ratio < wanted) out.push(\`text "\${el.textContent.trim().slice(0, 20)}" (\${el.id || el.className || el.tagName}, \${size}px) \${ratio.toFixed(2)}:1\`);
      }
      if (el.matches('button, select, .button, input[type=text]')) {
        const back = behind(el.parentElement);
        const edge = parseFloat(s.borderTopWidth) > 0 && s.borderTopStyle !== 'none' ? contrast(over(parse(s.borderTopColor), back), back) : 1;
        const fill = contrast(over(parse(s.backgroundColor), back), back);
        if (Math.max(edge, fill) < 3) out.push(\`control \${el.id || el.textContent.trim()} edge \${edge.toFixed(2)}:1, fill \${fill.toFixed(2)}:1\`);
      }
    }
    document.getElementById('end').hidden = true;
    return out;
  })()`);
  check(low.length === 0, 'too little contrast: ' + low.join('; '));
  check(b.errors.length === 0, 'errors: ' + b.errors.join('\n'));
  await b.close();
});

test('a system that asks for reduced motion starts the match paused', async () => {
  for (const [motion, plays] of [['reduce', false], ['no-preference', true]]) {
    const b = await openPage({ 'prefers-reduced-motion': motion });
    await ticks(b, 20);
    const s = await b.eval(`({ playing: veltrane.page.playing, frame: veltrane.page.frame,
      pressed: document.getElementById('play').getAttribute('aria-pressed') })`);
    check(s.playing === plays && s.pressed === String(plays), `${motion}: playing is ${s.playing}, Play pressed ${s.pressed}`);
    if (!plays) {
      check(s.frame === 0, `${motion}: the match moved to frame ${s.frame}`);
      await b.eval('document.activeElement.blur()');
      await b.press(' ');
    }
    check(await until(b, 'veltrane.page.frame > 0'), `${motion}: the match does not play${plays ? '' : ' once asked'}`);
    check(b.errors.length === 0, 'errors: ' + b.errors.join('\n'));
    await b.close();
  }
});

test('the keyboard aims at a point of the floor: a kick, the car and a tile there', async () => {
  const b = await openPage();
  await b.eval('document.activeElement.blur()');
  await b.press(' ');
  await b.press('Tab');
  check((await b.eval('document.activeElement.id')) === 'view', 'the first Tab does not reach the arena');
  await b.press('Enter');
  const ring = () => b.eval(`(() => { const r = document.getElementById('aim'); return { hidden: r.hidden, x: r.offsetLeft, y: r.offsetTop,
    aim: [veltrane.aim.x, veltrane.aim.y], said: document.getElementById('aim-status').textContent }; })()`);
  const start = await ring();
  check(!start.hidden && /^Aim at /.test(start.said), 'Enter on the arena shows no aim: ' + JSON.stringify(start));
  // The arrows move the aim as the screen shows the floor.
  const moves = [['ArrowUp', (a, z) => z.y < a.y - 2], ['ArrowRight', (a, z) => z.x > a.x + 2],
    ['ArrowDown', (a, z) => z.y > a.y + 2], ['ArrowLeft', (a, z) => z.x < a.x - 2]];
  for (const [key, holds] of moves) {
    const a = await ring();
    await b.press(key);
    const z = await ring();
    check(holds(a, z), `${key} moves the aim from ${a.x},${a.y} to ${z.x},${z.y}`);
  }
  const camera = await b.eval('JSON.stringify(veltrane.page.orbit)');
  await b.press('ArrowUp', { shift: true });
  check((await b.eval('JSON.stringify(veltrane.page.orbit)')) === camera, 'an arrow turns the camera while aiming');

  // A kick at the aim: the ball flies towards it.
  await b.press('2');
  const from = await state(b);
  const aimed = (await ring()).aim;
  await b.press('Enter');
  await b.eval('veltrane.advance(20)');
  const to = await state(b);
  const along = (to.ball[0] - from.ball[0]) * (aimed[0] - from.ball[0]) + (to.ball[1] - from.ball[1]) * (aimed[1] - from.ball[1]);
  check(to.frame > from.frame && along > 0, `the kick at the aim does not send the ball towards ${aimed}`);
  const events = async (kind) => JSON.parse(await b.eval('veltrane.sessionText()')).events.filter((e) => e[kind] !== undefined);
  const kicks = await events('touch');
  check(kicks.length === 1 && kicks[0].touch.force === 3000, 'the session has no kick of the Charged force: ' + JSON.stringify(kicks));

  // The car put down at the aim.
  await b.press('c');
  await b.press('ArrowLeft', { shift: true });
  const carAim = (await ring()).aim;
  await b.press('Enter');
  const cars = (await events('car')).map((e) => e.car).filter((c) => c.location);
  check(cars.some((c) => Math.hypot(c.location[0] - carAim[0], c.location[1] - carAim[1]) < 30),
    `the car is not put down at the aim ${carAim}: ${JSON.stringify(cars)}`);

  // A tile: the aim walked until it is over an intact one, then Enter twice breaks it.
  await b.press('x');
  let over = null;
  for (let k = 0; k < 60 && over === null; ++k) {
    const said = (await ring()).said;
    const m = / (blue|orange) tile (\d+), intact/.exec(said);
    if (m) over = { half: m[1] === 'blue' ? 0 : 1, index: Number(m[2]) - 1 };
    else await b.press(k % 20 < 10 ? 'ArrowDown' : 'ArrowRight');
  }
  check(over !== null, 'the aim never reaches an intact tile');
  if (over) {
    const tile = () => b.eval(`JSON.parse(veltrane.api.state()).tiles[${over.half * 70 + over.index}]`);
    await b.press('Enter');
    check((await tile()) === 1, 'Enter at the aim does not damage the tile');
    await b.press('Enter');
    check((await tile()) === 2 && / tile \d+, broken/.test((await ring()).said), 'a second Enter does not break the tile, or the aim does not say so');
  }
  // Escape puts the aim away: the arrows turn the camera again.
  await b.press('Escape');
  const put = await ring();
  await b.press('ArrowLeft');
  check(put.hidden && (await b.eval('JSON.stringify(veltrane.page.orbit)')) !== camera, 'after Escape the aim stays, or the arrows do not turn the camera');
  check(b.errors.length === 0, 'errors: ' + b.errors.join('\n'));
  await b.close();
});

test("the end of the match's dialog takes the focus and gives it back", async () => {
  const b = await openPage();
  // The match played to its end in the page's own steps, from the Play button.
  const toTheEnd = () => b.eval(`(async () => {
    veltrane.setPlaying(false);
    veltrane.loadScenario(JSON.stringify({ name: 'short', duration: 2 }), 'short.json');
    document.getElementById('play').focus();
    veltrane.advance(veltrane.page.facts.endFrame);
    veltrane.setPlaying(true);
  })()`);
  const focus = () => b.eval('({ id: document.activeElement.id, open: !document.getElementById("end").hidden })');
  // How the dialog is closed, and where the focus must be after.
  const rows = [['Escape', 'play'], ['Tab then Enter (Go on freely)', 'play'], ['Enter (Play again)', 'play']];
  for (const [how, back] of rows) {
    await toTheEnd();
    check(await until(b, '!document.getElementById("end").hidden'), 'the match does not end');
    const shown = await focus();
    const tree = await b.axTree();
    const focused = tree.filter((n) => n.props.focused && n.ancestors.includes('alertdialog')).map((n) => n.name);
    check(shown.id === 'play-again' && focused.join() === 'Play again', `${how}: the dialog does not take the focus: ${JSON.stringify(shown)}`);
    if (how.startsWith('Escape')) await b.press('Escape');
    if (how.startsWith('Tab')) await b.press('Tab');
    if (how.includes('Enter')) await b.press('Enter');
    const after = await focus();
    check(!after.open && after.id === back, `${how}: the focus goes to ${after.id || 'the page'}, not back to ${back}: ${JSON.stringify(after)}`);
  }
  check(b.errors.length === 0, 'errors: ' + b.errors.join('\n'));
  await b.close();
});

run('web access');
