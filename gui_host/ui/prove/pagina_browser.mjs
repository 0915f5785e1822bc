// Il "browser" della prova da capo a fondo della pagina nel browser (gui_host/prove/
// pagina_browser.sh): aspetta l'indirizzo che il programma ha consegnato a $BROWSER, lo apre
// in Chromium senza schermo e fa ciò che farebbe una persona: guarda lo stato, installa,
// ricarica la pagina (il registro deve tornare tutto e in ordine), disinstalla, chiude.
//   node pagina_browser.mjs FILE_INDIRIZZO CARTELLA_SCATTI
import { existsSync, mkdtempSync, readFileSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import puppeteer from "puppeteer-core";

const [fileIndirizzo, scatti] = process.argv.slice(2);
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
  await page.setViewport({ width: 660, height: 860 });
  const guasti = [];
  page.on("pageerror", (e) => guasti.push(e.message));
  page.on("console", (m) => { if (/Content Security Policy|Refused/i.test(m.text())) guasti.push(m.text()); });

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

  // Senza un dialogo del desktop (il PATH del programma non ne ha) la cartella si scrive:
  // un percorso relativo è rifiutato con un messaggio, quello vero (fra virgolette, come lo
  // copia un gestore di file) diventa la cartella del gioco.
  if (await page.$eval("#riquadro-scritto", (e) => e.hidden)) fallisci("manca il campo per scrivere la cartella");
  if (!(await page.$eval("#bottone-cartella", (e) => e.hidden))) fallisci("il bottone del dialogo è visibile senza dialogo");
  const scrivi = async (testo) => {
    await page.$eval("#campo-percorso", (e) => { e.value = ""; });
    await page.type("#campo-percorso", testo);
    await page.keyboard.press("Enter");
    await page.waitForFunction(() => document.getElementById("pagina").getAttribute("aria-busy") === "false",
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
      return !e.hidden && document.getElementById("pagina").getAttribute("aria-busy") === "false";
    }, { timeout: ATTESA });
    const messaggio = await page.$eval("#esito-messaggio", (e) => e.innerText);
    const righe = await page.$$eval("#registro .riga", (rr) => rr.map((r) => r.textContent));
    console.log(nome + ": " + messaggio.split("\n")[0] + " (" + righe.length + " righe nel registro)");
    if (!messaggio.startsWith("Fatto.")) fallisci(nome + " non riuscita: " + messaggio + "\n" + righe.join("\n"));
    return righe;
  }

  const righeInstalla = await azione("#bottone-installa", "installa");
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
