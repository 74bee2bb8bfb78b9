// What the page tests and the page benchmark share: the built page served
// on localhost, romsend-sim on a pseudo-terminal with the bridge to it, and
// headless Chromium (Debian's, never one of Playwright's own) with the
// stand-in for navigator.serial in place before the page loads.

import { spawn, spawnSync } from 'node:child_process';
import fs from 'node:fs';
import http from 'node:http';
import os from 'node:os';
import path from 'node:path';
import readline from 'node:readline';
import { fileURLToPath } from 'node:url';

import { chromium } from 'playwright-core';

import { startBridge } from './serial_bridge.mjs';

const here = path.dirname(fileURLToPath(import.meta.url));
export const sourceDir = path.resolve(here, '../..');
export const pageDir = process.env.ROMSEND_WEB_DIR || path.join(sourceDir, 'build-web');
export const binaryDir = process.env.ROMSEND_BINARY_DIR || path.join(sourceDir, 'build');

// The browsers Debian installs, the headless one first.
const browsers = ['/usr/bin/chromium-headless-shell', '/usr/lib/chromium/chromium-headless-shell',
                  '/usr/bin/chromium'];

export function findBrowser() {
  if (process.env.ROMSEND_CHROMIUM) return process.env.ROMSEND_CHROMIUM;
  return browsers.find((file) => fs.existsSync(file));
}

const contentTypes = {
  '.html': 'text/html; charset=utf-8',
  '.js': 'text/javascript; charset=utf-8',
  '.css': 'text/css; charset=utf-8',
  '.wasm': 'application/wasm',
};

// The page's folder as a static web host serves it.
export function servePage(directory = pageDir) {
  const server = http.createServer((request, response) => {
    const name = decodeURIComponent(new URL(request.url, 'http://localhost').pathname);
    const file = path.join(directory, name === '/' ? 'index.html' : name);
    if (!file.startsWith(directory) || !fs.existsSync(file) || !fs.statSync(file).isFile()) {
      response.writeHead(404).end();
      return;
    }
    response.writeHead(200, { 'Content-Type': contentTypes[path.extname(file)] || 'application/octet-stream' });
    fs.createReadStream(file).pipe(response);
  });
  return new Promise((resolve) => {
    server.listen(0, '127.0.0.1', () => {
      resolve({
        url: `http://localhost:${server.address().port}/`,
        close: () => new Promise((done) => server.close(done)),
      });
    });
  });
}

// romsend-sim with these options on a new pseudo-terminal, the image of its
// flash written to `image` when it ends. Resolves to {device, ended}: ended
// resolves to everything it printed.
export async function startSim(options, directory) {
  const sim = spawn(path.join(binaryDir, 'romsend-sim'), options, { cwd: directory, stdio: ['ignore', 'pipe', 'pipe'] });
  let output = '';
  const lines = readline.createInterface({ input: sim.stdout });
  const device = await new Promise((resolve, reject) => {
    lines.once('line', resolve);
    sim.once('exit', (code) => reject(new Error(`romsend-sim ended (${code}) before its device`)));
  });
  lines.on('line', (line) => {
    output += `${line}\n`;
  });
  const ended = new Promise((resolve) => sim.once('close', () => resolve(output)));
  return { device, ended, stop: () => sim.kill('SIGTERM') };
}

const temporaryDirectories = [];
process.on('exit', () => {
  for (const directory of temporaryDirectories) fs.rmSync(directory, { recursive: true, force: true });
});

// A new folder, removed when the tests end.
export function temporaryDirectory() {
  const directory = fs.mkdtempSync(path.join(os.tmpdir(), 'romsend-web-'));
  temporaryDirectories.push(directory);
  return directory;
}

const standIn = fs.readFileSync(path.join(here, 'serial_stand_in.js'), 'utf8');

// Playwright starts the browser on a new, empty profile of its own. The
// sandbox stays on but for root, whom Chromium refuses it (Playwright then
// adds --no-sandbox). Each page gets a context of its own: no choices
// remembered from another test.
export async function launchBrowser() {
  const executablePath = findBrowser();
  if (!executablePath) throw new Error('no Chromium: scripts/install-deps installs Debian\'s');
  const browser = await chromium.launch({
    executablePath,
    headless: true,
    chromiumSandbox: process.getuid() !== 0,
    args: ['--disable-gpu', '--disable-quic', '--no-first-run', '--disable-background-networking',
           '--disable-component-update', '--disable-sync'],
  });
  const open = new Set();
  return {
    browser,
    open,
    // Whatever a failed test left open goes with the browser.
    close: async () => {
      for (const page of open) await page.close();
      await browser.close();
    },
  };
}

// A page of its own context, with `initScript` run before the page's own
// scripts, once the program has loaded. Resolves to {page, close()}.
export async function openBarePage(browser, server, initScript = '') {
  const context = await browser.browser.newContext({ acceptDownloads: true });
  if (initScript !== '') await context.addInitScript({ content: initScript });
  const page = await context.newPage();
  const opened = { page, close: () => context.close() };
  browser.open.add(opened);
  await page.goto(server.url);
  await page.waitForSelector('body[data-romsend-ready="true"]');
  return opened;
}

// A page with the stand-in port wired to `device`. Resolves to {page,
// bridge, close()}.
export async function openPage(browser, server, device) {
  const bridge = await startBridge(device);
  const opened = await openBarePage(browser, server,
                                    `${standIn}\ninstallSerialStandIn(${JSON.stringify(bridge.url)});`);
  browser.open.delete(opened);
  const page = {
    page: opened.page,
    bridge,
    close: async () => {
      browser.open.delete(page);
      await opened.close();
      await bridge.close();
    },
  };
  browser.open.add(page);
  return page;
}

// Clicks the job's button and waits for the run to end; resolves to
// {status, transcript}.
export async function runJob(page, job, limit = 60_000) {
  // The page's own event, awaited without polling: a poll of the page every
  // frame would be work the page does beside its run.
  await page.evaluate(() => {
    window.runFinished = new Promise((resolve) => {
      document.addEventListener('romsend-finished', (event) => resolve(event.detail.status), { once: true });
    });
  });
  await page.click(`[data-romsend="${job}"]`);
  const status = await Promise.race([
    page.evaluate(() => window.runFinished),
    new Promise((resolve, reject) => setTimeout(() => reject(new Error(`${job} did not end within ${limit} ms`)), limit).unref()),
  ]);
  return { status, transcript: await page.textContent('[data-romsend="console"]') };
}

// The page names its port "webserial"; a link of the same length to the
// simulated chip's pseudo-terminal lets the command line's transcript wrap
// exactly as the page's does.
const pagePortWord = 'webserial';

function linkOfPagePortLength(device) {
  const letters = 'abcdefghijklmnopqrstuvwxyz0123456789';
  const base = '/tmp/';
  for (;;) {
    let name = base;
    while (name.length < pagePortWord.length) name += letters[Math.floor(Math.random() * letters.length)];
    try {
      fs.symlinkSync(device, name);
      return name;
    } catch (error) {
      if (error.code !== 'EEXIST') throw error;
    }
  }
}

// The command-line romsend with the page's words, in `directory`, against
// a romsend-sim of its own with `simOptions`. Resolves to {status,
// transcript}, the port named as the page names it.
export async function commandLineRun(words, simOptions, directory) {
  const sim = await startSim(simOptions, directory);
  const link = linkOfPagePortLength(sim.device);
  try {
    const romsend = spawn(path.join(binaryDir, 'romsend'),
                          words.map((word) => (word === pagePortWord ? link : word)),
                          { cwd: directory, stdio: ['ignore', 'pipe', 'inherit'] });
    let output = '';
    romsend.stdout.on('data', (data) => {
      output += data.toString('latin1');
    });
    const status = await new Promise((resolve) => romsend.on('close', resolve));
    await sim.ended;
    return { status, transcript: output.split(link).join(pagePortWord) };
  } finally {
    fs.rmSync(link, { force: true });
  }
}

// The words the page shows for a terminal, with the port as the page names
// it: what the page itself runs.
export async function pageWords(page) {
  const line = await page.textContent('[data-romsend="command-line"]');
  const port = await page.inputValue('[data-romsend="port-name"]');
  return line.split(' ').slice(1).map((word) => (word === port ? pagePortWord : word));
}

// Whether two Intel HEX files put the same bytes into a 64 KB flash, as
// srec_cmp sees them.
export function sameFlash(first, second) {
  const result = spawnSync('srec_cmp', [first, '-intel', '-fill', '0xFF', '0', '0x10000',
                                        second, '-intel', '-fill', '0xFF', '0', '0x10000']);
  return result.status === 0;
}
