// La fucina del gioco di prova: scrive una copia fedele di MARVOLEN (i contenitori
// della cartella dei dati, gli assembly gestiti, i flussi .resS) e accanto alla
// radice del gioco gli ingressi della traduzione (i cataloghi italiani e la scheda
// di classificazione dei testi cotti nelle scene).
//
//   USCITA/gioco/MARVOLEN_Data/{globalgamemanagers, globalgamemanagers.assets,
//                               sharedassets0.assets, level0, resources.assets,
//                               *.resS, Managed/*.dll}
//   USCITA/traduzione/catalogo/EnglishTextMap_*      (testo italiano, stesse chiavi)
//   USCITA/traduzione/classificazione.tsv
//
// Due edizioni (steam, epic) con gli stessi testi e le stesse scene in contenitori
// diversi: l'edizione epic ha oggetti in più che spostano i path_id di
// resources.assets di 9 o di 11. Stessa edizione, scala e seme: stessi byte.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <string_view>

namespace fucina {

enum class Edizione { steam, epic };

// "steam" o "epic"; ErroreValore per ogni altro testo.
Edizione edizione_da_testo(std::string_view testo);
std::string_view nome_edizione(Edizione e);

// Le misure della copia.
struct Misure {
    int scene = 1;  // ripetizioni della scena di resources.assets
    int voci = 80;  // voci dei 16 cataloghi, in tutto
    std::int64_t oggetti_resources =
        0;                             // oggetti di resources.assets (steam); 0 = solo i necessari
    std::uint64_t byte_resources = 0;  // misura cercata di resources.assets; 0 = nessun riempitivo
    int righe_scheda = 0;              // righe della scheda; 0 = tutte quelle possibili
    std::uint64_t byte_ress = 64 * 1024;  // misura di resources.assets.resS (sparso se grande)
};

// Limite delle ripetizioni date come numero.
inline constexpr int MAX_RIPETIZIONI = 10'000;
// Le misure della scala: "piccola" (qualche decina di oggetti per contenitore),
// "piena" (la misura del gioco vero: 61.759 oggetti in resources.assets, circa
// 100 MB, 1.764 componenti di testo, 16 cataloghi con 6.207 voci, 535 righe di
// scheda) o un numero N da 1 a MAX_RIPETIZIONI: N ripetizioni della scena (14
// componenti di testo ciascuna) e 5·N voci per catalogo, senza riempitivi.
// ErroreValore per ogni altro testo.
Misure misure_da_testo(std::string_view scala);

struct Opzioni {
    std::filesystem::path uscita;
    Edizione edizione = Edizione::steam;
    std::string scala = "piccola";
    std::uint64_t seme = 1;
    // La cartella Managed da cui copiare gli assembly e generare gli alberi, dentro la
    // cartella dei dati di una radice (RADICE/MARVOLEN_Data/Managed); vuota = quella
    // compilata con il progetto.
    std::filesystem::path managed;
    // Il file TrueType dei Font; vuoto = DejaVuSans del pacchetto fonts-dejavu-core.
    std::filesystem::path font;
};

// Ciò che è stato forgiato.
struct Resoconto {
    std::filesystem::path gioco;                 // la radice del gioco
    std::filesystem::path dati;                  // gioco/MARVOLEN_Data
    std::filesystem::path catalogo;              // traduzione/catalogo
    std::filesystem::path scheda;                // traduzione/classificazione.tsv
    std::map<std::string, std::size_t> oggetti;  // contenitore -> numero di oggetti
    int componenti_testo = 0;                    // componenti di testo di resources.assets
    int voci = 0;                                // voci dei cataloghi inglesi
    int righe = 0;                               // righe della scheda
};

// La cartella Managed e il font predefiniti (fissati alla compilazione).
std::filesystem::path managed_predefinita();
std::filesystem::path font_predefinito();

// Forgia la copia in opzioni.uscita (creata se manca; i file che la fucina scrive
// si sostituiscono, ognuno in modo atomico). ErroreValore per opzioni sbagliate,
// un assembly o un font che mancano; i guasti del sistema passano.
Resoconto forgia(const Opzioni& opzioni);

}  // namespace fucina
