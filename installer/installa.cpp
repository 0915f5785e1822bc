#include "installer/installa.h"

#include <map>
#include <system_error>

#include "installer/diagnosi.h"
#include "installer/interno.h"
#include "installer/pacchetto.h"
#include "installer/ricerca.h"
#include "installer/scrittura.h"
#include "installer/scrivibilita.h"
#include "installer/verifica_inglese.h"
#include "piattaforma/base/errore.h"
#include "piattaforma/base/riserva.h"
#include "piattaforma/impronta/impronta.h"
#include "piattaforma/sistema/file.h"
#include "piattaforma/sistema/percorso.h"
#include "piattaforma/sistema/uscita.h"
#include "piattaforma/testo/testo.h"

namespace installer {

namespace fs = std::filesystem;
using nlohmann::ordered_json;

namespace {

using interno::accanto;
using interno::e_file;
using interno::o_stampa;

// Un valore "presente e non vuoto": non null, e non un oggetto, un elenco o un testo vuoti.
bool non_vuoto(const ordered_json& v) {
    if (v.is_null()) return false;
    if (v.is_object() || v.is_array() || v.is_string()) return !v.empty();
    return true;
}

// Due mappe contenitore -> impronta uguali come mappe: stessi nomi, stessa impronta
// sotto ogni nome, in qualunque ordine.
bool stessa_mappa(const ordered_json& a, const ordered_json& b) {
    if (!a.is_object() || !b.is_object() || a.size() != b.size()) return false;
    for (const auto& [k, v] : a.items()) {
        const auto it = b.find(k);
        if (it == b.end() || *it != v) return false;
    }
    return true;
}

// Il `schema` del pacchetto come lo mostra il messaggio: un testo così com'è, ogni
// altro valore nella sua forma JSON, "assente" quando manca.
std::string schema_come_testo(const ordered_json& c) {
    if (!c.is_object() || !c.contains("schema")) return "assente";
    const ordered_json& s = c["schema"];
    if (s.is_string()) return s.get<std::string>();
    return testo::json_riga(s);
}

// L'insieme delle impronte dei tre contenitori della cartella (come impronte_di), ma
// letto attraverso le operazioni del motore. Nulla se uno non è un file.
std::optional<ordered_json> impronte(const fs::path& cartella, const File& file) {
    ordered_json m = ordered_json::object();
    for (const auto& nome : CONTENITORI) {
        const fs::path p = accanto(cartella, nome);
        if (!e_file(p)) return std::nullopt;
        m[std::string(nome)] = file.impronta(p);
    }
    return m;
}

const ordered_json& membro(const ordered_json& c, const char* nome) {
    if (!c.is_object() || !c.contains(nome))
        throw ErroreValore(
            testo::formatta("il testo della traduzione non ha il membro %s", std::string(nome)));
    return c[nome];
}

// I contenitori ricostruiti passano per buffer grandi che la riserva del processo tiene
// da parte fra un passo e l'altro; finita l'operazione (anche con un guasto) tornano al
// sistema, perché il processo della finestra resta vivo.
struct RendiRiserva {
    RendiRiserva() = default;
    RendiRiserva(const RendiRiserva&) = delete;
    RendiRiserva& operator=(const RendiRiserva&) = delete;
    ~RendiRiserva() { binario::svuota_riserva(); }
};

// Il corpo comune di installa e verifica.
std::optional<std::string> esegui(const std::optional<fs::path>& gioco,
                                  std::vector<std::string>& avvisi, const Racconta& racconta,
                                  const Opzioni& opzioni, bool solo_verifica) {
    const File& file = opzioni.file;

    // 1. La cartella dei dati.
    const auto data_trovata = dati_di(gioco);
    if (!data_trovata)
        return testo::formatta("non trovo i file del gioco (la cartella \"%s\") qui.",
                               CARTELLA_DATI);
    const fs::path data = *data_trovata;
    if (const auto ostacolo = prova_scrittura(data)) return messaggio_ostacolo(*ostacolo, true);

    // Un lavoro rimasto a metà si ripara prima di guardare il gioco; la sola verifica
    // non scrive niente, quindi si ferma e lo dice.
    if (solo_verifica) {
        if (lavoro_interrotto(data))
            return std::string(
                "una scrittura dei file del gioco e' rimasta a meta': la ripara la prossima "
                "installazione o disinstallazione. Per ora non verifico niente.");
    } else if (auto rifiuto = ripara(data, racconta, file)) {
        return rifiuto;
    }

    // 2-3. Il pacchetto.
    const fs::path percorso_pacchetto = opzioni.pacchetto ? *opzioni.pacchetto : risorsa(PACCHETTO);
    if (!e_file(percorso_pacchetto)) return std::string("manca il testo della traduzione dentro il programma.");
    const ordered_json c = opzioni.pacchetto
                               ? interpreta_pacchetto(sistema::leggi_file(percorso_pacchetto))
                               : carico();
    if (!schema_valido(c))
        return testo::formatta(
            "il testo della traduzione dentro il programma e' di un'altra versione (schema %s "
            "invece di %d): non lo applico a meta'.",
            schema_come_testo(c), SCHEMA_ATTESO);
    const ordered_json& edizioni = membro(c, "edizioni");

    // 4. La diagnosi.
    const ordered_json d = diagnosi(data, c);
    const ordered_json marcatore = d["marcatore"];

    // 5. Da dove ricostruire.
    const bool installata = marcatore_presente(marcatore) || d["stato"] == TRADOTTA;
    bool da_backup = false;
    if (installata) {
        std::vector<std::string> mancano;
        for (const auto& nome : CONTENITORI) {
            bool c_e = false;
            for (const auto& b : d["backup"])
                if (b == nome) c_e = true;
            if (!c_e) mancano.push_back(std::string(nome) + std::string(SUFFISSO));
        }
        if (!mancano.empty())
            return testo::formatta(
                "la traduzione risulta installata ma mancano le copie di sicurezza %s: non posso "
                "ricostruire dall'originale.",
                testo::unisci(mancano, ", "));
        ordered_json attese;
        if (marcatore.is_object() && marcatore.contains("impronte_patch"))
            attese = marcatore["impronte_patch"];
        else if (d["stato"] == TRADOTTA && d["edizione"].is_string())
            attese = edizioni.at(d["edizione"].get<std::string>()).at("patch");
        if (non_vuoto(attese) && (d["impronte"].is_null() || !stessa_mappa(d["impronte"], attese))) {
            avvisi.push_back(
                "i tre file del gioco non sono quelli che avevo scritto io: il gioco e' stato "
                "aggiornato (o rimesso a posto) dopo l'installazione. Ricostruisco dai file di "
                "adesso e rifaccio le copie di sicurezza.");
        } else {
            da_backup = true;
            avvisi.push_back("la traduzione risultava gia' installata: la rifaccio da capo.");
        }
    }

    // 6-9. La cartella di lavoro, il riconoscimento, l'inglese, la ricostruzione. Ogni
    // uscita da qui in poi toglie la cartella di lavoro; un guasto imprevisto anche.
    const auto pulisci = [&] { pulisci_lavoro(data, file, opzioni.aspetta); };
    fs::path lavoro;
    ordered_json sorgente;
    Riconoscimento ric;
    Ricostruiti ricostruiti;
    try {
        try {
            lavoro = prepara_lavoro(data, da_backup, file);
        } catch (const ErroreValore& e) {
            pulisci();
            return std::string(e.what());
        }

        // 7. I contenitori intatti.
        const auto trovate = impronte(lavoro, file);
        if (!trovate) throw ErroreValore("la cartella di lavoro ha perso un contenitore");
        sorgente = *trovate;
        ric = riconosci(sorgente, edizioni);
        if (ric.stato == TRADOTTA) {
            pulisci();
            return std::string(
                "i file da cui dovrei ricostruire sono gia' tradotti: non ci costruisco sopra, o "
                "la copia di sicurezza diventerebbe italiana. Rimetti gli originali (Disinstalla) "
                "e riprova.");
        }
        if (ric.stato == ORIGINALE) {
            racconta(testo::formatta("Riconosciuta la tua copia: %s.", nome_edizione(c, ric.edizione)));
        } else {
            std::vector<std::string> nomi;
            if (edizioni.is_object())
                for (const auto& [id, e] : edizioni.items())
                    nomi.push_back(nome_edizione(c, id));
            avvisi.push_back(testo::formatta(
                "questa copia non e' una di quelle su cui la traduzione e' stata provata (%s): la "
                "installo lo stesso, ma solo se il testo che ci trovo dentro e' esattamente quello "
                "da cui abbiamo tradotto, voce per voce.",
                testo::unisci(nomi, ", ")));
        }

        // 8. L'inglese, voce per voce.
        const ordered_json& atteso = membro(c, "catalogo_en");
        ordered_json resoconto;
        try {
            resoconto = confronta_inglese(lavoro / "sharedassets0.assets", atteso);
        } catch (const std::exception& e) {
            pulisci();
            return testo::formatta("non sono riuscito a leggere il testo inglese della tua copia: %s",
                                   spiega_guasto(e, racconta));
        }
        if (!resoconto["mancanti"].empty() || !resoconto["diversi"].empty()) {
            pulisci();
            return testo::formatta(
                "il testo inglese di questa copia non e' quello da cui abbiamo tradotto:\n%s\nNon "
                "tocco niente. Se e' una versione nuova del gioco, mandaci queste righe: la "
                "traduzione va riagganciata.",
                testo::unisci(racconta_inglese(resoconto), "\n"));
        }
        racconta(testo::formatta(
            "Il testo inglese della tua copia e' quello giusto: %d file, %d voci verificate una "
            "per una.",
            resoconto["file_confrontati"].get<std::int64_t>(),
            resoconto["voci_confrontate"].get<std::int64_t>()));

        // 9. La ricostruzione.
        try {
            ricostruiti = costruisci(data, c, lavoro, racconta, file);
        } catch (const std::exception& e) {
            pulisci();
            return testo::formatta(
                "la costruzione non e' riuscita: %s\nNessun file del gioco e' stato modificato.",
                spiega_guasto(e, racconta));
        }
    } catch (...) {
        pulisci();
        throw;
    }

    // 10. Via la cartella di lavoro.
    if (auto t = pulisci_lavoro(data, file, opzioni.aspetta)) avvisi.push_back(*t);

    // 11. Le impronte del risultato, dai byte in memoria.
    ordered_json risultato = ordered_json::object();
    for (const auto& [nome, byte] : ricostruiti) risultato[nome] = impronta::sha256(byte);

    // 12. Il confronto con l'edizione conosciuta.
    if (ric.edizione) {
        const ordered_json& ed = edizioni.at(*ric.edizione);
        const ordered_json patch = ed.is_object() && ed.contains("patch") ? ed["patch"] : ordered_json();
        std::vector<std::string> diversi;
        for (const auto& nome : CONTENITORI) {
            const std::string n(nome);
            if (!patch.is_object() || !patch.contains(n) || patch[n] != risultato[n])
                diversi.push_back(n);
        }
        if (!diversi.empty())
            return testo::formatta(
                "quello che ho ricostruito non combacia con la versione provata (%s).\nNon scrivo "
                "niente: preferisco fermarmi che lasciarti un gioco che non e' stato collaudato.",
                testo::unisci(diversi, ", "));
        const bool a_schermo = ed.is_object() && ed.value("collaudata_a_schermo", false) == true;
        racconta(testo::formatta(
            "Rileggo i %d contenitori che ho costruito: combaciano con la versione %s per %s.", 3,
            a_schermo ? "provata a schermo"
                      : "costruita e verificata in laboratorio (non ancora provata a schermo)",
            nome_edizione(c, ric.edizione)));
    } else {
        racconta(testo::formatta(
            "Ho ricostruito %d contenitori e ogni controllo sul contenuto e' passato. Non avendo "
            "mai visto questa copia non posso confrontarli con una versione provata: le impronte "
            "di partenza le ho misurate e le scrivo accanto alle copie di sicurezza.",
            3));
    }
    if (solo_verifica) return std::nullopt;

    // 13. Le copie di sicurezza, solo quando si ricostruisce dai file del gioco.
    std::map<std::string, std::string> impronte_backup;
    if (!da_backup) {
        for (const auto& nome : CONTENITORI) {
            const std::string n(nome);
            const fs::path b = accanto(data, nome, SUFFISSO);
            if (e_file(b)) {
                const std::string h = file.impronta(b);
                if (h == sorgente[n]) {
                    impronte_backup[n] = h;
                    continue;
                }
            }
            file.copia(accanto(data, nome), b);
        }
        racconta("Copia di sicurezza dei tre originali: fatta.");
    }

    // 14. Le copie di sicurezza sono quelle dei file da cui si è ricostruito.
    std::vector<std::string> sbagliate;
    for (const auto& nome : CONTENITORI) {
        const std::string n(nome);
        const fs::path b = accanto(data, nome, SUFFISSO);
        if (!impronte_backup.count(n)) impronte_backup[n] = e_file(b) ? file.impronta(b) : "";
        if (impronte_backup[n] != sorgente[n]) sbagliate.push_back(n);
    }
    if (!sbagliate.empty())
        return testo::formatta(
            "le copie di sicurezza %s non sono quelle dei file da cui ho ricostruito: non scrivo "
            "niente, o la disinstallazione ti rimetterebbe un file sbagliato.",
            testo::unisci(sbagliate, ", "));

    // 15. La scrittura, tutti e tre insieme, protetta dal giornale.
    const ordered_json nuovo_marcatore =
        componi_marcatore(c, ric.edizione, sorgente, risultato, quando_adesso());
    ordered_json giornale = ordered_json::object();
    giornale["giornale"] = 1;
    giornale["operazione"] = "installa";
    giornale["prima"] = d["impronte"];
    giornale["dopo"] = risultato;
    giornale["originali"] = sorgente;
    giornale["marcatore"] = nuovo_marcatore;
    const auto non_scritto = [](const std::string& perche) {
        return testo::formatta(
            "non sono riuscito a scrivere i file: %s\nIl gioco e' rimasto com'era (controlla che "
            "non sia aperto).",
            perche);
    };
    const auto a_meta = [](const std::string& perche) {
        return testo::formatta(
            "non sono riuscito a scrivere i file e nemmeno a rimetterli com'erano: %s\nNon "
            "avviare il gioco: la prossima installazione o disinstallazione finira' il lavoro "
            "(controlla prima che il gioco non sia aperto).",
            perche);
    };
    try {
        scrivi_giornale(data, giornale, file);
        for (auto& [nome, byte] : ricostruiti) {
            file.scrivi_atomico(accanto(data, nome, SUFFISSO_TEMPORANEO), byte);
            byte = Byte{};  // scritto: la memoria non serve più
        }
        sostituisci_insieme(data, SUFFISSO_TEMPORANEO, file);
    } catch (const SostituzioneAMeta& e) {
        return a_meta(spiega_guasto(e, racconta));
    } catch (const std::exception& e) {
        try {
            togli_temporanei(data, file);
            togli_giornale(data, file);
        } catch (const std::exception&) {
            // Resta un temporaneo (o il giornale): il gioco è com'era e la prossima
            // esecuzione toglie ciò che resta.
        }
        return non_scritto(spiega_guasto(e, racconta));
    }

    // 16-17. La verifica sul disco e il marcatore. Se una delle due non riesce, i tre
    // contenitori tornano com'erano prima della scrittura.
    const auto torna_indietro = [&]() -> std::optional<std::string> {
        try {
            annulla_sostituzione(data, file);
            togli_giornale(data, file);
        } catch (const std::exception& e) {
            return spiega_guasto(e, racconta);
        }
        return std::nullopt;
    };
    try {
        for (const auto& nome : CONTENITORI) {
            const std::string n(nome);
            if (file.impronta(accanto(data, nome)) != risultato[n]) {
                if (auto ancora = torna_indietro()) return a_meta(*ancora);
                return testo::formatta("%s non combacia dopo la copia: mi fermo.", n);
            }
        }
        file.annuncia(Operazione::scrivi, data / sistema::percorso_da_utf8(MARCATORE));
        scrivi_marcatore(data, nuovo_marcatore);
    } catch (const std::exception& e) {
        if (auto ancora = torna_indietro())
            return a_meta(testo::formatta("%s; %s", spiega_guasto(e, racconta), *ancora));
        throw;
    }
    try {
        togli_giornale(data, file);
    } catch (const std::exception&) {
        // Il marcatore c'è: un giornale rimasto fa solo riscrivere lo stesso marcatore.
    }
    conferma_sostituzione(data, file);

    // 18.
    racconta(testo::formatta("Scritti e verificati %d file su %d.", 3, 3));
    return std::nullopt;
}

}  // namespace

std::optional<std::string> installa(const std::optional<fs::path>& gioco,
                                    std::vector<std::string>* avvisi, const Racconta& racconta,
                                    const Opzioni& opzioni) {
    const RendiRiserva rendi;
    std::vector<std::string> propri;
    return esegui(gioco, avvisi ? *avvisi : propri, o_stampa(racconta), opzioni, false);
}

std::optional<std::string> verifica(const std::optional<fs::path>& gioco,
                                    std::vector<std::string>* avvisi, const Racconta& racconta,
                                    const Opzioni& opzioni) {
    const RendiRiserva rendi;
    std::vector<std::string> propri;
    return esegui(gioco, avvisi ? *avvisi : propri, o_stampa(racconta), opzioni, true);
}

}  // namespace installer
