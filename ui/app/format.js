// Pure helpers for outside values: type checks, texts with fallbacks, numbers and dates as shown.

export function isObject(value) {
  return value !== null && typeof value === "object" && !Array.isArray(value);
}

export function nonEmptyText(value, fallback) {
  return typeof value === "string" && value !== "" ? value : fallback;
}

/** A text as stored: texts unchanged, finite numbers as their text, anything else "". */
export function storedText(value) {
  if (typeof value === "string") return value;
  if (typeof value === "number" && Number.isFinite(value)) return String(value);
  return "";
}

export function pad2(n) {
  return String(n).padStart(2, "0");
}

/** A number as plain text; "-" for anything that is not a finite number. */
export function formatNumber(value) {
  return typeof value === "number" && Number.isFinite(value) ? String(value) : "-";
}

export function formatLocalDate(date) {
  return `${date.getFullYear()}-${pad2(date.getMonth() + 1)}-${pad2(date.getDate())}`;
}

/** The local time of day in 24-hour form, "08:53:51" (the page's own, whatever the web view's locale). */
export function formatLocalClock(date) {
  return `${pad2(date.getHours())}:${pad2(date.getMinutes())}:${pad2(date.getSeconds())}`;
}

/** The local date and time as a zh-CN reader writes them: "2026-12-22 08:53:51". */
export function formatLocalDateTime(date) {
  return `${formatLocalDate(date)} ${formatLocalClock(date)}`;
}

/** The message of a failure: an error's message, any other value as text, "" for none. */
export function errorText(err) {
  if (err && typeof err.message === "string") return err.message;
  return err === undefined || err === null ? "" : String(err);
}
