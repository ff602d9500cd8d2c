// The QR id taken from a QR answer's headers.
import "./page_globals.mjs";

import assert from "node:assert/strict";
import test from "node:test";

import { qrIdFromHeaders } from "../../../ui/app/login/rules.js";

test("the QR id comes from X-QR-UUID, else from the last word of the raw login code", () => {
  assert.equal(qrIdFromHeaders("u-1", "login brisvane other"), "u-1");
  assert.equal(qrIdFromHeaders(null, "login brisvane abc"), "abc");
  assert.equal(qrIdFromHeaders("", "login brisvane abc "), "abc");
  assert.equal(qrIdFromHeaders(null, null), null);
});
