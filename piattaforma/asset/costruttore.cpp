#include "piattaforma/asset/costruttore.h"

#include <algorithm>
#include <unordered_map>
#include <unordered_set>

#include "piattaforma/base/errore.h"

namespace asset {

Costruttore::Costruttore(std::string versione_unity, std::int32_t piattaforma, bool con_alberi) {
    metadati_.versione_unity = std::move(versione_unity);
    metadati_.piattaforma = piattaforma;
    metadati_.con_alberi = con_alberi;
}

std::int32_t Costruttore::aggiungi_tipo(TipoSerializzato tipo) {
    if (metadati_.con_alberi && !tipo.albero)
        throw ErroreValore("il contenitore porta gli alberi: il tipo " +
                           std::to_string(tipo.class_id) + " ne deve avere uno");
    metadati_.tipi.push_back(std::move(tipo));
    return static_cast<std::int32_t>(metadati_.tipi.size() - 1);
}

void Costruttore::aggiungi_tipo_riferimento(TipoSerializzato tipo) {
    metadati_.tipi_riferimento.push_back(std::move(tipo));
}

std::int32_t Costruttore::aggiungi_esterno(Esterno esterno) {
    metadati_.esterni.push_back(std::move(esterno));
    return static_cast<std::int32_t>(metadati_.esterni.size());
}

void Costruttore::aggiungi_script(VoceScript script) {
    metadati_.script.push_back(script);
}

void Costruttore::aggiungi_oggetto(std::int64_t path_id, std::int32_t indice_tipo, Byte dati) {
    if (indice_tipo < 0 || static_cast<std::size_t>(indice_tipo) >= metadati_.tipi.size())
        throw ErroreValore("l'oggetto " + std::to_string(path_id) + " ha il tipo " +
                           std::to_string(indice_tipo) + ", che non esiste");
    if (!path_id_usati_.insert(path_id).second)
        throw ErroreValore("il path_id " + std::to_string(path_id) + " c'è già");
    metadati_.oggetti.push_back({path_id, 0, 0, indice_tipo});
    dati_.emplace_back(path_id, std::move(dati));
}

Byte Costruttore::salva(const std::vector<std::int64_t>* ordine,
                        const OpzioniImpaginazione& opzioni) const {
    if (intestazione_.versione < VERSIONE_FORMATO)
        throw ErroreValore("versione del formato " + std::to_string(intestazione_.versione) +
                           " non gestita: conosco la 22 e le successive");
    std::vector<std::size_t> sequenza(dati_.size());
    if (ordine) {
        std::unordered_map<std::int64_t, std::size_t> posizione;
        for (std::size_t i = 0; i < dati_.size(); ++i) posizione.emplace(dati_[i].first, i);
        if (ordine->size() != dati_.size())
            throw ErroreValore("l'ordine deve nominare ogni oggetto una volta");
        std::unordered_set<std::int64_t> visti;
        for (std::size_t i = 0; i < ordine->size(); ++i) {
            auto it = posizione.find((*ordine)[i]);
            if (it == posizione.end() || !visti.insert((*ordine)[i]).second)
                throw ErroreValore("l'ordine deve nominare ogni oggetto una volta");
            sequenza[i] = it->second;
        }
    } else {
        for (std::size_t i = 0; i < sequenza.size(); ++i) sequenza[i] = i;
        std::sort(sequenza.begin(), sequenza.end(),
                  [&](std::size_t a, std::size_t b) { return dati_[a].first < dati_[b].first; });
    }
    std::vector<PezzoOggetto> pezzi;
    pezzi.reserve(sequenza.size());
    for (std::size_t i : sequenza)
        pezzi.push_back({dati_[i].first, metadati_.oggetti[i].indice_tipo, dati_[i].second});

    MetadatiScritti m = scrivi_metadati(metadati_);
    metti_intestazione(m.byte, intestazione_);
    const VistaByte tutto(m.byte);
    return impagina(tutto.first(m.inizio_tabella), pezzi, tutto.subspan(m.fine_tabella), opzioni);
}

OpzioniImpaginazione Costruttore::come_i_giochi() {
    OpzioniImpaginazione o;
    o.passo_data_offset = 16;
    o.data_offset_minimo = 4096;
    o.tabella_per_path_id = true;
    return o;
}

}  // namespace asset
