// Drives the real interface in the host's page over CDP, the way a person would: React
// notices a value only through the native setter followed by an input event.
import { waitFor } from './util.js';

const js = (value) => JSON.stringify(value);

// Fills the input matching `selector` once it is there and enabled.
export function fill(session, selector, value, what = selector) {
  return waitFor(
    () =>
      session.evaluate(`(() => {
        const el = document.querySelector(${js(selector)});
        if (!el || el.disabled) return false;
        const proto = el instanceof HTMLTextAreaElement ? HTMLTextAreaElement.prototype : HTMLInputElement.prototype;
        Object.getOwnPropertyDescriptor(proto, 'value').set.call(el, ${js(value)});
        el.dispatchEvent(new Event('input', { bubbles: true }));
        el.dispatchEvent(new Event('change', { bubbles: true }));
        return el.value === ${js(value)};
      })()`),
    { what: `the input ${what}` },
  );
}

// Clicks the enabled button whose whole text is `label`.
export function clickButton(session, label) {
  return waitFor(
    () =>
      session.evaluate(`(() => {
        const button = [...document.querySelectorAll('button')]
          .find((b) => b.textContent.trim() === ${js(label)} && !b.disabled);
        if (!button) return false;
        button.click();
        return true;
      })()`),
    { what: `the button "${label}"` },
  );
}

/** Signs `user` ({ email, password }) in on the sign-in screen. */
export async function signInWithPassword(session, user) {
  await fill(session, 'input[type="email"]', user.email, 'email');
  await fill(session, 'input[type="password"]', user.password, 'password');
  await clickButton(session, 'Sign In');
}

export function pageText(session) {
  return session.evaluate('document.body ? document.body.innerText : ""');
}

export function waitForText(session, text, timeoutMs = 30000) {
  return waitFor(async () => (await pageText(session)).includes(text), {
    what: `the text "${text}"`,
    timeoutMs,
  });
}

export function waitForSelector(session, selector, timeoutMs = 30000) {
  return waitFor(() => session.evaluate(`document.querySelector(${js(selector)}) !== null`), {
    what: selector,
    timeoutMs,
  });
}
