// Le impronte SHA-256 dello script e dello stile in linea di index.html, quelle che la
// Content-Security-Policy della pagina ammette. Senza argomenti controlla che combacino
// (uscita 1 se no); con --scrivi le rimette nella pagina.
import { createHash } from "node:crypto";
import { readFileSync, writeFileSync } from "node:fs";
import { fileURLToPath } from "node:url";

export const PAGINA = fileURLToPath(new URL("../index.html", import.meta.url));

function unico(testo, etichetta) {
  const re = new RegExp(`<${etichetta}>([\\s\\S]*?)</${etichetta}>`, "g");
  const trovati = [...testo.matchAll(re)];
  if (trovati.length !== 1)
    throw new Error(`index.html deve avere un solo <${etichetta}> senza attributi, ne ha ${trovati.length}`);
  return trovati[0][1];
}

// Il parser HTML porta ogni CR LF a LF prima di calcolare l'impronta.
const impronta = (testo) =>
  "sha256-" + createHash("sha256").update(testo.replace(/\r\n?/g, "\n"), "utf8").digest("base64");

// Le impronte attese e quelle scritte nella politica della pagina.
export function impronte(testo = readFileSync(PAGINA, "utf8")) {
  const politica = /<meta http-equiv="Content-Security-Policy" content="([^"]*)">/.exec(testo);
  if (!politica) throw new Error("index.html non ha la sua Content-Security-Policy");
  const voce = (nome) => (new RegExp(`${nome} '([^']*)'`).exec(politica[1]) || [])[1];
  return {
    script: impronta(unico(testo, "script")),
    stile: impronta(unico(testo, "style")),
    scrittaScript: voce("script-src"),
    scrittaStile: voce("style-src"),
  };
}

export function riscrivi(testo) {
  const i = impronte(testo);
  return testo
    .replace(/(script-src )'[^']*'/, `$1'${i.script}'`)
    .replace(/(style-src )'[^']*'/, `$1'${i.stile}'`);
}

if (process.argv[1] === fileURLToPath(import.meta.url)) {
  const testo = readFileSync(PAGINA, "utf8");
  if (process.argv.includes("--scrivi")) {
    writeFileSync(PAGINA, riscrivi(testo));
    console.log("impronte della pagina aggiornate");
  } else {
    const i = impronte(testo);
    const ok = i.script === i.scrittaScript && i.stile === i.scrittaStile;
    console.log(ok ? "impronte della pagina in regola" : "impronte della pagina da rifare: node gui_host/ui/prove/impronte_csp.mjs --scrivi");
    process.exit(ok ? 0 : 1);
  }
}
