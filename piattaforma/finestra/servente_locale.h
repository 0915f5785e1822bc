// La pagina nel browser della persona, quando la finestra non si può aprire (Linux senza
// WebKitGTK, per esempio una Steam Deck; Windows senza un WebView2 che funzioni, wine o
// Proton): un piccolo servente HTTP su 127.0.0.1, a una
// porta libera, che dà la stessa pagina e le stesse operazioni del ponte, e il registro
// dal vivo come eventi inviati dal servente (text/event-stream).
//
// Che cosa risponde, e a chi. Ogni processo della macchina e ogni pagina web che la
// persona visita possono raggiungere una porta di 127.0.0.1, quindi:
//   - ascolta solo su 127.0.0.1, con socket che nessun programma avviato dall'installatore
//     (il browser, l'apritore) eredita: chiusi all'esecuzione su POSIX (SOCK_CLOEXEC,
//     accept4), non ereditabili su Windows (WSA_FLAG_NO_HANDLE_INHERIT, e
//     SetHandleInformation subito dopo accept), anche quando un programma parte chiedendo
//     di ereditare tutto; su Windows la porta è esclusiva (SO_EXCLUSIVEADDRUSE);
//   - l'indirizzo da aprire porta un gettone casuale di 256 bit (?k=...), buono una volta
//     sola: la prima richiesta che lo presenta riceve la pagina con dentro il segreto
//     della pagina (256 bit, in un <meta>) e un cookie di sessione (altri 256 bit,
//     HttpOnly, SameSite=Strict, il nome con la porta); la pagina toglie il gettone dalla
//     barra e dalla cronologia e tiene il segreto in memoria e nel sessionStorage della
//     sua scheda. Il flusso degli eventi e il ponte vogliono il cookie e il segreto
//     nell'intestazione X-Marvolen-Segreto: il cookie, che un browser manda anche alle
//     altre porte di 127.0.0.1, da solo non basta; ricaricare "/" con il solo cookie dà la
//     pagina senza il segreto. Senza, 403 e nulla gira;
//   - Host, Origin, Sec-Fetch-Site, i cammini, i metodi e il tipo application/json come
//     in politica_servente.h, decisi sulle sole intestazioni prima di leggere un corpo;
//   - ogni risposta vieta di essere incorniciata (X-Frame-Options DENY e
//     frame-ancestors 'none') e di essere conservata (no-store);
//   - ogni lettura ha un limite (politica_servente.h): intestazioni 8 KiB, estensioni dei
//     pezzi e intestazioni finali comprese, corpo 64 KiB, memoria per connessione 12 KiB;
//   - una connessione nuova è anonima finché una sua richiesta non è accolta: ha 3
//     secondi per mandarla, e delle anonime ne restano al più 16 (la più vecchia lascia il
//     posto); quelle della pagina sono al più 32, con 10 secondi per ogni richiesta;
//   - una pagina alla volta: il flusso degli eventi di una pagina nuova (un ricaricamento)
//     prende il posto di quello di prima, che riceve l'evento "sostituita" e si chiude;
//     le chiamate del ponte portano il numero della pagina (X-Marvolen-Pagina) e quelle
//     di una pagina sostituita ricevono 409.
//
// Il registro dal vivo: ogni riga ha un numero di sequenza crescente e resta nel servente
// (le ultime RIGHE_TENUTE). Il flusso manda le righe in ordine come "id: N"; un flusso che
// riprende (Last-Event-ID) riceve quelle dopo N, una pagina nuova tutte quelle tenute.
//
// Fili: il costruttore apre la porta e avvia il filo che accetta le connessioni; ogni
// connessione ha un filo suo (una chiamata lunga del ponte, un'installazione, non ferma
// le altre). aggiungi_riga e ferma si chiamano da qualunque filo.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "piattaforma/finestra/finestra.h"

namespace finestra {

inline constexpr std::size_t RIGHE_TENUTE = 5000;

struct OpzioniServente {
    // Il testo HTML della pagina (UTF-8).
    std::string html;
    // Le operazioni del ponte che la pagina può chiamare, e chi risponde (come per la
    // finestra: argomenti e risultato come testo JSON; un'eccezione è un rifiuto).
    std::vector<std::string> operazioni;
    Ponte ponte;
    // Falso quando sulla macchina non c'è un dialogo per scegliere una cartella: la
    // pagina lo sa dal primo evento e offre il campo in cui scrivere il percorso.
    bool dialogo_cartella = true;
    // Quanto la pagina può mancare (nessun flusso di eventi aperto) prima che
    // aspetta_fine ritorni.
    std::chrono::milliseconds assenza_massima{std::chrono::seconds(8)};
    // Quanto si aspetta, dall'apertura, una pagina che non viene mai (il browser non è
    // partito, l'indirizzo non è stato incollato) prima che aspetta_fine ritorni.
    std::chrono::milliseconds attesa_prima_pagina{std::chrono::minutes(5)};
    // Ctrl+C (SIGINT) e SIGTERM su POSIX, Ctrl+C, Ctrl+Break e la chiusura della console
    // su Windows, fanno ritornare aspetta_fine invece di chiudere il processo; un secondo
    // Ctrl+C lo chiude come di solito. Chiudere la console chiude comunque il processo:
    // Windows lascia al programma qualche secondo per finire in ordine.
    bool ferma_con_ctrl_c = false;
};

enum class Fine {
    pagina_chiusa,      // la pagina è venuta ed è mancata per assenza_massima
    pagina_mai_venuta,  // nessuna pagina in attesa_prima_pagina
    interrotto,         // Ctrl+C, SIGTERM, la console chiusa o ferma()
};

class ServenteLocale {
  public:
    // Apre una porta libera su 127.0.0.1 e comincia ad accettare connessioni. Il gettone
    // e il cookie vengono dalla fonte casuale del sistema (segreto_esadecimale). Un guasto
    // è un ErroreSistema.
    explicit ServenteLocale(OpzioniServente opzioni);
    // Smette di accettare, chiude le connessioni aperte e aspetta (al più qualche
    // secondo) i loro fili.
    ~ServenteLocale();
    ServenteLocale(const ServenteLocale&) = delete;
    ServenteLocale& operator=(const ServenteLocale&) = delete;

    std::uint16_t porta() const;
    // L'indirizzo da aprire: http://127.0.0.1:PORTA/?k=GETTONE.
    std::string indirizzo() const;

    // Manda una riga al registro dal vivo (`classe` "err" per le righe d'errore, o
    // nulla). Non lancia.
    void aggiungi_riga(const std::string& riga, const std::optional<std::string>& classe);

    // Aspetta che la pagina sia venuta e poi mancata per assenza_massima, che nessuna
    // pagina sia venuta in attesa_prima_pagina, o che il servente sia fermato.
    Fine aspetta_fine();

    // Aspetta al più `limite` che la pagina sia stata caricata (il gettone usato). Vero
    // se lo è; falso allo scadere o quando il servente è fermato.
    bool aspetta_pagina(std::chrono::milliseconds limite);

    // Fa ritornare aspetta_fine con Fine::interrotto. Da qualunque filo.
    void ferma();
    // Vero dopo ferma(), Ctrl+C, SIGTERM o la console chiusa.
    bool fermato() const;

    struct Stato;

  private:
    std::shared_ptr<Stato> s_;
};

// L'indirizzo senza il gettone, da scrivere dove altri possono leggere (installer.log):
// http://127.0.0.1:PORTA/.
std::string indirizzo_senza_gettone(std::uint16_t porta);

// I byte casuali della fonte del sistema (getrandom su Linux, BCryptGenRandom con il
// generatore preferito del sistema su Windows), come cifre esadecimali minuscole: 2 per
// byte. Un guasto è un ErroreSistema.
std::string segreto_esadecimale(std::size_t byte);

}  // namespace finestra
