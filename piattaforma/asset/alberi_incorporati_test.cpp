/*
 * Checks the embedded trees and the class-name table against each other: the seven classes must
 * give one and the same tree by name and by number, and MonoBehaviour must stop at the fields
 * common to all scripts. The first lookup also parses the embedded data, so damaged data fails
 * here too.
 */
#include "piattaforma/asset/alberi_incorporati.h"

#include <gtest/gtest.h>

namespace asset {
namespace {

TEST(AlberiIncorporati, LeSetteClassiCiSonoPerNomeEPerNumero) {
    const std::pair<const char*, std::int32_t> classi[] = {
        {"GameObject", 1},   {"Transform", 4},  {"RectTransform", 224}, {"MonoBehaviour", 114},
        {"MonoScript", 115}, {"TextAsset", 49}, {"Font", 128},
    };
    for (const auto& [nome, id] : classi) {
        const NodoTipo* a = albero_incorporato(nome);
        ASSERT_NE(a, nullptr) << nome;
        EXPECT_EQ(a, albero_incorporato(id)) << nome;
        EXPECT_EQ(a->tipo, nome);
        EXPECT_EQ(a->nome, "Base");
        EXPECT_EQ(nome_tipo(id), nome);
    }
    // Camera is in the name table under 20 but has no embedded tree, so both lookups must miss.
    EXPECT_EQ(albero_incorporato("Camera"), nullptr);
    EXPECT_EQ(albero_incorporato(20), nullptr);
}

TEST(AlberiIncorporati, MonoBehaviourHaLaSolaParteComune) {
    const NodoTipo* mb = albero_incorporato("MonoBehaviour");
    ASSERT_NE(mb, nullptr);
    std::vector<std::string> campi;
    for (const auto& f : mb->figli) campi.push_back(f.nome);
    EXPECT_EQ(campi, (std::vector<std::string>{"m_GameObject", "m_Enabled", "m_Script", "m_Name"}));
    EXPECT_EQ(mb->figli[1].flag & FLAG_ALLINEA, FLAG_ALLINEA);
    const NodoTipo& nome = mb->figli[3];
    ASSERT_EQ(nome.figli.size(), 1u);
    EXPECT_EQ(nome.figli[0].tipo, "Array");
    // Child 0 of an Array node is the element count, child 1 the element.
    EXPECT_EQ(nome.figli[0].figli[1].tipo, "char");
}

TEST(AlberiIncorporati, NomiDelleClassiDeiGestori) {
    EXPECT_EQ(nome_tipo(141), "BuildSettings");
    EXPECT_EQ(nome_tipo(937362698), "VFXManager");
    EXPECT_EQ(nome_tipo(1403656975), "StreamingManager");
    EXPECT_EQ(nome_tipo(-5), std::nullopt);
    EXPECT_EQ(nome_tipo(123456), std::nullopt);
}

}  // namespace
}  // namespace asset
