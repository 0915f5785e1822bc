// Aiuto delle sole prove: lanciare un programma con argomenti e raccoglierne le uscite.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "piattaforma/sistema/prova_supporto.h"

namespace sistema::prova {

// Lancia `programma` con `argomenti` (UTF-8; su Windows messi fra doppi apici con le
// regole della riga di comando), l'uscita standard su un tubo e l'errore standard su
// `file_errore`; aspetta che finisca. L'ambiente è quello di questo processo.
Esito esegui_con(const std::filesystem::path& programma, const std::vector<std::string>& argomenti,
                 const std::filesystem::path& file_errore);

}  // namespace sistema::prova
