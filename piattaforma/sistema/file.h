// File: leggere (piattaforma/base/lettura.h), scrivere senza lasciare mezzi file, collegare
// o copiare, rinominare sostituendo, riconoscere lo stesso file. Percorsi in qualunque alfabeto su
// entrambe le piattaforme (per costruirli da testo: percorso_da_utf8).
//
// Ogni guasto del sistema è un ErroreSistema (errore_sistema.h) che nomina l'operazione
// e il percorso; nessuna funzione qui lo trasforma in un rifiuto.
//
// Regola comune delle funzioni che scrivono: non si scrive mai dentro un file che
// esiste già. Si scrive un file nuovo accanto alla destinazione e lo si rinomina sopra
// di essa, così un collegamento fisico a un file del gioco o a una copia di sicurezza non
// viene mai toccato e un guasto a metà non lascia un file troncato al posto del vecchio.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <system_error>

#include "piattaforma/base/binario.h"
#include "piattaforma/base/lettura.h"  // leggi_file, leggi_a_pezzi, FileInLettura

namespace sistema {

// I file accanto di questo processo (quelli che le funzioni qui sotto scrivono prima
// della rinomina) si chiamano "<nome>.<segno><8 cifre esadecimali>.tmp"; di serie il segno
// è vuoto. Chi deve riconoscere i propri avanzi dopo un'interruzione (il nome porta chi
// li ha scritti) imposta qui un segno che finisce con un separatore, una volta per il
// processo, prima di scrivere. Vale per tutti i fili.
void imposta_segno_accanto(std::string_view segno);

// Scrive `dati` in `percorso` tutto o niente: un file nuovo accanto, svuotato sul disco,
// poi rinominato sopra la destinazione (che può esistere o no). Se qualcosa fallisce la
// destinazione resta com'era e il file accanto viene tolto. La cartella deve esistere.
void scrivi_file_atomico(const std::filesystem::path& percorso, VistaByte dati);

// Come scrivi_file_atomico, tutto o niente con la stessa rinomina, ma senza aspettare
// che i byte arrivino sul disco: per i file di lavoro che servono finché il processo
// li rilegge (i passi intermedi della ricostruzione) e non devono sopravvivere a uno
// spegnimento. Su 100 MB lo svuotamento vale più della scrittura stessa.
void scrivi_file_di_lavoro(const std::filesystem::path& percorso, VistaByte dati);

// Crea il file `percorso`, che non deve esistere, e ci scrive `dati`, senza svuotarlo
// sul disco: per i file di lavoro di una cartella temporanea, che non devono
// sopravvivere a un guasto del sistema e che si rileggono subito. Se la scrittura
// fallisce il file viene tolto; un file che esiste già non si tocca (ErroreSistema).
void scrivi_file_nuovo(const std::filesystem::path& percorso, VistaByte dati);

// Crea il collegamento fisico `destinazione` -> `origine`, senza ripiego: il codice del
// sistema se lo rifiuta (un file system senza collegamenti, `destinazione` che c'è già),
// un codice nullo se riesce. Anche oltre i 260 caratteri di Windows.
std::error_code collega(const std::filesystem::path& origine,
                        const std::filesystem::path& destinazione) noexcept;

enum class Collegamento { collegato, copiato };

// Mette in `destinazione` un collegamento fisico a `origine`; se il sistema lo rifiuta
// (un altro volume, un file system senza collegamenti come FAT32, nessun supporto)
// mette una copia con i metadati (copia_con_metadati). Dice quale delle due ha fatto.
// Ciò che c'era in `destinazione` è tolto prima; se `destinazione` è già lo stesso file
// di `origine` (anche lo stesso percorso) non fa nulla e risponde `collegato`.
// Fallisce (ErroreSistema) solo quando falliscono sia il collegamento sia la copia.
Collegamento collega_o_copia(const std::filesystem::path& origine,
                             const std::filesystem::path& destinazione);

// Copia il file `origine` in `destinazione` con contenuto, permessi (su Windows
// l'attributo di sola lettura e gli altri attributi del file) e date di accesso e di
// modifica. La destinazione, se esiste, è sostituita per rinomina (vedi la regola in
// testa), anche quando è in sola lettura. REQUIRES: origine è un file regolare.
void copia_con_metadati(const std::filesystem::path& origine,
                        const std::filesystem::path& destinazione);

// Rinomina il file `da` in `a`, sostituendo `a` se esiste, con una sola operazione del
// sistema (MoveFileExW con MOVEFILE_REPLACE_EXISTING su Windows). Come su POSIX, un `a`
// in sola lettura è sostituito anch'esso. REQUIRES: stesso volume (nessuna copia di
// ripiego: la rinomina resta atomica o fallisce).
void rinomina_sostituendo(const std::filesystem::path& da, const std::filesystem::path& a);

// Controlla, senza cambiare niente, che il file si possa sostituire o togliere adesso.
// Su Windows un altro programma (il gioco avviato) che lo tiene aperto senza
// FILE_SHARE_DELETE lo impedisce: allora ErroreSistema "non posso sostituire
// <percorso>: <motivo>", da sapere prima di cominciare una scrittura a più file. Su
// POSIX un file aperto si sostituisce sempre: non fa niente.
void controlla_sostituibile(const std::filesystem::path& percorso);

// Controlla, senza cambiare niente (né contenuto né date), che questo utente possa
// sostituire adesso il file esistente `percorso` come fanno le scritture di qui (un file
// nuovo rinominato sopra). Su POSIX apre il file in scrittura senza troncarlo; se i suoi
// permessi lo negano ma la cartella lascia rinominare sopra di lui (scrivibile e
// attraversabile, e senza il bit "sticky" o con il file o la cartella nostri), va bene
// lo stesso. Un volume in sola lettura lo nega sempre. Su Windows chiede l'accesso per
// cancellarlo e cambiarne gli attributi, con ogni condivisione: lo negano le ACL e un
// altro programma che lo tiene aperto senza FILE_SHARE_DELETE; l'attributo di sola
// lettura no, perché le scritture lo tolgono da sé. Ogni rifiuto è un ErroreSistema
// "non posso scrivere <percorso>: <motivo>"; un file che non c'è non è un rifiuto.
void controlla_scrittura(const std::filesystem::path& percorso);

// Chi possiede il file o la cartella e con quali permessi, detto in italiano per un
// messaggio all'utente: su POSIX "appartiene a <utente>, con i permessi rwxr-xr-x, e tu
// sei <utente>"; su Windows, dove decidono le ACL, e quando non si sa, il testo vuoto.
// Non lancia.
std::string descrivi_permessi(const std::filesystem::path& percorso);

// Toglie un file (o un collegamento simbolico). Vero se l'ha tolto, falso se non
// c'era. Anche un file in sola lettura è tolto (su Windows l'attributo va prima
// spento). Un file aperto da un altro programma su Windows dà ErroreSistema.
bool rimuovi_file(const std::filesystem::path& percorso);

// Vero quando i due percorsi portano allo stesso file sul disco (stesso volume e stesso
// numero di file: st_dev/st_ino su POSIX, numero di serie del volume e indice del file
// su Windows), per esempio due collegamenti fisici. Falso se uno dei due non esiste.
bool stesso_file(const std::filesystem::path& a, const std::filesystem::path& b);

// Quanti collegamenti fisici ha il file (1 per un file senza altri nomi).
std::uint64_t numero_collegamenti(const std::filesystem::path& percorso);

// Vero quando il file non si può scrivere per i suoi permessi: su POSIX manca il
// permesso di scrittura del proprietario (anche per root, che pure potrebbe scrivere),
// su Windows c'è l'attributo di sola lettura.
bool in_sola_lettura(const std::filesystem::path& percorso);

// Rende il file scrivibile: su POSIX aggiunge lettura e scrittura del proprietario e
// lascia gli altri permessi come sono (per una cartella: aggiunge lettura, scrittura e
// attraversamento del proprietario), su Windows spegne l'attributo
// di sola lettura.
void rendi_scrivibile(const std::filesystem::path& percorso);

}  // namespace sistema
