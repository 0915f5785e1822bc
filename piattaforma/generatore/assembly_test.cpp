// Il lettore degli assembly sugli assembly del gioco di prova, interi e guastati.
#include "piattaforma/generatore/assembly.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <random>

#include "piattaforma/base/errore_sistema.h"
#include "piattaforma/generatore/firme.h"
#include "piattaforma/generatore/generatore.h"

namespace generatore {
namespace {

namespace fs = std::filesystem;

const fs::path MANAGED = fs::path(MARVOLEN_GIOCO_PROVA) / "MARVOLEN_Data" / "Managed";

Byte leggi(const fs::path& p) {
    std::ifstream f(p, std::ios::binary);
    return Byte(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

void scrivi(const fs::path& p, VistaByte dati) {
    std::ofstream f(p, std::ios::binary | std::ios::trunc);
    f.write(reinterpret_cast<const char*>(dati.data()), static_cast<std::streamsize>(dati.size()));
}

TEST(Assembly, LeggeNomiTipiECampi) {
    auto a = Assembly::apri(MANAGED / "LeanLocalization.dll");
    EXPECT_EQ(a->nome(), "LeanLocalization");
    std::optional<std::uint32_t> csv = a->trova_tipo("Lean.Localization.LeanLanguageCSV");
    ASSERT_TRUE(csv);
    std::optional<std::uint32_t> voce = a->trova_tipo("Lean.Localization.LeanLanguageCSV/Entry");
    ASSERT_TRUE(voce);
    EXPECT_EQ(a->tipo(*voce).racchiudente, *csv);
    EXPECT_EQ(a->tipo(*voce).nome, "Entry");
    const TipoDefinito& t = a->tipo(*csv);
    std::vector<std::string> nomi;
    for (std::uint32_t p = t.primo_campo; p < t.fine_campi; ++p)
        nomi.emplace_back(a->campo(p).nome);
    EXPECT_EQ(nomi, (std::vector<std::string>{"Source", "Language", "Separator", "NewLine",
                                              "Comment", "Cache", "entries", "tempLines"}));
    EXPECT_FALSE(a->trova_tipo("Lean.Localization.Entry"));
}

TEST(Assembly, RiconosceGliAttributiDiUnitySuiCampi) {
    // Nel modulo l'attributo è definito nello stesso assembly (MethodDef), nei
    // componenti di interfaccia arriva da un altro (MemberRef).
    for (const char* file : {"UnityEngine.CoreModule.dll", "UnityEngine.UI.dll"}) {
        auto a = Assembly::apri(MANAGED / file);
        const char* classe = std::string(file) == "UnityEngine.UI.dll"
                                 ? "UnityEngine.UI.FontData"
                                 : "UnityEngine.Events.PersistentCall";
        std::optional<std::uint32_t> r = a->trova_tipo(classe);
        ASSERT_TRUE(r) << classe;
        const TipoDefinito& t = a->tipo(*r);
        ASSERT_LT(t.primo_campo, t.fine_campi);
        for (std::uint32_t p = t.primo_campo; p < t.fine_campi; ++p)
            EXPECT_EQ(a->campo(p).marche, marca::SERIALIZE_FIELD) << a->campo(p).nome;
    }
    auto gioco = Assembly::apri(MANAGED / "Assembly-CSharp.dll");
    std::optional<std::uint32_t> r = gioco->trova_tipo("Marvolen.ConRiferimento");
    ASSERT_TRUE(r);
    const TipoDefinito& t = gioco->tipo(*r);
    ASSERT_EQ(t.fine_campi - t.primo_campo, 2u);
    EXPECT_EQ(gioco->campo(t.primo_campo).marche, 0);
    EXPECT_EQ(gioco->campo(t.primo_campo + 1).marche, marca::SERIALIZE_REFERENCE);
}

TEST(Assembly, LaFacciataHaSoloInoltri) {
    auto a = Assembly::apri(MANAGED / "UnityEngine.dll");
    EXPECT_EQ(a->nome(), "UnityEngine");
    EXPECT_FALSE(a->trova_tipo("UnityEngine.MonoBehaviour"));
    std::optional<std::uint32_t> e = a->trova_esportato("UnityEngine.MonoBehaviour");
    ASSERT_TRUE(e);
    IndiceCodificato impl = a->esportato(*e).implementazione;
    ASSERT_EQ(impl.tabella, Tabella::AssemblyRef);
    EXPECT_EQ(a->assembly_riferito(impl.riga), "UnityEngine.CoreModule");
    EXPECT_TRUE(a->trova_esportato("UnityEngine.Events.UnityEvent`1"));
}

TEST(Firme, InteriCompressi) {
    struct Caso {
        Byte byte;
        std::uint32_t valore;
    };
    const Caso casi[] = {{{0x03}, 3},
                         {{0x7F}, 0x7F},
                         {{0x80, 0x80}, 0x80},
                         {{0xBF, 0xFF}, 0x3FFF},
                         {{0xC0, 0x00, 0x40, 0x00}, 0x4000},
                         {{0xDF, 0xFF, 0xFF, 0xFF}, 0x1FFFFFFF}};
    for (const Caso& c : casi) {
        binario::Cursore cur(c.byte, "prova");
        EXPECT_EQ(leggi_compresso(cur), c.valore);
        EXPECT_TRUE(cur.alla_fine());
    }
    Byte cattivo{0xE0, 0, 0, 0};
    binario::Cursore cur(cattivo, "prova");
    EXPECT_THROW(leggi_compresso(cur), ErroreFormato);
    Byte corto{0xC0, 0x00};
    binario::Cursore cur2(corto, "prova");
    EXPECT_THROW(leggi_compresso(cur2), ErroreFormato);
}

TEST(Firme, PuntatoreAVoid) {
    Byte firma{0x06, elemento::PTR, elemento::VOID};
    Firma f = leggi_firma_campo(firma, "prova");
    EXPECT_EQ(f.codice, elemento::PTR);
    ASSERT_EQ(f.argomenti.size(), 1u);
    EXPECT_EQ(f.argomenti[0].codice, elemento::VOID);
}

TEST(Firme, UnaFirmaSenzaFineSiFermaAlLimite) {
    // SZARRAY di SZARRAY di ...: l'annidamento ha un tetto.
    Byte firma{0x06};
    firma.insert(firma.end(), 100, elemento::SZARRAY);
    firma.push_back(elemento::I4);
    EXPECT_THROW(leggi_firma_campo(firma, "prova"), ErroreFormato);
    Byte istanza{0x06, elemento::GENERICINST, elemento::CLASS, 0x05, 0x00};
    EXPECT_THROW(leggi_firma_campo(istanza, "prova"), ErroreFormato);
}

// Un assembly che il sistema non lascia leggere è un guasto del sistema con il motivo;
// uno che si legge ma non è un assembly, un errore di formato.
TEST(AssemblyGuasto, UnFileIlleggibileEUnGuastoDelSistemaUnoRovinatoUnErroreDiFormato) {
    const fs::path d = fs::temp_directory_path() /
                       ("assembly-prova-" + std::to_string(std::random_device{}()));
    fs::create_directories(d / "Cartella.dll");
    scrivi(d / "Rovinato.dll", Byte(64, 0x4d));
    for (const fs::path& p : {d / "Manca.dll", d / "Cartella.dll"}) {
        try {
            Assembly::apri(p);
            ADD_FAILURE() << "nessun errore per " << p;
        } catch (const sistema::ErroreSistema& e) {
            EXPECT_NE(std::string(e.what()).find(sistema::testo_errore(e.code())),
                      std::string::npos)
                << e.what();
        }
    }
    EXPECT_THROW(Assembly::apri(d / "Rovinato.dll"), ErroreFormato);
    std::error_code ec;
    fs::remove_all(d, ec);
}

TEST(AssemblyGuasto, UnTroncamentoDaSempreUnErroreChiaro) {
    for (const char* file : {"Assembly-CSharp-firstpass.dll", "LeanLocalization.dll"}) {
        Byte intero = leggi(MANAGED / file);
        ASSERT_GT(intero.size(), 1000u);
        std::size_t passo = std::string(file) == "LeanLocalization.dll" ? 7 : 1;
        for (std::size_t n = 0; n < intero.size(); n += passo) {
            Byte parte(intero.begin(), intero.begin() + static_cast<std::ptrdiff_t>(n));
            try {
                Assembly a(parte, file);
                // Un troncamento nel riempimento finale può lasciare i metadati interi.
            } catch (const ErroreFormato& e) {
                EXPECT_NE(std::string(e.what()).find(file), std::string::npos) << e.what();
            }
        }
    }
}

TEST(AssemblyGuasto, UnByteCambiatoNonFaDanni) {
    // Una copia della cartella Managed in cui un assembly ha un byte alterato:
    // il generatore risponde o lancia un errore di valore, mai altro.
    fs::path radice = fs::temp_directory_path() /
                      ("marvolen-generatore-guasto-" + std::to_string(std::random_device{}()));
    fs::remove_all(radice);
    fs::path managed = radice / "X_Data" / "Managed";
    fs::create_directories(managed);
    for (const auto& voce : fs::directory_iterator(MANAGED))
        fs::copy_file(voce.path(), managed / voce.path().filename());
    Byte intero = leggi(MANAGED / "LeanLocalization.dll");
    int errori = 0;
    for (std::size_t i = 0; i < intero.size(); i += 5) {
        Byte guasto = intero;
        guasto[i] ^= 0xFF;
        scrivi(managed / "LeanLocalization.dll", guasto);
        try {
            Generatore g("2021.3.30f1");
            g.carica_gioco(radice);
            for (const char* classe :
                 {"Lean.Localization.LeanLanguageCSV", "Lean.Localization.LeanLocalizedText",
                  "Lean.Localization.LeanLocalizedTextMeshProUGUI"}) {
                g.nodi("LeanLocalization", classe);
            }
        } catch (const ErroreValore&) {
            ++errori;
        }
    }
    EXPECT_GT(errori, 0);
    fs::remove_all(radice);
}

}  // namespace
}  // namespace generatore
