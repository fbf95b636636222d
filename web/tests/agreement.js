// The module against the native build: each scenario played by the WebAssembly module, as
// the page plays it, must give the very trace that `veltrane-sim --trace` writes, byte for
// byte: the plugin's canvas calls at every captured frame, its console lines and the hooks.
//   node web/tests/agreement.js SIM MODULE SCENARIO...
'use strict';
const fs = require('fs');
const path = require('path');
const { execFileSync } = require('child_process');

const [sim, modulePath, ...scenarios] = process.argv.slice(2);
if (!sim || !modulePath || scenarios.length === 0) {
  console.error('usage: agreement.js SIM MODULE SCENARIO...');
  process.exit(2);
}

function firstDifference(a, b) {
  const la = a.split('\n'), lb = b.split('\n');
  for (let i = 0; i < Math.max(la.length, lb.length); ++i) {
    if (la[i] !== lb[i]) {
      const x = la[i] || '', y = lb[i] || '';
      let c = 0;
      while (c < x.length && x[c] === y[c]) ++c;
      return `line ${i + 1}, column ${c + 1}:\n  native: ${x.slice(Math.max(0, c - 60), c + 60)}\n  wasm:   ${y.slice(Math.max(0, c - 60), c + 60)}`;
    }
  }
  return 'none';
}

require(path.resolve(modulePath))().then((m) => {
  const trace = m.cwrap('vt_trace', 'string', ['string', 'string']);
  let failed = 0;
  for (const file of scenarios) {
    const native = execFileSync(sim, ['--trace', '-', file], { maxBuffer: 1 << 30 }).toString();
    const wasm = trace(fs.readFileSync(file, 'utf8'), file);
    const frames = (native.match(/^\{"frame":/gm) || []).length;
    if (native === wasm && frames > 0) {
      console.log(`web agreement: ${file}: ${frames} frames, ${native.length} bytes, identical`);
    } else {
      ++failed;
      console.log(`web agreement: ${file}: DIFFERENT (${frames} native frames); first difference at ${firstDifference(native, wasm)}`);
    }
  }
  process.exit(failed ? 1 : 0);
});
