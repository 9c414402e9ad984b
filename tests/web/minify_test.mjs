// The page's script shortener (tools/webpage/minify_script.js) on small scripts of the
// runtime's shape: what nothing can reach goes, whatever a name, a string, `this`, an
// enumeration or a computed key could reach stays, the shortened script computes what
// the original did, and the page's own names survive.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { after, test } from 'node:test';
import vm from 'node:vm';

const minifier = path.join(process.env.LECTERN_SOURCE_DIR, 'tools', 'webpage', 'minify_script.js');
const terser = process.env.LECTERN_TERSER;
const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'lectern-minify-'));
after(() => fs.rmSync(dir, { recursive: true, force: true }));

function minify(source) {
  const input = path.join(dir, 'in.js'), output = path.join(dir, 'out.js');
  fs.writeFileSync(input, source);
  execFileSync(process.execPath, [minifier, terser, input, output],
               { env: { ...process.env, NODE_PATH: process.env.LECTERN_NODE_PATH }, stdio: ['ignore', 'pipe', 'pipe'] });
  return fs.readFileSync(output, 'utf8');
}

// What the script leaves in globalThis.result, run as a classic script in a context of its own.
function run(source) {
  const context = vm.createContext({});
  vm.runInContext(source, context);
  return JSON.stringify(context.result);
}

// Each case: a script that sets globalThis.result, the member and function names that must go and
// those that must stay.
const cases = [
  {
    name: 'members and functions that nothing names, or only each other',
    source: `var FS = { used: function () { return FS.helper() + 1; }, helper: function () { return 41; },
                        unusedMember: function () { return lonelyFunction(); }, unusedValue: 7,
                        cycleOne: function () { return FS.cycleTwo() + pingFunction(); },
                        cycleTwo: function () { return FS.cycleOne(); } };
             function lonelyFunction() { return chainedFunction(); }
             function chainedFunction() { return 1; }
             function pingFunction() { return pongFunction(); }
             function pongFunction() { return pingFunction(); }
             function calledFunction() { return FS.used(); }
             globalThis.result = calledFunction();`,
    gone: ['unusedMember', 'unusedValue', 'lonelyFunction', 'chainedFunction', 'cycleOne', 'cycleTwo', 'pingFunction',
           'pongFunction'],
    kept: ['helper', 'used'],
  },
  {
    name: 'members reached by this, by a literal index or by an assignment elsewhere',
    source: `var T = { byThis: 2, byIndex: 3, assigned: 0, droppedBeside: 9,
                       sum: function () { var inner = function () { return this; }; return this.byThis + T["byIndex"]; } };
             T.assigned = 4;
             globalThis.result = [T.sum(), T.assigned];`,
    gone: ['droppedBeside'],
    kept: ['byThis', 'byIndex', 'assigned'],
  },
  {
    name: 'objects that are enumerated, indexed, passed on or hand out this',
    source: `var E = { enumeratedMember: 1 };
             var C = { indexedMember: 2 };
             var P = { passedMember: 3 };
             var H = { handsOutThis: function () { return Object.keys(this); }, heldMember: 4 };
             var L = { laterMember: 5 };
             L.later = function () { var names = []; for (var k in this) names.push(k); return names; };
             var which = ['indexed', 'Member'].join('');
             function look(o) { return o.passedMember; }
             globalThis.result = [Object.keys(E), C[which], look(P), H.handsOutThis(), L.later()];`,
    gone: [],
    kept: ['enumeratedMember', 'indexedMember', 'passedMember', 'heldMember', 'laterMember'],
  },
  {
    name: 'the page\'s own names and a script end inside a string',
    source: `var Module = typeof Module != "undefined" ? Module : {};
             var lectern = (function () { var someVeryLongLocalName = '</script>'; return { text: function () { return someVeryLongLocalName; } }; })();
             Module.ready = lectern.text().length;
             globalThis.result = [lectern.text(), Module.ready];`,
    gone: ['someVeryLongLocalName', '</script'],
    kept: ['var lectern=', 'var Module=', 'Module.ready'],
  },
];

for (const c of cases) {
  test(c.name, () => {
    const out = minify(c.source);
    assert.equal(run(out), run(c.source), 'the shortened script computes the same');
    for (const name of c.gone) assert.ok(!out.includes(name), `${name} is gone: ${out}`);
    for (const name of c.kept) assert.ok(out.includes(name), `${name} stays: ${out}`);
    assert.ok(out.length < c.source.replace(/\s+/g, ' ').length, 'shorter than the script with its spaces squeezed');
  });
}

test('a script that cannot be parsed fails the build and leaves no output', () => {
  const output = path.join(dir, 'out.js');
  fs.rmSync(output, { force: true });
  assert.throws(() => minify('var = ;'));
  assert.ok(!fs.existsSync(output));
});
