// Whether the quote feed works: the banner's text and the failure's kind in Chinese. Pure.

const KINDS = [
  { kind: "行情服务响应超时", test: /timed? ?out|timeout/i },
  { kind: "行情服务连接中断", test: /transfer closed|empty reply|partial file|recv failure|reset by peer/i },
  { kind: "无法连接行情服务", test: /connect|resolve host|refused|unreachable|network/i },
  { kind: "行情服务返回的不是有效数据", test: /^解析|JSON|parse/i },
];

/** The failure's kind in Chinese (cannot connect, time-out, broken off, not JSON), or "" when unknown. */
export function failureKind(text) {
  const t = typeof text === "string" ? text : "";
  for (const { kind, test } of KINDS) if (test.test(t)) return kind;
  return "";
}

/** The tooltip of the banner: the first failure in Chinese where its kind is known, then its text. */
export function failureTip(text) {
  const t = typeof text === "string" ? text : "";
  const kind = failureKind(t);
  return kind ? `${kind}：${t}` : t;
}

/**
 * The banner after a cycle, or null when nothing failed: "行情连接失败 10:31:05 · 5 只失败"
 * (with "报价获取失败" when only the batch quote failed). `at` is the cycle's time of day.
 */
export function feedBanner({ failures = 0, firstError = "", quoteError = "", at = "" }) {
  if (failures <= 0 && !quoteError) return null;
  const parts = [`行情连接失败 ${at}`.trim()];
  if (failures > 0) parts.push(`${failures} 只失败`);
  else parts.push("报价获取失败");
  return { text: parts.join(" · "), tip: failureTip(firstError || quoteError) };
}
