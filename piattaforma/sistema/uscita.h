// L'uscita del processo: ogni riga che uno strumento, il motore o un passo della catena
// stampa passa di qui.
//
// La finestra, durante una chiamata all'adattatore del gioco, devia l'uscita verso il
// proprio flusso di cattura (DeviaUscita), così che il racconto del motore finisca nel
// registro e nella pagina; fuori da una deviazione le righe vanno all'uscita standard
// vera del processo. Stampare non fallisce mai: un guasto di scrittura, di conversione
// o della destinazione deviata viene ingoiato, perché raccontare non deve fermare il
// lavoro che si sta raccontando.
//
// Testo in UTF-8. Su Linux i byte vanno all'uscita standard come sono. Su Windows, se
// l'uscita è una console, il testo è convertito in UTF-16 e scritto con WriteConsoleW
// (ogni carattere si vede; una sequenza UTF-8 non valida diventa U+FFFD); se è un tubo
// o un file, i byte UTF-8 passano invariati.
//
// Fili: una riga arriva intera alla destinazione attiva nel momento in cui è stampata;
// deviare, ripristinare e stampare sono serializzati da un'unica serratura.
#pragma once

#include <functional>
#include <iosfwd>
#include <string_view>

namespace sistema {

// Da chiamare per prima cosa in ogni main. Su Windows mette la console (se c'è) in
// UTF-8 per chi scrive byte direttamente; su POSIX ignora SIGPIPE, così un lettore che
// chiude il tubo (`... | head -1`) non uccide il programma: la scrittura fallisce e
// viene ingoiata come ogni altra. Non fallisce.
void prepara_console();

// Stampa `riga` seguita da "\n" sulla destinazione attiva, in una sola scrittura.
void stampa(std::string_view riga);

// Scrive `testo` così com'è (senza aggiungere "\n") sulla destinazione attiva.
// Un testo vuoto non produce alcuna scrittura.
void scrivi(std::string_view testo);

// Stampa `riga` seguita da "\n" sull'uscita standard vera del processo, anche mentre
// una deviazione è attiva: è la strada del registro della finestra quando non c'è
// una finestra, che non deve ricadere nel proprio flusso di cattura.
void stampa_originale(std::string_view riga);

// Stampa `riga` seguita da "\n" sull'errore standard vero del processo (mai deviato),
// con le stesse regole di conversione dell'uscita.
void stampa_errore(std::string_view riga);

// Vero quando il processo ha un errore standard su cui scrivere (una console, un tubo, un
// file): un programma a finestre avviato con un doppio clic non ne ha, e allora chi deve
// dire un guasto lo mostra in una casella. Dopo prepara_console(). Non lancia.
bool errore_standard_presente();

// Finché vive, ogni stampa()/scrivi() del processo (di qualunque filo) va alla
// destinazione data invece che all'uscita standard. Le deviazioni si annidano: quella
// creata per ultima e ancora viva riceve le righe; distruggerla ripristina la
// precedente, anche se le distruzioni non seguono l'ordine inverso delle creazioni.
//
// La destinazione riceve ogni scrittura intera, in UTF-8, con il suo "\n" finale
// quando viene da stampa(). Un'eccezione che ne esce è ingoiata. Se la destinazione
// stessa stampa, quelle righe vanno all'uscita standard vera (nessuna ricorsione).
// Chi usa il costruttore con lo std::ostream garantisce che il flusso viva più della
// deviazione.
class DeviaUscita {
  public:
    using Destinazione = std::function<void(std::string_view)>;

    explicit DeviaUscita(Destinazione destinazione);
    explicit DeviaUscita(std::ostream& flusso);
    ~DeviaUscita();

    DeviaUscita(const DeviaUscita&) = delete;
    DeviaUscita& operator=(const DeviaUscita&) = delete;

  private:
    Destinazione destinazione_;
};

}  // namespace sistema
