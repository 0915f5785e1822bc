/*
 * Builds small serialized files in memory, runs them through the header, realignment, save, table
 * and comparison functions, and checks the results byte by byte or by exact error text. Most
 * inputs come from one builder, saved either in the library's own layout or in the games' layout,
 * and the second save often serves as the expected value for the first. Header-only cases use a
 * bare 48-byte buffer instead. The last tests repeat the unchanged round trip on real files and
 * are skipped where those files are absent.
 */
#include "tools/serializzato/serializzato.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <numeric>

#include "piattaforma/asset/costruttore.h"
#include "piattaforma/base/errore.h"
#include "piattaforma/prova/errori.h"

namespace serializzato {
namespace {

namespace fs = std::filesystem;
using asset::Contenitore;
using asset::Costruttore;

// Un file piccolo con `n` oggetti (path_id 1..n, contenuti diversi e di misure
// non multiple di 8), nella forma dei giochi o in quella della libreria.
Costruttore costruttore_di_prova(int n) {
    // Object i gets 5 + 3 * i bytes that count up from i * 16: object 3 holds 14 bytes, 48 to 61.
    // Sizes and contents both differ between objects, so a swapped or shifted object shows up in a
    // byte comparison. With n = 0 the type is still registered, which is why tests that add their
    // own objects can pass type index 0.
    Costruttore k;
    asset::TipoSerializzato t;
    t.class_id = 49;
    const std::int32_t tipo = k.aggiungi_tipo(t);
    k.aggiungi_esterno({"", {}, 0, "globalgamemanagers.assets"});
    for (int i = 1; i <= n; ++i) {
        Byte dati(static_cast<std::size_t>(5 + 3 * i));
        std::iota(dati.begin(), dati.end(), static_cast<std::uint8_t>(i * 16));
        k.aggiungi_oggetto(i, tipo, dati);
    }
    return k;
}

// Writes version at 8, file_size at 24 and data_offset at 32, the big-endian positions that
// intestazione reads. Everything else stays zero, metadata_size included, so the buffer serves
// header reads but is not a file that can be opened.
Byte intestazione_con(std::uint32_t versione, std::int64_t data_offset,
                      std::int64_t file_size = 48) {
    Byte h(48, 0);
    binario::metti_u32_be(h, 8, versione);
    binario::metti_u64_be(h, 24, static_cast<std::uint64_t>(file_size));
    binario::metti_u64_be(h, 32, static_cast<std::uint64_t>(data_offset));
    return h;
}

using prova::messaggio;

// The limit is one-sided: 21 throws, while 23 is read with the same layout. Six bytes end before
// the version field at 8, so that case fails as a format error and not as a version error.
TEST(Intestazione, VersioniPrimaDella22SonoRifiutateLeSuccessiveLette) {
    EXPECT_EQ(messaggio([] { intestazione(intestazione_con(21, 4096)); }),
              "questa unita' conosce solo la versione 22, trovata 21");
    const Intestazione h = intestazione(intestazione_con(23, 4096, 5000));
    EXPECT_EQ(h.versione, 23u);
    EXPECT_EQ(h.data_offset, 4096);
    EXPECT_EQ(h.file_size, 5000);
    EXPECT_THROW(intestazione(Byte(6, 0)), ErroreFormato);
}

// The step doubles while it still divides the offset. 34896 is 16 * 2181 and 2181 is odd, so it
// stops at 16; 24 is 8 * 3 and gives 8. Zero is divisible by everything and 131072 is 2^17, so
// both run up to the 65536 cap.
TEST(Allineamento, SiDeduceDalDataOffsetDellOriginale) {
    const std::pair<std::int64_t, std::int64_t> casi[] = {
        {4096, 4096}, {34896, 16}, {0, 65536}, {4097, 1}, {131072, 65536}, {24, 8},
    };
    for (const auto& [offset, passo] : casi)
        EXPECT_EQ(allineamento_dedotto(intestazione_con(22, offset)), passo) << offset;
}

TEST(Riallinea, InserisceGliZeriADataOffsetEAggiornaLIntestazione) {
    const Costruttore k = costruttore_di_prova(3);
    const Byte originale = k.salva(nullptr, Costruttore::come_i_giochi());
    const Byte libreria = k.salva();
    const Intestazione o = intestazione(originale), l = intestazione(libreria);
    // These two must stop the test when they fail, because the offsets are used below as iterator
    // distances into the buffers.
    ASSERT_EQ(o.data_offset, 4096);
    ASSERT_LT(l.data_offset, 4096);
    const std::int64_t differenza = 4096 - l.data_offset;

    const Byte r = riallinea(libreria, originale);
    EXPECT_EQ(static_cast<std::int64_t>(r.size()),
              static_cast<std::int64_t>(libreria.size()) + differenza);
    const Intestazione h = intestazione(r);
    EXPECT_EQ(h.data_offset, 4096);
    EXPECT_EQ(h.file_size, static_cast<std::int64_t>(r.size()));
    EXPECT_TRUE(
        std::all_of(r.begin() + l.data_offset, r.begin() + 4096, [](auto b) { return b == 0; }));
    EXPECT_TRUE(std::equal(libreria.begin() + l.data_offset, libreria.end(), r.begin() + 4096));
    // Le voci della tabella restano valide: gli oggetti sono gli stessi.
    auto c = Contenitore::apri_byte(r);
    auto d = Contenitore::apri_byte(libreria);
    for (const auto& ogg : c->oggetti())
        EXPECT_TRUE(
            std::ranges::equal(ogg.byte_grezzi(), d->oggetto(ogg.path_id())->byte_grezzi()));

    // Già al passo: niente da inserire, campi riscritti con i valori che avevano.
    EXPECT_EQ(riallinea(originale, originale), originale);
}

TEST(Riallinea, VersioniDiverseSonoRifiutate) {
    Byte rifatto = costruttore_di_prova(1).salva();
    Byte originale = rifatto;
    // Only the reference copy is patched. Both versions pass the minimum check in intestazione, so
    // the refusal comes from comparing them, and the message names the original's version first.
    binario::metti_u32_be(originale, 8, 23);
    EXPECT_EQ(messaggio([&] { riallinea(rifatto, originale); }), "versioni diverse: 23 contro 22");
}

TEST(SalvaComeOriginale, UnFileConOrdineFisicoDiversoTornaUguale) {
    Costruttore k = costruttore_di_prova(6);
    // Sorted by path_id, the places in this order are 1→1, 2→3, 3→5, 4→0, 5→4, 6→2. Sorting the
    // objects back by place gives 4, 1, 6, 2, 5, 3 again, which is the data order passed to the
    // library's save.
    const std::vector<std::int64_t> fisico = {4, 1, 6, 2, 5, 3};
    const Byte originale = k.salva(&fisico, Costruttore::come_i_giochi());
    EXPECT_EQ(ordine_fisico(originale), fisico);

    auto c = Contenitore::apri_byte(originale);
    EXPECT_EQ(salva_come_originale(*c, originale), originale);

    // Con un oggetto cambiato (più lungo): resto intatto, ordine fisico tenuto,
    // invarianti rispettate.
    c->oggetto(2)->sostituisci_byte(Byte(40, 0xAB));
    // The original bytes still supply the physical order and the step after the change. Object 2
    // grows from 11 to 40 bytes, so the objects behind it in the data (5 and 3) have to move,
    // while their order must not.
    const Byte rifatto = salva_come_originale(*c, originale);
    EXPECT_EQ(ordine_fisico(rifatto), fisico);
    auto r = Contenitore::apri_byte(rifatto);
    EXPECT_EQ(invarianti(rifatto, elenco_oggetti(*r)), std::vector<std::string>{});
    EXPECT_EQ(intestazione(rifatto).data_offset, 4096);
    EXPECT_EQ(r->oggetto(2)->byte_grezzi().size(), 40u);
    for (std::int64_t id : {1, 3, 4, 5, 6})
        EXPECT_TRUE(
            std::ranges::equal(r->oggetto(id)->byte_grezzi(), c->oggetto(id)->byte_grezzi()));
    // La tabella è di nuovo in ordine di path_id.
    std::vector<std::int64_t> tabella;
    for (const auto& o : r->oggetti()) tabella.push_back(o.path_id());
    EXPECT_TRUE(std::is_sorted(tabella.begin(), tabella.end()));
}

TEST(SalvaComeOriginale, UnDataOffsetDispariDaPasso1ENonInserisceNiente) {
    asset::OpzioniImpaginazione dispari;
    dispari.passo_data_offset = 1;
    Costruttore k = costruttore_di_prova(2);
    // L'informazione dell'utente sposta la fine dei metadati su un byte dispari.
    std::string info;
    Byte originale;
    // With a step of 1, data_offset follows the end of the metadata directly, so lengthening the
    // user string can move it to an odd value. The loop searches for that length instead of
    // assuming how large the metadata are.
    do {
        info += 'x';
        k.imposta_info_utente(info);
        originale = k.salva(nullptr, dispari);
    } while (intestazione(originale).data_offset % 2 == 0);
    ASSERT_EQ(allineamento_dedotto(originale), 1);
    auto c = Contenitore::apri_byte(originale);
    // A step of 1 makes the final realignment insert zero bytes. The result can't equal the
    // original, whose data_offset is odd, so the checks below look at the offset and the
    // invariants instead of comparing bytes.
    const Byte rifatto = salva_come_originale(*c, originale);
    // data_offset resta quello della libreria (fine dei metadati a 16).
    EXPECT_EQ(intestazione(rifatto).data_offset % 16, 0);
    auto r = Contenitore::apri_byte(rifatto);
    EXPECT_EQ(invarianti(rifatto, elenco_oggetti(*r)), std::vector<std::string>{});
}

TEST(SalvaComeOriginale, UnOggettoNuovoFaRifiutare) {
    Costruttore k = costruttore_di_prova(3);
    const Byte originale = k.salva(nullptr, Costruttore::come_i_giochi());
    // The builder is reused after the first save, so the original knows objects 1 to 3 and only
    // the second file has 99. It is counted as new, and the save is refused instead of returning
    // bytes with that object placed at the end.
    k.aggiungi_oggetto(99, 0, Byte{1, 2, 3});
    auto c = Contenitore::apri_byte(k.salva());
    EXPECT_EQ(messaggio([&] { salva_come_originale(*c, originale); }),
              "1 oggetti non stanno nell'ordine dell'originale: il file ha oggetti nuovi, e vanno "
              "collocati di proposito");
}

TEST(RiordinaTabella, LaTabellaDeveComparireUnaVoltaSola) {
    // Un file la cui tabella compare anche nei dati del secondo oggetto: A (8 byte
    // a 0) e B (48 byte a 8) con dentro B le due voci.
    Costruttore k = costruttore_di_prova(0);
    binario::Scrittore voci;
    // These fields must match the real table exactly: object 1 at relative 0 with 8 bytes, object
    // 2 at 8 with 48 bytes, which is two entries of 24. Changing a size or the order of the
    // objects would make the copy differ from the table, and the search would then find it once.
    asset::scrivi_voce(voci, {1, 0, 8, 0});
    asset::scrivi_voce(voci, {2, 8, 48, 0});
    k.aggiungi_oggetto(1, 0, Byte(8, 7));
    k.aggiungi_oggetto(2, 0, voci.dati());
    EXPECT_EQ(messaggio([&] { riordina_tabella_oggetti(k.salva()); }),
              "la tabella degli oggetti compare 2 volte, non una: non so dove riscriverla");

    // An empty table matches at each position, the end included, so the count is the file size
    // plus one.
    const Byte vuoto = costruttore_di_prova(0).salva();
    EXPECT_EQ(messaggio([&] { riordina_tabella_oggetti(vuoto); }),
              "la tabella degli oggetti compare " + std::to_string(vuoto.size() + 1) +
                  " volte, non una: non so dove riscriverla");
}

TEST(RiordinaTabella, MetteLeVociInOrdineDiPathIdSenzaToccareIDati) {
    const Costruttore k = costruttore_di_prova(5);
    const std::vector<std::int64_t> ordine = {5, 3, 1, 4, 2};
    const Byte fuori_ordine = k.salva(&ordine);  // tabella nell'ordine dei dati
    const Byte r = riordina_tabella_oggetti(fuori_ordine);
    // The data order is the same in both saves, so only the table entries may differ from the
    // input: 5 entries of 24 bytes, 120 bytes in all.
    EXPECT_EQ(r, k.salva(&ordine, {.tabella_per_path_id = true}));
    auto c = Contenitore::apri_byte(fuori_ordine);
    // Object 5 comes first in the data, so its relative start is 0, and its size is 5 + 3 * 5 =
    // 20. The 24 bytes are path_id 5, start 0, size 20 and type 0, little-endian.
    EXPECT_EQ(_voce_tabella(*c->oggetto(5), c->intestazione().data_offset),
              (Byte{5, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 20, 0, 0, 0, 0, 0, 0, 0}));
}

TEST(OggettiCambiati, NominaIDiversiINuoviEGliSpariti) {
    // La tabella dell'originale non è in ordine di path_id: l'istantanea li trova lo stesso.
    const std::vector<std::int64_t> ordine = {5, 3, 1, 4, 2};
    // With the table in this order, the closing comparison of the file with itself never finds the
    // expected next entry, so its lookups go through the binary search. The other comparisons
    // mostly take the shortcut.
    const Byte originale = costruttore_di_prova(5).salva(&ordine);
    auto c = Contenitore::apri_byte(originale);
    // The snapshot holds views into the container's bytes, not copies, so c has to stay alive and
    // unchanged for as long as prima is used.
    const Istantanea prima(*c);
    ASSERT_EQ(prima.size(), 5u);
    EXPECT_EQ(prima.posizione(1), 0u);
    EXPECT_EQ(prima.posizione(5), 4u);
    EXPECT_FALSE(prima.posizione(9));

    // Il riletto: 2 con altri byte, 4 sparito, 9 nuovo, gli altri uguali.
    Costruttore k = costruttore_di_prova(0);
    const auto byte_di = [&](std::int64_t id) {
        const VistaByte b = c->oggetto(id)->byte_grezzi();
        return Byte(b.begin(), b.end());
    };
    k.aggiungi_oggetto(1, 0, byte_di(1));
    // Eleven bytes is also the size of the original object 2, so only the contents can reveal this
    // change.
    k.aggiungi_oggetto(2, 0, Byte(11, 0xEE));
    k.aggiungi_oggetto(3, 0, byte_di(3));
    k.aggiungi_oggetto(5, 0, byte_di(5));
    k.aggiungi_oggetto(9, 0, Byte{1});
    auto riletto = Contenitore::apri_byte(k.salva());

    // Without exclusions, 1, 3 and 5 match, 2 differs, 9 is not in the snapshot, and 4 is left
    // unmatched and goes last. An excluded object is skipped in both passes: with 2 excluded it is
    // never marked as found, yet it must not be reported as vanished.
    const struct {
        std::int64_t toccato;  // 0 = nessuno
        std::vector<std::int64_t> attesi;
    } casi[] = {
        // Diversi e nuovi nell'ordine della tabella riletta, poi gli spariti.
        {0, {2, 9, 4}},
        {2, {9, 4}},
        {4, {2, 9}},
        {9, {2, 4}},
    };
    for (const auto& caso : casi) {
        EXPECT_EQ(
            oggetti_cambiati(prima, *riletto, [&](std::int64_t p) { return p == caso.toccato; }),
            caso.attesi)
            << "toccato " << caso.toccato;
    }
    // Lo stesso file riletto non ha niente di cambiato.
    EXPECT_EQ(oggetti_cambiati(prima, *Contenitore::apri_byte(originale),
                               [](std::int64_t) { return false; }),
              std::vector<std::int64_t>{});
}

TEST(Invarianti, RiportanoMisuraFineEAllineamento) {
    const Byte buono = costruttore_di_prova(3).salva(nullptr, Costruttore::come_i_giochi());
    auto c = Contenitore::apri_byte(buono);
    const auto elenco = elenco_oggetti(*c);
    EXPECT_TRUE(invarianti(buono, elenco).empty());
    // An empty list stops after the file_size check, since there is no last object whose end could
    // be compared.
    EXPECT_TRUE(invarianti(buono, {}).empty());

    Byte dichiarato = buono;
    // Only the declared size is altered. The end of the last object is compared with the real
    // length, so that check still holds and a single message comes out.
    binario::metti_u64_be(dichiarato, 24, buono.size() + 4);
    const auto n = static_cast<std::int64_t>(buono.size());
    EXPECT_EQ(invarianti(dichiarato, elenco),
              std::vector<std::string>{"file_size dichiarata " + std::to_string(n + 4) +
                                       ", lunghezza reale " + std::to_string(n)});

    std::vector<OggettoElencato> storti;
    // The starts run from 4097 to 4119, all odd, so twelve objects are misaligned while the
    // message lists just the first five.
    for (int i = 0; i < 12; ++i) storti.push_back({100 + i, 4096 + 2 * i + 1, 1});
    // This entry keeps the end check quiet: 4296 is a multiple of 8, and 4296 + (n - 4296) is n.
    // The size may come out negative, which doesn't matter here because only the sum is used.
    storti.push_back({200, 4096 + 200, n - 4096 - 200});
    EXPECT_EQ(invarianti(buono, storti),
              std::vector<std::string>{"12 oggetti non allineati a 8: [100, 101, 102, 103, 104]"});

    std::vector<OggettoElencato> corto = elenco;
    // The last table entry is also the last in the data here, so without it the computed end falls
    // short of the file.
    corto.pop_back();
    const auto v = invarianti(buono, corto);
    ASSERT_EQ(v.size(), 1u);
    EXPECT_EQ(v[0].rfind("l'ultimo oggetto finisce a ", 0), 0u) << v[0];
    EXPECT_NE(v[0].find(", il file a " + std::to_string(n)), std::string::npos);
    EXPECT_THROW(invarianti(intestazione_con(21, 0), {}), ErroreValore);
}

// Sui file veri: il giro a secco (aprire, non cambiare niente, salvare con la
// forma dell'originale) ridà il file identico.
const fs::path CARTELLA = fs::path(MARVOLEN_CONDIVISO) / "unity" / "reali" / "popping-mascots";

// The parameter is a file name relative to CARTELLA.
class FileVeri : public ::testing::TestWithParam<const char*> {};

TEST_P(FileVeri, IlGiroASeccoRidaIlFileIdentico) {
    const fs::path p = CARTELLA / GetParam();
    if (!fs::exists(p)) GTEST_SKIP() << "manca " << p;
    std::ifstream in(p, std::ios::binary);
    // The reference bytes are read separately from the container, in binary mode so that no
    // platform changes line endings.
    const Byte originale(std::istreambuf_iterator<char>(in), {});
    auto c = Contenitore::apri(p);
    const Byte rifatto = salva_come_originale(*c, originale);
    EXPECT_TRUE(rifatto == originale);
    auto r = Contenitore::apri_byte(rifatto);
    EXPECT_TRUE(invarianti(rifatto, elenco_oggetti(*r)).empty());
}

INSTANTIATE_TEST_SUITE_P(Popping, FileVeri,
                         ::testing::Values("globalgamemanagers", "globalgamemanagers.assets",
                                           "level0", "resources.assets", "sharedassets0.assets"),
                         [](const auto& parametro) {
                             // Test names accept only letters, digits and underscores, so the dots
                             // of the file names are replaced.
                             std::string n = parametro.param;
                             std::replace(n.begin(), n.end(), '.', '_');
                             return n;
                         });

TEST(FileVeriGlobalgamemanagers, HaUnOrdineFisicoDiversoDallaTabella) {
    const fs::path p = CARTELLA / "globalgamemanagers.assets";
    if (!fs::exists(p)) GTEST_SKIP() << "manca " << p;
    std::ifstream in(p, std::ios::binary);
    const Byte originale(std::istreambuf_iterator<char>(in), {});
    EXPECT_EQ(intestazione(originale).data_offset, 34896);
    EXPECT_EQ(allineamento_dedotto(originale), 16);
    auto c = Contenitore::apri(p);
    std::vector<std::int64_t> tabella;
    for (const auto& o : c->oggetti()) tabella.push_back(o.path_id());
    EXPECT_NE(ordine_fisico(originale), tabella);
    // La libreria da sola non lo ridarebbe: l'ordine dei dati cambia.
    EXPECT_NE(c->salva(), originale);
}

}  // namespace
}  // namespace serializzato
