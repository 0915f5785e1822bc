// Un albero di tipo preparato per leggere e scrivere oggetti: ogni nodo sa già che
// genere di valore è (foglia di che misura, struttura, array, lista, stringa),
// se dopo di lui si allinea e quanti byte occupa come minimo. Si prepara una
// volta per albero e si usa per tutti gli oggetti di quel tipo.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "piattaforma/asset/nodo_tipo.h"

namespace asset {

enum class Foglia : std::uint8_t { Bool, I8, U8, I16, U16, I32, U32, F32, I64, U64, F64 };

struct NodoPiano {
    enum class Genere : std::uint8_t {
        Foglia,     // un valore della misura di `foglia`
        Struttura,  // una mappa dai nomi dei figli ai loro valori
        Array,      // figli[0] = size, figli[1] = data (l'elemento)
        Lista,      // un nodo con un solo figlio Array (vector, map, ...): il valore è quello
                    // dell'array
        Stringa,    // "string": un array di byte letto come un testo
    };
    Genere genere = Genere::Struttura;
    Foglia foglia = Foglia::I32;
    // Dopo il nodo (figli ed elementi compresi) si salta al multiplo di 4.
    bool allinea = false;
    // Solo per Array: l'elemento è una foglia di un byte senza allineamento, e
    // l'array si legge in blocco come valore binario.
    bool binario = false;
    std::uint32_t figli_inizio = 0;  // i figli sono nodi[figli_inizio .. +figli_numero)
    std::uint32_t figli_numero = 0;
    // Byte minimi che il nodo occupa (un array vuoto ne occupa 4): serve a
    // controllare il numero di elementi di un array contro i byte che restano.
    std::uint64_t minimo = 0;
    std::string nome;
    std::string tipo;
};

// I nodi in un solo vettore: la radice è nodi[0], i figli di un nodo sono
// contigui. Con la radice si tiene l'albero da cui viene, che resta vivo.
struct Piano {
    std::vector<NodoPiano> nodi;
    std::shared_ptr<const NodoTipo> albero;
};

inline constexpr std::uint64_t MAX_NODI_PIANO = 1'000'000;

// Misura in byte di una foglia dal nome del suo tipo, o 0 se il tipo non è una
// foglia conosciuta.
std::size_t misura_foglia(const std::string& tipo, Foglia* foglia = nullptr);

// Prepara `albero` (che il piano condivide). Lancia ErroreValore, con il
// percorso del campo, per: una foglia di tipo sconosciuto, un Array che non ha
// esattamente i figli size (intero di 4 byte) e data, due figli con lo stesso
// nome, un albero più profondo di MAX_PROFONDITA_ALBERO o con troppi nodi.
std::shared_ptr<const Piano> prepara_piano(std::shared_ptr<const NodoTipo> albero);

}  // namespace asset
