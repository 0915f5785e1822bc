#include "installer/diagnosi.h"

#include <algorithm>
#include <system_error>
#include <vector>

#include "installer/pacchetto.h"
#include "piattaforma/impronta/impronta.h"
#include "piattaforma/sistema/file.h"
#include "piattaforma/sistema/percorso.h"
#include "piattaforma/sistema/voci.h"
#include "piattaforma/testo/testo.h"

namespace installer {

namespace fs = std::filesystem;
using nlohmann::ordered_json;

namespace {

bool file_regolare(const fs::path& p) {
    return sistema::e_file(p);
}

fs::path nel(const fs::path& cartella, std::string_view nome, std::string_view suffisso = {}) {
    return cartella / sistema::percorso_da_utf8(std::string(nome) + std::string(suffisso));
}

// Vero quando la mappa `mappa` (contenitore -> impronta) dà, per ognuno dei tre
// contenitori, l'impronta trovata.
bool combacia(const ordered_json& trovate, const ordered_json& edizione, const char* quale) {
    if (!edizione.is_object()) return false;
    const auto mappa = edizione.find(quale);
    if (mappa == edizione.end() || !mappa->is_object()) return false;
    for (std::string_view nome : CONTENITORI) {
        const std::string n(nome);
        const auto atteso = mappa->find(n);
        const auto trovato = trovate.find(n);
        if (atteso == mappa->end() || trovato == trovate.end() || *atteso != *trovato) return false;
    }
    return true;
}

}  // namespace

std::string sha(const fs::path& p) { return impronta::sha256_file(p); }

std::optional<ordered_json> impronte_di(const fs::path& cartella, std::string_view suffisso) {
    ordered_json insieme = ordered_json::object();
    for (std::string_view nome : CONTENITORI) {
        const fs::path p = nel(cartella, nome, suffisso);
        if (!file_regolare(p)) return std::nullopt;
        insieme[std::string(nome)] = sha(p);
    }
    return insieme;
}

Riconoscimento riconosci(const std::optional<ordered_json>& trovate, const ordered_json& edizioni) {
    const Riconoscimento nessuna{std::nullopt, std::string(SCONOSCIUTA)};
    if (!trovate || !trovate->is_object() || trovate->empty() || !edizioni.is_object())
        return nessuna;
    std::vector<std::string> identificativi;
    for (const auto& [id, record] : edizioni.items()) {
        (void)record;
        identificativi.push_back(id);
    }
    std::sort(identificativi.begin(), identificativi.end());
    for (const char* quale : {"originale", "patch"}) {
        for (const auto& id : identificativi) {
            if (combacia(*trovate, edizioni.at(id), quale))
                return {id, std::string(quale[0] == 'o' ? ORIGINALE : TRADOTTA)};
        }
    }
    return nessuna;
}

ordered_json marcatore_illeggibile() {
    ordered_json m = ordered_json::object();
    m["versione"] = "?";
    m["illeggibile"] = true;
    return m;
}

ordered_json interpreta_marcatore(VistaByte dati) {
    auto j = interpreta_json(std::string_view(reinterpret_cast<const char*>(dati.data()), dati.size()));
    return j ? std::move(*j) : marcatore_illeggibile();
}

std::optional<ordered_json> leggi_marcatore(const fs::path& data) {
    const fs::path p = nel(data, MARCATORE);
    if (!file_regolare(p)) return std::nullopt;
    const auto misura = sistema::dimensione_file(p);
    if (!misura || *misura > MAX_DIMENSIONE_JSON) return marcatore_illeggibile();
    try {
        return interpreta_marcatore(sistema::leggi_file(p));
    } catch (const std::exception&) {
        // Un marcatore che c'è ma non si apre conta comunque come presente.
        return marcatore_illeggibile();
    }
}

bool marcatore_presente(const ordered_json& marcatore) {
    switch (marcatore.type()) {
        case ordered_json::value_t::null:
        case ordered_json::value_t::discarded:
            return false;
        case ordered_json::value_t::object:
        case ordered_json::value_t::array:
        case ordered_json::value_t::string:
        case ordered_json::value_t::binary:
            return !marcatore.empty() &&
                   !(marcatore.is_string() && marcatore.get_ref<const std::string&>().empty());
        case ordered_json::value_t::boolean:
            return marcatore.get<bool>();
        case ordered_json::value_t::number_integer:
            return marcatore.get<std::int64_t>() != 0;
        case ordered_json::value_t::number_unsigned:
            return marcatore.get<std::uint64_t>() != 0;
        case ordered_json::value_t::number_float:
            return marcatore.get<double>() != 0.0;
    }
    return false;
}

ordered_json diagnosi(const fs::path& data, const ordered_json& c) {
    const auto impronte = impronte_di(data);
    const ordered_json edizioni =
        c.is_object() && c.contains("edizioni") ? c.at("edizioni") : ordered_json();
    const Riconoscimento r = riconosci(impronte, edizioni);
    const auto marcatore = leggi_marcatore(data);
    ordered_json backup = ordered_json::array();
    for (std::string_view nome : CONTENITORI)
        if (file_regolare(nel(data, nome, SUFFISSO))) backup.push_back(std::string(nome));
    const auto impronte_backup = impronte_di(data, SUFFISSO);

    ordered_json d = ordered_json::object();
    d["impronte"] = impronte ? *impronte : ordered_json();
    d["edizione"] = r.edizione ? ordered_json(*r.edizione) : ordered_json();
    d["stato"] = r.stato;
    d["marcatore"] = marcatore ? *marcatore : ordered_json();
    d["backup"] = std::move(backup);
    d["impronte_backup"] = impronte_backup ? *impronte_backup : ordered_json();
    return d;
}

std::string nome_edizione(const ordered_json& c, const std::optional<std::string>& identificativo) {
    const std::string sconosciuto(NOME_SCONOSCIUTO);
    if (!c.is_object()) return sconosciuto;
    const auto edizioni = c.find("edizioni");
    if (edizioni == c.end() || !edizioni->is_object()) return sconosciuto;
    const auto record = edizioni->find(identificativo.value_or(""));
    if (record == edizioni->end() || !record->is_object() || record->empty()) return sconosciuto;
    const auto nome = record->find("nome");
    if (nome == record->end() || !nome->is_string()) return sconosciuto;
    return nome->get<std::string>();
}

}  // namespace installer
