// Ciò che il processo riceve dall'ambiente: variabili, cartella dell'utente, cartella
// del proprio eseguibile. Testi in UTF-8 su entrambe le piattaforme.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace sistema {

// Il valore della variabile d'ambiente `nome`, o nulla quando non è impostata (una
// variabile impostata al testo vuoto dà il testo vuoto). Su Windows legge l'ambiente
// del processo in UTF-16 (GetEnvironmentVariableW), non la copia della libreria C.
std::optional<std::string> variabile_ambiente(std::string_view nome);

// Imposta la variabile d'ambiente `nome` a `valore`, o la toglie con nulla; vale per
// questo processo e per quelli che lancerà. Un guasto è un ErroreSistema.
void imposta_variabile_ambiente(std::string_view nome, const std::optional<std::string>& valore);

// La cartella dell'utente: HOME su POSIX (se manca, quella del database degli utenti);
// USERPROFILE su Windows (se manca, HOMEDRIVE + HOMEPATH). Un valore vuoto conta come
// mancante. Quando non si trova, ErroreSistema.
std::filesystem::path cartella_utente();

// La cartella in cui un programma tiene i suoi dati di stato (i registri): su POSIX
// $XDG_STATE_HOME quando è un percorso assoluto, altrimenti cartella_utente() /
// ".local/state"; su Windows cartella_utente(). Quando la cartella dell'utente non si
// trova, ErroreSistema.
std::filesystem::path cartella_stato_utente();

// La cartella che contiene l'eseguibile in esecuzione (/proc/self/exe su Linux,
// GetModuleFileNameW su Windows), come percorso assoluto. Un guasto è un ErroreSistema.
std::filesystem::path cartella_programma();

// Vero quando il programma per Windows gira sotto wine (o Proton, che ne è una versione):
// la ntdll di wine esporta wine_get_version, quella di Windows no. Lì il runtime WebView2
// non c'è, o non disegna. Su POSIX sempre falso. Non lancia.
bool sotto_wine();

}  // namespace sistema
