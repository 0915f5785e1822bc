#include "gui_host/avvio.h"

#include <CLI/CLI.hpp>

#include <algorithm>
#include <optional>
#include <sstream>

#include "gui_host/amministratore.h"
#include "gui_host/azioni.h"
#include "gui_host/config.h"
#include "gui_host/istanza.h"
#include "gui_host/registro.h"
#include "gui_host/stato.h"
#include "piattaforma/sistema/ambiente.h"
#include "piattaforma/sistema/file.h"
#include "piattaforma/sistema/percorso.h"
#include "piattaforma/sistema/uscita.h"
#include "piattaforma/testo/testo.h"

namespace gui_host {
namespace {

namespace fs = std::filesystem;

const std::vector<std::string> AZIONI{"installa", "disinstalla", "reinstalla"};

void stampa_righe_errore(const std::string& testo) {
    std::istringstream righe(testo);
    std::string riga;
    while (std::getline(righe, riga)) sistema::stampa_errore(riga);
}

int senza_finestra(const std::optional<std::string>& azione) {
    try {
        Api api;
        Json record = api.info();
        record.erase("immagine");
        sistema::stampa("SELFTEST " + testo::json_riga(record));
        if (azione) {
            _apri_registro(*azione);
            // Un guasto che sfugge all'azione è l'esito del guasto imprevisto, con la sua
            // riga ESITO e la chiusura del registro: mai un'uscita senza traccia.
            bool imprevisto = false;
            const std::string nome = *azione;
            Json esito =
                _senza_fughe([&]() -> std::optional<Json> { return _lavora(nome); }, &imprevisto)
                    .value_or(Json::object());
            _chiudi_registro(esito);
            sistema::stampa("ESITO " + testo::json_riga(esito));
            return imprevisto ? 1 : 0;
        }
        return 0;
    } catch (const std::exception& e) {
        sistema::stampa_errore("gui_host: errore: " + installa_gui::tipo_guasto(e) + ": " +
                               e.what());
        stampa_righe_errore(installa_gui::resoconto_guasto(std::current_exception()));
        return 1;
    } catch (...) {
        sistema::stampa_errore("gui_host: l'azione si è interrotta senza un guasto ordinario");
        return 1;
    }
}

// Un avvio che non riesce: la riga sull'errore standard, poi chi ha avviato lo sa.
void fallito(const Avvio& avvio, const std::string& motivo) {
    sistema::stampa_errore("gui_host: avvio non riuscito: " + motivo);
    if (avvio.avvio_fallito) avvio.avvio_fallito(motivo);
}

std::string titolo_finestra() {
    const auto cfg = configurazione();
    const std::string modello = _t("titolo_finestra");
    if (modello.find("%s") == std::string::npos) return modello;
    if (!cfg || !cfg->contains("nome") || !(*cfg)["nome"].is_string())
        throw ErroreValore("gui.json non dice il nome del gioco («nome»)");
    std::string titolo = modello;
    titolo.replace(titolo.find("%s"), 2, (*cfg)["nome"].get<std::string>());
    return titolo;
}

}  // namespace

void _stdout_a_prova_di_console() {
    sistema::prepara_console();
}

int avvia(const std::vector<std::string>& argomenti, const Avvio& avvio) {
    CLI::App app("Installa la traduzione italiana di un gioco.", "gui_host");
    app.set_help_flag("-h,--help", "mostra questo aiuto ed esce");
    std::string config;
    bool opzione_demo = false;
    bool selftest = false;
    std::string esegui;
    app.add_option("--config", config, "il gui.json del gioco (in sviluppo)");
    app.add_flag("--demo", opzione_demo,
                 "i bottoni non toccano il gioco: solo per mostrare l'interfaccia");
    app.add_flag("--selftest", selftest, "rileva e stampa lo stato, senza aprire la finestra");
    std::string gioco_dato;
    std::string cartella_utente;
    app.add_option("--gioco", gioco_dato, "la cartella del gioco (la radice o MARVOLEN_Data)");
    app.add_option("--cartella-utente", cartella_utente,
                   "la cartella dei dati dell'utente (%LOCALAPPDATA%) per il registro: la passa "
                   "il riavvio come amministratore");
    app.add_option("--esegui", esegui,
                   "esegue l'azione senza finestra e stampa l'esito (per i test)")
        ->check(CLI::IsMember(AZIONI));
    try {
        std::vector<std::string> al_contrario(argomenti.rbegin(), argomenti.rend());
        app.parse(al_contrario);
    } catch (const CLI::CallForHelp&) {
        sistema::stampa(app.help());
        return 0;
    } catch (const CLI::ParseError& e) {
        sistema::stampa_errore("gui_host: uso sbagliato: " + std::string(e.what()));
        sistema::stampa_errore("gui_host: --help mostra le opzioni");
        return 2;
    }

    fs::path percorso_config;
    fs::path base;
    fs::path cartella_pagina;
    try {
        if (avvio.impacchettato) {
            percorso_config = avvio.cartella_dati / "gui.json";
            base = avvio.cartella_dati;
            cartella_pagina = avvio.cartella_dati / "ui";
        } else {
            if (config.empty()) {
                fallito(avvio, "manca --config (il gui.json del gioco)");
                return 1;
            }
            percorso_config = fs::absolute(sistema::percorso_da_utf8(config));
            base = percorso_config.parent_path();
            cartella_pagina = avvio.qui / "ui";
        }
        leggi_config(percorso_config, base, avvio.impacchettato);
    } catch (const std::exception& e) {
        fallito(avvio, e.what());
        return 1;
    }
    imposta_demo(opzione_demo);
    imposta_argomenti_avvio(argomenti);
    if (!gioco_dato.empty()) imposta_gioco(gioco_dato);
    if (!cartella_utente.empty()) {
        // Il registro e i dati restano quelli dell'utente che ha chiesto il riavvio.
        const auto utente = cartella_utente_valida(cartella_utente);
        if (!utente) {
            sistema::stampa_errore(
                "gui_host: uso sbagliato: --cartella-utente vuole una cartella "
                "assoluta che esiste: " +
                cartella_utente);
            return 2;
        }
        sistema::imposta_variabile_ambiente("LOCALAPPDATA", sistema::percorso_utf8(*utente));
    }

    if (selftest || !esegui.empty())
        return senza_finestra(esegui.empty() ? std::nullopt : std::optional<std::string>(esegui));

    // Una sola finestra per utente, qualunque strada prenda (la vista web o la pagina nel
    // browser): la seconda lo dice e finisce. Il segno resta preso finché questa finisce.
    std::string titolo;
    try {
        titolo = titolo_finestra();
    } catch (const std::exception& e) {
        fallito(avvio, e.what());
        return 1;
    }
    const auto segno =
        prendi_istanza_finestra(!cartella_utente.empty(), titolo, porta_davanti_istanza);
    if (!segno) return 0;

    std::string pagina;
    try {
        pagina = binario::testo_di(sistema::leggi_file(cartella_pagina / "index.html"));
    } catch (const std::exception& e) {
        fallito(avvio, e.what());
        return 1;
    }
    return apri_finestra(titolo, pagina);
}

}  // namespace gui_host
