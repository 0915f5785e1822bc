// Tabella dei fatti Unicode generata da genera_unicode.py (vedi lo script per
// rigenerarla). Uso interno del modulo testo: gli altri passano da testo.h.
#pragma once

#include <cstddef>
#include <cstdint>

namespace testo::unicode_dati {

// Tratti di categoria: (primo punto di codice << 8) | indice di Categoria, in
// ordine crescente; ogni tratto vale fino all'inizio del successivo.
extern const std::uint32_t CATEGORIE[];
extern const std::size_t NUMERO_CATEGORIE;

// Un tratto di minuscole: i punti inizio, inizio + passo, ... (lunghezza punti)
// hanno per minuscola semplice il punto più differenza.
struct TrattoMinuscole {
    std::uint32_t inizio;
    std::uint16_t lunghezza;
    std::uint8_t passo;
    std::int32_t differenza;
};
extern const TrattoMinuscole MINUSCOLE[];
extern const std::size_t NUMERO_MINUSCOLE;

}  // namespace testo::unicode_dati
