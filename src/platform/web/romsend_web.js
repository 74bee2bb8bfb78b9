// romsend's platform layer in the browser, its JavaScript half: the serial
// line on Web Serial, the console, the files and the Stop button, as the
// C++ half (src/platform/web/*.cpp) reaches them. It is loaded into the
// module ahead of the program; the page reaches it as `module.romsend`.
//
// Every async function here resolves, never rejects: the program waits on
// it through Asyncify, and a rejected promise would never wake it again.

var romsendWeb = (function () {
  'use strict';

  // What open() answers, as the C++ half reads it (web_serial_device.cpp),
  // and the ReceiveFlag of platform/serial_device.h.
  const openStatus = { ok: 0, noSuchDevice: 1, permissionDenied: 2, rateNotSupported: 3, inUse: 4 };
  const receiveFlag = { ok: 0, framing: 1, overrun: 2, breakCondition: 3 };
  // The receive errors after which Web Serial hands out a new readable
  // stream and reception goes on; any other error means the port is gone.
  const damageOf = {
    FramingError: receiveFlag.framing,
    ParityError: receiveFlag.framing,
    BufferOverrunError: receiveFlag.overrun,
    BreakError: receiveFlag.breakCondition,
  };
  // The browser's own receive buffer: a whole answer of the chip's flash
  // display fits, so nothing waits on the program to take it.
  const browserBufferSize = 4096;
  // The bits modemStatus() hands back.
  const ctsBit = 1;
  const dsrBit = 2;

  // The port the page connected, and while it is open what the program has
  // not yet taken of what came in.
  const line = {
    port: null,
    isOpen: false,
    closing: false,
    lost: false,
    chunks: [],  // {bytes, flag, at}: received bytes, or one damaged character
    reader: null,
    writer: null,
    reading: null,
    wake: null,

    arrive(bytes, flag) {
      this.chunks.push({ bytes, flag, at: 0 });
      this.wakeUp();
    },
    wakeUp() {
      const wake = this.wake;
      this.wake = null;
      if (wake) wake();
    },

    async readLoop() {
      while (!this.closing && this.port.readable) {
        const reader = this.port.readable.getReader();
        this.reader = reader;
        try {
          for (;;) {
            const { value, done } = await reader.read();
            if (done) break;
            if (value && value.length > 0) this.arrive(value, receiveFlag.ok);
          }
        } catch (error) {
          const flag = damageOf[error && error.name];
          if (flag === undefined) {
            this.lost = true;
          } else {
            this.arrive(new Uint8Array(1), flag);
          }
        } finally {
          reader.releaseLock();
          this.reader = null;
        }
        if (this.lost) break;
      }
      // A readable stream that ends while nobody closes it: the port is gone.
      if (!this.closing) this.lost = true;
      this.wakeUp();
    },

    async open(baudRate) {
      if (this.isOpen) await this.close();
      if (!this.port) return openStatus.noSuchDevice;
      try {
        await this.port.open({
          baudRate,
          dataBits: 8,
          stopBits: 1,
          parity: 'none',
          flowControl: 'none',
          bufferSize: browserBufferSize,
        });
      } catch (error) {
        const name = error && error.name;
        if (name === 'SecurityError') return openStatus.permissionDenied;
        if (name === 'TypeError') return openStatus.rateNotSupported;
        // Held by another program or tab: the browser does not say which.
        if (name === 'NetworkError' || name === 'InvalidStateError') return openStatus.inUse;
        return openStatus.noSuchDevice;  // gone
      }
      this.isOpen = true;
      this.closing = false;
      this.lost = false;
      this.chunks = [];
      this.writer = this.port.writable.getWriter();
      this.reading = this.readLoop();
      return openStatus.ok;
    },

    async setSignals(dtr, rts) {
      if (!this.isOpen) return 0;
      // A port that cannot set its lines is no error, as on the other systems.
      try {
        await this.port.setSignals({ dataTerminalReady: !!dtr, requestToSend: !!rts });
      } catch (error) {}
      return 0;
    },

    async getSignals() {
      if (!this.isOpen || this.lost) return 0;
      try {
        const signals = await this.port.getSignals();
        return (signals.clearToSend ? ctsBit : 0) | (signals.dataSetReady ? dsrBit : 0);
      } catch (error) {
        if (error && error.name === 'NetworkError') this.lost = true;
        return 0;
      }
    },

    async write(bytes) {
      if (!this.isOpen || this.lost) return 0;
      try {
        await this.writer.write(bytes);
        return 1;
      } catch (error) {
        this.lost = true;
        return 0;
      }
    },

    // Copies at most `limit` received characters into the program's arrays
    // and says how many.
    take(values, flags, limit) {
      let count = 0;
      while (count < limit && this.chunks.length > 0) {
        const chunk = this.chunks[0];
        if (chunk.flag !== receiveFlag.ok) {
          HEAPU8[values + count] = 0;
          HEAPU8[flags + count] = chunk.flag;
          ++count;
          this.chunks.shift();
          continue;
        }
        const n = Math.min(limit - count, chunk.bytes.length - chunk.at);
        HEAPU8.set(chunk.bytes.subarray(chunk.at, chunk.at + n), values + count);
        HEAPU8.fill(receiveFlag.ok, flags + count, flags + count + n);
        count += n;
        chunk.at += n;
        if (chunk.at === chunk.bytes.length) this.chunks.shift();
      }
      return count;
    },

    inputWaiting() {
      return this.chunks.length > 0;
    },

    // Resolves when input has come, the port is gone, or after `millis`.
    waitForInput(millis) {
      if (this.chunks.length > 0 || this.lost || !this.isOpen) return Promise.resolve(0);
      return new Promise((resolve) => {
        const timer = setTimeout(() => {
          this.wake = null;
          resolve(0);
        }, millis);
        this.wake = () => {
          clearTimeout(timer);
          resolve(0);
        };
      });
    },

    async close() {
      if (!this.isOpen) return 0;
      this.closing = true;
      this.wakeUp();
      try {
        await this.port.setSignals({ dataTerminalReady: false, requestToSend: false });
      } catch (error) {}
      if (this.reader) {
        try {
          await this.reader.cancel();
        } catch (error) {}
      }
      await this.reading;
      try {
        this.writer.releaseLock();
      } catch (error) {}
      try {
        await this.port.close();
      } catch (error) {}
      this.isOpen = false;
      this.writer = null;
      this.reading = null;
      this.chunks = [];
      return 0;
    },
  };

  // The files the program sees: the HEX file the page was given, and what
  // --read writes. Names are plain names: there are no folders.
  const files = new Map();

  let print = () => {};
  let stopRequested = false;
  let running = false;
  // How far the run's programming has come, as the program last told it.
  let programming = { sent: 0, toSend: 0, dataBytes: 0 };

  // A text handed to the program, in memory it frees.
  function newText(text) {
    const size = lengthBytesUTF8(text) + 1;
    const at = _malloc(size);
    stringToUTF8(text, at, size);
    return at;
  }

  // One run of the program with these words as its arguments; resolves to
  // its exit status. The module keeps its state between runs, as a shell
  // keeps the machine: each run builds its own world in main.
  async function run(words) {
    if (running) throw new Error('romsend is running already');
    running = true;
    stopRequested = false;
    programming = { sent: 0, toSend: 0, dataBytes: 0 };
    const stack = stackSave();
    try {
      let status = callMain(words.map(String));
      if (Asyncify.currData) status = await Asyncify.whenDone();
      return status;
    } finally {
      stackRestore(stack);
      running = false;
    }
  }

  Module['romsend'] = {
    get port() {
      return line.port;
    },
    set port(port) {
      line.port = port;
    },
    files,
    set onConsole(callback) {
      print = callback;
    },
    run,
    // The Stop button: the run ends at its next message or wait, as after
    // Ctrl+C.
    stop() {
      stopRequested = true;
      line.wakeUp();
    },
    get running() {
      return running;
    },
    // {sent, toSend, dataBytes}: the records the chip has taken of those
    // that carry the file's data bytes; a new object at every change.
    get programming() {
      return programming;
    },
  };

  return {
    line,
    files,
    newText,
    print: (text) => print(text),
    programmed(sent, toSend, dataBytes) {
      programming = { sent, toSend, dataBytes };
    },
    stopRequested: () => stopRequested,
    clearStop() {
      stopRequested = false;
    },
  };
})();
