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
        // A 100 ms timer, until it has ticked 100 times or 12 s have passed: throttling of hidden
        // pages stretches it to 1 s or more.
        const { ticks, ms } = await app.executeAsync(`
          const start = performance.now();
          let ticks = 0;
          await new Promise((resolve) => {
            const timer = setInterval(() => {
              ticks += 1;
              if (ticks >= 100 || performance.now() - start >= 12000) { clearInterval(timer); resolve(); }
            }, 100);
          });
          return { ticks, ms: Math.round(performance.now() - start) };`);
        assert.ok(ticks >= 100, `only ${ticks} ticks in ${ms} ms while hidden, of about 120 in 12 s`);
      } finally { await app.stop(); }
    } finally { data.remove(); }
  });
});
