// Gli argomenti della riga di comando in UTF-8.
#pragma once

#include <string>
#include <vector>

namespace sistema {

// Gli argomenti del processo senza il nome del programma, in UTF-8. Su Windows si
// rileggono dalla riga di comando UTF-16 del processo (argc e argv sono ignorati),
// così un percorso con lettere fuori dalla code page arriva intero; su POSIX sono
// argv[1..argc) come sono.
std::vector<std::string> argomenti(int argc, char** argv);

}  // namespace sistema
