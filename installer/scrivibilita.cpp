#include "installer/scrivibilita.h"

#include <cstdio>
#include <random>
#include <system_error>

#include "installer/pacchetto.h"
#include "piattaforma/pacco/scompattamento.h"
#include "piattaforma/sistema/file.h"
#include "piattaforma/sistema/percorso.h"
#include "piattaforma/sistema/rilancio.h"
#include "piattaforma/testo/testo.h"

namespace installer {

namespace fs = std::filesystem;
using sistema::Negazione;

namespace {

constexpr int TENTATIVI_NOME = 8;

// Otto cifre esadecimali casuali: il nome resta diverso fra due prove dello stesso
// processo su due fili.
std::string otto_cifre() {
    thread_local std::mt19937 generatore{std::random_device{}()};
    char s[9];
    std::snprintf(s, sizeof s, "%08x", static_cast<unsigned>(generatore()));
    return s;
}

// Toglie i file di prova lasciati da esecuzioni finite (la regola in scrivibilita.h).
// Un file che non si lascia togliere resta: ci riproverà la prossima prova.
void togli_sonde_rimaste(const fs::path& data) {
    std::error_code ec;
    fs::directory_iterator it(data, ec);
    if (ec) return;
    for (const fs::directory_entry& voce : it) {
        std::string nome;
        try {
            nome = sistema::percorso_utf8(voce.path().filename());
        } catch (...) {
            continue;
        }
        const auto processo = pacco::processo_del_nome(PREFISSO_SONDA, nome);
        if (!processo || !pacco::processo_finito(*processo)) continue;
        std::error_code e2;
        if (voce.is_symlink(e2) || !voce.is_regular_file(e2)) continue;
        try {
            sistema::rimuovi_file(voce.path());
        } catch (const std::exception&) {
        }
    }
}

std::optional<Ostacolo> come_ostacolo(const std::system_error& e, const fs::path& percorso,
                                      bool cartella) {
    const Negazione n = sistema::negazione(e.code());
    if (n == Negazione::nessuna) return std::nullopt;
    return Ostacolo{percorso, cartella, n, e.what()};
}

// Crea e toglie un file di prova nella cartella dei dati.
std::optional<Ostacolo> prova_cartella(const fs::path& data) {
    const pacco::IdentitaProcesso io = pacco::questo_processo();
    for (int i = 0; i < TENTATIVI_NOME; ++i) {
        const fs::path sonda = data / sistema::percorso_da_utf8(
                                          pacco::nome_cartella(PREFISSO_SONDA, io, otto_cifre()));
        try {
            sistema::scrivi_file_nuovo(sonda, VistaByte());
        } catch (const sistema::ErroreSistema& e) {
            if (auto o = come_ostacolo(e, data, true)) return o;
            if (e.code() == std::errc::file_exists) continue;
            throw;
        }
        try {
            sistema::rimuovi_file(sonda);
        } catch (const sistema::ErroreSistema& e) {
            // Il file resta: lo toglierà la prova successiva, quando questo processo è finito.
            if (auto o = come_ostacolo(e, data, true)) return o;
            throw;
        }
        return std::nullopt;
    }
    sistema::lancia(std::make_error_code(std::errc::file_exists),
                    "non trovo un nome libero per la prova di scrittura in", data);
}

std::string tra_virgolette(const fs::path& p) {
    return "«" + sistema::percorso_utf8(p) + "»";
}

}  // namespace

std::optional<Ostacolo> prova_scrittura(const fs::path& data) {
    togli_sonde_rimaste(data);
    if (auto o = prova_cartella(data)) return o;
    for (std::string_view nome : CONTENITORI) {
        const fs::path p = data / sistema::percorso_da_utf8(std::string(nome));
        try {
            sistema::controlla_scrittura(p);
        } catch (const sistema::ErroreSistema& e) {
            if (auto o = come_ostacolo(e, p, false)) return o;
            throw;
        }
    }
    return std::nullopt;
}

std::optional<Ostacolo> ostacolo_di(const std::exception& e) {
    try {
        if (const auto* s = dynamic_cast<const sistema::ErroreSistema*>(&e)) {
            const Negazione n = sistema::negazione(s->code());
            if (n == Negazione::nessuna) return std::nullopt;
            std::error_code ec;
            const bool cartella = !s->percorso().empty() && fs::is_directory(s->percorso(), ec);
            return Ostacolo{s->percorso(), cartella, n, s->what()};
        }
        if (const auto* f = dynamic_cast<const fs::filesystem_error*>(&e)) {
            const Negazione n = sistema::negazione(f->code());
            if (n == Negazione::nessuna) return std::nullopt;
            std::error_code ec;
            const bool cartella = !f->path1().empty() && fs::is_directory(f->path1(), ec);
            return Ostacolo{f->path1(), cartella, n, f->what()};
        }
    } catch (...) {
    }
    return std::nullopt;
}

bool amministratore_basterebbe(const Ostacolo& o) {
    return o.motivo == Negazione::permessi && sistema::rilancio_amministratore_possibile();
}

std::string messaggio_ostacolo(const Ostacolo& o, bool prima) {
    // "scrivere nella cartella «...»", "scrivere il file «...»".
    const std::string dove = o.percorso.empty() ? std::string("un file del gioco")
                             : o.cartella       ? "nella cartella " + tra_virgolette(o.percorso)
                                                : "il file " + tra_virgolette(o.percorso);
    const std::string coda = prima ? " Non ho toccato niente." : "";
    const bool elevabile = amministratore_basterebbe(o);
    switch (o.motivo) {
        case Negazione::in_uso:
            return testo::formatta(
                "%s e' aperto in un altro programma, di solito il gioco stesso: chiudi il gioco "
                "(e il suo launcher) e riprova.%s",
                o.percorso.empty()
                    ? std::string("un file del gioco")
                    : (o.cartella ? "la cartella " : "il file ") + tra_virgolette(o.percorso),
                coda);
        case Negazione::sola_lettura:
            return testo::formatta(
                "non posso scrivere %s: sta su un disco in sola lettura (montato cosi', o "
                "protetto dalla scrittura). Rendilo scrivibile, o sposta il gioco su un altro "
                "disco, e riprova.%s",
                dove, coda);
        default:
            break;
    }
    if (elevabile)
        return testo::formatta(
            "Windows non mi lascia scrivere %s: succede ai giochi installati sotto \"Programmi\" "
            "(come fanno Epic Games e GOG Galaxy). Riavvia questo programma come amministratore "
            "(il pulsante \"Riavvia come amministratore\", o il tasto destro sul programma e "
            "\"Esegui come amministratore\") e riprova. Se il gioco e' aperto, prima chiudilo; "
            "se non basta, fai verificare i file del gioco dal suo negozio (Steam, Epic, GOG).%s",
            dove, coda);
    const std::string perche =
        o.percorso.empty() ? std::string() : sistema::descrivi_permessi(o.percorso);
    if (!perche.empty())
        return testo::formatta(
            "non ho il permesso di scrivere %s: %s. Dai al tuo utente il permesso di scriverci "
            "(per esempio con chown o chmod), o sposta il gioco in una cartella tua, e riprova. "
            "Se il gioco e' aperto, prima chiudilo.%s",
            dove, perche, coda);
    return testo::formatta(
        "non ho il permesso di scrivere %s. Chiudi il gioco e riprova; se non basta, fai "
        "verificare i file del gioco dal suo negozio (Steam, Epic, GOG), o controlla che la "
        "cartella non sia protetta o in sola lettura.%s",
        dove, coda);
}

std::string spiega_guasto(const std::exception& e,
                          const std::function<void(const std::string&)>& racconta) {
    try {
        if (const auto o = ostacolo_di(e)) {
            if (racconta && !o->dettaglio.empty())
                racconta("(dettaglio del sistema, per il registro) " + o->dettaglio);
            return messaggio_ostacolo(*o, false);
        }
        return e.what();
    } catch (...) {
        return e.what();
    }
}

std::optional<std::string> con_rifiuti_spiegati(
    const std::function<std::optional<std::string>()>& operazione,
    const std::function<void(const std::string&)>& racconta, TipoRifiuto* tipo) {
    try {
        return operazione();
    } catch (const Rifiuto& r) {
        if (!tipo) throw;
        *tipo = r.tipo();
        return std::string(r.what());
    } catch (const std::exception& e) {
        const auto o = ostacolo_di(e);
        if (!o) throw;
        if (tipo) *tipo = tipo_ostacolo(*o);
        return spiega_guasto(e, racconta);
    }
}

TipoRifiuto tipo_ostacolo(const Ostacolo& o) {
    return o.motivo == sistema::Negazione::in_uso ? TipoRifiuto::file_in_uso : TipoRifiuto::diritti;
}

}  // namespace installer
