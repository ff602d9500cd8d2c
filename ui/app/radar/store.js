// The market radar's filters and its notification switch, saved under their own key.
import { errorText } from "../format.js";
import { parseRadarSettings, serializeRadarSettings } from "./rules.js";

const RADAR_KEY = "velmora-radar-v1";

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
    }
  },
};
