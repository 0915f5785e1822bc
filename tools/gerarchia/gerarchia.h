// La chiave strutturale dei componenti di testo delle scene: il percorso dei
// GameObject dalla radice della scena fino al suo, ciascuno con la posizione fra i
// fratelli, poi la classe del componente e la sua posizione fra i componenti di
// quella classe sullo stesso GameObject. Per esempio:
//
//     Canvas[-1]/Panel[2]/Title[0]#TextMeshProUGUI0
//
// I path_id non valgono fra le edizioni del gioco (differiscono di 9 o 11), la
// chiave sì: la scheda di classificazione aggancia i componenti con questa. Le
// chiavi salvate nella scheda sono state calcolate con questa regola, quindi il
// formato va riprodotto al carattere.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "piattaforma/asset/contenitore.h"

namespace gerarchia {

// Classi di script dei componenti di testo.
inline constexpr std::array<std::string_view, 3> CLASSI_TESTO = {"Text", "TextMeshPro",
                                                                 "TextMeshProUGUI"};
// Classi dei localizzatori Lean, che a tempo di gioco riscrivono un testo dal catalogo.
inline constexpr std::array<std::string_view, 4> CLASSI_LOCALIZZA = {
    "LeanLocalizedText", "LeanLocalizedBehaviour", "LeanLocalizedTextMeshPro",
    "LeanLocalizedTextMeshProUGUI"};
// Tipi di oggetto che portano la gerarchia della scena.
inline constexpr std::array<std::string_view, 2> CLASSI_TRASFORMO = {"Transform", "RectTransform"};

// Una mappa da path_id che conserva l'ordine di inserimento (l'ordine in cui il
// contenitore elenca i suoi oggetti) e trova per chiave in tempo costante.
template <typename V>
class MappaOrdinata {
  public:
    // Inserisce o, se la chiave c'è già, sostituisce il valore al suo posto.
    void metti(std::int64_t chiave, V valore) {
        auto [it, nuovo] = indice_.try_emplace(chiave, voci_.size());
        if (nuovo)
            voci_.emplace_back(chiave, std::move(valore));
        else
            voci_[it->second].second = std::move(valore);
    }
    const V* trova(std::int64_t chiave) const {
        auto it = indice_.find(chiave);
        return it == indice_.end() ? nullptr : &voci_[it->second].second;
    }
    const std::vector<std::pair<std::int64_t, V>>& voci() const { return voci_; }
    std::size_t size() const { return voci_.size(); }

  private:
    std::vector<std::pair<std::int64_t, V>> voci_;
    std::unordered_map<std::int64_t, std::size_t> indice_;
};

// Un componente di testo.
struct RecordTesto {
    std::string chiave;        // la chiave strutturale
    std::string testo;         // m_text; vuoto se manca o è vuoto
    std::string oggetto;       // m_Name del suo GameObject; vuoto se non è fra quelli letti
    bool localizzato = false;  // sullo stesso GameObject c'è un localizzatore Lean
    std::string classe;        // la classe del componente
    bool operator==(const RecordTesto&) const = default;
};

// La mappa di una scena, con i path_id nell'ordine del contenitore.
struct MappaScena {
    MappaOrdinata<std::string> classe;                    // script -> classe
    MappaOrdinata<std::vector<std::int64_t>> componenti;  // GameObject -> componenti
    MappaOrdinata<asset::Oggetto*> oggetti;               // ogni oggetto
    MappaOrdinata<RecordTesto> testi;                     // componente di testo -> record
};

// Indice delle chiavi: da chiave strutturale ai path_id dei componenti che la hanno.
using IndiceChiavi = std::map<std::string, std::vector<std::int64_t>>;

// La mappa della scena di `env`, un contenitore aperto dal suo percorso accanto ai
// fratelli e con il generatore del gioco collegato (altrimenti gli script non
// sanno la propria classe e nessun testo si trova). Gli oggetti della mappa
// restano del contenitore. Ogni guasto della lettura di un albero passa al
// chiamante (nessuna mappa parziale); un trasformo senza m_Father o m_GameObject, un
// genitore che non è un trasformo del contenitore o una catena di genitori che
// torna su se stessa: ErroreValore; così anche un campo m_Father, m_GameObject,
// m_Component o m_Children che non ha la forma di un puntatore o di una lista (mai
// un'eccezione della libreria JSON).
MappaScena mappa(asset::Contenitore& env);

// L'indice delle chiavi dei record di testo, nel loro ordine.
IndiceChiavi per_chiave(const MappaOrdinata<RecordTesto>& testi);

// Esattamente un path_id per la chiave, o nessuno con il motivo:
// "nessun componente di testo in questo posto" o "%d componenti con la stessa chiave".
struct Risolto {
    std::optional<std::int64_t> path_id;
    std::string motivo;
};
Risolto risolvi(const IndiceChiavi& indice, std::string_view chiave);

// Il testo come lo scrive la scheda: nulla diventa vuoto, ogni TAB diventa "\t" e
// ogni a capo "\n" (due caratteri). Nient'altro cambia: le barre rovesciate non si
// raddoppiano e un ritorno a capo resta com'è.
std::string marca(const std::optional<std::string>& testo);

}  // namespace gerarchia
