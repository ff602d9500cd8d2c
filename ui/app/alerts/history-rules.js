// Pure rules of the history as the backend keeps it: the query of the filter fields, the rows the
// table draws, the pager, and the one-time import of the page's own rows.

export const HISTORY_PAGE_SIZE = 50;

/** The history_query arguments of the filter fields and a page (from 1). */
export function historyQuery(filter, page) {
  const args = { page: Math.max(1, page | 0), pageSize: HISTORY_PAGE_SIZE };
  const code = String(filter.code || "").trim();
  if (code) args.code = code;
  if (/^\d{4}-\d{2}-\d{2}$/.test(filter.from || "")) args.from = filter.from;
  if (/^\d{4}-\d{2}-\d{2}$/.test(filter.to || "")) args.to = filter.to;
  if (["L1", "L2", "L3"].includes(filter.level)) args.level = filter.level;
  const kind = String(filter.kind || "").trim();
  if (kind) args.kind = kind;
  return args;
}

/** A stored row in the shape the history table draws (the page's own row members). */
export function tableRow(stored) {
  return {
    detectTime: stored.detect_time,
    name: stored.name,
    code: stored.code,
    alertTime: stored.alert_time,
    score: stored.score,
    volRatio: stored.vol_ratio,
    level: stored.level,
    levelLabel: stored.level_label,
    direction: stored.direction,
    reasons: stored.reasons,
  };
}

/** The history_add arguments: the page's row, the alert key and the time it was made. */
export function addArgs(row, key, now) {
  return { ...row, key, detectAt: now.getTime() };
}

/** Pages of a total, and whether there is one before and after `page`. */
export function pagerModel(total, page) {
  const pages = Math.max(1, Math.ceil(total / HISTORY_PAGE_SIZE));
  const current = Math.min(Math.max(1, page), pages);
  return { pages, current, hasPrev: current > 1, hasNext: current < pages, text: `第 ${current} / ${pages} 页` };
}

/** The status text after an export: where the file went, or that the dialog was cancelled. */
export function exportMessage(answer) {
  if (!answer || !answer.path) return { text: "已取消导出", type: "normal" };
  return { text: `已导出 ${answer.rows} 条到 ${answer.path}`, type: "ok" };
}
