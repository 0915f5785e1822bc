// Le regole dello strato della finestra che non dipendono dalla piattaforma: il copione
// che definisce il ponte nella pagina, il giro delle chiamate (dal messaggio della pagina
// alla risposta che torna come copione) e la politica di navigazione. Le due
// implementazioni (GTK e WebView2) le usano così come sono; qui si provano senza finestra.
//
// Il giro di una chiamata: la pagina chiama window.<nome>.<operazione>(...args); il
// copione del ponte manda alla finestra il testo JSON {"id": N, "op": "...", "args": [...]}
// e tiene in sospeso la Promise N. Il programma legge il messaggio (leggi_chiamata),
// chiama il Ponte su un filo proprio e fa girare nella pagina il copione di
// copione_risposta, che risolve o rifiuta la Promise N.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "piattaforma/finestra/finestra.h"

namespace finestra {

// Il copione iniettato all'inizio del documento: definisce window.<nome> (non
// riscrivibile) con una funzione per ogni operazione, ciascuna dà una Promise.
// `invio` è un'espressione JavaScript che manda alla finestra il testo nella variabile
// `m` (per esempio "window.webkit.messageHandlers.ponte.postMessage(m)").
// REQUIRES: `nome` e le operazioni sono identificatori JavaScript semplici.
std::string copione_ponte(const std::string& nome, const std::vector<std::string>& operazioni,
                          std::string_view invio);

struct Chiamata {
    std::int64_t id = 0;
    std::string operazione;
    std::string argomenti_json;  // sempre un array JSON
};

// Legge il messaggio di una chiamata. Un messaggio malformato, un'operazione che non è
// fra `operazioni` o argomenti che non sono un array: ErroreValore. Un messaggio con
// un id leggibile ma il resto sbagliato si rifiuta comunque: `id` di Chiamata resta
// valido solo se non lancia.
Chiamata leggi_chiamata(std::string_view messaggio, const std::vector<std::string>& operazioni);

// Il copione che risolve la Promise `id` con il risultato `risultato_json` (ok) o la
// rifiuta con un Error che porta `testo` come messaggio (non ok). Il testo viaggia come
// stringa JSON con i caratteri non ASCII in forma \u: nessun testo può uscire dalla
// stringa, qualunque cosa contenga. Un risultato che non è JSON valido rifiuta.
std::string copione_risposta(std::int64_t id, bool ok, const std::string& testo);

// Un messaggio della pagina dall'inizio alla fine: lo legge, chiama `ponte` e dà il
// copione della risposta (il rifiuto se il messaggio è malformato o il ponte lancia).
// Un messaggio illeggibile fino all'id non ha una Promise da rifiutare: vuoto.
// Da chiamare sul filo proprio della chiamata.
std::string rispondi(std::string_view messaggio, const std::vector<std::string>& operazioni,
                     const Ponte& ponte);

// ---------------------------------------------------------------------------
// La politica di navigazione.

enum class TipoNavigazione { navigazione, finestra_nuova, risposta };

struct Navigazione {
    TipoNavigazione tipo = TipoNavigazione::navigazione;
    std::string indirizzo;
    // La navigazione viene dall'attivazione di un collegamento (un clic, Invio).
    bool cliccata = false;
    // È il caricamento della pagina data alla finestra, non ancora avvenuto.
    bool iniziale = false;
};

enum class Verdetto {
    permetti,
    rifiuta,
    // Rifiuta, e consegna l'indirizzo ad Opzioni::apri_esterno.
    rifiuta_e_apri,
};

// Permette solo il caricamento iniziale (e le risposte, che seguono una navigazione già
// permessa); ogni altra navigazione e ogni finestra nuova è rifiutata, e un indirizzo
// http(s) su cui la persona ha cliccato va al browser.
Verdetto decidi_navigazione(const Navigazione& n);

// Vero per un indirizzo che comincia con http:// o https:// (senza badare a maiuscole).
bool indirizzo_web(std::string_view indirizzo);

}  // namespace finestra
