// Librerie dinamiche caricate a tempo di esecuzione (dlopen su POSIX, LoadLibraryExW su
// Windows): per la finestra di sviluppo, che carica l'adattatore del gioco dal file che
// la sua configurazione nomina.
//
// Una libreria caricata non si scarica mai: i suoi puntatori a funzione restano validi
// fino alla fine del processo.
#pragma once

#include <filesystem>
#include <string_view>

namespace sistema {

// Mette `cartella` in testa alle cartelle in cui si cercano le librerie da cui dipende
// una libreria caricata dopo (le sue dipendenze, non la libreria stessa, che si carica
// dal percorso dato). Su Windows è AddDllDirectory; su POSIX il caricatore del sistema
// legge il suo elenco solo all'avvio del processo, quindi è carica_simbolo a cercare
// in queste cartelle, nell'ordine, le dipendenze che il caricatore non trova, e a
// caricarle prima della libreria. Una cartella già nell'elenco non si aggiunge due
// volte; una che non esiste si ricorda, ma su Windows non si passa al sistema. Un
// guasto del sistema è un ErroreSistema.
void aggiungi_cartella_librerie(const std::filesystem::path& cartella);

// Carica la libreria `percorso` (con le sue dipendenze) e ne dà il simbolo `simbolo`.
// Una libreria che non si trova o non si carica, o un simbolo che manca: ErroreSistema
// con un testo che nomina il file e il motivo del sistema.
void* carica_simbolo(const std::filesystem::path& percorso, std::string_view simbolo);

// Consegna l'indirizzo `indirizzo` al programma predefinito del sistema (xdg-open su
// Linux, ShellExecuteW su Windows) senza aspettarlo. Falso se non si è potuto
// avviarlo; non lancia.
bool apri_nel_browser(std::string_view indirizzo);

}  // namespace sistema
