// Puts the live page together: the page's template with its style, the bundled scenarios,
// the module (its WebAssembly inside it) and the page's script written into it, so that
// the one file works opened from the disk or from any static host and loads nothing else.
//   node web/assemble.js MODULE OUT
'use strict';
const fs = require('fs');
const path = require('path');

const [modulePath, out] = process.argv.slice(2);
const here = __dirname;
const read = (file) => fs.readFileSync(file, 'utf8');
// A script's text must not end its own element early.
const scriptSafe = (text) => text.replace(/<\/(script)/gi, '<\\/$1').replace(/<!--/g, '<\\!--');

const scenarioDir = path.join(here, '..', 'scenarios');
const scenarios = {};
for (const name of fs.readdirSync(scenarioDir).filter((f) => f.endsWith('.json')).sort()) {
  scenarios[name] = read(path.join(scenarioDir, name));
}

const parts = {
  '/*STYLE*/': read(path.join(here, 'page.css')),
  '/*SCENARIOS*/': 'const BUNDLED_SCENARIOS = ' + scriptSafe(JSON.stringify(scenarios)) + ';',
  '/*MODULE*/': scriptSafe(read(modulePath)),
  '/*PAGE*/': scriptSafe(read(path.join(here, 'page.js'))),
  '/*KEYBOARD*/': scriptSafe(read(path.join(here, 'keyboard.js'))),
};
let page = read(path.join(here, 'index.html'));
for (const [mark, text] of Object.entries(parts)) {
  const at = page.indexOf(mark);
  if (at < 0) throw new Error('the template has no ' + mark);
  page = page.slice(0, at) + text + page.slice(at + mark.length);
}
fs.mkdirSync(path.dirname(out), { recursive: true });
fs.writeFileSync(out + '.tmp', page);
fs.renameSync(out + '.tmp', out);
console.log(`web: ${out} (${(page.length / 1024).toFixed(0)} KiB)`);
