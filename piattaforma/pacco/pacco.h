// Il pacco: i file di dati che il programma porta dentro di sé (gui.json, la pagina, il
// pacchetto della traduzione, l'immagine di testata), uno dopo l'altro in un archivio
// semplice che la build compone e il programma scompatta all'avvio.
//
// Forma (tutti i numeri little-endian):
//
//   pacco  := firma versione conteggio voce*
//   firma  := "MVLPACCO"                         8 byte
//   versione := u32                              VERSIONE_PACCO
//   conteggio := u32                             1..MASSIMO_VOCI
//   voce   := lunghezza_nome nome lunghezza_dati dati
//   lunghezza_nome := u16                        1..MASSIMO_NOME
//   nome   := UTF-8, percorso relativo con "/" fra le parti
//   lunghezza_dati := u64                        0..MASSIMO_DATI
//   dati   := i byte del file
//
// Dopo l'ultima voce non c'è niente. Un nome è accettato solo se ogni sua parte è non
// vuota, non è "." né "..", e non contiene "\", ":", caratteri di controllo né i
// caratteri che Windows non ammette nei nomi (<>"|?*); due voci non hanno lo stesso nome.
// Così nessuna voce può uscire dalla cartella in cui si scompatta.
// scripts/componi_pacco.py scrive la stessa forma al momento della build.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "piattaforma/base/binario.h"

namespace pacco {

inline constexpr std::string_view FIRMA = "MVLPACCO";
inline constexpr std::uint32_t VERSIONE_PACCO = 1;
// Limiti di ciò che si legge: il pacco vero ha quattro voci e pochi megabyte.
inline constexpr std::uint32_t MASSIMO_VOCI = 64;
inline constexpr std::size_t MASSIMO_NOME = 255;
inline constexpr std::uint64_t MASSIMO_DATI = std::uint64_t{256} << 20;

struct Voce {
    std::string nome;
    Byte dati;
};

// Vero quando `nome` è un nome di voce accettabile (le regole in testa).
bool nome_valido(std::string_view nome);

// Le voci del pacco `dati`, nell'ordine in cui stanno. Un pacco troncato, con byte in
// più, con una firma, una versione, un conteggio, una lunghezza o un nome fuori dalle
// regole: ErroreFormato che dice che cosa e dove.
std::vector<Voce> leggi(VistaByte dati);

// Il pacco delle voci `voci` (nell'ordine dato). Le stesse regole di leggi: una voce
// fuori regola è un ErroreValore.
Byte componi(const std::vector<Voce>& voci);

// Scrive ogni voce del pacco `dati` come file dentro `cartella` (che esiste), creando
// le sottocartelle dei nomi. Il pacco è letto e controllato tutto prima di scrivere il
// primo file. Un file che esiste già non si sovrascrive: ErroreSistema.
void scompatta(VistaByte dati, const std::filesystem::path& cartella);

}  // namespace pacco
