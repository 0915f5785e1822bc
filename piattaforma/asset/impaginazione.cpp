/*
 * Lays out a serialized file in two phases: first the positions are worked out, then the bytes are
 * appended in file order to one buffer. Table entries take their offsets from those same
 * positions, so the table may follow a different order from the data and still point to the right
 * bytes. The size fields of the header are patched last, over the copied prefix.
 */
#include "piattaforma/asset/impaginazione.h"

#include <algorithm>
#include <limits>
#include <numeric>
#include <vector>

#include "piattaforma/asset/formato.h"
#include "piattaforma/base/errore.h"
#include "piattaforma/base/memoria.h"

namespace asset {

Byte impagina(VistaByte testa, std::span<const PezzoOggetto> pezzi, VistaByte coda,
              const OpzioniImpaginazione& opzioni) {
    // The fields at bytes 20 to 39 are patched in place later, so the prefix must hold the whole
    // header; the subtraction of 48 below also relies on it.
    if (testa.size() < DIMENSIONE_INTESTAZIONE)
        throw ErroreValore("impaginazione: testa più corta dell'intestazione");
    const std::size_t tabella = pezzi.size() * DIMENSIONE_VOCE;
    const std::size_t fine_metadati = testa.size() + tabella + coda.size();
    if (fine_metadati - DIMENSIONE_INTESTAZIONE > std::numeric_limits<std::uint32_t>::max())
        throw ErroreValore(
            "metadati troppo grandi per il formato: " + std::to_string(fine_metadati) + " byte");
    // A step of 0 counts as 1, meaning no rounding. With step 16 and minimum 4096, metadata ending
    // at 1003 give 4096; ending at 5001 they give 5008.
    const std::size_t data_offset = std::max(
        binario::arrotonda(fine_metadati, std::max<std::size_t>(opzioni.passo_data_offset, 1)),
        opzioni.data_offset_minimo);

    // Prima le posizioni, poi un solo buffer della misura giusta.
    std::vector<std::size_t> posizioni(pezzi.size());
    std::size_t fine = data_offset;
    for (std::size_t i = 0; i < pezzi.size(); ++i) {
        // With data_offset 4096, objects of 5 and 10 bytes start at 4096 and 4104, and the file
        // ends at 4114.
        posizioni[i] = binario::arrotonda(fine, 8);
        fine = posizioni[i] + pezzi[i].dati.size();
        if (pezzi[i].dati.size() > std::numeric_limits<std::uint32_t>::max())
            throw ErroreValore("l'oggetto " + std::to_string(pezzi[i].path_id) +
                               " è troppo grande per il formato");
    }
    if (fine > static_cast<std::size_t>(std::numeric_limits<std::int64_t>::max()))
        throw ErroreValore("file troppo grande per il formato");

    // Il file si scrive in un solo passaggio, in ordine: testa, tabella, coda,
    // zeri fino a data_offset, poi gli oggetti con gli zeri fra l'uno e l'altro.
    std::vector<std::size_t> ordine_tabella(pezzi.size());
    // Indices are sorted, not the pieces, so posizioni[i] keeps matching pezzi[i].
    std::iota(ordine_tabella.begin(), ordine_tabella.end(), 0);
    if (opzioni.tabella_per_path_id) {
        std::stable_sort(
            ordine_tabella.begin(), ordine_tabella.end(),
            [&](std::size_t a, std::size_t b) { return pezzi[a].path_id < pezzi[b].path_id; });
    }
    binario::Scrittore voci(tabella);
    for (std::size_t i : ordine_tabella) {
        scrivi_voce(voci, {pezzi[i].path_id, static_cast<std::int64_t>(posizioni[i] - data_offset),
                           static_cast<std::uint32_t>(pezzi[i].dati.size()), pezzi[i].indice_tipo});
    }
    // Una sola allocazione della misura finale, non azzerata: ogni byte lo scrive una
    // copia, a zero vanno solo gli spazi degli allineamenti.
    Byte file;
    binario::riserva_grande(file, fine);
    file.insert(file.end(), testa.begin(), testa.end());
    file.insert(file.end(), voci.dati().begin(), voci.dati().end());
    file.insert(file.end(), coda.begin(), coda.end());
    file.resize(data_offset, 0);
    for (std::size_t i = 0; i < pezzi.size(); ++i) {
        // The position is at or past the current end, so this only appends zeros and cannot cut
        // the previous object.
        file.resize(posizioni[i], 0);
        file.insert(file.end(), pezzi[i].dati.begin(), pezzi[i].dati.end());
    }

    binario::metti_u32_be(file, 20,
                          static_cast<std::uint32_t>(fine_metadati - DIMENSIONE_INTESTAZIONE));
    binario::metti_u64_be(file, 24, static_cast<std::uint64_t>(file.size()));
    binario::metti_u64_be(file, 32, static_cast<std::uint64_t>(data_offset));
    return file;
}

}  // namespace asset
