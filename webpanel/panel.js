// The router's web panel: polls the state document and the wall's named
// layouts, and acts through the same HTTP API as any other client. Names come
// from other machines on the network, so they are only ever set as text, never
// parsed as HTML.
"use strict";

(function () {
  const PollMs = 500;
  const TimeoutMs = 3000;
  const KeyStore = "halvaro.httpKey";
  const FallbackLabels = { none: "Aucun repli", black: "Noir", bars: "Mire (barres)" };

  const $ = (id) => document.getElementById(id);
  let shown = "";        // the part of the last state on screen, as JSON
  let pending = null;    // a state held back while the user works in a menu
  let timer = 0;

  // A key given once in the address (?key=…) is kept for the session and
  // taken out of the address, so it does not stay on screen or in the history.
  (function takeKeyFromAddress() {
    const params = new URLSearchParams(location.search);
    if (!params.has("key"))
      return;
    sessionStorage.setItem(KeyStore, params.get("key"));
    params.delete("key");
    const rest = params.toString();
    history.replaceState(null, "", location.pathname + (rest ? "?" + rest : ""));
  })();

  function element(tag, className, text) {
    const node = document.createElement(tag);
    if (className)
      node.className = className;
    if (text !== undefined)
      node.textContent = text;
    return node;
  }

  // "MACHINE (Source)" → ["Source", "MACHINE"]
  function nameParts(full) {
    const m = /^(.*?) \((.*)\)$/.exec(full);
    return m ? [m[2], m[1]] : [full, ""];
  }

  class KeyNeeded extends Error {}

  async function api(command, params) {
    const fields = new URLSearchParams(params || {});
    // Tells the server the request comes from this page: a page of another
    // origin cannot add a header without a pre-flight, which the server refuses.
    const headers = { "X-Halvaro-Panel": "1" };
    const key = sessionStorage.getItem(KeyStore);
    // A header carries only plain ASCII faithfully; any other key goes in the query.
    if (key && /^[\x21-\x7e]+$/.test(key))
      headers.Authorization = "Bearer " + key;
    else if (key)
      fields.set("key", key);
    const query = fields.toString();
    const abort = new AbortController();
    const cut = setTimeout(() => abort.abort(), TimeoutMs);
    try {
      const answer = await fetch("/api/" + command + (query ? "?" + query : ""),
                                 { headers: headers, cache: "no-store", signal: abort.signal });
      if (answer.status === 401)
        throw new KeyNeeded();
      return await answer.json();
    } finally {
      clearTimeout(cut);
    }
  }

  function setLink(online) {
    const link = $("link");
    link.textContent = online ? "Connecté" : "Hors ligne";
    link.className = "link " + (online ? "online" : "offline");
  }

  function showMessage(text) {
    const message = $("message");
    message.textContent = text || "";
    message.hidden = !text;
  }

  function askForKey(refused) {
    $("router").hidden = true;
    $("keyPanel").hidden = false;
    $("keyRefused").hidden = !refused;
    $("key").focus();
  }

  async function act(command, params) {
    try {
      const reply = await api(command, params);
      showMessage(reply.ok ? "" : reply.error);
    } catch (e) {
      if (e instanceof KeyNeeded)
        askForKey(true);
      else
        showMessage("Pas de réponse du routeur.");
    }
    poll();
  }

  // --- Drawing ---------------------------------------------------------------

  function outputHeader(output, sources) {
    const cell = element("th", "output");
    cell.dataset.out = output.out;
    cell.append(element("div", "number", "Sortie " + output.out));
    cell.append(element("div", "name", output.name));
    cell.lastChild.title = output.name;

    const state = element("div", "state");
    const dot = element("span", "dot");
    let text = "OFF";
    if (output.enabled) {
      dot.classList.add(output.live ? "live" : "waiting");
      text = output.source === "" ? "ON · aucune entrée" : output.live ? "ON · en direct" : "ON · sans signal";
    }
    state.append(dot, element("span", "", text));
    cell.append(state);

    const toggle = element("button", "toggle " + (output.enabled ? "on" : "off"), output.enabled ? "ON" : "OFF");
    toggle.type = "button";
    toggle.title = output.enabled ? "Couper la sortie" : "Activer la sortie";
    toggle.addEventListener("click", () => act("enable", { out: output.out, on: output.enabled ? "0" : "1" }));
    cell.append(toggle);

    if (output.fallback.active)
      cell.append(element("div", "fallback", "⚠ REPLI ACTIF"));

    const menu = element("select");
    menu.title = "Que faire si l'entrée routée disparaît (après 2 s sans signal)";
    menu.setAttribute("aria-label", "Repli de la sortie " + output.out);
    for (const mode of ["none", "black", "bars"])
      menu.append(new Option(FallbackLabels[mode], mode));
    const others = element("optgroup");
    others.label = "Autre source";
    for (const source of sources)
      others.append(new Option(source, "source:" + source));
    menu.append(others);
    menu.value = output.fallback.mode === "source" ? "source:" + output.fallback.source : output.fallback.mode;
    menu.addEventListener("change", () => {
      const value = menu.value;
      if (value.startsWith("source:"))
        act("fallback", { out: output.out, mode: "source", source: value.slice(7) });
      else
        act("fallback", { out: output.out, mode: value });
    });
    cell.append(menu);
    return cell;
  }

  function inputRow(source, row, outputs) {
    const tr = element("tr");
    const label = element("th", "input");
    const [part, machine] = nameParts(source);
    label.append(element("span", "source", part));
    if (machine)
      label.append(element("span", "machine", machine));
    label.title = source;
    tr.append(label);
    for (const output of outputs) {
      const cell = element("td");
      const on = output.source === source;
      const button = element("button", "cross" + (on ? " on" : "") + (on && !output.enabled ? " disabled" : ""),
                             on ? "→" : "");
      button.type = "button";
      button.dataset.out = output.out;
      button.dataset.row = row + 1;
      button.title = on ? "Déconnecter" : "Router « " + part + " » vers « " + output.name + " »";
      // As in the application's matrix: a crosspoint routes, it never switches the output on or off.
      button.addEventListener("click", () =>
        act("route", on ? { out: output.out, source: "none" } : { out: output.out, source: source, enable: "0" }));
      cell.append(button);
      tr.append(cell);
    }
    return tr;
  }

  function sceneChip(scene) {
    const chip = element("button", "chip" + (scene.active ? " active" : ""), scene.index + " · " + scene.name);
    chip.type = "button";
    chip.title = "Rappeler la scène";
    chip.addEventListener("click", () => act("scene", { index: scene.index }));
    return chip;
  }

  function layoutChip(layout) {
    const chip = element("button", "chip", layout.index + " · " + layout.name);
    chip.type = "button";
    chip.title = "Rappeler la disposition du mur";
    chip.addEventListener("click", () => act("layout", { index: layout.index }));
    return chip;
  }

  function draw(state) {
    const header = $("outputs");
    while (header.children.length > 1)
      header.lastChild.remove();
    for (const output of state.outputs)
      header.append(outputHeader(output, state.sources));

    const body = $("inputs");
    body.replaceChildren(...state.sources.map((source, row) => inputRow(source, row, state.outputs)));
    $("noInputs").hidden = state.sources.length > 0;

    $("scenes").replaceChildren(...state.scenes.map(sceneChip));
    $("sceneBar").hidden = state.scenes.length === 0;

    $("layouts").replaceChildren(...state.layouts.map(layoutChip));
    $("layoutBar").hidden = state.layouts.length === 0;
  }

  // Redrawing closes an open menu: wait until the user has left it.
  function busy() {
    const focused = document.activeElement;
    return focused && focused.tagName === "SELECT";
  }

  function offer(state) {
    const view = JSON.stringify([state.outputs, state.sources, state.scenes, state.layouts]);
    if (view === shown)
      return;
    if (busy()) {
      pending = state;
      return;
    }
    shown = view;
    pending = null;
    draw(state);
  }

  document.addEventListener("focusout", () => setTimeout(() => {
    if (pending && !busy())
      offer(pending);
  }, 0));

  // --- Polling ---------------------------------------------------------------

  async function poll() {
    clearTimeout(timer);
    try {
      const state = await api("state");
      const kept = state.ok ? await api("layouts") : null;
      if (state.ok) {
        state.layouts = kept.ok ? kept.layouts : [];
        $("keyPanel").hidden = true;
        $("router").hidden = false;
        offer(state);
      }
      setLink(true);
    } catch (e) {
      if (e instanceof KeyNeeded) {
        setLink(true);
        askForKey(sessionStorage.getItem(KeyStore) !== null);
        return; // until a key is entered
      }
      setLink(false);
    }
    if (!document.hidden)
      timer = setTimeout(poll, PollMs);
  }

  document.addEventListener("visibilitychange", () => {
    if (!document.hidden)
      poll();
  });

  $("keyForm").addEventListener("submit", (event) => {
    event.preventDefault();
    sessionStorage.setItem(KeyStore, $("key").value.trim());
    $("key").value = "";
    poll();
  });

  // The whole show as a file, to load on another machine.
  $("download").addEventListener("click", async () => {
    try {
      const show = await api("show");
      if (!show.ok) {
        showMessage(show.error);
        return;
      }
      delete show.ok;
      const file = new Blob([JSON.stringify(show, null, 2)], { type: "application/json" });
      const link = element("a");
      link.href = URL.createObjectURL(file);
      link.download = "spectacle.halvaro-show";
      document.body.appendChild(link);
      link.click();
      link.remove();
      setTimeout(() => URL.revokeObjectURL(link.href), 1000);
    } catch (e) {
      if (e instanceof KeyNeeded)
        askForKey(true);
      else
        showMessage("Pas de réponse du routeur.");
    }
  });

  $("clear").addEventListener("click", () => {
    if (confirm("Vider toutes les routes ?"))
      act("clear");
  });

  poll();
})();
