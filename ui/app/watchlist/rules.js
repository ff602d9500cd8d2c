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

/** A pick's chip: its score with one decimal ("-" without one) and its first reason ("" without). */
export function pickChip(pick) {
  const score = typeof pick.score === "number" && Number.isFinite(pick.score) ? pick.score.toFixed(1) : "-";
  const reason = Array.isArray(pick.reasons) && pick.reasons.length > 0 ? String(pick.reasons[0]) : "";
  return { score: `评分 ${score}`, reason };
}

/** "自动选股完成，已加入 8 只（新增 3 只）". */
export function pickStatus(count, added) {
  return `自动选股完成，已加入 ${count} 只（新增 ${added} 只）`;
}
