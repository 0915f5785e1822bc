// Disposizione di un file serializzato da salvare: dove vanno la tabella degli
// oggetti, data_offset e i dati di ogni oggetto. È l'unico posto che decide le
// posizioni; il contenitore e il costruttore gli danno i pezzi.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "piattaforma/base/binario.h"

namespace asset {

// I dati di un oggetto da mettere nel file, con la sua voce di tabella.
struct PezzoOggetto {
    std::int64_t path_id = 0;
    std::int32_t indice_tipo = 0;
    VistaByte dati;
};

struct OpzioniImpaginazione {
    // data_offset è la fine dei metadati arrotondata a un multiplo di
    // `passo_data_offset`, ma mai meno di `data_offset_minimo`. I giochi usano
    // passo 16 e minimo 4096; il salvataggio della libreria passo 16 e minimo 0.
    std::size_t passo_data_offset = 16;
    std::size_t data_offset_minimo = 0;
    // Falso: la tabella segue l'ordine dei dati. Vero: la tabella è in ordine di
    // path_id qualunque sia l'ordine fisico (come nei file dei giochi).
    bool tabella_per_path_id = false;
};

// Compone il file. `testa` sono i byte dall'inizio del file (intestazione
// compresa) fino alla posizione della prima voce della tabella, `coda` quelli
// dalla fine della tabella alla fine dei metadati: entrambi in posizione
// assoluta, così gli allineamenti dentro di loro restano validi. `pezzi` sono
// gli oggetti nell'ordine fisico voluto: ognuno inizia al primo multiplo di 8
// (assoluto) dopo il precedente, lo spazio in mezzo è a zero, dopo l'ultimo non
// c'è niente. Dell'intestazione cambiano solo metadata_size, file_size e
// data_offset; il resto della testa e la coda restano come sono.
// REQUIRES: il numero di oggetti scritto nella testa è pezzi.size().
// Lancia ErroreValore se la testa è più corta dell'intestazione o le misure
// escono dai campi del formato.
Byte impagina(VistaByte testa, std::span<const PezzoOggetto> pezzi, VistaByte coda,
              const OpzioniImpaginazione& opzioni = {});

}  // namespace asset
