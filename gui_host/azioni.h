// L'oggetto ponte che la pagina chiama, il record dello stato del gioco e l'esecuzione
// delle azioni ("installa", "reinstalla", "disinstalla").
//
// Il record dello stato (dieci membri, sempre in quest'ordine): nome, sviluppatore,
// versione, immagine (indirizzo data: o null), registro (percorso di installer.log),
// testi, percorso (la cartella del gioco attuale o null), mancante, stato
// ("installata", "da_reinstallare", "aggiornabile" o "non"), diritti (null quando si può
// scrivere nella cartella del gioco o l'adattatore non sa dirlo; altrimenti {"messaggio":
// il testo italiano dell'adattatore, "amministratore": vero quando il riavvio come
// amministratore basterebbe}). Si costruisce di nuovo dal disco a ogni richiesta. Lo stato
// viene dal marcatore (gui.json, "marcatore_installata") e dal giudizio dell'adattatore
// (controlla_gioco), chiesto sempre: con il marcatore, un avviso che dice "dopo
// l'installazione" dà "da_reinstallare" (il gioco è stato aggiornato e i suoi file non
// portano più la traduzione) e uno che dice "non e' piu' installata" toglie lo stato
// "installata"; senza, un avviso che parla di aggiornamento (o di file che "non sono
// quelli") dà "aggiornabile".
//
// Il record dell'esito: ok, messaggio (un frammento HTML che la pagina mostra) e, per
// le azioni chiamate dalla pagina, registro.
#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "gui_host/stato.h"

namespace gui_host {

// L'oggetto ponte. Non ha membri dati, di proposito: lo strato della finestra lo
// pubblica alla pagina percorrendone i membri, e tutto lo stato vive nello stato del
// processo (stato.h).
class Api {
  public:
    // Il record dello stato. Se nessuna cartella del gioco è nota, la cerca prima con
    // trova_gioco dell'adattatore. Un guasto di trova_gioco, o una configurazione senza
    // "nome" (o senza "marcatore_installata" per una cartella che esiste), esce come
    // eccezione: la chiamata fallisce e la pagina non riceve un record.
    Json info() const;

    // Apre il dialogo della finestra; con una cartella scelta la rende quella attuale e
    // dà il record dello stato, altrimenti null (la cartella resta quella di prima).
    // Un dialogo che non si apre vale come annullato.
    Json scegli_cartella() const;

    // Apre l'indirizzo nel browser predefinito, solo se è un indirizzo http: o https:
    // (ogni altro testo consegnato al sistema aprirebbe file o lancerebbe programmi).
    // Sempre vero; non registra nulla.
    bool apri(std::string_view url) const;

    // Esegue l'azione su un filo di lavoro e aspetta che finisca: apre una sezione del
    // registro, la chiude con l'esito e dà l'esito con "registro". Non lancia.
    Json esegui(std::string_view azione) const;
};

// Una chiamata della pagina per nome, con gli argomenti come elenco JSON: "info",
// "scegli_cartella", "esegui" (un argomento: "installa", "reinstalla" o "disinstalla")
// "apri" (un argomento: l'indirizzo) e "amministratore" (nessun argomento: il riavvio
// come amministratore, amministratore.h). Dà il risultato da rimandare alla pagina.
// Un'operazione o un argomento sconosciuti sono un ErroreValore (la chiamata della
// pagina fallisce e non succede nulla); un guasto dell'operazione esce com'è.
Json chiama(std::string_view operazione, const Json& argomenti);

// Aspetta che finisca ogni azione avviata da Api::esegui, con la chiusura della sua
// sezione di installer.log: chi chiude il programma dopo la finestra la chiama, così
// una scrittura del gioco in corso non si tronca. Ritorna subito se non ce n'è.
void aspetta_azioni();

// Il record dello stato dallo stato del processo.
Json _stato();

// Esegue una sola azione sul filo che chiama e dà l'esito senza "registro". I guasti
// dell'adattatore non sono catturati qui.
Json _lavora(std::string_view azione);

// Esegue `lavoro` e ne dà l'esito; un guasto che ne esce non esce di qui: il suo tipo e
// il resoconto vanno nel registro (righe "err") e l'esito è quello del guasto imprevisto
// ("imprevisto"), o dell'interruzione per ciò che non è un std::exception. `imprevisto`
// (se c'è) dice se è andata così. Un lavoro che non dà esito dà nulla.
std::optional<Json> _senza_fughe(const std::function<std::optional<Json>()>& lavoro,
                                 bool* imprevisto = nullptr);

// L'azione recitata della modalità dimostrativa: righe con le loro pause, nessun file.
Json _demo(std::string_view azione);

// I due messaggi composti.
std::string _fatto();
std::string _interrotto();

// Il testo d'errore di un adattatore reso sicuro dentro un frammento HTML: & < > " '
// diventano entità; gli a capo restano.
std::string html_sicuro(std::string_view testo);

// Il cuore di Api::esegui con il lavoro dato: un lavoro che finisce senza esito
// (nulla) dà il messaggio "interrotto". Per le prove.
Json _esegui_con(std::string_view azione, const std::function<std::optional<Json>()>& lavoro);

// Il modo in cui apri consegna un indirizzo al sistema (per le prove). Vuoto = quello
// vero.
void imposta_apertura_indirizzi(std::function<void(std::string_view)> apertura);

// La pausa dopo ogni riga dell'azione recitata (0,45 s; per le prove).
void imposta_pausa_demo(std::chrono::milliseconds pausa);

}  // namespace gui_host
