// L'avanzamento di un'azione come fatti tipizzati: la fase, quanto ne è fatto, quanto
// ce n'è in tutto. Chi mostra una barra (la pagina) la muove con questi, mai leggendo
// le righe raccontate, che restano per il registro e per chi legge.
//
// Le fasi di un'installazione, in quest'ordine: inglese (il confronto voce per voce,
// 0..1), ricostruzione (i tre passi della catena, 0..3), copie (le copie di sicurezza,
// 0..3), scrittura (i tre file scritti insieme, 0..3), verifica (le impronte sul disco,
// 0..3). Di una disinstallazione: copie (le copie di sicurezza controllate, 0..1),
// ripristino (i tre file rimessi, 0..3), verifica (la prova delle impronte, 0..1).
// Una fase può finire prima di arrivare al suo totale solo quando l'azione si ferma.
#pragma once

#include <functional>
#include <string_view>

namespace installer {

enum class Fase { inglese, ricostruzione, copie, scrittura, verifica, ripristino };

struct Avanzamento {
    Fase fase = Fase::inglese;
    int fatti = 0;
    int totale = 1;
};

// Riceve un fatto d'avanzamento per chiamata; vuota: nessuno li ascolta.
using Avanza = std::function<void(const Avanzamento&)>;

// Il nome stabile di una fase ("inglese", "ricostruzione", …), per chi la porta fuori
// dal programma (l'adattatore, la pagina).
std::string_view nome_fase(Fase f);

}  // namespace installer
