#include "installa_gui/installa_gui.h"

#include <filesystem>

#include "installer/cartella_dati.h"
#include "installer/diagnosi.h"
#include "installer/disinstalla.h"
#include "installer/installa.h"
#include "installer/pacchetto.h"
#include "installer/provenienza.h"
#include "installer/ricerca.h"
#include "installer/scrivibilita.h"
#include "installer/versione.h"
#include "piattaforma/sistema/percorso.h"
#include "piattaforma/sistema/uscita.h"
#include "piattaforma/sistema/voci.h"
#include "piattaforma/testo/testo.h"

namespace installa_gui {
namespace {

namespace fs = std::filesystem;

std::optional<fs::path> percorso_di(const Cartella& gioco) {
    if (!gioco) return std::nullopt;
    return sistema::percorso_da_utf8(*gioco);
}

// Il racconto del motore va sull'uscita del processo, una riga per chiamata.
void racconta(const std::string& riga) {
    sistema::stampa(riga);
}

std::string non_e_il_gioco() {
    std::vector<std::string> contenitori(installer::CONTENITORI.begin(),
                                         installer::CONTENITORI.end());
    return "questa non sembra la cartella di MARVOLEN: non ci trovo i file del gioco (la cartella "
           "\"" +
           std::string(installer::CARTELLA_DATI) + "\" con dentro " +
           testo::unisci(contenitori, ", ") + ").";
}

// Con il marcatore: chi ha scritto i file del gioco. Lo stato della shell legge questi
// avvisi ("dopo l'installazione", "non e' piu' installata").
void giudica_installata(const fs::path& data, const nlohmann::ordered_json& d,
                        const nlohmann::ordered_json& c, Avvisi& avvisi) {
    const installer::Quadro q = installer::classifica(data, d, c);
    if (q.situazione == installer::Situazione::mista) {
        avvisi.push_back(installer::testo_aggiornamento_a_meta(q));
    } else if (q.situazione == installer::Situazione::inglese) {
        if (q.nomi(installer::Provenienza::altra).empty())
            avvisi.push_back(
                "la traduzione non e' piu' installata: i file del gioco sono gli originali "
                "inglesi. Restano il registro d'installazione e le copie di sicurezza, che la "
                "prossima installazione o disinstallazione toglie.");
        else
            avvisi.push_back(
                "il gioco e' stato aggiornato dopo l'installazione: i suoi file sono di nuovo in "
                "inglese e non portano piu' la traduzione. Installala di nuovo.");
    }
}

}  // namespace

Cartella trova_gioco() {
    const auto data = installer::trova_gioco();
    if (!data) return std::nullopt;
    return sistema::percorso_utf8(*data);
}

Risposta controlla_gioco(const Cartella& gioco, Avvisi& avvisi) {
    const auto data = installer::dati_di(percorso_di(gioco));
    if (!data) return non_e_il_gioco();
    if (!sistema::e_file(installer::risorsa(installer::PACCHETTO)))
        return "manca il testo della traduzione dentro il programma.";

    // Lo stato guarda soltanto: gli avanzi di esecuzioni finite li toglie la prossima
    // azione che scrive (installer/cartella_dati.h).
    const auto c = installer::carico();
    const auto d = installer::diagnosi(*data, c);
    if (installer::marcatore_presente(d["marcatore"])) {
        giudica_installata(*data, d, c, avvisi);
        return std::nullopt;
    }

    if (d["edizione"].is_string()) {
        avvisi.push_back(
            testo::formatta("riconosciuta la tua copia: %s.",
                            installer::nome_edizione(c, d["edizione"].get<std::string>())));
        return std::nullopt;
    }
    std::vector<std::string> nomi;
    if (c.contains("edizioni") && c["edizioni"].is_object())
        for (const auto& [id, edizione] : c["edizioni"].items())
            nomi.push_back(installer::nome_edizione(c, id));
    avvisi.push_back(
        testo::formatta("i file di questa copia non sono quelli delle edizioni che conosco (%s): "
                        "posso installare lo "
                        "stesso, ma solo se il testo inglese che ci trovo dentro e' esattamente "
                        "quello da cui abbiamo "
                        "tradotto — lo verifico voce per voce prima di scrivere.",
                        testo::unisci(nomi, ", ")));
    return std::nullopt;
}

namespace {

using nlohmann::ordered_json;

const char* nome_provenienza(installer::Situazione s) {
    switch (s) {
        case installer::Situazione::nostra:
            return "nostra";
        case installer::Situazione::mista:
            return "mista";
        case installer::Situazione::inglese:
            return "inglese";
        case installer::Situazione::incerta:
            return "incerta";
    }
    return "incerta";
}

const char* nome_negazione(sistema::Negazione n) {
    switch (n) {
        case sistema::Negazione::in_uso:
            return "in_uso";
        case sistema::Negazione::sola_lettura:
            return "sola_lettura";
        default:
            return "permessi";
    }
}

ordered_json testo_o_null(const std::optional<std::string>& t) {
    return t ? ordered_json(*t) : ordered_json();
}

Fatto situazione_vuota() {
    Fatto f = Fatto::object();
    f["errore"] = nullptr;
    f["installata"] = false;
    f["provenienza"] = nullptr;
    f["superata"] = false;
    f["edizione"] = nullptr;
    f["diritti"] = nullptr;
    f["occupata"] = false;
    f["versione_installata"] = nullptr;
    f["versione_pacchetto"] = nullptr;
    f["confronto_versioni"] = nullptr;
    return f;
}

// Le opzioni del motore che mandano i fatti tipizzati: l'avanzamento mentre lavora, il
// genere della risposta alla fine (manda_genere).
struct ConFatti {
    installer::TipoRifiuto tipo = installer::TipoRifiuto::imprevisto;
    installer::Opzioni opzioni;
    const Fatti& fatti;

    explicit ConFatti(const Fatti& f) : fatti(f) {
        opzioni.tipo_rifiuto = &tipo;
        if (fatti)
            opzioni.avanza = [this](const installer::Avanzamento& a) {
                Fatto x = Fatto::object();
                x["fase"] = std::string(installer::nome_fase(a.fase));
                x["fatti"] = a.fatti;
                x["totale"] = a.totale;
                fatti(x);
            };
    }
    void manda_genere() const {
        if (!fatti) return;
        Fatto x = Fatto::object();
        x["rifiuto"] = std::string(installer::nome_rifiuto(tipo));
        fatti(x);
    }
};

}  // namespace

std::optional<Fatto> situazione(const Cartella& gioco) {
    if (!gioco) return std::nullopt;
    Fatto f = situazione_vuota();
    const auto data = installer::dati_di(percorso_di(gioco));
    if (!data) {
        f["errore"] = non_e_il_gioco();
        return f;
    }
    std::error_code ec;
    if (!fs::is_regular_file(installer::risorsa(installer::PACCHETTO), ec)) {
        f["errore"] = "manca il testo della traduzione dentro il programma.";
        return f;
    }
    // La situazione guarda soltanto: gli avanzi li toglie la prossima azione che scrive, e
    // la prova dei diritti chiede al sistema senza creare niente (installer/cartella_dati.h).
    f["occupata"] = installer::cartella_dati::occupata(*data);
    const auto c = installer::carico();
    const auto d = installer::diagnosi(*data, c);
    const ordered_json& marcatore = d["marcatore"];
    f["installata"] = installer::marcatore_presente(marcatore);
    if (f["installata"].get<bool>()) {
        const installer::Quadro q = installer::classifica(*data, d, c);
        f["provenienza"] = nome_provenienza(q.situazione);
        f["superata"] = q.situazione == installer::Situazione::inglese &&
                        !q.nomi(installer::Provenienza::altra).empty();
    }
    f["edizione"] = d["stato"];
    // Mentre un'altra esecuzione tiene il blocco la domanda sui diritti aspetta: su Windows
    // aprire i contenitori per chiederlo intralcerebbe le sue sostituzioni.
    if (const auto o = f["occupata"].get<bool>() ? std::nullopt
                                                 : installer::prova_scrittura_in_lettura(*data)) {
        Fatto diritti = Fatto::object();
        diritti["motivo"] = nome_negazione(o->motivo);
        diritti["messaggio"] = installer::messaggio_ostacolo(*o, true);
        diritti["amministratore"] = installer::amministratore_basterebbe(*o);
        f["diritti"] = diritti;
    }
    const ordered_json installata =
        marcatore.is_object() ? marcatore.value("versione", ordered_json()) : ordered_json();
    const ordered_json nostra = c.value("versione", ordered_json());
    f["versione_installata"] = testo_o_null(installer::testo_versione(installata));
    f["versione_pacchetto"] = testo_o_null(installer::testo_versione(nostra));
    if (f["installata"].get<bool>())
        if (const auto confronto = installer::confronta_versioni(installata, nostra))
            f["confronto_versioni"] = *confronto;
    return f;
}

Risposta installa_tipizzata(const Cartella& gioco, Avvisi& avvisi, const Fatti& fatti) {
    ConFatti cf(fatti);
    const auto r = installer::con_rifiuti_spiegati(
        [&] { return installer::installa(percorso_di(gioco), &avvisi, racconta, cf.opzioni); },
        racconta, &cf.tipo);
    cf.manda_genere();
    return r;
}

Risposta disinstalla_tipizzata(const Cartella& gioco, const Fatti& fatti) {
    ConFatti cf(fatti);
    const auto r = installer::con_rifiuti_spiegati(
        [&] { return installer::disinstalla(percorso_di(gioco), racconta, cf.opzioni); }, racconta,
        &cf.tipo);
    cf.manda_genere();
    return r;
}

Risposta installa(const Cartella& gioco, Avvisi& avvisi) {
    return installer::con_rifiuti_spiegati(
        [&] { return installer::installa(percorso_di(gioco), &avvisi, racconta); }, racconta);
}

Risposta disinstalla(const Cartella& gioco) {
    return installer::con_rifiuti_spiegati(
        [&] { return installer::disinstalla(percorso_di(gioco), racconta); }, racconta);
}

Risposta controlla_diritti(const Cartella& gioco, Avvisi& avvisi) {
    const auto data = installer::dati_di(percorso_di(gioco));
    // Un'altra esecuzione al lavoro: lo dice lo stato, e la prova non la intralcia.
    if (!data || installer::cartella_dati::occupata(*data)) return std::nullopt;
    const auto ostacolo = installer::prova_scrittura_in_lettura(*data);
    if (!ostacolo) return std::nullopt;
    if (installer::amministratore_basterebbe(*ostacolo)) avvisi.push_back(DIRITTI_AMMINISTRATORE);
    return installer::messaggio_ostacolo(*ostacolo, true);
}

Adattatore adattatore() {
    Adattatore a;
    a.trova_gioco = trova_gioco;
    a.controlla_gioco = controlla_gioco;
    a.installa = installa;
    a.disinstalla = disinstalla;
    a.controlla_diritti = controlla_diritti;
    a.situazione = situazione;
    a.installa_tipizzata = installa_tipizzata;
    a.disinstalla_tipizzata = disinstalla_tipizzata;
    return a;
}

}  // namespace installa_gui
