// Le primitive su cui cartelle.cpp costruisce la rimozione di un albero, una per
// piattaforma.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace sistema::dettaglio {

enum class TipoVoce {
    assente,
    cartella,            // una cartella vera: se ne toglie prima il contenuto
    cartella_collegata,  // collegamento simbolico o giunzione verso una cartella (Windows)
    altro,               // file, collegamento simbolico, tutto il resto
};

// Il tipo della voce, senza seguire i collegamenti.
TipoVoce tipo_voce(const std::filesystem::path& percorso) noexcept;

// Toglie una sola voce (una cartella deve essere vuota); se il sistema rifiuta perché la
// voce o la cartella che la contiene è in sola lettura, toglie l'impedimento e riprova
// una volta. Nulla se è tolta (o non c'era più), altrimenti il testo del guasto.
std::optional<std::string> togli_voce(const std::filesystem::path& percorso, TipoVoce tipo);

// Rende elencabile una cartella che non lo è per i suoi permessi (POSIX); su Windows
// non fa nulla. Nessun guasto.
void apri_cartella(const std::filesystem::path& cartella) noexcept;

}  // namespace sistema::dettaglio
