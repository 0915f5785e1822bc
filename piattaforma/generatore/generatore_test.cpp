// Gli alberi generati per le classi del gioco di prova, confrontati nodo per nodo
// con quelli che Unity 2021.3 scrive per le stesse classi.
#include "piattaforma/generatore/generatore.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <random>
#include <sstream>

namespace generatore {
namespace {

namespace fs = std::filesystem;
using asset::NodoTipo;

const fs::path GIOCO = MARVOLEN_GIOCO_PROVA;

// Un albero come testo: una riga per nodo in ordine depth-first, rientrata di
// due spazi per livello, "tipo nome" e il flag in esadecimale tra parentesi
// quadre quando non è zero. Controlla anche che i livelli scendano di uno.
void scrivi_nodo(const NodoTipo& n, int livello_atteso, std::ostringstream& s) {
    EXPECT_EQ(n.livello, livello_atteso) << n.tipo << " " << n.nome;
    s << std::string(static_cast<std::size_t>(n.livello) * 2, ' ') << n.tipo << ' ' << n.nome;
    if (n.flag != 0) s << " [" << std::hex << n.flag << std::dec << ']';
    s << '\n';
    for (const NodoTipo& f : n.figli) scrivi_nodo(f, livello_atteso + 1, s);
}

std::string testo(const NodoTipo& n, int livello = 0) {
    std::ostringstream s;
    scrivi_nodo(n, livello, s);
    return s.str();
}

// La parte comune a ogni script, sotto la radice.
const std::string COMUNE = R"(  PPtr<GameObject> m_GameObject [41]
    int m_FileID [41]
    SInt64 m_PathID [41]
  UInt8 m_Enabled [4101]
  PPtr<MonoScript> m_Script
    int m_FileID [800001]
    SInt64 m_PathID [800001]
  string m_Name [88001]
    Array Array [84001]
      int size [80001]
      char data [80001]
)";

const NodoTipo* figlio(const NodoTipo& n, const std::string& nome) {
    for (const NodoTipo& f : n.figli) {
        if (f.nome == nome) return &f;
    }
    return nullptr;
}

class Alberi : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        generatore_ = new Generatore("2021.3.30f1");
        generatore_->carica_gioco(GIOCO);
    }
    static void TearDownTestSuite() {
        delete generatore_;
        generatore_ = nullptr;
    }

    static std::string albero(const std::string& assembly, const std::string& classe) {
        asset::AlberoTipo a = generatore_->nodi(assembly, classe);
        if (!a) return "(nessun albero)";
        return testo(*a);
    }

    static Generatore* generatore_;
};

Generatore* Alberi::generatore_ = nullptr;

TEST_F(Alberi, CatalogoDelLocalizzatore) {
    EXPECT_EQ(albero("LeanLocalization", "Lean.Localization.LeanLanguageCSV"),
              "LeanLanguageCSV Base\n" + COMUNE + R"(  PPtr<TextAsset> Source
    int m_FileID
    SInt64 m_PathID
  string Language
    Array Array [4000]
      int size
      char data
  string Separator
    Array Array [4000]
      int size
      char data
  string NewLine
    Array Array [4000]
      int size
      char data
  string Comment
    Array Array [4000]
      int size
      char data
  int Cache
  vector entries
    Array Array [4000]
      int size
      Entry data
        string Name
          Array Array [4000]
            int size
            char data
        string Text
          Array Array [4000]
            int size
            char data
)");
}

TEST_F(Alberi, BaseGenericaEnumDiUnByteArrayDiStruttureEListaDiStringhe) {
    EXPECT_EQ(albero("Assembly-CSharp", "Marvolen.Inventario"),
              "Inventario Base\n" + COMUNE + R"(  int valore
  vector lista
    Array Array [4000]
      int size
      int data
  Coppia`1 coppia
    string chiave
      Array Array [4000]
        int size
        char data
    int valore
  UInt8 rarita [4000]
  vector punti
    Array Array [4000]
      int size
      Punto data
        int x
        bool attivo [4000]
        SInt16 peso [4000]
  vector nomi
    Array Array [4000]
      int size
      string data
        Array Array [4000]
          int size
          char data
)");
}

TEST_F(Alberi, EreditaTraAssemblyEPuntatoriAScript) {
    EXPECT_EQ(albero("Assembly-CSharp", "Marvolen.EtichettaLocalizzata"),
              "EtichettaLocalizzata Base\n" + COMUNE + R"(  string translationName
    Array Array [4000]
      int size
      char data
  string FallbackText
    Array Array [4000]
      int size
      char data
  PPtr<$TMP_Text> bersaglio
    int m_FileID
    SInt64 m_PathID
  bool maiuscolo [4000]
)");
}

TEST_F(Alberi, CampiSaltatiEFamigliaDegliEventi) {
    // Restano solo i campi che Unity salva: niente statici, costanti, di sola
    // lettura, NonSerialized, privati senza [SerializeField], array di array,
    // liste di liste, array a più dimensioni, dizionari, classi non
    // serializzabili o astratte, interfacce, delegati, object, IntPtr, DateTime,
    // enum di 64 bit.
    EXPECT_EQ(albero("Assembly-CSharp", "Marvolen.Campi"),
              "Campi Base\n" + COMUNE + R"(  int privatoSalvato
  UInt16 lettera [4000]
  SInt8 piccolo [4000]
  UInt16 corto [4000]
  unsigned int senzaSegno
  SInt64 lungo
  UInt64 lunghissimo
  double doppio
  PPtr<Texture2D> immagine
    int m_FileID
    SInt64 m_PathID
  PPtr<$Campi> altro
    int m_FileID
    SInt64 m_PathID
  PPtr<Object> generico
    int m_FileID
    SInt64 m_PathID
  PPtr<MonoBehaviour> comportamento
    int m_FileID
    SInt64 m_PathID
  vector dati
    Array Array [4000]
      int size
      UInt8 data
  Contenitore contenitore
    Interna interna
      float misura
      UInt8 rarita [4000]
    vector altre
      Array Array [4000]
        int size
        Interna data
          float misura
          UInt8 rarita [4000]
  EventoTesto alCambio
    PersistentCallGroup m_PersistentCalls
      vector m_Calls
        Array Array [4000]
          int size
          PersistentCall data
            PPtr<Object> m_Target
              int m_FileID
              SInt64 m_PathID
            string m_TargetAssemblyTypeName
              Array Array [4000]
                int size
                char data
            string m_MethodName
              Array Array [4000]
                int size
                char data
            int m_Mode
            ArgumentCache m_Arguments
              PPtr<Object> m_ObjectArgument
                int m_FileID
                SInt64 m_PathID
              string m_ObjectArgumentAssemblyTypeName
                Array Array [4000]
                  int size
                  char data
              int m_IntArgument
              float m_FloatArgument
              string m_StringArgument
                Array Array [4000]
                  int size
                  char data
              bool m_BoolArgument [4000]
            int m_CallState
)");
}

TEST_F(Alberi, TipiDelMotoreAttraversoGliInoltriDellaFacciata) {
    // Il plugin è compilato contro la facciata UnityEngine, che inoltra al modulo.
    EXPECT_EQ(albero("Assembly-CSharp-firstpass", "Plugin.Indicatore"),
              "Indicatore Base\n" + COMUNE + R"(  Vector3f posizione
    float x
    float y
    float z
  ColorRGBA colore
    float r
    float g
    float b
    float a
  PPtr<Sprite> icona
    int m_FileID
    SInt64 m_PathID
  bool visibile [4000]
  UnityEvent alClic
    PersistentCallGroup m_PersistentCalls
      vector m_Calls
        Array Array [4000]
          int size
          PersistentCall data
            PPtr<Object> m_Target
              int m_FileID
              SInt64 m_PathID
            string m_TargetAssemblyTypeName
              Array Array [4000]
                int size
                char data
            string m_MethodName
              Array Array [4000]
                int size
                char data
            int m_Mode
            ArgumentCache m_Arguments
              PPtr<Object> m_ObjectArgument
                int m_FileID
                SInt64 m_PathID
              string m_ObjectArgumentAssemblyTypeName
                Array Array [4000]
                  int size
                  char data
              int m_IntArgument
              float m_FloatArgument
              string m_StringArgument
                Array Array [4000]
                  int size
                  char data
              bool m_BoolArgument [4000]
            int m_CallState
)");
}

TEST_F(Alberi, TipiValoreDelMotoreConLaLoroForma) {
    asset::AlberoTipo a = generatore_->nodi("Assembly-CSharp", "Marvolen.Motore");
    ASSERT_TRUE(a);
    struct Caso {
        const char* campo;
        std::string atteso;
    };
    const Caso casi[] = {
        {"v2", "  Vector2f v2\n    float x\n    float y\n"},
        {"v4", "  Vector4f v4\n    float x\n    float y\n    float z\n    float w\n"},
        {"v2i", "  Vector2Int v2i\n    int x\n    int y\n"},
        {"v3i", "  Vector3Int v3i\n    int x\n    int y\n    int z\n"},
        {"rotazione",
         "  Quaternionf rotazione\n    float x\n    float y\n    float z\n    float w\n"},
        {"colore32", "  ColorRGBA colore32\n    unsigned int rgba\n"},
        {"rettangolo",
         "  Rectf rettangolo\n    float x\n    float y\n    float width\n    float height\n"},
        {"rettangoloInt",
         "  RectInt rettangoloInt\n    int x\n    int y\n    int width\n    int height\n"},
        {"limiti",
         "  AABB limiti\n    Vector3f m_Center\n      float x\n      float y\n      float z\n"
         "    Vector3f m_Extent\n      float x\n      float y\n      float z\n"},
        {"limitiInt",
         "  BoundsInt limitiInt\n    Vector3Int m_Position\n      int x\n      int y\n      "
         "int z\n"
         "    Vector3Int m_Size\n      int x\n      int y\n      int z\n"},
        {"strati", "  BitField strati\n    unsigned int m_Bits\n"},
        {"curva",
         "  AnimationCurve curva\n    vector m_Curve\n      Array Array [4000]\n        int size\n"
         "        Keyframe data\n          float time\n          float value\n          float "
         "inSlope\n"
         "          float outSlope\n          int weightedMode\n          float inWeight\n"
         "          float outWeight\n    int m_PreInfinity\n    int m_PostInfinity\n    int "
         "m_RotationOrder\n"},
        {"margini",
         "  RectOffset margini\n    int m_Left\n    int m_Right\n    int m_Top\n    int "
         "m_Bottom\n"},
        {"proprieta",
         "  PropertyName proprieta\n    string id\n      Array Array [4000]\n        int size\n"
         "        char data\n"},
        {"punti",
         "  vector punti\n    Array Array [4000]\n      int size\n      Vector3f data\n        "
         "float x\n"
         "        float y\n        float z\n"},
    };
    for (const Caso& c : casi) {
        const NodoTipo* n = figlio(*a, c.campo);
        ASSERT_NE(n, nullptr) << c.campo;
        EXPECT_EQ(testo(*n, 1), c.atteso);
    }
    // Le forme lunghe: conta e punti salienti.
    const NodoTipo* matrice = figlio(*a, "matrice");
    ASSERT_NE(matrice, nullptr);
    EXPECT_EQ(matrice->tipo, "Matrix4x4f");
    ASSERT_EQ(matrice->figli.size(), 16u);
    EXPECT_EQ(matrice->figli[1].nome, "e01");
    EXPECT_EQ(matrice->figli[4].nome, "e10");
    EXPECT_EQ(matrice->figli[15].nome, "e33");
    const NodoTipo* gradiente = figlio(*a, "gradiente");
    ASSERT_NE(gradiente, nullptr);
    ASSERT_EQ(gradiente->figli.size(), 27u);
    EXPECT_EQ(testo(gradiente->figli[7], 2),
              "    ColorRGBA key7\n      float r\n      float g\n      float b\n      float a\n");
    EXPECT_EQ(testo(gradiente->figli[8], 2), "    UInt16 ctime0\n");
    EXPECT_EQ(testo(gradiente->figli[24], 2), "    int m_Mode\n");
    EXPECT_EQ(testo(gradiente->figli[26], 2), "    UInt8 m_NumAlphaKeys [4000]\n");
    const NodoTipo* stile = figlio(*a, "stile");
    ASSERT_NE(stile, nullptr);
    EXPECT_EQ(stile->tipo, "GUIStyle");
    ASSERT_EQ(stile->figli.size(), 26u);
    EXPECT_EQ(testo(stile->figli[1], 2),
              "    GUIStyleState m_Normal\n      PPtr<Texture2D> m_Background\n"
              "        int m_FileID\n        SInt64 m_PathID\n"
              "      vector m_ScaledBackgrounds\n        Array Array [4000]\n"
              "          int size\n          PPtr<Texture2D> data\n"
              "            int m_FileID\n            SInt64 m_PathID\n"
              "      ColorRGBA m_TextColor\n        float r\n        float g\n"
              "        float b\n        float a\n");
    EXPECT_EQ(stile->figli[25].nome, "m_StretchHeight");
    EXPECT_EQ(stile->figli[25].flag, asset::FLAG_ALLINEA);
    EXPECT_EQ(stile->figli[18].nome, "m_RichText");
    EXPECT_EQ(stile->figli[18].flag, asset::FLAG_ALLINEA);
    const NodoTipo* impronta = figlio(*a, "impronta");
    ASSERT_NE(impronta, nullptr);
    ASSERT_EQ(impronta->figli.size(), 16u);
    EXPECT_EQ(testo(impronta->figli[15], 2), "    UInt8 bytes[15]\n");
    const NodoTipo* armoniche = figlio(*a, "armoniche");
    ASSERT_NE(armoniche, nullptr);
    EXPECT_EQ(armoniche->tipo, "SphericalHarmonicsL2");
    ASSERT_EQ(armoniche->figli.size(), 27u);
    EXPECT_EQ(armoniche->figli[0].nome, "sh[ 0]");
    EXPECT_EQ(armoniche->figli[26].nome, "sh[26]");
}

TEST_F(Alberi, TestoDellInterfaccia) {
    EXPECT_EQ(albero("UnityEngine.UI", "UnityEngine.UI.Text"),
              "Text Base\n" + COMUNE + R"(  PPtr<Material> m_Material
    int m_FileID
    SInt64 m_PathID
  ColorRGBA m_Color
    float r
    float g
    float b
    float a
  bool m_RaycastTarget [4000]
  Vector4f m_RaycastPadding
    float x
    float y
    float z
    float w
  bool m_Maskable [4000]
  CullStateChangedEvent m_OnCullStateChanged
    PersistentCallGroup m_PersistentCalls
      vector m_Calls
        Array Array [4000]
          int size
          PersistentCall data
            PPtr<Object> m_Target
              int m_FileID
              SInt64 m_PathID
            string m_TargetAssemblyTypeName
              Array Array [4000]
                int size
                char data
            string m_MethodName
              Array Array [4000]
                int size
                char data
            int m_Mode
            ArgumentCache m_Arguments
              PPtr<Object> m_ObjectArgument
                int m_FileID
                SInt64 m_PathID
              string m_ObjectArgumentAssemblyTypeName
                Array Array [4000]
                  int size
                  char data
              int m_IntArgument
              float m_FloatArgument
              string m_StringArgument
                Array Array [4000]
                  int size
                  char data
              bool m_BoolArgument [4000]
            int m_CallState
  FontData m_FontData
    PPtr<Font> m_Font
      int m_FileID
      SInt64 m_PathID
    int m_FontSize
    int m_FontStyle
    bool m_BestFit [4000]
    int m_MinSize
    int m_MaxSize
    int m_Alignment
    bool m_AlignByGeometry [4000]
    bool m_RichText [4000]
    int m_HorizontalOverflow
    int m_VerticalOverflow
    float m_LineSpacing
  string m_Text
    Array Array [4000]
      int size
      char data
)");
}

TEST_F(Alberi, AssetDiFontEImpostazioniDelTesto) {
    asset::AlberoTipo font = generatore_->nodi("Unity.TextMeshPro", "TMPro.TMP_FontAsset");
    ASSERT_TRUE(font);
    std::vector<std::string> campi;
    for (const NodoTipo& f : font->figli) campi.push_back(f.tipo + " " + f.nome);
    EXPECT_EQ(campi, (std::vector<std::string>{"PPtr<GameObject> m_GameObject",
                                               "UInt8 m_Enabled",
                                               "PPtr<MonoScript> m_Script",
                                               "string m_Name",
                                               "int hashCode",
                                               "PPtr<Material> material",
                                               "int materialHashCode",
                                               "string m_Version",
                                               "string m_SourceFontFileGUID",
                                               "PPtr<Font> m_SourceFontFile",
                                               "int m_AtlasPopulationMode",
                                               "FaceInfo m_FaceInfo",
                                               "vector m_GlyphTable",
                                               "vector m_CharacterTable",
                                               "vector m_AtlasTextures",
                                               "int m_AtlasTextureIndex",
                                               "bool m_IsMultiAtlasTexturesEnabled",
                                               "bool m_ClearDynamicDataOnBuild",
                                               "vector m_UsedGlyphRects",
                                               "vector m_FreeGlyphRects",
                                               "int m_AtlasWidth",
                                               "int m_AtlasHeight",
                                               "int m_AtlasPadding",
                                               "vector m_FallbackFontAssetTable",
                                               "vector m_FontWeightTable",
                                               "float normalStyle",
                                               "float normalSpacingOffset",
                                               "float boldStyle",
                                               "float boldSpacing",
                                               "UInt8 italicStyle",
                                               "UInt8 tabSize"}));
    EXPECT_EQ(testo(*figlio(*font, "m_CharacterTable"), 1), R"(  vector m_CharacterTable
    Array Array [4000]
      int size
      TMP_Character data
        UInt8 m_ElementType [4000]
        unsigned int m_Unicode
        unsigned int m_GlyphIndex
        float m_Scale
)");
    EXPECT_EQ(testo(*figlio(*font, "m_FallbackFontAssetTable"), 1),
              R"(  vector m_FallbackFontAssetTable
    Array Array [4000]
      int size
      PPtr<$TMP_FontAsset> data
        int m_FileID
        SInt64 m_PathID
)");
    EXPECT_EQ(testo(*figlio(*font, "m_AtlasTextures"), 1), R"(  vector m_AtlasTextures
    Array Array [4000]
      int size
      PPtr<Texture2D> data
        int m_FileID
        SInt64 m_PathID
)");
    EXPECT_EQ(testo(*figlio(*font, "m_GlyphTable"), 1), R"(  vector m_GlyphTable
    Array Array [4000]
      int size
      Glyph data
        unsigned int m_Index
        GlyphMetrics m_Metrics
          float m_Width
          float m_Height
          float m_HorizontalBearingX
          float m_HorizontalBearingY
          float m_HorizontalAdvance
        GlyphRect m_GlyphRect
          int m_X
          int m_Y
          int m_Width
          int m_Height
        float m_Scale
        int m_AtlasIndex
)");
    EXPECT_EQ(figlio(*font, "italicStyle")->flag, asset::FLAG_ALLINEA);

    asset::AlberoTipo impostazioni = generatore_->nodi("Unity.TextMeshPro", "TMPro.TMP_Settings");
    ASSERT_TRUE(impostazioni);
    EXPECT_EQ(testo(*figlio(*impostazioni, "m_defaultFontAsset"), 1),
              "  PPtr<$TMP_FontAsset> m_defaultFontAsset\n    int m_FileID\n    SInt64 m_PathID\n");
    EXPECT_EQ(figlio(*impostazioni, "m_fallbackFontAssets")->tipo, "vector");
    EXPECT_EQ(figlio(*impostazioni, "m_missingGlyphCharacter")->tipo, "int");
}

TEST_F(Alberi, ComponentiDiTesto) {
    asset::AlberoTipo ugui = generatore_->nodi("Unity.TextMeshPro", "TMPro.TextMeshProUGUI");
    ASSERT_TRUE(ugui);
    // Dopo la parte comune e i campi di Graphic e MaskableGraphic vengono quelli di TMP_Text.
    EXPECT_EQ(ugui->figli[4].nome, "m_Material");
    EXPECT_EQ(ugui->figli[9].nome, "m_OnCullStateChanged");
    EXPECT_EQ(ugui->figli[10].nome, "m_text");
    EXPECT_EQ(testo(*figlio(*ugui, "m_fontAsset"), 1),
              "  PPtr<$TMP_FontAsset> m_fontAsset\n    int m_FileID\n    SInt64 m_PathID\n");
    EXPECT_EQ(testo(*figlio(*ugui, "m_fontColor32"), 1),
              "  ColorRGBA m_fontColor32\n    unsigned int rgba\n");
    EXPECT_EQ(testo(*figlio(*ugui, "m_colorMode"), 1), "  UInt8 m_colorMode [4000]\n");
    const NodoTipo* gradiente = figlio(*ugui, "m_fontColorGradient");
    ASSERT_NE(gradiente, nullptr);
    EXPECT_EQ(gradiente->tipo, "VertexGradient");
    ASSERT_EQ(gradiente->figli.size(), 4u);
    EXPECT_EQ(
        testo(gradiente->figli[3], 2),
        "    ColorRGBA bottomRight\n      float r\n      float g\n      float b\n      float a\n");
    EXPECT_EQ(testo(*figlio(*ugui, "m_margin"), 1),
              "  Vector4f m_margin\n    float x\n    float y\n    float z\n    float w\n");
    EXPECT_EQ(figlio(*ugui, "m_OnTextChanged")->tipo, "TextChangedEvent");
    EXPECT_EQ(figlio(*ugui, "m_currentFontAsset"), nullptr);
    EXPECT_EQ(figlio(*ugui, "m_havePropertiesChanged"), nullptr);
    EXPECT_EQ(testo(ugui->figli.back(), 1), R"(  vector m_subTextObjects
    Array Array [4000]
      int size
      PPtr<$TMP_SubMeshUI> data
        int m_FileID
        SInt64 m_PathID
)");
    asset::AlberoTipo tmp = generatore_->nodi("Unity.TextMeshPro", "TMPro.TextMeshPro");
    ASSERT_TRUE(tmp);
    EXPECT_EQ(tmp->figli.back().tipo, "PPtr<Renderer>");
}

TEST_F(Alberi, IlLimiteDiProfonditaTaglia) {
    asset::AlberoTipo a = generatore_->nodi("Assembly-CSharp", "Marvolen.Catena");
    ASSERT_TRUE(a);
    // radice è a profondità 0 e ogni figlio scende di uno: l'ultimo espanso è a 10.
    const NodoTipo* n = figlio(*a, "radice");
    int espansi = 0;
    while (n != nullptr) {
        EXPECT_EQ(n->tipo, "NodoCatena");
        ASSERT_NE(figlio(*n, "valore"), nullptr);
        ++espansi;
        n = figlio(*n, "figlio");
    }
    EXPECT_EQ(espansi, 11);
    // Gli elementi di una lista stanno alla profondità del campo.
    const NodoTipo* lista = figlio(*a, "lista");
    ASSERT_NE(lista, nullptr);
    const NodoTipo* dato = &lista->figli.at(0).figli.at(1);
    int nella_lista = 0;
    while (dato != nullptr) {
        ++nella_lista;
        dato = figlio(*dato, "figlio");
    }
    EXPECT_EQ(nella_lista, 11);
}

TEST_F(Alberi, SenzaCertezzaNonSiIndovina) {
    struct Caso {
        const char* assembly;
        const char* classe;
    };
    const Caso casi[] = {
        {"Assembly-CSharp", "Marvolen.ConRiferimento"},  // [SerializeReference]
        {"Assembly-CSharp", "Marvolen.NonCe"},           // classe che non esiste
        {"NonCe", "Marvolen.Campi"},                     // assembly che non esiste
        {"Assembly-CSharp", "Marvolen.Aiutante"},        // non è uno script
        {"Assembly-CSharp", "Marvolen.BaseGenerica`1"},  // generica aperta
        {"Assembly-CSharp", "Marvolen.Coppia`1"},        // serializzabile ma non uno script
        {"UnityEngine.CoreModule", "UnityEngine.MonoBehaviour"},
        {"Assembly-CSharp", "Campi"},
    };
    for (const Caso& c : casi)
        EXPECT_EQ(generatore_->nodi(c.assembly, c.classe), nullptr) << c.classe;
}

TEST_F(Alberi, ClassiSenzaSpazioDeiNomiEScriptableObject) {
    EXPECT_EQ(albero("Assembly-CSharp", "SenzaSpazio"),
              "SenzaSpazio Base\n" + COMUNE + "  float velocita\n");
    EXPECT_EQ(albero("Assembly-CSharp", "Marvolen.Impostazioni"),
              "Impostazioni Base\n" + COMUNE + R"(  string titolo
    Array Array [4000]
      int size
      char data
  PPtr<$TMP_FontAsset> font
    int m_FileID
    SInt64 m_PathID
)");
}

// Campi il cui tipo è l'argomento di una base generica, raggiunta direttamente o
// attraverso classi intermedie non generiche, anche con argomenti che sono a loro
// volta istanze generiche; le basi senza [Serializable] contano lo stesso.
TEST_F(Alberi, ArgomentiGenericiLungoTuttaLaCatenaDelleBasi) {
    EXPECT_EQ(albero("Assembly-CSharp", "Marvolen.Effetto"),
              "Effetto Base\n" + COMUNE + R"(  bool active [4000]
  ParametroMinFloat soglia
    bool m_OverrideState [4000]
    float m_Value
    float min
  ParametroModo modo
    bool m_OverrideState [4000]
    int m_Value
  ParametroDi`1 trama
    bool m_OverrideState [4000]
    PPtr<Texture> m_Value
      int m_FileID
      SInt64 m_PathID
  ParametroDi`1 centro
    bool m_OverrideState [4000]
    Vector2f m_Value
      float x
      float y
  ParametroLimitatoFloat limitato
    bool m_OverrideState [4000]
    float m_Value
    float min
    float max
  ParametroInt intero
    bool m_OverrideState [4000]
    int m_Value
  IntervalloRarita intervallo
    bool m_OverrideState [4000]
    UInt8 m_Value [4000]
    UInt8 massimo [4000]
  ParametroCoppie coppie
    bool m_OverrideState [4000]
    vector m_Value
      Array Array [4000]
        int size
        Coppia`1 data
          string chiave
            Array Array [4000]
              int size
              char data
          Vector2f valore
            float x
            float y
  vector annidati
    Array Array [4000]
      int size
      ParametroDi`1 data
        bool m_OverrideState [4000]
        Coppia`1 m_Value
          string chiave
            Array Array [4000]
              int size
              char data
          int valore
  ParametroDiVolume soglia2
    bool m_OverrideState [4000]
    float m_Value
  ParametroTramaVolume trama2
    bool m_OverrideState [4000]
    PPtr<Texture> m_Value
      int m_FileID
      SInt64 m_PathID
    int dimension
)");
    // La base generica nella catena dello script stesso.
    EXPECT_EQ(albero("Assembly-CSharp", "Marvolen.ComponenteTramaNominata"),
              "ComponenteTramaNominata Base\n" + COMUNE + R"(  PPtr<Texture> impostazione
    int m_FileID
    SInt64 m_PathID
  string etichetta
    Array Array [4000]
      int size
      char data
)");
}

TEST_F(Alberi, UnBufferAMisuraFissaNonSiIndovina) {
    // Unity lo salva, ma la sua forma non si conosce: nessun albero, non uno sbagliato.
    EXPECT_EQ(generatore_->nodi("Assembly-CSharp", "Marvolen.ConBuffer"), nullptr);
}

TEST_F(Alberi, OgniAlberoSiCostruisceUnaVolta) {
    asset::AlberoTipo a =
        generatore_->nodi("LeanLocalization", "Lean.Localization.LeanLocalizedText");
    ASSERT_TRUE(a);
    EXPECT_EQ(generatore_->nodi("LeanLocalization", "Lean.Localization.LeanLocalizedText").get(),
              a.get());
}

TEST(Generatore, UnAssemblyMancanteNonSiIndovinaMaNonFermaGliAltri) {
    // Una copia della cartella Managed senza il localizzatore (e senza mscorlib,
    // come nei giochi veri): le classi che ne dipendono non hanno albero, le
    // altre sì.
    fs::path radice = fs::temp_directory_path() /
                      ("marvolen-generatore-mancante-" + std::to_string(std::random_device{}()));
    fs::remove_all(radice);
    fs::path managed = radice / "Gioco_Data" / "Managed";
    fs::create_directories(managed);
    for (const auto& voce : fs::directory_iterator(GIOCO / "MARVOLEN_Data" / "Managed")) {
        if (voce.path().filename() != "LeanLocalization.dll")
            fs::copy_file(voce.path(), managed / voce.path().filename());
    }
    Generatore g("2021.3.30f1");
    g.carica_gioco(radice);
    EXPECT_EQ(g.nodi("Assembly-CSharp", "Marvolen.EtichettaLocalizzata"), nullptr);
    EXPECT_TRUE(g.nodi("Assembly-CSharp", "Marvolen.Campi"));
    EXPECT_TRUE(g.nodi("Unity.TextMeshPro", "TMPro.TextMeshProUGUI"));
    fs::remove_all(radice);
}

TEST(Generatore, ErroriDiCaricamento) {
    EXPECT_THROW(Generatore("2022.3.1f1"), ErroreValore);
    Generatore g("2021.3.30f1");
    EXPECT_THROW(g.nodi("Assembly-CSharp", "Marvolen.Campi"), ErroreValore);
    try {
        g.carica_gioco(GIOCO / "non-esiste");
        FAIL();
    } catch (const ErroreValore& e) {
        EXPECT_NE(std::string(e.what()).find("non esiste"), std::string::npos) << e.what();
    }
    try {
        g.carica_gioco(GIOCO / "MARVOLEN_Data");  // la cartella dati non è la radice
        FAIL();
    } catch (const ErroreValore& e) {
        EXPECT_NE(std::string(e.what()).find("Managed"), std::string::npos) << e.what();
    }
    g.carica_gioco(GIOCO);
    EXPECT_TRUE(g.nodi("Assembly-CSharp", "Marvolen.Campi"));
}

}  // namespace
}  // namespace generatore
