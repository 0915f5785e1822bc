// Nodo di un albero di tipo: descrive come un campo di un oggetto serializzato
// è disposto in byte. Lo producono gli alberi incorporati, gli alberi salvati nei
// file che li portano e il generatore di alberi delle classi di script.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace asset {

// Bit dei "meta flag": dopo aver letto o scritto il nodo (figli ed elementi
// compresi) si salta al prossimo multiplo di 4 contato dall'inizio dell'oggetto.
inline constexpr std::uint32_t FLAG_ALLINEA = 0x4000;

// La lettura e la scrittura dipendono solo da tipo, nome, flag e figli: la misura
// di una foglia viene dal nome del suo tipo, un nodo di tipo "Array" è un array a
// lunghezza variabile (figli "size" e "data").
//
// Gli altri campi servono solo a riscrivere un albero nei metadati di un file che
// porta i propri alberi (versione, dimensione dichiarata, indice, flag di tipo,
// hash del tipo di riferimento): chi costruisce un nodo può lasciarli come sono.
// Il confronto guarda solo livello, tipo, nome, flag e figli.
struct NodoTipo {
    int livello = 0;
    std::string tipo;
    std::string nome;
    std::uint32_t flag = 0;
    std::vector<NodoTipo> figli;

    std::uint16_t versione = 1;
    // Bit 0: il nodo è un array a lunghezza variabile.
    std::uint8_t flag_tipo = 0;
    std::int32_t dimensione = -1;
    std::int32_t indice = -1;
    std::uint64_t hash_riferimento = 0;

    bool operator==(const NodoTipo& altro) const {
        return livello == altro.livello && tipo == altro.tipo && nome == altro.nome &&
               flag == altro.flag && figli == altro.figli;
    }
};

using AlberoTipo = std::shared_ptr<const NodoTipo>;

// Costruisce un albero da una lista piatta in ordine depth-first: ogni nodo
// diventa figlio del nodo precedente più vicino con livello di uno minore.
// I figli dei nodi della lista sono ignorati. REQUIRES: lista non vuota, il
// primo nodo ha il livello minimo e nessun livello salta più di uno in avanti;
// altrimenti lancia ErroreValore.
NodoTipo albero_da_lista(std::span<const NodoTipo> lista);

// La lista piatta depth-first di un albero (i nodi senza figli).
std::vector<NodoTipo> lista_da_albero(const NodoTipo& radice);

// Chi sa dare l'albero di una classe di script: il generatore lo implementa, la
// libreria lo interroga ogni volta che le serve l'albero di uno script.
class FonteAlberi {
  public:
    virtual ~FonteAlberi() = default;
    // L'albero della classe `classe_completa` (spazio dei nomi e nome, separati da
    // punto) dell'assembly `assembly` (nome senza ".dll"), o nullptr se non c'è.
    virtual AlberoTipo nodi(const std::string& assembly, const std::string& classe_completa) = 0;
};

}  // namespace asset
