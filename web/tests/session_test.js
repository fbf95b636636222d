// The live page's session in headless Chromium: what a link opens, what is saved, going on
// past the end, going back in time, and the messages about them; each held against the
// simulator's own trace of the file the page writes.
//   node web/tests/session_test.js PAGE SIM
'use strict';
const fs = require('fs');
const os = require('os');
const path = require('path');
const zlib = require('zlib');
const { spawnSync } = require('child_process');
const {
  sim, url, root, test, run, check, sleep, until, openPage, canvasBox, toWindow, state, openFile, recordFrames,
  nativeFrames, differing, openStill, actedScenario, actOnChargedShot,
} = require('./support');

const scratch = (name) => fs.mkdtempSync(path.join(os.tmpdir(), `veltrane-${name}-`));
const noErrors = (b) => check(b.errors.length === 0, 'errors: ' + b.errors.join('\n').slice(0, 500));

// The charged shot with its own match end after its touch, at 2.5 s (frame 150).
const endedScenario = (() => {
  const s = JSON.parse(actedScenario);
  s.events.push({ t: 2.5, matchEnd: true });
  return JSON.stringify(s);
})();

// The files the page downloads from here on: their names and texts, as the page's links
// give them.
const watchDownloads = (b) => b.eval(`(() => {
  window.downloads = [];
  document.addEventListener('click', async (e) => {
    const a = e.target;
    if (a instanceof HTMLAnchorElement && a.download) {
      const entry = { name: a.download };
      window.downloads.push(entry);
      entry.text = await (await fetch(a.href)).text();
    }
  }, true);
})()`);

// The page's paused frame with the camera dragged round from the view it had.
async function dragCamera(b) {
  const box = await canvasBox(b);
  const centre = [box.left + box.width / 2, box.top + box.height / 2];
  await b.drag(centre, [centre[0] + 200, centre[1] + 40]);
  await sleep(100);
  await b.eval('veltrane.render()');
}

// The simulator's last frame of a saved text against the page's frame shown.
function lastFrameAgrees(dir, name, saved, shown, what) {
  const native = nativeFrames(dir, name, saved);
  check(native.status === 0, `${what}: the simulator refuses the file: ${native.stderr}`);
  const last = Math.max(...native.frames.keys());
  check(native.frames.get(last) === shown, `${what}: the simulator's last frame (${last}) is not the frame shown`);
  return native;
}

// ---------------------------------------------------------------------------------------------

test('a link opens at the moment it was shared: paused, through the same camera, ended only if it had', async () => {
  const rows = [
    // what, scenario, how the sharer gets there, ended
    ['a paused session with the camera dragged', actedScenario, async (b) => {
      await actOnChargedShot(b);
      await dragCamera(b);
    }, false],
    ['a match ended by its matchEnd', endedScenario, (b) => b.eval('veltrane.advance(400)'), true],
    ['a match gone on past its end', endedScenario, async (b) => {
      await b.eval('veltrane.advance(400)');
      await b.eval('veltrane.goOn().then(() => { veltrane.setPlaying(false); veltrane.advance(20); })');
    }, false],
  ];
  for (const [what, text, reach, ended] of rows) {
    const b = await openStill(text, 'shared.json');
    await reach(b);
    const link = await b.eval('veltrane.shareLink()');
    // Sharing plays a view taken on a paused frame into the session: the frame shown then is
    // the one shared.
    const shown = await b.eval('({ frame: veltrane.page.frame, trace: veltrane.api.frameTrace() })');
    check(typeof link === 'string' && link.startsWith(url + '#s=') && link.endsWith('&end') === ended, `${what}: the link: ${String(link).slice(-20)}`);
    noErrors(b);
    await b.close();

    // The recipient's canvas is the sharer's before the link is read: a frame drawn again at
    // another size is the plugin's drawing of it again, not the frame that was played.
    const opened = await openPage(960, 540);
    await opened.eval(`(async () => {
      const stage = document.getElementById('stage');
      stage.style.flex = 'none'; stage.style.width = '960px'; stage.style.height = '540px';
      veltrane.render();
      location.href = ${JSON.stringify(link)};
      for (let waited = 0; waited < 60000 && (veltrane.page.linkShown === undefined || veltrane.page.seeking); waited += 20) {
        await new Promise((r) => setTimeout(r, 20));
      }
    })()`);
    const there = await opened.eval(`({ frame: veltrane.page.frame, playing: veltrane.page.playing, trace: veltrane.api.frameTrace(),
      end: !document.getElementById('end').hidden, problem: document.getElementById('scenario-error').textContent })`);
    check(there.problem === '', `${what}: the link is refused: ${there.problem}`);
    check(there.frame === shown.frame && !there.playing, `${what}: the link opens at frame ${there.frame} (playing ${there.playing}), not paused at ${shown.frame}`);
    check(there.trace === shown.trace, `${what}: the frame the link opens at is not the frame shared`);
    check(there.end === ended, `${what}: the end of the match is ${there.end ? '' : 'not '}shown`);
    noErrors(opened);
    await opened.close();
  }
});

test('going on past the end is free: what a person does there is saved and plays in the simulator', async () => {
  const dir = scratch('go-on');
  const b = await openStill(endedScenario, 'ended.json');
  await b.eval('veltrane.advance(400)');
  const end = await b.eval('({ frame: veltrane.page.frame, shown: !document.getElementById("end").hidden })');
  check(end.frame === 150 && end.shown, 'the match does not end at its matchEnd: ' + JSON.stringify(end));
  // Paused as soon as the page goes on, before a display frame can skip a frame undrawn.
  await b.eval('(async () => { document.getElementById("go-on").click(); await veltrane.page.seeking; veltrane.setPlaying(false); })()');
  const reached = await actOnChargedShot(b);
  const notice = await b.eval('document.getElementById("notice").textContent');
  check(!/ended/.test(notice), 'an action after going on is refused: ' + notice);
  const s = await state(b);
  check(!s.ended && s.frame === reached && reached > 150, `after going on the match is ${s.ended ? 'ended' : 'on'} at frame ${s.frame}`);
  const saved = await b.eval('veltrane.save()');
  const file = JSON.parse(saved);
  const kinds = new Set(file.events.filter((e) => e.t > 2.5).map((e) => Object.keys(e).find((k) => k !== 't')));
  for (const kind of ['touch', 'tile', 'team', 'car']) check(kinds.has(kind), `the session after the end has no ${kind}: ${[...kinds]}`);
  check(!file.events.some((e) => e.matchEnd), 'the saved session still ends where the page went on');
  const native = nativeFrames(dir, 'gone-on.json', saved);
  check(native.status === 0 && native.frames.size === reached + 1, `the simulator plays ${native.frames.size} frames, the page ${reached + 1}: ${native.stderr}`);
  // Nothing of the ended match lasts into the match gone on: its frames are those of the
  // saved file played afresh, in the page and in the simulator alike. (The plugin's sines,
  // cosines and tangents are its own, computed the same in every build, so the charged shot's
  // ring and view agree with the native trace to the last digit.)
  const goneOn = await b.eval('window.played');
  const nativeDiff = differing(goneOn, native.frames, 151);
  check(nativeDiff.length === 0,
    `after going on, frames ${nativeDiff.slice(0, 10).join(', ')} differ from the simulator's (${nativeDiff.length})`);
  const fresh = await b.eval(`(() => {
    veltrane.loadScenario(${JSON.stringify(saved)}, 'gone-on.json');
    window.played = {};
    veltrane.render();
    veltrane.advance(${reached});
    return window.played;
  })()`);
  const diff = differing(goneOn, new Map(Object.entries(fresh).map(([n, line]) => [Number(n), line])), 151);
  check(Object.keys(fresh).length === reached + 1 && diff.length === 0,
    `after going on, frames ${diff.slice(0, 10).join(', ')} differ from the saved file's played afresh (${diff.length})`);
  fs.rmSync(dir, { recursive: true, force: true });
  noErrors(b);
  await b.close();
});

test('what is saved is what is shown: the camera, the frame a replay lands on, frame 0, nothing too large', async () => {
  const dir = scratch('kept');
  const b = await openStill(actedScenario, 'kept.json');
  await watchDownloads(b);
  const rows = [
    ['the camera dragged while paused', async () => { await b.eval('veltrane.advance(40)'); await dragCamera(b); }],
    ['Save pressed while going back', () => b.eval(`(async () => {
      veltrane.advance(200);
      const back = veltrane.seekTo(17);
      document.getElementById('save').click();
      await back;
    })()`)],
    ['frame 0', () => b.eval('veltrane.seekTo(0)')],
  ];
  for (const [what, reach] of rows) {
    if (process.env.WEB_VERBOSE) console.log(`    ${what}`);
    await b.eval('window.downloads.length = 0');
    await reach();
    const saved = what.startsWith('Save') ? null : await b.eval('veltrane.save()');
    const downloads = await b.eval(`(async () => {
      for (let waited = 0; waited < 60000 && (window.downloads.length === 0 || window.downloads.some((d) => d.text === undefined)); waited += 20) {
        await new Promise((r) => setTimeout(r, 20));
      }
      return window.downloads;
    })()`);
    // The frame shown once the file is written is the file's last frame.
    const shown = await b.eval('({ frame: veltrane.page.frame, trace: veltrane.api.frameTrace() })');
    check(downloads.length === 1, `${what}: ${downloads.length} files written`);
    if (downloads.length !== 1) continue;
    check(saved === null || downloads[0].text === saved, `${what}: the file written is not the session saved`);
    const native = lastFrameAgrees(dir, 'kept.json', downloads[0].text, shown.trace, what);
    check(Math.max(...native.frames.keys()) === shown.frame, `${what}: the file ends at frame ${Math.max(...native.frames.keys())}, the page showed ${shown.frame}`);
  }

  // A scenario of the most a file may have, acted on: no file or link the page would refuse.
  const most = 4 * 1024 * 1024;
  const head = '{"duration": 2, "name": "most", "description": "';
  const opened = await openFile(b, 'most.json', `[${JSON.stringify(head)}, 'x'.repeat(${most - head.length - 2}), '"}']`, 'most');
  check(opened === null && (await state(b)).scenario === 'most', `the file of ${most} bytes does not play: ${opened}`);
  await b.eval('window.downloads.length = 0; veltrane.setPlaying(false); veltrane.advance(5); veltrane.setTeam(1); veltrane.advance(5)');
  const refused = await b.eval(`(async () => {
    const saved = await veltrane.save(), saidSaving = document.getElementById('notice').textContent;
    const link = await veltrane.shareLink(), saidSharing = document.getElementById('notice').textContent;
    return { saved, link, saidSaving, saidSharing, files: window.downloads.length, box: document.getElementById('link').hidden };
  })()`);
  check(refused.saved === null && refused.files === 0, 'a file larger than 4 MiB is written');
  check(refused.link === null, 'a link to a file larger than 4 MiB is made');
  for (const said of [refused.saidSaving, refused.saidSharing]) {
    check(/^most-0\.\d\ds\.json: \d+ bytes, larger than 4 MiB, the most this program reads: it is not written/.test(said), 'the page says ' + said.slice(0, 200));
  }
  fs.rmSync(dir, { recursive: true, force: true });
  noErrors(b);
  await b.close();
});

test('Share pressed while going back waits for the replay and shares the frame it lands on', async () => {
  const dir = scratch('share-back');
  // The demo, long enough that a replay goes on in parts, the page answering between them;
  // every frame traced.
  const demo = JSON.parse(fs.readFileSync(path.join(root, 'scenarios', 'demo.json')));
  delete demo.capture;
  const b = await openStill(JSON.stringify(demo), 'shared.json');
  const rows = [
    // what, how far the session has played, the frame gone back to
    ['a short way back', 1500, 1400],
    ['back near the start', 1500, 17],
  ];
  for (const [what, from, to] of rows) {
    const link = await b.eval(`(async () => {
      const box = document.getElementById('link');
      box.value = '';
      veltrane.advance(${from} - veltrane.page.frame);
      const back = veltrane.seekTo(${to});
      const pending = veltrane.page.seeking !== null;
      document.getElementById('share').click();
      await back;
      for (const end = performance.now() + 60000; box.value === '' && performance.now() < end;) await new Promise((r) => setTimeout(r, 20));
      return { pending, value: box.value };
    })()`);
    const shown = await b.eval('({ frame: veltrane.page.frame, trace: veltrane.api.frameTrace() })');
    const m = /#s=([A-Za-z0-9_-]+)$/.exec(link.value);
    check(link.pending && m !== null, `${what}: the link shared while going back: ${link.pending ? '' : 'no replay under way, '}${link.value.slice(-20)}`);
    if (m === null) continue;
    const text = zlib.inflateRawSync(Buffer.from(m[1].replace(/-/g, '+').replace(/_/g, '/'), 'base64')).toString();
    const native = lastFrameAgrees(dir, 'shared.json', text, shown.trace, what);
    check(shown.frame === to && Math.max(...native.frames.keys()) === to,
      `${what}: the link ends at frame ${Math.max(...native.frames.keys())}, the page went back to ${to} and shows ${shown.frame}`);
  }
  fs.rmSync(dir, { recursive: true, force: true });
  noErrors(b);
  await b.close();
});

test("a link that inflates past the most a file may have is refused at once in the simulator's words", async () => {
  // A quarter of a GiB of one byte, deflated: a link of a few hundred thousand characters.
  const deflate = zlib.createDeflateRaw({ level: 9 });
  const parts = [];
  deflate.on('data', (d) => parts.push(d));
  const done = new Promise((r) => deflate.on('end', r));
  const block = Buffer.alloc(1 << 20, 0x20);
  for (let i = 0; i < 256; ++i) if (!deflate.write(block)) await new Promise((r) => deflate.once('drain', r));
  deflate.end();
  await done;
  const bomb = Buffer.concat(parts).toString('base64').replace(/\+/g, '-').replace(/\//g, '_').replace(/=+$/, '');
  // The simulator's words for a stream that goes on past the most it reads.
  const dir = scratch('bomb');
  const r = spawnSync(sim, ['--trace', path.join(dir, 'out.jsonl'), '-'], { input: Buffer.alloc(5 << 20, 0x20) });
  fs.rmSync(dir, { recursive: true, force: true });
  const words = r.stderr.toString().split('\n')[0].replace(/^veltrane-sim: /, '').replace(/^standard input/, 'shared link');
  check(r.status !== 0 && words.startsWith('shared link: larger than 4 MiB'), 'the simulator says ' + words);

  const b = await openPage(1280, 720, { at: `${url}#s=${bomb}` });
  const shown = await b.eval(`({ problem: document.getElementById('scenario-error').textContent, scenario: JSON.parse(veltrane.api.state()).scenario,
    frame: veltrane.page.frame, playing: veltrane.page.playing })`);
  check(shown.problem === words, `the page says ${JSON.stringify(shown.problem)}, the simulator ${JSON.stringify(words)}`);
  check(shown.scenario === 'demo' && shown.playing, 'the demo does not play on: ' + JSON.stringify(shown));
  check(await until(b, `veltrane.page.frame > ${shown.frame}`), 'the demo does not play on after the link');
  noErrors(b);
  await b.close();
});

test('the time slider follows the pointer over a long session; the time shows where it lands at once', async () => {
  const b = await openPage();
  await b.eval('(async () => { veltrane.setPlaying(false); await veltrane.seekTo(1500); })()');
  const box = await b.eval(`(() => { const r = document.getElementById('time').getBoundingClientRect();
    return { left: r.left, right: r.right, y: r.top + r.height / 2 }; })()`);
  const moves = [];
  await b.mouse('mousePressed', box.right - 4, box.y);
  for (let k = 1; k <= 20; ++k) {
    const x = box.right - 4 - ((box.right - box.left) / 2 - 4) * (k / 20);
    await b.mouse('mouseMoved', x, box.y, { buttons: 1 });
    moves.push(await b.eval(`({ value: Number(document.getElementById('time').value), shown: document.getElementById('time-value').textContent })`));
  }
  await b.mouse('mouseReleased', box.left + (box.right - box.left) / 2, box.y);
  await b.eval('(async () => { while (veltrane.page.seeking) await veltrane.page.seeking; })()');
  const late = moves.filter((m) => m.shown !== `${(m.value / 60).toFixed(2)} s`);
  check(late.length === 0, `the time does not show where the slider lands: ${JSON.stringify(late.slice(0, 3))}`);
  const end = await b.eval(`({ value: Number(document.getElementById('time').value), frame: veltrane.page.frame, module: JSON.parse(veltrane.api.state()).frame })`);
  check(end.value > 600 && end.value < 900, `the slider did not follow the pointer to the middle: ${end.value}`);
  check(end.frame === end.value && end.module === end.value, `the page went to frame ${end.frame} (module ${end.module}), not where the slider is (${end.value})`);
  noErrors(b);
  await b.close();
});

test('"Link copied" when it was; a refused file\'s message goes with the next action', async () => {
  const b = await openPage();
  await b.send('Emulation.setFocusEmulationEnabled', { enabled: true });
  await b.send('Browser.grantPermissions', { permissions: ['clipboardReadWrite', 'clipboardSanitizedWrite'], origin: 'file://' }, undefined).catch(() => {});
  const shared = await b.eval(`(async () => {
    veltrane.setPlaying(false);
    const link = await veltrane.shareLink();
    for (let waited = 0; waited < 10000 && document.getElementById('notice').textContent !== 'Link copied'; waited += 20) await new Promise((r) => setTimeout(r, 20));
    let copied = null;
    try { copied = await navigator.clipboard.readText(); } catch (e) { copied = 'unread: ' + e.message; }
    return { link, notice: document.getElementById('notice').textContent, copied };
  })()`);
  check(shared.notice === 'Link copied' && shared.copied === shared.link, 'after sharing: ' + JSON.stringify(shared).slice(0, 300));
  const rows = [['a key', () => b.key('n', 'KeyN', 78)], ['a click on the frame', async () => {
    const box = await canvasBox(b);
    const p = toWindow(box, [box.gameWidth / 2, box.gameHeight / 2]);
    await b.click(p[0], p[1]);
  }]];
  for (const [what, action] of rows) {
    const said = await openFile(b, 'typo.json', `['{"duration": 2, "cammera": {}}']`);
    check(typeof said === 'string' && said.length > 0, 'a bad file is not refused');
    await action();
    check(await b.eval('document.getElementById("scenario-error").hidden'), `the refusal stays after ${what}`);
  }
  noErrors(b);
  await b.close();
});

test('going back to just before a kick and kicking otherwise plays only the new kick', async () => {
  const dir = scratch('rekick');
  const b = await openStill(actedScenario, 'rekick.json');
  const box = await canvasBox(b);
  const kick = async (x, y) => {
    const p = toWindow(box, [box.gameWidth * x, box.gameHeight * y]);
    await b.click(p[0], p[1]);
  };
  const kicks = async () => JSON.parse(await b.eval('veltrane.sessionText()')).events.filter((e) => e.touch && e.t > 0.5);
  await b.eval('veltrane.advance(39)');
  await kick(0.5, 0.7);               // the kick of frame 40
  await b.eval('veltrane.advance(30)');
  const first = await kicks();
  check(first.length === 1 && Math.abs(first[0].t - 40 / 60) < 1e-6, 'the first kick: ' + JSON.stringify(first));
  await b.eval('veltrane.seekTo(39)');
  await b.eval('window.played = {}');
  await kick(0.3, 0.6);               // another kick, of the same frame
  await b.eval('veltrane.advance(30)');
  const saved = await b.eval('veltrane.sessionText()');
  const touches = JSON.parse(saved).events.filter((e) => e.touch && e.t > 0.5);
  check(touches.length === 1 && first.length === 1 && JSON.stringify(touches[0]) !== JSON.stringify(first[0]),
    `${touches.length} kicks after going back: ${JSON.stringify(touches)}`);
  const native = nativeFrames(dir, 'rekick.json', saved);
  const diff = differing(await b.eval('window.played'), native.frames, 40);
  check(native.status === 0 && diff.length === 0, `frames ${diff.slice(0, 10).join(', ')} differ from the simulator's: ${native.stderr}`);
  fs.rmSync(dir, { recursive: true, force: true });
  noErrors(b);
  await b.close();
});

test("a session saved at the time of the scenario's own events keeps them", async () => {
  const dir = scratch('event-time');
  const b = await openStill(actedScenario, 'at-event.json');
  // The charged shot's touch and car keyframe come at 2 s: frame 120.
  await b.eval('veltrane.advance(120)');
  const shown = await b.eval('veltrane.api.frameTrace()');
  const saved = await b.eval('veltrane.sessionText()');
  const at2 = JSON.parse(saved).events.filter((e) => e.t === 2).map((e) => Object.keys(e).find((k) => k !== 't'));
  check(at2.join() === 'touch,car', 'the events of the moment of saving: ' + at2);
  lastFrameAgrees(dir, 'at-event.json', saved, shown, 'saved at 2 s');
  fs.rmSync(dir, { recursive: true, force: true });
  noErrors(b);
  await b.close();
});

test('the page plays no frame past the end of the match', async () => {
  const b = await openPage();
  await recordFrames(b);
  const short = JSON.stringify({ name: 'short', duration: 2, events: [{ t: 0.25, matchEnd: true }] });
  const rows = [
    ['played at 1x', 'veltrane.setSpeed(1); veltrane.setPlaying(true)'],
    ['played at 8x', 'veltrane.setSpeed(8); veltrane.setPlaying(true)'],
    ['stepped', 'for (let k = 0; k < 20; ++k) document.getElementById("step").click()'],
    ['advanced', 'veltrane.advance(40)'],
  ];
  for (const [what, play] of rows) {
    await b.eval(`(() => { veltrane.setPlaying(false); veltrane.loadScenario(${JSON.stringify(short)}, 'short.json'); window.played = {}; ${play}; })()`);
    await b.eval('(async () => { for (let waited = 0; waited < 20000 && !veltrane.page.over; waited += 20) await new Promise((r) => setTimeout(r, 20)); })()');
    const r = await b.eval(`({ over: veltrane.page.over, frame: veltrane.page.frame, module: JSON.parse(veltrane.api.state()).frame,
      played: Object.keys(window.played).map(Number) })`);
    check(r.over && r.frame === 15 && r.module === 15 && Math.max(...r.played) === 15,
      `${what}: the match stops at frame ${r.frame} (module ${r.module}, frames played up to ${Math.max(...r.played)}), not 15`);
  }
  await b.eval('veltrane.setSpeed(1)');
  noErrors(b);
  await b.close();
});

test('a saved file is named after the scenario, never as a hidden file or an option', async () => {
  const b = await openPage();
  await watchDownloads(b);
  const rows = [['.x', 'x'], ['-x', 'x'], ['..', 'scenario'], ['--help', 'help'], ['-.-a b', 'a-b'], ['a/../b', 'a-..-b'], ['', 'scenario']];
  for (const [name, stem] of rows) {
    await b.eval(`(async () => {
      window.downloads.length = 0;
      veltrane.setPlaying(false);
      veltrane.loadScenario(${JSON.stringify(JSON.stringify({ name, duration: 1 }))}, 'named.json');
      veltrane.advance(6);
      await veltrane.save();
    })()`);
    const names = await b.eval('window.downloads.map((d) => d.name)');
    check(names.join() === `${stem}-0.10s.json`, `a scenario named ${JSON.stringify(name)} is saved as ${names}`);
  }
  noErrors(b);
  await b.close();
});

run('web session');
