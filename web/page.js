// The live page: plays a scenario's match in the module at the display's rate, draws the
// module's scene calls and the plugin's own canvas calls into the canvas each frame, and
// turns the pointer and the keys into camera moves and a player's actions.
'use strict';
(() => {
  const UNITS_PER_RADIAN = 32768 / Math.PI;
  const CHARGE_NAMES = ['Normal', 'Charged', 'Super Charged'];
  // The plugin's text of scale 1 is this many pixels high, in this font.
  const TEXT_PIXELS = 10;
  const TEXT_FONT = '"DejaVu Sans", "Verdana", sans-serif';
  const MOST_CONSOLE_LINES = 400;

  const $ = (id) => document.getElementById(id);
  const canvas = $('view');
  const ctx = canvas.getContext('2d', { alpha: false });

  let module = null;
  let api = null;
  const page = {
    playing: true,
    speed: 1,
    time: 0,          // seconds of match time shown
    frame: 0,
    fps: 60,
    tool: 'kick',
    force: 500,
    orbit: null,      // the person's camera; null: the scenario's
    sliding: false,   // the time slider held by the person
    dirty: true,
    lastStamp: null,
    facts: {},
    drawn: 0,         // frames drawn since the page opened
    stillDrawn: 0,    // times the scene's still part was drawn
    lastDraw: null,   // what the last frame drew, for the page's checks
    frameMs: [],
  };

  // ---------------------------------------------------------------------------------------
  // Drawing
  // ---------------------------------------------------------------------------------------

  const rgba = (r, g, b, a) => `rgba(${r * 255},${g * 255},${b * 255},${a})`;

  function radial(c, i, target) {
    const g = target.createRadialGradient(c[i], c[i + 1], c[i + 2], c[i + 3], c[i + 4], c[i + 5]);
    const stops = c[i + 6];
    let k = i + 7;
    for (let s = 0; s < stops; ++s, k += 5) g.addColorStop(c[k], rgba(c[k + 1], c[k + 2], c[k + 3], c[k + 4]));
    return { gradient: g, next: k };
  }

  // A gradient over the whole canvas that stays the same from frame to frame: drawn once, at
  // the canvas's own pixels, and laid over each frame without scaling.
  const steady = { key: '', picture: null };
  function steadyGradient(c, i) {
    const end = i + 7 + c[i + 6] * 5;
    const key = Array.prototype.join.call(c.subarray(i - 2, end), ',') + ',' + canvas.width + ',' + canvas.height;
    if (steady.key !== key) {
      const picture = document.createElement('canvas');
      picture.width = canvas.width;
      picture.height = canvas.height;
      const pc = picture.getContext('2d');
      pc.setTransform(view.scale, 0, 0, view.scale, 0, 0);
      pc.fillStyle = radial(c, i, pc).gradient;
      pc.fillRect(0, 0, c[i - 2], c[i - 1]);
      steady.key = key;
      steady.picture = picture;
    }
    ctx.save();
    ctx.setTransform(1, 0, 0, 1, 0, 0);
    ctx.drawImage(steady.picture, 0, 0);
    ctx.restore();
    return end;
  }

  // The scene's painter calls (sim/picture/command_painter.h), into the context `g`. A
  // canvas keeps its path through fill, stroke and clip, where the painter ends it. With
  // `stateOnly`, only what the calls leave set (the saved states, colours, line styles) is
  // taken up, and nothing is drawn.
  function drawScene(c, g = ctx, stateOnly = false) {
    let i = 0;
    const n = c.length;
    g.beginPath();
    while (i < n) {
      const code = c[i++];
      if (stateOnly && code >= 8) {
        if (code === 8 || code === 9) i += 2;
        else if (code === 17) i += 9 + c[i + 8] * 5;
        continue;
      }
      switch (code) {
        case 1: g.save(); break;
        case 2: g.restore(); break;
        case 3: g.fillStyle = g.strokeStyle = rgba(c[i], c[i + 1], c[i + 2], c[i + 3]); i += 4; break;
        case 4: { const r = radial(c, i, g); g.fillStyle = g.strokeStyle = r.gradient; i = r.next; break; }
        case 5: g.lineWidth = c[i++]; break;
        case 6: g.lineCap = c[i++] === 1 ? 'round' : 'butt'; break;
        case 7: g.lineJoin = c[i++] === 1 ? 'round' : 'miter'; break;
        case 8: g.moveTo(c[i], c[i + 1]); i += 2; break;
        case 9: g.lineTo(c[i], c[i + 1]); i += 2; break;
        case 10: g.closePath(); break;
        case 11: g.beginPath(); break;
        case 12: g.fill(); g.beginPath(); break;
        case 13: g.fill(); break;
        case 14: g.stroke(); g.beginPath(); break;
        case 15: g.clip(); g.beginPath(); break;
        case 16: g.fillRect(-1, -1, view.width + 2, view.height + 2); break;
        case 17: i = steadyGradient(c, i + 2); break;
        default: throw new Error('unknown painter call ' + c[i - 1] + ' at ' + (i - 1));
      }
    }
  }

  // The scene's still part (walls, floor, tiles: all that changes only with the camera, the
  // canvas and the tiles' states) is drawn once into a picture of the canvas's own pixels and
  // laid on unscaled each frame; the moving part is drawn over it.
  const still = { picture: null, g: null, scale: 0 };
  function drawStill(scene, length, changed) {
    if (!still.picture) {
      still.picture = document.createElement('canvas');
      still.g = still.picture.getContext('2d', { alpha: false });
    }
    if (changed || still.picture.width !== canvas.width || still.picture.height !== canvas.height || still.scale !== view.scale) {
      still.picture.width = canvas.width;
      still.picture.height = canvas.height;
      still.scale = view.scale;
      still.g.setTransform(view.scale, 0, 0, view.scale, 0, 0);
      drawScene(scene.subarray(0, length), still.g);
      page.stillDrawn += 1;
    }
    ctx.save();
    ctx.setTransform(1, 0, 0, 1, 0, 0);
    ctx.drawImage(still.picture, 0, 0);
    ctx.restore();
    drawScene(scene.subarray(0, length), ctx, true);
  }

  // The plugin's texts of the frame as drawn, with their colours.
  const shownTexts = [];

  const ascents = new Map();
  function ascentOf(font) {
    let a = ascents.get(font);
    if (a === undefined) {
      ctx.font = font;
      const m = ctx.measureText('Hg');
      a = m.fontBoundingBoxAscent !== undefined ? m.fontBoundingBoxAscent : m.actualBoundingBoxAscent;
      ascents.set(font, a);
    }
    return a;
  }

  // The plugin's canvas calls, as the host's canvas draws them: a current colour (opaque
  // white at first) and text position, lines of their width, text by its top. The module
  // has applied the rules of what is drawn (clipping, the caps of width and text scale).
  function drawOverlay(o, texts) {
    shownTexts.length = 0;
    let style = 'rgba(255,255,255,1)';
    let px = 0, py = 0;
    ctx.lineCap = 'butt';
    let i = 0;
    const n = o.length;
    while (i < n) {
      switch (o[i]) {
        case 0: style = `rgba(${o[i + 1]},${o[i + 2]},${o[i + 3]},${o[i + 4] / 255})`; i += 5; break;
        case 1: px = o[i + 1]; py = o[i + 2]; i += 3; break;
        case 2: {
          const text = texts[o[i + 1]], sx = o[i + 2], sy = o[i + 3];
          i += 4;
          shownTexts.push({ text, style });
          const font = `${TEXT_PIXELS * sy}px ${TEXT_FONT}`;
          const ascent = ascentOf(font);
          ctx.save();
          ctx.font = font;
          ctx.fillStyle = style;
          ctx.textBaseline = 'alphabetic';
          ctx.translate(px, py + ascent);
          ctx.scale(sx / sy, 1);
          ctx.fillText(text, 0, 0);
          ctx.restore();
          break;
        }
        case 3:
          ctx.strokeStyle = style;
          ctx.lineWidth = o[i + 5];
          ctx.beginPath();
          ctx.moveTo(o[i + 1], o[i + 2]);
          ctx.lineTo(o[i + 3], o[i + 4]);
          ctx.stroke();
          i += 6;
          break;
        default: throw new Error('unknown canvas call ' + o[i]);
      }
    }
  }

  // ---------------------------------------------------------------------------------------
  // The camera
  // ---------------------------------------------------------------------------------------

  // The person's camera orbits a point: yaw and pitch in radians, the distance in game units.
  function orbitFromView(view) {
    const pitch = view.pitch / UNITS_PER_RADIAN, yaw = view.yaw / UNITS_PER_RADIAN;
    const f = [Math.cos(pitch) * Math.cos(yaw), Math.cos(pitch) * Math.sin(yaw), Math.sin(pitch)];
    const [x, y, z] = view.location;
    // Round the point of the floor it looks at, or a point ahead when it looks up.
    let distance = f[2] < -0.05 ? Math.min(z / -f[2], 12000) : 3000;
    distance = Math.max(distance, 400);
    return {
      target: [x + f[0] * distance, y + f[1] * distance, z + f[2] * distance],
      yaw, pitch, distance, fov: view.fov,
    };
  }

  function cameraOf(orbit) {
    const { target, yaw, pitch, distance } = orbit;
    const f = [Math.cos(pitch) * Math.cos(yaw), Math.cos(pitch) * Math.sin(yaw), Math.sin(pitch)];
    return {
      location: [target[0] - f[0] * distance, target[1] - f[1] * distance, target[2] - f[2] * distance],
      pitch: Math.round(pitch * UNITS_PER_RADIAN),
      yaw: Math.round(yaw * UNITS_PER_RADIAN),
      fov: orbit.fov,
    };
  }

  function ownOrbit() {
    if (!page.orbit) page.orbit = orbitFromView(page.facts.view);
    return page.orbit;
  }

  function orbitBy(dYaw, dPitch) {
    const o = ownOrbit();
    o.yaw += dYaw;
    o.pitch = Math.min(0.35, Math.max(-1.5, o.pitch + dPitch));
    page.dirty = true;
  }

  function zoomBy(factor) {
    const o = ownOrbit();
    o.distance = Math.min(20000, Math.max(250, o.distance * factor));
    page.dirty = true;
  }

  function resetCamera() {
    page.orbit = null;
    page.dirty = true;
    if (api.scenarioCamera()) showAction();
  }

  // ---------------------------------------------------------------------------------------
  // Playing
  // ---------------------------------------------------------------------------------------

  // The plugin draws for a game's screen: its panel sits at fixed rows of a screen as high
  // as the scenario's canvas. The plugin's canvas keeps that height and takes the window's
  // shape; the page scales it to the pixels the window has.
  const view = { width: 1, height: 1, scale: 1 };
  function fitCanvas() {
    const cssW = Math.max(1, canvas.clientWidth), cssH = Math.max(1, canvas.clientHeight);
    const ratio = Math.min(window.devicePixelRatio || 1, 2);
    const w = Math.max(1, Math.round(cssW * ratio)), h = Math.max(1, Math.round(cssH * ratio));
    if (canvas.width !== w || canvas.height !== h) {
      canvas.width = w;
      canvas.height = h;
      page.dirty = true;
    }
    const gameHeight = page.facts.canvas ? page.facts.canvas[1] : 1080;
    view.height = gameHeight;
    view.width = Math.max(1, Math.round(gameHeight * cssW / cssH));
    view.scale = h / gameHeight;
    return [view.width, view.height];
  }

  function sizeChanged() {
    const ratio = Math.min(window.devicePixelRatio || 1, 2);
    return canvas.width !== Math.max(1, Math.round(canvas.clientWidth * ratio)) ||
      canvas.height !== Math.max(1, Math.round(canvas.clientHeight * ratio));
  }

  function render() {
    const started = performance.now();
    const [w, h] = fitCanvas();
    api.resize(w, h);
    if (page.orbit) {
      const c = cameraOf(page.orbit);
      api.frame(page.frame, 1, c.location[0], c.location[1], c.location[2], c.pitch, c.yaw, c.fov);
    } else {
      api.frame(page.frame, 0, 0, 0, 0, 0, 0, 0);
    }
    const scene = new Float64Array(module.HEAPF64.buffer, api.scene(), api.sceneLength());
    const overlay = new Float64Array(module.HEAPF64.buffer, api.overlay(), api.overlayLength());
    const texts = JSON.parse(api.overlayTexts());
    ctx.setTransform(view.scale, 0, 0, view.scale, 0, 0);
    const stillLength = api.sceneStillLength();
    if (stillLength > 0) {
      drawStill(scene, stillLength, api.sceneStillChanged() === 1);
      drawScene(scene.subarray(stillLength));
    } else {
      drawScene(scene);
    }
    drawOverlay(overlay, texts);
    ctx.setTransform(1, 0, 0, 1, 0, 0);
    page.lastDraw = { sceneCalls: scene.length, overlayNumbers: overlay.length, texts };
    page.facts = JSON.parse(api.state());
    page.drawn += 1;
    page.dirty = false;
    takeEvents();
    showFacts();
    showPanelLines();
    showTime();
    // What each of the last frames took, module and drawing together, in milliseconds.
    page.frameMs.push(performance.now() - started);
    if (page.frameMs.length > 600) page.frameMs.shift();
  }

  function tick(stamp) {
    requestAnimationFrame(tick);
    const dt = page.lastStamp === null ? 0 : Math.min((stamp - page.lastStamp) / 1000, 0.1);
    page.lastStamp = stamp;
    if (!api) return;
    if (page.playing && !page.seeking) {
      page.time += dt * page.speed;
      // The frame nearest the time: display ticks that come a little early or late still
      // show one frame each. The match stops at its last frame unless the person goes on.
      let target = Math.round(page.time * page.fps);
      if (!page.goOn) target = Math.min(target, page.facts.endFrame);
      if (target > page.frame) {
        page.frame = target;
        page.dirty = true;
      }
    }
    // While the session is played again a part at a time, the frame is not drawn.
    if (!page.seeking && (page.dirty || sizeChanged())) {
      render();
    }
    if (page.playing && !page.goOn && page.frame >= page.facts.endFrame) matchOver();
  }

  // The end of the match, where the simulator ends it: its duration's last frame, or the
  // scenario's matchEnd. Playing stops and the page says so.
  function matchOver() {
    setPlaying(false);
    page.over = true;
    const f = page.facts;
    $('end-text').textContent = f.ended
      ? `The match has ended, at ${f.t.toFixed(2)} s.`
      : `The match is over: the scenario ends at ${f.t.toFixed(2)} s.`;
    $('end').hidden = false;
  }

  // Going on past the end: the match is not over, and a person can act in it as before. A
  // match ended by the scenario's matchEnd is played again from its start without it, to
  // the frame shown.
  async function goOn() {
    page.goOn = true;
    page.over = false;
    $('end').hidden = true;
    if (api.goOn()) await seekTo(page.frame);
    setPlaying(true);
  }

  function playAgain() {
    page.over = false;
    $('end').hidden = true;
    return seekTo(0).then(() => setPlaying(true));
  }

  // Plays k frames on at once, drawing each (the page's checks use it), no further than the
  // end of the match unless the person goes on.
  function advance(k) {
    for (let n = 0; n < k; ++n) {
      if (!page.goOn && page.frame >= page.facts.endFrame) {
        matchOver();
        return;
      }
      page.frame += 1;
      page.time = page.frame / page.fps;
      render();
    }
  }

  function setPlaying(on) {
    page.playing = on;
    page.time = page.frame / page.fps;
    // One state, the label kept: Play is pressed while the match plays.
    $('play').setAttribute('aria-pressed', String(on));
  }

  function step() {
    setPlaying(false);
    advance(1);
  }

  // An action takes effect at the next frame: a paused match plays that frame to show it.
  function showAction() {
    page.dirty = true;
    if (!page.playing) step();
  }

  function refused() {
    showNotice('The match has ended: nothing more can happen in it.');
  }

  function showNotice(text) {
    const box = $('notice');
    box.textContent = text;
    box.hidden = !text;
  }

  function setSpeed(speed) {
    page.speed = speed;
    page.time = page.frame / page.fps;
    $('speed').value = String(speed);
  }

  // ---------------------------------------------------------------------------------------
  // Scenarios, facts and console
  // ---------------------------------------------------------------------------------------

  // A scenario file's bytes (or a text) checked and played by the module, which reads them
  // from its heap: the simulator's message when it would refuse them, the match in play kept.
  function loadScenario(source, name, { show = true } = {}) {
    const bytes = typeof source === 'string' ? new TextEncoder().encode(source) : source;
    const problem = withBytes(bytes, (at, length) => api.load(at, length, name));
    if (problem) return showProblem(problem);
    showProblem('');
    showNotice('');
    $('end').hidden = true;
    $('console').textContent = '';
    page.frame = 0;
    page.time = 0;
    page.orbit = null;
    page.goOn = false;
    // A new match after the end of one plays at once.
    if (page.over) setPlaying(true);
    page.over = false;
    page.facts = JSON.parse(api.state());
    page.fps = page.facts.fps;
    // The name as the simulator shows it, kept apart so that its text runs its own way only.
    const status = $('status');
    const shown = document.createElement('bdi');
    shown.textContent = page.facts.shownName;
    status.replaceChildren(shown, ": the plugin's own code, live");
    showPlaying(name);
    // A link's match is shown first at the frame it was shared at, not at its start.
    if (show) render();
    return '';
  }

  function showProblem(problem) {
    const box = $('scenario-error');
    box.textContent = problem;
    box.hidden = !problem;
    return problem;
  }

  // The bytes copied into the module's heap for the call, and freed after it.
  function withBytes(bytes, call) {
    const at = module._malloc(Math.max(bytes.length, 1));
    try {
      module.HEAPU8.set(bytes, at);
      return call(at, bytes.length);
    } finally {
      module._free(at);
    }
  }

  // The scenario list names what plays: a bundled scenario, or the file or link opened.
  function showPlaying(origin) {
    const select = $('scenario');
    const bundled = origin.startsWith('scenarios/') && BUNDLED_SCENARIOS[origin.slice(10)] !== undefined;
    let other = select.querySelector('option[data-opened]');
    if (bundled) {
      if (other) other.remove();
      select.value = origin.slice(10);
      return;
    }
    if (!other) {
      other = document.createElement('option');
      other.dataset.opened = '';
      other.value = '';
      select.prepend(other);
    }
    other.textContent = page.facts.shownName;
    select.value = '';
  }

  async function loadFile(file) {
    const refusal = api.tooLarge(file.name, file.size);
    if (refusal) return showProblem(refusal);
    return loadScenario(new Uint8Array(await file.arrayBuffer()), file.name);
  }

  // ---------------------------------------------------------------------------------------
  // Back in time, saving and sharing
  // ---------------------------------------------------------------------------------------

  // Goes to frame n of the session. Going back plays the session afresh from its start, the
  // frames between not painted, a part at a time with the progress shown when it takes more
  // than a moment; acting from there drops what came after. A later call while one is under
  // way changes where it goes: the latest frame asked for is the one shown.
  const SEEK_PART = 30;
  let seekWanted = null;
  function seekTo(n) {
    seekWanted = Math.max(0, Math.round(n));
    showLanding(seekWanted);
    if (!page.seeking) {
      // Set before the replay runs: a short one ends without waiting.
      let done;
      page.seeking = new Promise((resolve) => { done = resolve; });
      replay().finally(() => {
        page.seeking = null;
        showTime();
        done();
      });
    }
    return page.seeking;
  }

  // Where a replay under way will land, shown at once: the slider and the time beside it. A
  // slider the person holds is theirs: the page writes neither its value nor its end then.
  function showLanding(n) {
    const slider = $('time');
    if (!page.sliding) {
      if (n > Number(slider.max)) slider.max = String(n);
      slider.value = String(n);
    }
    $('time-value').textContent = `${(n / page.fps).toFixed(2)} s`;
  }

  async function replay() {
    setPlaying(false);
    page.orbit = null;
    $('end').hidden = true;
    let at = JSON.parse(api.state()).frame;
    let rested = performance.now();
    while (at !== seekWanted) {
      const target = seekWanted;
      if (target < at) {
        api.restart();
        api.resize(...fitCanvas());
        $('console').textContent = '';
        at = -1;
      }
      at = Math.min(target, at + SEEK_PART);
      api.playTo(at);
      // The page answers between parts: the pointer and the display go on.
      if (performance.now() - rested > 30 && at !== seekWanted) {
        // The time beside the slider says where a drag lands; a notice appearing under a
        // slider being dragged would end the drag.
        if (!page.sliding) showNotice(`Playing the session again to ${(seekWanted / page.fps).toFixed(2)} s: ${Math.round((100 * Math.min(at, seekWanted)) / Math.max(seekWanted, 1))} %`);
        await new Promise((r) => setTimeout(r, 0));
        rested = performance.now();
      }
    }
    seekWanted = null;
    page.frame = at;
    page.time = at / page.fps;
    page.facts = JSON.parse(api.state());
    page.goOn = page.goOn || at > page.facts.endFrame;
    showNotice('');
    render();
  }

  function showTime() {
    const slider = $('time');
    const f = page.facts;
    if (!page.sliding) {
      slider.max = String(Math.max(f.reached, 0));
      if (!page.seeking) slider.value = String(f.frame);
    }
    $('time-value').textContent = `${f.t.toFixed(2)} s`;
    slider.setAttribute('aria-valuetext', `${(Number(slider.value) / page.fps).toFixed(2)} seconds of ${(Number(slider.max) / page.fps).toFixed(2)}`);
  }

  // The session as a scenario file, as it is shown: the text, or the message of what keeps it
  // from being written. A file the simulator and the page would refuse is not written.
  function sessionText() {
    const text = api.save();
    if (text.startsWith('error: ')) throw new Error(text.slice(7));
    const bytes = new TextEncoder().encode(text).length;
    if (bytes > api.mostBytes()) {
      throw new Error(`${api.tooLarge(fileName(), bytes)}: it is not written, as the simulator and this page would refuse it.` +
        ' A session gone back to an earlier time, or a scenario with a shorter description, makes a smaller one.');
    }
    return text;
  }

  // The file's name from the scenario's: letters, digits, '.', '_' and '-', beginning with
  // neither '.' (a hidden file) nor '-' (taken for an option by a command line).
  function fileName() {
    const stem = page.facts.scenario.replace(/[^A-Za-z0-9._-]+/g, '-').replace(/^[.-]+/, '') || 'scenario';
    return `${stem}-${page.facts.t.toFixed(2)}s.json`;
  }

  // Whether the match shown has ended, as the person sees it.
  const matchHasEnded = () => !page.goOn && page.facts.frame >= page.facts.endFrame;

  // Save and Share keep the frame shown: pressed while the session is played again, they wait
  // for the frame it lands on; a view taken on a paused match is made the session's own at
  // that frame, and the frame played again through it, as the file will play it.
  async function keepShown() {
    while (page.seeking) await page.seeking;
    const n = api.keepView();
    if (n < 0) return;
    const orbit = page.orbit;
    await seekTo(n);
    page.orbit = orbit;
    render();
  }

  async function save() {
    await keepShown();
    let text;
    try {
      text = sessionText();
    } catch (e) {
      showNotice(e.message);
      return null;
    }
    const link = document.createElement('a');
    link.href = URL.createObjectURL(new Blob([text], { type: 'application/json' }));
    link.download = fileName();
    document.body.append(link);
    link.click();
    link.remove();
    setTimeout(() => URL.revokeObjectURL(link.href), 1000);
    showNotice(`Saved as ${link.download}`);
    return text;
  }

  // A link holds the session compressed: deflate-raw, then base64url, and "&end" when the
  // match shown had ended. No address may be longer than this; a longer session is saved as
  // a file.
  const MOST_LINK = 32000;
  async function squeeze(bytes, stream) {
    const out = new Response(new Blob([bytes]).stream().pipeThrough(stream));
    return new Uint8Array(await out.arrayBuffer());
  }
  const toBase64url = (bytes) => {
    let text = '';
    for (let i = 0; i < bytes.length; i += 0x8000) text += String.fromCharCode(...bytes.subarray(i, i + 0x8000));
    return btoa(text).replace(/\+/g, '-').replace(/\//g, '_').replace(/=+$/, '');
  };
  const fromBase64url = (text) => Uint8Array.from(atob(text.replace(/-/g, '+').replace(/_/g, '/')), (c) => c.charCodeAt(0));

  // The bytes `packed` inflates to, read a part at a time and given a small part of it at a
  // time, so that the page goes on between parts: null as soon as they come to more than
  // `most`, without inflating the rest. Throws when they are not a whole deflate stream.
  const INFLATE_PIECE = 1024;
  async function inflateAtMost(packed, most) {
    const inflater = new DecompressionStream('deflate-raw');
    const writer = inflater.writable.getWriter();
    const reader = inflater.readable.getReader();
    const parts = [];
    let length = 0, over = false;
    const reading = (async () => {
      for (;;) {
        const { done, value } = await reader.read();
        if (done) return;
        length += value.length;
        if (length > most) {
          over = true;
          await reader.cancel();
          return;
        }
        parts.push(value);
      }
    })();
    reading.catch(() => {});  // awaited below; a damaged stream fails the writing too
    try {
      let rested = performance.now();
      for (let i = 0; i < packed.length && !over; i += INFLATE_PIECE) {
        await writer.write(packed.subarray(i, i + INFLATE_PIECE));
        // The page's own work (its frames, the pointer) goes on between pieces.
        if (performance.now() - rested > 8) {
          await new Promise((r) => setTimeout(r, 0));
          rested = performance.now();
        }
      }
      if (!over) await writer.close();
      await reading;
    } catch (e) {
      if (!over) throw e;
    }
    if (over) return null;
    const bytes = new Uint8Array(length);
    let at = 0;
    for (const part of parts) {
      bytes.set(part, at);
      at += part.length;
    }
    return bytes;
  }

  async function shareLink() {
    await keepShown();
    let text;
    try {
      text = sessionText();
    } catch (e) {
      showNotice(e.message);
      return null;
    }
    const packed = await squeeze(new TextEncoder().encode(text), new CompressionStream('deflate-raw'));
    const link = location.href.replace(/#.*$/, '') + '#s=' + toBase64url(packed) + (matchHasEnded() ? '&end' : '');
    const box = $('link');
    if (link.length > MOST_LINK) {
      box.hidden = true;
      showNotice(`This session is too long for a link (${link.length} characters, at most ${MOST_LINK}): save it as a file instead.`);
      return null;
    }
    box.hidden = false;
    box.value = link;
    box.select();
    showNotice('The link is in the box: copy it from there.');
    if (navigator.clipboard) {
      navigator.clipboard.writeText(link).then(() => {
        if (box.value === link) showNotice('Link copied');
      }, () => {});
    }
    return link;
  }

  // The session a link holds, played to the frame it was shared at, without painting the
  // frames before (the progress shown when it takes a while), and shown there paused, the
  // end of the match shown only when the match had ended. A link that cannot be read says
  // why and leaves the match in play as it was.
  const SHARED_ORIGIN = 'shared link';
  async function openLink() {
    if (!location.hash.startsWith('#s=')) return false;
    const m = /^#s=([A-Za-z0-9_-]*)(&end)?$/.exec(location.hash);
    let bytes;
    try {
      if (!m) throw new Error('characters a link does not hold');
      bytes = await inflateAtMost(fromBase64url(m[1]), api.mostBytes());
    } catch (e) {
      showProblem(`${SHARED_ORIGIN}: cannot be read: it is cut short or damaged`);
      page.linkRefused = performance.now();
      return true;
    }
    if (bytes === null) {
      showProblem(api.streamTooLarge(SHARED_ORIGIN));
      page.linkRefused = performance.now();
      return true;
    }
    if (loadScenario(bytes, SHARED_ORIGIN, { show: false })) return true;
    await seekTo(page.facts.lastFrame);
    page.linkShown = performance.now();
    if (m[2]) matchOver();
    return true;
  }

  function takeEvents() {
    const text = api.events();
    if (!text) return;
    const list = $('console');
    for (const line of text.split('\n')) {
      if (!line) continue;
      const record = JSON.parse(line);
      if (record.log === undefined) continue;
      const item = document.createElement('li');
      const t = document.createElement('span');
      t.className = 't';
      t.textContent = record.t.toFixed(2);
      item.append(t, record.log);
      list.append(item);
    }
    while (list.childElementCount > MOST_CONSOLE_LINES) list.firstElementChild.remove();
    list.scrollTop = list.scrollHeight;
  }

  function showFacts() {
    const f = page.facts;
    const rows = [
      ['time', `${f.t.toFixed(2)} s${page.playing ? '' : ' (paused)'}${page.speed !== 1 ? ` at ${page.speed}×` : ''}`],
      ['frame', String(f.frame)],
      ['team', f.team === 0 ? 'Blue' : 'Orange'],
      ['charge', f.breakout ? `${CHARGE_NAMES[f.damageIndex] || f.damageIndex}, ${Math.round(f.charge)}` : 'not breakout'],
      ['ball', f.ball.map((v) => Math.round(v)).join(', ')],
      ['camera', page.orbit || f.ownCamera ? 'yours' : "the scenario's"],
    ];
    const facts = $('facts');
    if (facts.childElementCount !== rows.length * 2) {
      facts.textContent = '';
      for (const [name] of rows) {
        const dt = document.createElement('dt');
        dt.textContent = name;
        facts.append(dt, document.createElement('dd'));
      }
    }
    rows.forEach(([, value], k) => {
      const dd = facts.children[k * 2 + 1];
      if (dd.textContent !== value) dd.textContent = value;
    });
    for (const b of document.querySelectorAll('.team')) b.setAttribute('aria-pressed', String(Number(b.dataset.team) === f.team));
  }

  // The plugin's panel lines, its texts as drawn, also as text under the frame: on a narrow
  // screen the frame's own are too small to read. Shown only while the style shows the list.
  function showPanelLines() {
    const list = $('panel-lines');
    if (list.offsetParent === null) return;
    while (list.childElementCount > shownTexts.length) list.lastElementChild.remove();
    while (list.childElementCount < shownTexts.length) list.append(document.createElement('li'));
    shownTexts.forEach(({ text, style }, k) => {
      const item = list.children[k];
      if (item.textContent !== text) item.textContent = text;
      if (item.style.color !== style) item.style.color = style;
    });
  }

  // ---------------------------------------------------------------------------------------
  // The player's actions
  // ---------------------------------------------------------------------------------------

  function setTool(tool) {
    page.tool = tool;
    for (const r of document.querySelectorAll('input[name=tool]')) r.checked = r.value === tool;
  }

  function setForce(force) {
    page.force = force;
    $('force').value = String(force);
    $('force-value').textContent = String(force);
  }

  function setTeam(team) {
    if (api.team(team)) showAction(); else refused();
  }

  // What a click at a point of the canvas does with the chosen tool. The point the floor is
  // under, or null.
  function actAt(x, y) {
    const hit = JSON.parse(api.pick(x, y));
    if (hit.x === undefined) return null;
    let done = null;
    if (page.tool === 'kick') {
      done = api.kick(hit.x, hit.y, page.force);
    } else if (page.tool === 'car') {
      done = api.car(hit.x, hit.y);
    } else if (page.tool === 'tile' && hit.index >= 0) {
      const now = page.facts.tiles[hit.half * 70 + hit.index];
      done = api.tile(hit.half, hit.index, (now + 1) % 3);
    }
    if (done === null) return hit;
    if (done) showAction(); else refused();
    return hit;
  }

  // Pointer: a drag orbits, two fingers pinch to zoom, a click acts.
  const pointers = new Map();
  let press = null;
  let pinch = null;

  // A point of the window in the plugin's canvas.
  function canvasPoint(e) {
    const r = canvas.getBoundingClientRect();
    return [(e.clientX - r.left) * (view.width / r.width), (e.clientY - r.top) * (view.height / r.height)];
  }

  canvas.addEventListener('pointerdown', (e) => {
    canvas.focus();
    canvas.setPointerCapture(e.pointerId);
    pointers.set(e.pointerId, [e.clientX, e.clientY]);
    if (pointers.size === 1) {
      press = { x: e.clientX, y: e.clientY, lastX: e.clientX, lastY: e.clientY, moved: false };
    } else if (pointers.size === 2) {
      const [a, b] = [...pointers.values()];
      pinch = Math.hypot(a[0] - b[0], a[1] - b[1]);
      press = null;
    }
  });
  canvas.addEventListener('pointermove', (e) => {
    if (!pointers.has(e.pointerId)) return;
    pointers.set(e.pointerId, [e.clientX, e.clientY]);
    if (pointers.size === 2 && pinch) {
      const [a, b] = [...pointers.values()];
      const d = Math.hypot(a[0] - b[0], a[1] - b[1]);
      if (d > 0) zoomBy(pinch / d);
      pinch = d;
      return;
    }
    if (!press) return;
    if (!press.moved && Math.hypot(e.clientX - press.x, e.clientY - press.y) > 4) {
      press.moved = true;
      canvas.classList.add('dragging');
    }
    if (press.moved) {
      orbitBy(-(e.clientX - press.lastX) * 0.006, -(e.clientY - press.lastY) * 0.006);
      press.lastX = e.clientX;
      press.lastY = e.clientY;
    }
  });
  const release = (e) => {
    if (!pointers.has(e.pointerId)) return;
    pointers.delete(e.pointerId);
    canvas.classList.remove('dragging');
    if (pointers.size < 2) pinch = null;
    if (press && !press.moved && e.type === 'pointerup') {
      const [x, y] = canvasPoint(e);
      actAt(x, y);
    }
    press = null;
  };
  canvas.addEventListener('pointerup', release);
  canvas.addEventListener('pointercancel', release);
  canvas.addEventListener('wheel', (e) => {
    e.preventDefault();
    zoomBy(Math.exp(e.deltaY * 0.0015));
  }, { passive: false });

  $('play').addEventListener('click', () => setPlaying(!page.playing));
  $('step').addEventListener('click', step);
  $('speed').addEventListener('change', (e) => setSpeed(Number(e.target.value)));
  $('camera-reset').addEventListener('click', resetCamera);
  $('force').addEventListener('input', (e) => setForce(Number(e.target.value)));
  for (const r of document.querySelectorAll('input[name=tool]')) r.addEventListener('change', () => setTool(r.value));
  for (const b of document.querySelectorAll('.force')) b.addEventListener('click', () => setForce(Number(b.dataset.force)));
  for (const b of document.querySelectorAll('.team')) b.addEventListener('click', () => setTeam(Number(b.dataset.team)));
  $('scenario').addEventListener('change', (e) => {
    if (BUNDLED_SCENARIOS[e.target.value] !== undefined) loadScenario(BUNDLED_SCENARIOS[e.target.value], 'scenarios/' + e.target.value);
  });

  $('file').addEventListener('change', (e) => { if (e.target.files[0]) loadFile(e.target.files[0]); });
  $('time').addEventListener('input', (e) => seekTo(Number(e.target.value)));
  // From the press on the slider until it is let go, the slider is the person's.
  $('time').addEventListener('pointerdown', () => { page.sliding = true; });
  for (const type of ['pointerup', 'pointercancel', 'lostpointercapture', 'change']) {
    $('time').addEventListener(type, () => {
      if (!page.sliding) return;
      page.sliding = false;
      if (!page.seeking) showTime();
    });
  }
  $('save').addEventListener('click', save);
  $('share').addEventListener('click', shareLink);
  $('play-again').addEventListener('click', playAgain);
  // A refused file's message stays until the person does something else.
  const nextAction = () => showProblem('');
  for (const type of ['pointerdown', 'keydown']) document.addEventListener(type, nextAction, true);
  $('go-on').addEventListener('click', goOn);
  window.addEventListener('hashchange', openLink);
  const hint = $('drop-hint');
  document.addEventListener('dragover', (e) => { e.preventDefault(); hint.hidden = false; });
  document.addEventListener('dragleave', (e) => { if (!e.relatedTarget) hint.hidden = true; });
  document.addEventListener('drop', (e) => {
    e.preventDefault();
    hint.hidden = true;
    const file = e.dataTransfer && e.dataTransfer.files[0];
    if (file) loadFile(file);
  });

  // ---------------------------------------------------------------------------------------
  // Start
  // ---------------------------------------------------------------------------------------

  const ready = VeltraneModule().then((m) => {
    module = m;
    const f = (name, ret, args) => m.cwrap(name, ret, args);
    api = {
      load: f('vt_load', 'string', ['number', 'number', 'string']),
      tooLarge: f('vt_too_large', 'string', ['string', 'number']),
      restart: f('vt_restart', null, []),
      playTo: f('vt_play_to', null, ['number']),
      scenarioCamera: f('vt_scenario_camera', 'number', []),
      goOn: f('vt_go_on', 'number', []),
      keepView: f('vt_keep_view', 'number', []),
      mostBytes: f('vt_most_bytes', 'number', []),
      streamTooLarge: f('vt_stream_too_large', 'string', ['string']),
      overlayOf: f('vt_overlay_of', 'number', ['string']),
      save: f('vt_save', 'string', []),
      resize: f('vt_resize', null, ['number', 'number']),
      frame: f('vt_frame', null, ['number', 'number', 'number', 'number', 'number', 'number', 'number', 'number']),
      scene: f('vt_scene', 'number', []),
      sceneLength: f('vt_scene_length', 'number', []),
      sceneStillLength: f('vt_scene_still_length', 'number', []),
      sceneStillChanged: f('vt_scene_still_changed', 'number', []),
      overlay: f('vt_overlay', 'number', []),
      overlayLength: f('vt_overlay_length', 'number', []),
      overlayTexts: f('vt_overlay_texts', 'string', []),
      frameTrace: f('vt_frame_trace', 'string', []),
      events: f('vt_events', 'string', []),
      state: f('vt_state', 'string', []),
      pick: f('vt_pick', 'string', ['number', 'number']),
      kick: f('vt_kick', 'number', ['number', 'number', 'number']),
      car: f('vt_car', 'number', ['number', 'number']),
      tile: f('vt_tile', 'number', ['number', 'number', 'number']),
      team: f('vt_team', 'number', ['number']),
      project: f('vt_project', 'string', ['number', 'number', 'number']),
      trace: f('vt_trace', 'string', ['string', 'string']),
    };
    const select = $('scenario');
    for (const name of Object.keys(BUNDLED_SCENARIOS)) {
      const option = document.createElement('option');
      option.value = name;
      option.textContent = name.replace(/\.json$/, '');
      select.append(option);
    }
    const first = BUNDLED_SCENARIOS['demo.json'] ? 'demo.json' : Object.keys(BUNDLED_SCENARIOS)[0];
    select.value = first;
    setTool('kick');
    setForce(500);
    // A person who asked their system for less motion starts it with Play.
    if (matchMedia('(prefers-reduced-motion: reduce)').matches) setPlaying(false);
    loadScenario(BUNDLED_SCENARIOS[first], 'scenarios/' + first);
    requestAnimationFrame(tick);
    return openLink();
  });

  // Draws the frame with these canvas calls (as the trace writes them) in place of the
  // plugin's, as the page would draw them had the plugin made them: for the page's checks.
  function drawCanvasCalls(calls) {
    render();
    if (!api.overlayOf(JSON.stringify(calls))) throw new Error('canvas calls the module cannot read');
    const overlay = new Float64Array(module.HEAPF64.buffer, api.overlay(), api.overlayLength());
    ctx.setTransform(view.scale, 0, 0, view.scale, 0, 0);
    drawOverlay(overlay, JSON.parse(api.overlayTexts()));
    ctx.setTransform(1, 0, 0, 1, 0, 0);
  }

  // For the page's checks and for a person at the browser's console.
  window.veltrane = {
    ready,
    page,
    get api() { return api; },
    advance,
    render,
    actAt,
    setTool,
    setForce,
    setTeam,
    setPlaying,
    step,
    setSpeed,
    orbitBy,
    zoomBy,
    resetCamera,
    loadScenario,
    loadFile,
    cameraOf,
    view,
    seekTo,
    save,
    sessionText,
    shareLink,
    goOn,
    playAgain,
    drawCanvasCalls,
    openLink,
  };
})();
