// Reading the chip out through the page: the file the browser saves holds
// what the chip holds; Compare says the chip holds the file.

import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { test } from 'node:test';

import * as harness from './page_harness.mjs';
import * as setup from './page_test_setup.mjs';

const tables = path.join(harness.sourceDir, 'examples', 'tables.hex');
const shared = setup.pageTestSetup();

test('Read out saves a HEX file that equals the chip, and Compare finds the file in it', async () => {
  // No time on the line: a whole 64 KB display is 200 KB of text.
  const { page, sim, directory, close } = await setup.connectedPage(
      shared, ['--flash', tables, '--instant', '--sessions', '2'], { baud: '115200' });

  const [download, read] = await Promise.all([page.waitForEvent('download'),
                                              harness.runJob(page, 'read')]);
  const saved = path.join(directory, download.suggestedFilename());
  await download.saveAs(saved);
  const progress = await page.textContent('[data-romsend="progress-text"]');

  await page.setInputFiles('[data-romsend="file"]', tables);
  const compare = await harness.runJob(page, 'compare');
  await close();
  await sim.ended;

  assert.equal(read.status, 0);
  assert.equal(download.suggestedFilename(), 'flash.hex');
  assert.match(read.transcript, /\nReading flash\.{3}\.{64}\nFlash 0000-FFFF \(65536 bytes\) written to flash\.hex\n$/);
  assert.ok(harness.sameFlash(saved, tables), 'the file holds what the chip holds');
  assert.ok(fs.readFileSync(saved, 'latin1').endsWith(':00000001FF\n'));
  assert.match(progress, /^Reading: 65,536 of 65,536 bytes, \d+\.\d s$/);
  assert.equal(compare.status, 0);
  assert.match(compare.transcript, /\nChip and file agree: \d+ data bytes compared\n$/);
});

test('Erase all leaves a blank chip, as a read-out then shows', async () => {
  const { page, sim, directory, close } = await setup.connectedPage(
      shared, ['--flash', tables, '--instant', '--full-erase-time', '100', '--sessions', '2'], { baud: '115200' });
  const erase = await harness.runJob(page, 'erase-all');
  const [download] = await Promise.all([page.waitForEvent('download'), harness.runJob(page, 'read')]);
  const saved = path.join(directory, 'blank.hex');
  await download.saveAs(saved);
  await close();
  await sim.ended;

  assert.equal(erase.status, 0);
  assert.match(erase.transcript, /\nChip erased: every flash byte FF, the security bits cleared\n/);
  // A flash of FF throughout, as srec_cat makes it.
  const blank = path.join(directory, 'blank-by-srec_cat.hex');
  execFileSync('srec_cat', ['-generate', '0', '0x10000', '-constant', '0xFF', '-o', blank, '-intel']);
  assert.ok(harness.sameFlash(saved, blank), 'every byte FF');
});
