// Il fine riga dei file di testo della piattaforma: CR LF su Windows, LF altrove. Per i
// file che si scrivono "come testo" (il marcatore d'installazione), che un utente apre
// con l'editor del suo sistema.
#pragma once

#include <string_view>

namespace sistema {

#ifdef _WIN32
inline constexpr std::string_view FINE_RIGA = "\r\n";
#else
inline constexpr std::string_view FINE_RIGA = "\n";
#endif

}  // namespace sistema
