// Pure rules of the watchlist table.
import { MONITOR } from "../constants.js";
import { nonEmptyText, storedText } from "../format.js";

/** The state column: "未扫描" before the first result, then whether it triggered. */
export function watchState(latest) {
  if (!latest) return "未扫描";
  return latest.triggered === true ? "触发预警" : "未触发";
}

/** The level badge of a row: coloured by a level other than NONE, "-" without a label. */
export function watchBadge(latest) {
  const classes = ["level-badge"];
  if (latest && typeof latest.level === "string" && latest.level !== "" && latest.level !== "NONE") {
    classes.push(`level-${latest.level.toLowerCase()}`);
  }
  return { className: classes.join(" "), text: latest ? nonEmptyText(latest.level_label, "-") : "-" };
}

/** Pages for a number of entries: at least one. */
export function pageCount(entryCount) {
  return Math.max(1, Math.ceil(entryCount / MONITOR.PAGE_SIZE));
}

/** How many of the picks' codes are not yet in the watchlist (each code counted once). */
export function newCodes(picks, watchlist) {
  const fresh = new Set();
  for (const pick of picks) {
    const code = storedText(pick && pick.code).trim();
    if (code !== "" && !watchlist.has(code)) fresh.add(code);
  }
  return fresh.size;
}

// What each reason of the daily score adds to it at most: the heavier, the stronger.
const REASON_WEIGHT = Object.freeze({
  量能连续抬升: 22, 价格站上快慢均线: 20, 前期缩量后转强: 16, 收盘靠近当根高位: 12, 当前量比处于预警区: 10, 存在第3次放量结构: 6,
});

const reasonsOf = (pick) => (Array.isArray(pick && pick.reasons) ? pick.reasons.map((r) => String(r)) : []);

/**
 * A pick's chip: its score with one decimal ("-" without one), its own strongest reason ("" without)
 * and all its reasons for the tooltip. The strongest is the one the fewest of the other picks share
 * (what sets this stock apart), then the one that weighs most in the score, then the first.
 * `picks` is the whole pick, for what the others share (just this one when left out).
 */
export function pickChip(pick, picks = [pick]) {
  const score = typeof pick.score === "number" && Number.isFinite(pick.score) ? pick.score.toFixed(1) : "-";
  const shared = new Map();
  for (const other of picks) for (const r of new Set(reasonsOf(other))) shared.set(r, (shared.get(r) || 0) + 1);
  const own = reasonsOf(pick);
  let reason = "";
  for (const r of own) {
    if (reason === "") {
      reason = r;
      continue;
    }
    const [a, b] = [shared.get(r) || 0, shared.get(reason) || 0];
    if (a < b || (a === b && (REASON_WEIGHT[r] || 0) > (REASON_WEIGHT[reason] || 0))) reason = r;
  }
  return { score: `评分 ${score}`, reason, tip: own.join("、") };
}

/** "自动选股完成，已加入 8 只（新增 3 只）". */
export function pickStatus(count, added) {
  return `自动选股完成，已加入 ${count} 只（新增 ${added} 只）`;
}
