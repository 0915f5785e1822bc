/*
 * Converts type trees between their flat binary form and nested nodes, in both directions. Reading
 * checks the two counts against the bytes left, jumps over the nodes to fetch the string buffer,
 * then returns to decode each node and resolve its names. Writing flattens the tree depth first,
 * builds the string buffer, and emits the header only once both sizes are known. Both sides share
 * one reference scheme: the high bit selects the common string table, otherwise the value is an
 * offset in the tree's own buffer.
 */
#include "piattaforma/asset/albero_binario.h"

#include <algorithm>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "piattaforma/asset/stringhe_comuni.h"
#include "piattaforma/base/errore.h"

namespace asset {

namespace {

// `nul` sono le posizioni dei NUL nel buffer, in ordine: trovare la fine di una
// stringa costa un logaritmo anche quando mille nodi puntano dentro una stringa lunga.
std::string stringa_del_nodo(const binario::Cursore& c, std::size_t pos_nodo, VistaByte buffer,
                             const std::vector<std::uint32_t>& nul, std::uint32_t riferimento) {
    if (riferimento & RIFERIMENTO_COMUNE) {
        if (auto s = stringa_comune(riferimento & ~RIFERIMENTO_COMUNE)) return std::string(*s);
        throw ErroreFormato(c.contesto() + ": il nodo d'albero a " + std::to_string(pos_nodo) +
                            " cita la stringa comune " +
                            std::to_string(riferimento & ~RIFERIMENTO_COMUNE) + ", che non esiste");
    }
    // Finds the first NUL at or after the reference. If the buffer holds ab, NUL, cd, NUL, then
    // nul is {2, 5}: reference 3 gives "cd", 4 gives "d", 2 gives the empty string, and 6 finds no
    // terminator and falls to the error below.
    auto it = std::lower_bound(nul.begin(), nul.end(), riferimento);
    if (riferimento < buffer.size() && it != nul.end()) {
        const std::size_t lunghezza = *it - riferimento;
        if (lunghezza > MAX_NOME_NODO) {
            throw ErroreFormato(c.contesto() + ": il nodo d'albero a " + std::to_string(pos_nodo) +
                                " ha un nome di " + std::to_string(lunghezza) +
                                " byte (al massimo " + std::to_string(MAX_NOME_NODO) + ")");
        }
        return std::string(reinterpret_cast<const char*>(buffer.data()) + riferimento, lunghezza);
    }
    throw ErroreFormato(c.contesto() + ": il nodo d'albero a " + std::to_string(pos_nodo) +
                        " cita la posizione " + std::to_string(riferimento) +
                        " del buffer di stringhe (" + std::to_string(buffer.size()) +
                        " byte), dove non inizia nessuna stringa terminata");
}

}  // namespace

std::shared_ptr<const NodoTipo> leggi_albero_binario(binario::Cursore& c) {
    const std::size_t pos_conteggio = c.posizione();
    const std::int32_t nodi = c.i32_le();
    // The limit comes from the bytes really left, so a tiny file cannot ask for a huge list: with
    // 70 bytes left the limit is 2 nodes.
    binario::controlla_limite(
        c, pos_conteggio, nodi,
        std::min<std::int64_t>(MAX_NODI_ALBERO, c.restanti() / DIMENSIONE_NODO_BINARIO),
        "numero di nodi dell'albero");
    if (nodi == 0) c.guasto("albero di tipo senza nodi");
    const std::size_t pos_buffer = c.posizione();
    const std::int32_t byte_stringhe = c.i32_le();
    const std::size_t spazio_nodi = static_cast<std::size_t>(nodi) * DIMENSIONE_NODO_BINARIO;
    // The strings may use only what remains after the nodes. If the nodes alone need more than
    // that, the unsigned difference wraps and, with a 64-bit size_t, the cast turns it back into a
    // negative limit.
    binario::controlla_limite(
        c, pos_buffer, byte_stringhe,
        std::min<std::int64_t>(MAX_BYTE_STRINGHE_ALBERO,
                               static_cast<std::int64_t>(c.restanti() - spazio_nodi)),
        "buffer di stringhe dell'albero");

    const std::size_t inizio_nodi = c.posizione();
    c.salta(spazio_nodi);
    const VistaByte buffer = c.byte(static_cast<std::size_t>(byte_stringhe));
    const std::size_t fine = c.posizione();

    // Scanning forward leaves the positions in ascending order, which lower_bound needs.
    std::vector<std::uint32_t> nul;
    for (std::size_t i = 0; i < buffer.size(); ++i)
        if (buffer[i] == 0) nul.push_back(static_cast<std::uint32_t>(i));

    std::vector<NodoTipo> lista(static_cast<std::size_t>(nodi));
    c.vai(inizio_nodi);
    int livello_precedente = -1;
    for (std::size_t i = 0; i < lista.size(); ++i) {
        const std::size_t pos = c.posizione();
        NodoTipo& n = lista[i];
        n.versione = c.u16_le();
        n.livello = c.u8();
        n.flag_tipo = c.u8();
        const std::uint32_t rif_tipo = c.u32_le();
        const std::uint32_t rif_nome = c.u32_le();
        n.dimensione = c.i32_le();
        n.indice = c.i32_le();
        n.flag = c.u32_le();
        n.hash_riferimento = c.u64_le();
        // Il primo nodo è la radice a livello 0; ogni altro scende di al più un
        // livello rispetto al precedente e non risale mai alla radice.
        const bool livello_valido =
            i == 0 ? n.livello == 0 : n.livello >= 1 && n.livello <= livello_precedente + 1;
        // After a node at level 2 the next may be at 1, 2 or 3; 0 would be a second root and 4
        // would skip a parent.
        if (!livello_valido || n.livello > MAX_PROFONDITA_ALBERO) {
            // Back to the start of the node, so the error gives its position and not that of the
            // bytes after it.
            c.vai(pos);
            c.guasto("nodo d'albero con livello " + std::to_string(n.livello) +
                     " dopo un nodo di livello " + std::to_string(livello_precedente));
        }
        livello_precedente = n.livello;
        n.tipo = stringa_del_nodo(c, pos, buffer, nul, rif_tipo);
        n.nome = stringa_del_nodo(c, pos, buffer, nul, rif_nome);
    }
    // The loop leaves the cursor at the end of the nodes, still before the strings.
    c.vai(fine);
    return std::make_shared<const NodoTipo>(albero_da_lista(lista));
}

void scrivi_albero_binario(binario::Scrittore& s, const NodoTipo& radice) {
    struct Voce {
        const NodoTipo* nodo;
        int livello;
    };
    std::vector<Voce> ordine;
    std::vector<Voce> pila{{&radice, 0}};
    while (!pila.empty()) {
        Voce v = pila.back();
        pila.pop_back();
        // The level is written in a single byte, hence the 255 as well.
        if (v.livello > MAX_PROFONDITA_ALBERO || v.livello > 255)
            throw ErroreValore("albero di tipo troppo profondo da scrivere");
        ordine.push_back(v);
        // Children are pushed in reverse so that the first one is popped first: a root with A
        // (child A1) and B comes out as root, A, A1, B, the order in which levels alone are enough
        // to rebuild the tree.
        for (auto it = v.nodo->figli.rbegin(); it != v.nodo->figli.rend(); ++it)
            pila.push_back({&*it, v.livello + 1});
    }
    if (static_cast<std::int64_t>(ordine.size()) > MAX_NODI_ALBERO)
        throw ErroreValore("albero di tipo con troppi nodi da scrivere: " +
                           std::to_string(ordine.size()));

    std::string buffer;
    std::unordered_map<std::string, std::uint32_t> locali;
    auto riferimento = [&](const std::string& t) -> std::uint32_t {
        if (t.find('\0') != std::string::npos)
            throw ErroreValore("nome di nodo con un carattere NUL: non si può scrivere");
        if (auto p = posizione_comune(t)) return *p | RIFERIMENTO_COMUNE;
        // The offset is the buffer length before appending; a text already present keeps its old
        // one. After "abc" at 0, "de" goes to 4 and a second "abc" gives 0 again.
        auto [it, nuovo] = locali.emplace(t, static_cast<std::uint32_t>(buffer.size()));
        if (nuovo) {
            buffer += t;
            buffer.push_back('\0');
        }
        return it->second;
    };
    // Resolved before anything is written, since the buffer size precedes the nodes in the output.
    std::vector<std::pair<std::uint32_t, std::uint32_t>> riferimenti;
    riferimenti.reserve(ordine.size());
    for (const Voce& v : ordine)
        riferimenti.emplace_back(riferimento(v.nodo->tipo), riferimento(v.nodo->nome));
    // The 16 MiB cap also keeps local offsets far below the high bit, so none can be taken for a
    // reference to the common table.
    if (static_cast<std::int64_t>(buffer.size()) > MAX_BYTE_STRINGHE_ALBERO)
        throw ErroreValore("buffer di stringhe dell'albero fuori misura");

    s.i32_le(static_cast<std::int32_t>(ordine.size()));
    s.i32_le(static_cast<std::int32_t>(buffer.size()));
    for (std::size_t i = 0; i < ordine.size(); ++i) {
        const NodoTipo& n = *ordine[i].nodo;
        s.u16_le(n.versione);
        s.u8(static_cast<std::uint8_t>(ordine[i].livello));
        // A node of type "Array" gets bit 0 even if its own flags lack it; the other bits pass
        // through.
        s.u8(static_cast<std::uint8_t>(n.flag_tipo | (n.tipo == "Array" ? 1 : 0)));
        s.u32_le(riferimenti[i].first);
        s.u32_le(riferimenti[i].second);
        s.i32_le(n.dimensione);
        s.i32_le(static_cast<std::int32_t>(i));
        s.u32_le(n.flag);
        s.u64_le(n.hash_riferimento);
    }
    s.byte(VistaByte(reinterpret_cast<const std::uint8_t*>(buffer.data()), buffer.size()));
}

}  // namespace asset
