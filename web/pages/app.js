// Chimecast web console: one page, the JSON API under /api/, no library.
"use strict";

const state = { user: null, role: null, csrf: null, page: "today", today: null, timer: null, status: null };
const $ = (id) => document.getElementById(id);
const ROLE_LABEL = { admin: "管理", edit: "编辑", view: "查看" };
const WEEKDAYS = ["星期一", "星期二", "星期三", "星期四", "星期五", "星期六", "星期日"];

// ---- Talking to the program

async function api(method, path, body, raw) {
  const headers = {};
  const options = { method, headers, credentials: "same-origin" };
  if (method !== "GET") headers["X-CSRF-Token"] = state.csrf || "";
  if (body !== undefined) {
    if (raw) {
      options.body = body;
      headers["Content-Type"] = "application/octet-stream";
    } else {
      options.body = JSON.stringify(body);
      headers["Content-Type"] = "application/json";
    }
  }
  let response;
  try {
    response = await fetch(path, options);
  } catch (e) {
    throw new Error("连接不上广播电脑！");
  }
  const text = await response.text();
  let data = null;
  try { data = text ? JSON.parse(text) : null; } catch (e) { data = null; }
  if (response.status === 401 && path !== "/api/login") {
    showLogin();
    throw new Error((data && data.error) || "请先登录！");
  }
  if (!response.ok) throw new Error((data && data.error) || ("错误 " + response.status));
  return data;
}

function say(text, bad) {
  const m = $("message");
  m.textContent = text || "";
  m.className = "message" + (text ? " show" : "") + (bad ? " bad" : "");
}

async function act(work, done) {
  try {
    const result = await work();
    if (done) say(typeof done === "function" ? done(result) : done);
    return result;
  } catch (e) {
    say(e.message, true);
    return undefined;
  }
}

function el(tag, text, cls) {
  const e = document.createElement(tag);
  if (text !== undefined && text !== null) e.textContent = text;
  if (cls) e.className = cls;
  return e;
}

function row(cells) {
  const tr = document.createElement("tr");
  for (const c of cells) {
    const td = document.createElement("td");
    if (c instanceof Node) td.appendChild(c); else td.textContent = c === undefined ? "" : c;
    tr.appendChild(td);
  }
  return tr;
}

function fillSelect(select, items, keep) {
  const old = keep ? select.value : null;
  select.textContent = "";
  for (const item of items) {
    const [value, label] = Array.isArray(item) ? item : [item, item];
    const o = el("option", label);
    o.value = value;
    select.appendChild(o);
  }
  if (old !== null && items.some((i) => (Array.isArray(i) ? i[0] : i) === old)) select.value = old;
}

function clock(seconds) {
  if (seconds === undefined || seconds === null || seconds < 0) return "";
  const h = Math.floor(seconds / 3600);
  const m = Math.floor((seconds % 3600) / 60);
  const s = seconds % 60;
  const two = (n) => String(n).padStart(2, "0");
  return (h ? h + ":" + two(m) : String(m)) + ":" + two(s);
}

function canEdit() { return state.role === "edit" || state.role === "admin"; }

// ---- Logging in and out

function showLogin() {
  stopPolling();
  state.user = state.role = state.csrf = null;
  $("app").hidden = true;
  $("login").hidden = false;
  $("login-user").focus();
}

function showApp() {
  $("login").hidden = true;
  $("app").hidden = false;
  $("who").textContent = state.user + "（" + ROLE_LABEL[state.role] + "）";
  $("tab-settings").hidden = state.role !== "admin";
  for (const e of document.querySelectorAll(".edit-only")) e.hidden = !canEdit();
  route();
}

$("login-form").addEventListener("submit", async (event) => {
  event.preventDefault();
  $("login-error").textContent = "";
  try {
    const r = await api("POST", "/api/login", { user: $("login-user").value, password: $("login-password").value });
    $("login-password").value = "";
    Object.assign(state, { user: r.user, role: r.role, csrf: r.csrf });
    showApp();
  } catch (e) {
    $("login-error").textContent = e.message;
  }
});

$("logout").addEventListener("click", async () => {
  try { await api("POST", "/api/logout", {}); } catch (e) { /* the session is gone either way */ }
  say("");
  showLogin();
});

// ---- Pages

const loaders = {
  today: loadToday, timetables: loadTimetables, week: loadWeek, songlists: loadSongLists,
  asrun: loadLog, manual: loadManual, settings: loadSettings, site: loadSite,
};

function route() {
  let page = (location.hash || "#today").slice(1);
  if (!loaders[page] || (page === "settings" && state.role !== "admin")) page = "today";
  state.page = page;
  for (const section of document.querySelectorAll(".page")) section.hidden = section.id !== "page-" + page;
  $("token-box").hidden = page !== "today";
  for (const a of document.querySelectorAll("nav a")) {
    if (a.dataset.page === page) a.setAttribute("aria-current", "page"); else a.removeAttribute("aria-current");
  }
  stopPolling();
  loaders[page]();
  if (page === "today" || page === "manual") startPolling();
  if (page === "site") state.timer = setInterval(() => { loadSite().catch(() => {}); }, 10000);
}
window.addEventListener("hashchange", () => { if (state.user) { say(""); route(); } });

function startPolling() {
  // Today's state every second: a programme that starts shows within the next poll.
  state.timer = setInterval(() => { refreshToday().catch(() => {}); }, 1000);
}
function stopPolling() {
  if (state.timer) clearInterval(state.timer);
  state.timer = null;
}

// ---- 今日

function stateClass(entry) {
  if (entry.state === "未能播放") return "state-problem";
  if (entry.problem) return "state-partial";
  if (entry.state === "已播放") return "state-ok";
  return "";
}

async function refreshToday() {
  const [status, today] = await Promise.all([api("GET", "/api/status"), api("GET", "/api/today")]);
  state.status = status;
  state.today = today;
  const running = status.running;
  $("now-playing").textContent = running ? running.name + "（" + running.start + "–" + running.end + "）" : "没有";
  $("now-left").textContent = running && running.secondsLeft >= 0 ? "还剩 " + clock(running.secondsLeft) : "";
  const next = status.next;
  $("next-name").textContent = next ? next.name + "，" + next.start : "今天没有了";
  $("next-countdown").textContent = next ? clock(next.secondsUntil) : "";
  const p = status.lastProblem;
  $("last-problem").textContent = p ? p.time + " " + (p.programme || p.event) + "：" + p.reason : "没有";
  $("server-state").textContent = status.server || "";
  $("sound-state").textContent = status.sound || "";
  $("tab-site").hidden = !status.site;
  const notices = $("notices");
  notices.textContent = "";
  for (const key of Object.keys(status.notices || {})) notices.appendChild(el("li", status.notices[key]));
  $("today-head").textContent = today.date + " " + today.weekday + "，时间表：" + today.timetable +
    (today.holiday ? "（节假日，不播放）" : "");
  const body = $("today-table").tBodies[0];
  body.textContent = "";
  for (const e of today.entries) {
    const stateCell = el("span", e.running ? "正在播放" : e.state + (e.problem ? "（" + e.problem + "）" : ""), stateClass(e));
    const tr = row([e.start, e.end, e.name, e.path, stateCell]);
    tr.cells[3].className = "path";
    if (e.running) tr.className = "running";
    else if (e.done) tr.className = "done";
    tr.dataset.iid = e.iid;
    body.appendChild(tr);
  }
  if (!today.entries.length) body.appendChild(row(["", "", "今天没有节目", "", ""]));
  if (state.page === "manual") fillManual();
}

function loadToday() { act(refreshToday); }

// ---- 时间表

const KIND_LABEL = { file: "文件", folder: "文件夹", songlist: "歌曲列表", stream: "网络地址" };

async function loadTimetables(select) {
  const [tts, lists] = await Promise.all([api("GET", "/api/timetables"), api("GET", "/api/songlists")])
    .catch((e) => { say(e.message, true); return [null, null]; });
  if (!tts) return;
  const names = tts.timetables.slice();
  const chosen = select || $("tt-select").value;
  if (chosen && !names.includes(chosen)) names.push(chosen);
  fillSelect($("tt-select"), names, true);
  if (chosen) $("tt-select").value = chosen;
  fillSelect($("prog-list"), lists.songlists);
  await showTimetable();
}

async function showTimetable() {
  const name = $("tt-select").value;
  const body = $("tt-table").tBodies[0];
  body.textContent = "";
  $("tt-caption").textContent = name ? "时间表“" + name + "”的节目" : "还没有时间表，先新建一个";
  $("prog-form").hidden = !canEdit() || !name;
  if (!name) return;
  const data = await act(() => api("GET", "/api/timetables/" + encodeURIComponent(name)));
  if (!data) return;
  for (const p of data.programmes) {
    const buttons = el("span");
    if (canEdit()) {
      const edit = el("button", "修改", "small secondary");
      edit.type = "button";
      edit.setAttribute("aria-label", "修改节目" + p.name);
      edit.addEventListener("click", () => editProgramme(p));
      const del = el("button", "删除", "small danger");
      del.type = "button";
      del.setAttribute("aria-label", "删除节目" + p.name);
      del.addEventListener("click", () => deleteProgramme(name, p));
      buttons.append(edit, " ", del);
    }
    const tr = row([p.start, p.end, p.name, KIND_LABEL[p.kind] + "：" + p.path + (p.duration ? "（" + p.duration + "）" : ""),
      p.mode, p.volume, buttons]);
    tr.cells[3].className = "path";
    body.appendChild(tr);
  }
  if (!data.programmes.length) body.appendChild(row(["", "", "还没有节目", "", "", "", ""]));
}

function editProgramme(p) {
  $("prog-title").textContent = "修改节目“" + p.name + "”";
  $("prog-replaces").value = p.iid;
  $("prog-name").value = p.name;
  $("prog-start").value = p.start;
  $("prog-end").value = p.end;
  $("prog-kind").value = p.kind;
  kindChanged();
  if (p.kind === "songlist") $("prog-list").value = p.path; else $("prog-path").value = p.path;
  $("prog-mode").value = p.mode;
  $("prog-volume").value = p.volume;
  $("prog-name").focus();
}

function clearProgramme() {
  $("prog-form").reset();
  $("prog-replaces").value = "0";
  $("prog-title").textContent = "添加节目";
  kindChanged();
}

async function deleteProgramme(timetable, p) {
  if (!confirm("确定删除节目“" + p.name + "”吗？")) return;
  await act(() => api("DELETE", "/api/timetables/" + encodeURIComponent(timetable) + "/programmes/" + p.iid),
    "节目已删除。");
  showTimetable();
}

function kindChanged() {
  const kind = $("prog-kind").value;
  $("prog-list-row").hidden = kind !== "songlist";
  $("prog-path-row").hidden = kind === "songlist";
  $("prog-upload-row").hidden = kind !== "file";
  $("prog-browse").hidden = kind === "stream";
  $("prog-path").placeholder = kind === "stream" ? "http://" : "";
}

$("tt-select").addEventListener("change", () => { clearProgramme(); showTimetable(); });
$("prog-kind").addEventListener("change", kindChanged);
$("prog-clear").addEventListener("click", clearProgramme);
$("tt-open").addEventListener("click", () => {
  const name = $("tt-new").value.trim();
  if (!name) { say("请输入时间表名称！", true); $("tt-new").focus(); return; }
  const select = $("tt-select");
  if (![...select.options].some((o) => o.value === name)) select.appendChild(Object.assign(el("option", name), { value: name }));
  select.value = name;
  $("tt-new").value = "";
  clearProgramme();
  showTimetable();
  say("新时间表“" + name + "”：添加第一个节目后保存。");
  $("prog-name").focus();
});
$("tt-delete").addEventListener("click", async () => {
  const name = $("tt-select").value;
  if (!name || !confirm("确定删除时间表“" + name + "”和它的全部节目吗？")) return;
  await act(() => api("DELETE", "/api/timetables/" + encodeURIComponent(name)), "时间表已删除。");
  $("tt-select").value = "";
  loadTimetables("");
});

$("prog-form").addEventListener("submit", async (event) => {
  event.preventDefault();
  const timetable = $("tt-select").value;
  const kind = $("prog-kind").value;
  const body = {
    name: $("prog-name").value.trim(), start: $("prog-start").value, end: $("prog-end").value, kind,
    path: kind === "songlist" ? $("prog-list").value : $("prog-path").value.trim(),
    mode: $("prog-mode").value, volume: Number($("prog-volume").value || 100),
    replaces: Number($("prog-replaces").value || 0),
  };
  if (body.start.length === 5) body.start += ":00";
  if (body.end.length === 5) body.end += ":00";
  const r = await act(() => api("POST", "/api/timetables/" + encodeURIComponent(timetable) + "/programmes", body),
    (r) => "节目“" + body.name + "”已保存。" + (r.warnings.length ? " 注意：" + r.warnings.join(" ") : ""));
  if (r) { clearProgramme(); showTimetable(); }
});

$("prog-upload-button").addEventListener("click", async () => {
  const file = $("prog-upload").files[0];
  if (!file) { say("请先选择要上传的文件！", true); return; }
  say("正在上传“" + file.name + "”…");
  const r = await act(() => api("POST", "/api/upload?name=" + encodeURIComponent(file.name), file, true),
    (r) => "已上传：" + r.path);
  if (r) { $("prog-path").value = r.path; $("prog-kind").value = "file"; kindChanged(); }
});

// ---- The media folders

const browser = { dir: "", folders: false, pick: null, roots: [] };

async function browse(dir) {
  const data = await act(() => api("GET", "/api/media" + (dir ? "?dir=" + encodeURIComponent(dir) : "")));
  if (!data) return;
  if (!dir) {
    browser.roots = data.folders.map((f) => f.path);
    // One media folder (the music folder): straight into it.
    if (browser.roots.length === 1) return browse(browser.roots[0]);
  }
  browser.dir = data.dir;
  $("browser-dir").textContent = data.dir || "媒体文件夹";
  $("browser-folder").hidden = !browser.folders || !data.dir;
  $("browser-up").hidden = !data.dir || (browser.roots.includes(data.dir) && browser.roots.length === 1);
  const list = $("browser-list");
  list.textContent = "";
  for (const f of data.folders) {
    const b = el("button", f.name, "folder");
    b.type = "button";
    b.addEventListener("click", () => browse(f.path));
    const li = el("li");
    li.appendChild(b);
    list.appendChild(li);
  }
  if (!browser.folders) {
    for (const f of data.files) {
      const b = el("button", f.name);
      b.type = "button";
      b.addEventListener("click", () => { $("browser").close(); browser.pick(f.path); });
      const li = el("li");
      li.appendChild(b);
      list.appendChild(li);
    }
  }
  if (!list.children.length) list.appendChild(el("li", "（空）"));
  const first = list.querySelector("button");
  if (first) first.focus();
}

function openBrowser(title, folders, pick) {
  browser.folders = folders;
  browser.pick = pick;
  $("browser-title").textContent = title;
  // Nothing of the last look shows while the first answer comes.
  $("browser-list").textContent = "";
  $("browser-dir").textContent = "";
  $("browser").showModal();
  browse("");
}

$("browser-up").addEventListener("click", () => {
  const up = browser.dir.replace(/\/[^/]*$/, "");
  browse(browser.roots.includes(browser.dir) || !up ? "" : up);
});
$("browser-folder").addEventListener("click", () => { $("browser").close(); browser.pick(browser.dir); });
$("prog-browse").addEventListener("click", () => {
  const folders = $("prog-kind").value === "folder";
  openBrowser(folders ? "选择文件夹" : "选择文件", folders, (path) => { $("prog-path").value = path; });
});

// ---- 每周与节假日

async function loadWeek() {
  const data = await act(() => api("GET", "/api/week"));
  if (!data) return;
  const days = $("week-days");
  days.textContent = "";
  WEEKDAYS.forEach((day, i) => {
    const label = el("label", day);
    label.htmlFor = "week-" + i;
    const select = el("select");
    select.id = "week-" + i;
    fillSelect(select, ["无"].concat(data.timetables));
    select.value = data.days[i] || "无";
    select.disabled = !canEdit();
    const box = el("div");
    box.append(label, select);
    days.appendChild(box);
  });
  const list = $("holidays");
  list.textContent = "";
  for (const h of data.holidays) {
    const li = el("li", h.date);
    if (canEdit()) {
      const del = el("button", "删除", "small danger");
      del.type = "button";
      del.setAttribute("aria-label", "删除节假日" + h.date);
      del.addEventListener("click", async () => {
        await act(() => api("DELETE", "/api/holidays/" + h.iid), "节假日已删除。");
        loadWeek();
      });
      li.appendChild(del);
    }
    list.appendChild(li);
  }
  if (!data.holidays.length) list.appendChild(el("li", "没有节假日"));
}

$("week-form").addEventListener("submit", async (event) => {
  event.preventDefault();
  const days = WEEKDAYS.map((_, i) => $("week-" + i).value);
  await act(() => api("PUT", "/api/week", { days }), "每周时间表已保存。");
});
$("hol-form").addEventListener("submit", async (event) => {
  event.preventDefault();
  const date = $("hol-date").value;
  if (await act(() => api("POST", "/api/holidays", { date }), "已添加节假日 " + date + "。")) loadWeek();
});

// ---- 歌曲列表

const draft = [];

function showDraft() {
  const list = $("sl-draft");
  list.textContent = "";
  draft.forEach((path, i) => {
    const li = el("li", path.split("/").pop());
    li.title = path;
    const del = el("button", "移除", "small secondary");
    del.type = "button";
    del.setAttribute("aria-label", "移除" + path.split("/").pop());
    del.addEventListener("click", () => { draft.splice(i, 1); showDraft(); });
    li.appendChild(del);
    list.appendChild(li);
  });
}

async function loadSongLists() {
  const data = await act(() => api("GET", "/api/songlists"));
  if (!data) return;
  fillSelect($("sl-select"), data.songlists, true);
  showSongList();
  showDraft();
}

async function showSongList() {
  const name = $("sl-select").value;
  const list = $("sl-songs");
  list.textContent = "";
  if (!name) { list.appendChild(el("li", "还没有歌曲列表")); return; }
  const data = await act(() => api("GET", "/api/songlists/" + encodeURIComponent(name)));
  if (!data) return;
  for (const s of data.songs) list.appendChild(el("li", s.name + (s.exists ? "" : "（文件不存在）"), s.exists ? "" : "state-problem"));
}

$("sl-select").addEventListener("change", showSongList);
$("sl-add").addEventListener("click", () => openBrowser("加入歌曲", false, (path) => { draft.push(path); showDraft(); }));
$("sl-copy").addEventListener("click", async () => {
  const name = $("sl-select").value;
  if (!name) return;
  const data = await act(() => api("GET", "/api/songlists/" + encodeURIComponent(name)));
  if (!data) return;
  draft.length = 0;
  for (const s of data.songs) draft.push(s.path);
  $("sl-name").value = name;
  showDraft();
});
$("sl-form").addEventListener("submit", async (event) => {
  event.preventDefault();
  let name = $("sl-name").value.trim();
  if (!/\.[^./]*qk[^./]*$/i.test(name)) name += ".qk";
  if (await act(() => api("PUT", "/api/songlists/" + encodeURIComponent(name), { songs: draft }),
    "歌曲列表“" + name + "”已保存。")) {
    draft.length = 0;
    $("sl-name").value = "";
    await loadSongLists();
    $("sl-select").value = name;
    showSongList();
  }
});
$("sl-delete").addEventListener("click", async () => {
  const name = $("sl-select").value;
  if (!name || !confirm("确定删除歌曲列表“" + name + "”吗？")) return;
  if (await act(() => api("DELETE", "/api/songlists/" + encodeURIComponent(name)), "歌曲列表已删除。")) loadSongLists();
});

// ---- 播放记录

function logQuery(format) {
  const q = new URLSearchParams({ date: $("log-date").value });
  if ($("log-problems").checked) q.set("problems", "1");
  if (format) q.set("format", format);
  return "/api/asrun?" + q.toString();
}

async function loadLog() {
  if (!$("log-date").value) $("log-date").value = (state.status && state.status.date) || new Date().toISOString().slice(0, 10);
  $("log-csv").href = logQuery("csv");
  const data = await act(() => api("GET", logQuery()));
  if (!data) return;
  $("log-caption").textContent = data.date + " 的播放记录（" + data.rows.length + "条）";
  const body = $("log-table").tBodies[0];
  body.textContent = "";
  for (const r of data.rows) {
    const tr = row([r.time, r.timetable, r.programme + (r.start ? " " + r.start : ""), r.event, r.content, r.sound || "", r.reason]);
    tr.cells[4].className = "path";
    if (r.reason) tr.className = "problem";
    body.appendChild(tr);
  }
  if (!data.rows.length) body.appendChild(row(["", "", "没有记录", "", "", "", ""]));
}

$("log-form").addEventListener("submit", (event) => { event.preventDefault(); loadLog(); });
$("log-problems").addEventListener("change", loadLog);
$("log-check").addEventListener("click", async () => {
  say("正在检查明天的节目…");
  const r = await act(() => api("POST", "/api/check-tomorrow", {}),
    (r) => r.problems.length ? "明日检查发现" + r.problems.length + "个问题！" : "明日检查：全部正常。");
  if (!r) return;
  $("check-result").hidden = false;
  $("check-result").textContent = r.report;
  loadLog();
});

// ---- 手动

function fillManual() {
  if (!state.today) return;
  fillSelect($("man-programme"), state.today.entries.map((e) => [String(e.iid), e.start + " " + e.name + (e.running ? "（正在播放）" : "")]), true);
}

async function loadManual() { await act(refreshToday); }

$("man-start").addEventListener("click", async () => {
  const iid = Number($("man-programme").value);
  if (!iid) { say("今天没有节目！", true); return; }
  await act(() => api("POST", "/api/manual/start", { iid }), "已开始播放。");
});
$("man-stop").addEventListener("click", () => act(() => api("POST", "/api/manual/stop", {}), "已停止播放。"));
$("man-stop-all").addEventListener("click", () => act(() => api("POST", "/api/manual/stop-all", {}), "已停止全部播放。"));
$("man-auto-off").addEventListener("click", () => act(() => api("POST", "/api/manual/automatic", { on: false }), "已停止自动播放。"));
$("man-auto-on").addEventListener("click", () => act(() => api("POST", "/api/manual/automatic", { on: true }), "已恢复自动播放。"));
$("man-browse").addEventListener("click", () => openBrowser("选择文件", false, (path) => { $("man-path").value = path; }));
$("man-play").addEventListener("click", () => {
  const path = $("man-path").value.trim();
  act(() => api("POST", "/api/manual/play", { path }), "开始播放：" + path);
});

// ---- 全站

async function loadSite() {
  const data = await act(() => api("GET", "/api/site"));
  if (!data) return;
  $("site-caption").textContent = "播放机（服务器时间 " + data.serverNow + "）";
  const body = $("site-players").tBodies[0];
  body.textContent = "";
  for (const p of data.players) {
    const age = p.secondsSinceReport;
    const seen = el("span", (age < 60 ? age + "秒前" : Math.floor(age / 60) + "分钟前") + (p.late ? "（未按时报告！）" : ""),
      p.late ? "state-problem" : "state-ok");
    const tr = row([p.name, seen, p.playing || "没有", p.problem || "没有", p.mirror || "—", p.clock, p.address, p.version]);
    if (p.late) tr.className = "problem";
    body.appendChild(tr);
  }
  fillSelect($("site-player"), [["", "全部"]].concat(data.players.map((p) => [p.name, p.name])), true);
  if (!$("site-date").value) $("site-date").value = (state.status && state.status.date) || new Date().toISOString().slice(0, 10);
  await loadSiteLog();
}

async function loadSiteLog() {
  const q = new URLSearchParams({ date: $("site-date").value, player: $("site-player").value });
  if ($("site-problems").checked) q.set("problems", "1");
  const data = await act(() => api("GET", "/api/site/asrun?" + q.toString()));
  if (!data) return;
  $("site-log-caption").textContent = data.date + " 全站播放记录（" + data.rows.length + "条）";
  const body = $("site-log").tBodies[0];
  body.textContent = "";
  for (const r of data.rows) {
    const tr = row([r.player, r.time, (r.timetable ? r.timetable + " " : "") + r.programme, r.event, r.content, r.reason]);
    tr.cells[4].className = "path";
    if (r.reason) tr.className = "problem";
    body.appendChild(tr);
  }
  if (!data.rows.length) body.appendChild(row(["", "", "没有记录", "", "", ""]));
}

$("site-form").addEventListener("submit", (event) => { event.preventDefault(); loadSiteLog(); });
$("site-player").addEventListener("change", loadSiteLog);
$("site-problems").addEventListener("change", loadSiteLog);

// ---- 设置

const SETTING_LABELS = [
  ["stroff", "定时关机（1：开）"], ["strofftime", "关机时间"], ["strover", "播放一天节目后自动关机（1：开）"],
  ["strchecktime", "明日检查时间"], ["strvolue", "启动时设置音量（1：开）"], ["strposr2", "启动音量（0–169）"],
  ["strstart", "开机自动启用（1：开）"], ["strmin", "启动后最小化（1：开）"],
  ["strdbtype", "时间表数据库（sqlite 或 pgsql）"], ["strdbhost", "服务器地址"], ["strdbport", "服务器端口"],
  ["strdbname", "数据库名"], ["strdbuser", "数据库用户名"], ["strdbpassfile", "数据库密码文件"],
  ["strwebport", "网页控制台端口（0：关闭）"], ["strwebaddress", "网页控制台地址"],
  ["strwebcert", "证书文件"], ["strwebkey", "私钥文件"], ["strwebdirs", "媒体文件夹（用 | 分隔）"],
  ["strplayer", "本机在全站中的名称（空：计算机名）"],
];

async function loadSettings() {
  const [s, u] = await Promise.all([api("GET", "/api/settings"), api("GET", "/api/users")])
    .catch((e) => { say(e.message, true); return [null, null]; });
  if (!s) return;
  const fields = $("set-fields");
  fields.textContent = "";
  for (const [key, label] of SETTING_LABELS) {
    const l = el("label", label);
    l.htmlFor = "set-" + key;
    const input = el("input");
    input.id = "set-" + key;
    input.value = s.settings[key] || "";
    input.dataset.key = key;
    fields.append(l, input);
  }
  $("set-console").textContent = s.console;
  const body = $("users-table").tBodies[0];
  body.textContent = "";
  for (const user of u.users) {
    const del = el("button", "删除", "small danger");
    del.type = "button";
    del.setAttribute("aria-label", "删除用户" + user.name);
    del.disabled = user.name === state.user;
    del.addEventListener("click", async () => {
      if (!confirm("确定删除用户“" + user.name + "”吗？")) return;
      if (await act(() => api("DELETE", "/api/users/" + encodeURIComponent(user.name)), "用户已删除。")) loadSettings();
    });
    body.appendChild(row([user.name, ROLE_LABEL[user.role], user.token ? "有" : "没有", del]));
  }
}

$("set-form").addEventListener("submit", async (event) => {
  event.preventDefault();
  const settings = {};
  for (const input of $("set-fields").querySelectorAll("input")) settings[input.dataset.key] = input.value.trim();
  if (await act(() => api("PUT", "/api/settings", { settings }), "设置已保存。")) setTimeout(loadSettings, 500);
});
$("user-form").addEventListener("submit", async (event) => {
  event.preventDefault();
  const body = { name: $("user-name").value.trim(), role: $("user-role").value, password: $("user-password").value };
  if (await act(() => api("POST", "/api/users", body), "用户“" + body.name + "”已保存。")) {
    $("user-form").reset();
    loadSettings();
  }
});

// ---- API token

$("token-make").addEventListener("click", async () => {
  const r = await act(() => api("POST", "/api/token", {}), "新令牌已生成，请马上复制，它不会再显示。");
  if (r) $("token-value").textContent = r.token;
});
$("token-drop").addEventListener("click", async () => {
  if (await act(() => api("DELETE", "/api/token"), "令牌已删除。")) $("token-value").textContent = "";
});

// ---- Start: an open session goes on, else the login form.

(async () => {
  try {
    const r = await api("GET", "/api/session");
    Object.assign(state, { user: r.user, role: r.role, csrf: r.csrf });
    showApp();
  } catch (e) {
    showLogin();
  }
})();
