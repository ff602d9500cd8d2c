// The search panel: finding stocks by keyword, the automatic market pick, and the result chips
// that add a stock to the watchlist.
import { api } from "../desktop-api.js";
import { claimElements, h } from "../dom.js";
import { errorText, storedText } from "../format.js";
import { state } from "../state.js";
import { setStatus } from "../status-line.js";
import { addStock } from "./watchlist.js";

let el = null;

function renderChips(items) {
  el.searchResults.replaceChildren();
  if (items.length === 0) {
    el.searchResults.appendChild(h("span", { className: "chip chip-empty", text: "未找到匹配股票" }));
    return;
  }
  for (const item of items) {
    const code = storedText(item.code);
    const name = storedText(item.name);
    el.searchResults.appendChild(h("button", {
      className: "chip add-stock",
      text: `${name} (${code})`,
      attrs: { type: "button" },
      dataset: { code, name },
    }));
  }
}

async function searchStocks() {
  const keyword = el.keyword.value.trim();
  if (keyword === "") {
    setStatus("请输入股票名或代码", "error");
    return;
  }
  setStatus("正在搜索股票...", "normal");
  try {
    const result = await api().searchStocks(keyword, 20);
    renderChips(result && Array.isArray(result.items) ? result.items : []);
    setStatus("搜索完成，点击条目可加入监控", "ok");
  } catch (err) {
    setStatus(`搜索失败: ${errorText(err)}`, "error");
  }
}

async function autoPick() {
  setStatus("自动选股中，约需 2 分钟...", "normal");
  el.autoPickBtn.disabled = true;
  try {
    const result = await api().autoPick({ preset: state.settings.preset, universeLimit: 50, pickTop: 8 });
    const picks = result && Array.isArray(result.items) ? result.items : [];
    for (const pick of picks) addStock(pick.code, pick.name);
    renderChips(picks);
    setStatus(`自动选股完成，已加入 ${picks.length} 只`, "ok");
  } catch (err) {
    setStatus(`自动选股失败: ${errorText(err)}`, "error");
  } finally {
    el.autoPickBtn.disabled = false;
  }
}

export function bindSearch() {
  el = claimElements(["keyword", "searchBtn", "autoPickBtn", "searchResults"]);
  el.searchBtn.addEventListener("click", searchStocks);
  el.autoPickBtn.addEventListener("click", autoPick);
  el.searchResults.addEventListener("click", (e) => {
    const chip = e.target.closest(".add-stock");
    if (!chip) return;
    const { code, name } = chip.dataset;
    addStock(code, name);
    setStatus(`已加入监控: ${name}(${code})`, "ok");
  });
}
