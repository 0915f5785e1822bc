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
    const char* what() const noexcept override { return testo_.c_str(); }

  private:
    std::string testo_;
};

// L'ultimo errore del sistema nel filo corrente (errno; GetLastError su Windows).
std::error_code ultimo_errore();

// Il testo che il sistema dà per un codice, in UTF-8, senza a capo né punto finale.
std::string testo_errore(std::error_code codice);

// Lancia ErroreSistema con il testo "<azione> <percorso>: <testo_errore(codice)>".
[[noreturn]] void lancia(std::error_code codice, std::string_view azione,
                         const std::filesystem::path& percorso);

}  // namespace sistema
