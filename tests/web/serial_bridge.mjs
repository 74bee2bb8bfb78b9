// The other end of the page's stand-in serial port: a WebSocket on
// localhost that carries the page's bytes to romsend-sim's pseudo-terminal
// and the simulated chip's bytes back, and opens, sets up and closes the
// pseudo-terminal when the page opens and closes its port, as the browser's
// serial driver would a real device. Node's standard library only.
//
// Messages: binary frames are bytes on the line, each way; text frames are
// JSON: {op: "open", baudRate} answered {op: "opened"} or {op: "failed",
// message}, {op: "signals", dtr, rts} (a pseudo-terminal has no modem
// lines: only recorded), {op: "close"} answered {op: "closed"}.

import { execFileSync } from 'node:child_process';
import { createHash } from 'node:crypto';
import fs from 'node:fs';
import http from 'node:http';
import tty from 'node:tty';

const webSocketGuid = '258EAFA5-E914-47DA-95CA-C5AB0DC85B11';
const opcode = { continuation: 0, text: 1, binary: 2, close: 8, ping: 9, pong: 10 };

function frame(op, payload) {
  const length = payload.length;
  let header;
  if (length < 126) {
    header = Buffer.from([0x80 | op, length]);
  } else if (length < 65536) {
    header = Buffer.alloc(4);
    header[0] = 0x80 | op;
    header[1] = 126;
    header.writeUInt16BE(length, 2);
  } else {
    header = Buffer.alloc(10);
    header[0] = 0x80 | op;
    header[1] = 127;
    header.writeBigUInt64BE(BigInt(length), 2);
  }
  return Buffer.concat([header, payload]);
}

// Takes the whole frames off the front of `buffer`: [frames, rest]. Frames
// from a browser are masked and, for what the stand-in sends, never
// fragmented.
function takeFrames(buffer) {
  const frames = [];
  for (;;) {
    if (buffer.length < 2) break;
    const op = buffer[0] & 0x0f;
    const masked = (buffer[1] & 0x80) !== 0;
    let length = buffer[1] & 0x7f;
    let at = 2;
    if (length === 126) {
      if (buffer.length < 4) break;
      length = buffer.readUInt16BE(2);
      at = 4;
    } else if (length === 127) {
      if (buffer.length < 10) break;
      length = Number(buffer.readBigUInt64BE(2));
      at = 10;
    }
    const maskAt = at;
    if (masked) at += 4;
    if (buffer.length < at + length) break;
    const payload = Buffer.from(buffer.subarray(at, at + length));
    if (masked) {
      for (let i = 0; i < payload.length; ++i) payload[i] ^= buffer[maskAt + (i % 4)];
    }
    frames.push({ op, payload });
    buffer = buffer.subarray(at + length);
  }
  return [frames, buffer];
}

// One connection from the stand-in: one port, opened and closed by it.
class Connection {
  constructor(socket, device, log) {
    this.socket = socket;
    this.device = device;
    this.log = log;
    this.line = null;  // the pseudo-terminal, while the page has it open
    this.pending = Buffer.alloc(0);
    socket.setNoDelay(true);
    socket.on('data', (data) => this.receive(data));
    socket.on('close', () => this.closeLine());
    socket.on('error', () => this.closeLine());
  }

  send(op, payload) {
    if (!this.socket.destroyed) this.socket.write(frame(op, payload));
  }
  sendJson(message) {
    this.send(opcode.text, Buffer.from(JSON.stringify(message)));
  }

  receive(data) {
    const [frames, rest] = takeFrames(Buffer.concat([this.pending, data]));
    this.pending = rest;
    for (const { op, payload } of frames) {
      if (op === opcode.binary) {
        if (this.line) this.line.write(payload);
      } else if (op === opcode.text) {
        this.control(JSON.parse(payload.toString('utf8')));
      } else if (op === opcode.ping) {
        this.send(opcode.pong, payload);
      } else if (op === opcode.close) {
        this.closeLine();
        this.send(opcode.close, Buffer.alloc(0));
        this.socket.end();
      }
    }
  }

  control(message) {
    this.log.push({ at: performance.now(), ...message });
    if (message.op === 'open') {
      try {
        this.openLine(message.baudRate);
        this.sendJson({ op: 'opened' });
      } catch (error) {
        this.sendJson({ op: 'failed', message: String(error.message || error) });
      }
    } else if (message.op === 'close') {
      this.closeLine();
      this.sendJson({ op: 'closed' });
    }
  }

  openLine(baudRate) {
    if (this.line) throw new Error('the port is open already');
    const fd = fs.openSync(this.device, fs.constants.O_RDWR | fs.constants.O_NOCTTY);
    try {
      // Raw, at the page's rate, before anything can come: romsend-sim reads
      // the rate off the pseudo-terminal. stty works on our own descriptor,
      // so that nothing else opens the device.
      execFileSync('stty', [String(baudRate), 'raw', '-echo'], { stdio: [fd, 'ignore', 'pipe'] });
    } catch (error) {
      fs.closeSync(fd);
      throw error;
    }
    // Node reads and writes a terminal through a descriptor of its own,
    // opened again on the same device; ours is closed after it.
    const line = new tty.ReadStream(fd);
    line.on('data', (bytes) => this.send(opcode.binary, bytes));
    line.on('error', () => {});
    this.line = line;
    this.fd = fd;
  }

  closeLine() {
    if (!this.line) return;
    this.line.destroy();
    fs.closeSync(this.fd);
    this.line = null;
  }
}

// Serves the device on a free port of localhost. Resolves to {url, log,
// close()}: log holds every control message the page sent, with its time.
export function startBridge(device) {
  const log = [];
  const connections = new Set();
  const server = http.createServer((request, response) => {
    response.writeHead(426).end();
  });
  server.on('upgrade', (request, socket) => {
    const key = request.headers['sec-websocket-key'];
    const accept = createHash('sha1').update(key + webSocketGuid).digest('base64');
    socket.write('HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n' +
                 `Sec-WebSocket-Accept: ${accept}\r\n\r\n`);
    const connection = new Connection(socket, device, log);
    connections.add(connection);
    socket.on('close', () => connections.delete(connection));
  });
  return new Promise((resolve) => {
    server.listen(0, '127.0.0.1', () => {
      resolve({
        url: `ws://127.0.0.1:${server.address().port}/`,
        log,
        close() {
          for (const connection of connections) {
            connection.closeLine();
            connection.socket.destroy();
          }
          return new Promise((done) => server.close(done));
        },
      });
    });
  });
}
