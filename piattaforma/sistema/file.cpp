#include "piattaforma/sistema/file.h"

#include "piattaforma/sistema/file_piattaforma.h"

namespace sistema {

std::error_code collega(const std::filesystem::path& origine,
                        const std::filesystem::path& destinazione) noexcept {
    return dettaglio::collega(origine, destinazione);
}

Collegamento collega_o_copia(const std::filesystem::path& origine,
                             const std::filesystem::path& destinazione) {
    if (dettaglio::esiste_voce(destinazione)) {
        // Un collegamento che c'è già (o lo stesso percorso): togliere la destinazione
        // per ricrearla non servirebbe e, con lo stesso percorso, perderebbe l'origine.
        if (stesso_file(origine, destinazione)) return Collegamento::collegato;
        rimuovi_file(destinazione);
    }
    if (!dettaglio::collega(origine, destinazione)) return Collegamento::collegato;
    // Qualunque rifiuto del sistema (altro volume, FAT32, nessun supporto): si copia.
    // Se manca l'origine anche la copia fallisce e il suo errore la nomina.
    copia_con_metadati(origine, destinazione);
    return Collegamento::copiato;
}

}  // namespace sistema
