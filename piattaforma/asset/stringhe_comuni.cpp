/*
 * Translates both ways between a common string and its byte position in the table. Everything
 * derives from the literal TABELLA: the first call to indice walks it and fills two maps, which
 * stringa_comune and posizione_comune then only read. Positions follow from the order and length
 * of the entries, so inserting, removing or changing the length of one shifts all those after it
 * and changes what stored references mean.
 */
#include "piattaforma/asset/stringhe_comuni.h"

#include <string>
#include <unordered_map>

namespace asset {

namespace {

// Le stringhe nell'ordine in cui Unity 2021.3 le tiene, ognuna seguita da NUL: la
// posizione di una stringa è la somma delle lunghezze (NUL compreso) di quelle prima.
constexpr char TABELLA[] =
    "AABB\0"
    "AnimationClip\0"
    "AnimationCurve\0"
    "AnimationState\0"
    "Array\0"
    "Base\0"
    "BitField\0"
    "bitset\0"
    "bool\0"
    "char\0"
    "ColorRGBA\0"
    "Component\0"
    "data\0"
    "deque\0"
    "double\0"
    "dynamic_array\0"
    "FastPropertyName\0"
    "first\0"
    "float\0"
    "Font\0"
    "GameObject\0"
    "Generic Mono\0"
    "GradientNEW\0"
    "GUID\0"
    "GUIStyle\0"
    "int\0"
    "list\0"
    "long long\0"
    "map\0"
    "Matrix4x4f\0"
    "MdFour\0"
    "MonoBehaviour\0"
    "MonoScript\0"
    "m_ByteSize\0"
    "m_Curve\0"
    "m_EditorClassIdentifier\0"
    "m_EditorHideFlags\0"
    "m_Enabled\0"
    "m_ExtensionPtr\0"
    "m_GameObject\0"
    "m_Index\0"
    "m_IsArray\0"
    "m_IsStatic\0"
    "m_MetaFlag\0"
    "m_Name\0"
    "m_ObjectHideFlags\0"
    "m_PrefabInternal\0"
    "m_PrefabParentObject\0"
    "m_Script\0"
    "m_StaticEditorFlags\0"
    "m_Type\0"
    "m_Version\0"
    "Object\0"
    "pair\0"
    "PPtr<Component>\0"
    "PPtr<GameObject>\0"
    "PPtr<Material>\0"
    "PPtr<MonoBehaviour>\0"
    "PPtr<MonoScript>\0"
    "PPtr<Object>\0"
    "PPtr<Prefab>\0"
    "PPtr<Sprite>\0"
    "PPtr<TextAsset>\0"
    "PPtr<Texture>\0"
    "PPtr<Texture2D>\0"
    "PPtr<Transform>\0"
    "Prefab\0"
    "Quaternionf\0"
    "Rectf\0"
    "RectInt\0"
    "RectOffset\0"
    "second\0"
    "set\0"
    "short\0"
    "size\0"
    "SInt16\0"
    "SInt32\0"
    "SInt64\0"
    "SInt8\0"
    "staticvector\0"
    "string\0"
    "TextAsset\0"
    "TextMesh\0"
    "Texture\0"
    "Texture2D\0"
    "Transform\0"
    "TypelessData\0"
    "UInt16\0"
    "UInt32\0"
    "UInt64\0"
    "UInt8\0"
    "unsigned int\0"
    "unsigned long long\0"
    "unsigned short\0"
    "vector\0"
    "Vector2f\0"
    "Vector3f\0"
    "Vector4f\0"
    "m_ScriptingClassIdentifier\0"
    "Gradient\0"
    "Type*\0"
    "int2_storage\0"
    "int3_storage\0"
    "BoundsInt\0"
    "m_CorrespondingSourceObject\0"
    "m_PrefabInstance\0"
    "m_PrefabAsset\0"
    "FileSize\0"
    "Hash128\0";

// Both maps hold views into TABELLA, which lives as long as the program, so no text is copied.
struct Indice {
    std::unordered_map<std::uint32_t, std::string_view> per_posizione;
    std::unordered_map<std::string_view, std::uint32_t> per_testo;
};

const Indice& indice() {
    // A local static: it is built at the first call, once even if several threads arrive together.
    static const Indice i = [] {
        Indice r;
        // The length is given explicitly because a view built from the pointer alone would stop at
        // the first NUL. The -1 drops the NUL that the compiler adds, while the one written after
        // the last entry stays, so the search below always finds an end.
        const std::string_view tutto(TABELLA, sizeof(TABELLA) - 1);
        std::size_t pos = 0;
        while (pos < tutto.size()) {
            const std::size_t fine = tutto.find('\0', pos);
            const std::string_view s = tutto.substr(pos, fine - pos);
            // AABB is at 0, AnimationClip at 4 + 1 = 5, AnimationCurve at 5 + 13 + 1 = 19.
            r.per_posizione.emplace(static_cast<std::uint32_t>(pos), s);
            r.per_testo.emplace(s, static_cast<std::uint32_t>(pos));
            pos = fine + 1;
        }
        return r;
    }();
    return i;
}

}  // namespace

// Expects the position without the RIFERIMENTO_COMUNE bit. A position inside a string, such as 1,
// finds nothing, because only the starts are indexed.
std::optional<std::string_view> stringa_comune(std::uint32_t posizione) {
    const auto& i = indice();
    auto it = i.per_posizione.find(posizione);
    if (it == i.per_posizione.end()) return std::nullopt;
    return it->second;
}

// The match must be exact, and the result lacks the high bit, which a caller building a reference
// has to add.
std::optional<std::uint32_t> posizione_comune(std::string_view s) {
    const auto& i = indice();
    auto it = i.per_testo.find(s);
    if (it == i.per_testo.end()) return std::nullopt;
    return it->second;
}

}  // namespace asset
