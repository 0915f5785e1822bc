// La chiave con cui confrontare due percorsi come li confronta la piattaforma.
#pragma once

#include <filesystem>
#include <string>

namespace sistema {

// Il percorso reso assoluto e normalizzato (niente "." e "..", niente separatore
// finale), in UTF-8; su Windows anche in minuscolo e con le barre rovesciate, perché
// lì "C:/Giochi/X/" e "c:\giochi\x" sono la stessa cartella. Non tocca il disco
// oltre alla cartella corrente, non segue collegamenti, non fallisce.
std::string chiave_percorso(const std::filesystem::path& percorso);

}  // namespace sistema
