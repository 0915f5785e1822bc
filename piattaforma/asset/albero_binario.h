// Un albero di tipo così come lo salvano i file che portano i propri alberi:
//
//   numero di nodi        i32
//   byte delle stringhe   i32
//   nodi, 32 byte ognuno  u16 versione, u8 livello, u8 flag di tipo (bit 0: array),
//                         u32 riferimento al nome del tipo, u32 riferimento al nome
//                         del campo, i32 dimensione, i32 indice, u32 flag,
//                         u64 hash del tipo di riferimento
//   stringhe              terminate da NUL
//
// Un riferimento con il bit alto acceso è una posizione nella tabella delle
// stringhe comuni (stringhe_comuni.h); altrimenti una posizione nel buffer.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "piattaforma/asset/nodo_tipo.h"
#include "piattaforma/base/binario.h"

namespace asset {

inline constexpr std::int64_t MAX_NODI_ALBERO = 100'000;
inline constexpr std::int64_t MAX_BYTE_STRINGHE_ALBERO = 16 * 1024 * 1024;
// Profondità massima di un albero: quelli veri restano sotto la ventina.
inline constexpr int MAX_PROFONDITA_ALBERO = 128;
inline constexpr std::size_t DIMENSIONE_NODO_BINARIO = 32;
// Lunghezza massima del nome di un tipo o di un campo.
inline constexpr std::size_t MAX_NOME_NODO = 512;

// Legge un albero dalla posizione del cursore e lo lascia subito dopo. Lancia
// ErroreFormato (contesto e posizione del cursore) per conteggi fuori misura,
// riferimenti a stringhe che non esistono, livelli incoerenti o troppo profondi.
std::shared_ptr<const NodoTipo> leggi_albero_binario(binario::Cursore& c);

// Scrive `radice` nella forma sopra. I livelli e gli indici vengono dalla forma
// dell'albero (profondità e posizione in profondità), non dai campi dei nodi;
// i nomi presenti nella tabella comune la usano. Lancia ErroreValore se un nome
// contiene NUL o l'albero è fuori misura.
void scrivi_albero_binario(binario::Scrittore& s, const NodoTipo& radice);

}  // namespace asset
