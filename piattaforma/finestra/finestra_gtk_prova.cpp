// La prova dello strato della finestra con WebKitGTK vero, su uno schermo (Xvfb): una pagina
// di prova chiama il ponte e tenta di andarsene, e il programma guida i tasti con xdotool.
//
//  - il giro di una chiamata: argomenti e risultato arrivano intatti (testo non ASCII,
//    marcature, U+2028, virgolette); un guasto del ponte rifiuta la Promise con il suo
//    messaggio; una chiamata lenta non blocca né la finestra né un'altra chiamata;
//  - la politica di navigazione: un copione che cambia location e window.open restano
//    senza effetto, un clic (Invio) su un collegamento web arriva ad apri_esterno, e la
//    pagina resta al suo posto;
//  - il dialogo delle cartelle si apre sul filo della finestra e, annullato (Esc), dà
//    un elenco vuoto a chi aspetta;
//  - la casella di messaggio: Esc vale No;
//  - dopo la chiusura esegui_script dà falso e aperta() è falso.
//
// Esce con 0 se tutto torna, 1 altrimenti (una riga per ogni cosa che non torna), 77
// se non c'è uno schermo o WebKitGTK (prova saltata).
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <iostream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "piattaforma/base/errore.h"
#include "piattaforma/finestra/finestra.h"

namespace {

using nlohmann::json;
using namespace std::chrono_literals;

const char* const PAGINA = R"HTML(<!doctype html>
<html><head><meta charset="utf-8"><title>prova</title></head>
<body>
<a id="l" href="https://scrivolante.invalid/clic">un collegamento</a>
<script>
(async function () {
  document.getElementById("l").focus();
  var r = {};
  var dato = ["è <b>x</b> \u2028 \"q\" \\ ☃", { n: 1, nulla: null }];
  try {
    var eco = await ponte.eco(dato[0], dato[1]);
    r.eco = JSON.stringify(eco) === JSON.stringify(dato);
  } catch (e) { r.eco = "rifiutata: " + e.message; }
  try { await ponte.guasto(); r.guasto = "risolta"; }
  catch (e) { r.guasto = e instanceof Error ? e.message : "non un Error"; }
  var ordine = [];
  await Promise.all([
    ponte.lenta().then(function () { ordine.push("lenta"); }),
    ponte.eco(1).then(function () { ordine.push("veloce"); })
  ]);
  r.ordine = ordine.join(",");
  r.nuova = window.open("https://scrivolante.invalid/nuova") === null;
  location.href = "https://scrivolante.invalid/copione";
  setTimeout(function () { r.dove = location.href; ponte.rapporto(r); }, 800);
})();
</script></body></html>)HTML";

struct Prova {
    std::mutex serratura;
    std::condition_variable segnale;
    std::vector<std::string> aperti;     // da apri_esterno
    std::vector<json> rapporti;          // dalla pagina
    std::vector<std::string> guasti;     // ciò che non torna

    void non_torna(const std::string& cosa) {
        std::cout << "NON TORNA: " << cosa << std::endl;
        std::lock_guard<std::mutex> c(serratura);
        guasti.push_back(cosa);
    }
    template <typename Pred>
    bool aspetta(Pred p, std::chrono::seconds limite) {
        std::unique_lock<std::mutex> c(serratura);
        return segnale.wait_for(c, limite, p);
    }
};

Prova prova;

int xdotool(const std::string& argomenti) {
    return std::system(("xdotool " + argomenti + " >/dev/null 2>&1").c_str());
}

// Preme Esc sulla finestra col titolo dato finché `fatto` non diventa vero: una finestra
// appena mostrata può non ricevere ancora i tasti.
class EscFinché {
  public:
    explicit EscFinché(std::string titolo)
        : filo_([this, t = std::move(titolo)] {
              xdotool("search --sync --onlyvisible --name '^" + t + "$'");
              while (!fatto_) {
                  xdotool("search --onlyvisible --name '^" + t + "$' windowfocus key Escape");
                  std::this_thread::sleep_for(300ms);
              }
          }) {}
    ~EscFinché() {
        fatto_ = true;
        filo_.join();
    }

  private:
    std::atomic<bool> fatto_{false};
    std::thread filo_;
};

// Sul filo di una chiamata: guida i tasti, controlla, chiude la finestra.
void regia() {
    // Il collegamento ha il fuoco: Invio è un clic della persona.
    xdotool("search --sync --onlyvisible --name '^Prova della finestra$' windowfocus");
    xdotool("key --clearmodifiers Return");
    if (!prova.aspetta([] { return !prova.aperti.empty(); }, 20s))
        prova.non_torna("Invio sul collegamento non è arrivato ad apri_esterno");

    // La pagina è ancora lì e risponde.
    finestra::esegui_script("ponte.rapporto({ dove: location.href, ancora: true });");
    if (!prova.aspetta([] { return prova.rapporti.size() >= 2; }, 20s))
        prova.non_torna("dopo il clic la pagina non risponde più");

    // Il dialogo delle cartelle, annullato.
    try {
        EscFinché esc("Cartella di prova");
        const auto scelte = finestra::scegli_cartella("Cartella di prova");
        if (!scelte.empty()) prova.non_torna("il dialogo annullato ha dato una cartella");
    } catch (const std::exception& e) {
        prova.non_torna(std::string("il dialogo non si apre: ") + e.what());
    }
    finestra::chiudi();
}

std::string ponte(const std::string& op, const std::string& args) {
    if (op == "eco") return args;
    if (op == "guasto") throw ErroreValore("rifiutata: è");
    if (op == "lenta") {
        std::this_thread::sleep_for(600ms);
        return "null";
    }
    if (op == "rapporto") {
        const json r = json::parse(args).at(0);
        bool primo;
        {
            std::lock_guard<std::mutex> c(prova.serratura);
            prova.rapporti.push_back(r);
            primo = prova.rapporti.size() == 1;
        }
        prova.segnale.notify_all();
        if (primo) std::thread(regia).detach();
        return "true";
    }
    throw ErroreValore("operazione inattesa " + op);
}

void controlla(bool condizione, const std::string& cosa) {
    if (!condizione) prova.non_torna(cosa);
}

}  // namespace

int main() {
    // Un limite a tutta la prova: nulla di ciò che aspetta la può tenere in piedi per
    // sempre (chi la lancia ferma poi il suo Xvfb).
    std::thread([] {
        std::this_thread::sleep_for(90s);
        std::cout << "NON TORNA: la prova non è finita in 90 secondi" << std::endl;
        std::_Exit(1);
    }).detach();
    const finestra::Motore m = finestra::motore();
    if (!m.caricato) {
        std::cout << "PROVA SALTATA: " << m.guasto << "\n";
        return 77;
    }
    controlla(m.renderer == "webkitgtk", "renderer " + m.renderer);

    // La casella di messaggio: Esc vale No.
    int risposta;
    {
        EscFinché esc("Casella di prova");
        risposta = finestra::casella_messaggio("Una domanda?", "Casella di prova",
                                               finestra::STILE_SI_NO_AVVISO);
    }
    controlla(risposta == finestra::RISPOSTA_NO, "la casella chiusa con Esc dà " + std::to_string(risposta));

    finestra::Opzioni o;
    o.titolo = "Prova della finestra";
    o.html = PAGINA;
    o.operazioni = {"eco", "guasto", "lenta", "rapporto"};
    o.ponte = ponte;
    o.apri_esterno = [](const std::string& indirizzo) {
        {
            std::lock_guard<std::mutex> c(prova.serratura);
            prova.aperti.push_back(indirizzo);
        }
        prova.segnale.notify_all();
    };
    finestra::crea(o);
    controlla(finestra::aperta(), "aperta() falso dopo crea()");
    // Un limite a tutta la prova: una finestra che non risponde non la blocca per sempre.
    std::thread([] {
        if (!prova.aspetta([] { return prova.rapporti.size() >= 1; }, 60s)) {
            prova.non_torna("la pagina non ha mai mandato il suo rapporto");
            finestra::chiudi();
        }
    }).detach();
    finestra::esegui_ciclo();

    controlla(!finestra::aperta(), "aperta() vero dopo la chiusura");
    controlla(!finestra::esegui_script("1"), "esegui_script vero dopo la chiusura");
    std::vector<json> rapporti;
    std::vector<std::string> aperti;
    {
        std::lock_guard<std::mutex> c(prova.serratura);
        rapporti = prova.rapporti;
        aperti = prova.aperti;
    }
    if (!rapporti.empty()) {
        const json& r = rapporti[0];
        std::cout << "rapporto della pagina: " << r.dump() << "\n";
        controlla(r.value("eco", json()) == true, "il giro dell'eco non torna");
        controlla(r.value("guasto", json()) == "rifiutata: è", "il rifiuto non porta il messaggio");
        controlla(r.value("ordine", json()) == "veloce,lenta", "una chiamata lenta ha bloccato l'altra");
        controlla(r.value("nuova", json()) == true, "window.open ha aperto qualcosa");
        controlla(r.value("dove", json()) == "about:blank", "la pagina se n'è andata");
    }
    if (rapporti.size() >= 2)
        controlla(rapporti[1].value("dove", json()) == "about:blank", "dopo il clic la pagina è un'altra");
    controlla(aperti == std::vector<std::string>{"https://scrivolante.invalid/clic"},
              "apri_esterno ha ricevuto " + json(aperti).dump());
    std::lock_guard<std::mutex> c(prova.serratura);
    if (!prova.guasti.empty()) return 1;
    std::cout << "OK: ponte, navigazione, dialogo e casella della finestra GTK\n";
    return 0;
}
