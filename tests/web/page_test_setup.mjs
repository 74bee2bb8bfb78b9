// What every page test file begins with: the built page served and one
// browser for its tests, and a page connected to a fresh romsend-sim.

import path from 'node:path';
import { after, before } from 'node:test';

import * as harness from './page_harness.mjs';

// {server, browser} for the file's tests, once its before() has run.
export function pageTestSetup() {
  const shared = {};
  before(async () => {
    shared.server = await harness.servePage();
    shared.browser = await harness.launchBrowser();
  });
  after(async () => {
    await shared.browser.close();
    await shared.server.close();
  });
  return shared;
}

// A page connected to a romsend-sim with `simOptions`, run in a new folder
// (flash.hex there is its image, with --image), with `file` chosen when
// given, at `baud` and `crystal`. Resolves to {page, sim, directory, close()}.
export async function connectedPage(shared, simOptions, { file, baud = '57600', crystal = '11.0592' } = {}) {
  const directory = harness.temporaryDirectory();
  const options = simOptions.map((option) => (option === 'flash.hex' ? path.join(directory, option) : option));
  const sim = await harness.startSim(options, directory);
  const opened = await harness.openPage(shared.browser, shared.server, sim.device);
  const { page } = opened;
  if (file) await page.setInputFiles('[data-romsend="file"]', file);
  await page.selectOption('[data-romsend="baud"]', baud);
  await page.fill('[data-romsend="crystal"]', crystal);
  await page.click('[data-romsend="connect"]');
  return { ...opened, sim, directory };
}
