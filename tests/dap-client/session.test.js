'use strict';
// qv dap driven by the Debug Adapter Protocol's own test client (DebugClient, from npm's
// @vscode/debugadapter-testsupport), as editors' adapters are tested: a launch that stops at
// a line breakpoint, reads the stack, a frame's scopes and variables and runs to the end;
// and one that breaks on an error.
//
//   QV_DAP_QV=build/cli/qv QV_DAP_ICAD=build/standin/console/icad node session.test.js
//
// Exits with 77 (skipped) when the package is not installed here: npm install --no-audit
// --no-fund in this folder (scripts/install-deps.sh --editors does).
const { test, beforeEach, afterEach } = require('node:test');
const assert = require('node:assert');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');

let DebugClient;
try {
  ({ DebugClient } = require('@vscode/debugadapter-testsupport'));
} catch (e) {
  console.log('skipped: @vscode/debugadapter-testsupport is not installed in ' + __dirname);
  process.exit(77);
}

if (!process.env.QV_DAP_QV || !process.env.QV_DAP_ICAD) {
  console.error('set QV_DAP_QV and QV_DAP_ICAD to the build\'s qv and icad');
  process.exit(2);
}
const qv = path.resolve(process.env.QV_DAP_QV);
const icad = path.resolve(process.env.QV_DAP_ICAD);
const source = path.resolve(__dirname, '..', '..');

// A copy of a test program in a folder of its own, where its console works.
function program(relative) {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'qv-dap-client-'));
  const file = path.join(dir, path.basename(relative));
  fs.copyFileSync(path.join(source, relative), file);
  return file;
}

let dc, file;
beforeEach(() => {
  dc = new DebugClient(qv, 'dap', 'qv');
  dc.defaultTimeout = 10000;
  return dc.start();
});
afterEach(async () => {
  await dc.stop();
  fs.rmSync(path.dirname(file), { recursive: true, force: true });
});

test('a line breakpoint, the stack, a frame\'s variables, then the end', async () => {
  file = program('tests/e2e/debugger/tally.lsp');
  const launch = { program: file, command: 'tally', icad: icad };
  await dc.hitBreakpoint(launch, { path: file, line: 4 });

  const stack = await dc.stackTraceRequest({ threadId: 1 });
  const frames = stack.body.stackFrames;
  assert.deepStrictEqual(frames.map((f) => [f.name, f.line, f.column]),
                         [['TALLY', 4, 5], ['C:TALLY', 20, 17]]);
  dc.assertPath(frames[0].source.path, file);

  const scopes = await dc.scopesRequest({ frameId: frames[0].id });
  const locals = scopes.body.scopes[0];
  assert.strictEqual(locals.name, 'Locals');
  const variables = await dc.variablesRequest({ variablesReference: locals.variablesReference });
  const byName = Object.fromEntries(variables.body.variables.map((v) => [v.name, v]));
  assert.strictEqual(byName.sizes.value, '(600 900 600)');
  assert.strictEqual(byName.s.value, '600');
  const sizes = await dc.variablesRequest({ variablesReference: byName.sizes.variablesReference });
  assert.deepStrictEqual(sizes.body.variables.map((v) => v.value), ['600', '900', '600']);

  await dc.setBreakpointsRequest({ source: { path: file }, breakpoints: [] });
  const output = dc.assertOutput('stdout', '600 x 2\n900 x 1\n');
  const exited = dc.waitForEvent('exited');
  const terminated = dc.waitForEvent('terminated');
  await dc.continueRequest({ threadId: 1 });
  await output;
  assert.strictEqual((await exited).body.exitCode, 0);
  await terminated;
});

test('break on error: the error\'s text, then the program fails', async () => {
  file = program('tests/e2e/dap/fails.lsp');
  await Promise.all([
    dc.waitForEvent('initialized').then(async () => {
      await dc.setExceptionBreakpointsRequest({ filters: ['error'] });
      return dc.configurationDoneRequest();
    }),
    dc.launch({ program: file, command: 'shares', icad: icad }),
    dc.assertStoppedLocation('exception', { path: file, line: 3 }),
  ]);
  const info = await dc.exceptionInfoRequest({ threadId: 1 });
  assert.strictEqual(info.body.description, 'divide by zero');
  const n = await dc.evaluateRequest({ expression: 'n', context: 'watch' });
  assert.strictEqual(n.body.result, '0');
  const exited = dc.waitForEvent('exited');
  await dc.continueRequest({ threadId: 1 });
  assert.strictEqual((await exited).body.exitCode, 1);
});
