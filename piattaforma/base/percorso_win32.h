// Il percorso nella forma che le chiamate W di Windows accettano. Solo per i sorgenti
// _win32 della base e di piattaforma/sistema.
#pragma once

#include <filesystem>
#include <string>

namespace sistema::win32 {

// Separatori "\" e, per un percorso assoluto troppo lungo per MAX_PATH, il prefisso
// "\\?\" (o "\\?\UNC\" per una condivisione di rete): i programmi senza il manifesto
// longPathAware altrimenti non raggiungono le cartelle profonde.
std::wstring nativo(const std::filesystem::path& percorso);

}  // namespace sistema::win32
