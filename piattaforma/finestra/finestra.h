// Lo strato della finestra: una finestra con una vista web, il ponte fra lo script della
// pagina e il programma, il dialogo di scelta di una cartella e la casella di messaggio.
// Un'implementazione per piattaforma, divisa per file (finestra_gtk.cpp con GTK 3 e
// WebKitGTK 4.1 caricati a tempo di esecuzione, finestra_win32.cpp con WebView2).
//
// Fili: crea() ed esegui_ciclo() girano sul filo principale, che resta nel ciclo degli
// eventi finché la finestra è aperta. esegui_script(), scegli_cartella() e chiudi() si
// possono chiamare da qualunque filo: lo strato li porta sul filo della finestra.
// Le chiamate del ponte arrivano al programma ciascuna su un filo proprio, mai su quello
// della finestra, così una chiamata lunga (un'installazione) non la blocca.
//
// Sicurezza: la vista web resta sulla pagina che ha ricevuto come testo. Ogni navigazione
// verso un altro indirizzo è rifiutata; se è un collegamento http(s) che la persona ha
// cliccato, l'indirizzo va a Opzioni::apri_esterno. Finestre nuove e pop-up sono
// rifiutati. Così nessun altro contenuto raggiunge il ponte.
#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace finestra {

// Il verdetto dello strato sul motore web, raggiunto una volta per processo.
struct Motore {
    // Falso quando lo strato non si carica (librerie mancanti, nessun display, COM che
    // non parte): allora `guasto` dice in poche parole che cosa è mancato, in italiano e
    // con parole di chi gioca, perché la shell lo mette nel testo "motore_rotto" al posto
    // di %s (per esempio "mancano le librerie GTK 3 e WebKitGTK 4.1 che la disegnano (il
    // pacchetto libwebkit2gtk-4.1-0): ..." o "non c'e' uno schermo su cui mostrarla").
    bool caricato = false;
    std::string guasto;
    // Il motore che lo strato ha scelto: "edgechromium" per WebView2 su Windows,
    // "webkitgtk" su Linux; vuoto quando non ce n'è nessuno (per esempio nessun runtime
    // WebView2 installato).
    std::string renderer;
};

// Carica lo strato (la prima volta) e dà il suo verdetto. Non lancia. La prima chiamata
// avviene sul filo principale, prima di ogni altro filo (su Linux inizializza GTK e, se
// l'ambiente non dice altro, imposta WEBKIT_DISABLE_DMABUF_RENDERER=1: senza
// accelerazione grafica il disegno per buffer DMA lascerebbe la finestra vuota).
Motore motore();

// Una chiamata del ponte: il nome dell'operazione e i suoi argomenti come testo JSON
// (un array). Dà il risultato come testo JSON, che la Promise della pagina riceve già
// decodificato. Un'eccezione rifiuta la Promise con un Error che porta il messaggio.
// La chiamata avviene su un filo proprio.
using Ponte =
    std::function<std::string(const std::string& operazione, const std::string& argomenti_json)>;

struct Opzioni {
    std::string titolo;
    // Il testo HTML della pagina (UTF-8): non un indirizzo di file.
    std::string html;
    // La misura dell'interno, dove sta la pagina, in pixel indipendenti dallo schermo
    // (DIP, 96 per pollice): su uno schermo al 150 % la finestra ha 1,5 volte tanti pixel.
    // Si apre al centro dello schermo dove sta il cursore.
    int larghezza = 660;
    int altezza = 760;
    std::string sfondo = "#0d0917";
    // Il nome dell'oggetto del ponte nella pagina (window.<nome>) e le sue operazioni:
    // ciascuna diventa una funzione che dà una Promise.
    std::string nome_ponte = "ponte";
    std::vector<std::string> operazioni;
    Ponte ponte;
    // Riceve un indirizzo http(s) su cui la persona ha cliccato nella pagina. Chiamata sul
    // filo della finestra; deve solo consegnarlo (non bloccare).
    std::function<void(const std::string& indirizzo)> apri_esterno;
    // Strumenti di sviluppo e menu contestuale: spenti nel programma per i giocatori.
    bool strumenti_sviluppo = false;
    // Dove il motore web tiene i suoi dati (profilo, cache), creata se manca; vuota: una
    // cartella per programma fra i file temporanei. Solo su Windows (WebView2).
    std::filesystem::path cartella_dati;
    // Quanto la finestra aspetta, da quando appare, che la pagina sia caricata (la prima
    // navigazione compiuta con successo). Allo scadere si chiude da sé, esegui_ciclo()
    // ritorna e pagina_mai_arrivata() lo dice: una finestra vuota non resta davanti alla
    // persona. Zero: nessun limite. Solo su Windows, dove un runtime WebView2 che parte
    // ma non disegna lascia la finestra vuota.
    std::chrono::milliseconds attesa_pagina{0};
};

// Crea la finestra (la sola del processo) e la mostra. Sul filo principale. Su Windows,
// quando l'ambiente o il controllore di WebView2 non si creano, lascia tutto e riprova una
// volta con un ambiente nuovo (non quando il runtime risponde che lo stato non è valido:
// lì riprovare non cambia nulla).
// Un guasto è un ErroreSistema o un ErroreValore con un testo italiano; su Windows porta
// l'HRESULT (e quello del primo tentativo, se c'è stato un secondo).
// REQUIRES: motore().caricato, e nessuna finestra creata prima.
void crea(const Opzioni& opzioni);

// Gira il ciclo degli eventi finché la finestra non si chiude. Sul filo principale.
void esegui_ciclo();

// Vero da quando crea() è riuscita finché la finestra non si chiude.
bool aperta();

// Vero quando la finestra si è chiusa da sé perché la pagina non si è caricata entro
// Opzioni::attesa_pagina: la persona non ha visto nulla. Sul filo principale, dopo
// esegui_ciclo(). Sempre falso dove Opzioni::attesa_pagina non vale (Linux).
bool pagina_mai_arrivata();

// Affida `script` alla pagina della finestra aperta, da qualunque filo, senza aspettare
// che giri. I copioni girano nell'ordine in cui arrivano, e solo quando la pagina è
// caricata: uno affidato prima aspetta. Falso se nessuna finestra è aperta. Non lancia.
bool esegui_script(const std::string& script);

// Apre il dialogo di scelta di una cartella sopra la finestra e aspetta la scelta. Da
// qualunque filo tranne quello della finestra. Dà le cartelle scelte (UTF-8), vuoto se la
// persona ha annullato. Un guasto nell'aprirlo è un ErroreSistema.
std::vector<std::string> scegli_cartella(const std::string& titolo);

// Chiede alla finestra di chiudersi, da qualunque filo; esegui_ciclo() poi ritorna.
void chiudi();

// Le risposte della casella di messaggio.
constexpr int RISPOSTA_NESSUNA = 0;
constexpr int RISPOSTA_SI = 6;
constexpr int RISPOSTA_NO = 7;
// Lo stile della casella d'avviso: Sì e No con l'icona di avvertimento.
constexpr unsigned STILE_SI_NO_AVVISO = 52;
// Lo stile della casella di un errore: solo OK, con l'icona d'errore.
constexpr unsigned STILE_ERRORE = 16;

// Mostra la casella di messaggio di sistema senza finestra padre e aspetta la risposta
// (MessageBoxW su Windows; un dialogo GTK su Linux). Dà RISPOSTA_NESSUNA quando la
// casella non si può mostrare. Non lancia.
int casella_messaggio(const std::string& testo, const std::string& titolo, unsigned stile);

// Mostra l'errore di un avvio non riuscito a chi non ha un terminale che lo mostri (un
// doppio clic), e aspetta che lo chiuda: su Windows la casella d'errore, quando il
// processo non ha un errore standard; su Linux, quando nessun flusso standard è un
// terminale e c'è uno schermo, l'avviso di kdialog, zenity o xmessage. Altrimenti nulla:
// la riga sull'errore standard basta. Non lancia.
void mostra_errore_avvio(const std::string& testo, const std::string& titolo);

// Lo stile della casella di un'informazione: solo OK, con l'icona delle informazioni.
constexpr unsigned STILE_INFORMAZIONE = 64;

// Per una seconda istanza del programma, avviata mentre la prima è aperta: porta davanti
// la finestra della prima e dà vero quando la trova (Windows: per la classe della finestra
// di questo strato e il titolo `titolo_finestra`, o per la sola classe quando il titolo è
// vuoto; ripristinata se era ridotta a icona; su Linux portare davanti la
// finestra di un altro processo non si fa in modo affidabile, e non si prova). Quando non
// la trova mostra `testo` a chi non ha un terminale che lo mostri, come
// mostra_errore_avvio ma con la casella delle informazioni, e dà falso. Non lancia.
bool porta_davanti_istanza_aperta(const std::string& testo, const std::string& titolo,
                                  const std::string& titolo_finestra);

}  // namespace finestra
