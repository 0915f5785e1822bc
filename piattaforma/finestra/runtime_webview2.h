// La regola che trova il runtime WebView2 installato: scritta qui una volta sola, usata
// da motore() (finestra_win32.cpp) e dalle sue prove. La decisione (scegli_runtime) non
// tocca il sistema e si prova anche su Linux; la raccolta delle dichiarazioni
// (trova_runtime) c'è solo su Windows.
//
// La regola, nell'ordine:
//  1. Sostituti, che vincono su tutto il resto: il valore di criterio
//     Software\Policies\Microsoft\Edge\WebView2\BrowserExecutableFolder, sotto
//     HKEY_LOCAL_MACHINE e poi sotto HKEY_CURRENT_USER (un valore che porta il nome del
//     file di questo programma, per esempio "MARVOLEN-ITA.exe", e se manca il valore
//     "*", che vale per ogni programma), poi la variabile d'ambiente
//     WEBVIEW2_BROWSER_EXECUTABLE_FOLDER. Il primo non vuoto dà la cartella del runtime
//     (anche uno a versione fissa); un percorso relativo vale dalla cartella del
//     programma. Il sostituto si prende com'è, senza guardare versione né libreria: chi
//     lo ha messo vuole quello, e se la libreria non c'è il guasto lo dice (motore()
//     non si carica e nomina il percorso) invece di ripiegare in silenzio su un altro.
//  2. Le dichiarazioni di EdgeUpdate per il runtime "evergreen", il cui GUID è
//     {F3017226-FE2A-4295-8BDF-00C3A9A7E4C5}, sotto HKEY_LOCAL_MACHINE (installazione
//     per la macchina) e sotto HKEY_CURRENT_USER (per il solo utente), ciascuna in
//     ognuna delle tre viste del registro (sistema::leggi_registro_in_ogni_vista):
//       - Software\Microsoft\EdgeUpdate\Clients\{GUID}: `pv` è la versione ("a.b.c.d")
//         e `location` la cartella dell'applicazione; la cartella del runtime è
//         <location>\<pv>. Letti nella stessa vista.
//       - Software\Microsoft\EdgeUpdate\ClientState\{GUID}: `EBWebView` è già la
//         cartella del runtime, che finisce con la versione
//         (...\EdgeWebView\Application\120.0.2210.91); se il suo ultimo nome non è una
//         versione, vale il `pv` della stessa chiave e vista.
//     Una dichiarazione conta se la sua versione è di quattro numeri decimali e non più
//     vecchia di VERSIONE_MINIMA (quindi non "0.0.0.0", il segno che lascia una
//     disinstallazione o un aggiornamento per un altro utente) e se la libreria
//     <cartella del runtime>\EBWebView\<architettura>\EmbeddedBrowserWebView.dll c'è,
//     con l'architettura di questo programma (x64, x86 o arm64). Fra quelle che contano
//     vince la versione più alta; a pari versione, la prima letta (la macchina prima
//     dell'utente, Clients prima di ClientState).
//  3. Solo se nessuna dichiarazione conta: le cartelle dove l'installatore di Microsoft
//     mette il runtime, %ProgramFiles(x86)%, %ProgramFiles% e %LOCALAPPDATA% seguite da
//     Microsoft\EdgeWebView\Application\<versione>; con le stesse condizioni del passo
//     2, vince la versione più alta.
//
// Avviare il runtime è poi compito di motore() e di crea(): motore() carica la libreria
// trovata e ne prende l'ingresso che crea l'ambiente (webview2::INGRESSO_AMBIENTE); crea()
// lo chiama con la cartella dei dati della vista web (cartella_dati_vista()).
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace finestra::webview2 {

using Versione = std::array<std::uint32_t, 4>;

// La versione più vecchia che lo strato accetta: la prima versione stabile del runtime,
// che ha tutte le interfacce che lo strato chiama.
inline constexpr Versione VERSIONE_MINIMA{86, 0, 616, 0};

inline constexpr std::string_view GUID_RUNTIME = "{F3017226-FE2A-4295-8BDF-00C3A9A7E4C5}";
inline constexpr std::string_view CHIAVE_CLIENT =
    "Software\\Microsoft\\EdgeUpdate\\Clients\\{F3017226-FE2A-4295-8BDF-00C3A9A7E4C5}";
inline constexpr std::string_view CHIAVE_STATO_CLIENT =
    "Software\\Microsoft\\EdgeUpdate\\ClientState\\{F3017226-FE2A-4295-8BDF-00C3A9A7E4C5}";
inline constexpr std::string_view CHIAVE_CRITERIO =
    "Software\\Policies\\Microsoft\\Edge\\WebView2\\BrowserExecutableFolder";
inline constexpr std::string_view VARIABILE_SOSTITUTO = "WEBVIEW2_BROWSER_EXECUTABLE_FOLDER";

// "a.b.c.d" con quattro numeri decimali (ognuno di al più nove cifre, senza segno né
// spazi); nulla per ogni altro testo.
std::optional<Versione> leggi_versione(std::string_view testo);

// Da dove viene una dichiarazione: decide in quale passo della regola conta.
enum class Fonte { sostituto, registro, cartella_nota };

// Una cartella di runtime dichiarata, come il sistema la dà.
struct Dichiarazione {
    Fonte fonte = Fonte::registro;
    std::string origine;  // per le persone: "HKLM Clients", "WEBVIEW2_BROWSER_EXECUTABLE_FOLDER"...
    std::string versione;            // il testo della versione; vuoto per un sostituto
    std::filesystem::path cartella;  // la cartella del runtime (quella che ha EBWebView)
};

struct Runtime {
    std::string versione;            // il testo della versione; vuoto per un sostituto
    std::string origine;             // la dichiarazione che ha vinto
    std::filesystem::path libreria;  // EmbeddedBrowserWebView.dll
};

// La libreria del runtime nella cartella `cartella`, per l'architettura di questo
// programma.
std::filesystem::path libreria_in(const std::filesystem::path& cartella);

// La regola qui sopra sulle dichiarazioni date, nell'ordine in cui sono state lette
// (i sostituti nel loro ordine di precedenza). `libreria_presente` dice se un file
// esiste. Nulla quando nessuna dichiarazione conta. Non tocca il sistema.
std::optional<Runtime> scegli_runtime(
    const std::vector<Dichiarazione>& dichiarazioni,
    const std::function<bool(const std::filesystem::path&)>& libreria_presente);

// Solo su Windows: raccoglie le dichiarazioni di questo processo (criteri, ambiente,
// registro, cartelle note) e applica scegli_runtime. Non lancia.
std::optional<Runtime> trova_runtime();

}  // namespace finestra::webview2
