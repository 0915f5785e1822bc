// I tipi valore del motore che Unity serializza con una forma propria, diversa
// dai campi della loro struttura C#: Vector3 diventa Vector3f, Color ColorRGBA,
// Bounds AABB, e così via. Le forme sono quelle della serializzazione di Unity 2021.3.
#pragma once

#include <string>
#include <string_view>

#include "piattaforma/asset/nodo_tipo.h"

namespace generatore {

// Il modello del tipo del motore con nome completo `nome_completo` (per esempio
// "UnityEngine.Vector3"), con radice a livello 0 e nome vuoto; nullptr se il tipo
// non è tra quelli con forma propria. Il puntatore vale per tutto il processo.
const asset::NodoTipo* modello_motore(std::string_view nome_completo);

// Copia di `modello` con la radice al livello `livello` e di nome `nome`; i figli
// scendono di conseguenza.
asset::NodoTipo copia_a_livello(const asset::NodoTipo& modello, int livello,
                                const std::string& nome);

}  // namespace generatore
