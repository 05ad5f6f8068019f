// The web panel: polls the router's state document, the wall and its named
// layouts, shows the pictures of the wall's tiles and of the router's inputs
// and outputs, and acts through the same HTTP API as any other client. Names
// come from other machines on the network, so they are only ever set as text,
// never parsed as HTML.
"use strict";

(function () {
  const PollMs = 500;
  const TimeoutMs = 3000;
  const KeyStore = "halvaro.httpKey";
  const ViewStore = "halvaro.view";
  // Pictures are asked for about once a second, as the server makes them.
  const PictureMs = 1000;
  const FallbackLabels = { none: "Aucun repli", black: "Noir", bars: "Mire (barres)" };

  const $ = (id) => document.getElementById(id);
  let shown = "";        // the part of the last state on screen, as JSON
  let wallShown = "";    // the last wall on screen, as JSON
  let hasWall = false;   // the program has a wall (not the router alone)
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

  // One request of the API; `read` takes the answer before the time runs out.
  async function request(command, params, read) {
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
      return await read(answer);
    } finally {
      clearTimeout(cut);
    }
  }

  function api(command, params) {
    return request(command, params, (answer) => answer.json());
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
    $("wall").hidden = true;
    $("views").hidden = true;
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

  // --- Pictures --------------------------------------------------------------

  // Each target ("tile=3", "out=1", "input=…") → the object URL of its newest
  // picture, or null when the server has none. Boxes drawn again take it at once.
  const pictures = new Map();
  const asking = new Set();
  let pictureTimer = 0;

  function showPicture(box) {
    const url = pictures.get(box.dataset.target);
    const img = box.querySelector("img");
    if (url)
      img.src = url;
    else
      img.removeAttribute("src");
    box.classList.toggle("nopicture", !url);
  }

  function thumbBox(target, caption) {
    const box = element("div", "thumbBox nopicture");
    box.dataset.target = target;
    const img = element("img", "thumb");
    img.alt = "";
    box.append(img, element("span", "placeholder", "Pas d'image"));
    box.title = "Agrandir";
    box.addEventListener("click", (event) => {
      event.stopPropagation();
      openZoom(target, caption);
    });
    showPicture(box);
    // A target new on screen is asked for at once, not at the next round.
    if (!pictures.has(target))
      setTimeout(() => fetchPicture(target), 0);
    return box;
  }

  function boxesOf(target) {
    return Array.from(document.querySelectorAll(".thumbBox")).filter((b) => b.dataset.target === target);
  }

  async function fetchPicture(target) {
    if (asking.has(target))
      return;
    asking.add(target);
    try {
      const blob = await request("thumb", new URLSearchParams(target), async (answer) => {
        if (answer.status === 200)
          return await answer.blob();
        // No picture now: the placeholder. Too soon, or busy: what is shown stays.
        return answer.status === 404 ? null : undefined;
      });
      if (blob === undefined)
        return;
      const old = pictures.get(target);
      pictures.set(target, blob ? URL.createObjectURL(blob) : null);
      for (const box of boxesOf(target))
        showPicture(box);
      if (old)
        URL.revokeObjectURL(old);
    } catch (e) {
      // Offline or refused: the state's poll says so.
    } finally {
      asking.delete(target);
    }
  }

  // The pictures on screen now: those of the view shown, and the one enlarged.
  function refreshPictures() {
    clearTimeout(pictureTimer);
    const targets = new Set();
    for (const box of document.querySelectorAll(".thumbBox")) {
      if (box.dataset.target && box.offsetParent !== null)
        targets.add(box.dataset.target);
    }
    for (const target of targets)
      fetchPicture(target);
    // Pictures no longer on screen give their memory back.
    for (const [target, url] of pictures) {
      if (!targets.has(target) && !boxesOf(target).length) {
        if (url)
          URL.revokeObjectURL(url);
        pictures.delete(target);
      }
    }
    if (!document.hidden)
      pictureTimer = setTimeout(refreshPictures, PictureMs);
  }

  function openZoom(target, caption) {
    const box = $("zoom").querySelector(".thumbBox");
    box.dataset.target = target;
    showPicture(box);
    $("zoomName").textContent = caption;
    $("zoom").hidden = false;
    fetchPicture(target);
  }

  function closeZoom() {
    $("zoom").hidden = true;
    $("zoom").querySelector(".thumbBox").dataset.target = "";
  }

  $("zoom").addEventListener("click", closeZoom);
  document.addEventListener("keydown", (event) => {
    if (event.key === "Escape")
      closeZoom();
  });

  // --- Views -----------------------------------------------------------------

  function view() {
    return hasWall && sessionStorage.getItem(ViewStore) === "wall" ? "wall" : "router";
  }

  function showView() {
    const current = view();
    $("router").hidden = current !== "router";
    $("wall").hidden = current !== "wall";
    $("views").hidden = !hasWall;
    // Beside the views' names, the program's.
    $("title").textContent = hasWall ? "Halvaro" : "Grille NDI";
    $("viewWall").classList.toggle("active", current === "wall");
    $("viewRouter").classList.toggle("active", current === "router");
  }

  for (const [id, name] of [["viewWall", "wall"], ["viewRouter", "router"]]) {
    $(id).addEventListener("click", () => {
      sessionStorage.setItem(ViewStore, name);
      showView();
      refreshPictures();
    });
  }

  // "#rrggbb" from the server, or "" for a lamp that is off.
  function lamp(colour) {
    const dot = element("span", "lamp");
    if (/^#[0-9a-fA-F]{6}$/.test(colour || ""))
      dot.style.background = colour;
    return dot;
  }

  function tileCell(tile) {
    const cell = element("figure", "tile" + (tile.program ? " program" : tile.preview ? " preview" : "")
                                    + (tile.alarms.length ? " alarmed" : ""));
    cell.dataset.tile = tile.tile;
    const name = tile.name || "Tuile " + tile.tile;
    cell.append(thumbBox("tile=" + tile.tile, tile.tile + " · " + name));
    const caption = element("figcaption");
    caption.append(element("span", "number", String(tile.tile)), element("span", "name", name),
                   lamp(tile.tally_left), lamp(tile.tally_right));
    caption.querySelector(".name").title = tile.source || "Aucune source";
    cell.append(caption);
    if (tile.alarm_text)
      cell.append(element("div", "alarm", "⚠ " + tile.alarm_text));
    else if (!tile.source)
      cell.append(element("div", "unreceived", "Aucune source"));
    else if (!tile.connected)
      cell.append(element("div", "unreceived", "Pas de signal"));
    return cell;
  }

  function drawWall(wall) {
    const seen = JSON.stringify(wall.tiles) + wall.cols;
    if (seen === wallShown)
      return;
    wallShown = seen;
    const grid = $("tiles");
    grid.style.gridTemplateColumns = "repeat(" + Math.max(1, Math.min(8, wall.cols | 0)) + ", minmax(0, 1fr))";
    grid.replaceChildren(...wall.tiles.map(tileCell));
  }

  // --- Drawing ---------------------------------------------------------------

  function outputHeader(output, sources) {
    const cell = element("th", "output");
    cell.dataset.out = output.out;
    cell.append(thumbBox("out=" + output.out, "Sortie " + output.out + " · " + output.name));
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
    label.append(thumbBox(new URLSearchParams({ input: source }).toString(), part));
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
      const wall = state.ok ? await api("wall") : null;
      if (state.ok) {
        state.layouts = kept.ok ? kept.layouts : [];
        // The router alone, without a window, has no wall.
        hasWall = wall.ok === true;
        $("keyPanel").hidden = true;
        showView();
        offer(state);
        if (hasWall)
          drawWall(wall);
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
    if (!document.hidden) {
      poll();
      refreshPictures();
    }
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
  refreshPictures();
})();
