#include "gui_host/amministratore.h"

#include <mutex>

#include "gui_host/finestra.h"
#include "gui_host/registro.h"
#include "piattaforma/sistema/ambiente.h"
#include "piattaforma/sistema/percorso.h"
#include "piattaforma/sistema/voci.h"

namespace gui_host {
namespace {

namespace fs = std::filesystem;

struct Riavvio {
    std::mutex serratura;
    std::vector<std::string> argomenti;
    std::function<sistema::EsitoRilancio(const std::vector<std::string>&)> rilancio;
};
Riavvio& riavvio() {
    static auto* r = new Riavvio;
    return *r;
}

Json esito(bool ok, std::string messaggio) {
    Json r = Json::object();
    r["ok"] = ok;
    r["messaggio"] = std::move(messaggio);
    return r;
}

bool con_nome(const std::string& a, const std::string& nome) {
    return a == nome || a.rfind(nome + "=", 0) == 0;
}

}  // namespace

void imposta_argomenti_avvio(std::vector<std::string> argomenti) {
    std::lock_guard<std::mutex> c(riavvio().serratura);
    riavvio().argomenti = std::move(argomenti);
}

std::vector<std::string> argomenti_riavvio(const std::vector<std::string>& avvio,
                                           const std::optional<std::string>& gioco,
                                           const std::optional<std::string>& utente) {
    std::vector<std::string> r;
    for (std::size_t i = 0; i < avvio.size(); ++i) {
        const std::string& a = avvio[i];
        if (a == "--gioco" || a == "--cartella-utente") {
            ++i;  // e il suo valore
            continue;
        }
        if (con_nome(a, "--gioco") || con_nome(a, "--cartella-utente")) continue;
        r.push_back(a);
    }
    if (gioco && !gioco->empty()) r.insert(r.end(), {"--gioco", *gioco});
    if (utente && !utente->empty()) r.insert(r.end(), {"--cartella-utente", *utente});
    return r;
}

std::optional<fs::path> cartella_utente_valida(const std::string& testo) {
    if (testo.empty()) return std::nullopt;
    for (unsigned char c : testo)
        if (c < 0x20 || c == 0x7f) return std::nullopt;
    // Niente percorsi di periferica o "verbatim": solo una cartella ordinaria.
    if (testo.rfind("\\\\?\\", 0) == 0 || testo.rfind("\\\\.\\", 0) == 0 ||
        testo.rfind("//?/", 0) == 0 || testo.rfind("//./", 0) == 0)
        return std::nullopt;
    try {
        const fs::path p = sistema::percorso_da_utf8(testo);
        if (!p.is_absolute()) return std::nullopt;
        if (!sistema::e_cartella(p)) return std::nullopt;
        return p;
    } catch (...) {
        return std::nullopt;
    }
}

void imposta_rilancio(
    std::function<sistema::EsitoRilancio(const std::vector<std::string>&)> rilancio) {
    std::lock_guard<std::mutex> c(riavvio().serratura);
    riavvio().rilancio = std::move(rilancio);
}

Json riavvia_come_amministratore() {
    try {
        std::vector<std::string> avvio;
        std::function<sistema::EsitoRilancio(const std::vector<std::string>&)> rilancio;
        {
            std::lock_guard<std::mutex> c(riavvio().serratura);
            avvio = riavvio().argomenti;
            rilancio = riavvio().rilancio;
        }
        if (!rilancio && !sistema::rilancio_amministratore_possibile())
            return esito(false, _t("non_fatto") + _t("riavvio_impossibile"));
        const auto argomenti =
            argomenti_riavvio(avvio, gioco(), sistema::variabile_ambiente("LOCALAPPDATA"));
        const sistema::EsitoRilancio e =
            rilancio ? rilancio(argomenti) : sistema::rilancia_come_amministratore(argomenti);
        if (e == sistema::EsitoRilancio::rifiutato) {
            _log(_t("riavvio_rifiutato"));
            return esito(false, _t("non_fatto") + _t("riavvio_rifiutato"));
        }
        _log(_t("riavvio_avviato"));
        // L'istanza nuova è partita: questa chiude la finestra e finisce.
        if (const auto f = _finestra(); f && f->chiudi) f->chiudi();
        return esito(true, _t("riavvio_avviato"));
    } catch (const std::exception& e) {
        _log(std::string("riavvio come amministratore: ") + e.what(), "err");
        return esito(false, _t("non_fatto") + _t("riavvio_impossibile"));
    } catch (...) {
        return esito(false, _t("non_fatto") + _t("riavvio_impossibile"));
    }
}

}  // namespace gui_host
