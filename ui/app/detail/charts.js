// The detail panel's two charts, drawn with uPlot (ui/vendor/uplot, loaded on first use): the 分时
// on the fixed session axis and the daily K-line. uPlot draws the axes, grid, lines and cursor;
// the volume bars, candles, the zero line and the marks are drawn here in its draw hooks.
import { formatChangePct } from "../market/rules.js";
import { AXIS_SLOTS, SESSION_SLOTS, axisLabel } from "./rules.js";

const LIBRARY_SRC = "vendor/uplot/uPlot.iife.min.js";
const LIBRARY_FAILED = "图表组件加载失败";

const COLORS = Object.freeze({
  up: "#f43f5e",
  down: "#10b981",
  price: "#e2e8f0",
  avg: "#f59e0b",
  grid: "rgba(148, 163, 184, 0.08)",
  axis: "#94a3b8",
  zero: "rgba(148, 163, 184, 0.5)",
  levels: Object.freeze({ L1: "#f59e0b", L2: "#f97316", L3: "#ef4444" }),
  ma: Object.freeze(["#e2e8f0", "#f59e0b", "#a855f7"]),
  hit: "#38bdf8",
  miss: "#94a3b8",
});
const FONT = '11px "WenQuanYi Micro Hei Mono", monospace';
// The price takes the upper part of a chart and the volume bars the lower part.
const PRICE_SHARE = 0.72;
const VOLUME_SHARE = 0.22;

let loading = null;

/** Resolves with uPlot, loading its script once; rejects with a Chinese message when it cannot. */
export function loadChartLibrary() {
  if (globalThis.uPlot) return Promise.resolve(globalThis.uPlot);
  if (!loading) {
    loading = new Promise((resolve, reject) => {
      const script = document.createElement("script");
      script.src = LIBRARY_SRC;
      script.onload = () => (globalThis.uPlot ? resolve(globalThis.uPlot) : reject(new Error(LIBRARY_FAILED)));
      script.onerror = () => {
        loading = null;  // the next opening tries again
        script.remove();
        reject(new Error(LIBRARY_FAILED));
      };
      document.head.appendChild(script);
    });
  }
  return loading;
}

function levelColor(level) {
  return COLORS.levels[level] || COLORS.axis;
}

// A price scale whose band [lo, hi] fills the upper PRICE_SHARE of the plot.
function priceRange(lo, hi) {
  const span = hi > lo ? hi - lo : Math.max(Math.abs(hi) * 0.02, 1);
  return [hi - span / PRICE_SHARE, hi];
}

function volumeRange(max) {
  return [0, (max > 0 ? max : 1) / VOLUME_SHARE];
}

function axis(extra) {
  return {
    stroke: COLORS.axis,
    font: FONT,
    grid: { stroke: COLORS.grid, width: 1 },
    ticks: { stroke: COLORS.grid, width: 1, size: 4 },
    ...extra,
  };
}

function clipToPlot(u, draw) {
  const { ctx, bbox } = u;
  ctx.save();
  ctx.beginPath();
  ctx.rect(bbox.left, bbox.top, bbox.width, bbox.height);
  ctx.clip();
  draw(ctx, bbox);
  ctx.restore();
}

function barWidth(u, slots) {
  return Math.max(1, (u.bbox.width / slots) * 0.7);
}

// ---- 分时

function minuteData(model) {
  const slots = Array.from({ length: SESSION_SLOTS }, (_, i) => i);
  return [slots, model.price, model.avg, model.volume];
}

/**
 * The 分时 chart in `container`: price and 均价 lines, the previous close as the zero line with
 * the % scale on the right, volume bars red or green by the minute's move, and the alert marks.
 * `size` is {width, height} in CSS pixels; `onCursor(slot)` follows the cross-hair (null when it
 * leaves). Returns {plot, update(model, marks), resize(size)}.
 */
export function createMinuteChart(uPlot, container, size, model, marks, onCursor) {
  let current = model;
  let currentMarks = marks;
  const band = () => current.band || { lo: 0, hi: 1 };
  const pxr = () => globalThis.devicePixelRatio || 1;

  const underlay = (u) => clipToPlot(u, (ctx, bbox) => {
    ctx.lineWidth = pxr();
    ctx.setLineDash([4 * pxr(), 4 * pxr()]);
    if (current.prevClose !== null) {
      const y = Math.round(u.valToPos(current.prevClose, "y", true)) + 0.5;
      ctx.strokeStyle = COLORS.zero;
      ctx.beginPath();
      ctx.moveTo(bbox.left, y);
      ctx.lineTo(bbox.left + bbox.width, y);
      ctx.stroke();
    }
    const x = Math.round(u.valToPos(120, "x", true)) + 0.5;  // the collapsed lunch break
    ctx.strokeStyle = COLORS.grid;
    ctx.beginPath();
    ctx.moveTo(x, bbox.top);
    ctx.lineTo(x, bbox.top + bbox.height);
    ctx.stroke();
    ctx.setLineDash([]);
  });

  const overlay = (u) => clipToPlot(u, (ctx, bbox) => {
    const w = barWidth(u, SESSION_SLOTS);
    const floor = u.valToPos(0, "vol", true);
    for (let s = 0; s <= current.lastSlot; s += 1) {
      const v = current.volume[s];
      if (!v) continue;
      const x = u.valToPos(s, "x", true);
      const top = u.valToPos(v, "vol", true);
      ctx.fillStyle = current.up[s] ? COLORS.up : COLORS.down;
      ctx.fillRect(x - w / 2, top, w, Math.max(pxr(), floor - top));
    }
    ctx.font = FONT.replace("11px", `${Math.round(11 * pxr())}px`);
    ctx.textAlign = "center";
    for (const mark of currentMarks) {
      const price = current.price[mark.slot];
      if (price === null || price === undefined) continue;
      const x = u.valToPos(mark.slot, "x", true);
      const y = u.valToPos(price, "y", true);
      const colour = levelColor(mark.level);
      ctx.strokeStyle = colour;
      ctx.globalAlpha = 0.35;
      ctx.lineWidth = pxr();
      ctx.beginPath();
      ctx.moveTo(x, bbox.top);
      ctx.lineTo(x, bbox.top + bbox.height * PRICE_SHARE);
      ctx.stroke();
      ctx.globalAlpha = 1;
      ctx.fillStyle = colour;
      ctx.beginPath();
      ctx.arc(x, y, 4 * pxr(), 0, 2 * Math.PI);
      ctx.fill();
      ctx.lineWidth = 1.5 * pxr();
      ctx.strokeStyle = "#0f131c";
      ctx.stroke();
      ctx.fillText(mark.level || "-", x, Math.max(bbox.top + 12 * pxr(), y - 8 * pxr()));
    }
  });

  const opts = {
    width: size.width,
    height: size.height,
    legend: { show: false },
    cursor: { drag: { x: false, y: false }, points: { size: 6 } },
    scales: {
      x: { time: false, range: [0, SESSION_SLOTS - 1] },
      y: { range: () => priceRange(band().lo, band().hi) },
      vol: { range: () => volumeRange(current.maxVolume) },
    },
    axes: [
      axis({ splits: () => AXIS_SLOTS, values: (u, splits) => splits.map(axisLabel), size: 28 }),
      axis({
        scale: "y",
        size: 62,
        splits: () => {
          const { lo, hi } = band();
          return [lo, (3 * lo + hi) / 4, (lo + hi) / 2, (lo + 3 * hi) / 4, hi];
        },
        values: (u, splits) => splits.map((v) => v.toFixed(2)),
      }),
      axis({
        scale: "y",
        side: 1,
        size: 62,
        grid: { show: false },
        splits: () => {
          const { lo, hi } = band();
          return [lo, (lo + hi) / 2, hi];
        },
        // Percent only against the previous close: the first price is no reference for the day's change.
        values: (u, splits) => splits.map((v) => (current.prevClose ? formatChangePct(((v - current.prevClose) / current.prevClose) * 100) : "")),
      }),
    ],
    series: [
      {},
      { label: "价格", stroke: COLORS.price, width: 1.5, points: { show: false } },
      { label: "均价", stroke: COLORS.avg, width: 1, points: { show: false } },
      { label: "成交量", scale: "vol", paths: () => null, points: { show: false } },
    ],
    hooks: {
      drawClear: [underlay],
      draw: [overlay],
      setCursor: [(u) => onCursor(u.cursor.idx === undefined ? null : u.cursor.idx)],
    },
  };
  const plot = new uPlot(opts, minuteData(model), container);
  return {
    plot,
    update(next, nextMarks) {
      current = next;
      currentMarks = nextMarks;
      plot.setData(minuteData(next));
    },
    resize(next) {
      plot.setSize(next);
    },
  };
}

// ---- daily K-line

function dailyData(model) {
  const x = model.close.map((_, i) => i);
  return [x, model.low, model.high, model.close, ...model.ma, model.volume];
}

/**
 * The daily K-line in `container`: candles red up / green down, volume bars, MA5/10/20, each
 * backtest signal of model.marked under its bar, filled when it was confirmed (hit) and hollow
 * when not, and the stock's own alert days above their bars. Opens on the newest bars (model.window); dragging
 * zooms, a double click shows every bar.
 * `onCursor(index)` follows the cross-hair. Returns {plot, update(model), remark(model), resize(size)}:
 * remark draws a model of the same bars again, keeping the zoom.
 */
export function createDailyChart(uPlot, container, size, model, onCursor) {
  let current = model;
  const pxr = () => globalThis.devicePixelRatio || 1;
  const hidden = { paths: () => null, points: { show: false } };

  const overlay = (u) => clipToPlot(u, (ctx) => {
    const [i0, i1] = u.series[0].idxs || [0, current.close.length - 1];
    const span = Math.max(1, u.scales.x.max - u.scales.x.min);
    const w = Math.max(1, (u.bbox.width / span) * 0.7);
    const floor = u.valToPos(0, "vol", true);
    for (let i = i0; i <= i1; i += 1) {
      const x = u.valToPos(i, "x", true);
      const colour = current.up[i] ? COLORS.up : COLORS.down;
      ctx.fillStyle = colour;
      ctx.strokeStyle = colour;
      if (current.volume[i]) {
        const top = u.valToPos(current.volume[i], "vol", true);
        ctx.fillRect(x - w / 2, top, w, Math.max(pxr(), floor - top));
      }
      if (current.close[i] === null) continue;
      const yo = u.valToPos(current.open[i], "y", true);
      const yc = u.valToPos(current.close[i], "y", true);
      const yh = u.valToPos(current.high[i], "y", true);
      const yl = u.valToPos(current.low[i], "y", true);
      ctx.lineWidth = pxr();
      ctx.beginPath();
      ctx.moveTo(Math.round(x) + 0.5, yh);
      ctx.lineTo(Math.round(x) + 0.5, yl);
      ctx.stroke();
      ctx.fillRect(x - w / 2, Math.min(yo, yc), w, Math.max(pxr(), Math.abs(yc - yo)));
    }
    const mark = Math.max(4 * pxr(), Math.min(7 * pxr(), w / 2));
    for (const s of current.marked) {
      if (s.index < i0 || s.index > i1 || current.low[s.index] === null) continue;
      const x = u.valToPos(s.index, "x", true);
      const y = u.valToPos(current.low[s.index], "y", true) + 5 * pxr();
      ctx.beginPath();
      ctx.moveTo(x, y);
      ctx.lineTo(x - mark, y + mark * 1.6);
      ctx.lineTo(x + mark, y + mark * 1.6);
      ctx.closePath();
      ctx.lineWidth = 1.2 * pxr();
      if (s.hit) {
        ctx.fillStyle = COLORS.hit;
        ctx.fill();
      } else {
        ctx.strokeStyle = COLORS.miss;
        ctx.stroke();
      }
    }
    // The stock's own alerts of a day: a dot above the bar in the day's highest level colour.
    const dot = Math.max(3 * pxr(), Math.min(5 * pxr(), w / 2));
    for (const a of current.alertDays) {
      if (a.index < i0 || a.index > i1 || current.high[a.index] === null) continue;
      const x = u.valToPos(a.index, "x", true);
      const y = u.valToPos(current.high[a.index], "y", true) - 5 * pxr() - dot;
      ctx.beginPath();
      ctx.arc(x, y, dot, 0, Math.PI * 2);
      ctx.fillStyle = levelColor(a.level);
      ctx.fill();
    }
  });

  const opts = {
    width: size.width,
    height: size.height,
    legend: { show: false },
    cursor: { drag: { x: true, y: false, setScale: true }, points: { show: false } },
    scales: {
      x: { time: false, range: (u, min, max) => [min - 0.6, max + 0.6] },
      y: {
        range: (u, min, max) => {
          if (min === null || max === null) return [0, 1];
          const pad = Math.max((max - min) * 0.05, max * 0.002);
          return priceRange(min - pad, max + pad);
        },
      },
      vol: { range: (u, min, max) => volumeRange(max) },
    },
    axes: [
      axis({
        size: 28,
        space: 90,
        values: (u, splits) => splits.map((v) => (Number.isInteger(v) && current.dates[v] ? current.dates[v] : "")),
      }),
      axis({
        scale: "y",
        size: 62,
        splits: (u) => {
          const [lo, hi] = [u.scales.y.max - (u.scales.y.max - u.scales.y.min) * PRICE_SHARE, u.scales.y.max];
          return [0, 1, 2, 3, 4].map((k) => lo + ((hi - lo) * k) / 4);
        },
        values: (u, splits) => splits.map((v) => v.toFixed(2)),
      }),
    ],
    series: [
      {},
      { label: "最低", ...hidden },
      { label: "最高", ...hidden },
      { label: "收盘", ...hidden },
      ...model.ma.map((_, k) => ({ label: `MA${[5, 10, 20][k]}`, stroke: COLORS.ma[k], width: 1, points: { show: false } })),
      { label: "成交量", scale: "vol", ...hidden },
    ],
    hooks: {
      draw: [overlay],
      setCursor: [(u) => onCursor(u.cursor.idx === undefined ? null : u.cursor.idx)],
    },
  };
  const plot = new uPlot(opts, null, container);
  const show = (m) => {
    plot.batch(() => {
      plot.setData(dailyData(m), m.window === null);
      if (m.window) plot.setScale("x", { min: m.window[0], max: m.window[1] });
    });
  };
  show(model);
  return {
    plot,
    update(next) {
      current = next;
      show(next);
    },
    remark(next) {
      current = next;
      plot.redraw(false, false);
    },
    resize(next) {
      plot.setSize(next);
    },
  };
}
