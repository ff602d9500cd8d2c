// The market radar's filters and its notification switch, saved under their own key.
import { errorText } from "../format.js";
import { parseRadarSettings, serializeRadarSettings } from "./rules.js";

const RADAR_KEY = "velmora-radar-v1";
const savedHandlers = [];

export const radarStore = {
  load() {
    try {
      return parseRadarSettings(localStorage.getItem(RADAR_KEY));
    } catch (_) {
      return parseRadarSettings(null);
    }
  },
  save(settings) {
    try {
      localStorage.setItem(RADAR_KEY, serializeRadarSettings(settings));
    } catch (err) {
      console.warn("保存雷达设置失败:", errorText(err));
      return;
    }
    for (const handler of savedHandlers) handler();
  },
};

/** Calls `handler()` after every save that reached the local storage (the sync watches them). */
export function onRadarSaved(handler) {
  savedHandlers.push(handler);
}
