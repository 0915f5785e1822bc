// Domande sulle voci del disco (c'è? è un file, una cartella? quanto è grande? che cosa
// contiene una cartella?) e la creazione di cartelle, per ogni percorso che il programma
// tocca: quelli del gioco, anche oltre i 260 caratteri di Windows.
//
// Perché non std::filesystem: nella build per Windows (mingw) le sue domande passano per
// _wstat64 e _wopendir, che si fermano a MAX_PATH anche con il prefisso "\\?\"; qui ogni
// chiamata del sistema riceve forma_lunga(percorso) (percorso.h). Su POSIX sono le
// funzioni di std::filesystem.
//
// Sta nella base (spazio di nomi `sistema`) perché anche la libreria degli asset e il
// generatore cercano file nel gioco. Da sopra la base si include piattaforma/sistema/voci.h.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <system_error>
#include <vector>

namespace sistema {

// Vero se al percorso c'è qualcosa, anche un collegamento simbolico rotto. Un percorso
// che non si può esaminare non c'è.
bool esiste(const std::filesystem::path& percorso) noexcept;

// Vero se il percorso porta a un file regolare (un collegamento simbolico si segue).
bool e_file(const std::filesystem::path& percorso) noexcept;

// Vero se al percorso c'è un file regolare vero: non un collegamento simbolico, che non
// si segue.
bool e_file_vero(const std::filesystem::path& percorso) noexcept;

// Vero se il percorso porta a una cartella (un collegamento simbolico o una giunzione si
// seguono).
bool e_cartella(const std::filesystem::path& percorso) noexcept;

// Vero se al percorso c'è una cartella vera: non un collegamento simbolico né una
// giunzione, che non si seguono.
bool e_cartella_vera(const std::filesystem::path& percorso) noexcept;

// La misura in byte del file regolare al percorso; nulla se non è un file regolare o
// non si può esaminare.
std::optional<std::uintmax_t> dimensione_file(const std::filesystem::path& percorso) noexcept;

// Le voci della cartella `cartella` (senza "." e ".."), ognuna come `cartella / nome`,
// nell'ordine in cui il sistema le dà: chi vuole un ordine le ordina. Se la cartella non
// si può elencare (non c'è, non è una cartella, accesso negato) `errore` ne ha il codice
// e la risposta è vuota; altrimenti `errore` è nullo.
std::vector<std::filesystem::path> elenca_cartella(const std::filesystem::path& cartella,
                                                   std::error_code& errore);

// Crea la cartella `percorso` (quella che la contiene deve esistere). Vero se l'ha
// creata; falso con `errore` nullo se c'era già una cartella; falso con il codice del
// sistema in `errore` altrimenti (anche quando al suo posto c'è un file).
bool crea_cartella(const std::filesystem::path& percorso, std::error_code& errore);

// Crea la cartella `percorso` e quelle che mancano sopra di lei. `errore` nullo quando
// alla fine la cartella c'è, il codice del primo rifiuto altrimenti.
void crea_cartelle(const std::filesystem::path& percorso, std::error_code& errore);

}  // namespace sistema
