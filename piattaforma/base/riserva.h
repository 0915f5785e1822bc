// La riserva dei blocchi grandi del processo.
//
// Un'installazione passa per una mezza dozzina di buffer da 100 MB uno dopo l'altro (il
// contenitore letto, quello salvato, la sua rilettura, l'uscita del passo dopo...). Su
// queste macchine virtuali la memoria appena chiesta al sistema costa più della copia
// che la riempie: ogni pagina va azzerata dal sistema e prima ancora procurata dalla
// macchina che ospita. Per questo un blocco grande (da SOGLIA_BUFFER_GRANDE in su)
// liberato non torna subito al sistema: resta da parte, già toccato, e la prossima
// richiesta di misura simile lo riprende.
//
// Vale per ogni allocazione del processo fatta con new (quindi per ogni std::vector),
// perché il programma sostituisce gli operatori new e delete globali: sotto la soglia
// passano dritti a malloc e free. La riserva non fa crescere il picco di memoria: una
// richiesta grande che non trova un blocco adatto rende prima al sistema tutto ciò che
// è tenuto da parte, poi chiede memoria nuova. Nelle build con i sanitizzatori gli
// operatori restano quelli della libreria (che li sorvegliano) e la riserva è spenta.
#pragma once

#include <cstddef>

namespace binario {

// Vero quando gli operatori globali di questo programma passano dalla riserva.
bool riserva_attiva() noexcept;

// Quanti blocchi e quanti byte (misura utile) la riserva tiene da parte ora.
struct StatoRiserva {
    std::size_t blocchi = 0;
    std::size_t byte = 0;
};
StatoRiserva stato_riserva() noexcept;

// Rende al sistema ogni blocco tenuto da parte: da chiamare quando un lavoro grande è
// finito e il processo resta vivo (la finestra dopo un'installazione).
void svuota_riserva() noexcept;

}  // namespace binario
