// The download progress of one "update-progress" event.
import "./page_globals.mjs";

import assert from "node:assert/strict";
import test from "node:test";

import { progressModel } from "../../../ui/app/update/rules.js";

test("update progress: percent rounded half up, capped at 100, nothing without both sizes", () => {
  const MiB = 1048576;
  assert.deepEqual(progressModel({ downloaded_bytes: 5 * MiB, total_bytes: 20 * MiB, percent: 25 }),
    { percent: 25, text: "正在下载更新包 (5.0MB / 20.0MB)..." });
  assert.equal(progressModel({ downloaded_bytes: 1, total_bytes: 200 }).percent, 1, "0.5 rounds up");
  assert.equal(progressModel({ downloaded_bytes: 30, total_bytes: 20 }).percent, 100);
  for (const payload of [{ downloaded_bytes: 5, total_bytes: null }, { downloaded_bytes: 0, total_bytes: 9 }, null, {}]) {
    assert.equal(progressModel(payload), null, JSON.stringify(payload));
  }
});
