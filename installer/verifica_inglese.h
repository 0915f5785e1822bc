// Il controllo voce per voce del catalogo inglese della copia: è il contenuto della
// copia, non l'impronta dei contenitori, che permette di scrivere la traduzione. Un
// contenitore cambia impronta a ogni ricostruzione dell'editore anche senza un testo
// cambiato (l'edizione Epic ha gli stessi testi di quella Steam in contenitori diversi),
// quindi si confronta l'impronta di ogni TextAsset del catalogo e, dove differisce,
// l'impronta corta di ogni voce.
//
// I testi si leggono con le stesse funzioni della catena (textasset::leggi e
// csvmap::analizza): il controllo e la ricostruzione non possono leggere lo stesso
// catalogo in due modi. Nulla qui scrive.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace installer {

// Confronta i TextAsset di "sharedassets0.assets" in `percorso_sharedassets` con il
// catalogo atteso `atteso` (il catalogo_en del pacchetto: nome -> {impronta, voci}).
// Il resoconto, quattro membri in quest'ordine:
//   file_confrontati  i nomi attesi trovati e decodificati
//   voci_confrontate  la somma delle voci attese di quei nomi (uguali o no)
//   mancanti          i nomi attesi che mancano o il cui testo non è UTF-8 valido,
//                     in ordine di punti di codice
//   diversi           per ogni nome trovato la cui impronta intera differisce, in ordine
//                     di punti di codice: [nome, cambiate, sparite, nuove], ogni elenco
//                     di chiavi in ordine di punti di codice
// Un TextAsset ripetuto vale per l'ultimo; quelli che l'atteso non nomina non si
// leggono nemmeno. Un contenitore che non si apre o non si legge, o un testo che il
// lettore TextMap rifiuta, fa fallire la chiamata (ErroreValore, ErroreFormato o
// ErroreSistema). Un `atteso` di forma sbagliata (non un oggetto, un record senza
// impronta o voci di testo) è un ErroreValore.
nlohmann::ordered_json confronta_inglese(const std::filesystem::path& percorso_sharedassets,
                                         const nlohmann::ordered_json& atteso);

// Le righe che spiegano un resoconto con file mancanti o diversi (nessuna se il
// controllo è passato), senza fine riga:
//   "  non trovo questi file di testo: %s" con i primi cinque mancanti separati da ", ";
//   per ogni diverso "  %s: %s", il nome e i pezzi separati da "; ":
//     "%d voci con l'inglese riscritto (%s)", "%d voci sparite (%s)", "%d voci nuove (%s)"
//     (il numero e le prime tre chiavi), o se nessuno si applica
//     "il file e' diverso ma nessuna voce lo e': cambia l'ordine o la forma".
std::vector<std::string> racconta_inglese(const nlohmann::ordered_json& resoconto);

}  // namespace installer
