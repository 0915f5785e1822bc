// Gli alberi di tipo che Unity 2021.3 usa nei giochi compilati per le classi
// native che ci servono, e i nomi delle classi native per numero di classe.
// I dati sono compilati nel programma: non si legge nessun file a run time.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "piattaforma/asset/nodo_tipo.h"

namespace asset {

// L'albero incorporato della classe `nome_classe`: "GameObject", "Transform",
// "RectTransform", "MonoBehaviour" (solo la parte comune a ogni script, fino a
// m_Name compreso), "MonoScript", "TextAsset" o "Font". nullptr per ogni altro
// nome. Il puntatore resta valido per tutta la vita del processo (i dati sono
// letti una volta sola, al primo uso, e non cambiano più).
const NodoTipo* albero_incorporato(std::string_view nome_classe);

// Come albero_incorporato, per numero di classe (1, 4, 224, 114, 115, 49, 128).
const NodoTipo* albero_incorporato(std::int32_t class_id);

// Il nome della classe nativa di Unity con numero `class_id` (1 -> "GameObject",
// 114 -> "MonoBehaviour", ...), per le classi che un gioco 2021.3 porta di
// solito nei suoi file; nullopt per un numero che non conosciamo.
std::optional<std::string> nome_tipo(std::int32_t class_id);

}  // namespace asset
