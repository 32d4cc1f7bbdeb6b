// Request bodies beyond the small JSON ones: one file of a multipart form, streamed to disk, and
// large JSON bodies whose Base64 files are decoded to disk while they arrive, so that neither a
// malformed body nor many large ones at once can take the process down or its memory up.
import { randomBytes } from 'node:crypto';
import fs from 'node:fs';
import path from 'node:path';
import type { Readable } from 'node:stream';
import zlib from 'node:zlib';
import busboy from 'busboy';
import express, { type Request, type RequestHandler } from 'express';
import { ErrorText, HttpError, type Text } from './errors';

/** A file received into the incoming folder; the caller moves it into the upload store or it is removed with the request. */
export class ReceivedFile {
  constructor(
    readonly tempPath: string,
    readonly size: number,
  ) {}
}

/** The incoming folder: half-received files, never served, emptied when the service starts. */
export function prepareIncomingFolder(dir: string): void {
  fs.rmSync(dir, { recursive: true, force: true });
  fs.mkdirSync(dir, { recursive: true });
}

const tempName = (dir: string) => path.join(dir, `${Date.now()}-${randomBytes(8).toString('hex')}`);

/** Removes the request's leftover incoming files once its answer is done (moved ones are gone already). */
function removeWithRequest(req: Request, files: string[]): void {
  // Synchronous, so that nothing is left once the answer has gone out.
  const sweep = () => {
    for (const file of files) fs.rmSync(file, { force: true });
  };
  if (req.res) {
    req.res.once('finish', sweep);
    req.res.once('close', sweep);
  } else sweep();
}

export interface FormFileOptions {
  /** The incoming folder. */
  dir: string;
  /** Largest accepted file, inclusive. */
  maxBytes: number;
  tooLarge: Text;
  missing: Text;
}

export interface FormFile {
  name: string;
  mimeType: string;
  file: ReceivedFile;
}

/**
 * The one part named "file" of a multipart form, written to the incoming folder as it arrives.
 * Another field's file, a second file, a form that never closes or a broken boundary answer 400;
 * a file past `maxBytes` 413, as soon as its bytes say so.
 */
export function receiveFormFile(req: Request, options: FormFileOptions): Promise<FormFile> {
  return new Promise((resolve, reject) => {
    // A declared size far past the limit is refused before anything is read.
    if (Number(req.headers['content-length'] ?? 0) > options.maxBytes + 1024 * 1024) {
      reject(new HttpError(413, options.tooLarge));
      return;
    }
    let parser: busboy.Busboy;
    try {
      // Busboy counts reaching `fileSize` as truncation; one byte more keeps the limit inclusive.
      parser = busboy({ headers: req.headers, limits: { fileSize: options.maxBytes + 1, files: 2, fields: 10, parts: 12 } });
    } catch {
      reject(new HttpError(400, options.missing));
      return;
    }
    const tempPath = tempName(options.dir);
    removeWithRequest(req, [tempPath]);
    let failure: HttpError | null = null;
    let received: FormFile | null = null;
    let out: fs.WriteStream | null = null;
    let written: Promise<void> = Promise.resolve();
    let settled = false;
    const fail = (error: HttpError) => {
      failure ??= error;
      finish();
    };
    const finish = () => {
      if (settled) return;
      settled = true;
      req.unpipe(parser);
      // What is left of the body is read and dropped, so that the answer reaches the client.
      req.resume();
      if (failure) out?.destroy();
      void written.then(() =>
        failure ? reject(failure) : received ? resolve(received) : reject(new HttpError(400, options.missing)),
      );
    };

    parser.on('file', (field, stream: Readable, info) => {
      stream.on('error', () => fail(new HttpError(400, options.missing)));
      if (field !== 'file' || out) {
        stream.resume();
        fail(new HttpError(400, field !== 'file' ? options.missing : ErrorText.oneFileOnly));
        return;
      }
      let size = 0;
      const file = fs.createWriteStream(tempPath, { flags: 'wx' });
      out = file;
      // Settles when the file is closed: written whole, or given up.
      written = new Promise<void>((done) => {
        file.on('close', done);
        file.on('error', (error) => {
          // A file given up on (a refused body) may still see a write; that is no fault.
          if (!failure) console.error('[service] an upload could not be written:', error);
          failure ??= new HttpError(500, ErrorText.internal);
          done();
        });
      });
      stream.on('data', (chunk: Buffer) => {
        size += chunk.length;
      });
      stream.on('limit', () => {
        stream.unpipe(file);
        stream.resume();
        fail(new HttpError(413, options.tooLarge));
      });
      stream.on('end', () => {
        if (failure || size > options.maxBytes) return;
        const name = (info.filename || 'dosya').replace(/[\p{Cc}/\\]/gu, '_').slice(0, 255);
        received = { name, mimeType: info.mimeType || 'application/octet-stream', file: new ReceivedFile(tempPath, size) };
      });
      stream.pipe(file);
    });
    parser.on('filesLimit', () => fail(new HttpError(400, ErrorText.oneFileOnly)));
    parser.on('partsLimit', () => fail(new HttpError(400, options.missing)));
    parser.on('error', () => fail(new HttpError(400, options.missing)));
    parser.on('close', finish);
    req.on('error', () => fail(new HttpError(400, ErrorText.unreadableBody)));
    req.on('aborted', () => fail(new HttpError(400, ErrorText.unreadableBody)));
    req.pipe(parser);
  });
}

// ---- large JSON bodies

export interface SpillingJsonOptions {
  /** The incoming folder. */
  dir: string;
  /** The whole body as sent, checked while it arrives. */
  maxBodyBytes: number;
  /** What stays in memory: the JSON text without its spilled strings. */
  maxResidualBytes: number;
  /** Strings longer than this are Base64 files: decoded to disk, never held. */
  spillAbove: number;
  /** The most strings one body may spill. */
  maxSpills: number;
  /** The most decoded bytes of one spilled string. */
  maxSpillBytes: number;
  tooLarge: Text;
}

/**
 * A JSON body for routes that take Base64 files (a direct message's attachments): every string
 * longer than `spillAbove` is decoded from Base64 into the incoming folder while it arrives and
 * stands in `req.body` as a `ReceivedFile`, so a large send holds only its small members in memory.
 * The route must accept the spilled strings where files may stand and refuse any other
 * (`requireSpilledTaken`); a spilled string that is not Base64 answers 400, a body past its limits 413.
 */
export function spillingJsonBody(options: SpillingJsonOptions): RequestHandler {
  return (req, _res, next) => {
    const type = String(req.headers['content-type'] ?? '').split(';');
    if (type[0].trim().toLowerCase() !== 'application/json') {
      next();
      return;
    }
    const charset = /charset=([^;]+)/i.exec(String(req.headers['content-type']))?.[1].trim().toLowerCase();
    if (charset !== undefined && charset !== 'utf-8' && charset !== 'utf8') {
      next(new HttpError(415, ErrorText.unsupportedEncoding));
      return;
    }
    if (Number(req.headers['content-length'] ?? 0) > options.maxBodyBytes) {
      next(new HttpError(413, options.tooLarge));
      return;
    }
    const encoding = String(req.headers['content-encoding'] ?? 'identity').trim().toLowerCase();
    let source: Readable = req;
    if (encoding === 'gzip' || encoding === 'deflate') {
      const inflate = encoding === 'gzip' ? zlib.createGunzip() : zlib.createInflate();
      req.on('error', (error) => inflate.destroy(error));
      source = req.pipe(inflate);
    } else if (encoding !== 'identity') {
      next(new HttpError(415, ErrorText.unsupportedEncoding));
      return;
    }
    const spiller = new Spiller(options);
    removeWithRequest(req, spiller.files);
    let done = false;
    const settle = (error: HttpError | null) => {
      if (done) return;
      done = true;
      source.removeAllListeners('data');
      if (error) {
        spiller.abort();
        req.unpipe();
        // What is left of the body is read and dropped, so that the answer reaches the client.
        source.resume();
        req.resume();
        next(error);
        return;
      }
      spiller.end().then(
        ({ body, spilled }) => {
          req.body = body;
          spilledCounts.set(req, spilled);
          next();
        },
        (fault: unknown) => next(fault instanceof HttpError ? fault : new HttpError(400, ErrorText.unreadableBody)),
      );
    };
    let total = 0;
    source.on('data', (chunk: Buffer) => {
      total += chunk.length;
      if (total > options.maxBodyBytes) return settle(new HttpError(413, options.tooLarge));
      const fault = spiller.write(chunk);
      if (fault) return settle(fault);
      // The disk sets the pace: a fast sender never piles decoded bytes up in memory.
      const backlog = spiller.backlog();
      if (backlog) {
        source.pause();
        void backlog.then(() => done || source.resume());
      }
    });
    source.on('end', () => settle(null));
    source.on('error', () => settle(new HttpError(400, ErrorText.unreadableBody)));
    req.on('aborted', () => settle(new HttpError(400, ErrorText.unreadableBody)));
  };
}

const spilledCounts = new WeakMap<Request, number>();

/**
 * Refuses a body whose spilled strings did not all stand where files may: such a string is far
 * longer than its member allows. `taken` holds the files the route accepted.
 */
export function requireSpilledTaken(req: Request, taken: ReadonlySet<ReceivedFile>, tooLarge: Text): void {
  if ((spilledCounts.get(req) ?? 0) !== taken.size) throw new HttpError(413, tooLarge);
}

const BASE64_CHARS = /^[A-Za-z0-9+/]*$/;
const QUOTE = 0x22;
const BACKSLASH = 0x5c;

/** One spilled string's decoder: strict Base64 (padding only at the end), written as it comes. */
class SpillFile {
  private carry = '';
  private padding = 0;
  private size = 0;
  private readonly out: fs.WriteStream;
  private readonly written: Promise<void>;
  private drained: Promise<void> | null = null;
  fault: HttpError | null = null;

  constructor(
    readonly tempPath: string,
    private readonly maxBytes: number,
    private readonly tooLarge: Text,
  ) {
    this.out = fs.createWriteStream(tempPath, { flags: 'wx' });
    this.written = new Promise((resolve, reject) => {
      this.out.on('finish', resolve);
      this.out.on('error', reject);
    });
    this.written.catch(() => undefined);
  }

  write(text: string): void {
    if (this.fault) return;
    const pad = /=*$/.exec(text)!;
    const body = text.slice(0, pad.index);
    // Padding ends the data: nothing but at most two "=" may follow it.
    if ((this.padding > 0 && body.length > 0) || this.padding + pad[0].length > 2 || !BASE64_CHARS.test(body)) {
      this.fault = new HttpError(400, ErrorText.invalidBase64);
      return;
    }
    this.padding += pad[0].length;
    const all = this.carry + body;
    const whole = all.length - (all.length % 4);
    this.carry = all.slice(whole);
    if (whole > 0) this.emit(Buffer.from(all.slice(0, whole), 'base64'));
  }

  private emit(bytes: Buffer): void {
    this.size += bytes.length;
    if (this.size > this.maxBytes) {
      this.fault = new HttpError(413, this.tooLarge);
      return;
    }
    this.out.write(bytes);
  }

  /** Resolves once the disk has taken what is buffered; null while it keeps up. */
  backlog(): Promise<void> | null {
    if (!this.out.writableNeedDrain) return null;
    this.drained ??= new Promise<void>((resolve) => {
      const done = () => {
        this.out.off('drain', done);
        this.out.off('close', done);
        this.drained = null;
        resolve();
      };
      this.out.on('drain', done);
      this.out.on('close', done);
    });
    return this.drained;
  }

  async end(): Promise<ReceivedFile> {
    if (!this.fault) {
      if (this.carry.length === 1) this.fault = new HttpError(400, ErrorText.invalidBase64);
      else if (this.carry.length > 0) this.emit(Buffer.from(this.carry, 'base64'));
    }
    this.out.end();
    await this.written;
    if (this.fault) throw this.fault;
    return new ReceivedFile(this.tempPath, this.size);
  }

  abort(): void {
    this.out.destroy();
  }
}

/**
 * Copies JSON text into memory except for long string literals, which go to `SpillFile`s and are
 * replaced in the text by a marker no client can write (a random token of this body).
 */
class Spiller {
  readonly files: string[] = [];
  private readonly parts: Buffer[] = [];
  private residual = 0;
  private inString = false;
  private escaped = false;
  /** The current string's text while it is short enough to stay in memory. */
  private pending: Buffer[] = [];
  private pendingBytes = 0;
  private spill: SpillFile | null = null;
  private readonly spills: SpillFile[] = [];
  private readonly token = randomBytes(12).toString('hex');

  constructor(private readonly options: SpillingJsonOptions) {}

  write(chunk: Buffer): HttpError | null {
    let from = 0;
    let i = 0;
    // Native searches jump over the bytes between quotes and escapes; each is searched once per chunk position.
    let quote = -2;
    let escape = -2;
    const next = (byte: number, known: number) => (known >= i || known === -1 ? known : chunk.indexOf(byte, i));
    while (i < chunk.length) {
      quote = next(QUOTE, quote);
      if (!this.inString) {
        if (quote < 0) break;
        this.keep(chunk.subarray(from, quote + 1));
        from = quote + 1;
        i = quote + 1;
        this.inString = true;
        continue;
      }
      if (this.escaped) {
        this.escaped = false;
        i++;
        continue;
      }
      escape = next(BACKSLASH, escape);
      if (escape >= 0 && (quote < 0 || escape < quote)) {
        if (this.spill) return new HttpError(400, ErrorText.invalidBase64);
        this.escaped = true;
        i = escape + 1;
        continue;
      }
      if (quote < 0) break;
      const fault = this.stringPart(chunk.subarray(from, quote));
      if (fault) return fault;
      this.closeString();
      this.inString = false;
      // The closing quote stays with the text that follows.
      from = quote;
      i = quote + 1;
    }
    if (this.inString) return this.stringPart(chunk.subarray(from));
    this.keep(chunk.subarray(from));
    return this.residual > this.options.maxResidualBytes ? new HttpError(413, this.options.tooLarge) : null;
  }

  /** The file being written, when it wants the body to wait. */
  backlog(): Promise<void> | null {
    return this.spill?.backlog() ?? null;
  }

  private keep(bytes: Buffer): void {
    if (bytes.length === 0) return;
    this.parts.push(Buffer.from(bytes));
    this.residual += bytes.length;
  }

  private stringPart(bytes: Buffer): HttpError | null {
    if (bytes.length === 0) return null;
    if (this.spill) {
      this.spill.write(bytes.toString('latin1'));
      return this.spill.fault;
    }
    this.pending.push(Buffer.from(bytes));
    this.pendingBytes += bytes.length;
    if (this.pendingBytes <= this.options.spillAbove) return null;
    if (this.spills.length >= this.options.maxSpills) return new HttpError(413, this.options.tooLarge);
    const held = Buffer.concat(this.pending);
    this.pending = [];
    this.pendingBytes = 0;
    if (held.includes(BACKSLASH)) return new HttpError(400, ErrorText.invalidBase64);
    const file = tempName(this.options.dir);
    this.files.push(file);
    this.spill = new SpillFile(file, this.options.maxSpillBytes, this.options.tooLarge);
    this.spills.push(this.spill);
    this.spill.write(held.toString('latin1'));
    return this.spill.fault;
  }

  private closeString(): void {
    if (this.spill) {
      this.keep(Buffer.from(`\\u0000${this.token}:${this.spills.length - 1}`));
      this.spill = null;
      return;
    }
    for (const part of this.pending) this.keep(part);
    this.pending = [];
    this.pendingBytes = 0;
  }

  /** The parsed body with every marker replaced by its file, and how many files it holds. */
  async end(): Promise<{ body: unknown; spilled: number }> {
    if (this.inString) throw new HttpError(400, ErrorText.invalidJson);
    const received = new Map<string, ReceivedFile>();
    for (const [index, spill] of this.spills.entries()) received.set(`\u0000${this.token}:${index}`, await spill.end());
    let body: unknown;
    try {
      body = JSON.parse(Buffer.concat(this.parts).toString('utf8'));
    } catch {
      throw new HttpError(400, ErrorText.invalidJson);
    }
    if (received.size === 0) return { body, spilled: 0 };
    // Iterative: a deeply nested body must not exhaust the stack.
    const stack: unknown[] = [body];
    while (stack.length > 0) {
      const node = stack.pop();
      if (node === null || typeof node !== 'object') continue;
      const record = node as Record<string, unknown>;
      for (const key of Object.keys(record)) {
        const value = record[key];
        if (typeof value === 'string') {
          const file = received.get(value);
          if (file) record[key] = file;
        } else if (value !== null && typeof value === 'object') stack.push(value);
      }
    }
    return { body, spilled: received.size };
  }

  abort(): void {
    for (const spill of this.spills) spill.abort();
  }
}

// ---- bodies read whole

/** Bodies up to this size are never held back. */
const SMALL_BODY_BYTES = 1024 * 1024;
let largeBodyBudget = 64 * 1024 * 1024;
let largeBodyBytes = 0;

/** The most declared bytes of large JSON bodies read and parsed at once (a setting). */
export function setLargeBodyBudget(bytes: number): void {
  largeBodyBudget = bytes;
}

/**
 * A JSON body read whole (Base64 pictures): limited to `limit` while it arrives, and, when large,
 * read only while the large bodies in progress stay within the budget; beyond it 503 with
 * Retry-After, so that many large bodies at once cannot take memory beyond a few times the budget.
 */
export function budgetedJsonBody(limit: number): RequestHandler {
  const parser = express.json({ limit, strict: true, type: 'application/json' });
  return (req, res, next) => {
    const declared = req.headers['content-length'] === undefined ? limit : Number(req.headers['content-length']);
    const size = Number.isFinite(declared) ? Math.min(declared, limit) : limit;
    if (size <= SMALL_BODY_BYTES) {
      parser(req, res, next);
      return;
    }
    if (largeBodyBytes > 0 && largeBodyBytes + size > largeBodyBudget) {
      next(new HttpError(503, ErrorText.serviceBusy, { 'Retry-After': '2' }));
      return;
    }
    largeBodyBytes += size;
    let held = true;
    const release = () => {
      if (held) largeBodyBytes -= size;
      held = false;
    };
    res.once('finish', release);
    res.once('close', release);
    parser(req, res, next);
  };
}
