// Un blocco esclusivo fra processi su un file: chi lo tiene è il solo a lavorare su ciò
// che il file protegge (una cartella dei dati del gioco), finché non lo lascia o finisce.
//
// Il sistema lo rilascia da sé quando il processo muore, anche ucciso di colpo: un blocco
// rimasto non ferma mai l'esecuzione successiva.
//  - POSIX: flock(LOCK_EX) sul file; funziona fra utenti diversi (basta poter aprire il
//    file in lettura) e su ext4, tmpfs, exFAT e NTFS attraverso FUSE.
//  - Windows: il file aperto senza condivisione e con FILE_FLAG_DELETE_ON_CLOSE; nessun
//    altro lo apre finché la maniglia è viva, e il sistema lo cancella quando si chiude.
// Chi lo lascia toglie anche il file: il file di un processo ucciso (solo su POSIX) lo
// toglie il prossimo che prende il blocco e poi lo lascia.
#pragma once

#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>

namespace sistema {

class Blocco {
  public:
    // Prende il blocco di `percorso` (creando il file se non c'è), riprovando fino a
    // `pazienza` mentre un altro lo tiene: un controllo in sola lettura (tenuto) dura un
    // istante, e non deve far credere occupato chi arriva in quel momento. Nulla quando
    // alla fine è ancora di un altro. Un file che non si apre (una cartella con quel nome,
    // niente diritti, un disco in sola lettura) è un ErroreSistema con il percorso.
    static std::optional<Blocco> prendi(const std::filesystem::path& percorso,
                                        std::chrono::milliseconds pazienza);

    // Lascia il blocco e toglie il file (tacendo un guasto: resta un file vuoto, che
    // non blocca nessuno).
    ~Blocco();
    Blocco(Blocco&&) noexcept;
    // Lascia il blocco che teneva e prende quello di `altro`.
    Blocco& operator=(Blocco&& altro) noexcept;
    Blocco(const Blocco&) = delete;
    Blocco& operator=(const Blocco&) = delete;

    struct Stato;

  private:
    explicit Blocco(std::unique_ptr<Stato> stato);
    std::unique_ptr<Stato> stato_;
};

// Vero quando un altro (un altro processo, o un altro Blocco di questo) tiene il blocco di
// `percorso` in questo momento. Non crea e non cambia niente: un file che non c'è, o che
// non si apre, non è tenuto. Non lancia.
bool tenuto(const std::filesystem::path& percorso) noexcept;

}  // namespace sistema
