// Le regole di serializzazione degli script di Unity 2021.3: quali campi di una
// classe finiscono nel file e con quale forma.
//
// Un campo si salva se è d'istanza, non costante (literal), non di sola lettura
// (initonly), non marcato NonSerialized, ed è pubblico o porta [SerializeField];
// e se il suo tipo è serializzabile: un primitivo, string, un enum (al più 32 bit,
// come il suo tipo sottostante), un tipo derivato da UnityEngine.Object (come
// PPtr), un tipo valore del motore (con la sua forma propria), una classe o
// struttura [Serializable] non astratta (espansa sul posto, generici compresi),
// oppure un array T[] o una List<T> di questi (mai di array o liste).
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "piattaforma/asset/nodo_tipo.h"
#include "piattaforma/generatore/firme.h"
#include "piattaforma/generatore/risolutore.h"

namespace generatore {

// Unity non scende oltre questo livello di classi serializzabili annidate: un
// campo di classe a profondità maggiore (i campi dello script sono a 0) non si salva.
inline constexpr int LIMITE_PROFONDITA = 10;
// Limite dei nodi di un albero (una classe che contiene più volte se stessa
// cresce in modo esponenziale fino al limite di profondità).
inline constexpr std::size_t LIMITE_NODI = 200000;
// Limite della catena delle classi base.
inline constexpr int LIMITE_EREDITA = 64;

// Costruisce gli alberi delle classi di script di un gioco. Tiene in memoria
// ciò che sa dei tipi già visti; usa il risolutore, che deve vivere quanto lui.
class Regole {
  public:
    explicit Regole(Risolutore& risolutore) : risolutore_(risolutore) {}

    // L'albero della classe `riga` di `a`: radice (livello 0, tipo = nome della
    // classe, nome "Base"), la parte comune `comune` (i figli della radice
    // dell'albero incorporato di MonoBehaviour), poi i campi serializzati delle
    // basi (dalla più esterna) e della classe stessa. nullptr se la classe non è
    // uno script (non deriva da MonoBehaviour o ScriptableObject), è generica
    // aperta, usa [SerializeReference] o dipende da un assembly che manca: in
    // questi casi la forma non si può dire con certezza.
    // Lancia ErroreFormato per un assembly guasto, ErroreValore oltre LIMITE_NODI.
    asset::AlberoTipo albero(const Assembly& a, std::uint32_t riga, const asset::NodoTipo& comune);

    // Un tipo risolto, con gli argomenti generici già sostituiti.
    struct Tipo {
        enum class Genere : std::uint8_t {
            Primitivo,  // `elemento` è il codice
            Stringa,
            Definito,  // `rif` definito in un assembly del gioco; `argomenti` generici
            Sistema,   // `rif.nome`; `argomenti` generici
            Mancante,
            Array,       // T[]: `argomenti[0]` è T
            NonSalvato,  // object, puntatori, array a più dimensioni, ...
        };
        Genere genere = Genere::NonSalvato;
        std::uint8_t elemento = 0;
        RifTipo rif;
        std::vector<Tipo> argomenti;
    };

  private:
    // Ciò che serve sapere di una definizione, calcolato una volta.
    struct Info {
        enum class Genere : std::uint8_t { Classe, Struttura, Enum, Delegato };
        Genere genere = Genere::Classe;
        bool oggetto_unity = false;  // deriva da UnityEngine.Object (o lo è)
        bool script = false;         // deriva da MonoBehaviour o ScriptableObject
        bool mancante = false;       // la catena delle basi tocca un tipo che manca
    };

    Tipo da_firma(const Firma& f, const Assembly& a, const std::vector<Tipo>& argomenti,
                  int profondita);
    Tipo da_indice(const Assembly& a, std::uint32_t codificato, const std::vector<Tipo>& argomenti,
                   int profondita);
    Tipo da_rif(RifTipo r);
    Tipo base_di(const Tipo& t);
    RifTipo rif_base(const Assembly& a, IndiceCodificato base);
    const Info& info(const RifTipo& r);
    std::uint8_t sottostante(const RifTipo& r);

    void campi_della_catena(const std::vector<Tipo>& catena, int livello, int profondita,
                            std::vector<asset::NodoTipo>& uscita);
    void campi_del_tipo(const Tipo& t, int livello, int profondita,
                        std::vector<asset::NodoTipo>& uscita);
    bool emetti(const Tipo& t, const std::string& nome, int livello, int profondita, bool elemento,
                std::vector<asset::NodoTipo>& uscita);
    bool emetti_vettore(const Tipo& elemento, const std::string& nome, int livello, int profondita,
                        std::vector<asset::NodoTipo>& uscita);
    asset::NodoTipo& aggiungi(std::vector<asset::NodoTipo>& uscita, int livello, std::string tipo,
                              std::string nome, std::uint32_t flag);

    Risolutore& risolutore_;
    std::map<std::pair<const Assembly*, std::uint32_t>, Info> info_;
    std::size_t nodi_ = 0;
};

}  // namespace generatore
