// La strada della finestra: il controllo del motore web, l'avviso quando manca e la
// finestra con la pagina e il ponte verso Api.
#include <exception>
#include <memory>
#include <thread>

#include "gui_host/avvio.h"
#include "gui_host/azioni.h"
#include "gui_host/finestra.h"
#include "gui_host/registro.h"
#include "gui_host/pagina_browser.h"
#include "gui_host/stato.h"
#include "piattaforma/finestra/finestra.h"
#include "piattaforma/sistema/uscita.h"

namespace gui_host {
namespace {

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

}  // namespace

std::optional<std::string> _motore_mancante() {
    const finestra::Motore m = finestra::motore();
    if (!m.caricato) return con_guasto(_t("motore_rotto"), m.guasto);
    if (!motore_moderno(m.renderer)) return _t("webview2_manca");
    return std::nullopt;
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
    // Su Linux, senza il motore della finestra, la stessa pagina va nel browser.
    if (pagina_browser_disponibile() && !finestra::motore().caricato)
        return apri_pagina_browser(pagina, finestra::motore().guasto);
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
        // Il guasto intero (con l'HRESULT, su Windows) resta in installer.log per chi
        // deve capirlo; la persona riceve l'avviso.
        _apri_registro("finestra");
        _al_registro({std::string("la finestra non si apre: ") + e.what()});
        _chiudi_registro(std::nullopt);
        if (pagina_browser_disponibile()) return apri_pagina_browser(pagina, e.what());
        _avvisa(con_guasto(_t("motore_rotto"), e.what()));
        return 1;
    }
    finestra::esegui_ciclo();
    imposta_finestra(nullptr);
    // La finestra è chiusa, ma un'azione può star ancora scrivendo i file del gioco: il
    // programma finisce solo dopo di lei.
    aspetta_azioni();
    return 0;
}

}  // namespace gui_host
