#include "piattaforma/prova/alberi.h"

#include <stdexcept>
#include <utility>

#include "piattaforma/asset/alberi_incorporati.h"
#include "piattaforma/asset/albero_oggetto.h"
#include "piattaforma/asset/piano.h"

namespace prova {

using json = nlohmann::ordered_json;

asset::TipoSerializzato tipo(std::int32_t class_id, std::int16_t indice_script) {
    asset::TipoSerializzato t;
    t.class_id = class_id;
    t.indice_script = indice_script;
    return t;
}

json puntatore(std::int32_t file_id, std::int64_t path_id) {
    return {{"m_FileID", file_id}, {"m_PathID", path_id}};
}

json vuoto(const asset::NodoTipo& n) {
    if (n.tipo == "string") return "";
    if (n.figli.empty()) return n.tipo == "bool" ? json(false) : json(0);
    if (n.figli.size() == 1 && n.figli[0].tipo == "Array") return json::array();
    json m = json::object();
    for (const auto& f : n.figli) m[f.nome] = vuoto(f);
    return m;
}

asset::AlberoTipo incorporato(const char* classe) {
    const asset::NodoTipo* albero = asset::albero_incorporato(classe);
    if (albero == nullptr)
        throw std::invalid_argument(std::string("nessun albero incorporato per ") + classe);
    return {asset::AlberoTipo{}, albero};
}

Byte scrivi_con(asset::AlberoTipo albero, const json& valore, const std::string& nome) {
    return asset::scrivi_oggetto(*asset::prepara_piano(std::move(albero)), valore, nome);
}

}  // namespace prova
