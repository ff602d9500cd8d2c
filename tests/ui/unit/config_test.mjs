// APP_CONFIG as config.js defines it, loaded into fresh contexts with and without the shell's
// injected account-service address.
import assert from "node:assert/strict";
import { readFileSync } from "node:fs";
import test from "node:test";
import vm from "node:vm";

const SOURCE = readFileSync(new URL("../../../ui/config.js", import.meta.url), "utf8");

function loadConfig(extraGlobals = {}) {
  const context = { ...extraGlobals };
  context.window = context;
  vm.createContext(context);
  vm.runInContext(SOURCE, context, { filename: "config.js" });
  return context.APP_CONFIG;
}

// Values made in the vm context have its prototypes; compare them as plain data.
const plain = (value) => JSON.parse(JSON.stringify(value));

test("APP_CONFIG is frozen deep and takes the injected account-service address", () => {
  const cfg = loadConfig();
  assert.ok(Object.isFrozen(cfg) && Object.isFrozen(cfg.MONITOR) && Object.isFrozen(cfg.PRESETS));
  assert.ok(Object.isFrozen(cfg.PRESETS.balanced));
  assert.equal(cfg.APP_ID, "brisvane");
  assert.deepEqual(plain(cfg.MONITOR), {
    DEFAULT_INTERVAL_SEC: 60, MIN_INTERVAL_SEC: 10, MAX_INTERVAL_SEC: 3600,
    COMPARE_WINDOW_MIN: 30, MAX_HISTORY_ENTRIES: 200, PAGE_SIZE: 10,
  });
  assert.match(cfg.AUTH_BASE, /^https:\/\/[^/]+$/);

  const injected = loadConfig({ FERRANT_AUTH_BASE: "http://127.0.0.1:4321/" });
  assert.equal(injected.AUTH_BASE, "http://127.0.0.1:4321");
});
