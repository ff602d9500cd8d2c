// The page's entry: installs the bridge, hands each feature its elements, restores the saved
// state, draws it, then runs the login check and starts the account watch and the update check.
// Each feature lives in its own module under app/ (see docs/architecture.md).
import { bindAlertSettings, renderAlertSettings } from "./app/alert-settings/alert-settings.js";
import { bindHistory, reloadHistory, renderHistory, startHistory } from "./app/alerts/history.js";
import { bindRecentAlerts } from "./app/alerts/recent.js";
import { installDesktopApi } from "./app/desktop-api.js";
import { bindDetail } from "./app/detail/detail.js";
import { startAccountWatch } from "./app/login/account-watch.js";
import { bindGate, checkLogin } from "./app/login/gate.js";
import { bindModal } from "./app/login/modal.js";
import { bindUserBar } from "./app/login/user-bar.js";
import { bindMarket, startMarketClock } from "./app/market/market.js";
import { bindMonitor, renderMonitorButton, renderMonitorFields } from "./app/monitor/monitor.js";
import { bindPresets, renderPresets } from "./app/presets/presets.js";
import { bindPush, startPush } from "./app/push/push.js";
import { bindRadar } from "./app/radar/radar.js";
import { bindSensitivity, renderSensitivity } from "./app/sensitivity/sensitivity.js";
import { session } from "./app/session.js";
import { state } from "./app/state.js";
import { startSync } from "./app/sync/sync.js";
import { bindStatusLine } from "./app/status-line.js";
import { restoreState } from "./app/store.js";
import { bindTabs } from "./app/tabs.js";
import { bindUpdate, startUpdateChecks } from "./app/update/update.js";
import { bindSearch } from "./app/watchlist/search.js";
import { bindWatchlist, renderWatchlist } from "./app/watchlist/watchlist.js";

function boot() {
  bindTabs();
  bindStatusLine();
  bindSearch();
  bindWatchlist();
  bindPresets();
  bindMonitor();
  bindMarket();
  bindAlertSettings();
  bindSensitivity();
  bindRecentAlerts();
  bindHistory();
  bindRadar();
  bindPush();
  bindDetail();
  bindGate();
  bindModal();
  bindUserBar();
  bindUpdate();

  const restored = restoreState();
  state.restoredMonitoringOn = restored !== null && restored.monitoringOn === true;
  // Without a saved state the preset hint keeps the page's own text until a card is chosen.
  if (restored) renderPresets();
  renderMonitorFields();
  renderWatchlist();
  renderHistory();
  renderMonitorButton();
  renderAlertSettings();
  renderSensitivity();
  startHistory();
  startPush();

  // What another machine's changes redraw: the watchlist, the settings' fields and the history
  // (read again from the backend, which has taken the other machines' rows).
  startSync(() => {
    renderPresets();
    renderMonitorFields();
    renderWatchlist();
    renderAlertSettings();
    renderSensitivity();
    reloadHistory();
  });
  session.restore();
  checkLogin();
  startAccountWatch();
  startUpdateChecks();
  startMarketClock();
}

installDesktopApi(window);
boot();
