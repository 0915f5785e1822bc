#include "installa_gui/installa_gui.h"

#include <filesystem>

#include "installer/diagnosi.h"
#include "installer/disinstalla.h"
#include "installer/installa.h"
#include "installer/pacchetto.h"
#include "installer/provenienza.h"
#include "installer/ricerca.h"
#include "installer/scrivibilita.h"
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
    if (!data) return std::nullopt;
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
    return a;
}

}  // namespace installa_gui
