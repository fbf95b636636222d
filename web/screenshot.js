// The README's picture of the live page: the demo at 11 s, seen from a camera the person
// turned, at 1280 x 720.
//   node web/screenshot.js PAGE OUT.png
'use strict';
const path = require('path');
const { Browser } = require('./tests/browser');

const [page, out] = process.argv.slice(2);
(async () => {
  const b = await Browser.open({ width: 1280, height: 720 });
  await b.size(1280, 720);
  await b.navigate('file://' + path.resolve(page));
  await b.eval('veltrane.ready');
  await b.eval('veltrane.setPlaying(false); veltrane.advance(11 * 60 - veltrane.page.frame); veltrane.orbitBy(0.45, -0.12); veltrane.zoomBy(0.8); veltrane.render()');
  await new Promise((r) => setTimeout(r, 300));
  await b.screenshot(out);
  await b.close();
})().catch((e) => { console.error(e); process.exit(1); });
