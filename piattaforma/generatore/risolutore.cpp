#include "piattaforma/generatore/risolutore.h"

#include <algorithm>

#include "piattaforma/base/errore_sistema.h"
#include "piattaforma/base/percorso.h"
#include "piattaforma/base/voci.h"

namespace generatore {

namespace {

std::string minuscolo(std::string_view s) {
    std::string r(s);
    for (char& c : r) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return r;
}

bool inizia(std::string_view s, std::string_view prefisso) {
    return s.size() >= prefisso.size() && s.substr(0, prefisso.size()) == prefisso;
}

}  // namespace

bool assembly_di_sistema(std::string_view nome) {
    std::string n = minuscolo(nome);
    return n == "mscorlib" || n == "netstandard" || n == "system" || inizia(n, "system.") ||
           inizia(n, "mono.") || inizia(n, "microsoft.");
}

Risolutore::Risolutore(const std::filesystem::path& managed) {
    std::error_code ec;
    const auto voci = sistema::elenca_cartella(managed, ec);
    if (ec) sistema::lancia(ec, "non riesco a leggere la cartella", managed);
    for (const std::filesystem::path& p : voci) {
        if (minuscolo(sistema::percorso_utf8(p.extension())) != ".dll") continue;
        if (file_.size() >= LIMITE_FILE_MANAGED)
            throw ErroreValore("troppi file nella cartella " + sistema::percorso_utf8(managed));
        file_.emplace(minuscolo(sistema::percorso_utf8(p.stem())), p);
    }
}

const Assembly* Risolutore::aggiungi(std::unique_ptr<Assembly> assembly) {
    std::string chiave = minuscolo(assembly->nome());
    const Assembly* r = assembly.get();
    caricati_[chiave] = std::move(assembly);
    memoria_.clear();
    return r;
}

const Assembly* Risolutore::assembly(std::string_view nome) {
    std::string chiave = minuscolo(nome);
    auto c = caricati_.find(chiave);
    if (c != caricati_.end()) return c->second.get();
    auto f = file_.find(chiave);
    if (f == file_.end()) return nullptr;
    std::unique_ptr<Assembly> a = Assembly::apri(f->second);
    const Assembly* r = a.get();
    caricati_.emplace(chiave, std::move(a));
    return r;
}

RifTipo Risolutore::cerca(std::string_view nome_assembly, const std::string& nome_completo) {
    return cerca_in(nome_assembly, nome_completo, 0);
}

RifTipo Risolutore::cerca_in(std::string_view nome_assembly, const std::string& nome_completo,
                             int profondita) {
    RifTipo r;
    r.nome = nome_completo;
    bool sistema = assembly_di_sistema(nome_assembly);
    r.genere = sistema ? RifTipo::Genere::Sistema : RifTipo::Genere::Mancante;
    if (profondita > LIMITE_INOLTRI) {
        throw ErroreFormato("inoltri del tipo " + nome_completo + " oltre " +
                            std::to_string(LIMITE_INOLTRI) + " passi o in ciclo (assembly " +
                            std::string(nome_assembly) + ")");
    }
    // I tipi di sistema si riconoscono per nome, senza leggere le loro librerie:
    // spesso mancano, e quando ci sono sono grandi e non servono.
    if (sistema) return r;
    const Assembly* a = assembly(nome_assembly);
    if (a == nullptr) return r;
    if (std::optional<std::uint32_t> riga = a->trova_tipo(nome_completo)) {
        r.genere = RifTipo::Genere::Definito;
        r.assembly = a;
        r.riga = *riga;
        return r;
    }
    if (std::optional<std::uint32_t> e = a->trova_esportato(nome_completo)) {
        // Un tipo annidato inoltrato segue l'inoltro del tipo più esterno.
        std::uint32_t x = *e;
        for (int passi = 0; a->esportato(x).implementazione.tabella == Tabella::ExportedType;
             ++passi) {
            if (passi > LIMITE_INOLTRI || a->esportato(x).implementazione.riga == 0) return r;
            x = a->esportato(x).implementazione.riga;
        }
        IndiceCodificato impl = a->esportato(x).implementazione;
        if (impl.tabella == Tabella::AssemblyRef && impl.riga > 0)
            return cerca_in(a->assembly_riferito(impl.riga), nome_completo, profondita + 1);
    }
    return r;
}

RifTipo Risolutore::risolvi(const Assembly& da, IndiceCodificato indice) {
    if (indice.tabella == Tabella::TypeDef && indice.riga > 0) {
        RifTipo r;
        r.nome = da.nome_completo(indice.riga);
        if (assembly_di_sistema(da.nome())) {
            r.genere = RifTipo::Genere::Sistema;
        } else {
            r.genere = RifTipo::Genere::Definito;
            r.assembly = &da;
            r.riga = indice.riga;
        }
        return r;
    }
    if (indice.tabella == Tabella::TypeRef && indice.riga > 0)
        return risolvi_riferimento(da, indice.riga, 0);
    RifTipo r;
    r.nome = "?";
    return r;
}

RifTipo Risolutore::risolvi_riferimento(const Assembly& da, std::uint32_t riga, int profondita) {
    std::vector<std::optional<RifTipo>>& memo = memoria_[&da];
    if (memo.empty()) memo.resize(da.numero_riferimenti());
    if (memo.at(riga - 1)) return *memo[riga - 1];
    if (profondita > LIMITE_INOLTRI) {
        throw ErroreFormato(da.nome_file() + ": riferimenti di tipo annidati oltre " +
                            std::to_string(LIMITE_INOLTRI) + " livelli o in ciclo");
    }
    const RiferimentoTipo& t = da.riferimento(riga);
    RifTipo r;
    switch (t.ambito.tabella) {
        case Tabella::AssemblyRef:
            r = t.ambito.riga == 0 ? RifTipo{}
                                   : cerca_in(da.assembly_riferito(t.ambito.riga),
                                              unisci_nome(t.spazio, t.nome), 0);
            break;
        case Tabella::TypeRef: {
            if (t.ambito.riga == 0) break;
            RifTipo esterno = risolvi_riferimento(da, t.ambito.riga, profondita + 1);
            r.nome = esterno.nome + "/" + std::string(t.nome);
            r.genere = esterno.genere;
            if (esterno.genere == RifTipo::Genere::Definito) {
                std::optional<std::uint32_t> x = esterno.assembly->trova_tipo(r.nome);
                if (x) {
                    r.assembly = esterno.assembly;
                    r.riga = *x;
                } else {
                    r.genere = RifTipo::Genere::Mancante;
                }
            }
            break;
        }
        default: {
            // Module o ModuleRef: il tipo è in questo stesso assembly.
            r.nome = unisci_nome(t.spazio, t.nome);
            std::optional<std::uint32_t> x = da.trova_tipo(r.nome);
            if (x) r = risolvi(da, {Tabella::TypeDef, *x});
            break;
        }
    }
    if (r.nome.empty()) r.nome = unisci_nome(t.spazio, t.nome);
    memoria_[&da][riga - 1] = r;
    return r;
}

}  // namespace generatore
