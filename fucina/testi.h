// I testi della copia: i cataloghi inglesi e italiani (stesse chiavi, stesso
// ordine) e le scritte delle scene con le loro rese. Solo caratteri che
// DejaVuSans disegna, così ogni catena di font del gioco di prova li copre.
#pragma once

#include <array>
#include <string>
#include <string_view>
#include <vector>

#include "fucina/casuale.h"

namespace fucina {

// I nomi dei 16 cataloghi di sharedassets0.assets (TextAsset EnglishTextMap_*).
inline constexpr std::array<std::string_view, 16> CATALOGHI = {
    "EnglishTextMap_Common",       "EnglishTextMap_Menu",    "EnglishTextMap_Dialogue",
    "EnglishTextMap_Items",        "EnglishTextMap_Quests",  "EnglishTextMap_Tutorial",
    "EnglishTextMap_Achievements", "EnglishTextMap_Credits", "EnglishTextMap_Characters",
    "EnglishTextMap_Locations",    "EnglishTextMap_Skills",  "EnglishTextMap_Options",
    "EnglishTextMap_Journal",      "EnglishTextMap_Combat",  "EnglishTextMap_Shop",
    "EnglishTextMap_Endings"};

struct VoceDoppia {
    std::string chiave;
    std::string inglese;   // nella forma del catalogo: "\n" sono due caratteri
    std::string italiano;  // stesse marche dell'inglese
};

// Le voci del catalogo `indice` (0..15) fra `quante` in tutto, divise fra i 16
// cataloghi (il resto ai primi). Ogni catalogo ha voci con "\n", con doppi apici
// interni e con punti e virgola in più.
std::vector<VoceDoppia> voci_catalogo(int indice, int quante, std::uint64_t seme);

// Una frase inglese e la sua resa italiana di `parole` parole (almeno 1).
struct Frase {
    std::string inglese;
    std::string italiano;
};
Frase frase(Casuale& r, int parole);

// La forma precotta: ogni "\n" (barra rovesciata e n) diventa un a capo vero.
std::string precotta(std::string_view testo);

}  // namespace fucina
