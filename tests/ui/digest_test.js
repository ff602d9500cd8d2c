// Browser tests of the session reviews: made when the session is over (once), shown as a card
// whose texts stay texts, dismissed for good, a failure shown and tried again, the kept reviews in
// the history view, and the channel form's switch.
"use strict";

const test = require("node:test");
const assert = require("node:assert/strict");
const h = require("./harness");

const env = h.useBrowser();

const CHINA_MS = 8 * 3600000;

// The backend's market_status with its China date and time, as the real one answers.
function marketStatus(args) {
  const s = h.fakeMarketStatus(args);
  const china = new Date(Date.parse(s.at) + CHINA_MS).toISOString();
  return { ...s, date: china.slice(0, 10), time: china.slice(11, 19) };
}

function answer(id = 3) {
  return {
    digest: { id, date: "2026-01-05", session: "midday", made_at: 0, title: "Tidewell 午间复盘 01-05", lines: [
      { text: "截至 11:30 · 预警 1 次 · 涨跌停 0 次 · 雷达未运行", section: "", trend: "" },
      { text: "【预警】", section: "", trend: "" },
      { text: "10:32 L3 爆量 <img src=x onerror=window.__pwned=1>(600519) ↑ 100.00 → 11:30 101.50 +1.50%", section: "【预警】", trend: "rise" },
    ] },
    created: true, channels: 1, parts: 1,
  };
}

const digestCalls = (calls) => calls.filter((c) => c.command === "session_digest");
const cardShown = () => !document.getElementById("digestCard").hidden;

test("the midday review is made once after 11:30, shown with its texts as texts, and a dismissed card stays closed", async () => {
  const s = await h.openPage(env.browser, env.server.url, {
    clock: "2026-01-05T11:31:00+08:00", pauseClock: true,
    handlers: { market_status: marketStatus, session_digest: () => answer() },
  });
  const { page, calls } = s;
  try {
    await page.clock.runFor(10000);
    await h.waitFor(page, cardShown);
    assert.deepEqual(digestCalls(calls).map((c) => c.args),
      [{ session: "midday", date: "2026-01-05", entrants: [], radarRan: false }]);
    assert.equal(await h.text(page, "#digestTitle"), "Tidewell 午间复盘 01-05");
    assert.equal(await h.text(page, "#digestMeta"), "已推送到 1 个通道，共 1 条");
    const lines = await page.evaluate(() => Array.from(document.querySelectorAll("#digestBody .digest-line"))
      .map((l) => [l.textContent, l.className]));
    assert.equal(lines.length, 3);
    assert.deepEqual(lines[1], ["【预警】", "digest-line digest-section"]);
    assert.equal(lines[2][1], "digest-line quote-rise", "a rise is red");
    assert.equal(await page.evaluate(() => document.querySelector("#digestCard img") === null && window.__pwned === undefined), true);

    await page.clock.runFor(20000);
    await h.settled(s);
    assert.equal(digestCalls(calls).length, 1, "made once");

    await page.click("#digestDismissBtn");
    assert.equal(await page.evaluate(cardShown), false);
    assert.deepEqual(await page.evaluate(() => JSON.parse(localStorage.getItem("velmora-digest-v1"))),
      { done: ["2026-01-05/midday"], dismissed: [3] });
  } finally {
    await s.close();
  }
});

test("a page opened later that session neither makes the review again nor shows a card closed before", async () => {
  const s = await h.openPage(env.browser, env.server.url, {
    clock: "2026-01-05T12:10:00+08:00", pauseClock: true,
    storage: { "velmora-digest-v1": JSON.stringify({ done: ["2026-01-05/midday"], dismissed: [3] }) },
    handlers: { market_status: marketStatus, session_digest: () => answer() },
  });
  try {
    await s.page.clock.runFor(20000);
    await h.settled(s);
    assert.equal(digestCalls(s.calls).length, 0);
    assert.equal(await s.page.evaluate(cardShown), false);
  } finally {
    await s.close();
  }
});

test("a review that fails shows why on the card and is tried again later", async () => {
  let fail = true;
  const s = await h.openPage(env.browser, env.server.url, {
    clock: "2026-01-05T15:20:00+08:00", pauseClock: true,
    handlers: {
      market_status: marketStatus,
      session_digest: (a) => {
        if (fail) throw "生成复盘失败: 磁盘空间不足";
        return { ...answer(4), digest: { ...answer(4).digest, session: a.session, title: "Tidewell 收盘复盘 01-05" } };
      },
    },
  });
  const { page, calls } = s;
  try {
    await page.clock.runFor(10000);
    await h.waitFor(page, cardShown);
    assert.equal(await page.getAttribute("#digestCard", "data-state"), "failed");
    assert.equal(await h.text(page, "#digestTitle"), "收盘复盘生成失败");
    assert.equal(await h.text(page, "#digestBody"), "生成复盘失败: 磁盘空间不足");
    assert.equal(await h.text(page, "#digestMeta"), "30 秒后重试");
    await page.clock.runFor(20000);
    await h.settled(s);
    assert.equal(digestCalls(calls).length, 1, "no new try before its time");

    fail = false;
    await page.clock.runFor(10000);
    await h.waitFor(page, () => document.getElementById("digestCard").dataset.state === "ok");
    assert.equal(await h.text(page, "#digestTitle"), "Tidewell 收盘复盘 01-05");
    assert.equal(digestCalls(calls).at(-1).args.session, "close");
  } finally {
    await s.close();
  }
});

test("the history view lists the kept reviews; the channel form saves the review switch", async () => {
  const saved = [];
  const kept = [answer(5).digest, { ...answer(4).digest, session: "close", title: "Tidewell 收盘复盘 01-02" }];
  const s = await h.openPage(env.browser, env.server.url, {
    handlers: {
      history_digests: (a) => ({ digests: kept.slice(0, a.limit) }),
      push_channels: () => saved.map((c, i) => ({ id: `ch-${i}`, kind: "ntfy", label: "ntfy", name: c.name, enabled: true,
        min_level: "L1", codes: [], session_digest: c.sessionDigest })),
      save_push_channel: (a) => {
        saved.push(a);
        return { id: "ch-0", name: a.name };
      },
      history_query: () => ({ total: 0, page: 1, page_size: 50, rows: [] }),
    },
  });
  const { page, calls } = s;
  try {
    await page.click('.sub-tab[data-subtab="history"]');
    await page.click("#digestHistory summary");
    await h.waitFor(page, () => document.querySelectorAll("#digestHistoryBody .digest-entry").length === 2);
    assert.deepEqual(await page.evaluate(() => Array.from(document.querySelectorAll(".digest-entry-title")).map((e) => e.textContent)),
      ["Tidewell 午间复盘 01-05", "Tidewell 收盘复盘 01-02"]);
    assert.equal(calls.find((c) => c.command === "history_digests").args.limit, 20);

    await page.click('.tab[data-tab="setup"]');
    await page.click('.sub-tab[data-subtab="push"]');
    await page.selectOption("#pushKind", "ntfy");
    await page.fill("#pushName", "手机");
    await page.fill("#pushTopic", "tidewell-phone");
    assert.equal(await page.isChecked("#pushSessionDigest"), false, "off by default");
    await page.check("#pushSessionDigest");
    await page.click("#pushSaveBtn");
    await h.waitFor(page, () => document.querySelector("#pushChannelsBody .push-digest-tag") !== null);
    assert.equal(saved[0].sessionDigest, true);
  } finally {
    await s.close();
  }
});
