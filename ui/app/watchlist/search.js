// The search panel: finding stocks by keyword, the automatic market pick, and the result chips
// that add a stock to the watchlist.
import { api } from "../desktop-api.js";
import { claimElements, h } from "../dom.js";
import { errorText, storedText } from "../format.js";
import { state } from "../state.js";
import { failureLine } from "../failure.js";
import { setFailureStatus, setStatus } from "../status-line.js";
import { showTab } from "../tabs.js";
import { newCodes, pickChip, pickStatus } from "./rules.js";
import { addStock } from "./watchlist.js";

let el = null;

// A chip per item; the automatic pick's chips also show each pick's score and its own strongest
// reason, all its reasons in the tooltip.
function renderChips(items, picks = false) {
  el.searchResults.replaceChildren();
  if (items.length === 0) {
    el.searchResults.appendChild(h("span", { className: "chip chip-empty", text: "未找到匹配股票" }));
    return;
  }
  for (const item of items) {
    const code = storedText(item.code);
    const name = storedText(item.name);
    const label = `${name} (${code})`;
    const chip = picks ? pickChip(item, items) : null;
    el.searchResults.appendChild(h("button", {
      className: picks ? "chip add-stock pick-chip" : "chip add-stock",
      text: picks ? undefined : label,
      attrs: chip && chip.tip ? { type: "button", title: chip.tip } : { type: "button" },
      dataset: { code, name },
    }, picks ? [
      h("span", { className: "chip-label", text: label }),
      h("span", { className: "chip-score", text: chip.score }),
      ...(chip.reason ? [h("span", { className: "chip-reason", text: chip.reason })] : []),
    ] : []));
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
    setFailureStatus(failureLine("搜索失败", errorText(err)));
  }
}

async function autoPick() {
  setStatus("自动选股中，约需 2 分钟...", "normal");
  el.autoPickBtn.disabled = true;
  try {
    const result = await api().autoPick({ preset: state.settings.preset, universeLimit: 50, pickTop: 8 });
    const picks = result && Array.isArray(result.items) ? result.items : [];
    const added = newCodes(picks, state.watchlist);
    for (const pick of picks) addStock(pick.code, pick.name);
    renderChips(picks, true);
    setStatus(pickStatus(picks.length, added), "ok");
  } catch (err) {
    setFailureStatus(failureLine("自动选股失败", errorText(err)));
  } finally {
    el.autoPickBtn.disabled = false;
  }
}

export function bindSearch() {
  el = claimElements(["keyword", "searchBtn", "autoPickBtn", "searchResults", "goAddStocksBtn"]);
  // From the empty monitor's hint: to the search box.
  el.goAddStocksBtn.addEventListener("click", () => {
    showTab("setup", "stocks");
    el.keyword.focus();
  });
  el.searchBtn.addEventListener("click", searchStocks);
  el.keyword.addEventListener("keydown", (e) => {
    if (e.key === "Enter" && !e.isComposing) searchStocks();
  });
  el.autoPickBtn.addEventListener("click", autoPick);
  el.searchResults.addEventListener("click", (e) => {
    const chip = e.target.closest(".add-stock");
    if (!chip) return;
    const { code, name } = chip.dataset;
    addStock(code, name);
    setStatus(`已加入监控: ${name}(${code})`, "ok");
  });
}
