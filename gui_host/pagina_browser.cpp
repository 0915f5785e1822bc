#include "gui_host/pagina_browser.h"

#include <atomic>
#include <exception>
#include <memory>

#include "gui_host/azioni.h"
#include "gui_host/finestra.h"
#include "gui_host/registro.h"
#include "piattaforma/base/errore.h"
#include "piattaforma/finestra/desktop.h"
#include "piattaforma/finestra/servente_locale.h"
#include "piattaforma/sistema/uscita.h"

namespace gui_host {
namespace {

// I testi di questa strada; ciascuno si sostituisce con la sua chiave nel blocco "testi"
// di gui.json, come gli altri.
constexpr std::string_view MOTORE_LINUX =
    "Non riesco ad aprire la finestra: %s.\n\n"
    "Nessun problema: apro l'installatore nel tuo browser, che fa tutto quello che fa la "
    "finestra. Se la prossima volta vuoi la finestra, installa WebKitGTK 4.1:\n"
    "  Debian e Ubuntu: sudo apt install libwebkit2gtk-4.1-0\n"
    "  Fedora: sudo dnf install webkit2gtk4.1\n"
    "  Arch: sudo pacman -S webkit2gtk-4.1\n"
    "Sulla Steam Deck non serve: la pagina nel browser basta.";
constexpr std::string_view PAGINA_APERTA =
    "L'installatore è nel browser, a questo indirizzo privato (se la pagina non si è aperta da "
    "sola, copialo nella barra del browser):\n%s\n"
    "Il programma finisce da solo poco dopo che chiudi la pagina, oppure con Ctrl+C.";
constexpr std::string_view BROWSER_NON_PARTE =
    "Non riesco ad aprire il browser da solo: copia l'indirizzo qui sopra nella barra del "
    "browser.";
constexpr std::string_view SERVENTE_ROTTO =
    "Non riesco ad aprire nemmeno la pagina nel browser: %s. Il gioco non è stato toccato.";
constexpr std::string_view PAGINA_CHIUSA = "La pagina è chiusa: l'installatore finisce.";
constexpr std::string_view INTERROTTO = "Interrotto con Ctrl+C: l'installatore finisce.";
constexpr std::string_view ASPETTO_AZIONE =
    "Aspetto che finisca l'operazione in corso sul gioco, per non lasciarlo a metà…";
constexpr std::string_view AZIONE_IN_CORSO =
    "C'è già un'operazione in corso sul gioco: aspetta che finisca.";

std::string con_valore(std::string testo, const std::string& valore) {
    const auto p = testo.find("%s");
    if (p != std::string::npos) testo.replace(p, 2, valore);
    return testo;
}

// Una sola azione alla volta anche fra pagine diverse (una ricaricata non sa che
// un'azione è in corso).
std::atomic<bool>& azione_in_corso() {
    static std::atomic<bool> a{false};
    return a;
}

std::string ponte(const std::string& operazione, const std::string& argomenti_json) {
    const Json argomenti = Json::parse(argomenti_json);
    Json risultato;
    if (operazione == "imposta_cartella") {
        risultato = imposta_cartella_scritta(argomenti);
    } else if (operazione == "esegui") {
        if (azione_in_corso().exchange(true))
            throw ErroreValore(_t("azione_in_corso", AZIONE_IN_CORSO));
        try {
            risultato = chiama(operazione, argomenti);
        } catch (...) {
            azione_in_corso() = false;
            throw;
        }
        azione_in_corso() = false;
    } else {
        risultato = chiama(operazione, argomenti);
    }
    return risultato.dump(-1, ' ', false, Json::error_handler_t::replace);
}

}  // namespace

bool pagina_browser_disponibile() {
    return true;
}

int apri_pagina_browser(const std::string& pagina, const std::string& guasto) {
    sistema::stampa_originale(con_valore(_t("motore_linux", MOTORE_LINUX), guasto));

    finestra::OpzioniServente o;
    o.html = pagina;
    o.operazioni = {"info", "scegli_cartella", "esegui", "apri", "imposta_cartella"};
    o.ponte = ponte;
    o.dialogo_cartella = finestra::programma_dialogo_cartella().has_value();
    o.ferma_con_ctrl_c = true;
    std::unique_ptr<finestra::ServenteLocale> servente;
    try {
        servente = std::make_unique<finestra::ServenteLocale>(std::move(o));
    } catch (const std::exception& e) {
        sistema::stampa_errore(con_valore(_t("servente_rotto", SERVENTE_ROTTO), e.what()));
        return 1;
    }
    const std::string indirizzo = servente->indirizzo();
    const std::string avviso = con_valore(_t("pagina_aperta", PAGINA_APERTA), indirizzo);
    sistema::stampa_originale(avviso);
    // L'indirizzo anche in installer.log, in una sezione sua senza esito.
    _apri_registro("pagina nel browser");
    _al_registro({avviso});
    _chiudi_registro(std::nullopt);

    auto vista = std::make_shared<Finestra>();
    finestra::ServenteLocale* s = servente.get();
    vista->esegui_script = [](const std::string&) {};
    vista->aggiungi_riga = [s](const std::string& riga, const std::optional<std::string>& classe) {
        s->aggiungi_riga(riga, classe);
    };
    vista->scegli_cartella = [] {
        return finestra::scegli_cartella_desktop(
            _t("titolo_cartella", "Scegli la cartella del gioco"));
    };
    imposta_finestra(vista);

    if (!finestra::apri_nel_browser_utente(indirizzo))
        sistema::stampa_originale(std::string(_t("browser_non_parte", BROWSER_NON_PARTE)));

    const finestra::Fine fine = servente->aspetta_fine();
    sistema::stampa_originale(fine == finestra::Fine::interrotto
                                  ? _t("pagina_interrotta", INTERROTTO)
                                  : _t("pagina_chiusa", PAGINA_CHIUSA));
    if (registro_aperto()) sistema::stampa_originale(_t("aspetto_azione", ASPETTO_AZIONE));
    // Il registro dal vivo torna all'uscita standard prima che il servente se ne vada.
    imposta_finestra(nullptr);
    aspetta_azioni();
    servente.reset();
    return 0;
}

}  // namespace gui_host
