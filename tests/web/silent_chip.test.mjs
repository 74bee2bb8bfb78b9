// A chip that never answers: the page shows the ping's retries and the end
// at the retry limit exactly as the command line does. The one page test
// that waits in real time, ten pings of three seconds; the command line's
// run waits beside it.

import assert from 'node:assert/strict';
import path from 'node:path';
import fs from 'node:fs';
import { test } from 'node:test';

import * as harness from './page_harness.mjs';
import * as setup from './page_test_setup.mjs';

const blink = path.join(harness.sourceDir, 'examples', 'blink.hex');
const shared = setup.pageTestSetup();

test('a silent chip: ten pings, "Bad response.." each, then the retry limit', async () => {
  const directory = harness.temporaryDirectory();
  fs.copyFileSync(blink, path.join(directory, 'blink.hex'));
  const { page, sim, close } = await setup.connectedPage(shared, ['--silent'], { file: blink });
  const words = await harness.pageWords(page);

  const [run, cli] = await Promise.all([harness.runJob(page, 'download', 90_000),
                                        harness.commandLineRun(words, ['--silent'], directory)]);
  await close();
  await sim.ended;

  const pings = 'Sending autobaud ping...Bad response..\n'.repeat(10);
  assert.ok(run.transcript.includes(`Integrity checking .HEX file...\n${pings}\nComs retry limit exceeded, exiting\n`),
            run.transcript);
  assert.match(run.transcript, /another port than webserial/);
  assert.notEqual(run.status, 0);
  assert.equal(run.transcript, cli.transcript);
  assert.equal(run.status, cli.status);
});
