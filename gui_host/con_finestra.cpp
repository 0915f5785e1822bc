// La strada della finestra: il controllo del motore web, la pagina nel browser quando la
// finestra non si può avere, l'avviso quando manca anche quella, e la finestra con la
// pagina e il ponte verso Api.
#include <chrono>
#include <exception>
#include <memory>
#include <thread>

#include "gui_host/avvio.h"
#include "gui_host/azioni.h"
#include "gui_host/config.h"
#include "gui_host/finestra.h"
#include "gui_host/pagina_browser.h"
#include "gui_host/registro.h"
#include "gui_host/stato.h"
#include "piattaforma/finestra/finestra.h"
#include "piattaforma/sistema/ambiente.h"
#include "piattaforma/sistema/uscita.h"

namespace gui_host {
namespace {

// Perché la finestra non c'è, con le parole di chi gioca: vanno nel testo con cui la
// pagina nel browser comincia, al posto di %s.
constexpr std::string_view GUASTO_WINE = "il programma gira sotto wine o Proton";
constexpr std::string_view GUASTO_WEBVIEW2 =
    "manca il «Runtime WebView2» di Microsoft, che la disegna";
constexpr std::string_view GUASTO_PAGINA_VUOTA =
    "la finestra è rimasta vuota: la pagina non si è caricata in %s secondi";

// Il solo motore di Windows che disegna la pagina è WebView2 ("edgechromium"); quello di
// Linux è WebKitGTK. Uno strato che riporta un altro motore, o nessuno, non basta.
bool motore_moderno(const std::string& renderer) {
    return renderer == "edgechromium" || renderer == "webkitgtk";
}

std::string con_guasto(std::string testo, const std::string& guasto) {
    const auto p = testo.find("%s");
    if (p != std::string::npos) testo.replace(p, 2, guasto);
    return testo;
}

// Sotto wine o Proton il runtime WebView2 non c'è (o non disegna): la pagina va nel
// browser fin da subito. MARVOLEN_FINESTRA_SOTTO_WINE=1, solo per le prove, tiene la
// strada della finestra, che le prove sotto wine percorrono sul runtime finto.
bool browser_per_wine() {
    return sistema::sotto_wine() && sistema::variabile_ambiente("MARVOLEN_FINESTRA_SOTTO_WINE") !=
                                        std::optional<std::string>("1");
}

// Perché la finestra non si può avere prima ancora di provarla, o nulla.
std::optional<std::string> finestra_impossibile() {
    const finestra::Motore m = finestra::motore();
    if (!m.caricato) return m.guasto;
    if (!motore_moderno(m.renderer)) return std::string(GUASTO_WEBVIEW2);
    return std::nullopt;
}

// I secondi che la finestra aspetta la sua pagina: attesa_finestra di gui.json, o
// ATTESA_FINESTRA.
int attesa_finestra() {
    const auto cfg = configurazione();
    if (cfg) {
        const auto a = cfg->find("attesa_finestra");
        if (a != cfg->end() && a->is_number_integer()) return a->get<int>();
    }
    return ATTESA_FINESTRA;
}

// La finestra non c'è, per `guasto`: in installer.log il guasto intero per chi deve
// capirlo, poi la pagina nel browser o, dove non c'è, l'avviso del motore rotto.
int senza_finestra(const std::string& pagina, const std::string& guasto) {
    _apri_registro("finestra");
    _al_registro({"la finestra non si apre: " + guasto});
    _chiudi_registro(std::nullopt);
    if (pagina_browser_disponibile()) return apri_pagina_browser(pagina, guasto);
    _avvisa(con_guasto(_t("motore_rotto"), guasto));
    return 1;
}

}  // namespace

std::optional<std::string> _motore_mancante() {
    const auto perche = finestra_impossibile();
    if (!perche) return std::nullopt;
    if (!finestra::motore().caricato) return con_guasto(_t("motore_rotto"), *perche);
    return _t("webview2_manca");
}

void _avvisa(const std::string& testo) {
    // Un programma a finestre avviato con un doppio clic non ha un'uscita standard: la
    // scrittura fallisce senza rumore, ed è quello che si vuole.
    sistema::stampa_originale(testo);
    sistema::stampa_originale(WEBVIEW2_URL);
    const int risposta =
        finestra::casella_messaggio(testo, _t("titolo_avviso"), finestra::STILE_SI_NO_AVVISO);
    // Api::apri consegna al browser solo indirizzi web e non fallisce.
    if (risposta == finestra::RISPOSTA_SI) Api().apri(WEBVIEW2_URL);
}

int apri_finestra(const std::string& titolo, const std::string& pagina) {
    // Senza la finestra la stessa pagina va nel browser, dove la build ha il servente.
    if (pagina_browser_disponibile()) {
        if (browser_per_wine())
            return apri_pagina_browser(pagina, std::string(GUASTO_WINE), Strada::sotto_wine);
        if (const auto perche = finestra_impossibile()) return apri_pagina_browser(pagina, *perche);
    }
    if (const auto manca = _motore_mancante()) {
        _avvisa(*manca);
        return 1;
    }

    finestra::Opzioni o;
    o.titolo = titolo;
    o.html = pagina;
    // I dati del motore web (profilo, cache) accanto a installer.log, dove la pulizia del
    // disco non li tocca e l'utente sa già dove guardare.
    o.cartella_dati = _cartella_registro() / "WebView2";
    o.operazioni = {"info", "scegli_cartella", "esegui", "apri", "amministratore"};
    o.ponte = [](const std::string& operazione, const std::string& argomenti) {
        const Json risultato = chiama(operazione, Json::parse(argomenti));
        return risultato.dump(-1, ' ', false, Json::error_handler_t::replace);
    };
    o.apri_esterno = [](const std::string& indirizzo) {
        // Sul filo della finestra: la consegna al browser va su un filo suo.
        try {
            std::thread([indirizzo] { Api().apri(indirizzo); }).detach();
        } catch (...) {
        }
    };
    // Una finestra che resta vuota (un runtime che parte ma non disegna) si chiude da sé.
    const int attesa = attesa_finestra();
    o.attesa_pagina = std::chrono::seconds(attesa);

    auto vista = std::make_shared<Finestra>();
    vista->esegui_script = [](const std::string& script) { finestra::esegui_script(script); };
    vista->scegli_cartella = [] {
        return finestra::scegli_cartella(_t("titolo_cartella", "Scegli la cartella del gioco"));
    };
    vista->chiudi = [] { finestra::chiudi(); };
    imposta_finestra(vista);
    try {
        finestra::crea(o);
    } catch (const std::exception& e) {
        imposta_finestra(nullptr);
        // Il guasto intero (con l'HRESULT, su Windows) resta in installer.log.
        return senza_finestra(pagina, e.what());
    }
    finestra::esegui_ciclo();
    imposta_finestra(nullptr);
    // La finestra è chiusa, ma un'azione può star ancora scrivendo i file del gioco: il
    // programma finisce solo dopo di lei.
    aspetta_azioni();
    if (finestra::pagina_mai_arrivata())
        return senza_finestra(pagina,
                              con_guasto(std::string(GUASTO_PAGINA_VUOTA), std::to_string(attesa)));
    return 0;
}

}  // namespace gui_host
