// Browser tests of how the stored alerts fared: the history's move columns, the summary line of
// the filter (with 样本不足 below five samples), a reload when the backend settled rows, a failure
// said as one, and the detail panel's line for its stock.
"use strict";

const test = require("node:test");
const assert = require("node:assert/strict");
const h = require("./harness");

const env = h.useBrowser();

function stored(id, code, name, moves) {
  return { id, detect_at: 1767580200000, detect_time: "2026-01-05 10:30:00", name, code, alert_time: "10:30", score: 70, vol_ratio: 5.2,
    level: "L3", level_label: "爆量", direction: "UP", reasons: "放量", key: `k${id}`, alert_price: 10,
    move_5: null, move_15: null, move_30: null, move_close: null, outcome_at: null, ...moves };
}

const horizon = (samples, hit_rate, mean_move) => ({ samples, hits: 0, hit_rate, mean_move });
const stats = (count, m15, settled = 0) => ({ count, min_samples: 5,
  horizons: { move_5: horizon(count, null, null), move_15: m15, move_30: horizon(0, null, null), move_close: horizon(0, null, null) }, settled });

// The backend: two stored rows; the first statistics call settles the second row's close.
function backend() {
  const rows = [stored(2, "600519", "贵州茅台", { move_5: 1.234, move_15: -0.5, move_close: 2 }), stored(1, "000001", "平安银行", {})];
  let settle = true;
  let failing = false;
  return {
    fail() { failing = true; },
    handlers: {
      history_query: (a) => {
        const matching = rows.filter((r) => (!a.code || r.code === a.code) && (!a.level || r.level === a.level) && (!a.kind || r.level_label === a.kind));
        return { total: matching.length, page: 1, page_size: 50, rows: matching };
      },
      alert_outcomes: (a) => {
        if (failing) throw "读取预警战绩失败: database is locked";
        if (a.code === "000001") return a.level === "L3" ? stats(0, horizon(0, null, null)) : stats(3, horizon(3, null, null));
        if (a.level === "L3") return stats(23, horizon(18, 61.1, 0.84));
        const settled = settle ? 1 : 0;
        if (settle) rows[1].move_close = -1.5;
        settle = false;
        return stats(40, horizon(30, 55, -0.26), settled);
      },
    },
  };
}

const moveCells = (page, row) => page.evaluate((i) => Array.from(document.getElementById("historyBody").rows[i].cells).slice(7, 11)
  .map((c) => [c.textContent, c.className]), row);

test("the history shows each alert's moves and the filter's summary; settled rows are read again", async () => {
  const b = backend();
  const s = await h.openPage(env.browser, env.server.url, { handlers: b.handlers });
  try {
    const { page, calls } = s;
    await page.click('.sub-tab[data-subtab="history"]');
    await h.waitFor(page, () => document.getElementById("historyOutcomes").textContent.startsWith("预警 40 次"));
    assert.equal(await h.text(page, "#historyOutcomes"), "预警 40 次 · 15 分钟内上涨 55 % · 平均 -0.3 % · 样本 30 个");
    assert.deepEqual((await page.getAttribute("#historyOutcomes", "title")).split("\n").slice(2, 4), ["30 分钟内样本不足（0 个）", "至收盘样本不足（0 个）"]);
    assert.deepEqual(await moveCells(page, 0), [["+1.23%", "cell-num cell-move quote-rise"], ["-0.50%", "cell-num cell-move quote-fall"],
      ["", "cell-num cell-move"], ["+2.00%", "cell-num cell-move quote-rise"]]);
    // The backend filled the second row's close while it answered: the table is read again.
    await h.waitFor(page, () => document.getElementById("historyBody").rows[1].cells[10].textContent === "-1.50%");
    assert.ok(calls.filter((c) => c.command === "history_query").length >= 2);

    await page.selectOption("#historyLevel", "L3");
    await page.selectOption("#historyKind", "爆量");
    await page.click("#historySearchBtn");
    await h.waitFor(page, () => document.getElementById("historyOutcomes").textContent.startsWith("L3"));
    assert.equal(await h.text(page, "#historyOutcomes"), "L3 爆量预警 23 次 · 15 分钟内上涨 61 % · 平均 +0.8 % · 样本 18 个");
    assert.deepEqual(calls.filter((c) => c.command === "alert_outcomes").at(-1).args, { level: "L3", kind: "爆量" });
    assert.deepEqual(calls.filter((c) => c.command === "history_query").at(-1).args, { page: 1, pageSize: 50, level: "L3", kind: "爆量" });

    // The detail panel: the stock has no L3 alert, so all of its alerts, too few for a rate.
    await page.selectOption("#historyLevel", "");
    await page.selectOption("#historyKind", "");
    await page.click("#historySearchBtn");
    await h.waitFor(page, () => document.getElementById("historyBody").rows.length === 2);
    await page.click("#historyBody tr[data-code='000001'] td.cell-code");
    await h.waitFor(page, () => document.getElementById("detailOutcomes").textContent !== "");
    assert.equal(await h.text(page, "#detailOutcomes"), "本股预警 3 次 · 样本不足");
    assert.deepEqual(calls.filter((c) => c.command === "alert_outcomes" && c.args.code === "000001").map((c) => c.args),
      [{ code: "000001" }, { code: "000001", level: "L3", settle: false }]);
    await page.keyboard.press("Escape");

    // A failure is said as one, not as an empty line.
    b.fail();
    await page.click("#historySearchBtn");
    await h.waitFor(page, () => document.getElementById("historyOutcomes").dataset.type === "error");
    assert.equal(await h.text(page, "#historyOutcomes"), "预警战绩暂不可用：读取预警战绩失败: database is locked");
    assert.deepEqual(s.errors, []);
  } finally {
    await s.close();
  }
});
