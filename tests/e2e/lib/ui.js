/** Steps through the interface shared by the test files. */
import { TINY_PNG, UI_TIMEOUT_MS } from './harness.js';

export const MAIN_LAYOUT = '[data-testid="main-layout"]';

export async function openApp(env, page, pagePath = '/') {
  await page.goto(env.url(pagePath));
}

/** Registers through the sign-up form; ends on the profile completion screen. */
export async function signUpViaUi(page, account) {
  await page.getByRole('button', { name: 'Sign up', exact: true }).click();
  await page.getByPlaceholder('Your name').fill(account.name);
  await page.getByLabel('Email').fill(account.email);
  await page.getByLabel('Password').fill(account.password);
  await page.getByRole('button', { name: 'Sign Up', exact: true }).click();
  await page.getByRole('heading', { name: 'Profili tamamla' }).waitFor({ timeout: UI_TIMEOUT_MS });
}

export async function signInViaUi(page, account) {
  await page.getByLabel('Email').fill(account.email);
  await page.getByLabel('Password').fill(account.password);
  await page.getByRole('button', { name: 'Sign In', exact: true }).click();
}

/** Completes the profile with a name and, unless `picture` is false, a small PNG. */
export async function completeProfileViaUi(page, { name, picture = true }) {
  if (picture) {
    await page
      .getByTestId('profile-file')
      .setInputFiles({ name: 'me.png', mimeType: 'image/png', buffer: TINY_PNG });
  }
  await page.getByPlaceholder('Görünen adınız').fill(name);
  await page.getByRole('button', { name: 'Devam et' }).click();
}

/**
 * Closes the toasts on screen. They sit top-centre over the page, so a click aimed at what is
 * under one (a header button, the middle of a full-width row) would land on the toast.
 * Closed toasts fade for a moment; the click after this retries until they are gone.
 */
export async function dismissToasts(page) {
  await page.evaluate(() => {
    for (const button of document.querySelectorAll('[data-rht-toaster] button[aria-label="Kapat"]')) {
      button.click();
    }
  });
}

export async function waitForMainLayout(page) {
  await page.locator(MAIN_LAYOUT).waitFor({ timeout: UI_TIMEOUT_MS });
}

export async function waitForLoginScreen(page) {
  await page.getByRole('heading', { name: 'Welcome Back' }).waitFor({ timeout: UI_TIMEOUT_MS });
}

/**
 * Signs `account` in on a new browser user and waits for the main layout and `until(state)`
 * (default: a connected realtime connection). `host` installs the desktop-host stand-in.
 * Returns the page.
 */
export async function signInToMain(
  env,
  account,
  { host = false, until = (s) => s.socketConnected, what = 'a connected realtime connection' } = {},
) {
  const { page } = await env.newUser({ host });
  await openApp(env, page);
  await signInViaUi(page, account);
  await waitForMainLayout(page);
  await waitForStore(page, until, what);
  return page;
}

/** A JSON-safe extract of the store (test builds expose it). */
export function storeState(page) {
  return page.evaluate(() => {
    const hooks = window.__velmoraTest;
    const state = hooks.store.getState();
    const social = hooks.stores.social?.getState() ?? {};
    const groups = hooks.stores.groups?.getState() ?? {};
    return {
      isAuthenticated: state.isAuthenticated,
      user: state.user,
      token: state.token,
      refreshToken: state.refreshToken,
      friends: social.friends,
      myGroups: groups.myGroups,
      onlineUsers: state.onlineUsers,
      socketConnected: window.__velmoraTest.realtime.isOpen(),
    };
  });
}

/** Waits until `predicate(state)` holds for the store extract. */
export async function waitForStore(page, predicate, what = 'store condition') {
  const deadline = Date.now() + UI_TIMEOUT_MS;
  let last;
  while (Date.now() < deadline) {
    last = await storeState(page);
    if (predicate(last)) return last;
    await page.waitForTimeout(100);
  }
  throw new Error(`timed out waiting for ${what}; last state: ${JSON.stringify(last)}`);
}

/** Requests the page sends to a service path, counted from now. */
export function countRequests(page, pathPart) {
  const seen = [];
  page.on('request', (request) => {
    if (request.url().includes(pathPart) && request.method() !== 'OPTIONS') seen.push(request);
  });
  return seen;
}

/**
 * Realtime frames of one page: Socket.IO event names sent and received, in order, with the
 * payload, on connections opened after the call (call it before the page connects).
 */
export function watchRealtime(page) {
  const log = { sent: [], received: [] };
  const parse = (payload) => {
    const text = typeof payload === 'string' ? payload : payload.toString();
    const match = /^4[23]\d*(\[.*)$/s.exec(text);
    if (!match) return null;
    try {
      const [event, ...args] = JSON.parse(match[1]);
      return { event, args };
    } catch {
      return null;
    }
  };
  page.on('websocket', (socket) => {
    socket.on('framesent', ({ payload }) => {
      const frame = parse(payload);
      if (frame) log.sent.push(frame);
    });
    socket.on('framereceived', ({ payload }) => {
      const frame = parse(payload);
      if (frame) log.received.push(frame);
    });
  });
  return log;
}
