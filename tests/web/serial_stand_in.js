// Stands in for the browser's navigator.serial in the page tests: the one
// part of the page that is replaced. The browser's own serial driver cannot
// be pointed at a pseudo-terminal, so this port carries the bytes and the
// modem lines over a WebSocket to serial_bridge.mjs, which holds
// romsend-sim's pseudo-terminal. It keeps to the Web Serial API as the page
// uses it: requestPort, getPorts, open with the line settings, the readable
// and writable streams, setSignals, getSignals, close.
//
// installSerialStandIn(url) runs before the page's own scripts; the port's
// record of the lines is window.serialStandIn.signals: {at, dtr, rts} for
// every setSignals, at performance.now().

// eslint-disable-next-line no-unused-vars
function installSerialStandIn(url) {
  'use strict';

  class StandInPort extends EventTarget {
    constructor() {
      super();
      this.readable = null;
      this.writable = null;
      this.socket = null;
      this.answer = null;  // resolves with the bridge's next control message
      this.dtr = false;
      this.rts = false;
      this.opens = [];
      this.signals = [];
    }

    getInfo() {
      return {};
    }

    control(message) {
      return new Promise((resolve) => {
        this.answer = resolve;
        this.socket.send(JSON.stringify(message));
      });
    }

    async open(options) {
      if (this.socket) throw new DOMException('The port is already open.', 'InvalidStateError');
      if (!options || !(options.baudRate > 0)) throw new TypeError('baudRate must be positive');
      this.opens.push({ ...options });
      const socket = new WebSocket(url);
      socket.binaryType = 'arraybuffer';
      await new Promise((resolve, reject) => {
        socket.onopen = resolve;
        socket.onerror = () => reject(new DOMException('Failed to open serial port.', 'NetworkError'));
      });
      this.socket = socket;
      let controller;
      // The bridge gone is a device unplugged: the reader fails for good.
      socket.onclose = () => {
        if (controller) controller.error(new DOMException('The device has been lost.', 'NetworkError'));
        controller = null;
      };
      socket.onmessage = (event) => {
        if (typeof event.data === 'string') {
          const answer = this.answer;
          this.answer = null;
          if (answer) answer(JSON.parse(event.data));
        } else if (controller) {
          controller.enqueue(new Uint8Array(event.data));
        }
      };
      const reply = await this.control({ op: 'open', baudRate: options.baudRate });
      if (reply.op !== 'opened') {
        socket.close();
        this.socket = null;
        throw new DOMException(`Failed to open serial port: ${reply.message}`, 'NetworkError');
      }
      this.readable = new ReadableStream({
        start(c) {
          controller = c;
        },
        cancel() {
          controller = null;
        },
      });
      this.writable = new WritableStream({
        write: (chunk) => {
          socket.send(chunk);
        },
      });
    }

    async setSignals(signals) {
      if (!this.socket) throw new DOMException('The port is closed.', 'InvalidStateError');
      if ('dataTerminalReady' in signals) this.dtr = !!signals.dataTerminalReady;
      if ('requestToSend' in signals) this.rts = !!signals.requestToSend;
      this.signals.push({ at: performance.now(), dtr: this.dtr, rts: this.rts });
      this.socket.send(JSON.stringify({ op: 'signals', dtr: this.dtr, rts: this.rts }));
    }

    // A pseudo-terminal has no modem lines: they read on, as romsend reads
    // them on a pseudo-terminal.
    async getSignals() {
      if (!this.socket) throw new DOMException('The port is closed.', 'InvalidStateError');
      return { clearToSend: true, dataSetReady: true, dataCarrierDetect: true, ringIndicator: false };
    }

    async close() {
      if (!this.socket) throw new DOMException('The port is already closed.', 'InvalidStateError');
      if ((this.readable && this.readable.locked) || (this.writable && this.writable.locked)) {
        throw new DOMException('The port has a reader or writer.', 'InvalidStateError');
      }
      await this.control({ op: 'close' });
      this.socket.close();
      this.socket = null;
      this.readable = null;
      this.writable = null;
    }

    async forget() {}
  }

  const port = new StandInPort();
  let granted = false;
  const serial = new EventTarget();
  serial.requestPort = async () => {
    granted = true;
    return port;
  };
  serial.getPorts = async () => (granted ? [port] : []);
  Object.defineProperty(Navigator.prototype, 'serial', { get: () => serial, configurable: true });
  window.serialStandIn = port;
}
