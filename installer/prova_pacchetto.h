// Aiuti per le prove del motore: il pacchetto della traduzione del gioco forgiato, così
// che ogni prova lavori su una copia vera della fucina e sul pacchetto che le corrisponde.
//
// Il pacchetto ha schema 2, le due edizioni "steam" ed "epic" (in quest'ordine) con le
// impronte `originale` dei loro contenitori forgiati, il catalogo italiano della fucina,
// il catalogo_en letto dallo sharedassets0.assets forgiato (uguale nelle due edizioni) e
// la scheda di classificazione come testo_cotto. Le impronte `patch` sono segnaposto:
// quelle dei contenitori "tradotti" di traduci_segnaposto, finché il confezionatore non
// calcola quelle della ricostruzione vera.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

#include <nlohmann/json.hpp>

#include "fucina/fucina.h"
#include "piattaforma/base/binario.h"

namespace installer::prova {

// Il pacchetto per le copie forgiate con `scala` e `seme` (le due edizioni si forgiano
// la prima volta che servono, una sola volta per processo). I guasti della fucina e del
// sistema passano.
nlohmann::ordered_json pacchetto_prova(const std::string& scala = "piccola",
                                       std::uint64_t seme = 1);

// I byte "tradotti" segnaposto di un contenitore: i suoi byte seguiti da una coda fissa.
Byte tradotto_segnaposto(VistaByte originale);

// Sostituisce (per rinomina: i file grandi della copia sono collegamenti fisici) i tre
// CONTENITORI di `dati` con i loro tradotti segnaposto, le cui impronte sono le `patch`
// del pacchetto di prova dell'edizione da cui vengono.
void traduci_segnaposto(const std::filesystem::path& dati);

// Scrive `pacchetto` come PACCHETTO ("traduzione.json") in `cartella` e dà il percorso.
std::filesystem::path scrivi_pacchetto(const std::filesystem::path& cartella,
                                       const nlohmann::ordered_json& pacchetto);

}  // namespace installer::prova
