// The page's own part: the command line it shows for its choices, the
// choices it remembers, and what it says in a browser without Web Serial.
// No chip needed.

import assert from 'node:assert/strict';
import path from 'node:path';
import { test } from 'node:test';

import * as harness from './page_harness.mjs';
import * as setup from './page_test_setup.mjs';

const blink = path.join(harness.sourceDir, 'examples', 'blink.hex');
const shared = setup.pageTestSetup();

const commandLine = (page) => page.textContent('[data-romsend="command-line"]');

test('the command line follows the choices, and the page remembers them', async () => {
  const { page, close } = await harness.openPage(shared.browser, shared.server, '/dev/null');
  await page.setInputFiles('[data-romsend="file"]', blink);
  const cases = [
    [async () => {}, 'romsend blink.hex /dev/ttyUSB0 at 9600 baud for P89C51RD+ at 22MHz --verify'],
    [() => page.selectOption('[data-romsend="chip"]', 'T89C51RD2'),
     'romsend blink.hex /dev/ttyUSB0 at 9600 baud for T89C51RD2 at 22MHz --verify'],
    [() => page.selectOption('[data-romsend="baud"]', '57600'),
     'romsend blink.hex /dev/ttyUSB0 at 57600 baud for T89C51RD2 at 22MHz --verify'],
    [() => page.fill('[data-romsend="crystal"]', '11.0592'),
     'romsend blink.hex /dev/ttyUSB0 at 57600 baud for T89C51RD2 at 11.0592MHz --verify'],
    [() => page.uncheck('[data-romsend="verify"]'),
     'romsend blink.hex /dev/ttyUSB0 at 57600 baud for T89C51RD2 at 11.0592MHz'],
    [() => page.selectOption('[data-romsend="board"]', 'no-handshake'),
     'romsend blink.hex /dev/ttyUSB0 at 57600 baud for T89C51RD2 at 11.0592MHz --no-handshake'],
    [() => page.selectOption('[data-romsend="board"]', 'rts-dtr-inverted'),
     'romsend blink.hex /dev/ttyUSB0 at 57600 baud for T89C51RD2 at 11.0592MHz --board=rts-dtr-inverted'],
    [() => page.fill('[data-romsend="port-name"]', 'COM5'),
     'romsend blink.hex COM5 at 57600 baud for T89C51RD2 at 11.0592MHz --board=rts-dtr-inverted'],
  ];
  for (const [change, expected] of cases) {
    await change();
    assert.equal(await commandLine(page), expected);
  }

  await page.reload();
  await page.waitForSelector('body[data-romsend-ready="true"]');
  // Without a file the page shows the job that needs none.
  assert.equal(await commandLine(page), 'romsend --info COM5 at 57600 baud for T89C51RD2 --board=rts-dtr-inverted');
  assert.equal(await page.isChecked('[data-romsend="verify"]'), false);
  await close();
});

test('a file picked or dropped: a blank quoted, a leading "-" not taken for an option', async () => {
  const { page, close } = await harness.openPage(shared.browser, shared.server, '/dev/null');
  const cases = [
    ['my blink.hex', "romsend 'my blink.hex' /dev/ttyUSB0"],
    ['-blink.hex', 'romsend ./-blink.hex /dev/ttyUSB0'],
  ];
  for (const [name, start] of cases) {
    await page.setInputFiles('[data-romsend="file"]', { name, mimeType: 'text/plain', buffer: Buffer.from(':00000001FF\n') });
    assert.ok((await commandLine(page)).startsWith(start), await commandLine(page));
  }
  // Dropped on the page instead of picked.
  const dropped = await page.evaluateHandle(() => {
    const transfer = new DataTransfer();
    transfer.items.add(new File([':00000001FF\n'], 'dropped.hex'));
    return transfer;
  });
  await page.dispatchEvent('[data-romsend="drop-zone"]', 'drop', { dataTransfer: dropped });
  await page.waitForFunction(() =>
    document.querySelector('[data-romsend="command-line"]').textContent.startsWith('romsend dropped.hex '));
  assert.equal(await page.textContent('[data-romsend="file-name"]'), 'dropped.hex, 12 bytes');
  await close();
});

test('without Web Serial the page says which browsers have it, and offers the command line', async () => {
  const { page, close } = await harness.openBarePage(shared.browser, shared.server, 'delete Navigator.prototype.serial;');
  const message = await page.textContent('[data-romsend="no-web-serial"]');
  const hidden = await page.isHidden('[data-romsend="no-web-serial"]');
  const disabled = await page.isDisabled('[data-romsend="connect"]');
  const shown = await commandLine(page);
  await close();
  assert.equal(hidden, false);
  assert.match(message, /Chrome, Edge and Opera have it on every desktop system, Firefox from version 151/);
  assert.equal(disabled, true);
  assert.match(shown, /^romsend --info /);
});
