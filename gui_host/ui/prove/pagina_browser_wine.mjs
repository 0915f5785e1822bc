// Il "browser" della prova del programma per Windows sotto wine (gui_host/prove/
// pagina_browser_wine.sh), come lo usa chi gioca con Proton: aspetta l'indirizzo che il
// browser di wine ha ricevuto dal programma, lo apre in Chromium senza schermo e fa ciò che
// farebbe una persona: guarda lo stato (il gioco trovato da Steam), apre il dialogo delle
// cartelle di Windows e lo annulla (lo chiude da fuori lo script della prova, che crea
// FILE_DIALOGO quando l'ha visto), installa, disinstalla, chiude la pagina. Fotografa la
// pagina pronta e quella finita.
//   node pagina_browser_wine.mjs FILE_INDIRIZZO CARTELLA_SCATTI FILE_DIALOGO
import { existsSync, mkdtempSync, readFileSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import puppeteer from "puppeteer-core";

const [fileIndirizzo, scatti, fileDialogo] = process.argv.slice(2);
const CHROMIUM = process.env.CHROMIUM || "/usr/bin/chromium";
const ATTESA = Number(process.env.ATTESA_AZIONE_MS || 600000);

function fallisci(messaggio) {
  throw new Error("pagina_browser_wine.mjs: " + messaggio);
}

// Il primo avvio di wine in un prefisso nuovo è lento: fino a 3 minuti per l'indirizzo.
async function aspettaFile(percorso, ms) {
  const fine = Date.now() + ms;
  while (!existsSync(percorso)) {
    if (Date.now() > fine) fallisci("il programma non ha aperto il browser entro " + ms / 1000 + " s");
    await new Promise((r) => setTimeout(r, 200));
  }
  return readFileSync(percorso, "utf8").trim();
}

const situazione = (page) => page.$eval("#scheda", (e) => e.getAttribute("data-situazione"));

async function azione(page, bottone, nome) {
  await page.waitForSelector(bottone + ":not([hidden]):not([disabled])", { timeout: 10000 });
  await page.click(bottone);
  await page.waitForFunction(() => {
    const e = document.getElementById("esito");
    return !e.hidden && document.getElementById("pagina").getAttribute("data-occupato") === "no";
  }, { timeout: ATTESA });
  const messaggio = await page.$eval("#esito-messaggio", (e) => e.innerText);
  console.log(nome + ": " + messaggio.split("\n")[0]);
  if (!messaggio.startsWith("Fatto.")) {
    const righe = await page.$$eval("#registro .riga", (rr) => rr.map((r) => r.textContent));
    fallisci(nome + " non riuscita: " + messaggio + "\n" + righe.join("\n"));
  }
}

const indirizzo = await aspettaFile(fileIndirizzo, 180000);
if (!/^http:\/\/127\.0\.0\.1:\d+\/\?k=[0-9a-f]{64}$/.test(indirizzo)) fallisci("indirizzo inatteso: " + indirizzo);

const profilo = mkdtempSync(join(tmpdir(), "marvolen-chromium-wine-"));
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
  await page.setViewport({ width: 660, height: 760 });
  const guasti = [];
  page.on("pageerror", (e) => guasti.push(e.message));
  await page.goto(indirizzo, { waitUntil: "load" });
  await page.waitForFunction(() => !["attesa", "in-corso"].includes(
    document.getElementById("scheda").getAttribute("data-situazione")), { timeout: 120000 });
  if (await situazione(page) !== "non") fallisci("all'inizio lo stato è " + await situazione(page));
  const percorso = await page.$eval("#percorso", (e) => e.textContent);
  if (!/steamapps\\common\\MARVOLEN/i.test(percorso)) fallisci("il gioco non è quello di Steam: " + percorso);
  // Sotto wine il runtime WebView2 non serve a nulla: la pagina non lo propone.
  if (!(await page.$eval("#avviso-motore", (e) => e.hidden))) fallisci("sotto wine la pagina propone WebView2");
  if (page.url().includes("k=")) fallisci("il gettone è rimasto nella barra: " + page.url());
  await page.screenshot({ path: join(scatti, "wine-pronta.png") });

  // "Cambia cartella…" apre il dialogo delle cartelle di Windows; annullato, tutto resta
  // com'era e il fuoco torna sul bottone.
  await page.click("#bottone-cartella");
  await page.waitForFunction(() => document.activeElement && document.activeElement.id === "bottone-cartella" &&
    !document.getElementById("bottone-cartella").disabled, { timeout: 120000 });
  if (!existsSync(fileDialogo)) fallisci("il dialogo delle cartelle non è comparso");
  if (await situazione(page) !== "non") fallisci("dopo il dialogo annullato lo stato è " + await situazione(page));
  if (await page.$eval("#percorso", (e) => e.textContent) !== percorso) fallisci("il dialogo annullato ha cambiato la cartella");

  await azione(page, "#bottone-installa", "installa");
  if (await situazione(page) !== "installata") fallisci("dopo l'installazione lo stato è " + await situazione(page));
  await azione(page, "#bottone-disinstalla", "disinstalla");
  if (await situazione(page) !== "non") fallisci("dopo la disinstallazione lo stato è " + await situazione(page));
  await page.screenshot({ path: join(scatti, "wine-disinstallata.png") });
  if (guasti.length) fallisci("guasti nella pagina: " + guasti.join("; "));
  await page.close();
} catch (e) {
  console.error(e.message || e);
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
