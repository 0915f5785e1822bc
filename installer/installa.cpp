#include "installer/installa.h"

#include <map>
#include <system_error>

#include "installer/cartella_dati.h"
#include "installer/diagnosi.h"
#include "installer/interno.h"
#include "installer/pacchetto.h"
#include "installer/provenienza.h"
#include "installer/ricerca.h"
#include "installer/rifiuto.h"
#include "installer/scrittura.h"
#include "installer/scrivibilita.h"
#include "installer/verifica_inglese.h"
#include "installer/versione.h"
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

using Esito = std::optional<std::string>;

// Ciò che l'installazione sa e ha fatto fin qui, di passo in passo.
struct Installazione {
    Installazione(const Opzioni& o, std::vector<std::string>& a, const Racconta& r, bool v)
        : opzioni(o), avvisi(a), racconta(r), solo_verifica(v) {}

    const Opzioni& opzioni;
    std::vector<std::string>& avvisi;
    const Racconta& racconta;
    bool solo_verifica;

    fs::path data;
    ordered_json pacchetto;
    ordered_json diagnosi;
    bool da_backup = false;
    ordered_json sorgente;
    Riconoscimento ric;
    Ricostruiti ricostruiti;
    ordered_json risultato;
    // Il genere del rifiuto che il passo che si ferma dà: chi lo sa lo scrive prima.
    TipoRifiuto tipo = TipoRifiuto::altro;
    // Il blocco e ciò che l'apertura ha fatto, fino alla fine dell'azione.
    std::optional<cartella_dati::Sessione> sessione;
    // Le copie di sicurezza fatte da questa esecuzione (non quelle che c'erano già).
    std::vector<fs::path> copie_fatte;

    const File& file() const { return opzioni.file; }
    void avanza(Fase f, int fatti, int totale) const {
        if (opzioni.avanza) opzioni.avanza(Avanzamento{f, fatti, totale});
    }
    cartella_dati::Azione azione() const {
        return solo_verifica ? cartella_dati::Azione::solo_verifica
                             : cartella_dati::Azione::installa;
    }
    const ordered_json& edizioni() const { return membro(pacchetto, "edizioni"); }
};

// 1. La cartella dei dati e la sua apertura (cartella_dati::apri): il blocco, la prova di
// scrittura, gli avanzi e un lavoro rimasto a metà, riparato prima di guardare il gioco;
// la sola verifica non ripara, quindi si ferma e lo dice.
Esito trova_dati(Installazione& in, const std::optional<fs::path>& gioco) {
    const auto data = dati_di(gioco);
    if (!data)
        return testo::formatta("non trovo i file del gioco (la cartella \"%s\") qui.",
                               CARTELLA_DATI);
    in.data = *data;
    in.sessione.emplace(cartella_dati::apri(in.data, in.azione(), in.racconta, in.file()));
    return std::nullopt;
}

// 2-3. Il pacchetto.
Esito leggi_pacchetto(Installazione& in) {
    const Opzioni& o = in.opzioni;
    const fs::path percorso = o.pacchetto ? *o.pacchetto : risorsa(PACCHETTO);
    if (!e_file(percorso))
        return std::string("manca il testo della traduzione dentro il programma.");
    in.pacchetto = o.pacchetto ? interpreta_pacchetto(sistema::leggi_file(percorso)) : carico();
    if (!schema_valido(in.pacchetto))
        return testo::formatta(
            "il testo della traduzione dentro il programma e' di un'altra versione (schema %s "
            "invece di %d): non lo applico a meta'.",
            schema_come_testo(in.pacchetto), SCHEMA_ATTESO);
    in.edizioni();  // un pacchetto senza edizioni è un guasto, prima di guardare il gioco
    return std::nullopt;
}

// Il marcatore e le copie di sicurezza di un'installazione che il negozio ha superato
// (nessun contenitore porta più la traduzione): non servono più, e lasciati lì farebbero
// dire allo stato che la traduzione c'è.
void togli_installazione_superata(Installazione& in) {
    in.avvisi.push_back(
        "i tre file del gioco non sono quelli che avevo scritto io: il gioco e' stato "
        "aggiornato (o rimesso a posto) dopo l'installazione. Ricostruisco dai file di "
        "adesso e rifaccio le copie di sicurezza.");
    if (in.solo_verifica) return;
    togli_copie_e_marcatore(in.data, in.racconta, in.file());
    in.diagnosi = diagnosi(in.data, in.pacchetto);
}

// Con la traduzione installata: le copie di sicurezza devono esserci tutte, e si
// ricostruisce da loro se i contenitori sono quelli scritti da noi.
Esito scegli_da_installata(Installazione& in) {
    const ordered_json& d = in.diagnosi;
    const ordered_json& marcatore = d["marcatore"];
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
        attese = in.edizioni().at(d["edizione"].get<std::string>()).at("patch");
    if (non_vuoto(attese) && (d["impronte"].is_null() || !stessa_mappa(d["impronte"], attese))) {
        in.avvisi.push_back(
            "i tre file del gioco non sono quelli che avevo scritto io: il gioco e' stato "
            "aggiornato (o rimesso a posto) dopo l'installazione. Ricostruisco dai file di "
            "adesso e rifaccio le copie di sicurezza.");
    } else {
        in.da_backup = true;
        in.avvisi.push_back("la traduzione risultava gia' installata: la rifaccio da capo.");
    }
    return std::nullopt;
}

// Sopra una traduzione più nuova di quella che questo programma porta non si scrive: la
// si toglierebbe senza che nessuno l'abbia chiesto.
Esito rifiuta_retrocessione(Installazione& in) {
    const ordered_json& marcatore = in.diagnosi["marcatore"];
    if (!marcatore.is_object() || !marcatore.contains("versione")) return std::nullopt;
    const ordered_json nostra = in.pacchetto.value("versione", ordered_json());
    if (confronta_versioni(marcatore["versione"], nostra) != 1) return std::nullopt;
    in.tipo = TipoRifiuto::retrocessione;
    return testo::formatta(
        "qui e' installata la traduzione versione %s, piu' nuova di questa (%s): non la "
        "sostituisco con una piu' vecchia. Se vuoi davvero tornare alla %s, prima togli la "
        "traduzione, poi installa.",
        testo_versione(marcatore["versione"]).value_or("?"), testo_versione(nostra).value_or("?"),
        testo_versione(nostra).value_or("?"));
}

// 4-5. La diagnosi, chi ha scritto i contenitori, e da dove ricostruire.
Esito scegli_sorgente(Installazione& in) {
    in.diagnosi = diagnosi(in.data, in.pacchetto);
    const bool con_marcatore = marcatore_presente(in.diagnosi["marcatore"]);
    if (!con_marcatore && in.diagnosi["stato"] != TRADOTTA) return std::nullopt;
    const Quadro q = classifica(in.data, in.diagnosi, in.pacchetto, in.file());
    switch (q.situazione) {
        case Situazione::mista:
            in.tipo = TipoRifiuto::aggiornamento_parziale;
            return testo_aggiornamento_a_meta(q);
        case Situazione::inglese:
            // Senza impronte della traduzione nel marcatore, contenitori uguali alle copie
            // sono un'installazione di cui non si sa di più: si ricostruisce dalle copie.
            if (!q.registro_certo && q.come_le_copie) break;
            togli_installazione_superata(in);
            return std::nullopt;
        case Situazione::incerta:
            // Senza un marcatore leggibile non si sa chi li ha scritti: si ricostruisce
            // dai file di adesso, e il confronto dell'inglese decide.
            in.avvisi.push_back(
                "il registro d'installazione non si legge e i file del gioco non hanno "
                "impronte che conosco: ricostruisco dai file di adesso, solo se il loro "
                "inglese e' quello da cui abbiamo tradotto.");
            return std::nullopt;
        case Situazione::nostra:
            if (auto r = rifiuta_retrocessione(in)) return r;
            break;
    }
    return scegli_da_installata(in);
}

// 7. I contenitori intatti della cartella di lavoro: non già tradotti, e riconosciuti.
Esito controlla_sorgente(Installazione& in, const fs::path& lavoro) {
    const auto trovate = impronte(lavoro, in.file());
    if (!trovate) throw ErroreValore("la cartella di lavoro ha perso un contenitore");
    in.sorgente = *trovate;
    in.ric = riconosci(in.sorgente, in.edizioni());
    if (in.ric.stato == TRADOTTA)
        return std::string(
            "i file da cui dovrei ricostruire sono gia' tradotti: non ci costruisco sopra, o "
            "la copia di sicurezza diventerebbe italiana. Rimetti gli originali (Disinstalla) "
            "e riprova.");
    if (in.ric.stato == ORIGINALE) {
        in.racconta(testo::formatta("Riconosciuta la tua copia: %s.",
                                    nome_edizione(in.pacchetto, in.ric.edizione)));
        return std::nullopt;
    }
    std::vector<std::string> nomi;
    if (in.edizioni().is_object())
        for (const auto& [id, e] : in.edizioni().items())
            nomi.push_back(nome_edizione(in.pacchetto, id));
    in.avvisi.push_back(testo::formatta(
        "questa copia non e' una di quelle su cui la traduzione e' stata provata (%s): la "
        "installo lo stesso, ma solo se il testo che ci trovo dentro e' esattamente quello "
        "da cui abbiamo tradotto, voce per voce.",
        testo::unisci(nomi, ", ")));
    return std::nullopt;
}

// Un disco che si riempie a metà strada (un altro programma ci scrive) è un rifiuto di
// spazio, con il suo testo: mai il testo del sistema. Il testo del sistema va al registro.
void rifiuta_se_disco_pieno(const std::exception& e, Installazione& in) {
    const auto o = ostacolo_di(e);
    if (!o || o->motivo != sistema::Negazione::disco_pieno) return;
    if (!o->dettaglio.empty())
        in.racconta("(dettaglio del sistema, per il registro) " + o->dettaglio);
    throw Rifiuto(TipoRifiuto::spazio, cartella_dati::testo_disco_pieno(in.data));
}

// 8. L'inglese, voce per voce.
Esito controlla_inglese(Installazione& in, const fs::path& lavoro) {
    const ordered_json& atteso = membro(in.pacchetto, "catalogo_en");
    ordered_json resoconto;
    try {
        resoconto = confronta_inglese(lavoro / "sharedassets0.assets", atteso);
    } catch (const std::exception& e) {
        return testo::formatta("non sono riuscito a leggere il testo inglese della tua copia: %s",
                               spiega_guasto(e, in.racconta));
    }
    if (!resoconto["mancanti"].empty() || !resoconto["diversi"].empty()) {
        in.tipo = TipoRifiuto::inglese_cambiato;
        return testo::formatta(
            "il testo inglese di questa copia non e' quello da cui abbiamo tradotto:\n%s\nNon "
            "tocco niente. Se e' una versione nuova del gioco, mandaci queste righe: la "
            "traduzione va riagganciata.",
            testo::unisci(racconta_inglese(resoconto), "\n"));
    }
    in.avanza(Fase::inglese, 1, 1);
    in.racconta(testo::formatta(
        "Il testo inglese della tua copia e' quello giusto: %d file, %d voci verificate una "
        "per una.",
        resoconto["file_confrontati"].get<std::int64_t>(),
        resoconto["voci_confrontate"].get<std::int64_t>()));
    return std::nullopt;
}

// 6-9 dentro la cartella di lavoro: il riconoscimento, l'inglese, la ricostruzione.
Esito ricostruisci_in(Installazione& in, const fs::path& lavoro) {
    if (auto r = controlla_sorgente(in, lavoro)) return r;
    in.avanza(Fase::inglese, 0, 1);
    if (auto r = controlla_inglese(in, lavoro)) return r;
    try {
        in.ricostruiti =
            costruisci(in.data, in.pacchetto, lavoro, in.racconta, in.file(), in.opzioni.avanza);
    } catch (const std::exception& e) {
        rifiuta_se_disco_pieno(e, in);
        return testo::formatta(
            "la costruzione non e' riuscita: %s\nNessun file del gioco e' stato modificato.",
            spiega_guasto(e, in.racconta));
    }
    return std::nullopt;
}

// 6-10. La cartella di lavoro, il lavoro dentro, e via la cartella: ogni uscita la toglie,
// un guasto imprevisto anche.
Esito ricostruisci(Installazione& in) {
    const auto pulisci = [&] { return pulisci_lavoro(in.data, in.file(), in.opzioni.aspetta); };
    Esito esito;
    try {
        fs::path lavoro;
        try {
            lavoro = prepara_lavoro(in.data, in.da_backup, in.file());
        } catch (const ErroreValore& e) {
            pulisci();
            return std::string(e.what());
        }
        esito = ricostruisci_in(in, lavoro);
    } catch (const std::exception& e) {
        pulisci();
        rifiuta_se_disco_pieno(e, in);
        throw;
    } catch (...) {
        pulisci();
        throw;
    }
    const auto non_tolta = pulisci();
    if (esito) return esito;
    if (non_tolta) in.avvisi.push_back(*non_tolta);
    return std::nullopt;
}

// 11-12. Le impronte del risultato, dai byte in memoria, e il confronto con l'edizione
// conosciuta.
Esito confronta_con_edizione(Installazione& in) {
    in.risultato = ordered_json::object();
    for (const auto& [nome, byte] : in.ricostruiti) in.risultato[nome] = impronta::sha256(byte);
    if (!in.ric.edizione) {
        in.racconta(testo::formatta(
            "Ho ricostruito %d contenitori e ogni controllo sul contenuto e' passato. Non avendo "
            "mai visto questa copia non posso confrontarli con una versione provata: le impronte "
            "di partenza le ho misurate e le scrivo accanto alle copie di sicurezza.",
            3));
        return std::nullopt;
    }
    const ordered_json& ed = in.edizioni().at(*in.ric.edizione);
    const ordered_json patch =
        ed.is_object() && ed.contains("patch") ? ed["patch"] : ordered_json();
    std::vector<std::string> diversi;
    for (const auto& nome : CONTENITORI) {
        const std::string n(nome);
        if (!patch.is_object() || !patch.contains(n) || patch[n] != in.risultato[n])
            diversi.push_back(n);
    }
    if (!diversi.empty())
        return testo::formatta(
            "quello che ho ricostruito non combacia con la versione provata (%s).\nNon scrivo "
            "niente: preferisco fermarmi che lasciarti un gioco che non e' stato collaudato.",
            testo::unisci(diversi, ", "));
    const bool a_schermo = ed.is_object() && ed.value("collaudata_a_schermo", false) == true;
    in.racconta(testo::formatta(
        "Rileggo i %d contenitori che ho costruito: combaciano con la versione %s per %s.", 3,
        a_schermo ? "provata a schermo"
                  : "costruita e verificata in laboratorio (non ancora provata a schermo)",
        nome_edizione(in.pacchetto, in.ric.edizione)));
    return std::nullopt;
}

// Un disco pieno prima della prima sostituzione: le copie di sicurezza fatte da questa
// esecuzione si tolgono (il gioco è com'era, e lo spazio torna a chi lo libera), poi il
// rifiuto di spazio. Per ogni altro guasto non fa niente.
void togli_copie_fatte(Installazione& in, const std::exception& e) {
    const auto o = ostacolo_di(e);
    if (!o || o->motivo != sistema::Negazione::disco_pieno) return;
    for (const auto& b : in.copie_fatte) {
        try {
            in.file().togli(b);
        } catch (const std::exception&) {
            // Resta una copia giusta dell'originale: la prossima installazione la riusa.
        }
    }
    in.copie_fatte.clear();
    rifiuta_se_disco_pieno(e, in);
}

// 13-14. Le copie di sicurezza (solo quando si ricostruisce dai file del gioco), che
// devono essere quelle dei file da cui si è ricostruito.
Esito prepara_copie(Installazione& in) {
    const File& file = in.file();
    std::map<std::string, std::string> impronte_backup;
    in.avanza(Fase::copie, 0, 3);
    if (!in.da_backup) {
        int fatte = 0;
        for (const auto& nome : CONTENITORI) {
            const std::string n(nome);
            const fs::path b = accanto(in.data, nome, SUFFISSO);
            ++fatte;
            if (e_file(b)) {
                const std::string h = file.impronta(b);
                if (h == in.sorgente[n]) {
                    impronte_backup[n] = h;
                    in.avanza(Fase::copie, fatte, 3);
                    continue;
                }
            }
            try {
                file.copia(accanto(in.data, nome), b);
            } catch (const std::exception& e) {
                togli_copie_fatte(in, e);
                throw;
            }
            in.copie_fatte.push_back(b);
            in.avanza(Fase::copie, fatte, 3);
        }
        in.racconta("Copia di sicurezza dei tre originali: fatta.");
    }
    std::vector<std::string> sbagliate;
    for (const auto& nome : CONTENITORI) {
        const std::string n(nome);
        const fs::path b = accanto(in.data, nome, SUFFISSO);
        if (!impronte_backup.count(n)) impronte_backup[n] = e_file(b) ? file.impronta(b) : "";
        if (impronte_backup[n] != in.sorgente[n]) sbagliate.push_back(n);
    }
    in.avanza(Fase::copie, 3, 3);
    if (!sbagliate.empty())
        return testo::formatta(
            "le copie di sicurezza %s non sono quelle dei file da cui ho ricostruito: non scrivo "
            "niente, o la disinstallazione ti rimetterebbe un file sbagliato.",
            testo::unisci(sbagliate, ", "));
    return std::nullopt;
}

std::string non_scritto(const std::string& perche) {
    return testo::formatta(
        "non sono riuscito a scrivere i file: %s\nIl gioco e' rimasto com'era (controlla che "
        "non sia aperto).",
        perche);
}

std::string a_meta(const std::string& perche) {
    return testo::formatta(
        "non sono riuscito a scrivere i file e nemmeno a rimetterli com'erano: %s\nNon "
        "avviare il gioco: la prossima installazione o disinstallazione finira' il lavoro "
        "(controlla prima che il gioco non sia aperto).",
        perche);
}

// 15. La scrittura, tutti e tre insieme, protetta dal giornale.
Esito scrivi_insieme(Installazione& in, const ordered_json& nuovo_marcatore) {
    const File& file = in.file();
    ordered_json giornale = ordered_json::object();
    giornale["giornale"] = 1;
    giornale["operazione"] = "installa";
    giornale["prima"] = in.diagnosi["impronte"];
    giornale["dopo"] = in.risultato;
    giornale["originali"] = in.sorgente;
    giornale["marcatore"] = nuovo_marcatore;
    try {
        in.avanza(Fase::scrittura, 0, 4);
        scrivi_giornale(in.data, giornale, file);
        int scritti = 0;
        for (auto& [nome, byte] : in.ricostruiti) {
            file.scrivi_atomico(accanto(in.data, nome, SUFFISSO_TEMPORANEO), byte);
            byte = Byte{};  // scritto: la memoria non serve più
            in.avanza(Fase::scrittura, ++scritti, 4);
        }
        sostituisci_insieme(in.data, SUFFISSO_TEMPORANEO, file);
        in.avanza(Fase::scrittura, 4, 4);
    } catch (const SostituzioneAMeta& e) {
        if (const auto o = ostacolo_di(e)) in.tipo = tipo_ostacolo(*o);
        return a_meta(spiega_guasto(e, in.racconta));
    } catch (const std::exception& e) {
        if (const auto o = ostacolo_di(e)) in.tipo = tipo_ostacolo(*o);
        try {
            togli_temporanei(in.data, file);
            togli_giornale(in.data, file);
        } catch (const std::exception&) {
            // Resta un temporaneo (o il giornale): il gioco è com'era e la prossima
            // esecuzione toglie ciò che resta.
        }
        togli_copie_fatte(in, e);
        return non_scritto(spiega_guasto(e, in.racconta));
    }
    return std::nullopt;
}

// 16-17. La verifica sul disco e il marcatore. Se una delle due non riesce, i tre
// contenitori tornano com'erano prima della scrittura.
Esito verifica_e_segna(Installazione& in, const ordered_json& nuovo_marcatore) {
    const File& file = in.file();
    const auto torna_indietro = [&]() -> std::optional<std::string> {
        try {
            annulla_sostituzione(in.data, file);
            togli_giornale(in.data, file);
        } catch (const std::exception& e) {
            return std::string(spiega_guasto(e, in.racconta));
        }
        return std::nullopt;
    };
    try {
        int verificati = 0;
        in.avanza(Fase::verifica, 0, 3);
        for (const auto& nome : CONTENITORI) {
            const std::string n(nome);
            if (file.impronta(accanto(in.data, nome)) != in.risultato[n]) {
                if (auto ancora = torna_indietro()) return a_meta(*ancora);
                return testo::formatta("%s non combacia dopo la copia: mi fermo.", n);
            }
            in.avanza(Fase::verifica, ++verificati, 3);
        }
        file.annuncia(Operazione::scrivi, in.data / sistema::percorso_da_utf8(MARCATORE));
        scrivi_marcatore(in.data, nuovo_marcatore);
    } catch (const std::exception& e) {
        if (auto ancora = torna_indietro())
            return a_meta(testo::formatta("%s; %s", spiega_guasto(e, in.racconta), *ancora));
        togli_copie_fatte(in, e);
        throw;
    }
    try {
        togli_giornale(in.data, file);
    } catch (const std::exception&) {
        // Il marcatore c'è: un giornale rimasto fa solo riscrivere lo stesso marcatore.
    }
    conferma_sostituzione(in.data, file);
    return std::nullopt;
}

// 15-18. Dalle copie di sicurezza verificate al marcatore scritto.
Esito scrivi(Installazione& in) {
    const ordered_json nuovo_marcatore = componi_marcatore(
        in.pacchetto, in.ric.edizione, in.sorgente, in.risultato, quando_adesso());
    if (auto r = scrivi_insieme(in, nuovo_marcatore)) return r;
    if (auto r = verifica_e_segna(in, nuovo_marcatore)) return r;
    in.racconta(testo::formatta("Scritti e verificati %d file su %d.", 3, 3));
    return std::nullopt;
}

Esito passi(Installazione& in, const std::optional<fs::path>& gioco, bool solo_verifica);

// Il corpo comune di installa e verifica: i passi in ordine, il primo rifiuto ferma; il
// genere della risposta va dove le opzioni dicono.
Esito esegui(const std::optional<fs::path>& gioco, std::vector<std::string>& avvisi,
             const Racconta& racconta, const Opzioni& opzioni, bool solo_verifica) {
    Installazione in(opzioni, avvisi, racconta, solo_verifica);
    try {
        const auto r = passi(in, gioco, solo_verifica);
        if (opzioni.tipo_rifiuto) *opzioni.tipo_rifiuto = r ? in.tipo : TipoRifiuto::nessuno;
        return r;
    } catch (const Rifiuto& r) {
        // Un passo che lancia il rifiuto con il suo genere (l'apertura della cartella dei
        // dati, lo spazio): il genere va dove le opzioni dicono, il rifiuto prosegue.
        if (opzioni.tipo_rifiuto) *opzioni.tipo_rifiuto = r.tipo();
        throw;
    }
}

Esito passi(Installazione& in, const std::optional<fs::path>& gioco, bool solo_verifica) {
    if (auto r = trova_dati(in, gioco)) return r;
    if (auto r = leggi_pacchetto(in)) return r;
    if (auto r = scegli_sorgente(in)) return r;
    cartella_dati::controlla_spazio(*in.sessione, in.azione(), !in.da_backup);
    if (auto r = ricostruisci(in)) return r;
    if (auto r = confronta_con_edizione(in)) return r;
    if (solo_verifica) return std::nullopt;
    if (auto r = prepara_copie(in)) return r;
    return scrivi(in);
}

}  // namespace

std::optional<std::string> installa(const std::optional<fs::path>& gioco,
                                    std::vector<std::string>* avvisi, const Racconta& racconta,
                                    const Opzioni& opzioni) {
    const RendiRiserva rendi;
    std::vector<std::string> propri;
    return al_confine([&] {
        return esegui(gioco, avvisi ? *avvisi : propri, o_stampa(racconta), opzioni, false);
    });
}

std::optional<std::string> verifica(const std::optional<fs::path>& gioco,
                                    std::vector<std::string>* avvisi, const Racconta& racconta,
                                    const Opzioni& opzioni) {
    const RendiRiserva rendi;
    std::vector<std::string> propri;
    return al_confine([&] {
        return esegui(gioco, avvisi ? *avvisi : propri, o_stampa(racconta), opzioni, true);
    });
}

}  // namespace installer
