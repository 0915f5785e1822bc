// Conversioni fra UTF-8 (il testo del programma) e UTF-16 (le chiamate W di Windows).
// Solo per i sorgenti _win32 della base e di piattaforma/sistema.
#pragma once

#include <string>
#include <string_view>

namespace sistema::utf16 {

// UTF-8 -> UTF-16. Una sequenza non valida diventa U+FFFD: la conversione non fallisce.
std::wstring da_utf8(std::string_view testo);

// UTF-16 -> UTF-8. Un surrogato spaiato diventa U+FFFD: la conversione non fallisce.
std::string a_utf8(std::wstring_view testo);

}  // namespace sistema::utf16
