// Intestazione e metadati di un file serializzato di Unity (formato 22 e
// successivi letti con la stessa disposizione). Qui si leggono e si scrivono
// soltanto: nessuna regola sugli oggetti, nessun albero di oggetto.
//
// Disposizione (intestazione big-endian, metadati little-endian):
//
//   intestazione (48 byte)
//     0  u32  0                       20 u32  metadata_size (dal byte 48)
//     4  u32  0                       24 i64  file_size
//     8  u32  versione del formato    32 i64  data_offset (assoluto)
//     12 u32  0                       40 i64  sconosciuto, portato così com'è
//     16 u8   ordine dei byte dei metadati (0 = little-endian), 17..19 riservati
//   metadati
//     versione di Unity        stringa terminata da NUL
//     piattaforma              i32
//     con_alberi               u8
//     tipi                     i32 conteggio, poi per tipo:
//        class_id i32, stripped u8, indice_script i16,
//        script_id 16 byte   se class_id = 114 o indice_script >= 0,
//        hash 16 byte,
//        se con_alberi: albero (vedi albero_binario.h), poi
//           per i tipi normali le dipendenze: i32 conteggio + i32 ciascuna,
//           per i tipi di riferimento: classe, spazio dei nomi, assembly (stringhe NUL)
//     oggetti                  i32 conteggio, poi per oggetto:
//        allineamento a 4 (assoluto), path_id i64, inizio i64 (relativo a
//        data_offset), dimensione u32, indice del tipo i32  (24 byte)
//     tipi di script           i32 conteggio, poi: indice_file i32, allineamento a 4, path_id i64
//     esterni                  i32 conteggio, poi: stringa NUL (vuota), guid 16 byte,
//                              tipo i32, percorso (stringa NUL)
//     tipi di riferimento      i32 conteggio, poi come i tipi
//     informazioni utente      stringa NUL
//
// I metadati finiscono esattamente a 48 + metadata_size; fra la loro fine e
// data_offset ci sono zeri.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "piattaforma/asset/nodo_tipo.h"
#include "piattaforma/base/binario.h"

namespace asset {

inline constexpr std::size_t DIMENSIONE_INTESTAZIONE = 48;
inline constexpr std::uint32_t VERSIONE_FORMATO = 22;
inline constexpr std::size_t DIMENSIONE_VOCE = 24;
inline constexpr std::int32_t CLASSE_MONOBEHAVIOUR = 114;

// Limiti dei conteggi e delle lunghezze letti dai metadati: oltre, il file è
// rovinato o ostile e si rifiuta prima di allocare o di ciclare.
inline constexpr std::int64_t MAX_TIPI = 100'000;
inline constexpr std::int64_t MAX_OGGETTI = 16'000'000;
inline constexpr std::int64_t MAX_SCRIPT = 1'000'000;
inline constexpr std::int64_t MAX_ESTERNI = 100'000;
inline constexpr std::int64_t MAX_DIPENDENZE = 100'000;
inline constexpr std::size_t MAX_VERSIONE_UNITY = 64;
inline constexpr std::size_t MAX_TESTO_METADATI = 4096;
inline constexpr std::size_t MAX_INFO_UTENTE = 1'000'000;

using Guid = std::array<std::uint8_t, 16>;

struct Intestazione {
    std::uint32_t versione = VERSIONE_FORMATO;
    std::uint8_t ordine_byte = 0;
    std::uint32_t metadata_size = 0;
    std::int64_t file_size = 0;
    std::int64_t data_offset = 0;
    std::int64_t sconosciuto = 0;
};

struct TipoSerializzato {
    std::int32_t class_id = 0;
    std::uint8_t stripped = 0;
    std::int16_t indice_script = -1;
    // Scritto nel file solo quando ha_script_id() è vero; altrimenti ignorato.
    Guid script_id{};
    Guid hash{};
    // Solo nei file con gli alberi.
    std::shared_ptr<const NodoTipo> albero;
    std::vector<std::int32_t> dipendenze;       // tipi normali
    std::string classe, spazio_nomi, assembly;  // tipi di riferimento

    bool ha_script_id() const { return class_id == CLASSE_MONOBEHAVIOUR || indice_script >= 0; }
};

struct VoceOggetto {
    std::int64_t path_id = 0;
    std::int64_t inizio = 0;  // relativo a data_offset
    std::uint32_t dimensione = 0;
    std::int32_t indice_tipo = 0;
};

struct VoceScript {
    std::int32_t indice_file = 0;
    std::int64_t path_id = 0;
};

struct Esterno {
    std::string vuoto;  // la stringa che precede il guid: vuota nei giochi compilati
    Guid guid{};
    std::int32_t tipo = 0;
    std::string percorso;
};

struct Metadati {
    std::string versione_unity;
    std::int32_t piattaforma = 0;
    bool con_alberi = false;
    std::vector<TipoSerializzato> tipi;
    std::vector<VoceOggetto> oggetti;
    std::vector<VoceScript> script;
    std::vector<Esterno> esterni;
    std::vector<TipoSerializzato> tipi_riferimento;
    std::string info_utente;
};

// Un file letto: intestazione, metadati e dove sta la tabella degli oggetti
// (posizioni assolute: la prima voce e la fine dell'ultima; uguali se non ci
// sono oggetti).
struct StrutturaFile {
    Intestazione intestazione;
    Metadati metadati;
    std::size_t inizio_tabella = 0;
    std::size_t fine_tabella = 0;
};

// Legge intestazione e metadati di `dati`. `nome` compare nei messaggi (il nome
// del file, o "<byte>"). Controlla: versione >= 22, metadati little-endian,
// metadati che finiscono esattamente a 48 + metadata_size, data_offset fra la
// fine dei metadati e la fine dei dati, ogni oggetto dentro i dati e dopo
// data_offset, indice del tipo valido. I path_id ripetuti li rifiuta il
// contenitore, che ne fa l'indice. Non legge i byte degli oggetti e non copia i
// dati. Lancia ErroreFormato (con nome e posizione) per ogni incoerenza.
StrutturaFile leggi_struttura(VistaByte dati, const std::string& nome);
// Lo stesso per un file di `misura` byte di cui `dati` sono i primi (bastano
// intestazione e metadati): le posizioni si controllano contro `misura`.
StrutturaFile leggi_struttura(VistaByte dati, std::uint64_t misura, const std::string& nome);

// I metadati in byte, preceduti da 48 byte d'intestazione a zero (così ogni
// posizione è assoluta come nel file). Ritorna anche dove stanno la prima voce
// della tabella degli oggetti e la fine dell'ultima. Lancia ErroreValore se un
// valore non sta nel suo campo (testo con NUL, conteggi fuori misura).
struct MetadatiScritti {
    Byte byte;
    std::size_t inizio_tabella = 0;
    std::size_t fine_tabella = 0;
};
MetadatiScritti scrivi_metadati(const Metadati& m);

// Scrive l'intestazione (i campi noti, big-endian) nei primi 48 byte di `file`.
void metti_intestazione(std::span<std::uint8_t> file, const Intestazione& i);

// Una voce della tabella degli oggetti, 24 byte little-endian.
void scrivi_voce(binario::Scrittore& s, const VoceOggetto& v);

}  // namespace asset
