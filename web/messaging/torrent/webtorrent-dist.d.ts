// The library's browser build has no typings of its own; webtorrent.ts describes what we use.
declare module 'webtorrent/dist/webtorrent.min.js' {
  const WebTorrent: new (options?: Record<string, unknown>) => unknown;
  export default WebTorrent;
}
