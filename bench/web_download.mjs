// Times a download through the page (the WebAssembly build in headless
// Chromium, through the page tests' stand-in port and its bridge) and the
// same download by the command line, each into a fresh romsend-sim at the
// same rate, and prints the wall times. Then the least a page can do over
// the same stand-in: a few lines of script in the same browser that send
// each record once the answer to the one before has come, as
// bench/reference_host does over the pseudo-terminal; what the page takes
// beyond it is the program's and the page's own. Run by bench/web-download,
// which builds what it needs first.
//
//   node bench/web_download.mjs IMAGE BAUD ROUNDS

import { spawn } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';

import * as harness from '../tests/web/page_harness.mjs';

const [image, baud, rounds] = process.argv.slice(2);

async function commandLine(words) {
  const directory = harness.temporaryDirectory();
  const sim = await harness.startSim(['--image', path.join(directory, 'flash.hex')], directory);
  const started = performance.now();
  const romsend = spawn(path.join(harness.binaryDir, 'romsend'),
                        words.map((word) => (word === 'webserial' ? sim.device : word)),
                        { cwd: path.dirname(image), stdio: 'ignore' });
  const status = await new Promise((resolve) => romsend.on('close', resolve));
  const seconds = (performance.now() - started) / 1000;
  await sim.ended;
  return { status, seconds, same: harness.sameFlash(image, path.join(directory, 'flash.hex')) };
}

async function page(browser, server, file = image) {
  const directory = harness.temporaryDirectory();
  const sim = await harness.startSim(['--image', path.join(directory, 'flash.hex')], directory);
  const opened = await harness.openPage(browser, server, sim.device);
  const { page: tab } = opened;
  await tab.setInputFiles('[data-romsend="file"]', file);
  await tab.selectOption('[data-romsend="baud"]', baud);
  await tab.uncheck('[data-romsend="verify"]');
  await tab.click('[data-romsend="connect"]');
  const words = await harness.pageWords(tab);
  const started = performance.now();
  const run = await harness.runJob(tab, 'download', 600_000);
  const seconds = (performance.now() - started) / 1000;
  await opened.close();
  await sim.ended;
  return { status: run.status, seconds, words, same: harness.sameFlash(file, path.join(directory, 'flash.hex')) };
}

// The image's records sent straight through the stand-in port, each once
// the chip has answered the one before, after the autobaud "U"; no erase,
// no checks. Resolves to its seconds.
async function referencePage(browser, server) {
  const directory = harness.temporaryDirectory();
  const sim = await harness.startSim([], directory);
  const opened = await harness.openPage(browser, server, sim.device);
  const records = fs.readFileSync(image, 'latin1').split(/\r?\n/).filter((line) => line.startsWith(':'));
  const seconds = await opened.page.evaluate(async ({ records, baudRate }) => {
    const port = await navigator.serial.requestPort();
    await port.open({ baudRate });
    const reader = port.readable.getReader();
    const writer = port.writable.getWriter();
    const text = new TextDecoder('latin1');
    const bytes = new TextEncoder();
    let seen = '';
    const awaitAnswer = async (answer) => {
      while (!answer.test(seen)) seen += text.decode((await reader.read()).value);
      seen = '';
    };
    const started = performance.now();
    await writer.write(bytes.encode('U'));
    await awaitAnswer(/U/);
    for (const record of records) {
      await port.getSignals();
      await writer.write(bytes.encode(`${record}\r`));
      await awaitAnswer(/[.XR]\r/);
    }
    const spent = (performance.now() - started) / 1000;
    await reader.cancel();
    reader.releaseLock();
    writer.releaseLock();
    await port.close();
    return spent;
  }, { records, baudRate: Number(baud) });
  await opened.close();
  await sim.ended;
  return seconds;
}

const server = await harness.servePage();
const browser = await harness.launchBrowser();
const results = { page: [], commandLine: [] };
let failed = false;
try {
  // A browser's first page after its start is slower by a few seconds (its
  // own start-up work, the first compile): not counted.
  await page(browser, server, path.join(harness.sourceDir, 'examples', 'blink.hex'));
  for (let round = 0; round < Number(rounds); ++round) {
    const byPage = await page(browser, server);
    const byCommandLine = await commandLine(byPage.words);
    for (const [name, result] of [['page', byPage], ['commandLine', byCommandLine]]) {
      if (result.status !== 0 || !result.same) failed = true;
      results[name].push(result.seconds);
    }
    console.log(`round ${round + 1}: page ${byPage.seconds.toFixed(3)} s, command line ` +
                `${byCommandLine.seconds.toFixed(3)} s, ratio ${(byPage.seconds / byCommandLine.seconds).toFixed(3)}` +
                `${byPage.same && byCommandLine.same ? '' : ' (a flash DIFFERS)'}`);
  }
  const reference = [];
  for (let round = 0; round < Number(rounds); ++round) reference.push(await referencePage(browser, server));
  results.reference = reference;
} finally {
  await browser.close();
  await server.close();
}
const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];
console.log(`median: page ${median(results.page).toFixed(3)} s, command line ${median(results.commandLine).toFixed(3)} s, ` +
            `ratio ${(median(results.page) / median(results.commandLine)).toFixed(3)}`);
console.log(`the least a page can do over the stand-in: median ${median(results.reference).toFixed(3)} s, ` +
            `${(median(results.reference) / median(results.commandLine)).toFixed(3)} of the command line's`);
process.exit(failed ? 1 : 0);
