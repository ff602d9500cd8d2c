// The session reviews (午间 / 收盘复盘): when a session is over the backend makes its review
// (session_digest) with the radar's entrants from here, pushes it to the channels that asked for
// it, and the monitor shows it as a card until dismissed; the history view lists the kept ones
// (history_digests). The page remembers which reviews it has made and which cards were closed.
import { api } from "../desktop-api.js";
import { claimElements, h } from "../dom.js";
import { errorText } from "../format.js";
import { latestQuoteMoment } from "../market/market.js";
import { radarEntrants } from "../radar/radar.js";
import { state } from "../state.js";
import { deliveryText, digestKey, digestView, dueDigest, normalizeDigestMemory, remember, SESSIONS } from "./rules.js";

const MEMORY_KEY = "velmora-digest-v1";
const CHECK_MS = 10000;
const RETRY_MS = [30000, 60000, 120000, 300000];  // after 1, 2, 3 and more failures in a row
const HISTORY_COUNT = 20;

let el = null;
let memory = normalizeDigestMemory(null);
let inFlight = false;
let failures = 0;
let retryAt = 0;

function loadMemory() {
  try {
    memory = normalizeDigestMemory(JSON.parse(localStorage.getItem(MEMORY_KEY) || "null"));
  } catch (_) {
    memory = normalizeDigestMemory(null);
  }
}

function saveMemory() {
  try {
    localStorage.setItem(MEMORY_KEY, JSON.stringify(memory));
  } catch (err) {
    console.warn("保存复盘记录失败:", errorText(err));
  }
}

function lineNodes(view) {
  return view.lines.map((l) => h("div", {
    className: ["digest-line", l.header ? "digest-section" : "", l.className].filter(Boolean).join(" "), text: l.text,
  }));
}

function showCard(view, meta, failed) {
  el.digestCard.hidden = false;
  el.digestCard.dataset.state = failed ? "failed" : "ok";
  el.digestCard.dataset.id = String(view.id);
  el.digestTitle.textContent = view.title;
  el.digestMeta.textContent = meta;
  el.digestBody.replaceChildren(...lineNodes(view));
}

function dismissCard() {
  const id = Number(el.digestCard.dataset.id);
  if (Number.isInteger(id) && id > 0) {
    memory = remember(memory, "dismissed", id);
    saveMemory();
  }
  el.digestCard.hidden = true;
}

/** Makes the review that is due now, if one is, and shows it; a failure shows on the card and is tried again later. */
export async function checkDigest() {
  if (inFlight || Date.now() < retryAt) return;
  const due = dueDigest(state.marketStatus, latestQuoteMoment(), memory.done);
  if (!due) return;
  inFlight = true;
  const session = SESSIONS[due.session];
  try {
    const radar = radarEntrants(due.date, session.cut);
    const answer = await api().sessionDigest({ session: due.session, date: due.date, entrants: radar.entrants, radarRan: radar.ran });
    memory = remember(memory, "done", digestKey(due.date, due.session));
    saveMemory();
    failures = 0;
    retryAt = 0;
    const view = digestView(answer && answer.digest);
    if (!memory.dismissed.includes(view.id)) showCard(view, deliveryText(answer), false);
  } catch (err) {
    failures += 1;
    const wait = RETRY_MS[Math.min(failures, RETRY_MS.length) - 1];
    retryAt = Date.now() + wait;
    showCard({ id: 0, title: `${session.label}生成失败`, lines: [{ text: errorText(err) || "复盘生成失败", header: false, className: "" }] },
      `${Math.round(wait / 1000)} 秒后重试`, true);
  } finally {
    inFlight = false;
  }
}

function renderHistory(list) {
  if (list.length === 0) {
    el.digestHistoryBody.replaceChildren(h("div", { className: "empty-row", text: "暂无复盘记录" }));
    return;
  }
  el.digestHistoryBody.replaceChildren(...list.map((d) => {
    const view = digestView(d);
    return h("article", { className: "digest-entry" }, [
      h("div", { className: "digest-entry-title", text: view.title || view.when }), ...lineNodes(view),
    ]);
  }));
}

async function loadHistory() {
  el.digestHistoryBody.replaceChildren(h("div", { className: "empty-row", text: "读取中…" }));
  try {
    const answer = await api().historyDigests(HISTORY_COUNT);
    renderHistory(answer && Array.isArray(answer.digests) ? answer.digests : []);
  } catch (err) {
    el.digestHistoryBody.replaceChildren(h("div", { className: "empty-row", text: `复盘记录读取失败：${errorText(err)}` }));
  }
}

/** Checks for a due review now and every few seconds. */
export function startDigestClock() {
  checkDigest();
  setInterval(checkDigest, CHECK_MS);
}

export function bindDigest() {
  el = claimElements(["digestCard", "digestTitle", "digestMeta", "digestBody", "digestDismissBtn", "digestHistory",
    "digestHistoryBody"]);
  loadMemory();
  el.digestDismissBtn.addEventListener("click", dismissCard);
  el.digestHistory.addEventListener("toggle", () => { if (el.digestHistory.open) loadHistory(); });
}
