// Lettura delle intestazioni PE/COFF di un assembly gestito, fino a trovare i
// metadati CLI. Forma del file (tutti i numeri little-endian):
//
//   intestazione DOS  "MZ" ... a 0x3C: u32 posizione della firma PE
//   firma             "PE\0\0"
//   COFF (20 byte)    u16 macchina, u16 numero di sezioni, u32 data, u32, u32,
//                     u16 misura dell'intestazione facoltativa, u16 caratteristiche
//   facoltativa       u16 magia (0x10b PE32, 0x20b PE32+), ..., numero delle
//                     directory a 92 (PE32) o 108 (PE32+), directory (RVA, misura)
//                     da 96 o 112; la quindicesima (14) è l'intestazione CLI
//   sezioni (40 byte) nome[8], u32 misura virtuale, u32 RVA, u32 misura grezza,
//                     u32 posizione grezza, ...
//   intestazione CLI  u32 misura, u16 u16 versione, u32 RVA e u32 misura dei metadati, ...
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "piattaforma/base/binario.h"

namespace generatore {

// Limiti dei conteggi letti dal file.
inline constexpr std::size_t LIMITE_SEZIONI = 96;
inline constexpr std::size_t LIMITE_DIRECTORY = 16;

struct SezionePe {
    std::uint32_t rva = 0;
    std::uint32_t misura_virtuale = 0;
    std::uint32_t posizione = 0;  // nel file
    std::uint32_t misura_grezza = 0;
};

// Le parti di un'immagine PE che servono a trovare i metadati.
struct ImmaginePe {
    std::vector<SezionePe> sezioni;
    // Posizione nel file e misura della radice dei metadati CLI.
    std::size_t metadati = 0;
    std::size_t misura_metadati = 0;
};

// Legge le intestazioni di `dati` (l'intero file) e trova i metadati CLI.
// `nome` è il nome del file, usato nei messaggi. Lancia ErroreFormato con nome e
// posizione se il file non è un'immagine PE o non è un assembly gestito.
ImmaginePe leggi_pe(VistaByte dati, const std::string& nome);

// La posizione nel file dei `misura` byte che iniziano all'indirizzo virtuale
// `rva`, o ErroreFormato se non stanno per intero in una sezione e nel file.
std::size_t posizione_di(const std::vector<SezionePe>& sezioni, std::uint32_t rva,
                         std::uint32_t misura, std::size_t misura_file, const std::string& nome);

}  // namespace generatore
