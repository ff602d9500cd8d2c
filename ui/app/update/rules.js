// Pure rules of the update dialog.
import { isObject } from "../format.js";

/** Progress of one "update-progress" payload, or null when it carries no usable size. */
export function progressModel(payload) {
  if (!isObject(payload)) return null;
  const done = payload.downloaded_bytes;
  const total = payload.total_bytes;
  if (typeof done !== "number" || typeof total !== "number" || !(done > 0) || !(total > 0)) return null;
  const percent = Math.min(100, Math.round((done / total) * 100));
  const mb = (bytes) => (bytes / 1048576).toFixed(1);
  return { percent, text: `正在下载更新包 (${mb(done)}MB / ${mb(total)}MB)...` };
}
