// The part of the tracker package the service uses (the package ships no types).
declare module 'bittorrent-tracker' {
  import type { EventEmitter } from 'node:events';
  import type { Server as HttpServer } from 'node:http';

  export interface ServerOptions {
    http?: boolean;
    udp?: boolean;
    ws?: boolean | { maxPayload?: number };
    stats?: boolean;
    trustProxy?: boolean;
    interval?: number;
  }

  export class Server extends EventEmitter {
    constructor(options?: ServerOptions);
    http: HttpServer | null;
    listen(port: number, hostname: string, onListening?: () => void): void;
    close(callback?: (error?: Error | null) => void): void;
  }
}
