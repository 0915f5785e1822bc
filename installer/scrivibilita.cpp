/*
 * Tests whether the data folder and the three containers can be written, and turns a system
 * refusal into an Italian message. Two entry points answer the question: one really creates and
 * removes a probe file, the other only asks the system. Both check the folder before the
 * containers and stop at the first Ostacolo. The remaining functions work on failures met later: a
 * caught exception becomes an Ostacolo, and that yields the message, the kind of refusal and
 * whether elevation would help. Throughout, an error that sistema::negazione does not class as a
 * denial is never dressed up as an obstacle.
 */
#include "installer/scrivibilita.h"

#include <system_error>
#include <vector>

#include "installer/cartella_dati.h"
#include "installer/pacchetto.h"
#include "installer/rifiuto.h"
#include "piattaforma/pacco/scompattamento.h"
#include "piattaforma/sistema/file.h"
#include "piattaforma/sistema/percorso.h"
#include "piattaforma/sistema/rilancio.h"
#include "piattaforma/sistema/scrivibile.h"
#include "piattaforma/sistema/voci.h"
#include "piattaforma/testo/testo.h"

namespace installer {

namespace fs = std::filesystem;
using sistema::Negazione;

namespace {

// Bounds the retries for a free probe name; only a name that already exists uses up another
// attempt.
constexpr int TENTATIVI_NOME = 8;

// Null means "not a denial", so callers inside a catch block must then rethrow, or the real
// failure would be lost.
std::optional<Ostacolo> come_ostacolo(const std::system_error& e, const fs::path& percorso,
                                      bool cartella) {
    const Negazione n = sistema::negazione(e.code());
    if (n == Negazione::nessuna) return std::nullopt;
    return Ostacolo{percorso, cartella, n, e.what()};
}

// Crea un file sonda nella cartella dei dati, gli fa un collegamento (se `collegamenti`)
// e li toglie.
std::optional<Ostacolo> prova_cartella(const fs::path& data, const File& file, bool* collegamenti) {
    const pacco::IdentitaProcesso io = pacco::questo_processo();
    for (int i = 0; i < TENTATIVI_NOME; ++i) {
        const fs::path sonda = data / sistema::percorso_da_utf8(cartella_dati::componi_del_processo(
                                          cartella_dati::Voce::sonda, io, pacco::cifre_casuali()));
        try {
            file.annuncia(Operazione::scrivi, sonda);
            sistema::scrivi_file_nuovo(sonda, VistaByte());
        } catch (const sistema::ErroreSistema& e) {
            // The obstacle names the folder, not the probe, whose random name would mean nothing
            // to the user.
            if (auto o = come_ostacolo(e, data, true)) return o;
            // Someone else's file holds this name: the next round draws new random digits.
            if (e.code() == std::errc::file_exists) continue;
            throw;
        }
        // Ciò che la prova ha creato sparisce a ogni uscita, anche quando la rimozione
        // attraverso la porta fallisce (la sonda di un processo vivo nessuno la toglierebbe).
        struct Via {
            // Built only after the probe was created, so a name collision never deletes a file
            // this call did not make. On the normal path the files are already gone when the
            // destructor runs; whatever the second removal throws is swallowed, because an
            // exception leaving a destructor ends the program.
            std::vector<fs::path> file;
            ~Via() {
                for (const auto& f : file) {
                    try {
                        sistema::rimuovi_file(f);
                    } catch (...) {
                    }
                }
            }
        } via{{sonda}};
        std::optional<Ostacolo> ostacolo;
        if (collegamenti) {
            // Un secondo nome della stessa forma: se il processo muore qui, anche questo
            // è un avanzo riconoscibile.
            const fs::path gemello =
                data / sistema::percorso_da_utf8(cartella_dati::componi_del_processo(
                           cartella_dati::Voce::sonda, io, pacco::cifre_casuali()));
            // Registered before the link is made, so no exit can leave a link that the cleanup
            // does not know about.
            via.file.push_back(gemello);
            // A failed link is not an obstacle: it is reported only through the flag, and the
            // write test goes on.
            const std::error_code e = sistema::collega(sonda, gemello);
            *collegamenti = !e;
            if (!e) {
                try {
                    file.togli(gemello);
                } catch (const sistema::ErroreSistema& g) {
                    // Kept rather than returned, so that the probe itself still gets its removal
                    // attempt below. If that one is denied too, its obstacle is returned instead.
                    ostacolo = come_ostacolo(g, data, true);
                    if (!ostacolo) throw;
                }
            }
        }
        try {
            file.togli(sonda);
        } catch (const sistema::ErroreSistema& e) {
            // Il file resta: lo toglierà la prossima apertura, quando questo processo è finito.
            if (auto o = come_ostacolo(e, data, true)) return o;
            throw;
        }
        return ostacolo;
    }
    // Reached only when all eight names were already taken.
    sistema::lancia(std::make_error_code(std::errc::file_exists),
                    "non trovo un nome libero per la prova di scrittura in", data);
}

// Ogni contenitore che c'è si deve poter sostituire come lo sostituiscono le scritture.
std::optional<Ostacolo> prova_contenitori(const fs::path& data) {
    // Unlike the folder test, a denial here names the single container, with the folder flag
    // false.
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

std::string tra_virgolette(const fs::path& p) {
    return "«" + sistema::percorso_utf8(p) + "»";
}

}  // namespace

// The flag is written only once the probe exists: if creating it is denied, `*collegamenti` keeps
// the caller's value, so initialise it before the call.
std::optional<Ostacolo> prova_scrittura(const fs::path& data, const File& file,
                                        bool* collegamenti) {
    if (auto o = prova_cartella(data, file, collegamenti)) return o;
    return prova_contenitori(data);
}

// Takes no File and reports nothing about hard links, since finding that out would require
// creating one.
std::optional<Ostacolo> prova_scrittura_in_lettura(const fs::path& data) {
    try {
        sistema::controlla_scrittura_cartella(data);
    } catch (const sistema::ErroreSistema& e) {
        if (auto o = come_ostacolo(e, data, true)) return o;
        throw;
    }
    return prova_contenitori(data);
}

// The outer catch keeps the promise not to throw: if looking at the path or copying text fails,
// the answer is null, as for an unrelated error.
std::optional<Ostacolo> ostacolo_di(const std::exception& e) {
    try {
        if (const auto* s = dynamic_cast<const sistema::ErroreSistema*>(&e)) {
            const Negazione n = sistema::negazione(s->code());
            if (n == Negazione::nessuna) return std::nullopt;
            // The error does not say what its path is, so the disk is asked now; here the flag
            // means any folder, not just the data folder.
            const bool cartella = !s->percorso().empty() && sistema::e_cartella(s->percorso());
            return Ostacolo{s->percorso(), cartella, n, s->what()};
        }
        if (const auto* f = dynamic_cast<const fs::filesystem_error*>(&e)) {
            const Negazione n = sistema::negazione(f->code());
            if (n == Negazione::nessuna) return std::nullopt;
            // Only the first path is used: for a failed rename of A to B, the obstacle names A.
            const bool cartella = !f->path1().empty() && sistema::e_cartella(f->path1());
            return Ostacolo{f->path1(), cartella, n, f->what()};
        }
    } catch (...) {
    }
    return std::nullopt;
}

// Both conditions matter: a file in use, a full disk or a read-only volume would still refuse an
// elevated process.
bool amministratore_basterebbe(const Ostacolo& o) {
    return o.motivo == Negazione::permessi && sistema::rilancio_amministratore_possibile();
}

// Full disk, file in use and read-only volume return from the switch; permission denials fall
// through to the elevation text, then to the permissions description, then to the generic advice.
std::string messaggio_ostacolo(const Ostacolo& o, bool prima) {
    // "scrivere nella cartella «...»", "scrivere il file «...»".
    const std::string dove = o.percorso.empty() ? std::string("un file del gioco")
                             : o.cartella       ? "nella cartella " + tra_virgolette(o.percorso)
                                                : "il file " + tra_virgolette(o.percorso);
    const std::string coda = prima ? " Non ho toccato niente." : "";
    const bool elevabile = amministratore_basterebbe(o);
    switch (o.motivo) {
        case Negazione::disco_pieno:
            // Space belongs to the disk, so a refused file is shown through its parent folder: for
            // data/x the message names data.
            return testo::formatta(
                "non c'e' piu' spazio sul disco di %s: libera spazio (o sposta qualcosa su un "
                "altro disco) e riprova.%s",
                tra_virgolette(o.cartella || o.percorso.empty() ? o.percorso
                                                                : o.percorso.parent_path()),
                coda);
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
    // An empty description, like an empty path, leads to the generic message at the end.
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

// Building the message or calling `racconta` may itself throw; the fallback is then the original
// what(), so the user still gets a text.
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

// `tipo` selects the style. With it, refusals come back as text plus their kind: a file in use
// gives its message and file_in_uso. Without it, a Rifiuto propagates, a full disk is thrown as a
// Rifiuto, and other denials come back as text alone.
std::optional<std::string> con_rifiuti_spiegati(
    const std::function<std::optional<std::string>()>& operazione,
    const std::function<void(const std::string&)>& racconta, TipoRifiuto* tipo) {
    try {
        // A refusal that the operation returns as text passes straight through and leaves `*tipo`
        // untouched, so the caller should set a starting value.
        return operazione();
    } catch (const Rifiuto& r) {
        if (!tipo) throw;
        *tipo = r.tipo();
        return std::string(r.what());
    } catch (const std::exception& e) {
        // Checked before explaining, because spiega_guasto would give a text for any exception and
        // hide an unexpected failure.
        const auto o = ostacolo_di(e);
        if (!o) throw;
        // Lo spazio è un rifiuto con il suo genere, come quello che il motore dice da sé.
        if (!tipo && o->motivo == Negazione::disco_pieno)
            throw Rifiuto(TipoRifiuto::spazio, spiega_guasto(e, racconta));
        if (tipo) *tipo = tipo_ostacolo(*o);
        return spiega_guasto(e, racconta);
    }
}

// The default groups permission denials with read-only volumes under diritti.
TipoRifiuto tipo_ostacolo(const Ostacolo& o) {
    switch (o.motivo) {
        case sistema::Negazione::in_uso:
            return TipoRifiuto::file_in_uso;
        case sistema::Negazione::disco_pieno:
            return TipoRifiuto::spazio;
        default:
            return TipoRifiuto::diritti;
    }
}

}  // namespace installer
