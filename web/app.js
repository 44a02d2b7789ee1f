"use strict";

// The console talks to the service's JSON API only. It keeps no data in the browser: the session
// is the service's HttpOnly cookie, and the CSRF token lives in `state` for as long as the page.

const PUBLIC_AUTH_PATHS = ["/api/auth/login", "/api/auth/setup", "/api/auth/status"];
const SAFE_METHODS = ["GET", "HEAD", "OPTIONS"];

const state = {
  targets: [],
  target: "local",
  table: "filter",
  result: { chains: [], rules: [] },
  csrfToken: "",
  username: "",
  setupRequired: false,
};

const $ = (selector) => document.querySelector(selector);
const targetSelect = $("#target-select");
const tableSelect = $("#table-select");
const rulesNode = $("#rules");

// Every listing request gets a number; only the answer to the newest one may reach the page, so a
// slow answer for an earlier host or table never shows under the name of the current one.
let listingSerial = 0;

// The host and table the open rule dialog was filled from. A save goes exactly there, even if the
// page has moved on behind the dialog (for example after signing in again).
let ruleDialogContext = { target: state.target, table: state.table };

function setShown(node, shown) {
  node.classList.toggle("hidden", !shown);
}

function showMessage(node, message) {
  node.textContent = message;
  setShown(node, true);
}

async function request(path, options = {}) {
  const method = options.method || "GET";
  const body = options.body;
  const headers = {};
  if (body !== undefined && body !== null && body !== "") {
    headers["Content-Type"] = "application/json";
  }
  if (!SAFE_METHODS.includes(method) && state.csrfToken !== "") {
    headers["X-CSRF-Token"] = state.csrfToken;
  }

  const response = await fetch(path, {
    method,
    headers,
    body,
    credentials: "same-origin",
    cache: "no-store",
  });

  if (response.status === 401 && !PUBLIC_AUTH_PATHS.includes(path.split("?")[0])) {
    state.csrfToken = "";
    state.username = "";
    openAuthDialog(false);
  }

  if (response.status < 200 || response.status > 299) {
    let message = `${response.status} ${response.statusText}`;
    try {
      const data = await response.json();
      if (data && typeof data.error === "string" && data.error !== "") {
        message = data.error;
      }
    } catch {
      // Not JSON (a plain-text refusal): the status line is the message.
    }
    throw new Error(message);
  }

  if (response.status === 204) {
    return null;
  }
  return response.json();
}

function showError(message) {
  const box = $("#error");
  box.textContent = message;
  setShown(box, message !== "");
}

const HTML_ESCAPES = { "&": "&amp;", "<": "&lt;", ">": "&gt;", '"': "&quot;", "'": "&#39;" };
const HTML_SPECIAL = /[&<>"']/g;

function html(value) {
  return String(value).replace(HTML_SPECIAL, (character) => HTML_ESCAPES[character]);
}

// For attribute values written between single quotes, where only "&" and "'" can change what
// the value says. JSON's many double quotes then stay as they are, which keeps the markup of a
// long listing small and quick to parse.
const SINGLE_QUOTED_SPECIAL = /[&']/g;

function singleQuotedAttribute(value) {
  return String(value).replace(SINGLE_QUOTED_SPECIAL, (character) => HTML_ESCAPES[character]);
}

const AUTH_TEXTS = {
  setup: {
    title: "Create administrator",
    description: "Enter the one-time setup token printed in the server log, then create your administrator account.",
    submit: "Create account",
    passwordHint: "new-password",
  },
  signIn: {
    title: "Sign in",
    description: "Sign in to manage firewall rules and saved connections.",
    submit: "Sign in",
    passwordHint: "current-password",
  },
};

function openAuthDialog(setup) {
  state.setupRequired = setup;
  const texts = setup ? AUTH_TEXTS.setup : AUTH_TEXTS.signIn;
  $("#auth-title").textContent = texts.title;
  $("#auth-description").textContent = texts.description;
  $("#auth-submit").textContent = texts.submit;
  setShown($("#setup-token-label"), setup);
  $("#auth-password").setAttribute("autocomplete", texts.passwordHint);
  setShown($("#auth-error"), false);
  const dialog = $("#auth-dialog");
  if (!dialog.open) {
    dialog.showModal();
  }
}

function applyAuth(answer) {
  state.username = answer.username;
  state.csrfToken = answer.csrf_token;
  const user = $("#signed-in-user");
  user.textContent = state.username;
  setShown(user, true);
  setShown($("#logout"), true);
}

async function submitAuth(event) {
  event.preventDefault();
  const body = {
    username: $("#auth-username").value.trim(),
    password: $("#auth-password").value,
  };
  if (state.setupRequired) {
    body.setup_token = $("#setup-token").value.trim();
  }
  try {
    const answer = await request(state.setupRequired ? "/api/auth/setup" : "/api/auth/login", {
      method: "POST",
      body: JSON.stringify(body),
    });
    applyAuth(answer);
  } catch (error) {
    showMessage($("#auth-error"), error.message);
    return;
  }
  $("#auth-password").value = "";
  $("#setup-token").value = "";
  $("#auth-dialog").close();
  // The dialog is closed now, so a failure to load is reported on the page itself.
  try {
    await loadAppData();
  } catch (error) {
    reportLoadFailure(error);
  }
}

function reportLoadFailure(error) {
  if ($("#auth-dialog").open) {
    return; // a 401 has asked for a new sign-in already
  }
  showError(error.message);
  setShown($("#loading"), false);
}

async function loadAppData() {
  const config = await request("/api/config");
  state.table = config.default_table;
  tableSelect.value = state.table;
  await loadTargets();
  await loadRules();
}

function targetName(id) {
  const target = state.targets.find((candidate) => candidate.id === id);
  return target && target.name ? target.name : "This machine";
}

async function loadTargets() {
  const answer = await request("/api/targets");
  state.targets = Array.isArray(answer.targets) ? answer.targets : [];
  if (!state.targets.some((target) => target.id === state.target)) {
    state.target = "local";
  }
  targetSelect.replaceChildren(...state.targets.map((target) => new Option(target.name, target.id)));
  targetSelect.value = state.target;
  $("#active-name").textContent = targetName(state.target);
}

async function loadRules() {
  const serial = ++listingSerial;
  showError("");
  setShown($("#loading"), true);
  setShown($("#empty"), false);
  rulesNode.replaceChildren();
  const path = `/api/rules?target=${encodeURIComponent(state.target)}&table=${encodeURIComponent(state.table)}`;
  try {
    const answer = await request(path);
    if (serial !== listingSerial) {
      return;
    }
    state.result = {
      ...answer,
      chains: Array.isArray(answer.chains) ? answer.chains : [],
      rules: Array.isArray(answer.rules) ? answer.rules : [],
    };
    renderRules();
  } catch (error) {
    if (serial === listingSerial) {
      showError(error.message);
    }
  } finally {
    if (serial === listingSerial) {
      setShown($("#loading"), false);
    }
  }
}

// Rows go into blocks of ROW_BLOCK; the style sheet lets the browser skip the layout of blocks
// outside the viewport, which keeps a listing of thousands of rules quick to show.
const ROW_BLOCK = 64;
const EMPTY_CHAIN_ROW =
  '<div class="rule-row"><span class="line-number">—</span>' +
  '<code class="rule-spec">No rules in this chain</code><span></span></div>';

function ruleRow(rule) {
  const line = Number(rule.line);
  const data = singleQuotedAttribute(JSON.stringify({ chain: rule.chain, line: rule.line, spec: rule.spec }));
  return (
    `<div class="rule-row"><span class="line-number">${String(line).padStart(2, "0")}</span>` +
    `<code class="rule-spec">${html(rule.spec)}</code><div class="rule-actions">` +
    `<button type="button" class="icon-button" aria-label="Replace rule ${line}" data-edit='${data}'>Edit</button>` +
    `<button type="button" class="icon-button delete" aria-label="Delete rule ${line}" data-delete='${data}'>Delete</button>` +
    "</div></div>"
  );
}

function renderRules() {
  const { chains, rules } = state.result;
  $("#rule-count").textContent = `${rules.length} ${rules.length === 1 ? "rule" : "rules"}`;
  if (chains.length === 0) {
    rulesNode.replaceChildren();
    setShown($("#empty"), true);
    return;
  }

  const rulesByChain = new Map(chains.map((chain) => [chain.name, []]));
  for (const rule of rules) {
    const list = rulesByChain.get(rule.chain);
    if (list) {
      list.push(rule);
    }
  }

  const parts = [];
  for (const chain of chains) {
    const policy = chain.policy ? `POLICY · ${html(chain.policy)}` : "CUSTOM CHAIN";
    parts.push(
      '<article class="chain-card"><header class="chain-heading">' +
        `<span class="chain-name">${html(chain.name)}</span>` +
        `<span class="chain-policy">${policy}</span></header>`,
    );
    const chainRules = rulesByChain.get(chain.name);
    if (chainRules.length === 0) {
      parts.push(`<div class="rule-block">${EMPTY_CHAIN_ROW}</div>`);
    }
    for (let i = 0; i < chainRules.length; i += ROW_BLOCK) {
      parts.push('<div class="rule-block">');
      for (const rule of chainRules.slice(i, i + ROW_BLOCK)) {
        parts.push(ruleRow(rule));
      }
      parts.push("</div>");
    }
    parts.push("</article>");
  }
  rulesNode.innerHTML = parts.join("");
}

// Finds the value of an option in a listed rule: the word after the first "-x" or "--long" that
// stands alone (at the start or after white space) and is followed by white space. A "!" in front
// is not looked at.
function optionValue(spec, shortName, longName) {
  const pattern = new RegExp(`(?:^|\\s)(?:${shortName}|${longName})\\s+(\\S+)`);
  const match = pattern.exec(spec);
  return match ? match[1] : null;
}

function listingChains() {
  // Only the listing of the host and table on screen may feed the rule dialog.
  const { result } = state;
  if (result.target !== state.target || result.table !== state.table) {
    return [];
  }
  return result.chains;
}

function openRuleDialog(rule) {
  const chains = listingChains();
  if (chains.length === 0) {
    showError("No chains are available in this table.");
    return;
  }
  const chainInput = $("#chain-input");
  chainInput.replaceChildren(...chains.map((chain) => new Option(chain.name, chain.name)));

  $("#operation").value = rule ? "replace" : "add";
  $("#edit-line").value = rule ? String(rule.line) : "";
  $("#expected-spec").value = rule ? rule.spec : "";
  $("#rule-title").textContent = rule ? `Replace rule ${rule.line}` : "Add a rule";
  $("#save-rule").textContent = rule ? "Replace rule" : "Apply rule";
  chainInput.value = rule ? rule.chain : chains[0].name;
  chainInput.disabled = Boolean(rule);

  const spec = rule ? rule.spec : "";
  $("#protocol-input").value = optionValue(spec, "-p", "--protocol") ?? "tcp";
  $("#target-input").value = optionValue(spec, "-j", "--jump") ?? "ACCEPT";
  $("#source-input").value = optionValue(spec, "-s", "--source") ?? "";
  $("#destination-input").value = optionValue(spec, "-d", "--destination") ?? "";
  $("#port-input").value = optionValue(spec, "--dport", "--destination-port") ?? "";

  setShown($("#replace-warning"), Boolean(rule));
  setShown($("#dialog-error"), false);
  ruleDialogContext = { target: state.target, table: state.table };
  const dialog = $("#rule-dialog");
  if (!dialog.open) {
    dialog.showModal();
  }
}

function ruleSummary(rule) {
  const pieces = [rule.destination_port ? `${rule.protocol}/${rule.destination_port}` : rule.protocol];
  if (rule.source) {
    pieces.push(`from ${rule.source}`);
  }
  if (rule.destination) {
    pieces.push(`to ${rule.destination}`);
  }
  pieces.push(`→ ${rule.target}`);
  return pieces.join(" ");
}

async function saveRule(event) {
  event.preventDefault();
  const operation = $("#operation").value;
  const replacing = operation === "replace";
  const chain = $("#chain-input").value;
  const editLine = $("#edit-line").value;
  const line = editLine === "" ? 0 : Number(editLine);
  const rule = {
    protocol: $("#protocol-input").value,
    source: $("#source-input").value.trim(),
    destination: $("#destination-input").value.trim(),
    destination_port: $("#port-input").value.trim(),
    target: $("#target-input").value,
  };
  const { target, table } = ruleDialogContext;

  const question =
    `${replacing ? "Replace" : "Add"} rule ${replacing ? `#${line} in ` : "to "}${chain}` +
    ` (${ruleSummary(rule)}) on ${target}?\n\nThis change applies immediately.`;
  if (!window.confirm(question)) {
    return;
  }

  try {
    await mutateRule({
      target,
      table,
      operation,
      chain,
      line,
      expected_spec: replacing ? $("#expected-spec").value : "",
      rule,
    });
  } catch (error) {
    showMessage($("#dialog-error"), error.message);
    return;
  }
  $("#rule-dialog").close();
  await loadRules();
}

function mutateRule(change) {
  return request("/api/rules/mutate", { method: "POST", body: JSON.stringify(change) });
}

async function deleteRule(rule) {
  const question =
    `Delete rule #${rule.line} from ${rule.chain} on ${state.target}?\n\n` +
    "Line numbers may shift after deletion.";
  if (!window.confirm(question)) {
    return;
  }
  try {
    await mutateRule({
      target: state.target,
      table: state.table,
      operation: "delete",
      chain: rule.chain,
      line: rule.line,
      expected_spec: rule.spec,
    });
  } catch (error) {
    showError(error.message);
    return;
  }
  await loadRules();
}

function connectionRow(target) {
  const row = document.createElement("div");
  row.className = "connection-item";
  const text = document.createElement("span");
  text.textContent = `${target.name} · ${target.user}@${target.host}:${target.port}`;
  const remove = document.createElement("button");
  remove.type = "button";
  remove.textContent = "Remove";
  remove.addEventListener("click", () => removeConnection(target));
  row.append(text, remove);
  return row;
}

async function showConnections() {
  await loadTargets();
  $("#connection-list").replaceChildren(
    ...state.targets.filter((target) => target.id !== "local").map(connectionRow),
  );
  setShown($("#connection-error"), false);
  const dialog = $("#connections-dialog");
  if (!dialog.open) {
    dialog.showModal();
  }
}

async function removeConnection(target) {
  if (!window.confirm(`Remove saved connection “${target.name}”?`)) {
    return;
  }
  const viewed = state.target;
  try {
    await request(`/api/targets/${encodeURIComponent(target.id)}`, { method: "DELETE", body: "{}" });
    await showConnections();
  } catch (error) {
    showMessage($("#connection-error"), error.message);
  }
  // The host on screen is gone: show this machine's rules rather than the removed host's.
  if (state.target !== viewed) {
    await loadRules();
  }
}

async function addConnection(event) {
  event.preventDefault();
  const body = {
    name: $("#connection-name").value.trim(),
    host: $("#connection-host").value.trim(),
    user: $("#connection-user").value.trim(),
    port: Number($("#connection-port").value),
  };
  try {
    await request("/api/targets", { method: "POST", body: JSON.stringify(body) });
    $("#connection-form").reset();
    await showConnections();
    await loadRules();
  } catch (error) {
    showMessage($("#connection-error"), error.message);
  }
}

async function signOut() {
  try {
    await request("/api/auth/logout", { method: "POST", body: "{}" });
  } catch (error) {
    showError(error.message);
  }
  state.csrfToken = "";
  state.username = "";
  setShown($("#signed-in-user"), false);
  setShown($("#logout"), false);
  openAuthDialog(false);
}

// A form with method "dialog" closes its dialog on any submit. Only the primary button runs the
// save flow; the closing buttons (value "cancel", no validation) just close.
function onPrimarySubmit(form, primary, handler) {
  form.addEventListener("submit", (event) => {
    if (event.submitter === primary) {
      handler(event);
    }
  });
  // Enter in a field would press the first submit button of the form, the closing "×".
  form.addEventListener("keydown", (event) => {
    if (event.key === "Enter" && !event.isComposing && event.target instanceof HTMLInputElement) {
      event.preventDefault();
      form.requestSubmit(primary);
    }
  });
}

function bindEvents() {
  targetSelect.addEventListener("change", () => {
    state.target = targetSelect.value;
    $("#active-name").textContent = targetName(state.target);
    loadRules();
  });
  tableSelect.addEventListener("change", () => {
    state.table = tableSelect.value;
    loadRules();
  });
  $("#refresh").addEventListener("click", () => loadRules());
  $("#add-rule").addEventListener("click", () => openRuleDialog(null));
  $("#manage-targets").addEventListener("click", () => {
    showConnections().catch((error) => showError(error.message));
  });
  $("#logout").addEventListener("click", () => signOut());

  // One listener for every Edit and Delete button of the list, whatever its size.
  rulesNode.addEventListener("click", (event) => {
    const button = event.target.closest("button[data-edit], button[data-delete]");
    if (!button || !rulesNode.contains(button)) {
      return;
    }
    if (button.dataset.edit !== undefined) {
      openRuleDialog(JSON.parse(button.dataset.edit));
    } else {
      deleteRule(JSON.parse(button.dataset.delete));
    }
  });

  onPrimarySubmit($("#rule-form"), $("#save-rule"), saveRule);
  onPrimarySubmit($("#connection-form"), $("#save-connection"), addConnection);

  const authDialog = $("#auth-dialog");
  $("#auth-form").addEventListener("submit", submitAuth);
  authDialog.addEventListener("cancel", (event) => event.preventDefault());
  // The browser may close a modal dialog on Escape without a cancelable event; while no one is
  // signed in the sign-in dialog must stay.
  authDialog.addEventListener("close", () => {
    if (state.csrfToken === "" && !authDialog.open) {
      authDialog.showModal();
    }
  });
}

async function start() {
  try {
    const status = await request("/api/auth/status");
    if (status.setup_required === true) {
      openAuthDialog(true);
      return;
    }
    const me = await request("/api/auth/me");
    applyAuth(me);
    await loadAppData();
  } catch (error) {
    if ($("#auth-dialog").open) {
      return;
    }
    if (String(error.message).includes("401")) {
      openAuthDialog(false);
      return;
    }
    showError(error.message);
    setShown($("#loading"), false);
  }
}

bindEvents();
start();
