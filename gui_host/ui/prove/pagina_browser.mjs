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

const indirizzo = await aspettaFile(fileIndirizzo, 60000);
if (!/^http:\/\/127\.0\.0\.1:\d+\/\?k=[0-9a-f]{64}$/.test(indirizzo)) fallisci("indirizzo inatteso: " + indirizzo);
console.log("indirizzo ricevuto: http://127.0.0.1:…/?k=<segreto>");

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
