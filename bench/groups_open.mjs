// Groups in the built web interface (Chromium, the stand-in service): a text channel of 10,000
// messages (click to the newest page rendered, each older page while paging back, the page's heap
// over repeated openings and after paging back) and a group of 500 members (the member list,
// the "Üyeler" tab, and the page again after a "group-updated" reload). Prints the figures beside
// the aims and appends a run to $BUILD/artifacts/bench-groups.json. Nothing fails on a slow figure.
//   node bench/groups_open.mjs
//   VELMORA_E2E_PORT        service port of the test build (see tests/e2e/README.md)
//   GROUP_BENCH_MESSAGES    messages in the measured channel (default 10000)
//   GROUP_BENCH_PAGED       messages to page back through (default 2000)
//   GROUP_BENCH_OPENINGS    channel openings, alternating between two (default 20)
//   GROUP_BENCH_MEMBERS     members of the large group (default 500)
import fs from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { startE2E } from '../tests/e2e/lib/harness.js';
import { openApp, signInViaUi, waitForMainLayout, waitForStore } from '../tests/e2e/lib/ui.js';
import { appendRun, heapUsed, mib, positive, printRows, round, stats } from './figures.mjs';

const root = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '..');
const outFile = path.resolve(root, process.env.BUILD || 'build', 'artifacts', 'bench-groups.json');

const MESSAGES = positive('GROUP_BENCH_MESSAGES', 10_000);
const PAGED = positive('GROUP_BENCH_PAGED', 2000);
const OPENINGS = Math.max(2, positive('GROUP_BENCH_OPENINGS', 20));
const MEMBERS = positive('GROUP_BENCH_MEMBERS', 500);
const PAGE = 80;
const AIMS = { openMs: 300, pageMs: 150, membersMs: 200, heapGrowthMiB: 0 };
const WAIT_MS = 120_000;

/**
 * A connection dropped under heavy load. A retried seed may write one message twice; no figure
 * depends on the exact count.
 */
const isReset = (error) => ['ECONNRESET', 'EPIPE'].includes(error?.cause?.code);

/** Runs `job`, again after a dropped connection (seen on a loaded machine while seeding). */
async function retried(job, tries = 3) {
  for (let left = tries - 1; ; left -= 1) {
    try {
      return await job();
    } catch (error) {
      if (left === 0 || !isReset(error)) throw error;
    }
  }
}

/** Runs `jobs` (functions returning promises) with at most `width` at once. */
async function inParallel(jobs, width = 8) {
  let next = 0;
  const worker = async () => {
    while (next < jobs.length) await retried(jobs[next++]);
  };
  await Promise.all(Array.from({ length: Math.min(width, jobs.length) }, worker));
}

/**
 * Arms a watch in the page that resolves with the milliseconds from `start()` (a click on the
 * selector, or the arming itself) until `done()` holds after a DOM change.
 */
async function timed(page, { clickSelector = null, clickLocator = null, done: doneKind, arg }) {
  await page.evaluate(
    ({ clickSelector, doneKind, arg, waitMs }) => {
      const rows = (selector) => document.querySelectorAll(selector);
      const checks = {
        // The channel shows at least `count` rows ending with `last`.
        lastRow: () => {
          const list = rows('[data-testid="text-channel"] [data-testid="channel-message"]');
          return (
            list.length >= arg.count &&
            list[list.length - 1].querySelector('[data-testid="message-text"]')?.textContent ===
              arg.last
          );
        },
        rowCount: () => rows(arg.selector).length >= arg.count,
        // The member list renders only the rows in sight: its header counts every member.
        memberList: () =>
          document.querySelector('[data-testid="member-count"]')?.textContent === `— ${arg.count}` &&
          rows('[data-testid="member-row"]').length > 0,
        renamed: () =>
          document.querySelector('[data-testid="group-title"]')?.textContent === arg.name &&
          checks.memberList(),
      };
      const done = checks[doneKind];
      window.__benchTimed = new Promise((resolve, reject) => {
        let started = clickSelector ? null : performance.now();
        const onClick = (event) => {
          if (event.target instanceof Element && event.target.closest(clickSelector))
            started = performance.now();
        };
        if (clickSelector) window.addEventListener('click', onClick, true);
        const finish = () => {
          if (started === null || !done(arg)) return;
          const ms = performance.now() - started;
          observer.disconnect();
          clearTimeout(timer);
          window.removeEventListener('click', onClick, true);
          // The frame that shows the change.
          requestAnimationFrame(() => resolve(ms));
        };
        const timer = setTimeout(() => {
          observer.disconnect();
          reject(new Error(`not done within ${waitMs} ms`));
        }, waitMs);
        const observer = new MutationObserver(finish);
        observer.observe(document.body, {
          childList: true,
          subtree: true,
          characterData: true,
        });
      });
    },
    { clickSelector, doneKind, arg, waitMs: WAIT_MS },
  );
  if (clickSelector) await (clickLocator ?? page.locator(clickSelector).first()).click();
  return () => page.evaluate(() => window.__benchTimed);
}

async function signIn(env, account) {
  const { context, page } = await env.newUser();
  await openApp(env, page);
  await signInViaUi(page, account);
  await waitForMainLayout(page);
  await waitForStore(page, (s) => s.socketConnected && (s.myGroups?.length ?? 0) > 0, 'groups');
  return { context, page };
}

async function openGroup(page, groupName) {
  await page.getByRole('button', { name: 'Gruplar' }).first().click();
  await page.getByTestId('my-group-row').filter({ hasText: groupName }).first().click();
  await page.getByTestId('group-page').waitFor({ timeout: WAIT_MS });
}

async function main() {
  // The seeding writes and registers far faster than people do.
  const env = await startE2E({
    serviceEnv: {
      VELMORA_MESSAGES_PER_MINUTE: String(MESSAGES * 2),
      VELMORA_SIGNIN_MAX_ATTEMPTS: String(MEMBERS * 4 + 100),
    },
  });
  try {
    const owner = await env.registerViaApi();
    const post = (apiPath, body, token = owner.token) => env.request('POST', apiPath, body, token);

    // The channel group: one large channel and one small one.
    const { group } = await post('/api/groups', {
      groupName: 'Bench',
      isOpen: false,
    });
    const big = group.channels[0];
    const { channel: small } = await post(`/api/groups/${group._id}/channels`, {
      channelName: 'küçük',
      channelType: 'text',
    });
    const seedStarted = Date.now();
    // All but the newest in parallel, then the newest alone, so it is surely the last.
    await inParallel(
      Array.from(
        { length: MESSAGES - 1 },
        (_, i) => () =>
          post(`/api/groups/${group._id}/channels/${big._id}/messages`, {
            content: `m ${i + 1}`,
          }),
      ),
    );
    await post(`/api/groups/${group._id}/channels/${big._id}/messages`, {
      content: `m ${MESSAGES}`,
    });
    for (let i = 1; i <= 20; i += 1)
      await post(`/api/groups/${group._id}/channels/${small._id}/messages`, {
        content: `s ${i}`,
      });
    const seedSeconds = (Date.now() - seedStarted) / 1000;

    // The member group.
    const { group: crowd } = await post('/api/groups', {
      groupName: 'Kalabalık',
      isOpen: true,
    });
    const memberStarted = Date.now();
    await inParallel(
      Array.from({ length: MEMBERS - 1 }, () => async () => {
        const account = await env.registerViaApi();
        await post(`/api/groups/${crowd._id}/join`, {}, account.token);
      }),
      4,
    );
    const memberSeconds = (Date.now() - memberStarted) / 1000;

    const { page } = await signIn(env, owner);
    const cdp = await page.context().newCDPSession(page);

    // Openings: alternate between the two channels, the large one measured.
    await openGroup(page, 'Bench');
    const bigSel = `[data-testid="channel-tree"] [data-channel-id="${big._id}"]`;
    const smallSel = `[data-testid="channel-tree"] [data-channel-id="${small._id}"]`;
    const openMs = [];
    let heapAfterFirst = 0;
    // The group opens on its first channel, the large one: the small one first, each time.
    for (let i = 0; i < OPENINGS; i += 1) {
      const away = await timed(page, {
        clickSelector: smallSel,
        done: 'lastRow',
        arg: { count: 20, last: 's 20' },
      });
      await away();
      const wait = await timed(page, {
        clickSelector: bigSel,
        done: 'lastRow',
        arg: { count: PAGE, last: `m ${MESSAGES}` },
      });
      openMs.push(await wait());
      if (i === 0) heapAfterFirst = await heapUsed(cdp);
    }
    const heapAfterOpenings = await heapUsed(cdp);

    // Paging back: each older page from the scroll to the top until its rows are in.
    const pageMs = [];
    const pages = Math.ceil(PAGED / PAGE);
    for (let p = 1; p <= pages; p += 1) {
      const wait = await timed(page, {
        done: 'rowCount',
        arg: {
          selector: '[data-testid="text-channel"] [data-testid="channel-message"]',
          count: Math.min(PAGE * (p + 1), MESSAGES),
        },
      });
      await page.getByTestId('message-scroller').evaluate((el) => el.scrollTo(0, 0));
      pageMs.push(await wait());
    }
    const heapAfterPaging = await heapUsed(cdp);

    // 500 members: the member list when the group opens, the "Üyeler" tab, a reload.
    const groupRowSel = `[data-testid="my-group-row"]`;
    await page.getByRole('button', { name: 'Gruplar' }).first().click();
    const sidebarWait = await timed(page, {
      // The page sees a plain selector; the click picks the row by its text.
      clickSelector: `${groupRowSel} button`,
      clickLocator: page.locator(groupRowSel).filter({ hasText: 'Kalabalık' }).locator('button').first(),
      done: 'memberList',
      arg: { count: MEMBERS },
    });
    const sidebarMs = await sidebarWait();
    await page.getByRole('button', { name: 'Grup Ayarları' }).click();
    const tabWait = await timed(page, {
      clickSelector: '[role="tab"]',
      clickLocator: page.getByRole('tab', { name: /Üyeler/ }),
      done: 'rowCount',
      arg: { selector: '[data-testid="members-tab-row"]', count: MEMBERS },
    });
    const membersTabMs = await tabWait();
    const reloadMs = [];
    for (let i = 1; i <= 5; i += 1) {
      const name = `Kalabalık ${i}`;
      const wait = await timed(page, {
        done: 'renamed',
        arg: { name, count: MEMBERS },
      });
      await env.request('PATCH', `/api/groups/${crowd._id}`, { groupName: name }, owner.token);
      reloadMs.push(await wait());
    }

    const result = {
      when: new Date().toISOString(),
      messages: MESSAGES,
      members: MEMBERS,
      openMs: stats(openMs),
      pageMs: stats(pageMs),
      heapMiB: {
        afterFirstOpening: mib(heapAfterFirst),
        afterAllOpenings: mib(heapAfterOpenings),
        openingGrowth: mib(heapAfterOpenings - heapAfterFirst),
        afterPagingBack: mib(heapAfterPaging),
      },
      membersMs: {
        sidebar: round(sidebarMs),
        membersTab: round(membersTabMs),
        afterUpdate: stats(reloadMs),
      },
      seedSeconds: round(seedSeconds),
      memberSeedSeconds: round(memberSeconds),
      aims: AIMS,
    };

    const rows = [
      [
        `open ${MESSAGES}-message channel, newest ${PAGE} shown (median ms)`,
        result.openMs.median,
        `≤ ${AIMS.openMs}`,
      ],
      [
        `older page while paging back ${PAGED} (median ms)`,
        result.pageMs.median,
        `≤ ${AIMS.pageMs}`,
      ],
      [`older page, slowest (ms)`, result.pageMs.max, ''],
      ['JS heap after 1st opening (MiB)', result.heapMiB.afterFirstOpening, ''],
      [`JS heap after ${OPENINGS} openings (MiB)`, result.heapMiB.afterAllOpenings, 'flat'],
      [`JS heap after paging back ${PAGED} (MiB)`, result.heapMiB.afterPagingBack, ''],
      [
        `${MEMBERS} members: member list on opening (ms)`,
        result.membersMs.sidebar,
        `≤ ${AIMS.membersMs}`,
      ],
      [`${MEMBERS} members: "Üyeler" tab (ms)`, result.membersMs.membersTab, `≤ ${AIMS.membersMs}`],
      [
        `${MEMBERS} members: after "group-updated" (median ms)`,
        result.membersMs.afterUpdate.median,
        `≤ ${AIMS.membersMs}`,
      ],
    ];
    printRows(rows, 62);
    console.log(`open samples (ms): ${result.openMs.samples.join(', ')}`);
    console.log(`page samples (ms): ${result.pageMs.samples.join(', ')}`);

    appendRun(outFile, result);
  } finally {
    await env.close();
  }
}

main().catch((error) => {
  console.error(error);
  process.exitCode = 1;
});
