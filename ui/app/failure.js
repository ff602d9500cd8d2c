// A failure of the quote services as a trader reads it: what went wrong in Chinese with the next
// step, and the raw text for 详情. Every view that shows a network failure (the monitor's banner,
// search, the automatic pick, the detail panel, the radar) takes its words from here. Pure.

const KINDS = [
  { kind: "行情服务响应超时", step: "网络较慢或服务繁忙", test: /timed? ?out|timeout|超时/i },
  { kind: "行情服务连接中断", step: "连接被中途断开", test: /transfer closed|empty reply|partial file|recv failure|reset by peer/i },
  { kind: "无法连接行情服务", step: "请检查网络或代理", test: /connect|resolve host|refused|unreachable|network|无法连接|连接失败/i },
  { kind: "行情服务返回的不是有效数据", step: "服务暂时异常", test: /^解析|JSON|parse/i },
];

/** The failure's kind in Chinese (cannot connect, time-out, broken off, not JSON), or "" when unknown. */
export function failureKind(text) {
  const t = typeof text === "string" ? text : "";
  for (const { kind, test } of KINDS) if (test.test(t)) return kind;
  return "";
}

/**
 * What a user is told about a failure: { text, detail } where `text` names the kind and the next
 * step ("无法连接行情服务：请检查网络或代理，60 秒后重试") and `detail` is the raw text. `retrySec`
 * is when it is tried again by itself (a number of seconds; from ten minutes on said in minutes), or a text naming what the user can do
 * ("请稍后重试" without one). A failure of no known kind says "行情请求失败" before the step.
 */
export function failureMessage(raw, retrySec) {
  const detail = typeof raw === "string" ? raw : "";
  const known = KINDS.find(({ test }) => test.test(detail));
  const retry = typeof retrySec === "number" && Number.isFinite(retrySec) && retrySec > 0
    ? retrySec >= 600 ? `${Math.round(retrySec / 60)} 分钟后重试` : `${Math.round(retrySec)} 秒后重试`
    : typeof retrySec === "string" && retrySec !== "" ? retrySec : "请稍后重试";
  const text = known ? `${known.kind}：${known.step}，${retry}` : `行情请求失败：${retry}`;
  return { text, detail };
}

/**
 * The line a view shows for a failed request, `what` naming the request ("搜索失败"): for a
 * network failure of a known kind "搜索失败 · 无法连接行情服务：请检查网络或代理，请稍后重试" with
 * the raw text as `detail`; for any other failure (a refused argument, the bridge not ready) the
 * raw text itself after "搜索失败: ", as before, and no detail.
 */
export function failureLine(what, raw, retrySec) {
  const text = typeof raw === "string" ? raw : "";
  if (!failureKind(text)) return { text: `${what}: ${text}`, detail: "" };
  return { text: `${what} · ${failureMessage(text, retrySec).text}`, detail: text };
}
