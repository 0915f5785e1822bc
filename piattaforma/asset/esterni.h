// Dove si trova, accanto a un contenitore, il file di un suo riferimento esterno.
//
// Unity scrive gli esterni come percorsi del progetto ("globalgamemanagers.assets",
// "Library/unity default resources", "Resources/unity_builtin_extra"). I file del
// gioco stanno nella stessa cartella del contenitore e si trovano per nome di file;
// le due risorse incorporate del player stanno invece nella sottocartella
// "Resources" della cartella dei dati, e solo lì.
#pragma once

#include <filesystem>
#include <string_view>

namespace asset {

// La sottocartella della cartella dei dati che tiene le risorse incorporate del player.
inline constexpr std::string_view CARTELLA_RISORSE = "Resources";

// Vero se il nome di file dell'esterno `percorso` (l'ultimo componente, con le
// barre rovesciate come barre) è una delle due risorse incorporate del player:
// "unity default resources" o "unity_builtin_extra".
bool risorsa_del_player(std::string_view percorso);

// Il file dove cercare l'esterno `percorso` per un contenitore della cartella
// `cartella`: `cartella`/Resources/<nome> per le risorse incorporate del player,
// `cartella`/<nome> per ogni altro. Il percorso vuoto se il nome di file è vuoto
// (un esterno che non nomina nessun file). Non guarda il disco.
std::filesystem::path percorso_esterno(const std::filesystem::path& cartella,
                                       std::string_view percorso);

}  // namespace asset
