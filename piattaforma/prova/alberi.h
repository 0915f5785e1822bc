// Supporto delle prove: i pezzi di alberi e di tipi che le prove dei contenitori
// costruiscono a mano.
//
// Solo per le prove.
#pragma once

#include <cstdint>
#include <string>

#include <nlohmann/json.hpp>

#include "piattaforma/asset/formato.h"
#include "piattaforma/asset/nodo_tipo.h"
#include "piattaforma/base/binario.h"

namespace prova {

// Un tipo della tabella dei tipi con la sola classe (e, per uno script, l'indice del suo
// tipo di script).
asset::TipoSerializzato tipo(std::int32_t class_id, std::int16_t indice_script = -1);

// Il puntatore {m_FileID, m_PathID} come lo dà un albero letto.
nlohmann::ordered_json puntatore(std::int32_t file_id, std::int64_t path_id);

// Un valore vuoto per ogni campo di un albero: zeri, falsi, testi vuoti, liste vuote.
nlohmann::ordered_json vuoto(const asset::NodoTipo& nodo);

// L'albero incorporato di una classe di Unity, come AlberoTipo che non possiede nulla
// (gli alberi incorporati vivono quanto il programma). REQUIRES: la classe ha un albero
// incorporato.
asset::AlberoTipo incorporato(const char* classe);

// I byte del valore `valore` scritto con l'albero `albero`; `nome` è il contesto dei
// messaggi. Gli errori di scrittura passano.
Byte scrivi_con(asset::AlberoTipo albero, const nlohmann::ordered_json& valore,
                const std::string& nome = "prova");

}  // namespace prova
