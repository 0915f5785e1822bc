// Il confezionatore del pacchetto della traduzione, lo strumento dei traduttori:
//
//   confeziona --catalogo CARTELLA --scheda FILE.tsv --edizione ID NOME CARTELLA_GIOCO
//              [--edizione ...] [--versione V] [--gioco NOME] [--collaudata ID]
//              --uscita traduzione.json
//
// Scrive un "traduzione.json" di schema 2 da una cartella di cataloghi italiani (un
// file per TextAsset del catalogo, come li scrive la fucina), dalla scheda di
// classificazione e da una o più copie intatte del gioco. Controlla che ogni edizione
// abbia lo stesso catalogo inglese (e dice quali voci differiscono quando no), ne
// calcola il catalogo_en, misura le impronte `originale` di ogni edizione e quelle
// `patch` facendo girare su ognuna la stessa ricostruzione dell'installazione, in una
// cartella temporanea di collegamenti: le copie date non si scrivono mai.
//
// Dopo un aggiornamento del gioco, il passo dei traduttori è far girare questo comando
// sulla versione nuova.
#pragma once

#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "installer/lavoro.h"

namespace installer {

// Un'edizione da confezionare.
struct EdizioneDaConfezionare {
    std::string id;
    std::string nome;
    std::filesystem::path cartella;  // la radice del gioco o la sua cartella dei dati
};

struct IngressiPacchetto {
    std::filesystem::path catalogo;  // i cataloghi italiani, un file per TextAsset
    std::filesystem::path scheda;    // classificazione.tsv
    std::vector<EdizioneDaConfezionare> edizioni;
    nlohmann::ordered_json versione = "sviluppo";
    nlohmann::ordered_json gioco = "MARVOLEN";
    std::set<std::string> collaudate;  // gli id delle edizioni provate a schermo
};

// Il catalogo_en dello sharedassets0.assets in `percorso` per i TextAsset `nomi`:
// nome -> {impronta: SHA-256 del testo intero, voci: chiave -> impronta corta del
// testo della voce}. Un nome che manca o non è UTF-8: ErroreValore.
nlohmann::ordered_json catalogo_en_di(const std::filesystem::path& percorso,
                                      const std::vector<std::string>& nomi);

// Le impronte dei tre contenitori come l'installazione li ricostruisce dalla copia
// intatta in `data` con il pacchetto `c` (servono catalogo e testo_cotto). Lavora in una
// cartella temporanea di collegamenti alla copia (copie dove un collegamento non si può
// fare), che toglie comunque; nella copia non scrive niente.
nlohmann::ordered_json impronte_ricostruite(const std::filesystem::path& data,
                                            const nlohmann::ordered_json& c,
                                            const Racconta& racconta = {});

// Il pacchetto intero. Ogni ingresso sbagliato (un'edizione che non è il gioco, un
// catalogo che non si legge, edizioni con un inglese diverso, una ricostruzione che si
// ferma) è un ErroreValore con il suo messaggio italiano.
nlohmann::ordered_json confeziona(const IngressiPacchetto& ingressi, const Racconta& racconta = {});

// La riga di comando (senza il nome del programma): 0 scritto, 1 fermo, 2 uso sbagliato.
int confeziona_riga_di_comando(const std::vector<std::string>& argomenti);

}  // namespace installer
