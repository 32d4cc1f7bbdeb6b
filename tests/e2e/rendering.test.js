/**
 * What the screen draws at the window sizes users have: emoji in colour (not boxes, not a
 * monochrome face), the sidebar's own user panel with the whole name, and the chat dock's
 * launcher clear of the post viewer's controls.
 */
import assert from 'node:assert/strict';
import { describe } from 'node:test';
import { UI_TIMEOUT_MS, useE2E } from './lib/harness.js';
import { twoFriends } from './lib/social.js';
import { signInToMain } from './lib/ui.js';

const { test } = useE2E();

const SIZES = [
  [1280, 800],
  [1024, 700],
];

/**
 * Draws the text in the element's own font stack on a canvas and counts the pixels with
 * colour (channels far apart): a colour emoji has many, a box or a monochrome face none.
 */
function colourPixels(page, locator, glyph) {
  return locator.evaluate(async (element, text) => {
    const family = getComputedStyle(element).fontFamily;
    const font = `48px ${family}`;
    await document.fonts.load(font, text);
    const canvas = document.createElement('canvas');
    canvas.width = 96;
    canvas.height = 96;
    const ctx = canvas.getContext('2d');
    ctx.fillStyle = '#fff';
    ctx.fillRect(0, 0, 96, 96);
    ctx.font = font;
    ctx.fillStyle = '#000';
    ctx.textBaseline = 'top';
    ctx.fillText(text, 8, 8);
    const { data } = ctx.getImageData(0, 0, 96, 96);
    let coloured = 0;
    for (let i = 0; i < data.length; i += 4) {
      const [r, g, b] = [data[i], data[i + 1], data[i + 2]];
      if (Math.max(r, g, b) - Math.min(r, g, b) > 60) coloured += 1;
    }
    return coloured;
  }, glyph);
}

describe('rendering at desktop window sizes', () => {
  test('an emoji in a message is drawn in colour in the page font, and digits keep the text face', async (env) => {
    const [ayla, bora] = await twoFriends(env);
    await env.request('POST', '/api/directmessages/send', { receiverId: bora.user._id, content: 'selam 😀 2024' }, ayla.token);
    const page = await signInToMain(env, bora);
    await page.locator(`[data-testid="sidebar-friend"][data-user-id="${ayla.user._id}"]`).click();
    const text = page.getByTestId('message-text').filter({ hasText: 'selam' });
    await text.waitFor({ timeout: UI_TIMEOUT_MS });
    assert.ok((await colourPixels(page, text, '😀')) > 200, 'the emoji has colour');
    assert.equal(await colourPixels(page, text, '2024'), 0, 'digits are plain text');
    // A digit drawn by the emoji font (which carries digits for keycaps) is far wider than the text face's.
    const widths = await text.evaluate((element) => {
      const ctx = document.createElement('canvas').getContext('2d');
      ctx.font = `16px ${getComputedStyle(element).fontFamily}`;
      const plain = document.createElement('canvas').getContext('2d');
      plain.font = '16px sans-serif';
      return [ctx.measureText('2024').width, plain.measureText('2024').width];
    });
    assert.ok(widths[0] < widths[1] * 1.3, `digits in the text face (${widths})`);
  });

  test('the user panel, the stories bar and profile tiles keep their text; the launcher leaves the post viewer and composer free', async (env) => {
    const [ayla, bora] = await twoFriends(env);
    await env.request(
      'POST',
      '/api/posts',
      { postText: 'Uzun bir paylaşım '.repeat(20), postMedia: [], whoCanSee: 'public', showLikeCount: true, showLikers: true },
      ayla.token,
    );
    const page = await signInToMain(env, ayla);
    const name = page.getByTestId('user-panel-name');
    const status = page.getByTestId('user-status-label');
    const launcher = page.getByTestId('chat-dock-launcher');
    const overlaps = async (locator) => {
      const [a, b] = [await launcher.boundingBox(), await locator.boundingBox()];
      return a.x < b.x + b.width && b.x < a.x + a.width && a.y < b.y + b.height && b.y < a.y + a.height;
    };
    for (const [width, height] of SIZES) {
      await page.setViewportSize({ width, height });
      await name.filter({ hasText: ayla.name }).waitFor({ timeout: UI_TIMEOUT_MS });
      for (const field of [name, status]) {
        const cut = await field.evaluate((element) => element.scrollWidth > element.clientWidth);
        assert.equal(cut, false, `${await field.textContent()} whole at ${width} × ${height}`);
      }

      // "Hikaye Ekle" on one line, inside the bar.
      const addStory = page.getByTestId('stories-bar').getByRole('button', { name: 'Hikaye Ekle' });
      const [lines, inside] = await addStory.evaluate((button) => {
        const range = document.createRange();
        range.selectNodeContents(button);
        const rects = [...range.getClientRects()].filter((r) => r.width > 0 && r.height < 30);
        const bar = button.parentElement.getBoundingClientRect();
        return [new Set(rects.map((r) => Math.round(r.top))).size, rects.every((r) => r.left >= bar.left && r.right <= bar.right)];
      });
      assert.deepEqual([lines, inside], [1, true], `"Hikaye Ekle" at ${width} × ${height}`);

      await page.getByTestId('post-card').filter({ hasText: 'Uzun bir paylaşım' }).getByTestId('post-text').click();
      const viewer = page.getByTestId('post-viewer');
      await viewer.waitFor({ timeout: UI_TIMEOUT_MS });
      const side = viewer.locator('aside');
      assert.equal(await overlaps(side), false, `the viewer's side panel is clear at ${width} × ${height}`);
      await page.keyboard.press('Escape');
      await viewer.waitFor({ state: 'detached' });

      // A long text of a profile tile stops above its counters.
      await page.getByRole('button', { name: 'Profil', exact: true }).first().click();
      const tile = page.getByTestId('post-tile').filter({ hasText: 'Uzun bir paylaşım' });
      await tile.waitFor({ timeout: UI_TIMEOUT_MS });
      const [textBox, countsBox] = [await tile.getByTestId('post-tile-text').boundingBox(), await tile.getByTestId('post-tile-counts').boundingBox()];
      assert.ok(textBox.y + textBox.height <= countsBox.y + 8, `the tile's text above its counters at ${width} × ${height}`);

      await page.locator(`[data-testid="sidebar-friend"][data-user-id="${bora.user._id}"]`).click();
      const send = page.getByRole('button', { name: 'Gönder', exact: true });
      await send.waitFor({ timeout: UI_TIMEOUT_MS });
      assert.equal(await overlaps(send), false, `the composer's send button is clear at ${width} × ${height}`);
      await page.getByRole('button', { name: 'Ana Sayfa' }).first().click();
      await page.getByTestId('stories-bar').waitFor({ timeout: UI_TIMEOUT_MS });
    }
  });
});
