// The README's pictures of the live page: the demo at 11 s, seen from a camera the person
// turned, at 1280 x 720; or, with `phone`, the demo at 11 s on a phone held upright
// (390 x 844), the plugin's panel as text under the frame.
//   node web/screenshot.js PAGE OUT.png [phone]
'use strict';
const path = require('path');
const { Browser } = require('./tests/browser');

const [page, out, kind] = process.argv.slice(2);
const phone = kind === 'phone';
(async () => {
  const [width, height] = phone ? [390, 844] : [1280, 720];
  const b = await Browser.open({ width, height });
  await b.size(width, height, phone);
  await b.navigate('file://' + path.resolve(page));
  await b.eval('veltrane.ready');
  await b.eval('veltrane.setPlaying(false); veltrane.advance(11 * 60 - veltrane.page.frame)');
  if (!phone) await b.eval('veltrane.orbitBy(0.45, -0.12); veltrane.zoomBy(0.8); veltrane.render()');
  await new Promise((r) => setTimeout(r, 300));
  await b.screenshot(out);
  await b.close();
})().catch((e) => { console.error(e); process.exit(1); });
