// The live page from the keyboard: the page's keys, the keyboard's aim at a point of the
// floor (moved by the arrow keys, acted on by Enter), and the focus taken by the end of the
// match's dialog and given back when it closes. A focused control keeps Space and Enter.
'use strict';
(() => {
  const $ = (id) => document.getElementById(id);
  const v = window.veltrane;
  const canvas = $('view');
  const UNITS_PER_RADIAN = 32768 / Math.PI;
  // The floor's extent, out to the arena's side and back walls, in game units.
  const FLOOR_X = 5100, FLOOR_Y = 4600;
  // One press of an arrow moves the aim this far over the floor; with Shift, four times as far.
  const AIM_STEP = 150;
  const HALVES = ['blue', 'orange'];
  const TILE_STATES = ['intact', 'damaged', 'broken'];
  const TOOL_WORDS = { kick: 'Enter kicks the ball there', car: 'Enter moves the car there', tile: 'Enter damages or mends the tile' };

  // ---------------------------------------------------------------------------------------
  // The aim: a point of the floor, shown as a ring over the canvas where it is in view.
  // ---------------------------------------------------------------------------------------

  const aim = { on: false, x: 0, y: 0, drawn: -1 };
  const ring = $('aim');
  const said = $('aim-status');

  // Where the aim shows in the plugin's canvas, or null when it is not in view.
  function aimOnCanvas() {
    const p = JSON.parse(v.api.project(aim.x, aim.y, 0));
    if (p.length !== 2 || p[0] < 0 || p[1] < 0 || p[0] > v.view.width || p[1] > v.view.height) return null;
    return p;
  }

  function placeRing() {
    const p = aim.on ? aimOnCanvas() : null;
    ring.hidden = p === null;
    if (p === null) return;
    ring.style.left = `${canvas.offsetLeft + (p[0] * canvas.clientWidth) / v.view.width}px`;
    ring.style.top = `${canvas.offsetTop + (p[1] * canvas.clientHeight) / v.view.height}px`;
  }

  // What lies under the aim, in words, and what Enter does there.
  function describeAim() {
    const where = `Aim at ${Math.round(aim.x)}, ${Math.round(aim.y)}`;
    const p = aimOnCanvas();
    if (p === null) return `${where}, out of view: Escape, then the arrow keys turn the camera.`;
    const hit = JSON.parse(v.api.pick(p[0], p[1]));
    let tile = '';
    if (hit.index >= 0) tile = `, ${HALVES[hit.half]} tile ${hit.index + 1}, ${TILE_STATES[v.page.facts.tiles[hit.half * 70 + hit.index]]}`;
    return `${where}${tile}. ${TOOL_WORDS[v.page.tool]}.`;
  }

  function say(text) {
    said.textContent = text;
  }

  // The aim starts at the floor under the middle of the view, or under the ball.
  function startAim() {
    const hit = JSON.parse(v.api.pick(v.view.width / 2, v.view.height / 2));
    const [x, y] = hit.x !== undefined ? [hit.x, hit.y] : v.page.facts.ball;
    aim.on = true;
    aim.x = Math.max(-FLOOR_X, Math.min(FLOOR_X, x));
    aim.y = Math.max(-FLOOR_Y, Math.min(FLOOR_Y, y));
    placeRing();
    say(describeAim());
  }

  function stopAim() {
    aim.on = false;
    placeRing();
    say('Aim put away: the arrow keys turn the camera.');
  }

  // Moves the aim as the screen shows the floor: right and left across the camera's view,
  // up and down along it.
  function moveAim(across, along) {
    const o = v.page.orbit;
    const yaw = o ? o.yaw : v.page.facts.view.yaw / UNITS_PER_RADIAN;
    const c = Math.cos(yaw), s = Math.sin(yaw);
    aim.x = Math.max(-FLOOR_X, Math.min(FLOOR_X, aim.x - s * across + c * along));
    aim.y = Math.max(-FLOOR_Y, Math.min(FLOOR_Y, aim.y + c * across + s * along));
    placeRing();
    say(describeAim());
  }

  // Enter: the chosen tool at the aim, as a click there does.
  function actAtAim() {
    const p = aimOnCanvas();
    if (p !== null) v.actAt(p[0], p[1]);
    placeRing();
    say(describeAim());
  }

  // The ring follows the aim's point as the camera moves and the canvas changes size.
  function follow() {
    requestAnimationFrame(follow);
    if (aim.on && v.api && v.page.drawn !== aim.drawn) {
      aim.drawn = v.page.drawn;
      placeRing();
    }
  }
  requestAnimationFrame(follow);

  // ---------------------------------------------------------------------------------------
  // Keys
  // ---------------------------------------------------------------------------------------

  const pageKeys = {
    ' ': () => v.setPlaying(!v.page.playing),
    n: () => v.step(),
    s: () => v.setSpeed(v.page.speed === 1 ? 0.25 : 1),
    r: () => v.resetCamera(),
    ArrowLeft: () => v.orbitBy(0.08, 0),
    ArrowRight: () => v.orbitBy(-0.08, 0),
    ArrowUp: () => v.orbitBy(0, 0.05),
    ArrowDown: () => v.orbitBy(0, -0.05),
    '+': () => v.zoomBy(0.85),
    '=': () => v.zoomBy(0.85),
    '-': () => v.zoomBy(1 / 0.85),
    k: () => v.setTool('kick'),
    c: () => v.setTool('car'),
    x: () => v.setTool('tile'),
    1: () => v.setForce(500),
    2: () => v.setForce(3000),
    3: () => v.setForce(12000),
    b: () => v.setTeam(0),
    o: () => v.setTeam(1),
  };

  // Keys of the arena while it has the focus: Enter aims, and with the aim out, the arrows
  // move it, Enter acts and Escape puts it away.
  function arenaKey(e) {
    if (e.key === 'Enter') return e.repeat ? true : aim.on ? actAtAim() : startAim();
    if (!aim.on) return false;
    const step = e.shiftKey ? 4 * AIM_STEP : AIM_STEP;
    const moves = { ArrowLeft: [-step, 0], ArrowRight: [step, 0], ArrowUp: [0, step], ArrowDown: [0, -step] };
    if (moves[e.key]) return moveAim(...moves[e.key]);
    if (e.key === 'Escape') return stopAim();
    return false;
  }

  // A control that Space and Enter press (or that reads every key itself) keeps them.
  const pressedByKeys = (el) => el instanceof Element && el.closest('button, a[href], summary, [role=button], [role=radio], [role=checkbox]') !== null;
  const readsKeys = (el) => el instanceof HTMLInputElement || el instanceof HTMLSelectElement ||
    el instanceof HTMLTextAreaElement || (el instanceof HTMLElement && el.isContentEditable);

  document.addEventListener('keydown', (e) => {
    if (!v.api || e.ctrlKey || e.metaKey || e.altKey) return;
    const target = e.target;
    if (readsKeys(target)) return;
    if (e.key === 'Escape' && !$('end').hidden) {
      e.preventDefault();
      $('end').hidden = true;
      return;
    }
    if ((e.key === ' ' || e.key === 'Enter') && pressedByKeys(target)) return;
    if (target === canvas && arenaKey(e) !== false) return e.preventDefault();
    const action = pageKeys[e.key.length === 1 ? e.key.toLowerCase() : e.key];
    if (!action) return;
    e.preventDefault();
    action();
  });
  canvas.addEventListener('blur', () => { if (aim.on) { aim.on = false; placeRing(); } });

  // ---------------------------------------------------------------------------------------
  // The end of the match: its dialog takes the focus, and gives it back to where it was.
  // ---------------------------------------------------------------------------------------

  const end = $('end');
  let open = false;
  let focusBefore = null;
  new MutationObserver(() => {
    if (open === !end.hidden) return;
    open = !end.hidden;
    const inside = end.contains(document.activeElement);
    if (open) {
      focusBefore = inside ? null : document.activeElement;
      $('play-again').focus();
      return;
    }
    // Closed: the focus goes back unless the person has put it somewhere else meanwhile.
    if (!inside && document.activeElement !== document.body) return;
    const back = focusBefore && focusBefore.isConnected && focusBefore !== document.body && !focusBefore.closest('[hidden]')
      ? focusBefore : canvas;
    focusBefore = null;
    back.focus();
  }).observe(end, { attributes: true, attributeFilter: ['hidden'] });

  v.aim = aim;
})();
