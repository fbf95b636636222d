// How the live page draws what it is given, in headless Chromium: canvas calls at the edges
// of what is drawn, and the scene's shading after a resize.
//   node web/tests/drawing_test.js PAGE SIM
'use strict';
const { test, run, check, settled, openPage, pixelAt, brightness } = require('./support');

const noErrors = (b) => check(b.errors.length === 0, 'errors: ' + b.errors.join('\n').slice(0, 500));

test('canvas calls at the edges of what is drawn: a line of width 0, text of scale 100 and past it', async () => {
  const b = await openPage();
  await b.eval('veltrane.setPlaying(false)');
  const white = ['color', 255, 255, 255, 255];
  // what, the calls, a point of the plugin's canvas, whether the calls draw there
  const rows = [
    ['a wide line', [white, ['line', 700, 700, 1100, 700, 40]], [900, 700], true],
    ['a line of width 0 after a wide one', [white, ['line', 700, 700, 1100, 700, 40], ['line', 700, 850, 1100, 850, 0]], [900, 850], false],
    ['a line of width 0 first', [white, ['line', 700, 850, 1100, 850, 0]], [900, 850], false],
    ['text of scale 100', [white, ['pos', 600, 0], ['text', '\u2588', 100, 100]], [800, 600], true],
    ['text of scale 100 wide, 1 high', [white, ['pos', 600, 600], ['text', '\u2588', 100, 1]], [800, 606], true],
    ['text of a scale past 100', [white, ['pos', 600, 0], ['text', '\u2588', 100.5, 100.5]], [800, 600], false],
  ];
  for (const [what, calls, spot, drawn] of rows) {
    await b.eval('veltrane.drawCanvasCalls([])');
    const before = await pixelAt(b, spot, 2);
    await b.eval(`veltrane.drawCanvasCalls(${JSON.stringify(calls)})`);
    const after = await pixelAt(b, spot, 2);
    const change = brightness(after) - brightness(before);
    check(drawn ? change > 90 : Math.abs(change) < 3, `${what}: ${drawn ? 'not drawn' : 'drawn'} at ${spot} (${before} to ${after})`);
  }
  noErrors(b);
  await b.close();
});

test("after a resize that keeps the shape the scene's edge shading is drawn at the new size", async () => {
  // The mean brightness of a band along the canvas's right and bottom edges, where the
  // shading over the whole frame is darkest.
  const edges = (b) => b.eval(`(() => {
    veltrane.render();
    const c = document.getElementById('view'), g = c.getContext('2d');
    const band = Math.round(c.height / 20);
    const mean = (x, y, w, h) => { const d = g.getImageData(x, y, w, h).data; let v = 0;
      for (let i = 0; i < d.length; i += 4) v += d[i] + d[i + 1] + d[i + 2]; return v / (d.length / 4) / 3; };
    return { size: [c.width, c.height], right: mean(c.width - band, 0, band, c.height), bottom: mean(0, c.height - band, c.width, band) };
  })()`);
  const still = (b) => b.eval(`(() => { veltrane.setPlaying(false); veltrane.loadScenario(BUNDLED_SCENARIOS['demo.json'], 'scenarios/demo.json'); })()`);
  // A zoom to 200 % keeps the window's shape in CSS pixels and doubles the canvas's pixels.
  const resized = await openPage(1280, 720);
  await still(resized);
  check(await settled(resized), 'the page did not draw before the zoom');
  await resized.size(1280, 720, false, 2);
  check(await settled(resized), 'the page did not draw after the zoom');
  const after = await edges(resized);
  const fresh = await openPage(1280, 720, { scale: 2 });
  await still(fresh);
  check(await settled(fresh), 'the page opened at that zoom did not draw');
  const wanted = await edges(fresh);
  check(after.size.join() === wanted.size.join(), `the canvas is ${after.size}, not ${wanted.size}`);
  check(Math.abs(after.right - wanted.right) < 2 && Math.abs(after.bottom - wanted.bottom) < 2,
    `the edges after the resize are ${after.right.toFixed(1)} and ${after.bottom.toFixed(1)} bright, drawn at that size ${wanted.right.toFixed(1)} and ${wanted.bottom.toFixed(1)}`);
  noErrors(resized);
  noErrors(fresh);
  await resized.close();
  await fresh.close();
});

run('web drawing');
