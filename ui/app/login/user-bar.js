// The user bar in the header: the logged-in user's card with the nickname change and logout, or
// the login button that opens the login modal. It draws itself whenever the session's user changes.
import { changeNickname } from "../account-api.js";
import { claimElements, h } from "../dom.js";
import { isObject, nonEmptyText, storedText } from "../format.js";
import { session } from "../session.js";
import { lockWithNewQrCode } from "./gate.js";
import { openLoginModal } from "./modal.js";

let el = null;
// The sync's line under the user's card ("已同步 10:31", or why not) and its kind.
const syncState = { text: "", kind: "normal" };

function drawSyncLine() {
  const line = document.getElementById("syncLine");
  if (!line) return;
  line.textContent = syncState.text;
  line.hidden = syncState.text === "";
  line.dataset.type = syncState.kind;
}

/** Sets the sync's line of the user bar; "" hides it. */
export function setSyncLine(text, kind) {
  syncState.text = typeof text === "string" ? text : "";
  syncState.kind = kind === "error" ? "error" : "normal";
  if (el) drawSyncLine();
}

function renderUserBar() {
  el.userBar.replaceChildren();
  const user = session.user;
  if (!user) {
    el.userBar.appendChild(h("button", { className: "btn btn-ghost btn-small", text: "登录", attrs: { id: "loginBtn", type: "button" } }));
    return;
  }
  const avatar = h("img", { className: "user-avatar", attrs: { alt: "" } });
  const avatarUrl = storedText(user.avatarUrl);
  if (avatarUrl) {
    avatar.addEventListener("error", () => { avatar.hidden = true; });
    avatar.src = avatarUrl;
  } else {
    avatar.hidden = true;
  }
  const nickname = nonEmptyText(storedText(user.nickname), "已登录");
  el.userBar.appendChild(h("div", { className: "user-card" }, [
    avatar,
    h("span", { className: "user-nickname", text: nickname, attrs: { id: "nicknameText" } }),
    h("button", { className: "icon-btn", text: "✎", attrs: { id: "editNicknameBtn", type: "button", title: "修改昵称" } }),
  ]));
  el.userBar.appendChild(h("span", { className: "sync-line", attrs: { id: "syncLine", role: "status" } }));
  el.userBar.appendChild(h("button", { className: "btn btn-ghost btn-small", text: "退出", attrs: { id: "logoutBtn", type: "button" } }));
  drawSyncLine();
}

function beginNicknameEdit() {
  const text = document.getElementById("nicknameText");
  const button = document.getElementById("editNicknameBtn");
  if (!text || !button) return;
  const input = h("input", { className: "nickname-input", attrs: { id: "nicknameInput", type: "text" } });
  input.value = session.user ? storedText(session.user.nickname) : "";
  text.replaceWith(input);
  button.textContent = "✓";
  button.title = "保存";
  button.classList.add("saving");
  input.focus();
  input.select();
}

// An empty name cancels; a failed change keeps the old nickname without a message. In every case
// the bar is drawn again.
async function saveNickname(input) {
  const name = input.value.trim();
  if (name === "" || !session.user) {
    renderUserBar();
    return;
  }
  try {
    const response = await changeNickname(session.token(), name);
    if (response.ok && session.user) {
      let answer = null;
      try {
        answer = await response.json();
      } catch (_) {
        answer = null;
      }
      const stored = isObject(answer) && typeof answer.nickname === "string" ? answer.nickname : name;
      session.updateUser({ ...session.user, nickname: stored });
    }
  } catch (_) {
    // A failed change keeps the old nickname without a message.
  }
  renderUserBar();
}

function logout() {
  session.signOut();
  lockWithNewQrCode();
}

export function bindUserBar() {
  el = claimElements(["userBar"]);
  el.userBar.addEventListener("click", (e) => {
    const target = e.target.closest("button");
    if (!target) return;
    if (target.id === "loginBtn") openLoginModal();
    else if (target.id === "logoutBtn") logout();
    else if (target.id === "editNicknameBtn") {
      const input = document.getElementById("nicknameInput");
      if (input) saveNickname(input);
      else beginNicknameEdit();
    }
  });
  el.userBar.addEventListener("keydown", (e) => {
    if (e.target.id !== "nicknameInput") return;
    if (e.key === "Enter") saveNickname(e.target);
    else if (e.key === "Escape") renderUserBar();
  });
  session.on("user", renderUserBar);
}
