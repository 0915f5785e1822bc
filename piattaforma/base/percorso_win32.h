// Il percorso nella forma che le chiamate W di Windows accettano. Solo per i sorgenti
// _win32 della base e di piattaforma/sistema.
#pragma once

#include <filesystem>
#include <string>

namespace sistema::win32 {

// forma_lunga(percorso) come testo per le chiamate W (percorso.h dice quale forma).
std::wstring nativo(const std::filesystem::path& percorso);

}  // namespace sistema::win32
