// La configurazione del gioco (gui.json) e l'adattatore che nomina.
//
// gui.json è un oggetto JSON in UTF-8. Le chiavi lette (le altre si ignorano):
//   nome                 testo; serve a ogni record dello stato
//   sviluppatore         testo
//   versione             testo
//   marcatore_installata testo o elenco di testi: i file che segnano la traduzione installata
//   testi                oggetto, chiave -> testo: i testi visibili sostituiti
//   messaggio_fatto      testo (HTML) dopo un'installazione riuscita
//   slug                 testo: nome della cartella del registro
//   modulo_import        testo: l'adattatore fra quelli che il programma porta con sé
//   installer            percorso: la libreria da cui si carica l'adattatore (in sviluppo)
//   path_extra           elenco di percorsi: dove cercare le librerie dell'adattatore
//   immagine             percorso: l'immagine di testata
//   attesa_finestra      intero da 1 a 600: quanti secondi la finestra aspetta la sua pagina
//                        prima di lasciarla al browser (predefiniti ATTESA_FINESTRA)
// Un percorso relativo vale rispetto alla cartella di gui.json. Per testi,
// messaggio_fatto, slug e immagine un valore vuoto (testo vuoto, oggetto vuoto, null)
// conta come assente. Un valore del tipo sbagliato è un ErroreValore che nomina la
// chiave: meglio fermarsi all'avvio che sbagliare più tardi davanti all'utente.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "gui_host/stato.h"
#include "installa_gui/contratto.h"

namespace gui_host {

// Limiti a ciò che si legge dal disco all'avvio.
inline constexpr std::uintmax_t MASSIMO_CONFIG = std::uintmax_t{4} << 20;
inline constexpr std::uintmax_t MASSIMO_IMMAGINE = std::uintmax_t{8} << 20;

// Quanti secondi la finestra aspetta che la pagina sia caricata, se gui.json non dice
// altro: una partenza lenta del runtime (il primo avvio, un disco lento) ci sta.
inline constexpr int ATTESA_FINESTRA = 15;

// Il nome interno sotto cui si carica l'adattatore dell'albero di sviluppo.
inline constexpr std::string_view NOME_ADATTATORE = "installer_gioco";

// Legge `percorso_config` e controlla i tipi delle chiavi note; i percorsi relativi
// valgono rispetto a `base`. Poi risolve l'adattatore: con `impacchettato` per nome
// (modulo_import) fra gli adattatori incorporati, altrimenti dal file che `installer`
// nomina, dopo aver reso cercabili le cartelle di path_extra. Poi prepara l'immagine.
// Riempie adattatore (subito, appena risolto), immagine e configurazione (per ultima).
// Un file mancante o illeggibile: ErroreSistema; non JSON, non un oggetto, una chiave
// del tipo sbagliato, una chiave richiesta che manca, un adattatore che non si trova:
// ErroreValore. Un guasto nel caricare la libreria: ErroreSistema.
void leggi_config(const std::filesystem::path& percorso_config, const std::filesystem::path& base,
                  bool impacchettato);

// Controlla e interpreta il testo di una configurazione (le regole sopra, senza
// toccare il disco). Per leggi_config e per il bersaglio di fuzzing.
Json interpreta_config(std::string_view testo);

// Carica l'adattatore dalla libreria `percorso` sotto il nome `nome` dopo aver messo le
// cartelle `extra_path` in testa a quelle in cui si cercano le sue dipendenze (nell'ordine
// dato, quindi l'ultima finisce prima).
installa_gui::Adattatore carica_modulo(const std::filesystem::path& percorso, std::string_view nome,
                                       const std::vector<std::filesystem::path>& extra_path);

// L'immagine come indirizzo data:, o nulla se il percorso non è un file regolare. Il tipo
// media viene dall'estensione ("image/jpeg" se non è nota). Un file più grande di
// MASSIMO_IMMAGINE: ErroreValore.
std::optional<std::string> immagine_data(const std::filesystem::path& percorso);

// La tabella degli adattatori che il programma porta con sé: l'adattatore di nome `nome`,
// o nulla. Ogni eseguibile ne collega una sua (quella del programma contiene
// installa_gui; quella delle prove un adattatore di prova).
std::optional<installa_gui::Adattatore> adattatore_incorporato(std::string_view nome);

}  // namespace gui_host
