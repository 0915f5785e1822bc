// Nomi che nessun altro ha ancora preso: file accanto e cartelle temporanee.
// Solo per i sorgenti di questo modulo.
#pragma once

#include <cstddef>
#include <filesystem>
#include <string>

namespace sistema::dettaglio {

// `cifre` cifre esadecimali minuscole casuali (diverse per ogni chiamata e per ogni filo).
std::string esadecimale_casuale(std::size_t cifre);

// Un nome nuovo nella stessa cartella di `percorso`: "<nome>.<segno><8 cifre>.tmp" (il
// segno di imposta_segno_accanto, di serie vuoto). La
// creazione esclusiva resta a chi lo usa: il nome è solo improbabile.
std::filesystem::path accanto(const std::filesystem::path& percorso);

// Quante volte riprovare un nome casuale che risulta già preso.
inline constexpr int TENTATIVI_NOME = 100;

}  // namespace sistema::dettaglio
