// Trovare la copia del gioco: la firma strutturale della cartella dei dati, la ricerca
// fra i negozi, accanto al programma e nelle cartelle abituali, e il passaggio fra la
// cartella che l'utente dà, la cartella dei dati e la radice del gioco.
//
// Firma strutturale: il percorso non è vuoto, i tre CONTENITORI sono file regolari
// direttamente in esso e "Managed/Assembly-CSharp.dll" è un file regolare. Il nome della
// cartella e l'eseguibile del gioco non contano. Nulla si apre né si legge.
//
// Le funzioni non tengono stato: ogni chiamata rilegge il registro e il disco. La
// ricerca non fallisce mai nel suo insieme: ogni fonte che non si può usare (nessun
// registro, una chiave o un valore che mancano, una cartella che non si elenca, un
// file dei negozi che non si apre, non è UTF-8, non è JSON o ha un'altra forma) si
// salta.
//
// Ordine dei candidati di trova_gioco (ognuno è provato con la firma, il primo che
// passa vince):
//   1. per ogni libreria di Steam L (_librerie_steam, in ordine), per ogni voce N di
//      L/steamapps/common in ordine di punti di codice: L/steamapps/common/N/MARVOLEN_Data;
//   2. per ogni luogo d'installazione di Epic P (_installazioni_epic): P/MARVOLEN_Data;
//   3. la cartella del programma F (cartella dell'eseguibile): F/MARVOLEN_Data, poi F;
//   4. solo dove non c'è il registro di Windows (Linux, Steam Deck):
//      4a. le librerie delle cartelle di Steam di Linux (_librerie_steam_linux), come in 1;
//      4b. i luoghi d'installazione di Heroic (_installazioni_heroic): P/MARVOLEN_Data;
//   5. solo se 1-4 non hanno dato nulla, le radici di ripiego (_radici_ripiego), ognuna
//      elencata in ordine di punti di codice: R/N/MARVOLEN_Data, un solo livello sotto.
// L'elenco 1-4 si costruisce tutto prima della prima prova.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "piattaforma/sistema/registro.h"

namespace installer {

// Vero quando `percorso` passa la firma strutturale. Nulla o vuoto: falso.
bool e_cartella_dati(const std::optional<std::filesystem::path>& percorso);

// Il percorso della cartella dei dati della copia trovata (vedi l'ordine in testa), o
// nulla quando nessun candidato passa. Non fallisce per le fonti che non si leggono.
std::optional<std::filesystem::path> trova_gioco();

// La cartella dei dati di `gioco`, che può essere la cartella dei dati stessa (con
// qualunque nome) o la radice del gioco (allora gioco/MARVOLEN_Data). Nulla, vuoto o
// nessuna delle due: nulla.
std::optional<std::filesystem::path> dati_di(const std::optional<std::filesystem::path>& gioco);

// La radice del gioco: la cartella che contiene la cartella dei dati, dal suo percorso
// reso assoluto (quella che il generatore degli alberi vuole).
std::filesystem::path radice_di(const std::filesystem::path& data);

// ---------------------------------------------------------------------------
// Aiuti della ricerca (pubblici per le prove e per i bersagli di fuzz).

// Un valore del registro di Windows: le tre viste nell'ordine 32 bit, 64 bit, nessuna
// vista (sistema::leggi_registro). Nulla dove il registro non c'è.
std::optional<std::string> _registro(sistema::RadiceRegistro radice, std::string_view percorso,
                                     std::string_view valore);

// I percorsi delle righe `"path"` di un testo di libraryfolders.vdf: il testo si legge
// come UTF-8 togliendo le sequenze non valide, le righe finiscono con CR LF, LF o CR. Una
// riga che contiene "path" fra doppi apici e almeno tre doppi apici dà il valore che
// comincia dopo il terzo e finisce al primo doppio apice non preceduto da una barra
// rovesciata (o a fine riga), letto come lo scrive Steam: "\\" è una barra rovesciata,
// "\"" un doppio apice, ogni altra barra rovesciata resta com'è. Nessun'altra struttura
// si interpreta, nulla si toglie se ripetuto. Non fallisce.
std::vector<std::string> _percorsi_vdf(std::string_view testo);

// Le librerie di una cartella di Steam: la cartella stessa, poi i percorsi di
// steamapps/libraryfolders.vdf (_percorsi_vdf). Un file che manca, non è un file, non
// si apre o supera MAX_DIMENSIONE_VDF aggiunge nulla.
std::vector<std::filesystem::path> _librerie_di(const std::filesystem::path& cartella_steam);

// Limite del file libraryfolders.vdf da leggere (uno vero è di qualche KB).
inline constexpr std::uintmax_t MAX_DIMENSIONE_VDF = 64u * 1024 * 1024;

// Le librerie di Steam dal valore SteamPath di HKCU\Software\Valve\Steam: vuoto senza
// registro, senza valore o con un valore vuoto; altrimenti _librerie_di di quel valore.
std::vector<std::filesystem::path> _librerie_steam();

// I luoghi d'installazione di Epic, nell'ordine in cui si scoprono:
//   la cartella dei dati dei programmi è la variabile ProgramData (vuota o non
//   impostata: "C:\ProgramData"; un valore che non è un percorso assoluto, come quel
//   ripiego dove non c'è Windows, si salta);
//   le cartelle dei manifesti: <AppDataPath della chiave
//   HKLM\SOFTWARE\WOW6432Node\Epic Games\EpicGamesLauncher>\Manifests se il valore
//   c'è e non è vuoto, poi
//   <ProgramData>\Epic\EpicGamesLauncher\Data\Manifests; in ognuna, i file che finiscono
//   in ".item" (maiuscole o minuscole) in ordine di punti di codice, ciascuno un oggetto
//   JSON il cui InstallLocation, se è un testo non vuoto, si aggiunge;
//   poi <ProgramData>\Epic\UnrealEngineLauncher\LauncherInstalled.dat: gli elementi di
//   InstallationList, nel loro ordine, con InstallLocation testo non vuoto.
// Un manifesto o un elemento che non è un oggetto, o un InstallLocation che non è un
// testo, si salta come ogni fonte che non si legge.
std::vector<std::filesystem::path> _installazioni_epic();

// Le cartelle di Steam di Linux che esistono, nell'ordine ~/.steam/steam,
// ~/.local/share/Steam, ~/.var/app/com.valvesoftware.Steam/.local/share/Steam,
// ~/snap/steam/common/.local/share/Steam, senza ripetere la stessa cartella vera
// (~/.steam/steam è di solito un collegamento simbolico a una delle altre).
std::vector<std::filesystem::path> _cartelle_steam_linux();

// Le librerie di ogni cartella di _cartelle_steam_linux (_librerie_di), nell'ordine,
// senza ripetere la stessa cartella vera; una libreria che non esiste si tiene (non
// darà candidati).
std::vector<std::filesystem::path> _librerie_steam_linux();

// I luoghi d'installazione del negozio Epic scritti da Heroic (e dal suo legendary) su
// Linux: i file installed.json, nell'ordine
//   $XDG_CONFIG_HOME (o ~/.config)/heroic/legendaryConfig/legendary/installed.json,
//   ~/.var/app/com.heroicgameslauncher.hgl/config/heroic/legendaryConfig/legendary/installed.json,
//   $XDG_CONFIG_HOME (o ~/.config)/legendary/installed.json,
//   ~/.var/app/com.heroicgameslauncher.hgl/config/legendary/installed.json;
// ognuno un oggetto da nome dell'applicazione a un oggetto il cui install_path, se è
// un testo non vuoto, si aggiunge, nell'ordine dei membri. Un file che manca o non si
// legge, e un membro di un'altra forma, si saltano.
std::vector<std::filesystem::path> _installazioni_heroic();

// I candidati dei passi 1-4 (vedi in testa), nell'ordine in cui si provano.
std::vector<std::filesystem::path> _candidati();

// Le radici di ripiego che esistono come cartelle, nell'ordine: Desktop e Downloads
// della cartella dell'utente, ~/Games (solo dove non c'è il registro di Windows),
// "C:\Games", "C:\GOG Games", <ProgramFiles>\Epic Games, <ProgramFiles>,
// <ProgramFiles(x86)>. Una variabile non impostata conta come vuota; una radice vuota,
// non assoluta (come "C:\Games" fuori da Windows) o che non è una cartella si toglie.
std::vector<std::filesystem::path> _radici_ripiego();

}  // namespace installer
