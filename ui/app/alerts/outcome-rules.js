// Pure rules of how the stored alerts fared: the history's move cells and the summary lines of
// alert_outcomes' answer. A move is signed by the alert's direction: + when the alert was right
// (a ↓跌 alert followed by a fall counts +).

/** The four horizons in the order of the history's columns. */
export const HORIZONS = Object.freeze([
  Object.freeze({ key: "move_5", label: "+5分", words: "5 分钟内" }),
  Object.freeze({ key: "move_15", label: "+15分", words: "15 分钟内" }),
  Object.freeze({ key: "move_30", label: "+30分", words: "30 分钟内" }),
  Object.freeze({ key: "move_close", label: "收盘", words: "至收盘" }),
]);

/** Fewer samples than this give no rate and no mean. */
export const MIN_SAMPLES = 5;

const isFiniteNumber = (v) => typeof v === "number" && Number.isFinite(v);

function signed(value, decimals) {
  const text = Math.abs(value).toFixed(decimals);
  if (Number(text) === 0) return (0).toFixed(decimals);
  return `${value > 0 ? "+" : "-"}${text}`;
}

/** A move cell: "+1.23%" rising (red), "-0.50%" falling (green), "0.00%" flat; "" until known. */
export function moveCell(move) {
  if (!isFiniteNumber(move)) return { text: "", trend: "flat" };
  const text = signed(move, 2);
  const trend = Number(text) > 0 ? "rise" : Number(text) < 0 ? "fall" : "flat";
  return { text: `${text}%`, trend };
}

function horizonOf(answer, key) {
  const h = answer && answer.horizons && answer.horizons[key];
  const samples = h && Number.isInteger(h.samples) && h.samples >= 0 ? h.samples : 0;
  const known = samples >= MIN_SAMPLES && h && isFiniteNumber(h.hit_rate) && isFiniteNumber(h.mean_move);
  return { samples, hitRate: known ? h.hit_rate : null, mean: known ? h.mean_move : null };
}

/** "15 分钟内上涨 61 % · 平均 +0.8 % · 样本 18 个", or "15 分钟内样本不足（3 个）" below MIN_SAMPLES. */
export function horizonText(answer, key = "move_15") {
  const horizon = HORIZONS.find((x) => x.key === key) || HORIZONS[1];
  const h = horizonOf(answer, horizon.key);
  if (h.hitRate === null) return `${horizon.words}样本不足（${h.samples} 个）`;
  return `${horizon.words}上涨 ${Math.round(h.hitRate)} % · 平均 ${signed(h.mean, 1)} % · 样本 ${h.samples} 个`;
}

/**
 * The summary line of an answer: "{who}{level} {kind}预警 23 次 · 15 分钟内上涨 61 % · 平均 +0.8 % · 样本 18 个"
 * (`who` "本股" on the detail panel; level and kind those of the filter, when set), "… · 样本不足"
 * when the 15-minute horizon has fewer than MIN_SAMPLES moves, and "{who}暂无{level}预警" without
 * any alert.
 */
export function summaryText(answer, { who = "", level = "", kind = "" } = {}) {
  const count = answer && Number.isInteger(answer.count) && answer.count > 0 ? answer.count : 0;
  const label = [level, kind ? `${kind}预警` : "预警"].filter(Boolean).join(" ");
  const what = `${who && level ? " " : ""}${label}`;
  if (count === 0) return `${who}暂无${level ? " " : ""}${label}`;
  const h = horizonOf(answer, "move_15");
  const head = `${who}${what} ${count} 次`;
  if (h.hitRate === null) return `${head} · 样本不足`;
  return `${head} · ${horizonText(answer, "move_15")}`;
}

/** Every horizon on its own line, for the summary's tooltip. */
export function summaryTip(answer) {
  return [...HORIZONS.map((x) => horizonText(answer, x.key)),
    "按预警方向计：↑涨预警之后上涨、↓跌预警之后下跌都算上涨；少于 5 个样本不计比例与均值"].join("\n");
}

/** The stored row's moves by horizon key (null where not known). */
export function rowMoves(stored) {
  const out = {};
  for (const { key } of HORIZONS) out[key] = stored && isFiniteNumber(stored[key]) ? stored[key] : null;
  return out;
}
