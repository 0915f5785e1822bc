// Decodifica di una sola sequenza UTF-8, condivisa dai sorgenti del modulo testo.
#pragma once

#include <cstddef>
#include <string_view>

namespace testo::interno {

// Punto di codice di un byte non valido nella decodifica tollerante: U+DC00 + byte.
constexpr char32_t BASE_FUGA = 0xDC00;

// Decodifica la sequenza valida (in senso stretto) che comincia in s[i] e ne
// restituisce la lunghezza in byte; 0 se in s[i] non ne comincia una.
// REQUIRES: i < s.size().
std::size_t sequenza(std::string_view s, std::size_t i, char32_t& cp);

}  // namespace testo::interno
