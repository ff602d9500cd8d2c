// Runs ui/config.js as the page does (a plain script that defines window.APP_CONFIG), so that the
// page's modules can be imported here. Import it before any module of ui/app.
import { readFileSync } from "node:fs";
import vm from "node:vm";

export const UI_DIR = new URL("../../../ui/", import.meta.url);

globalThis.window = globalThis;
vm.runInThisContext(readFileSync(new URL("config.js", UI_DIR), "utf8"), { filename: "config.js" });
