/*
 * Turns a JSON blob linked into the program into type trees, and answers two questions: which tree
 * belongs to a native class, and which name belongs to a class number. The first tree lookup, by
 * name or by number, parses the blob and keeps the result in a function-local static that both
 * lookups share. One map owns the trees by name; the other points into it by number. Class names
 * come from a separate constant table that needs no parsing and also covers classes without a
 * tree, such as Camera (20).
 */
#include "piattaforma/asset/alberi_incorporati.h"

#include <cstddef>
#include <map>
#include <string>
#include <unordered_map>
#include <vector>

#include <nlohmann/json.hpp>

#include "piattaforma/base/errore.h"

// I byte di dati/unity-2021.3-classi.json, messi nel programma dalla build.
extern const unsigned char asset_classi_json[];
extern const std::size_t asset_classi_json_dimensione;

namespace asset {

namespace {

struct Incorporati {
    // std::less<> lets find take a string_view directly, with no temporary std::string.
    std::map<std::string, NodoTipo, std::less<>> per_nome;
    // These point at values owned by per_nome. std::map keeps its elements in place when others
    // are added and when the whole map is moved, so the pointers survive; in a copy of the struct
    // they would still point into the source.
    std::unordered_map<std::int32_t, const NodoTipo*> per_classe;
};

// Costruisce gli alberi dai dati incorporati. Un errore qui è un guasto della
// build (dati incorporati rovinati), non un dato esterno: lo si segnala comunque
// con un messaggio chiaro invece di andare avanti con alberi sbagliati.
Incorporati carica() {
    Incorporati r;
    const auto json =
        nlohmann::json::parse(asset_classi_json, asset_classi_json + asset_classi_json_dimensione);
    for (const auto& [nome, classe] : json.at("classi").items()) {
        std::vector<NodoTipo> lista;
        for (const auto& n : classe.at("nodi")) {
            NodoTipo nodo;
            nodo.livello = n.at("livello").get<int>();
            nodo.tipo = n.at("tipo").get<std::string>();
            nodo.nome = n.at("nome").get<std::string>();
            nodo.flag = n.at("flag").get<std::uint32_t>();
            nodo.dimensione = n.at("dimensione").get<std::int32_t>();
            nodo.versione = n.at("versione").get<std::uint16_t>();
            // The JSON boolean becomes bit 0 of the type flags, the array mark of the binary tree
            // format.
            nodo.flag_tipo = n.at("array").get<bool>() ? 1 : 0;
            // Taken before push_back, so it is the node's own position: 0 for the first node, 1
            // for the second.
            nodo.indice = static_cast<std::int32_t>(lista.size());
            lista.push_back(std::move(nodo));
        }
        auto [it, nuovo] = r.per_nome.emplace(nome, albero_da_lista(lista));
        if (!nuovo) throw ErroreValore("alberi incorporati: classe ripetuta " + nome);
        // The address is that of the tree inside the map, not of a local, so both lookups hand out
        // the same pointer for a class.
        r.per_classe[classe.at("class_id").get<std::int32_t>()] = &it->second;
    }
    return r;
}

const Incorporati& incorporati() {
    // Initialisation runs on the first call, and C++ makes other threads wait for it. If carica
    // throws, the static stays uninitialised and the next call tries again.
    static const Incorporati dati = carica();
    return dati;
}

// Le classi native che un gioco 2021.3 porta di solito nei suoi file, con le
// classi dei gestori che stanno in globalgamemanagers.
struct NomeClasse {
    std::int32_t id;
    const char* nome;
};
constexpr NomeClasse NOMI_CLASSI[] = {
    {1, "GameObject"},
    {2, "Component"},
    {3, "LevelGameManager"},
    {4, "Transform"},
    {5, "TimeManager"},
    {6, "GlobalGameManager"},
    {8, "Behaviour"},
    {9, "GameManager"},
    {11, "AudioManager"},
    {13, "InputManager"},
    {18, "EditorExtension"},
    {19, "Physics2DSettings"},
    {20, "Camera"},
    {21, "Material"},
    {23, "MeshRenderer"},
    {25, "Renderer"},
    {27, "Texture"},
    {28, "Texture2D"},
    {29, "OcclusionCullingSettings"},
    {30, "GraphicsSettings"},
    {33, "MeshFilter"},
    {43, "Mesh"},
    {47, "QualitySettings"},
    {48, "Shader"},
    {49, "TextAsset"},
    {50, "Rigidbody2D"},
    {54, "Rigidbody"},
    {55, "PhysicsManager"},
    {58, "CircleCollider2D"},
    {60, "PolygonCollider2D"},
    {61, "BoxCollider2D"},
    {62, "PhysicsMaterial2D"},
    {64, "MeshCollider"},
    {65, "BoxCollider"},
    {74, "AnimationClip"},
    {78, "TagManager"},
    {81, "AudioListener"},
    {82, "AudioSource"},
    {83, "AudioClip"},
    {84, "RenderTexture"},
    {89, "Cubemap"},
    {90, "Avatar"},
    {91, "AnimatorController"},
    {93, "RuntimeAnimatorController"},
    {94, "ScriptMapper"},
    {95, "Animator"},
    {98, "DelayedCallManager"},
    {102, "TextMesh"},
    {104, "RenderSettings"},
    {108, "Light"},
    {111, "Animation"},
    {114, "MonoBehaviour"},
    {115, "MonoScript"},
    {116, "MonoManager"},
    {117, "Texture3D"},
    {120, "LineRenderer"},
    {126, "NavMeshProjectSettings"},
    {128, "Font"},
    {129, "PlayerSettings"},
    {130, "NamedObject"},
    {134, "PhysicMaterial"},
    {135, "SphereCollider"},
    {136, "CapsuleCollider"},
    {137, "SkinnedMeshRenderer"},
    {141, "BuildSettings"},
    {142, "AssetBundle"},
    {147, "ResourceManager"},
    {150, "PreloadData"},
    {157, "LightmapSettings"},
    {196, "NavMeshSettings"},
    {198, "ParticleSystem"},
    {199, "ParticleSystemRenderer"},
    {200, "ShaderVariantCollection"},
    {212, "SpriteRenderer"},
    {213, "Sprite"},
    {221, "AnimatorOverrideController"},
    {222, "CanvasRenderer"},
    {223, "Canvas"},
    {224, "RectTransform"},
    {225, "CanvasGroup"},
    {258, "LightProbes"},
    {290, "AssetBundleManifest"},
    {300, "RuntimeInitializeOnLoadManager"},
    {310, "UnityConnectSettings"},
    {319, "AvatarMask"},
    {320, "PlayableDirector"},
    {328, "VideoPlayer"},
    {329, "VideoClip"},
    {687078895, "SpriteAtlas"},
    {850595691, "LightingSettings"},
    {937362698, "VFXManager"},
    {1403656975, "StreamingManager"},
};

}  // namespace

const NodoTipo* albero_incorporato(std::string_view nome_classe) {
    const auto& d = incorporati();
    auto it = d.per_nome.find(nome_classe);
    return it == d.per_nome.end() ? nullptr : &it->second;
}

const NodoTipo* albero_incorporato(std::int32_t class_id) {
    const auto& d = incorporati();
    auto it = d.per_classe.find(class_id);
    return it == d.per_classe.end() ? nullptr : it->second;
}

std::optional<std::string> nome_tipo(std::int32_t class_id) {
    // The scan does not depend on the order of the table; a number listed twice would give the
    // first name.
    for (const auto& c : NOMI_CLASSI) {
        if (c.id == class_id) return std::string(c.nome);
    }
    return std::nullopt;
}

}  // namespace asset
