#include "piattaforma/asset/nodo_tipo.h"

#include <string>
#include <utility>

#include "piattaforma/base/errore.h"

namespace asset {

namespace {

NodoTipo copia_senza_figli(const NodoTipo& n) {
    NodoTipo c;
    c.livello = n.livello;
    c.tipo = n.tipo;
    c.nome = n.nome;
    c.flag = n.flag;
    c.versione = n.versione;
    c.flag_tipo = n.flag_tipo;
    c.dimensione = n.dimensione;
    c.indice = n.indice;
    c.hash_riferimento = n.hash_riferimento;
    return c;
}

}  // namespace

NodoTipo albero_da_lista(std::span<const NodoTipo> lista) {
    if (lista.empty()) throw ErroreValore("albero di tipo vuoto: manca la radice");
    const int base = lista[0].livello;
    NodoTipo radice = copia_senza_figli(lista[0]);
    // Il cammino dalla radice all'ultimo nodo aggiunto: il genitore di un nodo di
    // livello L è il nodo del cammino di livello L-1. Un'aggiunta può spostare i
    // figli del genitore, ma i puntatori a quei figli sono già usciti dal cammino.
    std::vector<NodoTipo*> cammino{&radice};
    for (std::size_t i = 1; i < lista.size(); ++i) {
        const NodoTipo& n = lista[i];
        const long profondita = static_cast<long>(n.livello) - base;
        if (profondita <= 0 || profondita > static_cast<long>(cammino.size())) {
            throw ErroreValore("albero di tipo malformato: il nodo " + std::to_string(i) + " ('" +
                               n.nome + "') ha livello " + std::to_string(n.livello) +
                               " dopo un nodo di livello " +
                               std::to_string(cammino.back()->livello));
        }
        cammino.resize(static_cast<std::size_t>(profondita));
        NodoTipo* genitore = cammino.back();
        genitore->figli.push_back(copia_senza_figli(n));
        cammino.push_back(&genitore->figli.back());
    }
    return radice;
}

std::vector<NodoTipo> lista_da_albero(const NodoTipo& radice) {
    std::vector<NodoTipo> lista;
    // Visita in profondità senza ricorsione: la pila tiene i nodi ancora da visitare.
    std::vector<const NodoTipo*> pila{&radice};
    while (!pila.empty()) {
        const NodoTipo* n = pila.back();
        pila.pop_back();
        lista.push_back(copia_senza_figli(*n));
        for (auto it = n->figli.rbegin(); it != n->figli.rend(); ++it) pila.push_back(&*it);
    }
    return lista;
}

}  // namespace asset
