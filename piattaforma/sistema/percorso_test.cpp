#include "piattaforma/sistema/percorso.h"

#include <gtest/gtest.h>

namespace {

namespace fs = std::filesystem;

TEST(Percorso, IlTestoUtf8FaAndataERitorno) {
    for (const char* testo : {"città/è.txt", "MARVOLEN_Data", "", "日本語/😀 «x».bin"}) {
        const fs::path p = sistema::percorso_da_utf8(testo);
        EXPECT_EQ(sistema::percorso_utf8(p), testo);
        // Lo stesso percorso che la libreria standard costruisce dall'UTF-8 esplicito.
        const std::string s(testo);
        EXPECT_EQ(p, fs::path(std::u8string(s.begin(), s.end()))) << testo;
    }
    EXPECT_EQ(
        sistema::percorso_utf8(sistema::percorso_da_utf8("è") / sistema::percorso_da_utf8("ò")),
        sistema::percorso_utf8(sistema::percorso_da_utf8("è")) +
            sistema::percorso_utf8(fs::path("/").make_preferred()) + "ò");
}

}  // namespace
