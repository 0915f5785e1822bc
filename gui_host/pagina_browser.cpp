#include "gui_host/pagina_browser.h"

#include <atomic>
#include <chrono>
#include <exception>
#include <memory>

#include "gui_host/azioni.h"
#include "gui_host/finestra.h"
#include "gui_host/pagina_browser_piattaforma.h"
#include "gui_host/registro.h"
#include "piattaforma/base/errore.h"
#include "piattaforma/finestra/desktop.h"
#include "piattaforma/finestra/servente_locale.h"
#include "piattaforma/sistema/ambiente.h"
#include "piattaforma/sistema/uscita.h"

namespace gui_host {
namespace {

using browser::con_valore;

// I testi di questa strada; ciascuno si sostituisce con la sua chiave nel blocco "testi"
// di gui.json, come gli altri.
constexpr std::string_view PAGINA_APERTA =
    "L'installatore è nel browser, a questo indirizzo privato (se la pagina non si è aperta da "
    "sola, copialo nella barra del browser):\n%s\n"
    "Il programma finisce da solo poco dopo che chiudi la pagina, oppure con Ctrl+C.";
// Per installer.log, che altri possono leggere: la porta, mai il gettone.
constexpr std::string_view PAGINA_APERTA_REGISTRO =
    "L'installatore è nel browser, alla porta %s di 127.0.0.1 (l'indirizzo intero, con il suo "
    "segreto, è solo sull'uscita del programma e nella pagina che il browser ha ricevuto).";
constexpr std::string_view TITOLO_PAGINA_NON_ARRIVATA = "MARVOLEN-ITA — apri l'installatore";
constexpr std::string_view TITOLO_PAGINA_MAI_VENUTA = "MARVOLEN-ITA — installatore chiuso";
constexpr std::string_view PAGINA_MAI_VENUTA =
    "Nessuna pagina ha aperto l'installatore in %s: l'installatore finisce. Il gioco "
    "non è stato toccato; avvialo di nuovo quando vuoi.";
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

// Quanto si aspetta che la pagina si carichi prima di dire alla persona che cosa fare.
constexpr std::chrono::seconds ATTESA_AVVISO{20};
// Quanto si aspetta una pagina che non viene mai; MARVOLEN_ATTESA_PAGINA (secondi, da 1 a
// 3600) lo cambia, per le prove.
constexpr std::chrono::seconds ATTESA_PAGINA_PREDEFINITA{std::chrono::minutes(5)};

std::chrono::seconds attesa_pagina() {
    const auto v = sistema::variabile_ambiente("MARVOLEN_ATTESA_PAGINA");
    if (v && !v->empty() && v->size() <= 4 &&
        v->find_first_not_of("0123456789") == std::string::npos) {
        const int n = std::stoi(*v);
        if (n >= 1 && n <= 3600) return std::chrono::seconds(n);
    }
    return ATTESA_PAGINA_PREDEFINITA;
}

// "5 minuti", "1 minuto", "25 secondi".
std::string durata_leggibile(std::chrono::seconds d) {
    const auto n = d.count();
    if (n % 60 == 0) return std::to_string(n / 60) + (n == 60 ? " minuto" : " minuti");
    return std::to_string(n) + (n == 1 ? " secondo" : " secondi");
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
        // La pagina sa così di essere nel browser, e su quale sistema: su Windows dice che
        // con il runtime WebView2 l'installatore avrebbe la sua finestra.
        if (operazione == "info" && risultato.is_object())
            risultato["pagina_browser"] = browser::modo_pagina();
    }
    return risultato.dump(-1, ' ', false, Json::error_handler_t::replace);
}

}  // namespace

bool pagina_browser_disponibile() {
    return true;
}

int apri_pagina_browser(const std::string& pagina, const std::string& guasto, Strada strada) {
    sistema::stampa_originale(browser::testo_motore(guasto, strada));

    finestra::OpzioniServente o;
    o.html = pagina;
    o.operazioni = {"info", "scegli_cartella", "esegui", "apri", "imposta_cartella"};
    o.ponte = ponte;
    o.dialogo_cartella = finestra::dialogo_cartella_presente();
    o.ferma_con_ctrl_c = true;
    const auto attesa = attesa_pagina();
    o.attesa_prima_pagina = attesa;
    std::unique_ptr<finestra::CartellaPrivata> privata;
    std::unique_ptr<finestra::ServenteLocale> servente;
    try {
        privata = std::make_unique<finestra::CartellaPrivata>();
        servente = std::make_unique<finestra::ServenteLocale>(std::move(o));
    } catch (const std::exception& e) {
        const std::string testo = con_valore(_t("servente_rotto", SERVENTE_ROTTO), e.what());
        sistema::stampa_errore(testo);
        finestra::mostra_errore_avvio(testo, "MARVOLEN-ITA");
        return 1;
    }
    const std::string indirizzo = servente->indirizzo();
    const std::string porta = std::to_string(servente->porta());
    sistema::stampa_originale(con_valore(_t("pagina_aperta", PAGINA_APERTA), indirizzo));
    // In installer.log la porta, in una sezione sua senza esito.
    _apri_registro("pagina nel browser");
    _al_registro({con_valore(_t("pagina_aperta_registro", PAGINA_APERTA_REGISTRO), porta)});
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

    // Il browser riceve un file privato che lo porta all'indirizzo: il gettone non compare
    // fra gli argomenti di nessun processo, che ogni utente della macchina può leggere.
    std::optional<std::string> partito;
    try {
        const auto inoltro = finestra::scrivi_file_privato(
            privata->percorso(), "apri-installatore.html", finestra::pagina_di_inoltro(indirizzo));
        partito = finestra::apri_file_nel_browser(inoltro);
    } catch (const std::exception&) {
    }
    // Una pagina che non arriva (nessun browser, un apritore rotto, un doppio clic senza
    // terminale che mostri l'indirizzo): l'avviso del desktop dice che cosa fare. Subito
    // quando nessun browser è partito; altrimenti dopo un'attesa in cui la pagina di solito
    // arriva.
    const auto avvisa = [&] {
        finestra::mostra_avviso_desktop(
            _t("titolo_pagina_non_arrivata", TITOLO_PAGINA_NON_ARRIVATA),
            browser::testo_pagina_non_arrivata(indirizzo), privata->percorso(), false);
    };
    if (!partito) {
        sistema::stampa_originale(std::string(_t("browser_non_parte", BROWSER_NON_PARTE)));
        avvisa();
    } else if (!servente->aspetta_pagina(ATTESA_AVVISO) && !servente->fermato()) {
        avvisa();
    }

    const finestra::Fine fine = servente->aspetta_fine();
    if (fine == finestra::Fine::pagina_mai_venuta) {
        const std::string testo =
            con_valore(_t("pagina_mai_venuta", PAGINA_MAI_VENUTA), durata_leggibile(attesa));
        sistema::stampa_originale(testo);
        _apri_registro("pagina nel browser");
        _al_registro({testo});
        _chiudi_registro(std::nullopt);
        finestra::mostra_avviso_desktop(_t("titolo_pagina_mai_venuta", TITOLO_PAGINA_MAI_VENUTA),
                                        testo, privata->percorso(), true);
    } else {
        sistema::stampa_originale(fine == finestra::Fine::interrotto
                                      ? _t("pagina_interrotta", INTERROTTO)
                                      : _t("pagina_chiusa", PAGINA_CHIUSA));
    }
    if (registro_aperto()) sistema::stampa_originale(_t("aspetto_azione", ASPETTO_AZIONE));
    // Il registro dal vivo torna all'uscita standard prima che il servente se ne vada.
    imposta_finestra(nullptr);
    aspetta_azioni();
    servente.reset();
    return fine == finestra::Fine::pagina_mai_venuta ? 1 : 0;
}

}  // namespace gui_host
