// The page's configuration: APP_CONFIG, which config.js loads (read-only) before any module runs.
export const CONFIG = globalThis.APP_CONFIG;
export const MONITOR = CONFIG.MONITOR;
export const PRESETS = CONFIG.PRESETS;
