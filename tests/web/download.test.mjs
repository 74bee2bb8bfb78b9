// The page downloading into romsend-sim through the stand-in port: what the
// chip then holds, what the page shows, and the same command line's
// transcript beside it.

import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { test } from 'node:test';

import * as harness from './page_harness.mjs';
import * as setup from './page_test_setup.mjs';

const blink = path.join(harness.sourceDir, 'examples', 'blink.hex');
const shared = setup.pageTestSetup();

test('a download puts blink.hex into the chip, with the command line\'s transcript', async () => {
  const { page, sim, directory, close } = await setup.connectedPage(shared, ['--image', 'flash.hex'], { file: blink });
  const words = await harness.pageWords(page);
  assert.deepEqual(words, ['blink.hex', 'webserial', 'at', '57600', 'baud', 'for', 'P89C51RD+', 'at',
                           '11.0592MHz', '--verify']);
  const run = await harness.runJob(page, 'download');
  const shown = await page.textContent('[data-romsend="status"]');
  await close();
  const served = await sim.ended;

  assert.equal(run.status, 0);
  assert.equal(shown, 'Done.');
  assert.ok(harness.sameFlash(blink, path.join(directory, 'flash.hex')), 'the flash holds blink.hex');
  assert.match(served, /boot vector: FC\nstatus byte: 00\n/);

  const cliDirectory = harness.temporaryDirectory();
  fs.copyFileSync(blink, path.join(cliDirectory, 'blink.hex'));
  const cli = await harness.commandLineRun(words, [], cliDirectory);
  assert.equal(cli.status, 0);
  assert.equal(run.transcript, cli.transcript);
  assert.match(run.transcript, /\nProgramming\.{3}\.+\nVerifying\.\.\.\.+\n/);
  assert.match(run.transcript, /Download successfully completed\n$/);
});

test('a HEX file the integrity check refuses: its message, and nothing sent to the chip', async () => {
  const directory = harness.temporaryDirectory();
  const bad = path.join(directory, 'bad.hex');
  // The second record's checksum is one off.
  fs.writeFileSync(bad, ':03000000020006F5\n:03005F000200039A\n:00000001FF\n');
  const { page, sim, close } = await setup.connectedPage(shared, ['--image', 'flash.hex'], { file: bad });
  const words = await harness.pageWords(page);
  const run = await harness.runJob(page, 'download');
  await close();
  const served = await sim.ended;

  assert.notEqual(run.status, 0);
  assert.match(
    run.transcript,
    /\nBad \.HEX file checksum on line  2 \nbad\.hex:2:16: the checksum is 9A, the record needs 99\n$/,
  );
  assert.match(served, /records: 0 /);
  const cli = await harness.commandLineRun(words, [], directory);
  assert.equal(run.transcript, cli.transcript);
  assert.equal(run.status, cli.status);
});

test('the progress while programming, Stop, and the port free for the next run', async () => {
  const directory = harness.temporaryDirectory();
  const image = path.join(directory, 'image.hex');
  execFileSync(path.join(harness.binaryDir, 'download_bench'), ['--write-image', image, '--records', '16', '--size', '32768']);
  const { page, sim, close } = await setup.connectedPage(shared, ['--sessions', '2'], { file: image });
  await page.click('[data-romsend="download"]');
  await page.waitForFunction(() =>
    /Programming\.{3}\.{20}/.test(document.querySelector('[data-romsend="console"]').textContent));
  const progress = {
    bar: await page.$eval('[data-romsend="progress"]', (element) => [element.value, element.max]),
    text: await page.textContent('[data-romsend="progress-text"]'),
  };
  await page.click('[data-romsend="stop"]');
  await page.waitForSelector('[data-romsend="status"][data-exit-status]', { timeout: 5000 });
  const stopped = {
    status: Number(await page.getAttribute('[data-romsend="status"]', 'data-exit-status')),
    transcript: await page.textContent('[data-romsend="console"]'),
    shown: await page.textContent('[data-romsend="status"]'),
  };
  const info = await harness.runJob(page, 'info');
  await close();
  const served = await sim.ended;

  assert.match(progress.text, /^Programming: [\d,]+ of 32,768 bytes, \d+\.\d s$/);
  assert.equal(progress.bar[1], 32768);
  assert.ok(progress.bar[0] >= 20 * 16 && progress.bar[0] < 32768, `${progress.bar[0]} bytes`);
  assert.equal(stopped.status, 130);
  assert.equal(stopped.shown, 'Stopped.');
  // The line of dots ends where Stop came, and the program says how far
  // the chip got.
  const [, dots, stoppedAt, total] = stopped.transcript.match(
      /\nProgramming\.{3}(\.+)\nStopped while programming record (\d+) of (\d+):/);
  assert.ok(dots.length >= 20 && dots.length < 2048, `${dots.length} records of 2048 were sent`);
  assert.equal(Number(stoppedAt), dots.length + 1);
  assert.equal(Number(total), 2049);
  assert.doesNotMatch(stopped.transcript, /Download successfully completed/);
  assert.equal(info.status, 0);
  assert.match(info.transcript, /\nManufacturer id {2}15 {2}Philips\n/);
  // Both runs met the one chip: the stopped one left the port closed.
  assert.match(served, /^session: port closed\n/);
});

test('the progress of a T89C51RD2 download, whose records each carry many of the file\'s', async () => {
  const directory = harness.temporaryDirectory();
  const image = path.join(directory, 'image.hex');
  // 2,048 lines of 16 bytes, which the T89C51RD2 takes in 256 records of 128.
  execFileSync(path.join(harness.binaryDir, 'download_bench'), ['--write-image', image, '--records', '16', '--size', '32768']);
  const { page, sim, directory: simDirectory, close } =
      await setup.connectedPage(shared, ['--chip', 't89c51rd2', '--image', 'flash.hex'], { file: image, baud: '115200' });
  await page.selectOption('[data-romsend="chip"]', 'T89C51RD2');
  await page.uncheck('[data-romsend="verify"]');
  // Every progress the page shows while programming, with the dots the
  // console shows beside it.
  await page.evaluate(() => {
    window.programmingSeen = [];
    const text = document.querySelector('[data-romsend="progress-text"]');
    new MutationObserver(() => {
      const shown = /^Programming: ([\d,]+) of ([\d,]+) bytes/.exec(text.textContent);
      if (!shown) return;
      const console = document.querySelector('[data-romsend="console"]').textContent;
      const dots = /\nProgramming\.{3}([.\n]*)$/.exec(console)[1].replace(/\n/g, '').length;
      const number = (digits) => Number(digits.replace(/,/g, ''));
      window.programmingSeen.push({ done: number(shown[1]), total: number(shown[2]), dots });
    }).observe(text, { childList: true, characterData: true, subtree: true });
  });
  const run = await harness.runJob(page, 'download');
  const seen = await page.evaluate(() => window.programmingSeen);
  await close();
  await sim.ended;

  assert.equal(run.status, 0);
  assert.ok(harness.sameFlash(image, path.join(simDirectory, 'flash.hex')), 'the flash holds the image');
  const [, dots] = run.transcript.match(/\nProgramming\.{3}([.\n]+)\nReading Boot\.{3}/);
  assert.equal(dots.replace(/\n/g, '').length, 257);
  assert.ok(seen.length >= 5, `${seen.length} times shown while programming`);
  for (const [index, { done, total, dots: sent }] of seen.entries()) {
    assert.equal(total, 32768);
    // The bytes follow the records the chip has taken, never fall back, and
    // are all there only when the last record is.
    assert.ok(Math.abs(done - (32768 * sent) / 257) <= 1, `${done} bytes after ${sent} of 257 records`);
    if (index > 0) assert.ok(done >= seen[index - 1].done, `${done} bytes after ${seen[index - 1].done}`);
    assert.equal(done === 32768, sent === 257, `${done} bytes after ${sent} of 257 records`);
  }
  const last = seen[seen.length - 1];
  assert.ok(last.done > 32768 * 3 / 4, `${last.done} bytes shown last while programming`);
});
