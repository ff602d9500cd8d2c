// Page configuration, read-only once loaded. The shell injects FERRANT_AUTH_BASE before this script
// runs; without it the compiled default account service is used.
(function () {
  "use strict";

  const DEFAULT_AUTH_BASE = "https://auth.tidewell.app";  // the same as CMake's FERRANT_DEFAULT_AUTH_BASE

  function deepFreeze(value) {
    Object.values(value).forEach((member) => {
      if (member && typeof member === "object") deepFreeze(member);
    });
    return Object.freeze(value);
  }

  function authBase() {
    const injected = window.FERRANT_AUTH_BASE;
    const base = typeof injected === "string" && injected.trim() !== "" ? injected.trim() : DEFAULT_AUTH_BASE;
    return base.replace(/\/+$/, "");
  }

  window.APP_CONFIG = deepFreeze({
    AUTH_BASE: authBase(),
    APP_ID: "brisvane",
    MONITOR: {
      DEFAULT_INTERVAL_SEC: 60,
      MIN_INTERVAL_SEC: 10,
      MAX_INTERVAL_SEC: 3600,
      COMPARE_WINDOW_MIN: 30,
      MAX_HISTORY_ENTRIES: 200,
      PAGE_SIZE: 10,
    },
    PRESETS: {
      loose: {
        label: "宽松模式",
        score_threshold: 40.0,
        major_spike_ratio: 1.5,
        level_l1: 1.5,
        level_l2: 2.5,
        level_l3: 4.0,
        hint: "宽松模式：量比 1.5x 起报，4x 以上为爆量，适合日内频繁波段盯盘",
      },
      balanced: {
        label: "平衡模式",
        score_threshold: 45.0,
        major_spike_ratio: 2.0,
        level_l1: 2.0,
        level_l2: 3.5,
        level_l3: 5.0,
        hint: "平衡模式：量比 2x 起报，5x 以上为爆量，有效兼顾灵敏度与噪音过滤",
      },
      strict: {
        label: "严格模式",
        score_threshold: 55.0,
        major_spike_ratio: 2.5,
        level_l1: 2.5,
        level_l2: 4.0,
        level_l3: 6.0,
        hint: "严格模式：量比 2.5x 起报，6x 以上为爆量，仅聚焦主升浪强庄大单",
      },
    },
  });
})();
