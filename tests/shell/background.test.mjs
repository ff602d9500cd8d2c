// The page keeps working while the window is out of sight: a monitor runs all day behind others.
import assert from 'node:assert/strict';
import { describe, test } from 'node:test';

import { freshDataHome, startApp, waitFor } from './harness.mjs';

describe('the app in the background', () => {
  test('keeps the page timers at pace while the window is minimized', async () => {
    const data = freshDataHome();
    try {
      const app = await startApp({ dataHome: data.dir });
      try {
        await app.request('POST', '/window/minimize', {});
        await waitFor('the page to be hidden', () => app.execute('return document.visibilityState === "hidden";'), 5000);
        // A 100 ms timer over 12 s: throttling of hidden pages stretches it to 1 s or more.
        const ticks = await app.executeAsync(`
          let ticks = 0;
          const timer = setInterval(() => { ticks += 1; }, 100);
          await new Promise((resolve) => setTimeout(resolve, 12000));
          clearInterval(timer);
          return ticks;`);
        assert.ok(ticks >= 100, `only ${ticks} of about 120 ticks while hidden`);
      } finally { await app.stop(); }
    } finally { data.remove(); }
  });
});
