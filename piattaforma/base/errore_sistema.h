// Guasti del sistema operativo: il codice del sistema più un testo in italiano che
// nomina l'operazione e il percorso.
//
// Sta nella base, nello spazio di nomi `sistema`, perché chi legge file senza dipendere
// da piattaforma/sistema (la libreria degli asset, il generatore) deve lanciare lo stesso
// tipo che i chiamanti catturano: sistema::ErroreSistema. Da sopra la base si include
// piattaforma/sistema/errore_sistema.h.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>

namespace sistema {

// Un guasto imprevisto del sistema operativo (aprire, leggere, scrivere, collegare,
// rinominare, togliere). Non è un ErroreValore: chi lo riceve non lo trasforma in un
// rifiuto ma lo lascia passare. code() è il codice del sistema (errno su POSIX,
// GetLastError su Windows, nella std::system_category()); what() è il testo intero,
// per esempio "non riesco a leggere /x/y.bin: No such file or directory".
class ErroreSistema : public std::system_error {
  public:
    ErroreSistema(std::error_code codice, std::string testo);
    // Lo stesso, con il file (o la cartella) su cui il sistema ha rifiutato.
    ErroreSistema(std::error_code codice, std::string testo, std::filesystem::path percorso);
    const char* what() const noexcept override { return testo_.c_str(); }
    // Il file su cui è nato il guasto; vuoto quando chi l'ha lanciato non l'ha detto.
    const std::filesystem::path& percorso() const noexcept { return percorso_; }

  private:
    std::string testo_;
    std::filesystem::path percorso_;
};

// Che tipo di rifiuto è un codice del sistema, per dirlo all'utente con parole sue:
//   permessi     l'utente non ha il diritto di scrivere (EACCES, EPERM; ERROR_ACCESS_DENIED)
//   in_uso       un altro programma tiene il file aperto (ERROR_SHARING_VIOLATION,
//                ERROR_LOCK_VIOLATION; su POSIX ETXTBSY)
//   sola_lettura il volume è montato (o protetto) in sola lettura (EROFS;
//                ERROR_WRITE_PROTECT)
//   disco_pieno  non c'è più spazio sul disco, o la quota dell'utente è finita (ENOSPC,
//                EDQUOT; ERROR_DISK_FULL, ERROR_HANDLE_DISK_FULL)
//   nessuna      ogni altro codice, che resta un guasto imprevisto.
// Riconosce anche i codici generici (std::errc) che la libreria standard usa per
// std::filesystem.
enum class Negazione { nessuna, permessi, in_uso, sola_lettura, disco_pieno };
Negazione negazione(std::error_code codice) noexcept;

namespace dettaglio {
// La parte comune alle due piattaforme: i codici generici (std::errc).
Negazione negazione_generica(std::error_code codice) noexcept;
}  // namespace dettaglio

// L'ultimo errore del sistema nel filo corrente (errno; GetLastError su Windows).
std::error_code ultimo_errore();

// Il testo che il sistema dà per un codice, in UTF-8, senza a capo né punto finale.
std::string testo_errore(std::error_code codice);

// Lancia ErroreSistema con il testo "<azione> <percorso>: <testo_errore(codice)>".
[[noreturn]] void lancia(std::error_code codice, std::string_view azione,
                         const std::filesystem::path& percorso);

}  // namespace sistema
