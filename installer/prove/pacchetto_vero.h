// Aiuti delle prove della seconda metà del motore: il pacchetto di prova con le
// impronte `patch` vere (quelle della ricostruzione del confezionatore), una copia del
// gioco forgiato con il suo pacchetto accanto, e lo stato dei file del gioco.
#pragma once

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "fucina/prova_fucina.h"
#include "installer/installa.h"

namespace installer::prova {

// Il pacchetto di prova (prova_pacchetto.h) con le `patch` di ogni edizione calcolate
// da impronte_ricostruite sulla copia forgiata; fatto una volta per processo e scala.
const nlohmann::ordered_json& pacchetto_vero(const std::string& scala = "piccola");

// Le impronte dei tre contenitori di `dati` con il suffisso (nulla per un file che manca).
std::map<std::string, std::optional<std::string>> impronte_file(const std::filesystem::path& dati,
                                                                const std::string& suffisso = "");

// I file lasciati dal motore che non devono restare dopo un lavoro finito: la cartella
// di lavoro, i temporanei (anche i file accanto "*.tmp" delle scritture), il giornale, il
// file di blocco e le sonde della prova di scrittura.
std::vector<std::string> avanzi(const std::filesystem::path& dati);

// Una copia forgiata con il suo pacchetto (modificabile prima di scriverlo) e le
// impronte dei suoi contenitori intatti.
struct Banco {
    explicit Banco(fucina::Edizione edizione = fucina::Edizione::steam,
                   const std::string& scala = "piccola");
    fucina::prova::CopiaProva copia;
    nlohmann::ordered_json pacchetto;
    std::map<std::string, std::optional<std::string>> originali;
    std::vector<std::string> righe;
    std::vector<std::string> avvisi;

    std::filesystem::path dati() const { return copia.dati(); }
    // Scrive il pacchetto accanto alla copia e dà le opzioni che lo usano.
    Opzioni opzioni() const;
    Racconta racconta();
    std::optional<std::string> installa();
    std::optional<std::string> disinstalla();
    // Lo stato dei tre contenitori: "originali", "tradotti" (con marcatore e copie di
    // sicurezza verificate) o la descrizione di che cosa non torna.
    std::string stato(const std::string& edizione) const;
};

}  // namespace installer::prova
