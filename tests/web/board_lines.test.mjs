// A board whose DTR and RTS drive RST and PSEN: the steps of its wiring as
// the page's port received them. A pseudo-terminal has no modem lines for
// romsend-sim to see, so the stand-in port's record is where they show.

import assert from 'node:assert/strict';
import { test } from 'node:test';

import * as harness from './page_harness.mjs';
import * as setup from './page_test_setup.mjs';

const shared = setup.pageTestSetup();

// A step without a pause of its own waits this long (ms) before the next.
const stepPause = 100;

test('--board=dtr-rts: the enter steps after the open, the leave steps before the close', async () => {
  const { page, sim, close } = await setup.connectedPage(shared, []);
  await page.selectOption('[data-romsend="board"]', 'dtr-rts');
  const run = await harness.runJob(page, 'info');
  const signals = await page.evaluate(() => window.serialStandIn.signals);
  await close();
  await sim.ended;

  assert.equal(run.status, 0);
  const state = ({ dtr, rts }) => `${dtr ? '' : '-'}dtr ${rts ? '' : '-'}rts`;
  assert.deepEqual(signals.map(state), [
    '-dtr -rts',  // the open: both lines belong to the board, neither is raised
    'dtr -rts', 'dtr -rts', '-dtr -rts', '-dtr rts',  // enter: dtr,-rts,-dtr,rts
    '-dtr rts', 'dtr rts', '-dtr rts',  // leave: rts,dtr,-dtr
    '-dtr -rts',  // the close drops both
    '-dtr -rts',
  ]);
  for (const step of [1, 2, 3, 5, 6, 7]) {
    const waited = signals[step + 1].at - signals[step].at;
    assert.ok(waited >= stepPause - 1, `step ${step} waited ${waited} ms`);
  }
});
