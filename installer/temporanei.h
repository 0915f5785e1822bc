// I nomi dei file temporanei che il motore scrive nella cartella dei dati del gioco, e la
// pulizia di quelli che un'esecuzione interrotta ha lasciato.
//
// Ogni scrittura "tutto o niente" passa per un file nuovo accanto alla destinazione
// (piattaforma/sistema/file.h). Un processo ucciso mentre lo scrive lo lascia lì, e un file
// lasciato può essere grande quanto un contenitore. Perché la prossima esecuzione lo
// riconosca come nostro, e sappia se chi l'ha scritto è finito, il nome porta il processo:
//     <nome>.it-<pid>-<inizio>-<8 cifre esadecimali>.tmp
// dove pid e inizio sono quelli della cartella di scompattamento (piattaforma/pacco,
// scompattamento.h): il numero del processo e l'istante in cui il sistema l'ha avviato.
//
// Regola degli avanzi (la stessa della cartella di scompattamento): si toglie un file solo
// quando
//  - <nome> è uno dei nomi che il motore scrive nella cartella dei dati (i contenitori con
//    i loro suffissi, il marcatore, il giornale): un file dell'utente con un nome simile
//    resta dov'è;
//  - il resto del nome ha esattamente la forma qui sopra;
//  - è un file (una cartella con quel nome non l'ha fatta il motore: resta);
//  - il processo che lo dichiara è certamente finito (pacco::processo_finito). Il file
//    di un'esecuzione ancora viva non si tocca mai.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "installer/operazioni.h"
#include "piattaforma/pacco/scompattamento.h"

namespace installer {

// Il segno dei temporanei di questo processo: "it-<pid>-<inizio>-".
std::string segno_temporanei(const pacco::IdentitaProcesso& p);

// Dà ai file accanto di questo processo il segno (sistema::imposta_segno_accanto). Si
// chiama all'inizio di ogni operazione che scrive nella cartella dei dati; ripeterla non
// cambia niente. Se l'istante d'avvio non si legge i nomi restano quelli di serie (che
// nessuno toglierà da solo) e non si ferma niente.
void segna_temporanei();

// Il processo dichiarato dal nome `nome` di un file della cartella dei dati, se il nome è
// quello di un nostro temporaneo (la forma e il <nome> della regola in testa); nulla
// altrimenti.
std::optional<pacco::IdentitaProcesso> processo_del_temporaneo(std::string_view nome);

// Toglie dalla cartella dei dati `data` i temporanei nostri di processi finiti (la regola
// in testa) e dà i nomi di quelli tolti. Un file che non si lascia togliere resta, senza
// guasto: ci riproverà la prossima esecuzione. Una cartella che non si elenca non ne ha.
std::vector<std::string> togli_temporanei_morti(const std::filesystem::path& data,
                                                const File& file = {});

}  // namespace installer
