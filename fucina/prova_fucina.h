// Aiuti per le prove: una copia del gioco di prova tutta per sé, in una cartella
// temporanea, da cambiare a piacere (un testo, una chiave, un byte) prima di farci
// girare un passo.
//
// Per ogni (edizione, scala, seme) la fucina gira una volta sola per processo; ogni
// copia data a una prova è fatta di copie dei file di quella forgiata (i file grandi,
// oltre SOGLIA_COLLEGAMENTO, sono collegamenti fisici: non vanno scritti sul posto ma
// sostituiti, per esempio con sistema::scrivi_file_atomico).
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <span>
#include <string>

#include "fucina/fucina.h"
#include "piattaforma/base/binario.h"

namespace fucina::prova {

inline constexpr std::uintmax_t SOGLIA_COLLEGAMENTO = 8u * 1024 * 1024;

class CopiaProva {
  public:
    // Una copia nuova. I guasti della fucina e del sistema passano.
    static CopiaProva nuova(Edizione edizione = Edizione::steam,
                            const std::string& scala = "piccola", std::uint64_t seme = 1);
    CopiaProva(CopiaProva&& altra) noexcept;
    CopiaProva& operator=(CopiaProva&&) = delete;
    CopiaProva(const CopiaProva&) = delete;
    // Toglie la cartella temporanea (ciò che la tiene aperta va rilasciato prima).
    ~CopiaProva();

    const std::filesystem::path& cartella() const { return cartella_; }  // l'uscita della fucina
    std::filesystem::path gioco() const { return cartella_ / "gioco"; }
    std::filesystem::path dati() const { return gioco() / "MARVOLEN_Data"; }
    std::filesystem::path contenitore(const std::string& nome) const { return dati() / nome; }
    std::filesystem::path catalogo() const { return cartella_ / "traduzione" / "catalogo"; }
    std::filesystem::path scheda() const {
        return cartella_ / "traduzione" / "classificazione.tsv";
    }
    // Il resoconto della forgiatura da cui viene la copia.
    const Resoconto& resoconto() const { return resoconto_; }

  private:
    CopiaProva(std::filesystem::path cartella, Resoconto r)
        : cartella_(std::move(cartella)), resoconto_(std::move(r)) {}
    std::filesystem::path cartella_;
    Resoconto resoconto_;
};

// Passa a `cambia` la voce della tabella degli oggetti di `path_id` nei byte del
// contenitore `dati` (24 byte little-endian: path_id, inizio relativo a data_offset,
// dimensione, indice del tipo), per piantare guasti che nessun salvataggio fa.
// ErroreValore se l'oggetto manca o la sua voce non compare esattamente una volta.
void cambia_voce_tabella(Byte& dati, std::int64_t path_id,
                         const std::function<void(std::span<std::uint8_t> voce)>& cambia);

}  // namespace fucina::prova
