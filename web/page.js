// The page around romsend: it turns its controls into the words and options
// of a romsend command line, runs the program (romsend.js, the same program
// as the command line's, built for the browser) with them, and shows what it
// prints. Every job is the program's own; nothing here talks to the chip.
'use strict';

(function () {
  const $ = (name) => document.querySelector(`[data-romsend="${name}"]`);
  const controls = {
    file: $('file'),
    fileName: $('file-name'),
    dropZone: $('drop-zone'),
    chip: $('chip'),
    baud: $('baud'),
    crystal: $('crystal'),
    board: $('board'),
    verify: $('verify'),
    connect: $('connect'),
    port: $('port'),
    portName: $('port-name'),
    download: $('download'),
    compare: $('compare'),
    read: $('read'),
    info: $('info'),
    eraseAll: $('erase-all'),
    stop: $('stop'),
    progress: $('progress'),
    progressText: $('progress-text'),
    console: $('console'),
    status: $('status'),
    readFile: $('read-file'),
    commandLine: $('command-line'),
    copy: $('copy'),
    noWebSerial: $('no-web-serial'),
  };

  // How the program names the port the page connected (the web platform
  // layer's own word).
  const pagePortWord = 'webserial';
  // The file --read writes, and the name the browser saves it under.
  const readOutName = 'flash.hex';
  // Both chips hold 64 KB; the read-out prints a dot for each 1 KB.
  const flashBytes = 65536;
  const readDotBytes = 1024;
  const storageKey = 'romsend.page';
  const thousands = new Intl.NumberFormat('en');  // 32,768
  // How often the transcript and the progress are brought up to date.
  const refreshMillis = 250;
  const remembered = ['chip', 'baud', 'crystal', 'board', 'verify', 'portName'];

  let romsend = null;  // the program, once loaded
  let port = null;
  let hexFile = null;  // {name, bytes}

  // --- Remembered choices ---------------------------------------------------

  function defaultPortName() {
    const platform = (navigator.userAgentData && navigator.userAgentData.platform) ||
                     navigator.platform || '';
    if (/win/i.test(platform)) return 'COM3';
    if (/mac/i.test(platform)) return '/dev/cu.usbserial';
    return '/dev/ttyUSB0';
  }

  function restoreChoices() {
    controls.portName.value = defaultPortName();
    let saved = {};
    try {
      saved = JSON.parse(localStorage.getItem(storageKey) || '{}');
    } catch (error) {}
    for (const name of remembered) {
      if (!(name in saved)) continue;
      const control = controls[name];
      if (control.type === 'checkbox') {
        control.checked = !!saved[name];
      } else if (control.tagName !== 'SELECT' ||
                 [...control.options].some((option) => option.value === saved[name])) {
        control.value = saved[name];
      }
    }
  }

  function saveChoices() {
    const saved = {};
    for (const name of remembered) {
      const control = controls[name];
      saved[name] = control.type === 'checkbox' ? control.checked : control.value;
    }
    try {
      localStorage.setItem(storageKey, JSON.stringify(saved));
    } catch (error) {}  // storage turned off: the page still works
  }

  // --- The words --------------------------------------------------------------

  // A file name as its own word: a name that begins with "-" would be taken
  // for an option.
  function fileWord(name) {
    return name.startsWith('-') ? `./${name}` : name;
  }

  // The words of a command line for `job` with the page's choices; `portWord`
  // names the port. Exactly what the run gets, and what the terminal gets.
  function wordsFor(job, portWord) {
    const words = [];
    if (job === 'compare') words.push('--compare');
    if (job === 'read') words.push('--read', readOutName);
    if (job === 'info') words.push('--info');
    if (job === 'erase-all') words.push('--erase-all');
    if (job === 'download' || job === 'compare') words.push(fileWord(hexFile ? hexFile.name : 'myfile.hex'));
    words.push(portWord, 'at', controls.baud.value, 'baud', 'for', controls.chip.value);
    const crystal = controls.crystal.value.trim();
    if (job !== 'info' && crystal !== '') words.push('at', `${crystal}MHz`);
    if (job === 'download' && controls.verify.checked) words.push('--verify');
    const board = controls.board.value;
    if (board === 'no-handshake') words.push('--no-handshake');
    else if (board !== '') words.push(`--board=${board}`);
    return words;
  }

  // Quoted for a POSIX shell or the Windows command line, as the port name
  // suggests.
  function quoted(word, windows) {
    if (/^[A-Za-z0-9_.,:=+\/@%-]+$/.test(word)) return word;
    return windows ? `"${word}"` : `'${word.replace(/'/g, `'\\''`)}'`;
  }

  function shownJob() {
    return hexFile ? 'download' : 'info';
  }

  function showCommandLine() {
    const portName = controls.portName.value.trim() || defaultPortName();
    const windows = /^(com\d+|\\\\\.\\)/i.test(portName);
    const words = wordsFor(shownJob(), portName).map((word) => quoted(word, windows));
    controls.commandLine.textContent = ['romsend', ...words].join(' ');
  }

  // --- The transcript, and the progress drawn from it -------------------------

  // What the program prints reaches the page a few times a second, with the
  // progress: a dot per record must not cost a layout and a paint each,
  // which would hold up the chip's next answer.
  //
  // While programming, the program tells the records the chip has taken of
  // those it sends (a record packs many of the file's lines on some chips),
  // and the bar shows them as a share of the file's data bytes. While
  // reading the flash out, its dots count a kilobyte each. The other phases
  // run without a measure.
  const display = {
    transcript: null,
    unshown: '',
    phase: '',
    dots: 0,
    started: 0,
    timer: null,

    begin() {
      this.transcript = document.createTextNode('');
      controls.console.replaceChildren(this.transcript);
      this.unshown = '';
      this.phase = '';
      this.dots = 0;
      this.started = performance.now();
      controls.progress.value = 0;
      this.timer = setInterval(() => this.refresh(), refreshMillis);
      this.refresh();
    },
    end(status) {
      clearInterval(this.timer);
      this.timer = null;
      if (status === 0) {
        controls.progress.max = 1;
        controls.progress.value = 1;
      }
      this.refresh();
    },
    // Each console item as the program writes it: a message that ends in
    // "..." begins a phase, a lone "." is one step of it.
    print(item) {
      this.unshown += item;
      const text = item.replace(/\n/g, '');
      if (text === '.') {
        ++this.dots;
      } else if (text.endsWith('...') && text !== '...') {
        this.phase = text.slice(0, -3);
        this.dots = 0;
      }
    },
    refresh() {
      if (this.unshown !== '') {
        this.transcript.appendData(this.unshown);
        this.unshown = '';
        controls.console.scrollTop = controls.console.scrollHeight;  // the newest line in view
      }
      const seconds = ((performance.now() - this.started) / 1000).toFixed(1);
      const bar = controls.progress;
      let text = `${seconds} s`;
      if (this.phase === 'Programming') {
        const { sent, toSend, dataBytes: total } = romsend.programming;
        const done = toSend > 0 ? Math.round((total * Math.min(sent, toSend)) / toSend) : 0;
        bar.max = Math.max(total, 1);
        bar.value = done;
        text = `Programming: ${thousands.format(done)} of ${thousands.format(total)} bytes, ${text}`;
      } else if (this.phase === 'Reading flash') {
        const done = Math.min(this.dots * readDotBytes, flashBytes);
        bar.max = flashBytes;
        bar.value = done;
        text = `Reading: ${thousands.format(done)} of ${thousands.format(flashBytes)} bytes, ${text}`;
      } else if (this.timer === null) {
        text = `${text} in all`;
      } else if (this.phase !== '') {
        bar.removeAttribute('value');  // running, with no measure
        text = `${this.phase}: ${text}`;
      }
      controls.progressText.textContent = text;
    },
  };

  // --- Runs -------------------------------------------------------------------

  const jobButtons = ['download', 'compare', 'read', 'info', 'eraseAll'];

  function updateButtons() {
    const running = romsend !== null && romsend.running;
    const ready = romsend !== null && port !== null && !running;
    for (const name of jobButtons) controls[name].disabled = !ready;
    if (!hexFile) controls.download.disabled = controls.compare.disabled = true;
    controls.connect.disabled = running || !('serial' in navigator);
    controls.stop.disabled = !running;
  }

  function statusText(status) {
    if (status === 0) return 'Done.';
    if (status >= 128) return 'Stopped.';
    return `Failed: exit status ${status}.`;
  }

  function offerReadOut(bytes) {
    const url = URL.createObjectURL(new Blob([bytes], { type: 'text/plain' }));
    const link = document.createElement('a');
    link.href = url;
    link.download = readOutName;
    link.textContent = `Save ${readOutName} again`;
    controls.readFile.replaceChildren('The flash, as an Intel HEX file: ', link);
    controls.readFile.hidden = false;
    link.click();
  }

  async function runJob(job) {
    saveChoices();
    const words = wordsFor(job, pagePortWord);
    romsend.files.clear();
    if (job === 'download' || job === 'compare') romsend.files.set(hexFile.name, hexFile.bytes);
    controls.status.textContent = 'Running…';
    controls.status.removeAttribute('data-exit-status');
    controls.readFile.hidden = true;
    romsend.port = port;
    romsend.onConsole = (text) => display.print(text);
    display.begin();
    let status;
    try {
      const run = romsend.run(words);
      updateButtons();
      status = await run;
    } catch (error) {
      status = -1;
      display.print(`\n[the page failed: ${error}]\n`);
    }
    display.end(status);
    controls.status.textContent = statusText(status);
    controls.status.dataset.exitStatus = String(status);
    // For scripts that drive the page: the end of every run, without polling.
    document.dispatchEvent(new CustomEvent('romsend-finished', { detail: { job, status } }));
    if (job === 'read' && status === 0 && romsend.files.has(readOutName)) {
      offerReadOut(romsend.files.get(readOutName));
    }
    updateButtons();
  }

  // --- The port ---------------------------------------------------------------

  function describePort(chosen) {
    const info = chosen.getInfo ? chosen.getInfo() : {};
    if (info.usbVendorId === undefined) return 'port chosen';
    const hex = (n) => n.toString(16).padStart(4, '0');
    return `USB port ${hex(info.usbVendorId)}:${hex(info.usbProductId)} chosen`;
  }

  function usePort(chosen) {
    port = chosen;
    controls.port.textContent = describePort(chosen);
    updateButtons();
  }

  async function connect() {
    try {
      usePort(await navigator.serial.requestPort());
    } catch (error) {
      // The chooser was closed without a port: nothing changes.
    }
  }

  // --- The file ---------------------------------------------------------------

  async function chooseFile(file) {
    if (!file) return;
    hexFile = { name: file.name, bytes: new Uint8Array(await file.arrayBuffer()) };
    controls.fileName.textContent = `${file.name}, ${thousands.format(file.size)} bytes`;
    showCommandLine();
    updateButtons();
  }

  // --- Wiring -----------------------------------------------------------------

  function sayWhatIsMissing() {
    let text = '';
    if (!window.isSecureContext) {
      text = 'Web Serial needs a secure page: open this page over https, or from localhost.';
    } else if (!('serial' in navigator)) {
      text = 'This browser has no Web Serial, which the page needs to reach the serial port. ' +
             'Chrome, Edge and Opera have it on every desktop system, Firefox from version 151. ' +
             'The command line at the bottom does the same from a terminal.';
    }
    controls.noWebSerial.textContent = text;
    controls.noWebSerial.hidden = text === '';
  }

  function wire() {
    controls.file.addEventListener('change', () => chooseFile(controls.file.files[0]));
    document.addEventListener('dragover', (event) => {
      event.preventDefault();
      controls.dropZone.classList.add('dropping');
    });
    document.addEventListener('dragleave', () => controls.dropZone.classList.remove('dropping'));
    document.addEventListener('drop', (event) => {
      event.preventDefault();
      controls.dropZone.classList.remove('dropping');
      chooseFile(event.dataTransfer.files[0]);
    });
    for (const name of ['chip', 'baud', 'crystal', 'board', 'verify', 'portName']) {
      controls[name].addEventListener('input', () => {
        saveChoices();
        showCommandLine();
      });
    }
    controls.connect.addEventListener('click', connect);
    controls.download.addEventListener('click', () => runJob('download'));
    controls.compare.addEventListener('click', () => runJob('compare'));
    controls.read.addEventListener('click', () => runJob('read'));
    controls.info.addEventListener('click', () => runJob('info'));
    controls.eraseAll.addEventListener('click', () => runJob('erase-all'));
    controls.stop.addEventListener('click', () => romsend && romsend.stop());
    controls.copy.addEventListener('click', () => {
      if (navigator.clipboard) navigator.clipboard.writeText(controls.commandLine.textContent);
    });
    if ('serial' in navigator) {
      navigator.serial.addEventListener('disconnect', (event) => {
        if (event.target !== port) return;
        port = null;
        controls.port.textContent = 'the port went away';
        updateButtons();
      });
    }
  }

  async function start() {
    restoreChoices();
    sayWhatIsMissing();
    wire();
    showCommandLine();
    updateButtons();
    if ('serial' in navigator) {
      // A port this page was given on an earlier visit needs no chooser.
      const granted = await navigator.serial.getPorts();
      if (granted.length === 1 && port === null) usePort(granted[0]);
    }
    romsend = (await createRomsend()).romsend;
    document.body.dataset.romsendReady = 'true';
    updateButtons();
  }

  start();
})();
