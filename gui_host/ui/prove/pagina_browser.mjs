// Il "browser" della prova da capo a fondo della pagina nel browser (gui_host/prove/
// pagina_browser.sh): aspetta l'indirizzo che il programma ha consegnato a $BROWSER, lo apre
// in Chromium senza schermo e fa ciò che farebbe una persona: guarda lo stato, installa,
// ricarica la pagina (il registro deve tornare tutto e in ordine), disinstalla, chiude. In
// mezzo, gli stati che un giocatore incontra, ciascuno fotografato: lo stato pronto (axe,
// ogni misura, il fuoco visibile), l'installazione con la sola tastiera e la barra, una
// versione più nuova della traduzione e una installata più nuova del programma (il
// marcatore dice la versione, come dopo un'installazione di un'altra versione), un
// aggiornamento del negozio in parte e intero (i file del gioco di un'altra copia forgiata,
// AGGIORNATA) con il rifiuto e il resoconto copiato.
//   node pagina_browser.mjs FILE_INDIRIZZO CARTELLA_SCATTI CARTELLA_DATI CARTELLA_DATI_AGGIORNATA
import { copyFileSync, existsSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { createRequire } from "node:module";
import puppeteer from "puppeteer-core";

const [fileIndirizzo, scatti, dati, datiAggiornati] = process.argv.slice(2);
const AXE = readFileSync(createRequire(import.meta.url).resolve("axe-core/axe.min.js"), "utf8");
const CONTENITORI = ["level0", "resources.assets", "sharedassets0.assets"];
const MARCATORE = join(dati || "", "_it_traduzione.json");
const CHROMIUM = process.env.CHROMIUM || "/usr/bin/chromium";
const ATTESA = Number(process.env.ATTESA_AZIONE_MS || 600000);

function fallisci(messaggio) {
  console.error("pagina_browser.mjs: " + messaggio);
  process.exit(1);
}

async function aspettaFile(percorso, ms) {
  const fine = Date.now() + ms;
  while (!existsSync(percorso)) {
    if (Date.now() > fine) fallisci("il programma non ha aperto il browser entro " + ms / 1000 + " s");
    await new Promise((r) => setTimeout(r, 100));
  }
  return readFileSync(percorso, "utf8").trim();
}

const visibile = (page, sel) => page.$eval(sel, (e) => !e.hidden && e.getClientRects().length > 0);
const bottoniVisibili = (page) => page.$$eval("#azioni button, #diritti button, #riquadro-cartella button",
  (bb) => bb.filter((b) => !b.hidden && b.getClientRects().length > 0).map((b) => b.id));

// Lo stato, il bottone principale e l'esito (se c'è) si vedono senza scorrere, e la pagina
// non scorre di lato.
async function senzaScorrere(page, nome) {
  const fuori = await page.evaluate(() => {
    const h = window.innerHeight, w = window.innerWidth;
    const guarda = ["#stato-titolo", "#azioni button.primario:not([hidden])", "#esito:not([hidden])"];
    const r = [];
    for (const sel of guarda) {
      const e = document.querySelector(sel);
      if (!e) continue;
      const b = e.getBoundingClientRect();
      if (b.top < 0 || b.bottom > h + 1 || b.right > w + 1) r.push(sel + " " + JSON.stringify(b));
    }
    if (document.documentElement.scrollWidth > w + 1) r.push("scorre di lato: " + document.documentElement.scrollWidth);
    return r;
  });
  if (fuori.length) fallisci(nome + ": fuori dallo schermo: " + fuori.join("; "));
}

async function axe(page, nome) {
  await page.evaluate(AXE);
  const r = await page.evaluate(() => window.axe.run(document, {
    runOnly: { type: "tag", values: ["wcag2a", "wcag2aa", "wcag21a", "wcag21aa", "wcag22a", "wcag22aa"] },
  }));
  const violazioni = r.violations.map((v) => v.id + " (" + v.nodes.map((n) => n.target.join(" ")).join(", ") + ")");
  if (violazioni.length) fallisci(nome + ": axe WCAG 2.2 A/AA: " + violazioni.join("; "));
  console.log(nome + ": axe WCAG 2.2 A/AA pulito (" + r.passes.length + " regole superate)");
}

// Il fuoco da tastiera si vede: un contorno vero intorno all'elemento che ha il fuoco.
async function fuocoVisibile(page, nome) {
  const contorno = await page.evaluate(() => {
    const e = document.activeElement;
    if (!e || e === document.body) return null;
    const s = getComputedStyle(e);
    return { id: e.id, stile: s.outlineStyle, spessore: parseFloat(s.outlineWidth), visibile: e.matches(":focus-visible") };
  });
  if (!contorno || contorno.stile === "none" || !(contorno.spessore >= 2) || !contorno.visibile)
    fallisci(nome + ": il fuoco non si vede: " + JSON.stringify(contorno));
}

// Lo stato pronto: axe, nessuno scorrimento a 1280×800 (una Deck), a 800×600 e al 200% di
// ingrandimento (la finestra CSS si dimezza), il fuoco visibile, niente che si muova con
// il movimento ridotto.
async function prontoATutteLeMisure(page, nome) {
  await axe(page, nome);
  const misure = [
    { w: 1280, h: 800, f: 1, scatto: nome + "-1280x800.png" },
    { w: 800, h: 600, f: 1, scatto: nome + "-800x600.png" },
    { w: 640, h: 400, f: 2, scatto: nome + "-1280x800-zoom200.png" },
  ];
  for (const m of misure) {
    await page.setViewport({ width: m.w, height: m.h, deviceScaleFactor: m.f });
    await page.screenshot({ path: join(scatti, m.scatto) });
    await senzaScorrere(page, nome + " " + m.scatto);
  }
  await page.setViewport({ width: 1280, height: 800 });
  await page.keyboard.press("Tab");
  await fuocoVisibile(page, nome);
  await page.emulateMediaFeatures([{ name: "prefers-reduced-motion", value: "reduce" }]);
  const animate = await page.evaluate(() => document.getAnimations().filter((a) => a.playState === "running").length);
  await page.emulateMediaFeatures([]);
  if (animate) fallisci(nome + ": " + animate + " animazioni con il movimento ridotto");
}

// Un'azione con la sola tastiera: Tab fino al bottone, Invio. La barra si muove e arriva in
// fondo; il fuoco non cade mai sul corpo della pagina.
async function conLaTastiera(page, bottone, nome) {
  await page.evaluate(() => document.activeElement && document.activeElement.blur());
  let trovato = false;
  for (let i = 0; i < 30 && !trovato; i++) {
    await page.keyboard.press("Tab");
    trovato = await page.evaluate((sel) => document.activeElement === document.querySelector(sel), bottone);
  }
  if (!trovato) fallisci(nome + ": il bottone " + bottone + " non si raggiunge con Tab");
  await page.evaluate(() => {
    window.__valori = [];
    window.__fuochi = [];
    const barra = document.getElementById("barra");
    new MutationObserver(() => window.__valori.push(Number(barra.getAttribute("aria-valuenow"))))
      .observe(barra, { attributes: true, attributeFilter: ["aria-valuenow"] });
    window.__sonda = setInterval(() => window.__fuochi.push(document.activeElement ? document.activeElement.id || document.activeElement.tagName : "nessuno"), 20);
  });
  await page.keyboard.press("Enter");
  await page.waitForFunction(() => document.getElementById("scheda").getAttribute("data-situazione") === "in-corso" ||
    !document.getElementById("esito").hidden, { timeout: 10000 });
  await page.screenshot({ path: join(scatti, "in-corso.png") });
  const righe = await aspettaEsito(page, nome);
  const { valori, fuochi } = await page.evaluate(() => { clearInterval(window.__sonda); return { valori: window.__valori, fuochi: window.__fuochi }; });
  const diversi = new Set(valori.filter((v) => v > 0 && v < 100));
  if (diversi.size < 3) fallisci(nome + ": la barra non si è mossa: " + JSON.stringify(valori));
  if (valori[valori.length - 1] !== 100) fallisci(nome + ": la barra non è arrivata in fondo: " + JSON.stringify(valori));
  for (let i = 1; i < valori.length; i++)
    if (valori[i] < valori[i - 1] && valori[i] !== 0) fallisci(nome + ": la barra è tornata indietro: " + JSON.stringify(valori));
  if (fuochi.includes("BODY")) fallisci(nome + ": il fuoco è caduto sul corpo della pagina: " + [...new Set(fuochi)].join(","));
  const fuoco = await page.evaluate(() => document.activeElement.id);
  if (fuoco !== "esito") fallisci(nome + ": dopo l'azione il fuoco è su " + fuoco + ", non sull'esito");
  console.log(nome + " con la tastiera: barra " + [...diversi].length + " valori, fino a 100; fuoco " + [...new Set(fuochi)].join(","));
  return righe;
}

async function aspettaEsito(page, nome) {
  await page.waitForFunction(() => {
    const e = document.getElementById("esito");
    return !e.hidden && document.getElementById("pagina").getAttribute("data-occupato") === "no";
  }, { timeout: ATTESA });
  const messaggio = await page.$eval("#esito-messaggio", (e) => e.innerText);
  const righe = await page.$$eval("#registro .riga", (rr) => rr.map((r) => r.textContent));
  console.log(nome + ": " + messaggio.split("\n")[0] + " (" + righe.length + " righe nel registro)");
  if (!messaggio.startsWith("Fatto.")) fallisci(nome + " non riuscita: " + messaggio + "\n" + righe.join("\n"));
  return righe;
}

// Il registro della pagina: in fondo, solo le righe per chi gioca; il racconto intero sta
// nei Dettagli (chiusi).
async function controllaRegistro(page, nome) {
  const r = await page.evaluate(() => {
    const g = document.getElementById("registro");
    return {
      inFondo: g.scrollTop + g.clientHeight >= g.scrollHeight - 2,
      righe: [...g.querySelectorAll(".riga")].map((x) => x.textContent),
      dettagli: document.getElementById("righe-dettaglio").childElementCount,
      aperti: document.getElementById("dettagli-registro").open,
    };
  });
  if (!r.inFondo) fallisci(nome + ": il registro non mostra la sua fine");
  const diagnostica = r.righe.filter((x) => /VERDETTO|fratelli del contenitore|giro a vuoto|ci vuole un minuto| -> '|^\s+\d+\s/.test(x));
  if (diagnostica.length) fallisci(nome + ": diagnostica fuori dai Dettagli: " + diagnostica.join(" | "));
  if (!r.dettagli || r.aperti) fallisci(nome + ": i Dettagli sono vuoti o aperti");
  const ripetute = r.righe.filter((x, i) => x.startsWith("Attenzione") && r.righe.indexOf(x) !== i);
  if (ripetute.length) fallisci(nome + ": righe ripetute: " + ripetute.join(" | "));
}

// Dopo un ricaricamento il primo Tab mostra il suo contorno.
async function fuocoDopoIlRicaricamento(page) {
  await page.reload({ waitUntil: "domcontentloaded" });
  await aspettaStato(page, "installata");
  await page.keyboard.press("Tab");
  await fuocoVisibile(page, "dopo il ricaricamento");
  await page.screenshot({ path: join(scatti, "fuoco-dopo-ricaricamento.png") });
}

async function aspettaStato(page, atteso) {
  try {
    await page.waitForFunction((a) => document.getElementById("scheda").getAttribute("data-situazione") === a &&
      document.getElementById("pagina").getAttribute("data-occupato") === "no", { timeout: 60000 }, atteso);
  } catch {
    fallisci("stato atteso " + atteso + ", è " + await page.$eval("#scheda", (e) => e.getAttribute("data-situazione") + ": " + e.innerText));
  }
}

function versioneNelMarcatore(v) {
  const m = JSON.parse(readFileSync(MARCATORE, "utf8"));
  const prima = m.versione;
  m.versione = v;
  writeFileSync(MARCATORE, JSON.stringify(m));
  return prima;
}

// Una traduzione più vecchia installata (il pacchetto è più nuovo), poi una più nuova (il
// programma è più vecchio).
async function versioni(page, situazione) {
  const nostra = versioneNelMarcatore("1.0");
  await page.reload({ waitUntil: "domcontentloaded" });
  await aspettaStato(page, "aggiornamento_disponibile");
  const testo = await page.$eval("#bottone-installa", (b) => b.textContent);
  if (testo !== "Aggiorna alla versione " + nostra) fallisci("il bottone dell'aggiornamento dice: " + testo);
  await senzaScorrere(page, "aggiornamento disponibile");
  await page.screenshot({ path: join(scatti, "aggiornamento_disponibile.png") });
  await conLaTastiera(page, "#bottone-installa", "aggiorna");
  await aspettaStato(page, "installata");
  if (JSON.parse(readFileSync(MARCATORE, "utf8")).versione !== nostra) fallisci("il marcatore non dice la versione nuova");

  versioneNelMarcatore("99.0");
  await page.reload({ waitUntil: "domcontentloaded" });
  await aspettaStato(page, "piu_recente");
  const bottoni = await bottoniVisibili(page);
  if (bottoni.includes("bottone-installa") || bottoni.includes("bottone-reinstalla") || !bottoni.includes("bottone-disinstalla"))
    fallisci("con una traduzione più nuova installata i bottoni sono " + bottoni.join(","));
  const spiegazione = await page.$eval("#stato-spiegazione", (e) => e.textContent);
  if (!spiegazione.includes("99.0")) fallisci("lo stato non dice quale versione è installata: " + spiegazione);
  await senzaScorrere(page, "più recente");
  await page.screenshot({ path: join(scatti, "piu_recente.png") });
  versioneNelMarcatore(nostra);
  await page.reload({ waitUntil: "domcontentloaded" });
  await aspettaStato(page, "installata");
}

// Il negozio riscrive uno dei file del gioco, poi tutti: lo stato lo dice, l'installazione
// è rifiutata con un titolo breve, nessun bottone che fallirebbe di nuovo, e il resoconto
// si copia. Dopo la parte, i file tradotti tornano; dopo il tutto, gli originali (il negozio
// torna alla versione di prima) e si installa di nuovo.
async function aggiornamentiDelNegozio(page, originali) {
  const tenuti = {};
  for (const n of CONTENITORI) tenuti[n] = readFileSync(join(dati, n));
  const rimetti = (quali) => { for (const n of CONTENITORI) writeFileSync(join(dati, n), quali[n]); };
  try {
    copyFileSync(join(datiAggiornati, "resources.assets"), join(dati, "resources.assets"));
    await page.reload({ waitUntil: "domcontentloaded" });
    await aspettaStato(page, "aggiornata_in_parte");
    const inParte = await bottoniVisibili(page);
    if (inParte.some((b) => ["bottone-installa", "bottone-reinstalla"].includes(b)))
      fallisci("aggiornata in parte: offerti " + inParte.join(","));
    await senzaScorrere(page, "aggiornata in parte");
    await page.screenshot({ path: join(scatti, "aggiornata_in_parte.png") });
  } finally {
    rimetti(tenuti);
  }
  await page.reload({ waitUntil: "domcontentloaded" });
  await aspettaStato(page, "installata");
  try {

    for (const n of CONTENITORI) copyFileSync(join(datiAggiornati, n), join(dati, n));
    await page.reload({ waitUntil: "domcontentloaded" });
    await aspettaStato(page, "da_reinstallare");
    await page.screenshot({ path: join(scatti, "da_reinstallare.png") });
    await page.click("#bottone-installa");
    await page.waitForFunction(() => !document.getElementById("esito").hidden &&
      document.getElementById("pagina").getAttribute("data-occupato") === "no", { timeout: ATTESA });
    const r = await page.evaluate(() => ({
      ok: document.getElementById("esito").getAttribute("data-ok"),
      titolo: document.getElementById("esito-messaggio").innerText,
      cosa: document.getElementById("cosa-fare").innerText,
      motore: document.getElementById("testo-motore").textContent,
      aperto: document.getElementById("dettagli-esito").open,
      stato: document.getElementById("scheda").getAttribute("data-situazione"),
    }));
    if (r.ok !== "no") fallisci("l'installazione sull'inglese cambiato non è stata rifiutata");
    if (r.titolo.length > 160 || /Achievements_|voci con l'inglese|\n/.test(r.titolo.trim()))
      fallisci("il titolo del rifiuto non è breve: " + r.titolo);
    if (!r.motore || r.aperto) fallisci("il testo del motore non è nei Dettagli chiusi");
    const dopo = await bottoniVisibili(page);
    if (dopo.some((b) => ["bottone-installa", "bottone-reinstalla"].includes(b)))
      fallisci("dopo il rifiuto restano offerti " + dopo.join(","));
    // Togliere resta offerto solo dove c'è ancora qualcosa di nostro (l'installazione
    // superata dal negozio l'ha già tolta, marcatore e copie di sicurezza).
    if (dopo.includes("bottone-disinstalla") !== existsSync(MARCATORE))
      fallisci("dopo il rifiuto «Togli la traduzione» " + (existsSync(MARCATORE) ? "manca" : "è offerto senza niente di nostro"));
    await senzaScorrere(page, "inglese cambiato");
    console.log("inglese cambiato: «" + r.titolo.trim() + "» — " + r.cosa + " (stato " + r.stato + ", bottoni " + dopo.join(",") + ")");

    // "Copia il resoconto" mette negli appunti l'ultima sezione di installer.log.
    await page.evaluate(() => {
      window.__appunti = null;
      navigator.clipboard.writeText = (t) => { window.__appunti = t; return Promise.resolve(); };
    });
    await page.click("#bottone-copia");
    await page.waitForFunction(() => window.__appunti !== null, { timeout: 5000 });
    const appunti = await page.evaluate(() => window.__appunti);
    if (!appunti.startsWith("===== ") || !appunti.includes("installa") || !appunti.includes("ESITO {"))
      fallisci("il resoconto copiato non è la sezione del registro: " + appunti.slice(0, 200));
    const detto = await page.$eval("#esito-recapito", (e) => e.textContent);
    if (!detto.includes("copiato") || !detto.includes("Segnalazioni")) fallisci("dopo la copia la pagina dice: " + detto);
    await page.screenshot({ path: join(scatti, "inglese_cambiato.png") });
  } finally {
    // Il negozio rimette la versione di prima (gli originali): si installa di nuovo.
    rimetti(originali);
  }
  await page.reload({ waitUntil: "domcontentloaded" });
  await aspettaStato(page, "non");
  await page.click("#bottone-installa");
  await aspettaEsito(page, "installa di nuovo");
  await aspettaStato(page, "installata");
}


// Il browser riceve un file privato che lo porta all'indirizzo: il gettone non è fra i suoi
// argomenti.
const indirizzo = await aspettaFile(fileIndirizzo, 60000);
if (!/^file:\/\/\/[^?#]+\.html$/.test(indirizzo) || indirizzo.includes("k=")) fallisci("indirizzo inatteso: " + indirizzo);
console.log("indirizzo ricevuto: " + indirizzo);

const profilo = mkdtempSync(join(tmpdir(), "marvolen-chromium-"));
const browser = await puppeteer.launch({
  executablePath: CHROMIUM,
  headless: true,
  userDataDir: profilo,
  args: ["--headless", "--no-sandbox", "--disable-gpu", "--no-first-run",
         "--disable-background-networking", "--disable-component-update", "--disable-sync"],
});
let esito = 0;
try {
  const page = await browser.newPage();
  await page.setViewport({ width: 1280, height: 800 });
  const guasti = [];
  page.on("pageerror", (e) => guasti.push(e.message));
  page.on("console", (m) => { if (/Content Security Policy|Refused/i.test(m.text())) guasti.push(m.text()); });

  const originali = {};
  for (const n of CONTENITORI) originali[n] = readFileSync(join(dati, n));
  await page.goto(indirizzo, { waitUntil: "domcontentloaded" });
  const situazione = () => page.$eval("#scheda", (e) => e.getAttribute("data-situazione"));
  await page.waitForFunction(() => !["attesa", "in-corso"].includes(
    document.getElementById("scheda").getAttribute("data-situazione")), { timeout: 60000 });
  const stato = await situazione();
  if (stato !== "non") fallisci("stato iniziale " + stato + ": " + await page.$eval("#scheda", (e) => e.innerText));
  // Il segreto non resta nella barra degli indirizzi.
  if (page.url().includes("k=")) fallisci("il segreto è rimasto nell'indirizzo: " + page.url());
  if (!/^http:\/\/127\.0\.0\.1:\d+\/$/.test(page.url())) fallisci("la pagina non è sul servente: " + page.url());
  // Il segreto della pagina è nella sua scheda, non più nel documento.
  const segreto = await page.evaluate(() => sessionStorage.getItem("marvolen-segreto"));
  if (!/^[0-9a-f]{64}$/.test(segreto || "")) fallisci("manca il segreto della pagina");
  if (await page.$('meta[name="marvolen-segreto"]')) fallisci("il segreto è rimasto nel documento");
  // Chi ha preso il cookie (un'altra porta di 127.0.0.1 lo riceve) e ripete una chiamata del
  // ponte senza il segreto è rifiutato; con il segreto la stessa chiamata passa.
  {
    const origine = new URL(page.url()).origin;
    const biscotti = (await page.cookies()).map((c) => c.name + "=" + c.value).join("; ");
    const chiamata = (altre) => fetch(origine + "/ponte", {
      method: "POST",
      headers: { "Content-Type": "application/json", Origin: origine, Cookie: biscotti,
                 "X-Marvolen-Pagina": "1", ...altre },
      body: JSON.stringify({ id: 1, op: "info", args: [] }),
    }).then((r) => r.status);
    const soloCookie = await chiamata({});
    if (soloCookie !== 403) fallisci("una chiamata con il solo cookie ha avuto " + soloCookie);
    const ricarica = await fetch(origine + "/", { headers: { Cookie: biscotti } }).then((r) => r.text());
    if (!ricarica.includes("<title>") || /<meta name="marvolen-segreto" content="[0-9a-f]{64}">/.test(ricarica) ||
        ricarica.includes(segreto))
      fallisci("il solo cookie ha avuto il segreto (o non la pagina): " + ricarica.slice(0, 300));
    const eventi = await fetch(origine + "/eventi", { headers: { Cookie: biscotti } });
    if (eventi.status !== 403) fallisci("il flusso con il solo cookie ha avuto " + eventi.status);
    console.log("il solo cookie non basta: ponte e flusso 403, nessun segreto dalla pagina");
  }
  const percorso = await page.$eval("#percorso", (e) => e.textContent);
  if (!percorso.includes("Scheda SD")) fallisci("la cartella trovata non è quella della scheda: " + percorso);
  await page.screenshot({ path: join(scatti, "stato.png") });
  await prontoATutteLeMisure(page, "stato");

  // Senza un dialogo del desktop (il PATH del programma non ne ha) la cartella si scrive:
  // un percorso relativo è rifiutato con un messaggio, quello vero (fra virgolette, come lo
  // copia un gestore di file) diventa la cartella del gioco.
  if (await page.$eval("#riquadro-scritto", (e) => e.hidden)) fallisci("manca il campo per scrivere la cartella");
  if (!(await page.$eval("#bottone-cartella", (e) => e.hidden))) fallisci("il bottone del dialogo è visibile senza dialogo");
  const scrivi = async (testo) => {
    await page.$eval("#campo-percorso", (e) => { e.value = ""; });
    await page.type("#campo-percorso", testo);
    await page.keyboard.press("Enter");
    await page.waitForFunction(() => document.getElementById("pagina").getAttribute("data-occupato") === "no",
                               { timeout: 60000 });
  };
  await scrivi("relativa/MARVOLEN");
  if (await page.$eval("#esito", (e) => e.hidden || e.getAttribute("data-ok") !== "no"))
    fallisci("un percorso relativo non è stato rifiutato");
  await scrivi("'" + percorso + "'");
  if (!(await page.$eval("#esito", (e) => e.hidden)) || await situazione() !== "non" ||
      await page.$eval("#percorso", (e) => e.textContent) !== percorso)
    fallisci("la cartella scritta non è diventata quella del gioco: " + await page.$eval("#scheda", (e) => e.innerText));

  async function azione(bottone, nome) {
    await page.click(bottone);
    await page.waitForFunction(() => {
      const e = document.getElementById("esito");
      return !e.hidden && document.getElementById("pagina").getAttribute("data-occupato") === "no";
    }, { timeout: ATTESA });
    const messaggio = await page.$eval("#esito-messaggio", (e) => e.innerText);
    const righe = await page.$$eval("#registro .riga", (rr) => rr.map((r) => r.textContent));
    console.log(nome + ": " + messaggio.split("\n")[0] + " (" + righe.length + " righe nel registro)");
    if (!messaggio.startsWith("Fatto.")) fallisci(nome + " non riuscita: " + messaggio + "\n" + righe.join("\n"));
    return righe;
  }

  const righeInstalla = await conLaTastiera(page, "#bottone-installa", "installa");
  await controllaRegistro(page, "installa");
  if (righeInstalla.filter((r) => !r.startsWith("—")).length < 2) fallisci("il registro dal vivo è rimasto vuoto");
  if (await situazione() !== "installata") fallisci("dopo l'installazione lo stato è " + await situazione());
  await page.screenshot({ path: join(scatti, "installata.png") });

  // Ricaricata, la pagina ritrova tutto il registro, in ordine, e lo stato.
  await page.reload({ waitUntil: "domcontentloaded" });
  await page.waitForFunction(() => document.getElementById("scheda").getAttribute("data-situazione") === "installata",
                             { timeout: 60000 });
  const senzaSezioni = (rr) => rr.filter((r) => !r.startsWith("—"));
  await page.waitForFunction((n) => document.querySelectorAll("#registro .riga").length >= n,
                             { timeout: 10000 }, senzaSezioni(righeInstalla).length);
  const dopo = await page.$$eval("#registro .riga", (rr) => rr.map((r) => r.textContent));
  if (JSON.stringify(dopo) !== JSON.stringify(senzaSezioni(righeInstalla)))
    fallisci("dopo il ricaricamento il registro è diverso:\n" + dopo.join("\n") + "\n---\n" + righeInstalla.join("\n"));

  await fuocoDopoIlRicaricamento(page);
  await versioni(page, situazione);
  await aggiornamentiDelNegozio(page, originali);

  await azione("#bottone-disinstalla", "disinstalla");
  if (await situazione() !== "non") fallisci("dopo la disinstallazione lo stato è " + await situazione());
  await page.screenshot({ path: join(scatti, "disinstallata.png") });
  if (guasti.length) fallisci("guasti nella pagina: " + guasti.join("; "));
  await page.close();
} catch (e) {
  console.error(e);
  esito = 1;
} finally {
  const processo = browser.process();
  try {
    await Promise.race([browser.close(), new Promise((_, no) => setTimeout(no, 10000))]);
  } catch {
    if (processo?.pid) process.kill(processo.pid, "SIGKILL");
  }
  rmSync(profilo, { recursive: true, force: true });
}
process.exit(esito);
