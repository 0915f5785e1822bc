#include "piattaforma/generatore/generatore.h"

#include <vector>

#include "piattaforma/asset/alberi_incorporati.h"
#include "piattaforma/base/errore_sistema.h"
#include "piattaforma/base/percorso.h"
#include "piattaforma/base/voci.h"
#include "piattaforma/generatore/regole.h"
#include "piattaforma/generatore/risolutore.h"

namespace generatore {

namespace {

bool finisce(const std::string& s, const std::string& coda) {
    return s.size() >= coda.size() && s.compare(s.size() - coda.size(), coda.size(), coda) == 0;
}

}  // namespace

std::filesystem::path cartella_managed(const std::filesystem::path& radice) {
    if (!sistema::e_cartella(radice)) {
        throw ErroreValore("la cartella del gioco " + sistema::percorso_utf8(radice) + " non esiste");
    }
    std::vector<std::filesystem::path> trovate;
    std::error_code ec;
    const auto voci = sistema::elenca_cartella(radice, ec);
    if (ec) sistema::lancia(ec, "non riesco a leggere la cartella del gioco", radice);
    for (const auto& voce : voci) {
        if (!finisce(sistema::percorso_utf8(voce.filename()), "_Data")) continue;
        if (!sistema::e_cartella(voce)) continue;
        std::filesystem::path managed = voce / "Managed";
        if (sistema::e_cartella(managed)) trovate.push_back(managed);
    }
    if (trovate.empty()) {
        throw ErroreValore(
            "nella cartella del gioco " + sistema::percorso_utf8(radice) +
            " non c'è una cartella *_Data con dentro la cartella Managed degli assembly");
    }
    if (trovate.size() > 1) {
        throw ErroreValore("nella cartella del gioco " + sistema::percorso_utf8(radice) +
                           " ci sono più cartelle *_Data con dentro Managed: non so quale usare");
    }
    return trovate.front();
}

Generatore::Generatore(std::string versione_unity) : versione_(std::move(versione_unity)) {
    if (versione_.rfind("2021.3.", 0) != 0) {
        throw ErroreValore("versione di Unity non gestita: " + versione_ +
                           " (il generatore conosce le regole della 2021.3)");
    }
}

Generatore::~Generatore() = default;

void Generatore::carica_gioco(const std::filesystem::path& radice) {
    auto risolutore = std::make_unique<Risolutore>(cartella_managed(radice));
    auto regole = std::make_unique<Regole>(*risolutore);
    alberi_.clear();
    regole_ = std::move(regole);
    risolutore_ = std::move(risolutore);
}

asset::AlberoTipo Generatore::nodi(const std::string& assembly,
                                   const std::string& classe_completa) {
    if (!risolutore_) throw ErroreValore("il generatore non ha ancora un gioco caricato");
    auto chiave = std::make_pair(assembly, classe_completa);
    auto it = alberi_.find(chiave);
    if (it != alberi_.end()) return it->second;

    asset::AlberoTipo albero;
    const Assembly* a = risolutore_->assembly(assembly);
    if (a != nullptr) {
        if (std::optional<std::uint32_t> riga = a->trova_tipo(classe_completa)) {
            const asset::NodoTipo* comune = asset::albero_incorporato("MonoBehaviour");
            if (comune == nullptr)
                throw ErroreValore("manca l'albero incorporato di MonoBehaviour");
            albero = regole_->albero(*a, *riga, *comune);
        }
    }
    alberi_.emplace(std::move(chiave), albero);
    return albero;
}

}  // namespace generatore
