// L'unico posto dove un percorso diventa testo UTF-8 e viceversa.
//
// Il programma tiene i testi in UTF-8 (std::string). Su Windows i percorsi sono UTF-16
// e la conversione implicita di std::filesystem::path userebbe la code page; su POSIX
// i percorsi sono byte e li trattiamo come UTF-8. Tutto il resto del programma passa
// di qui invece di chiamare path::string() o di costruire un path da un std::string.
//
// Sta nella base (spazio di nomi `sistema`) perché la libreria degli asset e il
// generatore, che stanno sotto piattaforma/sistema, aprono file anche loro. Da sopra la
// base si include piattaforma/sistema/percorso.h.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace sistema {

// Il percorso come testo UTF-8, con i separatori nativi ("\" su Windows).
// Su Windows un surrogato spaiato in un nome diventa U+FFFD. Non fallisce.
std::string percorso_utf8(const std::filesystem::path& percorso);

// Il percorso scritto nel testo UTF-8 `testo`. Su Windows una sequenza UTF-8 non valida
// diventa U+FFFD (un percorso così non esiste: lo dirà chi prova ad aprirlo); su POSIX
// i byte passano come sono. Non fallisce.
std::filesystem::path percorso_da_utf8(std::string_view testo);

// La forma del percorso che riceve ogni chiamata di file del sistema (le W di Windows e
// le domande di voci.h). Su Windows: assoluta (rispetto alla cartella corrente, come la
// risolve Windows stesso), con soli "\", senza parti "." e "..", con il prefisso "\\?\"
// ("\\?\UNC\server\..." per una condivisione di rete), così che nessuna chiamata si
// fermi ai 260 caratteri di MAX_PATH; un percorso che ha già un prefisso di dispositivo
// ("\\?\", "\\.\") resta com'è. Su POSIX il percorso com'è. Il vuoto resta vuoto.
// Non si mostra mai: messaggi, pagina e installer.log nominano il percorso del giocatore.
// Non lancia per percorsi che non esistono (non tocca il disco); std::bad_alloc passa.
std::filesystem::path forma_lunga(const std::filesystem::path& percorso);

}  // namespace sistema
