// Il dialogo di scelta di una cartella su Windows (IFileOpenDialog con FOS_PICKFOLDERS),
// comune alla finestra e alla pagina nel browser.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

namespace finestra {

// Apre il dialogo sopra `genitore` (o senza genitore) e aspetta la scelta. Dà la cartella
// scelta (UTF-8) o vuoto se la persona ha annullato. Un guasto è un ErroreSistema.
// REQUIRES: COM inizializzato come apartment a filo singolo sul filo chiamante.
std::vector<std::string> dialogo_cartella(HWND genitore, const std::wstring& titolo);

}  // namespace finestra
