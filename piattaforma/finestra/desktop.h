// Ciò che il desktop offre a un programma senza finestra propria: il browser della
// persona, il dialogo per scegliere una cartella e quello che mostra un avviso.
//
// Su Linux (desktop_posix.cpp) ogni programma si lancia con posix_spawnp e un elenco di
// argomenti, mai attraverso una shell: nessun testo (un indirizzo, un titolo) può
// diventare un comando. E parte con i soli flussi standard: ogni altro descrittore del
// processo si chiude nel figlio. Su Windows (desktop_win32.cpp) il browser si apre con
// ShellExecuteW sul file, il dialogo è quello della shell (IFileOpenDialog) e l'avviso una
// casella di messaggio: nessuna riga di comando.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace finestra {

// ---------------------------------------------------------------------------
// Su entrambe le piattaforme.

// Apre il file `file` (una pagina HTML) nel browser della persona, senza aspettarlo: su
// Linux il suo indirizzo file:// con apri_nel_browser_utente, su Windows il file stesso con
// ShellExecuteExW (il programma associato alle pagine HTML; dove l'estensione non ne ha,
// come in un prefisso di wine appena fatto, quello della classe "htmlfile"), senza
// finestre della shell se non va. Dà il modo partito (il nome del programma, o
// "ShellExecute"), o nulla se niente è partito. Non lancia.
std::optional<std::string> apri_file_nel_browser(const std::filesystem::path& file);

// Vero quando sulla macchina c'è un dialogo per scegliere una cartella (su Windows sempre).
bool dialogo_cartella_presente();

// Apre il dialogo per scegliere una cartella con il titolo dato, a partire dalla cartella
// dell'utente, e aspetta la scelta (su Windows quello della shell, su un filo suo, sopra il
// browser). Da qualunque filo. Dà la cartella scelta (un
// elemento) o vuoto se la persona ha annullato. Nessun dialogo sulla macchina o un
// dialogo che non parte: ErroreSistema.
std::vector<std::string> scegli_cartella_desktop(const std::string& titolo);

// Una cartella privata per i file che portano un segreto. Su Linux 0700, in
// $XDG_RUNTIME_DIR quando c'è (è solo dell'utente e si svuota all'uscita dalla sessione),
// altrimenti nella cartella temporanea, o /tmp se quella non va. Su Windows una cartella
// nuova in %LOCALAPPDATA%\MARVOLEN-ITA (i permessi di serie la lasciano al solo utente,
// al sistema e agli amministratori), o fra i file temporanei dell'utente se quella non va.
// Tolta con quello che contiene alla fine della sua vita. Un guasto nel crearla è un
// ErroreSistema.
class CartellaPrivata {
  public:
    CartellaPrivata();
    ~CartellaPrivata();
    CartellaPrivata(const CartellaPrivata&) = delete;
    CartellaPrivata& operator=(const CartellaPrivata&) = delete;
    const std::filesystem::path& percorso() const { return percorso_; }

  private:
    std::filesystem::path percorso_;
};

// Scrive `contenuto` nel file nuovo `nome` di `cartella`, creato in esclusiva e mai
// attraverso un collegamento (su Linux leggibile solo dall'utente, 0600; su Windows con i
// permessi della cartella privata). Dà il percorso. Un guasto è un ErroreSistema.
std::filesystem::path scrivi_file_privato(const std::filesystem::path& cartella,
                                          const std::string& nome, const std::string& contenuto);

// La pagina che porta il browser a `indirizzo` (un rimando immediato, e un collegamento
// da cliccare dove il rimando è spento). Chi la apre riceve l'indirizzo senza che questo
// compaia fra gli argomenti di nessun processo.
// REQUIRES: `indirizzo` fatto solo di caratteri che non chiedono escape in HTML (come
// quello del servente: cifre, lettere, ":/?=.").
std::string pagina_di_inoltro(const std::string& indirizzo);

// Mostra `testo` in un avviso del desktop in cui si può selezionare e copiare. Su Linux
// il testo va in un file privato di `cartella` (così nessun segreto finisce fra gli
// argomenti) e il programma di programma_avviso() lo mostra; su Windows una casella di
// messaggio (Ctrl+C ne copia il testo), e `cartella` non serve. Con `aspetta` ritorna
// quando la persona l'ha chiuso; senza, subito. Vero se l'avviso è partito. Non lancia.
bool mostra_avviso_desktop(const std::string& titolo, const std::string& testo,
                           const std::filesystem::path& cartella, bool aspetta);

// ---------------------------------------------------------------------------
// Solo su Linux: le regole dei programmi del desktop, provate senza lanciarli.

// I comandi con cui aprire `indirizzo`, nell'ordine in cui provarli: quelli di $BROWSER
// (separati da ':'; ciascuno diviso agli spazi; "%s" in un argomento diventa l'indirizzo,
// altrimenti l'indirizzo si aggiunge come ultimo argomento), poi xdg-open.
std::vector<std::vector<std::string>> comandi_browser(
    const std::optional<std::string>& variabile_browser, const std::string& indirizzo);

// Apre `indirizzo` con il primo dei comandi_browser che parte, senza aspettarlo. Dà il
// comando partito (il nome del programma), o nulla se nessuno è partito. Non lancia.
std::optional<std::string> apri_nel_browser_utente(const std::string& indirizzo);

// Il programma del dialogo delle cartelle che c'è sulla macchina (kdialog, che il desktop
// KDE della Steam Deck ha, poi zenity), cercato nelle cartelle di PATH, o nulla.
std::optional<std::string> programma_dialogo_cartella();

// L'indirizzo file:// di un percorso assoluto, con i byte fuori da [A-Za-z0-9-._~/] in
// forma %XX.
std::string indirizzo_file(const std::filesystem::path& percorso);

// Il programma che mostra un avviso sulla macchina: kdialog, poi zenity, poi xmessage,
// cercato nelle cartelle di PATH, o nulla.
std::optional<std::string> programma_avviso();

// Il comando con cui `programma` (un percorso dato da programma_avviso) mostra il testo del
// file `file` con il titolo `titolo`: un testo che si può selezionare e copiare.
std::vector<std::string> comando_avviso(const std::string& programma, const std::string& titolo,
                                        const std::filesystem::path& file);

// Vero quando il processo ha un terminale (uno dei flussi standard lo è).
bool terminale_presente();
// Vero quando c'è uno schermo su cui un avviso può comparire ($DISPLAY o
// $WAYLAND_DISPLAY non vuoti).
bool schermo_presente();

}  // namespace finestra
