#include "piattaforma/generatore/tipi_motore.h"

#include <map>
#include <utility>

namespace generatore {

namespace {

using asset::FLAG_ALLINEA;
using asset::NodoTipo;

// Un prefisso seguito da un numero di una cifra o due; `larghezza` 2 mette uno
// spazio davanti ai numeri di una cifra. (Scritto a mano: certe versioni di gcc
// danno falsi avvisi sulla concatenazione di stringhe temporanee.)
std::string numerato(const char* prefisso, int numero, const char* suffisso = "",
                     int larghezza = 1) {
    std::string s = prefisso;
    if (larghezza == 2 && numero < 10) s.push_back(' ');
    if (numero >= 10) s.push_back(static_cast<char>('0' + numero / 10));
    s.push_back(static_cast<char>('0' + numero % 10));
    s.append(suffisso);
    return s;
}

NodoTipo nodo(const std::string& tipo, const std::string& nome, std::uint32_t flag = 0) {
    NodoTipo n;
    n.tipo = tipo;
    n.nome = nome;
    n.flag = flag;
    return n;
}

NodoTipo composto(const std::string& tipo,
                  std::initializer_list<std::pair<const char*, const char*>> foglie) {
    NodoTipo n = nodo(tipo, "");
    for (const auto& [t, nm] : foglie) n.figli.push_back(nodo(t, nm));
    return n;
}

NodoTipo con_nome(NodoTipo n, const std::string& nome) {
    n.nome = nome;
    return n;
}

NodoTipo colore() {
    return composto("ColorRGBA", {{"float", "r"}, {"float", "g"}, {"float", "b"}, {"float", "a"}});
}

NodoTipo vettore2f() {
    return composto("Vector2f", {{"float", "x"}, {"float", "y"}});
}

NodoTipo vettore3f() {
    return composto("Vector3f", {{"float", "x"}, {"float", "y"}, {"float", "z"}});
}

// I tipi interi del motore si salvano con i nomi dei campi nativi (x, y, z), non con
// quelli della struttura C# (m_X, m_Y, m_Z): così li scrive l'editor, per esempio i
// List<Vector3Int> delle tile a regole ("- {x: -1, y: 1, z: 0}").
NodoTipo vettore3i() {
    return composto("Vector3Int", {{"int", "x"}, {"int", "y"}, {"int", "z"}});
}

NodoTipo puntatore(const std::string& classe, const std::string& nome) {
    NodoTipo n = nodo("PPtr<" + classe + ">", nome);
    n.figli.push_back(nodo("int", "m_FileID"));
    n.figli.push_back(nodo("SInt64", "m_PathID"));
    return n;
}

NodoTipo margini() {
    return composto("RectOffset",
                    {{"int", "m_Left"}, {"int", "m_Right"}, {"int", "m_Top"}, {"int", "m_Bottom"}});
}

NodoTipo stringa(const std::string& nome) {
    NodoTipo n = nodo("string", nome);
    NodoTipo a = nodo("Array", "Array", FLAG_ALLINEA);
    a.figli.push_back(nodo("int", "size"));
    a.figli.push_back(nodo("char", "data"));
    n.figli.push_back(std::move(a));
    return n;
}

NodoTipo curva() {
    NodoTipo chiave = composto("Keyframe", {{"float", "time"},
                                            {"float", "value"},
                                            {"float", "inSlope"},
                                            {"float", "outSlope"},
                                            {"int", "weightedMode"},
                                            {"float", "inWeight"},
                                            {"float", "outWeight"}});
    chiave.nome = "data";
    NodoTipo array = nodo("Array", "Array", FLAG_ALLINEA);
    array.figli.push_back(nodo("int", "size"));
    array.figli.push_back(std::move(chiave));
    NodoTipo vettore = nodo("vector", "m_Curve");
    vettore.figli.push_back(std::move(array));
    NodoTipo n = nodo("AnimationCurve", "");
    n.figli.push_back(std::move(vettore));
    n.figli.push_back(nodo("int", "m_PreInfinity"));
    n.figli.push_back(nodo("int", "m_PostInfinity"));
    n.figli.push_back(nodo("int", "m_RotationOrder"));
    return n;
}

NodoTipo gradiente() {
    NodoTipo n = nodo("Gradient", "");
    for (int i = 0; i < 8; ++i) n.figli.push_back(con_nome(colore(), numerato("key", i)));
    for (int i = 0; i < 8; ++i) n.figli.push_back(nodo("UInt16", numerato("ctime", i)));
    for (int i = 0; i < 8; ++i) n.figli.push_back(nodo("UInt16", numerato("atime", i)));
    n.figli.push_back(nodo("int", "m_Mode"));
    n.figli.push_back(nodo("UInt8", "m_NumColorKeys"));
    n.figli.push_back(nodo("UInt8", "m_NumAlphaKeys", FLAG_ALLINEA));
    return n;
}

NodoTipo stile() {
    // Ogni stato ha, tra lo sfondo e il colore, la lista degli sfondi per gli schermi
    // ad alta densità (m_ScaledBackgrounds, vuota di solito ma sempre scritta).
    NodoTipo stato = nodo("GUIStyleState", "");
    stato.figli.push_back(puntatore("Texture2D", "m_Background"));
    NodoTipo sfondi = nodo("vector", "m_ScaledBackgrounds");
    NodoTipo array = nodo("Array", "Array", FLAG_ALLINEA);
    array.figli.push_back(nodo("int", "size"));
    array.figli.push_back(puntatore("Texture2D", "data"));
    sfondi.figli.push_back(std::move(array));
    stato.figli.push_back(std::move(sfondi));
    stato.figli.push_back(con_nome(colore(), "m_TextColor"));
    NodoTipo n = nodo("GUIStyle", "");
    n.figli.push_back(stringa("m_Name"));
    for (const char* s : {"m_Normal", "m_Hover", "m_Active", "m_Focused", "m_OnNormal", "m_OnHover",
                          "m_OnActive", "m_OnFocused"}) {
        n.figli.push_back(con_nome(stato, s));
    }
    for (const char* s : {"m_Border", "m_Margin", "m_Padding", "m_Overflow"})
        n.figli.push_back(con_nome(margini(), s));
    n.figli.push_back(puntatore("Font", "m_Font"));
    n.figli.push_back(nodo("int", "m_FontSize"));
    n.figli.push_back(nodo("int", "m_FontStyle"));
    n.figli.push_back(nodo("int", "m_Alignment"));
    n.figli.push_back(nodo("bool", "m_WordWrap"));
    n.figli.push_back(nodo("bool", "m_RichText", FLAG_ALLINEA));
    n.figli.push_back(nodo("int", "m_TextClipping"));
    n.figli.push_back(nodo("int", "m_ImagePosition"));
    n.figli.push_back(con_nome(vettore2f(), "m_ContentOffset"));
    n.figli.push_back(nodo("float", "m_FixedWidth"));
    n.figli.push_back(nodo("float", "m_FixedHeight"));
    n.figli.push_back(nodo("bool", "m_StretchWidth"));
    n.figli.push_back(nodo("bool", "m_StretchHeight", FLAG_ALLINEA));
    return n;
}

NodoTipo matrice() {
    NodoTipo n = nodo("Matrix4x4f", "");
    for (int r = 0; r < 4; ++r) {
        for (int c = 0; c < 4; ++c) {
            std::string nome = "e";
            nome.push_back(static_cast<char>('0' + r));
            nome.push_back(static_cast<char>('0' + c));
            n.figli.push_back(nodo("float", nome));
        }
    }
    return n;
}

NodoTipo impronta() {
    NodoTipo n = nodo("Hash128", "");
    for (int i = 0; i < 16; ++i) n.figli.push_back(nodo("UInt8", numerato("bytes[", i, "]")));
    return n;
}

NodoTipo armoniche() {
    NodoTipo n = nodo("SphericalHarmonicsL2", "");
    for (int i = 0; i < 27; ++i) {
        n.figli.push_back(nodo("float", numerato("sh[", i, "]", 2)));
    }
    return n;
}

std::map<std::string, NodoTipo, std::less<>> costruisci() {
    std::map<std::string, NodoTipo, std::less<>> m;
    m["UnityEngine.Vector2"] = vettore2f();
    m["UnityEngine.Vector3"] = vettore3f();
    m["UnityEngine.Vector4"] =
        composto("Vector4f", {{"float", "x"}, {"float", "y"}, {"float", "z"}, {"float", "w"}});
    m["UnityEngine.Vector2Int"] = composto("Vector2Int", {{"int", "x"}, {"int", "y"}});
    m["UnityEngine.Vector3Int"] = vettore3i();
    m["UnityEngine.Quaternion"] =
        composto("Quaternionf", {{"float", "x"}, {"float", "y"}, {"float", "z"}, {"float", "w"}});
    m["UnityEngine.Color"] = colore();
    m["UnityEngine.Color32"] = composto("ColorRGBA", {{"unsigned int", "rgba"}});
    m["UnityEngine.Rect"] = composto(
        "Rectf", {{"float", "x"}, {"float", "y"}, {"float", "width"}, {"float", "height"}});
    // Come Rect (in C# m_XMin, m_YMin, m_Width, m_Height; salvato x, y, width, height).
    m["UnityEngine.RectInt"] =
        composto("RectInt", {{"int", "x"}, {"int", "y"}, {"int", "width"}, {"int", "height"}});
    NodoTipo limiti = nodo("AABB", "");
    limiti.figli.push_back(con_nome(vettore3f(), "m_Center"));
    limiti.figli.push_back(con_nome(vettore3f(), "m_Extent"));
    m["UnityEngine.Bounds"] = limiti;
    NodoTipo limiti_int = nodo("BoundsInt", "");
    limiti_int.figli.push_back(con_nome(vettore3i(), "m_Position"));
    limiti_int.figli.push_back(con_nome(vettore3i(), "m_Size"));
    m["UnityEngine.BoundsInt"] = limiti_int;
    m["UnityEngine.Matrix4x4"] = matrice();
    m["UnityEngine.LayerMask"] = composto("BitField", {{"unsigned int", "m_Bits"}});
    m["UnityEngine.AnimationCurve"] = curva();
    m["UnityEngine.Gradient"] = gradiente();
    m["UnityEngine.RectOffset"] = margini();
    m["UnityEngine.GUIStyle"] = stile();
    m["UnityEngine.Hash128"] = impronta();
    NodoTipo nome_proprieta = nodo("PropertyName", "");
    nome_proprieta.figli.push_back(stringa("id"));
    m["UnityEngine.PropertyName"] = nome_proprieta;
    m["UnityEngine.Rendering.SphericalHarmonicsL2"] = armoniche();
    return m;
}

void abbassa(NodoTipo& n, int livello) {
    n.livello = livello;
    for (NodoTipo& f : n.figli) abbassa(f, livello + 1);
}

}  // namespace

const asset::NodoTipo* modello_motore(std::string_view nome_completo) {
    static const std::map<std::string, NodoTipo, std::less<>> modelli = [] {
        auto m = costruisci();
        for (auto& [nome, n] : m) abbassa(n, 0);
        return m;
    }();
    auto it = modelli.find(nome_completo);
    return it == modelli.end() ? nullptr : &it->second;
}

asset::NodoTipo copia_a_livello(const asset::NodoTipo& modello, int livello,
                                const std::string& nome) {
    NodoTipo n = modello;
    n.nome = nome;
    abbassa(n, livello);
    return n;
}

}  // namespace generatore
