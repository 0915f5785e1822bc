#include "piattaforma/testo/testo.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <stdexcept>

namespace {

using nlohmann::ordered_json;
using namespace std::string_literals;

// ---------------------------------------------------------------------------
// UTF-8

TEST(Utf8, ValiditaStretta) {
    struct Caso {
        std::string testo;
        bool valido;
    };
    const Caso casi[] = {
        {"", true},
        {"abc", true},
        {"Per\xc3\xb2", true},        // ò
        {"\xe2\x80\x94", true},       // U+2014
        {"\xf0\x9f\x98\x80", true},   // U+1F600
        {"\xf4\x8f\xbf\xbf", true},   // U+10FFFF
        {"\xed\x9f\xbf", true},       // U+D7FF, l'ultimo prima dei surrogati
        {"\xee\x80\x80", true},       // U+E000
        {"\xc0\x80", false},          // NUL troppo lungo
        {"\xc1\xbf", false},          // troppo lungo
        {"\xe0\x9f\xbf", false},      // troppo lungo a tre byte
        {"\xf0\x8f\xbf\xbf", false},  // troppo lungo a quattro byte
        {"\xed\xa0\x80", false},      // surrogato U+D800
        {"\xed\xbf\xbf", false},      // surrogato U+DFFF
        {"\xf4\x90\x80\x80", false},  // U+110000
        {"\xf5\x80\x80\x80", false},  // primo byte impossibile
        {"\xff", false},
        {"\x80", false},          // continuazione isolata
        {"\xc3", false},          // troncata
        {"\xe2\x80", false},      // troncata
        {"\xf0\x9f\x98", false},  // troncata
        {"\xe2\x28\xa1", false},  // continuazione sbagliata
        {"a\0b"s, true},
    };
    for (const Caso& c : casi) {
        EXPECT_EQ(testo::utf8_valido(c.testo), c.valido) << testo::letterale(c.testo);
        EXPECT_EQ(testo::decodifica_utf8(c.testo).has_value(), c.valido)
            << testo::letterale(c.testo);
    }
    EXPECT_EQ(*testo::decodifica_utf8("a\xc3\xb2\xf0\x9f\x98\x80"), U"a\u00f2\U0001F600");
    // La posizione del primo byte sbagliato, anche dopo un tratto ASCII lungo.
    EXPECT_EQ(testo::primo_byte_non_utf8("abcdefghij\xc3\xb2k\xe2\x80"), 13u);
    EXPECT_EQ(testo::primo_byte_non_utf8("abcdefgh\x80"), 8u);
    EXPECT_EQ(testo::primo_byte_non_utf8("abcdefghijklmnop\xc3\xb2"), std::nullopt);
}

TEST(Utf8, TolleranteFaAndataERitorno) {
    const std::string nomi[] = {
        "normale",
        "Per\xc3\xb2",
        "a\xff"
        "b",
        "\xc3",
        "\xed\xa0\x80x",
        "\xe2\x80\xe2\x80\x94",
        "\xf0\x9f\x98\x80\x80",
        "\xc0\x80",
    };
    for (const std::string& n : nomi) {
        const std::u32string punti = testo::decodifica_tollerante(n);
        EXPECT_EQ(testo::codifica_utf8(punti), n) << testo::letterale(n);
        EXPECT_EQ(testo::punti_codice(n), punti.size()) << testo::letterale(n);
    }
    // Ogni byte non valido è un punto a sé, U+DC00 + byte.
    EXPECT_EQ(testo::decodifica_tollerante("a\xe2\x80"
                                           "b"),
              U"a\xdce2\xdc80"
              U"b");
    EXPECT_EQ(testo::decodifica_tollerante("\xe2\x80\xe2\x80\x94"), U"\xdce2\xdc80\u2014");
}

TEST(Utf8, CodificaDiPuntiCheNessunaDecodificaProduce) {
    EXPECT_EQ(testo::codifica_utf8(U"\xd800"), "\xef\xbf\xbd");
    EXPECT_EQ(testo::codifica_utf8(U"\xdc41"), "\xef\xbf\xbd");  // sotto 0x80 non è un byte
    EXPECT_EQ(testo::codifica_utf8(std::u32string(1, char32_t{0x110000})), "\xef\xbf\xbd");
}

TEST(Utf8, PrimiPuntiNonTaglianoUnaSequenza) {
    EXPECT_EQ(testo::primi_punti("Per\xc3\xb2 no", 4), "Per\xc3\xb2");
    EXPECT_EQ(testo::primi_punti("a\xff"
                                 "bc",
                                 2),
              "a\xff");
    EXPECT_EQ(testo::primi_punti("ab", 10), "ab");
    EXPECT_EQ(testo::primi_punti("ab", 0), "");
}

// ---------------------------------------------------------------------------
// Forma letterale

TEST(Letterale, TabellaDiCasi) {
    struct Caso {
        std::string testo, atteso;
    };
    const Caso casi[] = {
        {"", "''"},
        {"abc", "'abc'"},
        {"it's", "\"it's\""},
        {"say \"hi\"", "'say \"hi\"'"},
        {"both ' and \"", "'both \\' and \"'"},
        {"back\\slash", "'back\\\\slash'"},
        {"tab\there\nnl\rcr", "'tab\\there\\nnl\\rcr'"},
        {"\x01\x1f\x7f", "'\\x01\\x1f\\x7f'"},
        {"\0"s, "'\\x00'"},
        {" ", "' '"},
        {"\xc3\xa8", "'\xc3\xa8'"},                  // è resta com'è
        {"\xe2\x80\x94", "'\xe2\x80\x94'"},          // U+2014 resta
        {"\xee\x80\x80", "'\\ue000'"},               // uso privato
        {"\xf0\x9f\x98\x80", "'\xf0\x9f\x98\x80'"},  // U+1F600 resta
        {"\xc2\xa0", "'\\xa0'"},                     // spazio non separabile
        {"\xc2\x85", "'\\x85'"},                     // NEL
        {"\xc2\xad", "'\\xad'"},                     // trattino morbido (Cf)
        {"\xe2\x80\x8b", "'\\u200b'"},               // spazio di larghezza zero
        {"\xe2\x80\xa8", "'\\u2028'"},               // separatore di riga
        {"\xe3\x80\x80", "'\\u3000'"},               // spazio ideografico
        {"\xf4\x8f\xbf\xbf", "'\\U0010ffff'"},
        {"\xf3\xa0\x80\x81", "'\\U000e0001'"},  // etichetta (Cf)
        {"\xcd\xb8", "'\\u0378'"},              // non assegnato
        {"a\xff"
         "b\xc3",
         "'a\\udcffb\\udcc3'"},  // byte non validi
        {"'\"", "'\\'\"'"},
    };
    for (const Caso& c : casi) EXPECT_EQ(testo::letterale(c.testo), c.atteso) << c.atteso;
}

TEST(Unicode, Categorie) {
    using testo::Categoria;
    struct Caso {
        char32_t punto;
        Categoria attesa;
    };
    const Caso casi[] = {
        {U'A', Categoria::Lu},     {U'a', Categoria::Ll},     {U'5', Categoria::Nd},
        {U' ', Categoria::Zs},     {0x00, Categoria::Cc},     {0xE8, Categoria::Ll},
        {0x01C5, Categoria::Lt},   {0x2014, Categoria::Pd},   {0xE000, Categoria::Co},
        {0xD800, Categoria::Cs},   {0x0378, Categoria::Cn},   {0x4E00, Categoria::Lo},
        {0x9FFF, Categoria::Lo},   {0xAC00, Categoria::Lo},   {0x1F600, Categoria::So},
        {0x10FFFF, Categoria::Cn}, {0x10FFFD, Categoria::Co}, {0x110000, Categoria::Cn},
        {0x0301, Categoria::Mn},   {0x2167, Categoria::Nl},   {0x00BD, Categoria::No},
        {0x20AC, Categoria::Sc},   {0x2029, Categoria::Zp},
    };
    for (const Caso& c : casi)
        EXPECT_EQ(testo::nome_categoria(testo::categoria(c.punto)), testo::nome_categoria(c.attesa))
            << std::hex << static_cast<std::uint32_t>(c.punto);
}

TEST(Unicode, MinuscoleELettereOCifre) {
    const std::pair<char32_t, char32_t> coppie[] = {
        {U'A', U'a'},       {U'z', U'z'},       {0xC8, 0xE8},       {0x100, 0x101},
        {0x101, 0x101},     {0x130, 0x69},      {0x391, 0x3B1},     {0x3A3, 0x3C3},
        {0x410, 0x430},     {0x1E9E, 0xDF},     {0x2160, 0x2170},   {0xFF21, 0xFF41},
        {0x10400, 0x10428}, {0x1E900, 0x1E922}, {0x1F600, 0x1F600},
    };
    for (const auto& [da, a] : coppie)
        EXPECT_EQ(static_cast<std::uint32_t>(testo::minuscola(da)), static_cast<std::uint32_t>(a))
            << std::hex << static_cast<std::uint32_t>(da);

    EXPECT_EQ(testo::minuscolo("MARVOLEN: Director's CUT \xc3\x88"
                               "\xff"),
              "marvolen: director's cut \xc3\xa8"
              "\xff");
    EXPECT_EQ(testo::minuscolo("\xc4\xb0"), "i\xcc\x87");

    for (char32_t c : {U'a', U'Z', U'7', char32_t{0xE8}, char32_t{0x4E00}, char32_t{0x0661},
                       char32_t{0x00BD}, char32_t{0x2167}})
        EXPECT_TRUE(testo::lettera_o_cifra(c)) << std::hex << static_cast<std::uint32_t>(c);
    for (char32_t c : {U'-', U'_', U' ', U'\'', char32_t{0x2014}, char32_t{0x0301},
                       char32_t{0x1F600}, char32_t{0xE000}})
        EXPECT_FALSE(testo::lettera_o_cifra(c)) << std::hex << static_cast<std::uint32_t>(c);
}

// ---------------------------------------------------------------------------
// Formattatore

TEST(Formatta, TabellaDiCasi) {
    const std::string per = "Per\xc3\xb2";
    EXPECT_EQ(testo::formatta("%s e %d", "a", 3), "a e 3");
    EXPECT_EQ(testo::formatta("[%-8s]", per), "[Per\xc3\xb2    ]");  // colonne in punti
    EXPECT_EQ(testo::formatta("[%8s]", per), "[    Per\xc3\xb2]");
    EXPECT_EQ(testo::formatta("[%-3s]", per), "[Per\xc3\xb2]");  // mai troncato
    EXPECT_EQ(testo::formatta("[%-5d][%5d]", 42, -7), "[42   ][   -7]");
    EXPECT_EQ(testo::formatta("%04X %04X %X", 0x1F, 0xABCDE, 255u), "001F ABCDE FF");
    EXPECT_EQ(testo::formatta("%05d", -42), "-0042");
    EXPECT_EQ(testo::formatta("100%% di %d%%", 5), "100% di 5%");
    EXPECT_EQ(testo::formatta("%r %r", "it's", std::int64_t{-3}), "\"it's\" -3");
    EXPECT_EQ(testo::formatta("%r", std::string_view("a\tb")), "'a\\tb'");
    EXPECT_EQ(testo::formatta("[%-6r]", "\xc3\xa8"), "['\xc3\xa8'   ]");
    EXPECT_EQ(testo::formatta("%d %d", std::uint64_t{18446744073709551615u},
                              std::int64_t{-9223372036854775807 - 1}),
              "18446744073709551615 -9223372036854775808");
    EXPECT_EQ(testo::formatta("nessun segnaposto"), "nessun segnaposto");
    const std::string s = "tenuto";
    EXPECT_EQ(testo::formatta("%s/%s/%s", s, std::string_view("vista"), "c"), "tenuto/vista/c");
    EXPECT_EQ(testo::formatta("%s", "%d"), "%d");  // gli argomenti non si rileggono
}

TEST(Formatta, ErroriDiProgrammazione) {
    const char* modelli_sbagliati[] = {"%d", "%s %s", "%q", "%", "%-"};
    for (const char* m : modelli_sbagliati)
        EXPECT_THROW(testo::formatta(m, "testo"), std::logic_error) << m;
    EXPECT_THROW(testo::formatta("%s", 3), std::logic_error);
    EXPECT_THROW(testo::formatta("%X", "a"), std::logic_error);
    EXPECT_THROW(testo::formatta("%s"), std::logic_error);
    EXPECT_THROW(testo::formatta("nulla", 1), std::logic_error);
    EXPECT_THROW(testo::formatta("%99999s", "a"), std::logic_error);
}

// ---------------------------------------------------------------------------
// Elenchi e coppie

TEST(Lista, FormeDiElencoEDiCoppia) {
    EXPECT_EQ(testo::lista(std::vector<std::string>{}), "[]");
    EXPECT_EQ(testo::lista(std::vector<std::int64_t>{}), "[]");
    EXPECT_EQ(testo::lista(std::vector<std::string>{"a", "it's", "b\\"}),
              "['a', \"it's\", 'b\\\\']");
    EXPECT_EQ(testo::lista(std::vector<std::int64_t>{1, -2, 30}), "[1, -2, 30]");
    EXPECT_EQ(testo::lista(std::vector<testo::Elemento>{std::string("x"), std::int64_t{4}}),
              "['x', 4]");
    EXPECT_EQ(testo::lista_primi(std::vector<std::int64_t>{1, 2, 3, 4, 5, 6, 7}, 6),
              "[1, 2, 3, 4, 5, 6]");
    EXPECT_EQ(testo::lista_primi(std::vector<std::string>{"a"}, 3), "['a']");
    EXPECT_EQ(testo::lista_primi(std::vector<std::string>{"a", "b"}, 0), "[]");
    EXPECT_EQ(testo::coppia(std::string("chiave"), std::int64_t{12}), "('chiave', 12)");
    EXPECT_EQ(testo::coppia(std::int64_t{1}, std::string("a\nb")), "(1, 'a\\nb')");
}

// ---------------------------------------------------------------------------
// JSON

ordered_json esempio() {
    return ordered_json::parse(R"({"z": 1, "a": [1, 2.5, null, true, false], "\u00e8": {},
        "vuoto": [], "testo": "Per\u00f2 \"ok\"\\\n\t\u0001\u007f\ud83d\ude00", "n": -3,
        "grande": 18446744073709551615})");
}

TEST(Json, RigaConSeparatoriESpaziEOrdine) {
    EXPECT_EQ(testo::json_riga(esempio()),
              "{\"z\": 1, \"a\": [1, 2.5, null, true, false], \"\xc3\xa8\": {}, \"vuoto\": [], "
              "\"testo\": \"Per\xc3\xb2 \\\"ok\\\"\\\\\\n\\t\\u0001\x7f\xf0\x9f\x98\x80\", "
              "\"n\": -3, \"grande\": 18446744073709551615}");
    EXPECT_EQ(testo::json_riga(ordered_json("a\xff")), "\"a\\udcff\"");
    EXPECT_EQ(testo::json_riga(ordered_json()), "null");
}

TEST(Json, SoloAscii) {
    EXPECT_EQ(testo::json_stringa_ascii("Per\xc3\xb2 \xe2\x80\x94 \xf0\x9f\x98\x80\x7f"),
              "\"Per\\u00f2 \\u2014 \\ud83d\\ude00\\u007f\"");
    EXPECT_EQ(testo::json_stringa_ascii("a\"b\\c\nd\xff"), "\"a\\\"b\\\\c\\nd\\udcff\"");
    const std::string riga = testo::json_ascii(esempio());
    EXPECT_EQ(riga,
              "{\"z\": 1, \"a\": [1, 2.5, null, true, false], \"\\u00e8\": {}, \"vuoto\": [], "
              "\"testo\": \"Per\\u00f2 \\\"ok\\\"\\\\\\n\\t\\u0001\\u007f\\ud83d\\ude00\", "
              "\"n\": -3, \"grande\": 18446744073709551615}");
    for (char c : riga) EXPECT_LT(static_cast<unsigned char>(c), 0x80);
    // Il risultato si rilegge uguale all'originale.
    EXPECT_EQ(ordered_json::parse(riga), esempio());
}

TEST(Json, IndentatoComeIlMarcatore) {
    const ordered_json j = ordered_json::parse(
        R"({"schema": 2, "file": ["a", "b"], "impronte": {"a": "00"}, "vuoto": {}, "l": [],
            "edizione_nome": "Edizione \u00e8"})");
    EXPECT_EQ(testo::json_indentato(j),
              "{\n"
              " \"schema\": 2,\n"
              " \"file\": [\n"
              "  \"a\",\n"
              "  \"b\"\n"
              " ],\n"
              " \"impronte\": {\n"
              "  \"a\": \"00\"\n"
              " },\n"
              " \"vuoto\": {},\n"
              " \"l\": [],\n"
              " \"edizione_nome\": \"Edizione \xc3\xa8\"\n"
              "}");
    EXPECT_EQ(testo::json_indentato(ordered_json(3)), "3");
}

// ---------------------------------------------------------------------------
// Foglio separato da tabulazioni

TEST(Tsv, AndataERitorno) {
    const std::vector<testo::Riga> righe = {
        {"chiave", "testo", "it"},
        {"a/b[0]", "semplice", ""},
        {"tab", "x\ty", "con \"apici\""},
        {"a capo", "uno\ndue", "cr\rlf\r\n"},
        {"\"iniziale", "in\"mezzo", "Per\xc3\xb2"},
        {""},
        {"", ""},
    };
    const std::string scritto = testo::scrivi_tsv(righe);
    EXPECT_EQ(scritto.substr(0, 38), "chiave\ttesto\tit\na/b[0]\tsemplice\t\ntab\t\"");
    EXPECT_EQ(testo::leggi_tsv(scritto), righe);
}

TEST(Tsv, ScritturaEsatta) {
    EXPECT_EQ(testo::scrivi_tsv({{"a", "b c"}, {"x\"y", "t\tu"}, {""}, {}}),
              "a\tb c\n\"x\"\"y\"\t\"t\tu\"\n\"\"\n\n");
    EXPECT_EQ(testo::scrivi_tsv({}), "");
}

TEST(Tsv, LetturaNellaConvenzioneComune) {
    using Righe = std::vector<testo::Riga>;
    struct Caso {
        std::string testo;
        Righe attese;
    };
    const Caso casi[] = {
        {"", {}},
        {"\n\r\n\r", {}},
        {"a\tb\r\nc\td\re\tf\ng\th", {{"a", "b"}, {"c", "d"}, {"e", "f"}, {"g", "h"}}},
        {"a\n\n\nb\n", {{"a"}, {"b"}}},
        {"\t\n", {{"", ""}}},
        {"\"\"\n", {{""}}},
        {"a\"b\tc\"", {{"a\"b", "c\""}}},  // apici in un campo nudo
        {"\"a\"\"b\"\t\"\"", {{"a\"b", ""}}},
        {"\"x\"y\"z\tw", {{"xy\"z", "w"}}},  // dopo la chiusura il campo continua
        {"\"uno\r\ndue\"\tk", {{"uno\r\ndue", "k"}}},
        {"\xef\xbb\xbf"
         "chiave\tit\n",
         {{"\xef\xbb\xbf"
           "chiave",
           "it"}}},  // BOM tenuto
        {" \t ", {{" ", " "}}},
    };
    for (const Caso& c : casi) EXPECT_EQ(testo::leggi_tsv(c.testo), c.attese) << c.testo;
}

TEST(Tsv, ApiceNonChiuso) {
    const std::pair<const char*, const char*> casi[] = {
        {"\"aperto", "foglio: doppio apice non chiuso alla riga 1"},
        {"a\tb\nc\t\"d\n\ne\"\"", "foglio: doppio apice non chiuso alla riga 2"},
        {"\"", "foglio: doppio apice non chiuso alla riga 1"},
    };
    for (const auto& [testo_foglio, messaggio] : casi) {
        try {
            testo::leggi_tsv(testo_foglio);
            ADD_FAILURE() << "nessun errore per " << testo_foglio;
        } catch (const ErroreValore& e) {
            EXPECT_STREQ(e.what(), messaggio);
        }
    }
}

// ---------------------------------------------------------------------------
// Base64 e tipi media

TEST(Base64, VettoriDellaNorma) {
    const std::pair<const char*, const char*> vettori[] = {
        {"", ""},
        {"f", "Zg=="},
        {"fo", "Zm8="},
        {"foo", "Zm9v"},
        {"foob", "Zm9vYg=="},
        {"fooba", "Zm9vYmE="},
        {"foobar", "Zm9vYmFy"},
    };
    for (const auto& [chiaro, codificato] : vettori) {
        const Byte dati = binario::byte_di(chiaro);
        EXPECT_EQ(testo::base64(dati), codificato);
        EXPECT_EQ(testo::base64_decodifica(codificato), dati);
    }
    const Byte tutti = [] {
        Byte b;
        for (int i = 0; i < 256; ++i) b.push_back(static_cast<std::uint8_t>(255 - i));
        return b;
    }();
    EXPECT_EQ(testo::base64(Byte{0xFB, 0xFF, 0xBF}), "+/+/");
    EXPECT_EQ(testo::base64_decodifica(testo::base64(tutti)), tutti);
}

TEST(Base64, TestoNonValido) {
    for (const char* t : {"Zg=", "Zg", "Z===", "Zm9v!A==", "=m9v", "Zg==Zg==", "Zm 9"})
        EXPECT_THROW(testo::base64_decodifica(t), ErroreValore) << t;
}

TEST(TipoMedia, PerEstensione) {
    const std::pair<const char*, const char*> casi[] = {
        {"index.html", "text/html"},
        {"C:\\gioco\\screen e video\\header.JPG", "image/jpeg"},
        {"a.jpeg", "image/jpeg"},
        {"logo.PnG", "image/png"},
        {"x.svg", "image/svg+xml"},
        {"font.woff2", "font/woff2"},
        {"app.js", "text/javascript"},
        {"dati.json", "application/json"},
        {"video.webm", "video/webm"},
        {"archivio.tar.gz", "application/octet-stream"},
        {"senza_estensione", "application/octet-stream"},
        {"cartella.html/file", "application/octet-stream"},
        {"punto.", "application/octet-stream"},
    };
    for (const auto& [nome, tipo] : casi) EXPECT_EQ(testo::tipo_media(nome), tipo) << nome;
    EXPECT_FALSE(testo::tipo_media_noto("x.bin").has_value());
    EXPECT_EQ(testo::tipo_media_noto("x.GIF"), "image/gif");
}

TEST(TipoMedia, SoloApplicationJsonConParametri) {
    for (const char* t : {"application/json", "Application/JSON", "application/json; charset=utf-8",
                          " application/json ;charset=UTF-8", "application/json;"})
        EXPECT_TRUE(testo::tipo_json(t)) << t;
    for (const char* t :
         {"application/jsonfoo", "application/json-patch+json", "text/json", "application/jso", "",
          "application/json,text/plain", "application / json", "x application/json"})
        EXPECT_FALSE(testo::tipo_json(t)) << t;
}

TEST(IndirizzoDaAprire, SoloWebSenzaCredenzialiNeControlli) {
    for (const char* u : {"https://esempio.it/x?y=1#z", "HTTP://esempio.it",
                          "https://go.microsoft.com/fwlink/p/?LinkId=2124703",
                          "https://esempio.it/percorso/con@chiocciola", "https://esempio.it/?a=b@c",
                          "https://cafè.it/pàgina"})
        EXPECT_TRUE(testo::indirizzo_da_aprire(u)) << u;
    const std::string casi[] = {
        "file:///etc/passwd",
        "javascript:alert(1)",
        "",
        "httpx://a",
        "https://",
        "https:///percorso",
        "https://utente:parola@esempio.it/",
        "https://utente@esempio.it",
        "https://banca.it@altro.example/",
        "https://a\\b@c.example/",
        "https://esempio.it/\r\nX: y",
        "https://esempio.it/\x01",
        "https://esempio.it/\x7f",
        "https://esempio.it/a b",
        "https://esempio.it/\tx",
        "https://esempio.it/\xc2\x85",  // U+0085 (C1)
        "https://esempio.it/\xe2\x80\xae"
        "gpj.exe",                           // U+202E
        "https://esempio.it/\xe2\x81\xa6x",  // U+2066
        "https://esempio.it/\xe2\x80\x8f",   // U+200F
        "https://esempio.it/\xd8\x9c",       // U+061C
        "https://esempio.it/\xff",           // non UTF-8
        std::string("https://esempio.it/\0x", 20),
    };
    for (const auto& u : casi) EXPECT_FALSE(testo::indirizzo_da_aprire(u)) << u;
}

}  // namespace
