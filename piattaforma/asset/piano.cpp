/*
 * Turns a tree of NodoTipo into the flat node vector of a Piano. prepara_piano sets aside node 0
 * for the root and passes it to Preparatore, whose recursion classifies a node from its type name,
 * its flags and its already prepared children. Leaves take kind and size from the FOGLIE table,
 * and minimum sizes flow upward from there. A node that breaks a rule ends the whole preparation
 * with an ErroreValore that names the field path, so no partial plan is returned.
 */
#include "piattaforma/asset/piano.h"

#include <algorithm>
#include <string_view>
#include <unordered_set>
#include <utility>

#include "piattaforma/asset/albero_binario.h"
#include "piattaforma/base/errore.h"

namespace asset {

namespace {

struct MisuraFoglia {
    std::string_view tipo;
    Foglia foglia;
    std::size_t misura;
};

// Different spellings may share one kind: int and SInt32 are both I32. The match is exact and
// case-sensitive, and no entry may have size 0, because misura_foglia uses 0 for an unknown type.
constexpr MisuraFoglia FOGLIE[] = {
    {"bool", Foglia::Bool, 1},    {"char", Foglia::U8, 1},
    {"UInt8", Foglia::U8, 1},     {"SInt8", Foglia::I8, 1},
    {"SInt16", Foglia::I16, 2},   {"short", Foglia::I16, 2},
    {"UInt16", Foglia::U16, 2},   {"unsigned short", Foglia::U16, 2},
    {"int", Foglia::I32, 4},      {"SInt32", Foglia::I32, 4},
    {"UInt32", Foglia::U32, 4},   {"unsigned int", Foglia::U32, 4},
    {"Type*", Foglia::U32, 4},    {"float", Foglia::F32, 4},
    {"SInt64", Foglia::I64, 8},   {"long long", Foglia::I64, 8},
    {"UInt64", Foglia::U64, 8},   {"unsigned long long", Foglia::U64, 8},
    {"FileSize", Foglia::U64, 8}, {"double", Foglia::F64, 8},
};

// Bit 0 of flag_tipo makes a node an array even when its type has another name.
bool e_array(const NodoTipo& n) {
    return n.tipo == "Array" || n.tipo == "TypelessData" || (n.flag_tipo & 1) != 0;
}

class Preparatore {
  public:
    explicit Preparatore(Piano& p) : p_(p) {}

    // Riempie p_.nodi[indice] dal nodo `n`; i suoi figli vanno in fondo al vettore.
    void prepara(std::uint32_t indice, const NodoTipo& n, int profondita) {
        // The root has depth 0, so a node exactly at the limit is still accepted. This runs before
        // the push, and guasto adds the missing name by itself.
        if (profondita > MAX_PROFONDITA_ALBERO) guasto(n, "albero di tipo troppo profondo");
        percorso_.push_back(&n.nome);
        {
            // This reference must not outlive the block: the resize below can move the vector and
            // leave it dangling. For the same reason q is fetched again after the recursion.
            NodoPiano& q = p_.nodi[indice];
            q.nome = n.nome;
            q.tipo = n.tipo;
            q.allinea = (n.flag & FLAG_ALLINEA) != 0;
        }
        const bool array = e_array(n);
        if (array && n.figli.size() != 2) guasto(n, "un array deve avere i figli size e data");
        if (n.figli.empty()) {
            Foglia f{};
            const std::size_t misura = misura_foglia(n.tipo, &f);
            if (misura == 0) guasto(n, "tipo di foglia sconosciuto '" + n.tipo + "'");
            NodoPiano& q = p_.nodi[indice];
            q.genere = NodoPiano::Genere::Foglia;
            q.foglia = f;
            q.minimo = misura;
            percorso_.pop_back();
            return;
        }
        if (!array) {
            // Only non-array nodes need distinct names, since the children of an array are found
            // by position. The views point into the tree, which outlives the set.
            std::unordered_set<std::string_view> nomi;
            for (const auto& f : n.figli) {
                if (!nomi.insert(f.nome).second)
                    guasto(n, "due campi si chiamano '" + f.nome + "'");
            }
        }
        // The whole block of children is added before any of them is prepared, which keeps
        // siblings contiguous. A root with two children gives them nodes 1 and 2; if the first has
        // three children of its own, they take 3 to 5.
        const std::uint32_t inizio = static_cast<std::uint32_t>(p_.nodi.size());
        if (p_.nodi.size() + n.figli.size() > MAX_NODI_PIANO)
            guasto(n, "albero di tipo troppo grande");
        p_.nodi.resize(p_.nodi.size() + n.figli.size());
        std::uint64_t minimo = 0;
        for (std::size_t i = 0; i < n.figli.size(); ++i) {
            prepara(inizio + static_cast<std::uint32_t>(i), n.figli[i], profondita + 1);
            // Alignment padding is not counted, so the sum stays a lower bound.
            minimo += p_.nodi[inizio + i].minimo;
        }
        NodoPiano& q = p_.nodi[indice];
        q.figli_inizio = inizio;
        q.figli_numero = static_cast<std::uint32_t>(n.figli.size());
        if (array) {
            const NodoPiano& size = p_.nodi[inizio];
            const NodoPiano& data = p_.nodi[inizio + 1];
            // The count is written as four bytes directly followed by the elements, so any other
            // width, or padding after the count, has to be refused here.
            if (size.genere != NodoPiano::Genere::Foglia ||
                (size.foglia != Foglia::I32 && size.foglia != Foglia::U32) || size.allinea)
                guasto(n, "la misura di un array deve essere un intero di 4 byte");
            q.genere = NodoPiano::Genere::Array;
            q.minimo = 4;
            q.binario =
                data.genere == NodoPiano::Genere::Foglia && data.minimo == 1 && !data.allinea;
        } else if (n.figli.size() == 1 && e_array(n.figli[0])) {
            // The name "string" is not enough: when the elements are not single unaligned bytes,
            // the node is treated as an ordinary list.
            const bool di_byte = p_.nodi[inizio].binario;
            q.genere = n.tipo == "string" && di_byte ? NodoPiano::Genere::Stringa
                                                     : NodoPiano::Genere::Lista;
            q.minimo = 4;
        } else {
            q.genere = NodoPiano::Genere::Struttura;
            q.minimo = minimo;
        }
        percorso_.pop_back();
    }

  private:
    [[noreturn]] void guasto(const NodoTipo& n, const std::string& che_cosa) const {
        std::string percorso;
        for (const std::string* p : percorso_) {
            if (!percorso.empty()) percorso += '.';
            percorso += *p;
        }
        // Compares addresses, not text, to learn whether n is already on the path; a child may
        // well have the same name as its parent.
        if (percorso_.empty() || percorso_.back() != &n.nome) {
            if (!percorso.empty()) percorso += '.';
            percorso += n.nome;
        }
        throw ErroreValore("albero di tipo " + (p_.albero ? p_.albero->tipo : std::string()) +
                           ", campo " + percorso + ": " + che_cosa);
    }

    Piano& p_;
    std::vector<const std::string*> percorso_;
};

}  // namespace

std::size_t misura_foglia(const std::string& tipo, Foglia* foglia) {
    for (const auto& f : FOGLIE) {
        if (f.tipo == tipo) {
            if (foglia) *foglia = f.foglia;
            return f.misura;
        }
    }
    return 0;
}

std::shared_ptr<const Piano> prepara_piano(std::shared_ptr<const NodoTipo> albero) {
    if (!albero) throw ErroreValore("albero di tipo mancante");
    auto p = std::make_shared<Piano>();
    p->albero = std::move(albero);
    p->nodi.resize(1);
    // The parameter was moved from above, so the tree has to be reached through the plan. The plan
    // owns it before the work starts, and guasto can thus name the root type.
    Preparatore(*p).prepara(0, *p->albero, 0);
    return p;
}

}  // namespace asset
