// Leggere file: l'unico modo in cui il programma apre un file per leggerlo, dalla libreria
// degli asset e dal generatore fino alle impronte e ai passi della catena.
//
// Sta nella base (spazio di nomi `sistema`) perché anche i livelli che non dipendono da
// piattaforma/sistema leggono file; da sopra la base lo si raggiunge da
// piattaforma/sistema/file.h.
//
// Ogni guasto del sistema è un sistema::ErroreSistema che nomina l'operazione e il
// percorso con il motivo dato dal sistema ("non riesco ad aprire <percorso>: <motivo>");
// nessuna funzione qui lo trasforma in un rifiuto. Una cartella al posto del file è un
// guasto del sistema anche lei. Su Windows il percorso passa alle chiamate W in UTF-16
// (mai dalla code page) e il file si apre condiviso in lettura, scrittura e cancellazione,
// così chi legge non impedisce mai a un altro di rinominare o togliere il file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>

#include "piattaforma/base/binario.h"

namespace sistema {

// Dimensione dei pezzi in cui si legge un file da scorrere (impronte, copie).
inline constexpr std::size_t PEZZO_LETTURA = std::size_t{1} << 20;

// Un file aperto in sola lettura, chiuso alla fine della vita dell'oggetto.
class FileInLettura {
  public:
    // Apre `percorso`. ErroreSistema se non si apre o se è una cartella.
    explicit FileInLettura(const std::filesystem::path& percorso);
    ~FileInLettura();
    FileInLettura(const FileInLettura&) = delete;
    FileInLettura& operator=(const FileInLettura&) = delete;

    // La dimensione in byte al momento dell'apertura (0 per ciò che non la dice, come
    // una pipe).
    std::uint64_t dimensione() const { return dimensione_; }

    // Legge fino a riempire `quanti` byte in `dove`; meno solo alla fine del file.
    // Quanti ne ha letti. ErroreSistema se il sistema rifiuta la lettura.
    std::size_t leggi(std::uint8_t* dove, std::size_t quanti);
    // La prossima lettura parte da `posizione` (dall'inizio del file). ErroreSistema se il
    // sistema rifiuta lo spostamento (per esempio su una pipe).
    void vai(std::uint64_t posizione);

    const std::filesystem::path& percorso() const { return percorso_; }

  private:
    std::filesystem::path percorso_;
    std::uint64_t dimensione_ = 0;
    std::intptr_t maniglia_;  // il descrittore POSIX o la HANDLE di Windows
};

// Tutto il contenuto di un file (anche uno cresciuto mentre lo si leggeva).
Byte leggi_file(const std::filesystem::path& percorso);

// Legge il file dall'inizio alla fine e passa a `consuma` pezzi di `pezzo` byte (l'ultimo
// può essere più corto; un file vuoto non produce chiamate). La memoria usata è un solo
// buffer di `pezzo` byte, qualunque sia la dimensione del file; la vista vale solo
// durante la chiamata. REQUIRES: pezzo > 0 (altrimenti std::invalid_argument).
// Le eccezioni di `consuma` passano al chiamante.
void leggi_a_pezzi(const std::filesystem::path& percorso, std::size_t pezzo,
                   const std::function<void(VistaByte)>& consuma);

}  // namespace sistema
