// Il record di un oggetto TextAsset: i byte serializzati che la libreria degli
// asset dà e riprende, con il nome dell'asset e il suo contenuto.
//
// Forma (lunghezze little-endian, posizioni dal primo byte del record):
//   int32 N1, N1 byte del nome (UTF-8), zeri fino a un multiplo di 4;
//   int32 N2, N2 byte del contenuto, zeri fino a un multiplo di 4;
//   la coda: tutto ciò che segue, portato com'è (un campo di un'altra versione del
//   formato sopravvive così a una lettura seguita da una scrittura).
// Il contenuto non si decodifica mai: resta byte dalla lettura alla scrittura.
// Funzioni pure su byte: nessuno stato, nessun file.
#pragma once

#include <string>
#include <string_view>

#include "piattaforma/base/binario.h"

namespace textasset {

// Le tre parti di un record letto.
struct Record {
    // Il nome dell'asset. I byte che non sono UTF-8 valido restano tali e quali
    // (sono i punti U+DC80..U+DCFF della decodifica tollerante di testo.h), quindi
    // la lettura non fallisce mai sul nome e scrivi lo rimette identico.
    std::string nome;
    Byte contenuto;
    Byte coda;

    friend bool operator==(const Record&, const Record&) = default;
};

// Legge un record. `contesto` (per esempio l'oggetto o il file da cui viene), se
// non vuoto, precede i messaggi come "contesto: ".
// Una lunghezza negativa o che porta oltre la fine del record: ErroreFormato
// "lunghezza di stringa fuori misura a %d: %d" (posizione del campo di lunghezza, N).
// Un record che finisce prima dei 4 byte di un campo di lunghezza: ErroreFormato
// "record TextAsset troncato: la lunghezza a %d non sta nei %d byte del record".
// Nessuna lunghezza letta supera i byte del record: la memoria allocata non supera
// mai la dimensione del record. I byte di riempimento si saltano senza guardarli.
Record leggi(VistaByte dati, std::string_view contesto = {});

// Scrive un record: il nome, il contenuto (ciascuno con la sua lunghezza e gli zeri
// fino a un multiplo di 4) e la coda invariata. scrivi(leggi(r)) == r per ogni
// record i cui byte di riempimento sono zero e il cui ultimo riempimento sta dentro
// il record. Un nome o un contenuto oltre i 2 GiB che la lunghezza a 32 bit può
// dire: ErroreValore.
Byte scrivi(std::string_view nome, VistaByte contenuto, VistaByte coda = {});

// Il contenuto di un TextAsset si passa in byte, non come testo: queste forme non
// compilano (per un testo UTF-8 usare binario::byte_di).
Byte scrivi(std::string_view nome, std::string_view contenuto, VistaByte coda = {}) = delete;
Byte scrivi(std::string_view nome, const std::string& contenuto, VistaByte coda = {}) = delete;
Byte scrivi(std::string_view nome, const char* contenuto, VistaByte coda = {}) = delete;

}  // namespace textasset
