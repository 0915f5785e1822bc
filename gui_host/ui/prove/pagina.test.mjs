// La pagina dell'installatore in Chromium senza schermo, con un ponte finto al posto di
// quello che la finestra inietta. Ogni prova apre una scheda nuova; il browser è uno solo.
// Le fotografie di ogni stato vanno in build/pagina/ (PAGINA_SCATTI per altrove).
import { after, afterEach, before, describe, test } from "node:test";
import assert from "node:assert/strict";
import { mkdirSync, mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { fileURLToPath, pathToFileURL } from "node:url";

import { PAGINA, impronte } from "./impronte_csp.mjs";

let puppeteer;
try {
  puppeteer = (await import("puppeteer-core")).default;
} catch {
  console.error("manca puppeteer-core: esegui `make dipendenze` (npm ci in gui_host/ui/prove)");
  process.exit(1);
}

const CHROMIUM = process.env.CHROMIUM || "/usr/bin/chromium";
const RADICE = fileURLToPath(new URL("../../../", import.meta.url));
const SCATTI = process.env.PAGINA_SCATTI || join(RADICE, "build", "pagina");
const INDIRIZZO = pathToFileURL(PAGINA).href;

// Un'immagine di testata fatta qui, come data: URI (la vera la disegna la build).
const TESTATA =
  "data:image/svg+xml;base64," +
  Buffer.from(
    `<svg xmlns="http://www.w3.org/2000/svg" width="620" height="180">
      <rect width="620" height="180" fill="#0d0917"/>
      <circle cx="540" cy="40" r="80" fill="#2a1b47"/><circle cx="90" cy="200" r="110" fill="#3b2566"/>
      <line x1="40" y1="128" x2="580" y2="128" stroke="#c9a227" stroke-width="3"/>
      <text x="40" y="100" font-family="DejaVu Sans" font-weight="bold" font-size="64" fill="#f2e6c9">MARVOLEN</text>
      <text x="42" y="162" font-family="DejaVu Sans" font-size="24" fill="#c9a227">traduzione italiana</text>
    </svg>`,
  ).toString("base64");

const REGISTRO = "/home/giocatore/.local/share/scrivolante/marvolen/installer.log";
const CARTELLA = "/home/giocatore/.steam/steam/steamapps/common/MARVOLEN/MARVOLEN_Data";

function stato(altro = {}) {
  return {
    nome: "MARVOLEN", sviluppatore: "Scrivolante", versione: "1.0", immagine: TESTATA,
    registro: REGISTRO, testi: {}, percorso: CARTELLA, mancante: false, stato: "non", diritti: null,
    ...altro,
  };
}

let browser;
let profilo;

before(async () => {
  profilo = mkdtempSync(join(tmpdir(), "marvolen-chromium-"));
  mkdirSync(SCATTI, { recursive: true });
  browser = await puppeteer.launch({
    executablePath: CHROMIUM,
    headless: true,
    userDataDir: profilo,
    args: ["--headless", "--no-sandbox", "--disable-gpu", "--disable-quic", "--no-first-run",
           "--disable-background-networking", "--disable-component-update", "--disable-sync"],
  });
});

after(async () => {
  const processo = browser?.process();
  try {
    await Promise.race([browser?.close(), new Promise((_, no) => setTimeout(no, 10000))]);
  } catch {
    if (processo?.pid) process.kill(processo.pid, "SIGKILL");
  }
  rmSync(profilo, { recursive: true, force: true });
});

const aperte = new Set();
afterEach(async () => {
  for (const p of aperte) await p.close().catch(() => {});
  aperte.clear();
});

// Il ponte finto. `risposte` dà, per ogni operazione, la lista delle risposte alle chiamate
// successive (l'ultima vale per tutte le seguenti): {valore}, {errore} oppure {attendi}, che
// resta in sospeso finché la prova non chiama window.__rispondi(nome, risposta).
function ponteFinto(risposte) {
  const chiamate = [];
  const sospese = {};
  window.__chiamate = chiamate;
  window.__rispondi = (nome, r) => {
    const s = sospese[nome].shift();
    if ("errore" in r) s.no(new Error(r.errore));
    else s.si(r.valore);
  };
  const operazione = (nome) => (...argomenti) => {
    chiamate.push([nome, ...argomenti]);
    const lista = risposte[nome] || [{ valore: null }];
    const r = lista.length > 1 ? lista.shift() : lista[0];
    return new Promise((si, no) => {
      if (r.attendi) (sospese[nome] ||= []).push({ si, no });
      else if ("errore" in r) no(new Error(r.errore));
      else si(JSON.parse(JSON.stringify(r.valore)));
    });
  };
  window.ponte = {
    info: operazione("info"),
    scegli_cartella: operazione("scegli_cartella"),
    esegui: operazione("esegui"),
    apri: operazione("apri"),
    amministratore: operazione("amministratore"),
  };
}

// Apre la pagina con il ponte finto (null: nessun ponte) e aspetta che lo stato sia disegnato.
async function apri(risposte, { aspetta = true } = {}) {
  const page = await browser.newPage();
  aperte.add(page);
  await page.setViewport({ width: 660, height: 760 });
  const guasti = [];
  const richieste = [];
  const rifiuti = [];
  page.on("pageerror", (e) => guasti.push(e.message));
  page.on("request", (r) => { if (!r.url().startsWith("data:")) richieste.push(r.url()); });
  page.on("console", (m) => { if (/Content Security Policy/i.test(m.text())) rifiuti.push(m.text()); });
  if (risposte) await page.evaluateOnNewDocument(ponteFinto, risposte);
  await page.goto(INDIRIZZO, { waitUntil: "load" });
  if (aspetta) await aspettaStato(page);
  return { page, guasti, richieste, rifiuti };
}

const aspettaStato = (page, diverso = "attesa") =>
  page.waitForFunction(
    (d) => !["attesa", "in-corso", d].includes(document.getElementById("scheda").dataset.situazione),
    { timeout: 5000 }, diverso);

// Quello che un giocatore vede: situazione, titolo, bottoni visibili e attivi, fuoco.
const vista = (page) =>
  page.evaluate(() => {
    const visibili = [...document.querySelectorAll("button")].filter((b) => b.offsetParent !== null);
    return {
      situazione: document.getElementById("scheda").dataset.situazione,
      titolo: document.getElementById("stato-titolo").textContent,
      spiegazione: document.getElementById("stato-spiegazione").textContent,
      percorso: document.getElementById("percorso").textContent,
      bottoni: visibili.map((b) => b.id).sort(),
      attivi: visibili.filter((b) => !b.disabled).map((b) => b.id).sort(),
      fuoco: document.activeElement?.id ?? null,
      esito: document.getElementById("esito").hidden ? null : document.getElementById("esito").innerText,
    };
  });

const chiamate = (page) => page.evaluate(() => window.__chiamate);
const scatta = (page, nome) => page.screenshot({ path: join(SCATTI, `${nome}.png`) });

test("le impronte della politica di sicurezza combaciano con lo script e lo stile", () => {
  const i = impronte();
  const aiuto = "rifai le impronte: node gui_host/ui/prove/impronte_csp.mjs --scrivi";
  assert.equal(i.scrittaScript, i.script, aiuto);
  assert.equal(i.scrittaStile, i.stile, aiuto);
});

describe("ogni stato del gioco ha le sue parole e i suoi bottoni", () => {
  const casi = [
    { nome: "installata", record: { stato: "installata" }, situazione: "installata",
      titolo: "La traduzione italiana è installata",
      bottoni: ["bottone-cartella", "bottone-disinstalla", "bottone-reinstalla"], fuoco: "bottone-reinstalla" },
    { nome: "aggiornabile", record: { stato: "aggiornabile" }, situazione: "aggiornabile",
      titolo: "Il gioco sembra aggiornato", bottoni: ["bottone-cartella", "bottone-installa"],
      fuoco: "bottone-installa", installa: "Aggiorna la traduzione" },
    { nome: "da-reinstallare", record: { stato: "da_reinstallare" }, situazione: "da_reinstallare",
      titolo: "Il gioco è stato aggiornato dopo l'installazione",
      bottoni: ["bottone-cartella", "bottone-disinstalla", "bottone-installa"],
      fuoco: "bottone-installa", installa: "Installa la traduzione" },
    { nome: "non-installata", record: { stato: "non" }, situazione: "non",
      titolo: "La traduzione non è ancora installata", bottoni: ["bottone-cartella", "bottone-installa"],
      fuoco: "bottone-installa", installa: "Installa la traduzione" },
    { nome: "cartella-inadatta", record: { mancante: true, percorso: "/home/giocatore/Scaricati" },
      situazione: "inadatta", titolo: "Questa cartella non va bene", bottoni: ["bottone-cartella"],
      fuoco: "bottone-cartella" },
    // Una cartella rifiutata resta inadatta anche quando il controllo la direbbe aggiornabile.
    { nome: "inadatta-aggiornabile", record: { mancante: true, stato: "aggiornabile" },
      situazione: "inadatta", titolo: "Questa cartella non va bene", bottoni: ["bottone-cartella"],
      fuoco: "bottone-cartella" },
    { nome: "nessun-gioco", record: { percorso: null }, situazione: "nessuno",
      titolo: "Non ho trovato il gioco", bottoni: ["bottone-cartella"], fuoco: "bottone-cartella",
      percorso: "nessuna cartella scelta", cartella: "Scegli la cartella…" },
  ];
  for (const c of casi) {
    test(c.nome, async () => {
      const { page, guasti, richieste, rifiuti } = await apri({ info: [{ valore: stato(c.record) }] });
      const v = await vista(page);
      assert.equal(v.situazione, c.situazione);
      assert.equal(v.titolo, c.titolo);
      assert.notEqual(v.spiegazione, "");
      assert.deepEqual(v.bottoni, c.bottoni);
      assert.deepEqual(v.attivi, c.bottoni);
      assert.equal(v.fuoco, c.fuoco);
      // Il fuoco si vede: Invio sa dove andrà.
      assert.equal(await page.evaluate(() => getComputedStyle(document.activeElement).outlineStyle), "solid");
      assert.equal(v.percorso, c.percorso ?? stato(c.record).percorso);
      if (c.installa) assert.equal(await page.$eval("#bottone-installa", (b) => b.textContent), c.installa);
      if (c.cartella) assert.equal(await page.$eval("#bottone-cartella", (b) => b.textContent), c.cartella);
      const intestazione = await page.$eval(".titolo", (e) => e.innerText);
      assert.match(intestazione, /MARVOLEN/);
      assert.match(intestazione, /versione 1\.0/);
      assert.match(intestazione, /Scrivolante/);
      assert.equal(await page.$eval("#immagine", (i) => i.complete && i.naturalWidth), 620);
      await scatta(page, c.nome);
      // Nulla da fuori, nessun errore di script, nulla respinto dalla politica della pagina.
      assert.deepEqual(richieste, [INDIRIZZO]);
      assert.deepEqual(guasti, []);
      assert.deepEqual(rifiuti, []);
      });
  }

  test("senza immagine la testata porta il nome del gioco", async () => {
    const nome = "MARVOLEN <i>Director's Cut</i>";
    const { page } = await apri({ info: [{ valore: stato({ nome, immagine: null, versione: "", sviluppatore: "" }) }] });
    assert.equal(await page.$eval("#immagine", (i) => i.hidden), true);
    assert.equal(await page.$eval("#testata-vuota", (e) => e.offsetParent !== null && e.textContent), nome);
    assert.equal(await page.$eval("#nome", (e) => e.children.length === 0 && e.textContent), nome);
    assert.equal(await page.$eval(".dettagli", (e) => e.innerText.trim()), "Traduzione italiana");
  });
});

describe("un'azione in corso", () => {
  test("Invio avvia il bottone consigliato; finché esegui non risponde tutto è fermo, poi lo stato si richiede", async () => {
    const { page, guasti } = await apri({
      info: [{ valore: stato() }, { valore: stato({ stato: "installata" }) }],
      esegui: [{ attendi: true }],
    });
    await page.keyboard.press("Enter");
    await page.waitForFunction(() => window.__chiamate.some((c) => c[0] === "esegui"));

    let v = await vista(page);
    assert.equal(v.situazione, "in-corso");
    assert.deepEqual(v.attivi, []);
    assert.ok(v.bottoni.includes("bottone-installa"));
    // Un secondo clic, una seconda pressione di Invio, e perfino un bottone riattivato a
    // mano: nessuno fa partire una seconda azione.
    await page.click("#bottone-installa");
    await page.keyboard.press("Enter");
    await page.evaluate(() => {
      const b = document.getElementById("bottone-installa");
      b.disabled = false;
      b.click();
      document.getElementById("bottone-cartella").disabled = false;
      document.getElementById("bottone-cartella").click();
    });
    // Le righe arrivano mentre l'azione è in corso.
    await page.evaluate(() => {
      for (const riga of ["Cerco il gioco… trovato.", "Costruisco la traduzione dai tuoi file…",
                          "Rileggo quello che ho costruito, per controllo…",
                          "Copia di sicurezza degli originali…", "Scrivo i file tradotti…",
                          "(demo: nessun file è stato toccato)"])
        window.aggiungiLog(riga, null);
    });
    await scatta(page, "in-corso");
    assert.deepEqual(await chiamate(page), [["info"], ["esegui", "installa"]]);

    await page.evaluate(() => window.__rispondi("esegui", {
      valore: { ok: true, messaggio: "<b>Fatto.</b> Avvia il gioco e scegli <b>Italiano</b> dal menu della lingua.",
                registro: "/tmp/scrivolante/installer.log" },
    }));
    await page.waitForFunction(() => document.getElementById("scheda").dataset.situazione === "installata");
    v = await vista(page);
    assert.deepEqual(await chiamate(page), [["info"], ["esegui", "installa"], ["info"]]);
    assert.deepEqual(v.attivi, ["bottone-cartella", "bottone-disinstalla", "bottone-reinstalla"]);
    assert.equal(v.fuoco, "esito");
    assert.match(v.esito, /Fatto\. Avvia il gioco/);
    assert.match(v.esito, /\/tmp\/scrivolante\/installer\.log/);
    await page.mouse.move(0, 0);
    await scatta(page, "esito");
    assert.deepEqual(guasti, []);
  });

  test("un esegui respinto diventa un esito d'errore in italiano, e lo stato si richiede", async () => {
    const { page } = await apri({
      info: [{ valore: stato({ stato: "installata" }) }],
      esegui: [{ errore: "il filo di lavoro non è partito" }],
    });
    await page.click("#bottone-disinstalla");
    await page.waitForFunction(() => window.__chiamate.length === 3);
    await page.waitForFunction(() => !document.getElementById("bottone-disinstalla").disabled);
    const v = await vista(page);
    assert.deepEqual((await chiamate(page)).map((c) => c.join(" ")), ["info", "esegui disinstalla", "info"]);
    assert.equal(await page.$eval("#esito", (e) => e.dataset.ok), "no");
    assert.match(v.esito, /L'operazione non ha dato risposta: il filo di lavoro non è partito/);
    assert.match(v.esito, new RegExp(REGISTRO.replaceAll(".", "\\.")));
  });
});

describe("il registro in diretta", () => {
  test("le righe sono testo, anche prima dello stato; quelle d'errore sono segnate", async () => {
    // info resta in sospeso: le righe arrivano prima che la pagina sappia qualcosa del gioco.
    const { page } = await apri({ info: [{ attendi: true }] }, { aspetta: false });
    const righe = await page.evaluate(() => {
      window.aggiungiLog("<b>grassetto</b> è <img src=x onerror=\"window.__preso=1\">", null);
      window.aggiungiLog("FERMO: il catalogo \"Dialoghi\" non è quello atteso", "err");
      window.aggiungiLog("", null);
      const r = document.getElementById("registro");
      return {
        testi: [...r.children].map((d) => d.textContent),
        err: [...r.children].map((d) => d.classList.contains("err")),
        elementi: r.querySelectorAll("b, img").length,
        preso: window.__preso ?? null,
      };
    });
    assert.deepEqual(righe.testi, [
      "<b>grassetto</b> è <img src=x onerror=\"window.__preso=1\">",
      "FERMO: il catalogo \"Dialoghi\" non è quello atteso",
      "",
    ]);
    assert.deepEqual(righe.err, [false, true, false]);
    assert.equal(righe.elementi, 0);
    assert.equal(righe.preso, null);
    // Lo stato arriva dopo e non cancella le righe già mostrate.
    await page.evaluate(() => window.__rispondi("info", { valore: null }));
  });

  test("l'ultima riga resta in vista, chi risale non viene riportato giù, le più vecchie cadono", async () => {
    const { page } = await apri({ info: [{ valore: stato() }] });
    const fotogramma = () => page.evaluate(() => new Promise((ok) => requestAnimationFrame(() => setTimeout(ok, 0))));
    const misura = () => page.evaluate(() => {
      const reg = document.getElementById("registro");
      return { righe: reg.childElementCount, prima: reg.firstElementChild.textContent,
               ultima: reg.lastElementChild.textContent,
               inFondo: Math.abs(reg.scrollHeight - reg.clientHeight - reg.scrollTop) <= 1,
               inCima: reg.scrollTop === 0 };
    });
    await page.evaluate(() => {
      for (let i = 1; i <= 5100; i++) window.aggiungiLog("riga " + i, i % 1000 === 0 ? "err" : null);
    });
    await fotogramma();
    const dopoMolte = await misura();
    // Chi risale a leggere resta dov'è mentre arrivano altre righe.
    await page.evaluate(() => {
      const reg = document.getElementById("registro");
      reg.dispatchEvent(new WheelEvent("wheel", { deltaY: -400 }));
      reg.scrollTop = 0;
    });
    await fotogramma();
    await page.evaluate(() => window.aggiungiLog("riga letta più tardi", null));
    await fotogramma();
    const risalito = await misura();
    const r = { dopoMolte: { ...dopoMolte, inCima: undefined },
                risalito: { inCima: risalito.inCima, ultima: risalito.ultima } };
    delete r.dopoMolte.inCima;
    assert.deepEqual(r.dopoMolte, { righe: 5000, prima: "riga 101", ultima: "riga 5100", inFondo: true });
    assert.deepEqual(r.risalito, { inCima: true, ultima: "riga letta più tardi" });
  });
});

describe("l'esito", () => {
  const MESSAGGIO =
    "<b>Non fatto.</b> il gioco è stato aggiornato: scarica la nuova traduzione da " +
    "<a id=\"web\" href=\"https://example.org/marvolen/traduzione\">example.org</a>" +
    " (<a id=\"file\" href=\"file:///etc/passwd\">file</a>, " +
    "<a id=\"js\" href=\"javascript:window.__preso=1\">js</a>)" +
    "<img id=\"trappola\" src=\"x\" onerror=\"window.__preso=1\">";

  test("il messaggio è HTML, i suoi collegamenti web vanno ad apri e la pagina resta dov'è", async () => {
    const { page, guasti } = await apri({
      info: [{ valore: stato() }],
      esegui: [{ valore: { ok: false, messaggio: MESSAGGIO, registro: REGISTRO } }],
    });
    await page.click("#bottone-installa");
    await page.waitForSelector("#esito:not([hidden]) #web");
    await page.waitForFunction(() => !document.getElementById("bottone-installa").disabled);
    assert.equal(await page.$eval("#esito-messaggio b", (b) => b.textContent), "Non fatto.");
    assert.equal(await page.$eval("#esito", (e) => e.dataset.ok), "no");
    assert.equal(await page.$eval("#esito-percorso", (e) => e.textContent), REGISTRO);

    const schede = browser.targets().length;
    await page.click("#web");
    await page.click("#file");
    await page.click("#js");
    await page.focus("#web");
    await page.keyboard.press("Enter");
    await page.click("#web", { button: "middle" });
    await page.waitForFunction(() => window.__chiamate.filter((c) => c[0] === "apri").length >= 2);

    const apri_ = (await chiamate(page)).filter((c) => c[0] === "apri");
    assert.deepEqual(apri_, [["apri", "https://example.org/marvolen/traduzione"],
                             ["apri", "https://example.org/marvolen/traduzione"]]);
    assert.equal(page.url(), INDIRIZZO);
    assert.equal(await page.evaluate(() => window.__preso ?? null), null);
    assert.equal(browser.targets().length, schede, "nessuna finestra nuova");
    assert.deepEqual(guasti, []);
  });
});

describe("la pagina nel browser dice perché non è nella finestra", () => {
  const WEBVIEW2 = "https://go.microsoft.com/fwlink/p/?LinkId=2124703";
  const casi = [
    { nome: "windows", modo: { piattaforma: "windows", sotto_wine: false, indirizzo_motore: WEBVIEW2 }, avviso: true },
    { nome: "windows sotto wine", modo: { piattaforma: "windows", sotto_wine: true, indirizzo_motore: WEBVIEW2 }, avviso: false },
    { nome: "linux", modo: { piattaforma: "linux" }, avviso: false },
    { nome: "nella finestra", modo: undefined, avviso: false },
    { nome: "indirizzo non web", modo: { piattaforma: "windows", indirizzo_motore: "javascript:alert(1)" }, avviso: false },
  ];
  for (const c of casi) {
    test(c.nome, async () => {
      const { page, guasti } = await apri({ info: [{ valore: stato({ pagina_browser: c.modo }) }] });
      const visibile = await page.$eval("#avviso-motore", (e) => !e.hidden && e.offsetParent !== null);
      assert.equal(visibile, c.avviso);
      if (c.avviso) {
        assert.match(await page.$eval("#avviso-motore", (e) => e.textContent), /Runtime WebView2/);
        await scatta(page, "browser-windows");
        // Il collegamento va al browser attraverso apri, come ogni collegamento web.
        await page.click("#collegamento-motore");
        await page.waitForFunction(() => window.__chiamate.some((x) => x[0] === "apri"));
        assert.deepEqual((await chiamate(page)).filter((x) => x[0] === "apri"), [["apri", WEBVIEW2]]);
        assert.equal(page.url(), INDIRIZZO);
      }
      assert.deepEqual(guasti, []);
    });
  }
});

test("i testi del blocco `testi` prendono il posto di quelli della pagina", async () => {
  const testi = {
    stato_non: "Pronto a partire",
    stato_non_spiegazione: "",
    bottone_installa: "Vai!",
    bottone_cambia_cartella: "Altrove…",
    versione: "v. %s (100%%)",
    sottotitolo: "Fan translation",
    titolo_registro: "Diario",
    titolo_pagina: "Installatore",
    in_corso_installa: "Al lavoro su %s",
    bottone_reinstalla: 42,   // non è un testo: resta quello della pagina
  };
  const { page } = await apri({ info: [{ valore: stato({ testi }) }], esegui: [{ attendi: true }] });
  const letti = await page.evaluate(() => ({
    titolo: document.getElementById("stato-titolo").textContent,
    spiegazione: document.getElementById("stato-spiegazione").textContent,
    installa: document.getElementById("bottone-installa").textContent,
    cartella: document.getElementById("bottone-cartella").textContent,
    dettagli: [...document.querySelectorAll(".dettagli span")].map((s) => s.textContent),
    registro: document.querySelector(".riquadro-registro h2").textContent,
    pagina: document.title,
    reinstalla: document.getElementById("bottone-reinstalla").textContent,
  }));
  assert.deepEqual(letti, {
    titolo: "Pronto a partire",
    spiegazione: "",
    installa: "Vai!",
    cartella: "Altrove…",
    dettagli: ["Fan translation", "v. 1.0 (100%)", "a cura di Scrivolante"],
    registro: "Diario",
    pagina: "Installatore",
    reinstalla: "Reinstalla",
  });
  await page.click("#bottone-installa");
  await page.waitForFunction(() => document.getElementById("scheda").dataset.situazione === "in-corso");
  assert.equal(await page.$eval("#stato-titolo", (e) => e.textContent), "Al lavoro su MARVOLEN");
  await page.close();
});

describe("la cartella del gioco", () => {
  test("annullare la scelta lascia tutto com'era; una cartella scelta ridisegna lo stato", async () => {
    const { page } = await apri({
      info: [{ valore: stato({ percorso: null }) }],
      scegli_cartella: [{ valore: null }, { valore: stato({ percorso: "D:\\Giochi\\MARVOLEN" }) }],
    });
    await page.keyboard.press("Enter");
    await page.waitForFunction(() => window.__chiamate.length === 2);
    await page.waitForFunction(() => !document.getElementById("bottone-cartella").disabled);
    let v = await vista(page);
    assert.equal(v.situazione, "nessuno");
    assert.equal(v.fuoco, "bottone-cartella");

    await page.keyboard.press("Enter");
    await aspettaStato(page, "nessuno");
    v = await vista(page);
    assert.equal(v.situazione, "non");
    assert.equal(v.percorso, "D:\\Giochi\\MARVOLEN");
    assert.equal(v.fuoco, "bottone-installa");
    assert.deepEqual((await chiamate(page)).map((c) => c[0]), ["info", "scegli_cartella", "scegli_cartella"]);
  });
});

describe("una cartella che non si può scrivere", () => {
  const MESSAGGIO = "Windows non mi lascia scrivere nella cartella «C:\\Program Files\\Epic Games\\MARVOLEN\\MARVOLEN_Data».";
  const protetta = (amministratore) => stato({
    percorso: "C:\\Program Files\\Epic Games\\MARVOLEN\\MARVOLEN_Data",
    diritti: { messaggio: MESSAGGIO, amministratore },
  });
  const riquadro = (page) => page.evaluate(() => ({
    visibile: !document.getElementById("diritti").hidden,
    titolo: document.getElementById("diritti-titolo").textContent,
    messaggio: document.getElementById("diritti-messaggio").textContent,
  }));

  test("lo dice prima di ogni azione; Riavvia come amministratore è il bottone consigliato", async () => {
    const { page, guasti } = await apri({ info: [{ valore: protetta(true) }] });
    const v = await vista(page);
    assert.deepEqual(await riquadro(page),
                     { visibile: true, titolo: "Servono i diritti di amministratore", messaggio: MESSAGGIO });
    // Installa fallirebbe di nuovo: resta solo il rimedio.
    assert.deepEqual(v.bottoni, ["bottone-amministratore", "bottone-cartella"]);
    assert.equal(v.fuoco, "bottone-amministratore");
    assert.equal(await page.$eval("#bottone-amministratore", (b) => b.textContent), "Riavvia come amministratore");
    // La scheda non dice "Il gioco è pronto" mentre la cartella non si può scrivere.
    assert.match(await page.$eval("#stato-spiegazione", (p) => p.textContent), /devo poter scrivere nella sua cartella/);
    // Il riquadro sta sopra i bottoni delle azioni.
    assert.equal(await page.$eval("#azioni", (a) => a.hidden), true);
    await scatta(page, "amministratore");
    assert.deepEqual(guasti, []);
  });

  test("su Linux, o senza riavvio possibile, il perché senza il bottone", async () => {
    const { page } = await apri({ info: [{ valore: protetta(false) }] });
    assert.deepEqual(await riquadro(page),
                     { visibile: true, titolo: "Non posso scrivere nella cartella del gioco", messaggio: MESSAGGIO });
    const v = await vista(page);
    assert.deepEqual(v.bottoni, ["bottone-cartella"]);
  });

  test("un riavvio rifiutato lascia la pagina viva e lo dice; uno partito ferma ogni bottone", async () => {
    const { page } = await apri({
      info: [{ valore: protetta(true) }],
      amministratore: [{ valore: { ok: false, messaggio: "<b>Non fatto.</b> Windows non ha dato i diritti." } },
                       { valore: { ok: true, messaggio: "<b>Riavvio come amministratore…</b>" } }],
    });
    await page.keyboard.press("Enter");
    await page.waitForFunction(() => !document.getElementById("esito").hidden);
    await page.waitForFunction(() => !document.getElementById("bottone-amministratore").disabled);
    let v = await vista(page);
    assert.match(v.esito, /Windows non ha dato i diritti/);
    assert.equal(await page.$eval("#esito", (e) => e.dataset.ok), "no");

    await page.click("#bottone-amministratore");
    await page.waitForFunction(() => document.getElementById("esito").dataset.ok === "si");
    v = await vista(page);
    assert.match(v.esito, /Riavvio come amministratore/);
    assert.deepEqual(v.attivi, []);
    assert.deepEqual((await chiamate(page)).map((c) => c[0]), ["info", "amministratore", "amministratore"]);
  });
});

describe("un ponte che non risponde non lascia mai la pagina vuota", () => {
  const casi = [
    { nome: "info respinto", risposte: { info: [{ errore: "gui.json non dice il nome del gioco («nome»)" }] },
      motivo: "L'installatore non ha risposto: gui.json non dice il nome del gioco («nome»)" },
    { nome: "risposta senza record", risposte: { info: [{ valore: "boh" }] },
      motivo: "L'installatore non ha risposto: la risposta dell'installatore non è quella attesa" },
    { nome: "nessun ponte", risposte: null,
      motivo: "L'installatore non ha risposto: questa pagina va aperta dall'installatore: il collegamento con il programma manca" },
  ];
  for (const c of casi) {
    test(c.nome, async () => {
      const { page, guasti } = await apri(c.risposte);
      const v = await vista(page);
      assert.equal(v.situazione, "guasto");
      assert.equal(v.titolo, "Qualcosa non ha funzionato");
      assert.equal(v.spiegazione, c.motivo);
      assert.deepEqual(v.bottoni, ["bottone-riprova"]);
      assert.equal(v.fuoco, "bottone-riprova");
      assert.deepEqual(guasti, []);
      if (c.nome === "info respinto") await scatta(page, "guasto");
      });
  }

  test("Riprova chiede di nuovo lo stato e lo disegna", async () => {
    const { page } = await apri({ info: [{ errore: "occupato" }, { valore: stato({ stato: "installata" }) }] });
    await page.keyboard.press("Enter");
    await aspettaStato(page, "guasto");
    const v = await vista(page);
    assert.equal(v.situazione, "installata");
    assert.equal(v.fuoco, "bottone-reinstalla");
  });
});

describe("stato ed esiti tipizzati", () => {
  const casi = [
    { nome: "aggiornata-in-parte", s: { stato: "aggiornata_in_parte" }, bottoni: ["bottone-cartella"],
      titolo: /aggiornato solo in parte/ },
    { nome: "occupata", s: { stato: "occupata" }, bottoni: ["bottone-cartella", "bottone-riprova"],
      titolo: /altro installatore/ },
    { nome: "aggiornamento-disponibile",
      s: { stato: "aggiornamento_disponibile", versione_installata: "1.0", versione_pacchetto: "1.2" },
      bottoni: ["bottone-cartella", "bottone-disinstalla", "bottone-installa"], titolo: /più nuova della traduzione/,
      installa: "Aggiorna alla versione 1.2", spiegazione: /versione 1\.0.*la 1\.2/ },
    { nome: "piu-recente", s: { stato: "piu_recente", versione_installata: "1.2", versione_pacchetto: "1.0" },
      bottoni: ["bottone-cartella", "bottone-disinstalla"], titolo: /più nuova di questa/,
      spiegazione: /versione 1\.2.*\(1\.0\)/ },
    { nome: "inglese-cambiato", s: { stato: "aggiornabile", ultimo_rifiuto: "inglese_cambiato" },
      bottoni: ["bottone-cartella"], titolo: /inglese del gioco è cambiato/ },
  ];
  for (const c of casi) {
    test(`${c.nome}: le sue parole, nessun bottone che fallirebbe`, async () => {
      const { page, guasti } = await apri({ info: [{ valore: stato(c.s) }] });
      const v = await vista(page);
      assert.match(v.titolo, c.titolo);
      assert.deepEqual(v.bottoni, c.bottoni);
      if (c.installa) assert.equal(await page.$eval("#bottone-installa", (b) => b.textContent), c.installa);
      if (c.spiegazione) assert.match(v.spiegazione, c.spiegazione);
      await scatta(page, "stato-" + c.nome);
      assert.deepEqual(guasti, []);
    });
  }

  test("la barra si muove con i fatti, un rifiuto ha il suo titolo e i dettagli chiusi, il resoconto si copia", async () => {
    const { page, guasti } = await apri({
      info: [{ valore: stato({ recapito_resoconto: "https://scrivolante.it/segnala" }) },
             { valore: stato({ stato: "aggiornabile", ultimo_rifiuto: "inglese_cambiato",
                               recapito_resoconto: "https://scrivolante.it/segnala" }) }],
      esegui: [{ attendi: true }],
    });
    await page.keyboard.press("Enter");
    await page.waitForFunction(() => window.__chiamate.some((c) => c[0] === "esegui"));
    // Il fuoco resta su qualcosa di visibile.
    assert.equal(await page.evaluate(() => document.activeElement.id), "avanzamento");
    await page.evaluate(() => {
      window.aggiungiLog(JSON.stringify({ fase: "inglese", fatti: 1, totale: 1 }), "avanzamento");
      window.aggiungiLog(JSON.stringify({ fase: "ricostruzione", fatti: 1, totale: 3 }), "avanzamento");
      window.aggiungiLog("VERDETTO testo cotto: 8 componenti", "dettaglio");
    });
    const barra = await page.$eval("#barra", (b) => Number(b.getAttribute("aria-valuenow")));
    assert.ok(barra > 15 && barra < 50, "barra a " + barra);
    assert.match(await page.$eval("#fase", (p) => p.textContent), /Costruisco i file tradotti/);
    const registro = await page.$eval("#registro", (r) => r.innerText);
    assert.doesNotMatch(registro, /VERDETTO/);
    assert.match(await page.$eval("#righe-dettaglio", (r) => r.textContent), /VERDETTO/);
    await scatta(page, "avanzamento");

    const motore = "<b>Non fatto.</b> il testo inglese di questa copia non e' quello da cui abbiamo tradotto:\n" +
      Array.from({ length: 16 }, (_, i) => `EnglishTextMap_${i}: 5 voci con l'inglese riscritto`).join("\n");
    await page.evaluate((m) => window.__rispondi("esegui", {
      valore: { ok: false, messaggio: m, registro: "/tmp/installer.log", rifiuto: "inglese_cambiato",
                resoconto: "===== installa\nriga uno\nriga due\n" } }), motore);
    await page.waitForFunction(() => document.getElementById("scheda").dataset.situazione === "inglese_cambiato");
    const v = await vista(page);
    assert.equal(v.fuoco, "esito");
    assert.deepEqual(v.bottoni, ["bottone-cartella", "bottone-copia"]);
    assert.match(await page.$eval("#esito-messaggio", (e) => e.textContent), /^Il testo inglese del gioco non è quello tradotto/);
    assert.equal(await page.$eval("#dettagli-esito", (d) => d.open), false);
    assert.match(await page.$eval("#testo-motore", (d) => d.textContent), /EnglishTextMap_15/);
    // Alla pagina di 1280×800 (una Deck) il titolo, l'esito e il suo bottone si vedono senza scorrere.
    await page.setViewport({ width: 1280, height: 800 });
    assert.equal(await page.evaluate(() => document.documentElement.scrollHeight <= innerHeight), true);
    await scatta(page, "esito-inglese-cambiato");

    const contesto = browser.defaultBrowserContext();
    await contesto.overridePermissions(new URL(INDIRIZZO).origin === "null" ? "file://" : new URL(INDIRIZZO).origin,
                                       ["clipboard-read", "clipboard-write"]).catch(() => {});
    await page.click("#bottone-copia");
    await page.waitForFunction(() => !document.getElementById("esito-recapito").hidden &&
                               /copiato|copiarlo/.test(document.getElementById("esito-recapito").textContent));
    assert.match(await page.$eval("#esito-recapito", (p) => p.textContent), /scrivolante\.it\/segnala/);
    assert.deepEqual(guasti, []);
  });

  test("con il movimento ridotto niente si anima", async () => {
    const { page } = await apri({ info: [{ valore: stato() }], esegui: [{ attendi: true }] });
    await page.emulateMediaFeatures([{ name: "prefers-reduced-motion", value: "reduce" }]);
    await page.keyboard.press("Enter");
    await page.waitForFunction(() => document.getElementById("scheda").dataset.situazione === "in-corso");
    const animate = await page.evaluate(() => document.getAnimations().length);
    assert.equal(animate, 0);
  });
});
