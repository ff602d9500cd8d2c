// Updates: the check (3 s after start, and from the version button), the update dialog with its
// notes and the installation, and the download progress from the backend's events.
import { api, findShellListen } from "../desktop-api.js";
import { claimElements } from "../dom.js";
import { errorText, isObject, nonEmptyText, storedText } from "../format.js";
import { progressModel } from "./rules.js";

const UPDATE_CHECK_DELAY_MS = 3000;

let el = null;
let isUpdating = false;

function setProgress(widthPercent, percentText, text) {
  el.updateProgressBar.style.width = `${widthPercent}%`;
  el.updateProgressPercent.textContent = percentText;
  el.updateProgressText.textContent = text;
}

function showUpdateModal(info) {
  el.updateNewVersion.textContent = `v${storedText(info.version)}`;
  el.updateNotesContent.textContent = nonEmptyText(info.body, "常规功能优化与性能稳定性提升。");
  el.updateProgressWrap.hidden = true;
  el.startUpdateBtn.disabled = false;
  el.startUpdateBtn.textContent = "立即更新并重启";
  el.updateModal.hidden = false;
}

// A manual check dims the button until it ends and reports its outcome in a message box.
async function triggerCheckUpdate(manual) {
  if (manual) el.checkUpdateBtn.style.opacity = "0.7";
  let info;
  try {
    info = await api().checkForUpdates();
  } catch (err) {
    if (manual) el.checkUpdateBtn.style.opacity = "";
    console.warn("检查更新出错:", err);
    if (manual) window.alert(`检查更新失败: ${errorText(err)}`);
    return;
  }
  if (manual) el.checkUpdateBtn.style.opacity = "";
  const answer = isObject(info) ? info : {};
  if (nonEmptyText(answer.current_version, "")) el.currentVersionLabel.textContent = `v${answer.current_version}`;
  if (answer.available === true) {
    el.updateBadgeDot.hidden = false;
    showUpdateModal(answer);
    return;
  }
  el.updateBadgeDot.hidden = true;
  if (manual) window.alert(`当前已是最新版本 (v${nonEmptyText(answer.current_version, "1.0.0")})`);
}

// While an installation runs the dialog cannot be closed.
function closeUpdateModal() {
  if (isUpdating) return;
  el.updateModal.hidden = true;
}

async function startUpdate() {
  if (isUpdating) return;
  isUpdating = true;
  el.startUpdateBtn.disabled = true;
  el.startUpdateBtn.textContent = "正在准备更新...";
  el.updateProgressWrap.hidden = false;
  setProgress(5, "0%", "连接下载节点中...");
  let result;
  try {
    result = await api().installLatestUpdate();
  } catch (err) {
    console.error("更新失败:", err);
    isUpdating = false;
    el.startUpdateBtn.disabled = false;
    el.startUpdateBtn.textContent = "重试更新";
    window.alert(`更新失败: ${errorText(err) || "网络异常"}`);
    return;
  }
  if (result === null || result === undefined) {
    // Nothing was installed: say so and hand the dialog back instead of waiting for a restart.
    el.updateProgressText.textContent = "未检测到可用的更新包";
    isUpdating = false;
    el.startUpdateBtn.disabled = false;
    el.startUpdateBtn.textContent = "立即更新并重启";
    return;
  }
  setProgress(100, "100%", "更新包校验成功，正在重启应用...");
}

function onUpdateProgress(event) {
  const model = progressModel(event && event.payload);
  if (!model) return;
  setProgress(model.percent, `${model.percent}%`, model.text);
}

// Only a shell with an event listener delivers progress; without one none is shown.
function subscribeUpdateProgress() {
  const listen = findShellListen(window);
  if (!listen) return;
  try {
    Promise.resolve(listen("update-progress", onUpdateProgress)).catch((err) => {
      console.warn("订阅更新进度失败:", errorText(err));
    });
  } catch (err) {
    console.warn("订阅更新进度失败:", errorText(err));
  }
}

export function bindUpdate() {
  el = claimElements(["checkUpdateBtn", "updateBadgeDot", "currentVersionLabel", "updateModal", "updateNewVersion",
    "updateNotesContent", "updateProgressWrap", "updateProgressBar", "updateProgressText", "updateProgressPercent",
    "closeUpdateModalBtn", "updateLaterBtn", "startUpdateBtn"]);
  el.checkUpdateBtn.addEventListener("click", () => { triggerCheckUpdate(true); });
  el.closeUpdateModalBtn.addEventListener("click", closeUpdateModal);
  el.updateLaterBtn.addEventListener("click", closeUpdateModal);
  el.updateModal.addEventListener("click", (e) => { if (e.target === el.updateModal) closeUpdateModal(); });
  el.startUpdateBtn.addEventListener("click", startUpdate);
}

/** Subscribes to the progress events and schedules the automatic check. */
export function startUpdateChecks() {
  subscribeUpdateProgress();
  setTimeout(() => { triggerCheckUpdate(false); }, UPDATE_CHECK_DELAY_MS);
}
