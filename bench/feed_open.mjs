// The feed in the built web interface (Chromium, the stand-in service): opening a feed of 1,000
// friends' posts with a picture each (until the first 20 cards show their pictures), the media
// requests in flight while it opens and while it scrolls, the page's heap after scrolling to the
// end and back, and the story viewer's first and next picture. Prints the figures beside the aims
// and appends a run to $BUILD/artifacts/bench-feed.json (BUILD defaults to build). Nothing here
// fails on a slow figure.
//   node bench/feed_open.mjs
//   VELMORA_E2E_PORT    service port of the test build (see tests/e2e/README.md)
//   FEED_BENCH_POSTS    posts in the feed (default 1000)
//   FEED_BENCH_OPENINGS feed openings, each from another page (default 5)
//   FEED_BENCH_STORIES  story viewer openings (default 5)
import path from 'node:path';
import zlib from 'node:zlib';
import { fileURLToPath } from 'node:url';
import { startE2E } from '../tests/e2e/lib/harness.js';
import { openApp, signInViaUi, waitForMainLayout, waitForStore } from '../tests/e2e/lib/ui.js';
import { appendRun, heapUsed, median, mib, positive, printRows, round, stats } from './figures.mjs';

const root = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '..');
const outFile = path.resolve(root, process.env.BUILD || 'build', 'artifacts', 'bench-feed.json');

const POSTS = positive('FEED_BENCH_POSTS', 1000);
const OPENINGS = positive('FEED_BENCH_OPENINGS', 5);
const STORY_OPENINGS = positive('FEED_BENCH_STORIES', 5);
const FIRST_CARDS = Math.min(20, POSTS);
const AIMS = { openMs: 1000, heapGrowthMiB: 5, storyFirstMs: 200, storyNextMs: 100 };
const WAIT_MS = 120_000;
const MEDIA_PATH = '/api/stories/media';

/** A 480×320 RGB picture with a gradient in the given hue (a few kB once compressed). */
function picture(hue) {
  const width = 480;
  const height = 320;
  const rows = Buffer.alloc((width * 3 + 1) * height);
  for (let y = 0; y < height; y += 1) {
    const row = y * (width * 3 + 1);
    for (let x = 0; x < width; x += 1) {
      const at = row + 1 + x * 3;
      rows[at] = (hue * 37 + x) & 0xff;
      rows[at + 1] = (hue * 91 + y) & 0xff;
      rows[at + 2] = (x + y) & 0xff;
    }
  }
  const chunk = (type, data) => {
    const length = Buffer.alloc(4);
    length.writeUInt32BE(data.length);
    const body = Buffer.concat([Buffer.from(type, 'latin1'), data]);
    const crc = Buffer.alloc(4);
    crc.writeUInt32BE(zlib.crc32(body) >>> 0);
    return Buffer.concat([length, body, crc]);
  };
  const header = Buffer.alloc(13);
  header.writeUInt32BE(width, 0);
  header.writeUInt32BE(height, 4);
  header[8] = 8; // bit depth
  header[9] = 2; // RGB
  return Buffer.concat([
    Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]),
    chunk('IHDR', header),
    chunk('IDAT', zlib.deflateSync(rows)),
    chunk('IEND', Buffer.alloc(0)),
  ]);
}

async function inBatches(count, size, job) {
  for (let i = 0; i < count; i += size) {
    await Promise.all(Array.from({ length: Math.min(size, count - i) }, (_, k) => job(i + k)));
  }
}

/**
 * Media requests made since the last reset: how many, and the most of them in flight at once
 * (requests of the page before, such as explore's pictures, do not count).
 */
function watchMedia(page) {
  let inFlight = new Set();
  const state = { max: 0, made: 0 };
  page.on('request', (request) => {
    if (!request.url().includes(MEDIA_PATH)) return;
    state.made += 1;
    inFlight.add(request);
    state.max = Math.max(state.max, inFlight.size);
  });
  for (const event of ['requestfinished', 'requestfailed']) {
    page.on(event, (request) => inFlight.delete(request));
  }
  return {
    reset() {
      inFlight = new Set();
      state.max = 0;
      state.made = 0;
    },
    read: () => ({ ...state }),
  };
}

/**
 * Resolves with the milliseconds from the next click on `clickSelector` (or from now when none)
 * until `ready()` (a page function's source) holds, checked every frame.
 */
async function armTimer(page, clickSelector, ready) {
  // Evaluated over the debugging protocol, so the page's script policy does not apply.
  await page.evaluate(`window.__benchReady = ${ready.toString()}`);
  await page.evaluate(
    ({ clickSelector, waitMs }) => {
      const isReady = window.__benchReady;
      window.__benchTimer = new Promise((resolve, reject) => {
        let started = clickSelector ? null : performance.now();
        const onClick = (event) => {
          if (event.target instanceof Element && event.target.closest(clickSelector)) {
            started = performance.now();
          }
        };
        if (clickSelector) window.addEventListener('click', onClick, true);
        const deadline = performance.now() + waitMs;
        const frame = () => {
          if (started !== null && isReady()) {
            window.removeEventListener('click', onClick, true);
            resolve(performance.now() - started);
          } else if (performance.now() > deadline) {
            reject(new Error(`not ready within ${waitMs} ms`));
          } else {
            requestAnimationFrame(frame);
          }
        };
        requestAnimationFrame(frame);
      });
    },
    { clickSelector, waitMs: WAIT_MS },
  );
}

/**
 * The first cards of the feed are there, and every one of them on screen shows its picture
 * decoded (pictures further down load as they come near; any already put in must be decoded).
 */
function firstCardsShown() {
  const all = document.querySelectorAll('[data-testid="feed-list"] [data-testid="post-card"]');
  if (all.length < window.__benchFirstCards) return false;
  const cards = [...all].slice(0, window.__benchFirstCards);
  const bottom = document.documentElement.clientHeight;
  let pictured = 0;
  for (const card of cards) {
    const box = card.getBoundingClientRect();
    const img = card.querySelector('[data-testid="post-media"] img');
    if (img) {
      if (!(img.complete && img.naturalWidth > 0)) return false;
      pictured += 1;
    } else if (box.bottom > 0 && box.top < bottom) {
      return false;
    }
  }
  window.__benchPictured = pictured;
  return pictured > 0;
}

/** The story viewer shows a decoded picture other than `window.__benchStorySrc`. */
function storyPictureShown() {
  const img = document.querySelector('[data-testid="story-viewer"] img');
  return (
    img instanceof HTMLImageElement &&
    img.complete &&
    img.naturalWidth > 0 &&
    img.currentSrc !== window.__benchStorySrc
  );
}

/** Scrolls the feed's container to its end and back in screen-high steps, a frame apart. */
async function scrollThrough(page) {
  return page.evaluate(async () => {
    const list = document.querySelector('[data-testid="feed-list"]');
    let box = list.parentElement;
    while (box && !['auto', 'scroll'].includes(getComputedStyle(box).overflowY)) box = box.parentElement;
    const frames = (n) =>
      new Promise((resolve) => {
        const step = (left) => (left === 0 ? resolve() : requestAnimationFrame(() => step(left - 1)));
        step(n);
      });
    let steps = 0;
    const scrollTo = async (target) => {
      const direction = Math.sign(target - box.scrollTop);
      while (direction !== 0 && Math.sign(target - box.scrollTop) === direction) {
        const before = box.scrollTop;
        box.scrollTop += direction * box.clientHeight;
        steps += 1;
        await frames(3);
        if (box.scrollTop === before) break;
      }
    };
    await scrollTo(box.scrollHeight);
    const blobsAtEnd = document.querySelectorAll('img[src^="blob:"]').length;
    await scrollTo(0);
    await frames(10);
    return { steps, blobsAtEnd, blobsBack: document.querySelectorAll('img[src^="blob:"]').length };
  });
}

async function main() {
  const env = await startE2E({
    serviceEnv: {
      VELMORA_POST_WRITES_PER_MINUTE: '1000000',
      VELMORA_UPLOAD_BYTES_PER_MINUTE: String(2 ** 40),
    },
  });
  try {
    const ayla = await env.registerViaApi();
    const bora = await env.registerViaApi();
    await env.request('POST', '/api/friends/add', { userId: bora.user._id }, ayla.token);
    await env.request('POST', '/api/friends/accept', { userId: ayla.user._id }, bora.token);

    const pictures = Array.from({ length: 8 }, (_, i) => picture(i).toString('base64'));
    const upload = async (route, i) =>
      (
        await env.request(
          'POST',
          route,
          { base64: pictures[i % pictures.length], type: 'image/png', fileName: `p${i}.png` },
          bora.token,
        )
      ).fileName;
    console.log(`== storing ${POSTS} posts with a picture each`);
    const seedStarted = Date.now();
    await inBatches(POSTS, 8, async (i) => {
      const answer = await env.request(
        'POST',
        '/api/posts',
        {
          postText: `Bench paylaşımı #${i}`,
          postMedia: [await upload('/api/posts/media', i)],
          whoCanSee: i % 2 ? 'friends' : 'public',
        },
        bora.token,
      );
      if (!answer.post) throw new Error(`post ${i}: ${JSON.stringify(answer)}`);
    });
    const seedSeconds = (Date.now() - seedStarted) / 1000;
    for (let i = 0; i < 2; i += 1) {
      await env.request(
        'POST',
        '/api/stories',
        { storyText: '', storyMedia: [await upload('/api/stories/media', i)], whoCanSee: 'friends' },
        bora.token,
      );
    }

    const { context, page } = await env.newUser({ host: true });
    // Every load of the page notes when its first cards show their pictures.
    await page.addInitScript({
      content: `window.__benchFirstCards = ${FIRST_CARDS};
        window.__benchCold = new Promise((resolve, reject) => {
          const ready = ${firstCardsShown.toString()};
          const frame = () => {
            if (ready()) resolve(performance.now());
            else if (performance.now() > ${WAIT_MS}) reject(new Error('the feed did not open'));
            else requestAnimationFrame(frame);
          };
          requestAnimationFrame(frame);
        });`,
    });
    await openApp(env, page);
    await signInViaUi(page, ayla);
    await waitForMainLayout(page);
    await waitForStore(page, (s) => s.socketConnected, 'a connected page');
    const media = watchMedia(page);
    const cdp = await context.newCDPSession(page);
    await cdp.send('HeapProfiler.enable');

    // Cold: a reload, timed from the start of the page's navigation.
    const coldMs = [];
    const coldMedia = [];
    const pictured = [];
    for (let n = 0; n < Math.min(3, OPENINGS); n += 1) {
      media.reset();
      await page.reload();
      coldMs.push(await page.evaluate(() => window.__benchCold));
      pictured.push(await page.evaluate(() => window.__benchPictured));
      coldMedia.push(media.read());
    }

    // Warm: from "Keşfet" back to "Ana Sayfa".
    const home = '[data-testid="sidebar"] [data-page="home"]';
    const openMs = [];
    const openMedia = [];
    for (let n = 0; n < OPENINGS; n += 1) {
      await page.locator('[data-testid="sidebar"] [data-page="explore"]').click();
      await page.locator('[data-testid="feed-page"]').waitFor({ state: 'detached', timeout: WAIT_MS });
      await armTimer(page, home, firstCardsShown);
      media.reset();
      await page.locator(home).click();
      openMs.push(await page.evaluate(() => window.__benchTimer));
      pictured.push(await page.evaluate(() => window.__benchPictured));
      openMedia.push(media.read());
    }
    const cardCount = await page.locator('[data-testid="feed-list"] [data-testid="post-card"]').count();

    console.log(`== scrolling ${cardCount} cards to the end and back`);
    const heapBefore = await heapUsed(cdp);
    media.reset();
    const scrolled = await scrollThrough(page);
    const scrollMedia = media.read();
    const heapAfter = await heapUsed(cdp);

    console.log(`== ${STORY_OPENINGS} story viewer openings`);
    const author = `[data-testid="story-author"][data-user-id="${bora.user._id}"]`;
    const firstMs = [];
    const nextMs = [];
    for (let n = 0; n < STORY_OPENINGS; n += 1) {
      await page.evaluate(() => {
        window.__benchStorySrc = '';
      });
      await armTimer(page, author, storyPictureShown);
      await page.locator(author).click();
      firstMs.push(await page.evaluate(() => window.__benchTimer));
      await page.evaluate(() => {
        window.__benchStorySrc = document.querySelector('[data-testid="story-viewer"] img').currentSrc;
      });
      await armTimer(page, null, storyPictureShown);
      await page.keyboard.press('ArrowRight');
      nextMs.push(await page.evaluate(() => window.__benchTimer));
      await page.keyboard.press('Escape');
      await page.locator('[data-testid="story-viewer"]').waitFor({ state: 'detached' });
    }

    const result = {
      at: new Date().toISOString(),
      posts: POSTS,
      firstCards: FIRST_CARDS,
      picturesShownAtOpen: median(pictured),
      coldOpenMs: stats(coldMs),
      openMs: stats(openMs),
      mediaWhileOpening: {
        maxInFlight: Math.max(...openMedia.map((m) => m.max), ...coldMedia.map((m) => m.max)),
        requestsPerOpening: median([...openMedia, ...coldMedia].map((m) => m.made)),
      },
      scroll: {
        cards: cardCount,
        steps: scrolled.steps,
        mediaRequests: scrollMedia.made,
        maxInFlight: scrollMedia.max,
        loadedPicturesAtEnd: scrolled.blobsAtEnd,
        loadedPicturesBackAtTop: scrolled.blobsBack,
      },
      heapMiB: { beforeScroll: mib(heapBefore), afterScroll: mib(heapAfter), growth: mib(heapAfter - heapBefore) },
      storyFirstMs: stats(firstMs),
      storyNextMs: stats(nextMs),
      seedSeconds: round(seedSeconds),
      aims: AIMS,
    };

    const rows = [
      [`open feed from another page, first ${FIRST_CARDS} pictures (median ms)`, result.openMs.median, `≤ ${AIMS.openMs}`],
      [`reload into the feed, first ${FIRST_CARDS} pictures (median ms)`, result.coldOpenMs.median, ''],
      [`pictures decoded among the first ${FIRST_CARDS} cards at open (median)`, result.picturesShownAtOpen, 'those near the view'],
      ['media requests per opening (median)', result.mediaWhileOpening.requestsPerOpening, `near the view, of ${POSTS}`],
      ['media requests in flight while opening (max)', result.mediaWhileOpening.maxInFlight, ''],
      ['media requests in flight while scrolling (max)', result.scroll.maxInFlight, ''],
      ['loaded pictures at the end / back at the top', `${scrolled.blobsAtEnd} / ${scrolled.blobsBack}`, ''],
      ['JS heap before scrolling (MiB)', result.heapMiB.beforeScroll, ''],
      ['JS heap after the end and back (MiB)', result.heapMiB.afterScroll, ''],
      ['heap growth (MiB)', result.heapMiB.growth, `flat, < ${AIMS.heapGrowthMiB}`],
      ['story viewer, first picture (median ms)', result.storyFirstMs.median, `≤ ${AIMS.storyFirstMs}`],
      ['story viewer, next picture (median ms)', result.storyNextMs.median, `≤ ${AIMS.storyNextMs}`],
    ];
    printRows(rows, 64);
    console.log(`open samples (ms): ${result.openMs.samples.join(', ')}`);

    appendRun(outFile, result);
  } finally {
    await env.close();
  }
}

main().catch((error) => {
  console.error(error);
  process.exitCode = 1;
});
