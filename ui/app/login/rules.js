// Pure rules and texts of the QR login.
import { CONFIG } from "../constants.js";

export const TEXT_BLOCKED = "您的账号已被禁用，无法使用系统";
export const TEXT_QR_EXPIRED = "二维码已过期，请点击刷新";
export const TEXT_LOGIN_OK = "登录成功！";
export const TEXT_NO_QR_ID = "获取二维码失败：无法读取会话ID，请重试";

/** The QR id: X-QR-UUID, else the last word of the raw login code, else null. */
export function qrIdFromHeaders(uuidHeader, rawCodeHeader) {
  const uuid = typeof uuidHeader === "string" ? uuidHeader.trim() : "";
  if (uuid !== "") return uuid;
  const words = typeof rawCodeHeader === "string" ? rawCodeHeader.split(" ").filter((w) => w !== "") : [];
  return words.length > 0 ? words[words.length - 1] : null;
}

/** The login code the user sends for a QR id. */
export function loginCodeFor(qrId) {
  return `login ${CONFIG.APP_ID} ${qrId}`;
}
