// Un piccolo strato su FreeType per il controllo dei caratteri: apre un font
// TrueType o OpenType da byte, dice se la sua mappa Unicode migliore contiene un
// carattere e disegna un carattere in un'immagine a 8 bit per misurarne
// l'inchiostro.
//
// La mappa si sceglie fra le sottotabelle cmap del font nell'ordine di
// (piattaforma, codifica) di ORDINE_MAPPE: la prima presente vince. Un font che
// FreeType non sa leggere, o che non ha nessuna di quelle sottotabelle, non mappa
// e non disegna niente: non è mai un guasto.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "piattaforma/base/binario.h"

namespace font {

// Le sottotabelle cmap accettate, (piattaforma, codifica), dalla preferita.
inline constexpr std::array<std::pair<int, int>, 8> ORDINE_MAPPE = {
    {{3, 10}, {0, 6}, {0, 4}, {3, 1}, {0, 3}, {0, 2}, {0, 1}, {0, 0}}};

// La misura del disegno: pixel per em, immagine, penna e linea dell'ascendente.
inline constexpr int PIXEL_PER_EM = 60;
inline constexpr int LARGHEZZA = 160;
inline constexpr int ALTEZZA = 140;
inline constexpr int PENNA_X = 20;
inline constexpr int ASCENDENTE_Y = 20;
// Oltre questa misura un file non si prende per un font (nessun font del gioco ci
// arriva vicino): si risponde come per un file illeggibile.
inline constexpr std::size_t DIMENSIONE_MASSIMA = 256u * 1024 * 1024;

// Un'immagine in scala di grigi a 8 bit, riga per riga dall'alto.
struct Immagine {
    int larghezza = 0;
    int altezza = 0;
    std::vector<std::uint8_t> pixel;
    std::uint64_t somma() const;
};

struct Dati;  // lo stato di FreeType, nascosto

// Un font aperto (la faccia 0 di una collezione). Tiene una copia dei byte.
//
// Fili: font diversi si aprono, si usano e si chiudono da fili diversi anche nello
// stesso momento (la libreria FreeType del processo, che hanno in comune, si tocca
// solo sotto un lucchetto di questo modulo). Uno stesso Font invece non regge due
// fili insieme, nemmeno per le funzioni const (disegnare cambia la faccia): chi lo
// condivide fra fili lo custodisce con un lucchetto suo.
class Font {
  public:
    // Apre i byte. Mai un guasto: un file illeggibile dà un font vuoto, che non
    // mappa e non disegna niente.
    explicit Font(VistaByte dati);
    ~Font();
    Font(const Font&) = delete;
    Font& operator=(const Font&) = delete;

    // FreeType ha letto il file.
    bool leggibile() const;
    // La sottotabella scelta, o nessuna.
    std::optional<std::pair<int, int>> sottotabella() const;
    // Il carattere sta nella mappa scelta (con un glifo diverso da 0).
    bool mappa(char32_t carattere) const;
    // Il carattere disegnato a PIXEL_PER_EM in un'immagine LARGHEZZA x ALTEZZA tutta a
    // 0, con la penna a x = PENNA_X e la linea dell'ascendente a y = ASCENDENTE_Y,
    // valore di riempimento 255 e antialias. Un carattere fuori dalla mappa si
    // disegna come il glifo 0 del font (quello dei caratteri mancanti); un font
    // illeggibile o un glifo che non si carica lasciano l'immagine vuota.
    Immagine disegna(char32_t carattere) const;

  private:
    std::unique_ptr<Dati> d_;
};

}  // namespace font
