// Pure rules of the watchlist table.
import { MONITOR } from "../constants.js";
import { nonEmptyText } from "../format.js";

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
