/*
 * Tests the conversion between the flat depth-first list and the tree, the rejection of malformed
 * levels, and which fields equality looks at. The lists are built with a small helper that leaves
 * the file-only fields at their defaults.
 */
#include "piattaforma/asset/nodo_tipo.h"

#include <gtest/gtest.h>

#include "piattaforma/base/errore.h"

namespace asset {
namespace {

NodoTipo nodo(int livello, std::string tipo, std::string nome, std::uint32_t flag = 0) {
    NodoTipo n;
    n.livello = livello;
    n.tipo = std::move(tipo);
    n.nome = std::move(nome);
    n.flag = flag;
    return n;
}

TEST(NodoTipo, ListaEAlberoSonoInversi) {
    // The last node drops from level 3 to 1, so it must attach to the root and not to the array.
    const std::vector<NodoTipo> lista = {
        nodo(0, "Base", "Base"),           nodo(1, "string", "m_Name", 0x8000),
        nodo(2, "Array", "Array", 0x4000), nodo(3, "int", "size"),
        nodo(3, "char", "data"),           nodo(1, "int", "m_Valore"),
    };
    const NodoTipo radice = albero_da_lista(lista);
    ASSERT_EQ(radice.figli.size(), 2u);
    EXPECT_EQ(radice.figli[0].figli[0].figli[1].nome, "data");
    EXPECT_EQ(radice.figli[1].nome, "m_Valore");
    EXPECT_EQ(lista_da_albero(radice), lista);
}

TEST(NodoTipo, LivelliDiPartenzaDiversiDaZeroVannoBene) {
    // Depth is counted from the first node: with a base of 2, level 3 is depth 1.
    const std::vector<NodoTipo> lista = {nodo(2, "PPtr<X>", "p"), nodo(3, "int", "m_FileID"),
                                         nodo(3, "SInt64", "m_PathID")};
    EXPECT_EQ(albero_da_lista(lista).figli.size(), 2u);
}

TEST(NodoTipo, ListeMalformateSonoRifiutate) {
    EXPECT_THROW(albero_da_lista({}), ErroreValore);
    // Un salto di due livelli, una seconda radice, un nodo sopra la radice.
    const std::vector<std::vector<NodoTipo>> casi = {
        {nodo(0, "Base", "Base"), nodo(2, "int", "x")},
        {nodo(0, "Base", "Base"), nodo(0, "Base", "Altra")},
        {nodo(1, "Base", "Base"), nodo(0, "int", "x")},
    };
    for (const auto& lista : casi) EXPECT_THROW(albero_da_lista(lista), ErroreValore);
}

TEST(NodoTipo, IlConfrontoIgnoraIDettagliDelFile) {
    NodoTipo a = nodo(0, "int", "x", 0x4000);
    NodoTipo b = a;
    // These three fields are left out of operator==, whereas flag, changed afterwards, takes part.
    b.dimensione = 4;
    b.indice = 7;
    b.versione = 2;
    EXPECT_EQ(a, b);
    b.flag = 0;
    EXPECT_NE(a, b);
}

}  // namespace
}  // namespace asset
